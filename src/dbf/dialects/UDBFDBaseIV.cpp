/*
 * Holds the dBase IV, V and VII overrides of the table handler's hooks. They cover the allowed and
 * memo field types, the memo bits of the header version byte, the production-index flag on field
 * descriptors, the memo-file class and how dBase VII fills its descriptors.
 */
#include "dbf/dialects/UDBFDBaseIV.h"

#include <cstring>

#include "dbf/memo/UDBFIVMemo.h"

namespace dalvera {

using namespace dbf;

namespace {
// A zero type is rejected here on purpose. strchr would find the string's terminator and report
// '\0' as allowed.
bool TypeIn(char type, const char* allowed) { return type != 0 && std::strchr(allowed, type) != nullptr; }
}  // namespace

void TDBFDBaseIV::SetIndexFieldFlag(TDBFFieldInfo& descriptor, const TDBFIndexDef& index) {
    // Only definitions meant for the production index set the descriptor's MDX flag. Other
    // definitions leave the descriptor as it is.
    if (!index.notProduction) descriptor.mdxFlag = true;
}

void TDBFDBaseIV::SetMemoFlag(bool hasMemo) {
    std::uint8_t& v = FHeader[hVersion];
    // Sets or clears bits 0x88 and keeps the rest of the byte. For example, 0x03 becomes 0x8B, and
    // 0x8B & 0x77 gives 0x03 again. dBase VII goes from 0x04 to 0x8C.
    v = hasMemo ? static_cast<std::uint8_t>(v | 0x88) : static_cast<std::uint8_t>(v & 0x77);
    FHasMemo = hasMemo;
}

std::unique_ptr<TDBFMemoFile> TDBFDBaseIV::GetMemoClass(const std::string& path) const {
    return std::make_unique<TDBFIVMemo>(path);
}

bool TDBFDBaseV::IsFieldTypeAllowed(char type) const { return TypeIn(type, "CDLMNBFGO"); }

bool TDBFDBaseIV::GetFieldTypeIsMemo(char type) const { return TypeIn(type, "BGM"); }

bool TDBFDBaseVII::IsFieldTypeAllowed(char type) const { return TypeIn(type, "CDLMN+@BFGIO"); }

bool TDBFDBaseVII::IsNullableField(char type, std::uint8_t flags) const {
    return type != '+' && TDBFDBaseIV::IsNullableField(type, flags);
}

void TDBFDBaseVII::FillFieldDescriptor(TDBFFieldInfo& d, const TDBFColumnDef& c, std::uint32_t& recordLength) {
    d = TDBFFieldInfo{};
    const char type = ColumnType(c);
    CheckTypeAllowed(type, c.name);
    TDBFColumnDef column = c;
    // The column is copied so the caller's definition keeps its length while O is forced to 8
    // bytes.
    if (type == 'O') column.length = 8;
    FillCommonDescriptor(d, column, type, c.name, 32, 0, recordLength);
    if (type == '+') d.autoincNext = 1;
}

bool TDBFDBaseVII::GetFieldTypeIsMemo(char type) const { return TypeIn(type, "BMW"); }

}  // namespace dalvera
