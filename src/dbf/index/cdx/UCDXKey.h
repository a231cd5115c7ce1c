// Keys of the CDX index file: which key type a field gets, how long its keys are, how a value
// becomes key bytes, and how two keys compare.
//
// Key bytes by key type (all keys have a fixed length; numbers are stored so that comparing the
// bytes unsigned gives the order of the values):
//   C       text in the table's code page, blank filled (cut at the key length)
//   V, Q    text in the table's code page / raw bytes, zero filled (cut at the key length)
//   N, F, B IEEE double big-endian, made order-preserving (sign bit set for positive numbers,
//           all bits inverted for negative ones)
//   D       the same double of the Julian day number of the date
//   T       the same double of the Julian day number plus the fraction of the day
//   I       32-bit integer big-endian with the sign bit inverted
//   Y       currency amount × 10 000 as 64-bit big-endian with the sign bit inverted
//   L       'T', 'F' or ' '
// A nullable key has one more leading byte: 0x80 then the key of a present value; all zero bytes
// for a null value. A null value of a key that is not nullable gets the key of the type's empty
// value (blanks, zero bytes, the number 0, ' ').
//
// C, V and Q keys compare bytewise up to the key length, stopping at a zero byte present in both;
// all others compare as unsigned bytes over the whole length.
#pragma once

#include <cstdint>
#include <string>

#include "dbf/core/UDBFValue.h"

namespace dalvera {

class TDBFEncoding;

// The key type of a field type; throws EDBFError "Unknown index type for field type %s".
char CDXKeyTypeForField(char fieldType);
// Key length of a key type for a field of that length, without the null-marker byte; throws
// EDBFError "Unknown type %s or cannot be indexed" for a type that has no keys.
std::uint16_t CDXKeyLengthFor(char keyType, std::uint32_t fieldLength);

// True for the key types whose trailing filler is a blank (C), false when it is a zero byte.
inline bool CDXBlankFilled(char keyType) { return keyType == 'C'; }

// Encodes value into out (resized to keyLength, which includes the null-marker byte when
// nullable). enc: the code page of C and V text. Throws EDBFDataError when the value cannot be a
// key of that type.
void EncodeCDXKey(char keyType, std::uint16_t keyLength, bool nullable, const TDBFEncoding& enc,
                  const TDBFValue& value, std::string& out);

int CompareCDXKeys(char keyType, std::uint16_t keyLength, const std::uint8_t* a, const std::uint8_t* b);

}  // namespace dalvera
