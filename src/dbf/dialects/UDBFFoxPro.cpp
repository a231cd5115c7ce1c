/*
 * Holds the FoxPro 2 and Visual FoxPro overrides of the handler's hooks. These cover the allowed
 * and memo types, and the header version and flag that mark a .FPT memo file. For Visual FoxPro
 * they also cover descriptor filling and null handling. Visual FoxPro adds null handling through
 * descriptor flags, the _NullFlags system field and a one-bit-per-nullable-field mask.
 */
#include "dbf/dialects/UDBFFoxPro.h"

#include <cstring>

#include "dbf/memo/UDBFFoxProMemo.h"
#include "platform/UStrUtil.h"

namespace dalvera {

using namespace dbf;

namespace {
// A zero type is rejected so that strchr's match on the terminator does not count as allowed.
bool TypeIn(char type, const char* allowed) { return type != 0 && std::strchr(allowed, type) != nullptr; }

// Changes only the FoxPro memo bit of the header flag byte and keeps the other flag bits.
void SetFoxMemoFlag(std::uint8_t* header, bool hasMemo) {
    header[hFlags] = hasMemo ? static_cast<std::uint8_t>(header[hFlags] | kFlagFoxProMemo)
                             : static_cast<std::uint8_t>(header[hFlags] & ~kFlagFoxProMemo);
}
}  // namespace

// FoxPro 2 tables written by other programs carry F and G fields too.
bool TDBFFoxPro::IsFieldTypeAllowed(char type) const { return TypeIn(type, "CDLMNFG"); }

// FoxPro descriptors carry no per-field index flag, so index definitions leave them unchanged.
void TDBFFoxPro::SetIndexFieldFlag(TDBFFieldInfo&, const TDBFIndexDef&) {}

void TDBFFoxPro::SetMemoFlag(bool hasMemo) {
    // FoxPro 2 writes the whole version byte, with no bit arithmetic, and also sets the memo flag.
    FHeader[hVersion] = hasMemo ? 0xF5 : 0x03;
    SetFoxMemoFlag(FHeader, hasMemo);
    FHasMemo = hasMemo;
}

std::unique_ptr<TDBFMemoFile> TDBFFoxPro::GetMemoClass(const std::string& path) const {
    return std::make_unique<TDBFFoxProMemo>(path);
}

// A negative null-mask index matches no field, so a table without _NullFlags has no system field.
bool TDBFVisualFoxPro::IsSystemField(int fieldNo) const { return fieldNo == FNullMaskFieldIndex && fieldNo >= 0; }

bool TDBFVisualFoxPro::IsFieldTypeAllowed(char type) const { return TypeIn(type, "CDLMN0BFGIPQTVWY"); }

bool TDBFVisualFoxPro::IsNullableField(char, std::uint8_t flags) const {
    // allFieldsAsNullable makes every field nullable, whatever its descriptor flags say.
    return (flags & kFieldNullable) != 0 || FOptions.allFieldsAsNullable;
}

void TDBFVisualFoxPro::FillFieldDescriptor(TDBFFieldInfo& d, const TDBFColumnDef& c, std::uint32_t& recordLength) {
    d = TDBFFieldInfo{};
    char type = ColumnType(c);
    bool notNull = c.notNull;
    if (type == '+') {
        d.flags |= kFieldAutoInc;
        notNull = true;
        type = 'I';
    } else if (type == 'O') {
        type = 'B';
    }
    CheckTypeAllowed(type, c.name);
    TDBFColumnDef column = c;
    // A missing length (0 or less, including the parser's -1) falls back to the type's fixed
    // width.
    if (column.length <= 0 && TypeIn(type, "GMW")) column.length = 4;
    if (column.length <= 0 && type == 'B') column.length = 8;
    FillCommonDescriptor(d, column, type, type == '0' ? std::string("_NullFlags") : UpperCase(c.name), 11,
                         type == 'B' ? 8 : 0, recordLength);
    // The _NullFlags field is a system field and never nullable. The nullable flag goes on every
    // other field that is not NOT NULL.
    if (type == '0') d.flags |= kFieldSystem | kFieldBinary;
    else if (!notNull) d.flags |= kFieldNullable;
    if (TypeIn(type, "BITY")) d.flags |= kFieldBinary;
    if (d.flags & kFieldAutoInc) {
        d.autoincNext = 1;
        d.autoincStep = 1;
    }
}

void TDBFVisualFoxPro::SetMemoFlag(bool hasMemo) {
    SetFoxMemoFlag(FHeader, hasMemo);
    FHasMemo = hasMemo;
}

std::uint8_t TDBFVisualFoxPro::GetFieldFlags(int fieldNo) const { return GetField(fieldNo).flags; }

bool TDBFVisualFoxPro::GetFieldNull(int fieldNo) {
    const TDBFFieldInfo& f = GetField(fieldNo);
    if (fieldNo == FNullMaskFieldIndex) return false;
    // A 4-byte memo reference holds its block number. A block below 1 means no memo, so such a
    // field reads as null without its _NullFlags bit.
    if (IsMemoField(fieldNo) && f.length == 4) return MemoBlock(fieldNo, nullptr) < 1;
    return FieldNullBit(fieldNo);
}

TDBFFieldDesc TDBFVisualFoxPro::DescribeField(int fieldNo) const {
    TDBFFieldDesc d = TDBFFoxPro::DescribeField(fieldNo);
    if (d.type == 'I' && (GetField(fieldNo).flags & kFieldAutoInc)) {
        d.dataType = 552;
        d.dataTypeName = "Autoincrement";
    } else if (d.type == 'B') {
        d.dataType = 2513;
        d.dataTypeName = "Double";
    }
    return d;
}

bool TDBFVisualFoxPro::GetFieldTypeIsMemo(char type) const { return TypeIn(type, "GMW"); }

std::uint32_t TDBFVisualFoxPro::GetNullFlagsLength(int nullableFieldCount) const {
    // Rounds up to whole bytes. For example, 9 nullable fields need 2 bytes and 0 fields need
    // none.
    return static_cast<std::uint32_t>((nullableFieldCount + 7) / 8);
}

}  // namespace dalvera
