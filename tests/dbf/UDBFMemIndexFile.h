// Test double: an index file whose tags live in memory (shared by every object opened on the same
// path, so the table handler can close and reopen it), with a marker file on disk so that the
// handler finds it beside the table. Keys: C blank padded text; N, F, O, B, Y, D 8-byte
// order-preserving doubles; I and + 4-byte big-endian with the sign bit inverted. Adding or
// deleting a key outside BeginUpdate..EndUpdate is a contract breach and throws.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include "dbf/UDBFErrors.h"
#include "dbf/UDBFIndexFile.h"
#include "support/UTestSupport.h"

namespace dalvera::test {

class TMemIndexFile : public TDBFIndexFile {
public:
    struct TEntry {
        std::string key;
        std::uint32_t recNo;
    };
    struct TState {
        std::vector<TDBFIndexTagInfo> tags;
        std::vector<std::vector<TEntry>> entries;  // per tag, ascending key order, equal keys as added
        int builds = 0;                            // tags built by Build
    };
    static std::map<std::string, std::shared_ptr<TState>>& Registry() {
        static std::map<std::string, std::shared_ptr<TState>> r;
        return r;
    }

    using TDBFIndexFile::TDBFIndexFile;

    void Create(const TDBFIndexFileParams&) override {
        FState = std::make_shared<TState>();
        Registry()[FFileName] = FState;
        WriteFile(FFileName, "memory index");
        FTags.clear();
    }
    void Open(bool, const TDBFIndexFileParams&) override {
        auto it = Registry().find(FFileName);
        if (it == Registry().end() || ReadFile(FFileName) != "memory index") throw EDBFError("Damaged index " + FFileName);
        FState = it->second;
        FTags = FState->tags;
    }
    void Close() override { FState.reset(); }
    void Sync() override {}
    void BeginUpdate() override {
        if (FInUpdate) throw std::logic_error("nested update");
        FInUpdate = true;
    }
    void EndUpdate() override { FInUpdate = false; }
    void AbortUpdate() override { FInUpdate = false; }

    char KeyTypeForField(char t) const override {
        switch (t) {
            case 'C': return 'C';
            case 'N': case 'F': return 'N';
            case 'D': return 'D';
            case 'I': case '+': return 'I';
            case 'B': case 'O': return 'O';
            case 'Y': return 'Y';
            default: throw EDBFError(std::string("Unknown index type for field type ") + t);
        }
    }
    std::uint16_t KeyLengthFor(char keyType, std::uint32_t fieldLength) const override {
        if (keyType == 'C') return static_cast<std::uint16_t>(fieldLength);
        return keyType == 'I' ? 4 : 8;
    }
    int AddTag(const TDBFIndexTagInfo& tag) override {
        if (FindTag(tag.name) >= 0) throw EDBFError("Index " + tag.name + " already exists");
        FState->tags.push_back(tag);
        if (tag.nullable) ++FState->tags.back().keyLength;  // the null marker, as a CDX file adds it
        FState->entries.emplace_back();
        FTags = FState->tags;
        return TagCount() - 1;
    }
    void DeleteTag(const std::string& name) override {
        const int t = FindTag(name);
        if (t < 0) throw EDBFError("Index " + name + " not found");
        FState->tags.erase(FState->tags.begin() + t);
        FState->entries.erase(FState->entries.begin() + t);
        FTags = FState->tags;
    }

    void EncodeKey(int tagNo, const TDBFValue& value, std::string& out) const override {
        const TDBFIndexTagInfo& tag = Tag(tagNo);
        out.assign(tag.keyLength, tag.keyType == 'C' ? ' ' : '\0');
        if (!value.Present()) return;
        if (tag.keyType == 'C') {
            if (value.kind != TDBFValueKind::vkText) throw EDBFDataError("not a text");
            std::memcpy(out.data(), value.s.data(), std::min<std::size_t>(value.s.size(), out.size()));
            return;
        }
        double d = 0;
        if (value.kind == TDBFValueKind::vkInteger) d = static_cast<double>(value.i);
        else if (value.kind == TDBFValueKind::vkFloat) d = value.f;
        else throw EDBFDataError("not a number");
        if (tag.keyType == 'I') {
            const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(d)) ^ 0x80000000u;
            for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>(u >> (24 - 8 * i));
            return;
        }
        std::uint64_t u;
        std::memcpy(&u, &d, 8);
        u = (u & (1ull << 63)) ? ~u : (u | (1ull << 63));
        for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>(u >> (56 - 8 * i));
    }
    int CompareKeys(int tagNo, const std::uint8_t* a, const std::uint8_t* b) const override {
        return std::memcmp(a, b, Tag(tagNo).keyLength);
    }
    bool AddKey(int tagNo, std::uint32_t recNo, const std::uint8_t* key) override {
        RequireUpdate();
        auto& v = Entries(tagNo);
        const std::string k(reinterpret_cast<const char*>(key), Tag(tagNo).keyLength);
        auto at = std::upper_bound(v.begin(), v.end(), k, [](const std::string& x, const TEntry& e) { return x < e.key; });
        if (Tag(tagNo).unique && at != v.begin() && std::prev(at)->key == k) return false;
        v.insert(at, TEntry{k, recNo});
        return true;
    }
    bool DeleteKey(int tagNo, std::uint32_t recNo, const std::uint8_t* key) override {
        RequireUpdate();
        auto& v = Entries(tagNo);
        const std::string k(reinterpret_cast<const char*>(key), Tag(tagNo).keyLength);
        auto it = std::lower_bound(v.begin(), v.end(), k, [](const TEntry& e, const std::string& x) { return e.key < x; });
        for (; it != v.end() && it->key == k; ++it)
            if (it->recNo == recNo) {
                v.erase(it);
                return true;
            }
        return false;
    }
    void Scan(int tagNo, const TDBFKeyRange& range, const TVisit& visit) override {
        const auto inside = [&](const TEntry& e) {
            const auto* k = reinterpret_cast<const std::uint8_t*>(e.key.data());
            if (range.low) {
                const int c = CompareKeys(tagNo, k, range.low);
                if (c < 0 || (c == 0 && !range.lowInclusive)) return false;
            }
            if (range.high) {
                const int c = CompareKeys(tagNo, k, range.high);
                if (c > 0 || (c == 0 && !range.highInclusive)) return false;
            }
            return true;
        };
        const std::vector<TEntry>& v = Entries(tagNo);
        if (Tag(tagNo).descending) {
            for (auto it = v.rbegin(); it != v.rend(); ++it)
                if (inside(*it) && !visit(reinterpret_cast<const std::uint8_t*>(it->key.data()), it->recNo)) return;
        } else {
            for (const TEntry& e : v)
                if (inside(e) && !visit(reinterpret_cast<const std::uint8_t*>(e.key.data()), e.recNo)) return;
        }
    }
    void Zap() override {
        for (auto& v : FState->entries) v.clear();
    }
    void Build(int tagNo, const std::string& keys, const std::vector<std::uint32_t>& recNos) override {
        const std::size_t len = Tag(tagNo).keyLength;
        if (keys.size() != len * recNos.size()) throw std::logic_error("Build: keys and record numbers differ");
        std::vector<TEntry> v;
        for (std::size_t i = 0; i < recNos.size(); ++i) v.push_back(TEntry{keys.substr(i * len, len), recNos[i]});
        // Entries come in the tag's order; kept ascending here.
        if (Tag(tagNo).descending) std::stable_sort(v.begin(), v.end(), [](const TEntry& a, const TEntry& b) { return a.key < b.key; });
        for (std::size_t i = 1; i < v.size(); ++i)
            if (v[i - 1].key > v[i].key) throw std::logic_error("Build: entries out of order");
        Entries(tagNo) = std::move(v);
        ++FState->builds;
    }

private:
    void RequireUpdate() const {
        if (!FInUpdate) throw std::logic_error("key changed outside an update");
    }
    std::vector<TEntry>& Entries(int tagNo) { return FState->entries.at(static_cast<std::size_t>(tagNo)); }
    const std::vector<TEntry>& Entries(int tagNo) const { return FState->entries.at(static_cast<std::size_t>(tagNo)); }

    std::shared_ptr<TState> FState;
    bool FInUpdate = false;
};

}  // namespace dalvera::test
