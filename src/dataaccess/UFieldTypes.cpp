#include "dataaccess/UFieldTypes.h"

namespace dalvera {

std::string FieldTypeName(TFieldType type) {
    switch (type) {
        case TFieldType::ftUnknown: return "Unknown";
        case TFieldType::ftString: return "String";
        case TFieldType::ftSmallint: return "SmallInt";
        case TFieldType::ftInteger: return "Integer";
        case TFieldType::ftWord: return "Word";
        case TFieldType::ftBoolean: return "Boolean";
        case TFieldType::ftFloat: return "Float";
        case TFieldType::ftCurrency: return "Currency";
        case TFieldType::ftBCD: return "BCD";
        case TFieldType::ftDate: return "Date";
        case TFieldType::ftTime: return "Time";
        case TFieldType::ftDateTime: return "DateTime";
        case TFieldType::ftBytes: return "Bytes";
        case TFieldType::ftVarBytes: return "VarBytes";
        case TFieldType::ftAutoInc: return "AutoInc";
        case TFieldType::ftBlob: return "Blob";
        case TFieldType::ftMemo: return "Memo";
        case TFieldType::ftGraphic: return "Graphic";
        case TFieldType::ftFmtMemo: return "FmtMemo";
        case TFieldType::ftFixedChar: return "FixedChar";
        case TFieldType::ftWideString: return "WideString";
        case TFieldType::ftLargeint: return "Largeint";
        case TFieldType::ftGuid: return "Guid";
        case TFieldType::ftTimeStamp: return "TimeStamp";
        case TFieldType::ftFMTBcd: return "FMTBcd";
        case TFieldType::ftFixedWideChar: return "FixedWideChar";
        case TFieldType::ftWideMemo: return "WideMemo";
        case TFieldType::ftOraTimeStamp: return "OraTimeStamp";
        case TFieldType::ftLongWord: return "LongWord";
        case TFieldType::ftShortint: return "Shortint";
        case TFieldType::ftByte: return "Byte";
        case TFieldType::ftExtended: return "Extended";
        case TFieldType::ftSingle: return "Single";
        case TFieldType::ftTimeStampOffset: return "TimeStampOffset";
        case TFieldType::ftOraBlob: return "OraBlob";
        case TFieldType::ftOraClob: return "OraClob";
    }
    return "Unknown";
}

bool IsDateTimeType(TFieldType t) {
    using enum TFieldType;
    return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp || t == ftTimeStampOffset;
}

bool IsNumericType(TFieldType t) {
    using enum TFieldType;
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftFloat || t == ftCurrency || t == ftBCD ||
           t == ftAutoInc || t == ftLargeint || t == ftShortint;
}

bool IsBinaryLobType(TFieldType t) {
    using enum TFieldType;
    return t == ftVarBytes || t == ftBlob || t == ftGraphic || t == ftOraBlob;
}

bool IsTextLobType(TFieldType t) {
    using enum TFieldType;
    return t == ftMemo || t == ftFmtMemo || t == ftOraClob || t == ftWideMemo;
}

bool IsLobType(TFieldType t) { return IsBinaryLobType(t) || IsTextLobType(t); }

bool IsBooleanType(TFieldType t) { return t == TFieldType::ftBoolean; }

}  // namespace dalvera
