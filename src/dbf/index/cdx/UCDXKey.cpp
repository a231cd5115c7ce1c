/*
 * Turns a table value into the fixed-length bytes of a CDX key, and compares two such keys.
 * EncodeCDXKey checks the length and writes the null marker of a nullable key. EncodePresent then
 * fills the rest by key type: text goes through PutText over blank or zero filler, and numbers,
 * dates and times become order-preserving big-endian doubles through PutOrderedDouble. Integers
 * and currency get their sign bit flipped. CompareCDXKeys compares text keys up to a zero byte
 * both share, and every other type as unsigned bytes.
 */
#include "dbf/index/cdx/UCDXKey.h"

#include <bit>
#include <cstring>

#include "dbf/core/UDBFEncoding.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/core/UDBFFieldCodec.h"
#include "dbf/core/UDBFLayout.h"
#include "platform/UExceptions.h"

namespace dalvera {

using namespace dbf;

namespace {

std::string TypeText(char type) { return std::string(1, type); }

// The big-endian bytes sort like the values: -1.0 (0xBFF0…) is inverted to 0x400F…, which is below
// 1.0 (0x3FF0…), whose sign bit set gives 0xBFF0….
void PutOrderedDouble(double d, std::uint8_t* out) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    bits = (bits >> 63) ? ~bits : (bits | 0x8000000000000000ull);
    SetBE64(out, bits);
}

// Text or bytes of a C, V or Q value, copied to out (at most length bytes).
void PutText(char keyType, const TDBFEncoding& enc, const TDBFValue& v, std::uint8_t* out, std::uint32_t length) {
    // bytes may point into scratch, so scratch must outlive the switch; thread_local keeps one
    // buffer per thread and reuses it from call to call.
    thread_local std::string scratch;
    std::string_view bytes;
    switch (v.kind) {
        // Nothing is copied, so the filler the caller set stays: a null value of a key that is not
        // nullable becomes the empty key.
        case TDBFValueKind::vkNone: return;
        case TDBFValueKind::vkText:
            // Q keys take the stored bytes as they are; C and V text is encoded to the table's
            // code page first.
            if (keyType == 'Q') {
                bytes = v.s;
            } else {
                enc.Encode(v.s, scratch);  // characters without a byte become '?', as in the table
                bytes = scratch;
            }
            break;
        case TDBFValueKind::vkBlob: bytes = v.s; break;
        case TDBFValueKind::vkInteger:
            // An integer is keyed as its decimal text, for example 42 becomes "42" followed by the
            // filler.
            scratch = std::to_string(v.i);
            bytes = scratch;
            break;
        case TDBFValueKind::vkFloat:
            throw EDBFDataError("Index key of type " + TypeText(keyType) + ": a number is not text");
    }
    // Longer text is cut at length; shorter text leaves the filler behind it.
    std::memcpy(out, bytes.data(), std::min<std::size_t>(bytes.size(), length));
}

void EncodePresent(char keyType, std::uint32_t length, const TDBFEncoding& enc, const TDBFValue& v,
                   std::uint8_t* out) {
    std::uint8_t raw[8] = {};
    switch (keyType) {
        case 'C':
            // Blanks go in first so short text ends in blanks: "AB" with length 4 gives "AB  ".
            std::memset(out, ' ', length);
            PutText(keyType, enc, v, out, length);
            return;
        case 'V':
        case 'Q':
            std::memset(out, 0, length);
            PutText(keyType, enc, v, out, length);
            return;
        case 'N':
        case 'F':
        case 'B': {
            dbfcodec::EncodeVfpDouble(v, raw);  // little-endian double; 0 for an empty value
            double d = 0;
            const std::uint64_t bits = GetLE64(raw);
            std::memcpy(&d, &bits, sizeof d);
            PutOrderedDouble(d + 0.0, out);  // + 0.0: -0 keys as 0
            return;
        }
        case 'D':
        case 'T': {
            dbfcodec::EncodeVfpDateTime(v, raw);  // Julian day LE32, milliseconds LE32
            double d = 0;
            // An absent date or time keys as 0.0, whatever the codec left in raw.
            if (v.Present()) {
                d = static_cast<double>(GetLE32(raw));
                // The milliseconds over 86 400 000 per day give the fraction: noon, 43 200 000 ms,
                // adds 0.5.
                if (keyType == 'T') d += static_cast<double>(GetLE32(raw + 4)) / 86400000.0;
            }
            PutOrderedDouble(d, out);
            return;
        }
        case 'I':
            dbfcodec::EncodeVfpInteger(v, raw);
            // Flipping the sign bit orders the bytes like the values: -1 (0xFFFFFFFF) becomes
            // 0x7FFFFFFF, below 0, which becomes 0x80000000.
            SetBE32(out, GetLE32(raw) ^ 0x80000000u);
            return;
        case 'Y':
            dbfcodec::EncodeVfpCurrency(v, raw);
            SetBE64(out, GetLE64(raw) ^ 0x8000000000000000ull);
            return;
        case 'L': dbfcodec::EncodeLogical(v, out); return;
        default: throw EDBFError("Unknown type " + TypeText(keyType) + " or cannot be indexed");
    }
}

}  // namespace

char CDXKeyTypeForField(char fieldType) {
    switch (fieldType) {
        case 'C': case 'N': case 'F': case 'D': case 'T': case 'Y': case 'B': case 'I': case 'Q': case 'V':
            return fieldType;
        // These three field types get 4-byte integer keys; any field type not listed throws.
        case 'G': case 'P': case 'W': return 'I';
        default: throw EDBFError("Unknown index type for field type " + TypeText(fieldType));
    }
}

std::uint16_t CDXKeyLengthFor(char keyType, std::uint32_t fieldLength) {
    switch (keyType) {
        case 'C': case 'V': case 'Q':
            // Text keys take the field length, which must be at least 1 and fit in 16 bits.
            if (fieldLength < 1 || fieldLength > 0xFFFF)
                throw EDBFError("Key of type " + TypeText(keyType) + " for a field of length " +
                                std::to_string(fieldLength));
            return static_cast<std::uint16_t>(fieldLength);
        case 'N': case 'F': case 'B': case 'D': case 'T': case 'Y': return 8;
        case 'I': return 4;
        case 'L': return 1;
        default: throw EDBFError("Unknown type " + TypeText(keyType) + " or cannot be indexed");
    }
}

void EncodeCDXKey(char keyType, std::uint16_t keyLength, bool nullable, const TDBFEncoding& enc,
                  const TDBFValue& value, std::string& out) {
    // out starts all zero, so the early return of a null nullable key leaves the all-zero key.
    out.assign(keyLength, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(out.data());
    std::uint32_t length = keyLength;
    // A nullable key of length 9 for N is 0x80 followed by the 8 bytes of the number.
    if (nullable) {
        if (length < 2) throw EDBFError("Nullable key of length " + std::to_string(length));
        if (!value.Present()) return;  // all zero
        *p++ = 0x80;
        --length;
    }
    // For fixed-size types CDXKeyLengthFor ignores the length it is given, so this requires
    // exactly that type's size, for example 8 for N.
    if (keyType != 'C' && keyType != 'V' && keyType != 'Q' && length != CDXKeyLengthFor(keyType, length))
        throw EDBFError("Key of type " + TypeText(keyType) + " cannot have length " + std::to_string(length));
    try {
        EncodePresent(keyType, length, enc, value, p);
    } catch (const EConvertError& e) {
        throw EDBFDataError(std::string("Index key of type ") + keyType + ": " + e.what());
    }
}

int CompareCDXKeys(char keyType, std::uint16_t keyLength, const std::uint8_t* a, const std::uint8_t* b) {
    if (keyType == 'C' || keyType == 'V' || keyType == 'Q') {
        // Bytes up to the first difference or a zero byte both share. Eight equal bytes without a
        // zero among them are passed at once.
        std::uint32_t i = 0;
        for (; i + 8 <= keyLength; i += 8) {
            std::uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            // The high bit of a byte of zero is set only when x has a zero byte somewhere, so zero
            // is nonzero exactly when x holds one.
            const std::uint64_t zero = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
            if (x == y) {
                if (zero != 0) return 0;
                continue;
            }
            if constexpr (std::endian::native == std::endian::little) {
                // The lowest set bit of zero marks the first zero byte of x (bits above it may be
                // false marks, never bits below it).
                const unsigned firstDiff = static_cast<unsigned>(std::countr_zero(x ^ y)) / 8;
                if (zero != 0 && static_cast<unsigned>(std::countr_zero(zero)) / 8 < firstDiff) return 0;
                return a[i + firstDiff] < b[i + firstDiff] ? -1 : 1;
            }
            // On a big-endian host the byte loop below finds the first difference inside this
            // word.
            break;
        }
        // Handles the bytes after the last whole word, and every byte on a big-endian host.
        for (; i < keyLength; ++i) {
            if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
            if (a[i] == 0) return 0;
        }
        return 0;
    }
    // Every other key type uses memcmp over the whole length, with its result reduced to -1, 0 or
    // 1.
    const int r = std::memcmp(a, b, keyLength);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace dalvera
