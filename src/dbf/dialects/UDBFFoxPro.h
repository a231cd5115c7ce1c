// The FoxPro family of table handlers; all keep their memos in a FoxPro memo file (.FPT,
// TDBFFoxProMemo) and mark it with header flag 0x02; production index ".CDX".
//
// TDBFFoxPro (FoxPro 2): version 0x03 without memo, 0xF5 with one; types C D L M N F G; memo
//   references are 10 ASCII digits by default (shorter fields, written by other programs, are
//   read too).
// TDBFVisualFoxPro: version 0x30 (0x31 and 0x32 read); types C D L M N 0 B F G I P Q T V W Y;
//   memo types G M W with 4-byte binary references; nullability from descriptor flag 0x02 and the
//   _NullFlags system field.
// TDBFCodebase: written as FoxPro 2 (records keep their deletion byte); a reference "0" reads as
//   no memo.
#pragma once

#include "dbf/table/UDBFDBase.h"

namespace dalvera {

class TDBFFoxPro : public TDBFDBase {
public:
    TDBFFoxPro(const std::string& database, const std::string& tableName)
        : TDBFFoxPro(database, tableName, TDBFFormat::dfFoxPro2) {}

    bool IsFieldTypeAllowed(char type) const override;
    void SetIndexFieldFlag(TDBFFieldInfo& descriptor, const TDBFIndexDef& index) override;
    void SetMemoFlag(bool hasMemo) override;
    std::unique_ptr<TDBFMemoFile> GetMemoClass(const std::string& path) const override;
    std::string GetMemoExt() const override { return ".FPT"; }
    std::string GetIndexExt() const override { return ".CDX"; }

protected:
    TDBFFoxPro(const std::string& database, const std::string& tableName, TDBFFormat format)
        : TDBFDBase(database, tableName, format) {}
};

class TDBFVisualFoxPro : public TDBFFoxPro {
public:
    TDBFVisualFoxPro(const std::string& database, const std::string& tableName)
        : TDBFFoxPro(database, tableName, TDBFFormat::dfVisualFoxPro) {}

    bool IsSystemField(int fieldNo) const override;
    bool IsFieldTypeAllowed(char type) const override;
    bool IsNullableField(char type, std::uint8_t flags) const override;
    std::uint8_t BaseVersion() const override { return 0x30; }
    // AUTOINC becomes I with flag 0x08 (next value 1, step 1), DOUBLE becomes B (8 bytes),
    // NULLFLAGS the _NullFlags system field; memo references are 4 bytes; flags 0x02 nullable
    // (not NOT NULL) and 0x04 binary (B, I, T, Y).
    void FillFieldDescriptor(TDBFFieldInfo& descriptor, const TDBFColumnDef& column,
                             std::uint32_t& recordLength) override;
    void SetMemoFlag(bool hasMemo) override;
    std::uint8_t GetFieldFlags(int fieldNo) const override;
    // Null from the _NullFlags bit; a 4-byte memo reference below 1 is null.
    bool GetFieldNull(int fieldNo) override;
    // I with flag 0x08 is "Autoincrement"; B is "Double".
    TDBFFieldDesc DescribeField(int fieldNo) const override;
    bool GetFieldTypeIsMemo(char type) const override;
    int GetNullableFieldCount() const override { return CountNullBits(); }
    std::uint32_t GetNullFlagsLength(int nullableFieldCount) const override;
};

class TDBFCodebase : public TDBFFoxPro {
public:
    TDBFCodebase(const std::string& database, const std::string& tableName)
        : TDBFFoxPro(database, tableName, TDBFFormat::dfCodebase) {}
};

}  // namespace dalvera
