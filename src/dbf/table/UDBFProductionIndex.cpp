#include "dbf/table/UDBFProductionIndex.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "dbf/core/UDBFEncoding.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/core/UDBFFieldCodec.h"
#include "dbf/core/UDBFLayout.h"
#include "dbf/table/UDBFDBase.h"

namespace dalvera {

namespace {

// Whether an expression result of this type can be encoded as a key of this key type.
bool ResultFitsKeyType(TDBFResultType result, char keyType) {
    using R = TDBFResultType;
    switch (keyType) {
        case 'C': case 'V': case 'Q': return result == R::rtString;
        case 'N': case 'F': case 'B': case 'I': case '+': case 'Y': case 'O':
            return result == R::rtInteger || result == R::rtFloat;
        case 'D': case 'T': case '@': return result == R::rtDate;
        case 'L': return result == R::rtBoolean;
        default: return false;
    }
}

}  // namespace

TDBFProductionIndex::TDBFProductionIndex(TDBFDBase& table, std::unique_ptr<TDBFIndexFile> file)
    : FTable(table), FFile(std::move(file)), FSource(table),
      FAscendingFile(table.Format() == TDBFFormat::dfFoxPro2 || table.Format() == TDBFFormat::dfVisualFoxPro ||
                     table.Format() == TDBFFormat::dfCodebase) {
    LoadTags();
}

TDBFProductionIndex::~TDBFProductionIndex() = default;

void TDBFProductionIndex::LoadTags() {
    FTags.clear();
    FKeysLength = 0;
    FWriteRefusal.clear();
    const auto refuse = [&](const TDBFIndexTagInfo& info, const std::string& why) {
        if (FWriteRefusal.empty())
            FWriteRefusal = "Tag " + info.name + " of " + FFile->FileName() + " " + why +
                            ": the table is read-only, as writing it would leave the index wrong";
    };
    for (int t = 0; t < FFile->TagCount(); ++t) {
        const TDBFIndexTagInfo& info = FFile->Tag(t);
        TTag tag;
        tag.offset = FKeysLength;
        tag.keyLength = info.keyLength;
        if (info.keyLength == 0) throw EDBFError("Tag " + info.name + " of " + FFile->FileName() + " has key length 0");
        FKeysLength += info.keyLength;
        auto calc = std::make_unique<TDBFExpressionCalculator>();
        try {
            calc->Parse(info.expression, &FSource);
        } catch (const EDBFError& e) {
            refuse(info, "has the key expression \"" + info.expression + "\", which cannot be evaluated (" + e.what() + ")");
            calc.reset();
        }
        if (calc && info.keyType == 0) {
            // The file does not store the key type (CDX): a single field gives its own type and
            // nullability, any other expression the type of its result.
            const int fieldNo = calc->FieldNo();
            char keyType = 0;
            bool nullable = false;
            if (fieldNo >= 0) {
                keyType = FTable.GetField(fieldNo).type;
                // The descriptor's null flag, not the connection's all-fields-nullable reading.
                nullable = FTable.Format() == TDBFFormat::dfVisualFoxPro &&
                           (FTable.GetField(fieldNo).flags & dbf::kFieldNullable) != 0;
            } else {
                switch (calc->ResultType()) {
                    case TDBFResultType::rtString: keyType = 'C'; break;
                    case TDBFResultType::rtInteger:
                    case TDBFResultType::rtFloat: keyType = 'N'; break;
                    case TDBFResultType::rtDate: keyType = 'D'; break;
                    case TDBFResultType::rtBoolean: keyType = 'L'; break;
                    default: break;
                }
            }
            if (keyType != 0) FFile->SetTagKeyType(t, keyType, nullable);
        }
        if (calc) {
            if (!info.filter.empty()) {
                refuse(info, "has the FOR filter \"" + info.filter + "\", which is not maintained");
            } else if (info.keyType == 0 || !ResultFitsKeyType(calc->ResultType(), info.keyType)) {
                refuse(info, "has the key expression \"" + info.expression + "\", whose type does not fit key type " +
                                 (info.keyType ? std::string(1, info.keyType) : std::string("(unknown)")));
            } else {
                tag.fieldNo = calc->FieldNo();
            }
        }
        if (tag.fieldNo >= 0) {
            const TDBFFieldInfo& f = FTable.GetField(tag.fieldNo);
            const TDBFCodecKind codec = ResolveFieldCodec(f.type, FTable.Format());
            // A character field's stored bytes are its key: the text in the table's code page,
            // blank padded (not for a nullable key, which carries a marker byte first).
            tag.rawCopy = codec == TDBFCodecKind::ckChar && info.keyType == 'C' && !info.nullable &&
                          info.keyLength == f.length;
            tag.searchable = info.filter.empty() && !info.unique && info.keyType != 'T' && info.keyType != 'L' &&
                             codec != TDBFCodecKind::ckMemo && codec != TDBFCodecKind::ckUnsupported;
        }
        tag.calc = std::move(calc);
        FTags.push_back(std::move(tag));
    }
}

void TDBFProductionIndex::EncodeValue(int tagNo, const TDBFValue& value, std::uint8_t* out) {
    FFile->EncodeKey(tagNo, value, FKey);
    const TTag& tag = FTags[static_cast<std::size_t>(tagNo)];
    if (FKey.size() != tag.keyLength)
        throw EDBFError("Key of tag " + FFile->Tag(tagNo).name + " is " + std::to_string(FKey.size()) +
                        " bytes instead of " + std::to_string(tag.keyLength) + " (" + FFile->FileName() + ")");
    std::memcpy(out, FKey.data(), tag.keyLength);
}

void TDBFProductionIndex::ComputeKey(int tagNo, std::uint8_t* out) {
    TTag& tag = FTags[static_cast<std::size_t>(tagNo)];
    if (tag.rawCopy) {
        std::memcpy(out, FTable.RecordBuffer() + FTable.GetField(tag.fieldNo).offset, tag.keyLength);
        return;
    }
    if (!tag.calc) throw EDBFError(FWriteRefusal);
    if (tag.fieldNo >= 0) {
        FTable.GetFieldValue(tag.fieldNo, FValue);
    } else {
        FValue = tag.calc->Evaluate(FSource);
    }
    EncodeValue(tagNo, FValue, out);
}

std::uint64_t TDBFProductionIndex::GrowthBound(std::uint64_t records) const {
    // An entry is its key and at most 8 bytes of record number and child pointer; half-full
    // nodes double the entries' bytes, the levels above add less than half of that again.
    const std::uint64_t entryBytes = FKeysLength + std::uint64_t{8} * FTags.size();
    return 3 * records * entryBytes + std::uint64_t{8} * FTags.size() * FFile->NodeBytes();
}

void TDBFProductionIndex::ComputeKeys(std::uint8_t* out) {
    for (std::size_t t = 0; t < FTags.size(); ++t) ComputeKey(static_cast<int>(t), out + FTags[t].offset);
}

template <class TKeyOf>
void TDBFProductionIndex::SortBatch(int tagNo, std::uint32_t count, const TKeyOf& keyOf) {
    using TKeyOrder = TDBFIndexFile::TKeyOrder;
    FOrder.resize(count);
    std::iota(FOrder.begin(), FOrder.end(), 0u);
    const TKeyOrder order = count < 2 ? TKeyOrder::koOther : FFile->KeyOrder(tagNo);
    if (order == TKeyOrder::koOther) {
        std::stable_sort(FOrder.begin(), FOrder.end(), [&](std::uint32_t a, std::uint32_t b) {
            return FFile->CompareKeys(tagNo, keyOf(a), keyOf(b)) < 0;
        });
        return;
    }
    // Keys ordered by their bytes are sorted by the eight bytes after the prefix all of them
    // share, read as one number, and only keys equal there are compared whole.
    const std::size_t len = FTags[static_cast<std::size_t>(tagNo)].keyLength;
    const std::uint8_t* first = keyOf(0);
    std::size_t common = len;
    for (std::uint32_t k = 1; k < count && common > 0; ++k) {
        const std::uint8_t* key = keyOf(k);
        if (std::memcmp(key, first, common) == 0) continue;
        std::size_t i = 0;
        while (key[i] == first[i]) ++i;
        common = i;
    }
    const bool text = order == TKeyOrder::koText;
    // In text order nothing after a zero byte counts: keys sharing one are all equal.
    if (text && std::memchr(first, 0, common) != nullptr) return;
    FSortKeys.resize(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint8_t* key = keyOf(k);
        std::uint64_t head = 0;
        bool ended = false;
        for (std::size_t j = common; j < common + 8; ++j) {
            std::uint8_t byte = j < len && !ended ? key[j] : 0;
            if (text && byte == 0) ended = true;
            head = head << 8 | byte;
        }
        FSortKeys[k] = {head, k};
    }
    std::sort(FSortKeys.begin(), FSortKeys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        if (len > common + 8) {
            const int c = text ? FFile->CompareKeys(tagNo, keyOf(a.second), keyOf(b.second))
                               : std::memcmp(keyOf(a.second), keyOf(b.second), len);
            if (c != 0) return c < 0;
        }
        return a.second < b.second;
    });
    for (std::uint32_t k = 0; k < count; ++k) FOrder[k] = FSortKeys[k].second;
    if (count > 65536) std::vector<std::pair<std::uint64_t, std::uint32_t>>().swap(FSortKeys);
}

void TDBFProductionIndex::AddRecords(std::uint32_t first, std::uint32_t count, const std::uint8_t* keys) {
    if (count == 0 || FTags.empty()) return;
    FFile->BeginUpdate();
    try {
        // Each tag takes the batch's keys in key order, so that consecutive adds walk the same
        // cached nodes; equal keys keep record order (stable sort), as added one by one.
        for (std::size_t t = 0; t < FTags.size(); ++t) {
            const int tagNo = static_cast<int>(t);
            const std::size_t offset = FTags[t].offset;
            const auto keyOf = [&](std::uint32_t k) { return keys + static_cast<std::size_t>(k) * FKeysLength + offset; };
            SortBatch(tagNo, count, keyOf);
            for (const std::uint32_t k : FOrder) FFile->AddKey(tagNo, first + k + 1, keyOf(k));
        }
    } catch (...) {
        FFile->AbortUpdate();
        throw;
    }
    FFile->EndUpdate();
}

bool TDBFProductionIndex::ReplaceKeys(std::uint32_t recNo, const std::uint8_t* oldKeys, const std::uint8_t* newKeys) {
    bool any = false;
    for (const TTag& tag : FTags) any = any || std::memcmp(oldKeys + tag.offset, newKeys + tag.offset, tag.keyLength) != 0;
    if (!any) return true;
    bool held = true;
    std::vector<int> uniqueMisses;
    FFile->BeginUpdate();
    try {
        for (std::size_t t = 0; t < FTags.size(); ++t) {
            const TTag& tag = FTags[t];
            const int tagNo = static_cast<int>(t);
            if (std::memcmp(oldKeys + tag.offset, newKeys + tag.offset, tag.keyLength) == 0) continue;
            if (!FFile->DeleteKey(tagNo, recNo, oldKeys + tag.offset)) {
                if (FFile->Tag(tagNo).unique)
                    uniqueMisses.push_back(tagNo);
                else
                    held = false;
            }
            FFile->AddKey(tagNo, recNo, newKeys + tag.offset);
        }
    } catch (...) {
        FFile->AbortUpdate();
        throw;
    }
    FFile->EndUpdate();
    // A unique tag holds only the first record of each key: a later record with the key is
    // rightly not in it, but some record must be.
    for (const int tagNo : uniqueMisses) {
        TDBFKeyRange same;
        same.low = same.high = oldKeys + FTags[static_cast<std::size_t>(tagNo)].offset;
        bool found = false;
        FFile->Scan(tagNo, same, [&found](const std::uint8_t*, std::uint32_t) {
            found = true;
            return false;
        });
        if (!found) held = false;
    }
    return held;
}

void TDBFProductionIndex::BeginRebuild() {
    FBuildKeys.assign(FTags.size(), std::string());
    FBuildRecNos.assign(FTags.size(), std::vector<std::uint32_t>());
}

void TDBFProductionIndex::RebuildAdd(std::uint32_t recNo, const std::uint8_t* keys) {
    for (std::size_t t = 0; t < FTags.size(); ++t) {
        FBuildKeys[t].append(reinterpret_cast<const char*>(keys + FTags[t].offset), FTags[t].keyLength);
        FBuildRecNos[t].push_back(recNo);
    }
}

void TDBFProductionIndex::FinishRebuild() {
    FFile->ClearTrees();  // every tag is built again: the old trees' room is used again
    std::string keys;
    std::vector<std::uint32_t> recNos;
    std::vector<std::uint32_t> order;
    for (std::size_t t = 0; t < FTags.size(); ++t) {
        const int tagNo = static_cast<int>(t);
        const std::size_t len = FTags[t].keyLength;
        const TDBFIndexTagInfo& info = FFile->Tag(tagNo);
        const std::string& src = FBuildKeys[t];
        const std::vector<std::uint32_t>& srcNos = FBuildRecNos[t];
        const auto keyAt = [&](std::uint32_t i) { return reinterpret_cast<const std::uint8_t*>(src.data()) + i * len; };
        order.resize(srcNos.size());
        std::iota(order.begin(), order.end(), 0u);
        // The tag's stored order: ascending keys, or descending ones for a descending MDX tag (a
        // CDX file keeps every tag ascending and reads a descending one backwards); equal keys by
        // record number.
        const bool reversed = info.descending && !FAscendingFile;
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            const int c = FFile->CompareKeys(tagNo, keyAt(a), keyAt(b));
            if (c != 0) return reversed ? c > 0 : c < 0;
            return srcNos[a] < srcNos[b];
        });
        keys.clear();
        recNos.clear();
        keys.reserve(src.size());
        recNos.reserve(srcNos.size());
        const std::uint8_t* last = nullptr;
        for (const std::uint32_t i : order) {
            if (info.unique && last != nullptr && FFile->CompareKeys(tagNo, last, keyAt(i)) == 0) continue;
            keys.append(reinterpret_cast<const char*>(keyAt(i)), len);
            recNos.push_back(srcNos[i]);
            last = keyAt(i);
        }
        FFile->Build(tagNo, keys, recNos);
        std::string().swap(FBuildKeys[t]);
        std::vector<std::uint32_t>().swap(FBuildRecNos[t]);
    }
}

bool TDBFTagWalk::Matches(std::int64_t records, bool unique) const {
    if (outOfOrder > 0 || strayRecNos > 0 || equalKeys > 0) return false;
    if (records < 0) return true;
    // With no record number out of range or repeated, a unique tag can hold no more entries than
    // records; any other tag holds every record.
    return unique || entries == static_cast<std::uint64_t>(records);
}

TDBFTagWalk TDBFProductionIndex::WalkTag(int tagNo, std::int64_t records) {
    TDBFTagWalk walk;
    const TDBFIndexTagInfo& info = FFile->Tag(tagNo);
    const std::size_t len = info.keyLength;
    const bool checkKeys = FWriteRefusal.empty();
    // The tag's stored order, as FinishRebuild builds it.
    const bool reversed = info.descending && !FAscendingFile;
    const bool unique = info.unique;
    if (records >= 0) FWalkSeen.assign(static_cast<std::size_t>(records / 64 + 1), 0);
    FWalkKey.resize(len);
    bool first = true;
    FFile->Scan(tagNo, {}, [&](const std::uint8_t* key, std::uint32_t recNo) {
        ++walk.entries;
        if (checkKeys) {
            if (!first) {
                const int c = FFile->CompareKeys(tagNo, FWalkKey.data(), key);
                if (reversed ? c < 0 : c > 0)
                    ++walk.outOfOrder;
                else if (c == 0 && unique)
                    ++walk.equalKeys;
            }
            std::memcpy(FWalkKey.data(), key, len);  // the node holding key may be dropped next
            first = false;
        }
        if (records >= 0) {
            if (recNo == 0 || recNo > records) {
                ++walk.strayRecNos;
            } else {
                std::uint64_t& word = FWalkSeen[recNo / 64];
                const std::uint64_t bit = std::uint64_t{1} << (recNo % 64);
                if (word & bit) ++walk.strayRecNos;
                word |= bit;
            }
        }
        return true;
    });
    if (FWalkSeen.size() > 65536) std::vector<std::uint64_t>().swap(FWalkSeen);
    return walk;
}

int TDBFProductionIndex::SearchTag(int fieldNo) const {
    for (std::size_t t = 0; t < FTags.size(); ++t)
        if (FTags[t].searchable && FTags[t].fieldNo == fieldNo) return static_cast<int>(t);
    return -1;
}

void TDBFProductionIndex::ScanRange(int tagNo, const TDBFKeyRange& range, std::vector<std::uint32_t>& recNos) {
    FFile->Scan(tagNo, range, [&](const std::uint8_t*, std::uint32_t recNo) {
        recNos.push_back(recNo);
        return true;
    });
}

}  // namespace dalvera
