// The dBase IV, V and VII table handlers.
//
// TDBFDBaseIV: version 0x03 without memo, 0x8B with a memo file (bits 0x88, a dBase IV .DBT,
//   TDBFIVMemo); B, G and M are memo references; production index ".MDX" (header flag 0x01,
//   descriptor byte 31 per indexed field).
// TDBFDBaseV: works as dBase V; allowed types C D L M N B F G O.
// TDBFDBaseVII: 68-byte header, 48-byte descriptors, version 0x04 / 0x8C; allowed types
//   C D L M N + @ B F G I O; memo types B M W; a '+' field is never nullable.
#pragma once

#include "dbf/table/UDBFDBase.h"

namespace dalvera {

class TDBFDBaseIV : public TDBFDBase {
public:
    TDBFDBaseIV(const std::string& database, const std::string& tableName)
        : TDBFDBaseIV(database, tableName, TDBFFormat::dfdBaseIV) {}

    void SetIndexFieldFlag(TDBFFieldInfo& descriptor, const TDBFIndexDef& index) override;
    void SetMemoFlag(bool hasMemo) override;
    std::unique_ptr<TDBFMemoFile> GetMemoClass(const std::string& path) const override;
    std::string GetIndexExt() const override { return ".MDX"; }
    bool GetFieldTypeIsMemo(char type) const override;

protected:
    TDBFDBaseIV(const std::string& database, const std::string& tableName, TDBFFormat format)
        : TDBFDBase(database, tableName, format) {}
};

class TDBFDBaseV : public TDBFDBaseIV {
public:
    TDBFDBaseV(const std::string& database, const std::string& tableName)
        : TDBFDBaseIV(database, tableName, TDBFFormat::dfdBaseV) {}

    bool IsFieldTypeAllowed(char type) const override;
};

class TDBFDBaseVII : public TDBFDBaseIV {
public:
    TDBFDBaseVII(const std::string& database, const std::string& tableName)
        : TDBFDBaseIV(database, tableName, TDBFFormat::dfdBaseVII) {}

    bool IsFieldTypeAllowed(char type) const override;
    bool IsNullableField(char type, std::uint8_t flags) const override;
    std::uint8_t BaseVersion() const override { return 0x04; }
    // Names keep their case (up to 32 bytes); O is always 8 bytes; '+' starts counting at 1.
    void FillFieldDescriptor(TDBFFieldInfo& descriptor, const TDBFColumnDef& column,
                             std::uint32_t& recordLength) override;
    bool GetFieldTypeIsMemo(char type) const override;
};

}  // namespace dalvera
