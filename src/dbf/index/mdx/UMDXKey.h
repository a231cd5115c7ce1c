// Keys of MDX tags: how a value becomes the fixed-length key bytes of a tag's key type, and how
// two keys of one type compare.
//
// Key types (key length):
//   C  (field length) text in the table's code page, blank padded, cut to the key length;
//      compared as unsigned bytes up to the key length, stopping at a zero byte.
//   N  (12) dBase numeric, see below; compared by decoded decimal value.
//   D  (8)  IEEE double little-endian: the Julian day number of the date; a null date is 0.
//   @  (8)  the dBase VII timestamp field's stored form (big-endian double of milliseconds).
//   I, + (4) the dBase VII integer's stored form (big-endian, sign bit inverted).
//   O  (8)  the dBase VII double's stored form (order-preserving big-endian double).
//   D, @ and O compare their decoded numbers, two numbers counting as equal when they differ by at
//   most max(1e-12, 1e-12 × the smaller magnitude); I compares unsigned bytes; + compares the
//   decoded integers.
//
// dBase numeric (12 bytes): byte 0 IntLen = 52 + number of digits before the decimal point (0 for
// a number below 1); byte 1 = 0x80 when negative, + decimals × 4, + 1; bytes 2..11 the decimal
// digits two per byte, high nibble first, most significant first, zero filled. A number below 1
// keeps the zeros after the point among its digits (0.05 stores the digits "05"). At most 20
// digits are kept; digits beyond them are dropped. A null value is encoded as zero.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbf/core/UDBFValue.h"

namespace dalvera {

class TDBFEncoding;

namespace mdxkey {

inline constexpr std::uint16_t kNumericLength = 12;
inline constexpr int kNumericDigits = 20;
inline constexpr std::uint8_t kNumericIntLenBase = 52;

// Encodes a value into `length` bytes of the key type at out (out.size() becomes length).
// enc: the code page for C keys (null: text bytes are taken as they are).
// Raises EConvertError when the value cannot be a key of that type; an unknown key type fails with
// "Unknown type %s or cannot be indexed".
void EncodeKey(char keyType, const TDBFValue& value, std::uint16_t length, const TDBFEncoding* enc,
               std::string& out);

// <0, 0, >0 as a orders before, with, after b in ascending value order.
int CompareKeys(char keyType, const std::uint8_t* a, const std::uint8_t* b, std::uint16_t length);

// dBase numeric from a decimal text ("-12.50", "3e5"); raises EConvertError for other text.
void EncodeNumericText(std::string_view text, std::uint8_t* out);
void EncodeNumericValue(const TDBFValue& value, std::uint8_t* out);
// The decimal a dBase numeric holds, as plain text without exponent ("-12.5", "0.05", "0").
std::string DecodeNumeric(const std::uint8_t* key);
int CompareNumeric(const std::uint8_t* a, const std::uint8_t* b);

}  // namespace mdxkey

}  // namespace dalvera
