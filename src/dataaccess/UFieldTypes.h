// Field data types of the data-access layer and the groups the program's logic distinguishes.
#pragma once

#include <string>

namespace dalvera {

enum class TFieldType {
    ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate,
    ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftFixedChar,
    ftWideString, ftLargeint, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar, ftWideMemo, ftOraTimeStamp,
    ftLongWord, ftShortint, ftByte, ftExtended, ftSingle, ftTimeStampOffset, ftOraBlob, ftOraClob,
};

// The printed name of a type: "String", "Integer", "Float", "DateTime", "TimeStamp", ...
std::string FieldTypeName(TFieldType type);

// ftDate, ftTime, ftDateTime, ftTimeStamp, ftTimeStampOffset.
bool IsDateTimeType(TFieldType type);
// ftSmallint, ftInteger, ftWord, ftFloat, ftCurrency, ftBCD, ftAutoInc, ftLargeint, ftShortint.
bool IsNumericType(TFieldType type);
// ftVarBytes, ftBlob, ftGraphic, ftOraBlob.
bool IsBinaryLobType(TFieldType type);
// ftMemo, ftFmtMemo, ftOraClob, ftWideMemo.
bool IsTextLobType(TFieldType type);
bool IsLobType(TFieldType type);
bool IsBooleanType(TFieldType type);

}  // namespace dalvera
