// Encoding and decoding of one field's bytes inside a record buffer.
//
// Each field is resolved once (ResolveFieldCodec) to a TDBFCodecKind from its type character and
// the table's dialect; the per-record work then dispatches on that kind with no allocation beyond
// the caller's reused output string. Stored forms:
//   C  text in the table code page, blank padded           N, F  ASCII fixed-point, right aligned
//   D  "YYYYMMDD"                                           L     'T' / 'F' / ' '
//   dBase VII: I and + 32-bit big-endian, sign bit inverted; O double big-endian made
//     order-preserving; @ double big-endian of (day from 0001-01-01 as 1) × 86 400 000 + ms.
//   Visual FoxPro: I 32-bit LE; B double LE; T Julian day LE32 + ms LE32; Y int64 LE × 10 000;
//     V/Q padded, last byte = length when the has-length bit is set; 0 = _NullFlags bit array.
//   Memo references: ASCII block number (10 or 4 bytes), Visual FoxPro LE32 block number,
//     HiPer-Six LE16 1 + LE32 length + LE32 block.
// Encoders never cut or round a value silently: a value that does not fit fails with
// EConvertError naming the reason, and the caller turns it into a data error for the field.
// Encoders write exactly `length` bytes at `out`; decoders read exactly `length` bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbf/core/UDBFTypes.h"
#include "dbf/core/UDBFValue.h"

namespace dalvera {

class TDBFEncoding;

enum class TDBFCodecKind : std::uint8_t {
    ckChar,
    ckNumeric,  // N and F
    ckDate,
    ckLogical,
    ckMemo,           // M, G, W, dBase B: a memo reference
    ckDB7Integer,     // dBase VII I
    ckDB7AutoInc,     // dBase VII +
    ckDB7Timestamp,   // dBase VII @
    ckDB7Double,      // dBase VII O
    ckVfpInteger,     // Visual FoxPro I
    ckVfpDouble,      // Visual FoxPro B
    ckVfpDateTime,    // Visual FoxPro T
    ckVfpCurrency,    // Visual FoxPro Y
    ckVarchar,        // Visual FoxPro V
    ckVarbinary,      // Visual FoxPro Q
    ckNullFlags,      // Visual FoxPro _NullFlags
    ckUnsupported,    // accepted in the header, but values cannot be read or written
};

// The memo-reference form a dialect stores (see header comment).
enum class TDBFMemoRefForm : std::uint8_t { mrAscii, mrAsciiZero, mrVfpBinary, mrHiPerSix };

TDBFCodecKind ResolveFieldCodec(char type, TDBFFormat format);
TDBFMemoRefForm MemoRefForm(TDBFFormat format, std::uint32_t fieldLength);

namespace dbfcodec {

// --- encoders (value → bytes); raise EConvertError with the reason when the value cannot be stored
void EncodeChar(const TDBFValue& v, const TDBFEncoding& enc, std::uint8_t* out, std::uint32_t length,
                std::string& scratch);
void EncodeNumeric(const TDBFValue& v, std::uint8_t* out, std::uint32_t length, unsigned decimals,
                   TNumericAlignment align);
void EncodeDate(const TDBFValue& v, std::uint8_t* out);
void EncodeLogical(const TDBFValue& v, std::uint8_t* out);
void EncodeDB7Integer(const TDBFValue& v, std::uint8_t* out);
void EncodeDB7AutoInc(std::int64_t value, std::uint8_t* out);
void EncodeDB7Timestamp(const TDBFValue& v, std::uint8_t* out);
void EncodeDB7Double(const TDBFValue& v, std::uint8_t* out);
void EncodeVfpInteger(const TDBFValue& v, std::uint8_t* out);
void EncodeVfpDouble(const TDBFValue& v, std::uint8_t* out);
void EncodeVfpDateTime(const TDBFValue& v, std::uint8_t* out);
void EncodeVfpCurrency(const TDBFValue& v, std::uint8_t* out);
// V and Q: returns whether the has-length bit must be set (stored shorter than the field).
bool EncodeVarField(const TDBFValue& v, const TDBFEncoding* enc, std::uint8_t* out, std::uint32_t length,
                    std::string& scratch);
// Memo reference; blockNo < 1 writes the form's "no memo".
void EncodeMemoRef(TDBFMemoRefForm form, std::int64_t blockNo, std::uint32_t size, std::uint8_t* out,
                   std::uint32_t length);

// --- decoders (bytes → value); raise EConvertError when the bytes are not a value of the type.
// `out` becomes vkNone for the type's null form.
void DecodeChar(const std::uint8_t* in, std::uint32_t length, const TDBFEncoding& enc, TDBFValue& out);
// Numeric: vkInteger when there are no decimals and the text is an integer, else vkFloat.
void DecodeNumeric(const std::uint8_t* in, std::uint32_t length, unsigned decimals, TDBFValue& out);
void DecodeDate(const std::uint8_t* in, TDBFValue& out);
void DecodeLogical(const std::uint8_t* in, TDBFValue& out);
void DecodeDB7Integer(const std::uint8_t* in, TDBFValue& out);
void DecodeDB7AutoInc(const std::uint8_t* in, TDBFValue& out);
void DecodeDB7Timestamp(const std::uint8_t* in, TDBFValue& out);
void DecodeDB7Double(const std::uint8_t* in, TDBFValue& out);
void DecodeVfpInteger(const std::uint8_t* in, TDBFValue& out);
void DecodeVfpDouble(const std::uint8_t* in, TDBFValue& out);
void DecodeVfpDateTime(const std::uint8_t* in, TDBFValue& out);
void DecodeVfpCurrency(const std::uint8_t* in, TDBFValue& out);
// V (enc given) and Q (enc null): hasLength tells whether the last byte holds the length.
void DecodeVarField(const std::uint8_t* in, std::uint32_t length, bool hasLength, const TDBFEncoding* enc,
                    TDBFValue& out);
// Block number of a memo reference; 0 when there is none.
std::int64_t DecodeMemoRef(TDBFMemoRefForm form, const std::uint8_t* in, std::uint32_t length);

// _NullFlags bits, numbered from 1: bit k is bit (k−1) mod 8 of byte (k−1) div 8.
inline bool GetNullBit(const std::uint8_t* flags, unsigned bit) {
    return (flags[(bit - 1) / 8] >> ((bit - 1) % 8)) & 1;
}
inline void SetNullBit(std::uint8_t* flags, unsigned bit, bool value) {
    const auto mask = static_cast<std::uint8_t>(1u << ((bit - 1) % 8));
    if (value)
        flags[(bit - 1) / 8] |= mask;
    else
        flags[(bit - 1) / 8] &= static_cast<std::uint8_t>(~mask);
}

// Text of a decoded value as the handler hands it out ("yyyy-mm-dd" for D fields and so on).
std::string DateText(double dateTimeNumber, bool withTime);

}  // namespace dbfcodec

}  // namespace dalvera
