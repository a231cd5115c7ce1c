// Test double: an index file whose tags live in memory (shared by every object opened on the same
// path, so the table handler can close and reopen it), with a marker file on disk so that the
// handler finds it beside the table. Keys: C blank padded text; N, F, O, B, Y, D 8-byte
// order-preserving doubles; I and + 4-byte big-endian with the sign bit inverted. Adding or
// deleting a key outside BeginUpdate..EndUpdate is a contract breach and throws. A descending tag
// is kept and walked in descending order, except in a file named .CDX, which (like a CDX file)
// keeps and walks every tag ascending.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include <strings.h>

#include "dbf/core/UDBFErrors.h"
#include "dbf/index/UDBFIndexFile.h"
#include "support/UTestSupport.h"

namespace dalvera::test {

class TMemIndexFile : public TDBFIndexFile {
public:
    // Per tag: ascending key order, equal keys in the order they were added.
    using TEntries = std::multimap<std::string, std::uint32_t>;
    struct TState {
        std::vector<TDBFIndexTagInfo> tags;
        std::vector<TEntries> entries;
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
        std::string k(reinterpret_cast<const char*>(key), Tag(tagNo).keyLength);
        if (Tag(tagNo).unique && v.count(k) > 0) return false;
        v.emplace(std::move(k), recNo);  // after the equal keys
        return true;
    }
    bool DeleteKey(int tagNo, std::uint32_t recNo, const std::uint8_t* key) override {
        RequireUpdate();
        auto& v = Entries(tagNo);
        const std::string k(reinterpret_cast<const char*>(key), Tag(tagNo).keyLength);
        for (auto [it, end] = v.equal_range(k); it != end; ++it)
            if (it->second == recNo) {
                v.erase(it);
                return true;
            }
        return false;
    }
    void Scan(int tagNo, const TDBFKeyRange& range, const TVisit& visit) override {
        const auto inside = [&](const TEntries::value_type& e) {
            const auto* k = reinterpret_cast<const std::uint8_t*>(e.first.data());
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
        const TEntries& v = Entries(tagNo);
        if (Descending(tagNo)) {
            // Descending: the highest keys first, equal keys still in the order they were added.
            for (auto hi = v.end(); hi != v.begin();) {
                const auto lo = v.lower_bound(std::prev(hi)->first);
                for (auto it = lo; it != hi; ++it)
                    if (inside(*it) && !visit(reinterpret_cast<const std::uint8_t*>(it->first.data()), it->second)) return;
                hi = lo;
            }
        } else {
            for (const auto& e : v)
                if (inside(e) && !visit(reinterpret_cast<const std::uint8_t*>(e.first.data()), e.second)) return;
        }
    }
    void Zap() override {
        for (auto& v : FState->entries) v.clear();
    }
    void ClearTrees() override { Zap(); }
    void Build(int tagNo, const std::string& keys, const std::vector<std::uint32_t>& recNos) override {
        const std::size_t len = Tag(tagNo).keyLength;
        if (keys.size() != len * recNos.size()) throw std::logic_error("Build: keys and record numbers differ");
        // Entries come in the tag's order: descending keys for a descending tag.
        TEntries v;
        for (std::size_t i = 0; i < recNos.size(); ++i) {
            std::string k = keys.substr(i * len, len);
            if (i > 0) {
                const std::string prev = keys.substr((i - 1) * len, len);
                if (Descending(tagNo) ? prev < k : prev > k) throw std::logic_error("Build: entries out of order");
            }
            v.emplace(std::move(k), recNos[i]);
        }
        Entries(tagNo) = std::move(v);
        ++FState->builds;
    }

private:
    bool Descending(int tagNo) const {
        const bool cdx = FFileName.size() >= 4 && strcasecmp(FFileName.c_str() + FFileName.size() - 4, ".cdx") == 0;
        return Tag(tagNo).descending && !cdx;
    }
    void RequireUpdate() const {
        if (!FInUpdate) throw std::logic_error("key changed outside an update");
    }
    TEntries& Entries(int tagNo) { return FState->entries.at(static_cast<std::size_t>(tagNo)); }
    const TEntries& Entries(int tagNo) const { return FState->entries.at(static_cast<std::size_t>(tagNo)); }

    std::shared_ptr<TState> FState;
    bool FInUpdate = false;
};

}  // namespace dalvera::test
