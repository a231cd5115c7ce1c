/*
 * Reads the dBase VII properties area into one entry per field, recording which fields are
 * required and the text of their default values. ReadDBase7Properties takes the descriptor count
 * and the array's offset from the area's header and walks each fixed-size descriptor. It can copy
 * each descriptor out to the caller before checking which field it names. A default's bytes are
 * decoded by DefaultText with the field codec for the descriptor's type. Decoding errors become
 * EDBFError naming the field and the file.
 */
#include "dbf/table/UDBFDBase7Props.h"

#include <charconv>

#include "dbf/core/UDBFErrors.h"
#include "dbf/core/UDBFFieldCodec.h"
#include "dbf/core/UDBFLayout.h"
#include "platform/UExceptions.h"

namespace dalvera {

using namespace dbf;

namespace {

constexpr std::size_t kPropsHeaderSize = 16;
constexpr std::size_t kDescriptorSize = 15;
// Indexed by the descriptor's FieldType byte; a 0 entry stands for no type, and codes past the end
// are also treated as 0 by the caller.
constexpr char kTypeByCode[] = {0, 'C', 'N', 'M', 'L', 'D', 'F', 0, 'O', 'B', 0, 'I', '@', 'O', '+'};

// Character, logical, date and timestamp defaults return their text directly, with an empty string
// for an empty value. Numeric kinds fall through to the end and are formatted as integer or float.
// A value too short for its type raises EConvertError, which the caller rewraps.
std::string DefaultText(char type, const std::uint8_t* p, std::uint32_t n, const TDBFEncoding& enc) {
    TDBFValue v;
    switch (type) {
        case 'C': dbfcodec::DecodeChar(p, n, enc, v); return v.s;
        case 'N':
        case 'F': dbfcodec::DecodeNumeric(p, n, 0, v); break;
        case 'L':
            if (n < 1) break;
            dbfcodec::DecodeLogical(p, v);
            return v.kind == TDBFValueKind::vkNone ? std::string() : (v.i ? "T" : "F");
        case 'D':
            if (n < 8) throw EConvertError("a date needs 8 bytes");
            dbfcodec::DecodeDate(p, v);
            return v.kind == TDBFValueKind::vkNone ? std::string() : dbfcodec::DateText(v.f, false);
        case 'I':
        case '+':
            if (n < 4) throw EConvertError("an integer needs 4 bytes");
            if (type == 'I') dbfcodec::DecodeDB7Integer(p, v);
            else dbfcodec::DecodeDB7AutoInc(p, v);
            break;
        case '@':
            if (n < 8) throw EConvertError("a time stamp needs 8 bytes");
            dbfcodec::DecodeDB7Timestamp(p, v);
            return v.kind == TDBFValueKind::vkNone ? std::string() : dbfcodec::DateText(v.f, true);
        case 'O':
            if (n < 8) throw EConvertError("a double needs 8 bytes");
            dbfcodec::DecodeDB7Double(p, v);
            break;
        default: break;
    }
    if (v.kind == TDBFValueKind::vkInteger) return std::to_string(v.i);
    if (v.kind == TDBFValueKind::vkFloat) {
        char buf[64];
        // to_chars with no format gives the shortest text that reads back as the same double, so
        // 0.1 becomes "0.1"; 64 bytes hold any such text.
        return std::string(buf, std::to_chars(buf, buf + sizeof buf, v.f).ptr);
    }
    return {};
}

}  // namespace

std::vector<TDBFFieldProps> ReadDBase7Properties(const std::uint8_t* props, std::size_t size, std::size_t fieldCount,
                                                 const std::string& fileName, const TDBFEncoding& encoding,
                                                 std::vector<TDBFDBase7StandardDescriptor>* descriptors) {
    // Sized before anything is read, so an area with no descriptors still yields one default entry
    // per field.
    std::vector<TDBFFieldProps> result(fieldCount);
    if (size < kPropsHeaderSize) throw EDBFError("error: readed " + std::to_string(size) + " (" + fileName + ")");
    const std::size_t count = GetLE16(props);
    const std::size_t at = GetLE16(props + 2);
    if (count == 0) return result;
    // Checked by subtraction after at <= size, so nothing can wrap. For example, size 100, at 16
    // and count 6 needs 90 bytes where 84 remain, so it throws.
    if (at > size || count * kDescriptorSize > size - at)
        throw EDBFError("error: readed " + std::to_string(size > at ? size - at : 0) + " (" + fileName + ")");
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t* d = props + at + k * kDescriptorSize;
        TDBFDBase7StandardDescriptor s;
        s.genNum = GetLE16(d);
        s.offset = GetLE16(d + 2);
        s.prop = d[4];
        s.fieldType = d[5];
        s.isConstraint = d[6];
        s.dataOffset = GetLE16(d + 11);
        s.dataLength = GetLE16(d + 13);
        if (descriptors) descriptors->push_back(s);
        // Offset counts fields from 1: 0 or anything past fieldCount is refused. The descriptor
        // has already been handed to the caller by then.
        if (s.offset < 1 || s.offset > fieldCount)
            throw EDBFError("Property " + std::to_string(k + 1) + " names field " + std::to_string(s.offset) +
                            ", which does not exist (" + fileName + ")");
        TDBFFieldProps& fp = result[s.offset - 1u];
        // Several descriptors may name one field: a later default replaces an earlier one.
        switch (s.prop) {
            case 1: fp.required = true; break;
            case 2:
            case 3:
            case 6: break;  // minimum, maximum, constraint: not enforced
            case 4: {
                const char type = s.fieldType < sizeof kTypeByCode ? kTypeByCode[s.fieldType] : 0;
                if (type == 'M' || type == 'B')
                    throw EDBFError("Not supported: types memo, binary, blob in props " + fileName);
                // DataOffset counts from the start of the properties header, which is where props
                // points.
                if (s.dataOffset > size || s.dataLength > size - s.dataOffset)
                    throw EDBFError("error: readed " + std::to_string(size) + " (" + fileName + ")");
                try {
                    fp.defaultText = DefaultText(type, props + s.dataOffset, s.dataLength, encoding);
                } catch (const EConvertError& e) {
                    throw EDBFError("Invalid default value of field " + std::to_string(s.offset) + ": " + e.what() +
                                    " (" + fileName + ")");
                }
                break;
            }
            default: throw EDBFError("Unknown prop type " + std::to_string(s.prop) + " (" + fileName + ")");
        }
    }
    return result;
}

}  // namespace dalvera
