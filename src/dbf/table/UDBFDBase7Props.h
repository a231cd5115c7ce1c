// The dBase VII field-properties area, read (never written) from just after the descriptor
// terminator when it lies before the data offset.
//
// Properties header (16 bytes, offsets from its start): 0 count of standard property descriptors
// (u16), 2 offset of the descriptor array (u16), the rest (custom and referential-integrity
// properties, data start, structure size) unused.
// Standard descriptor (TDBFDBase7StandardDescriptor, 15 bytes): 0 GenNum (u16), 2 Offset (u16,
// 1-based field number), 4 Prop (1 required, 2 minimum, 3 maximum, 4 default, 6 constraint),
// 5 FieldType (0..14: none C N M L D F none O B none I @ O +), 6 IsConstraint, 7 Reserved (4),
// 11 DataOffset (u16, from the start of the properties header), 13 DataLength (u16).
// Every offset and length is checked against the area before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dalvera {

class TDBFEncoding;

struct TDBFDBase7StandardDescriptor {
    std::uint16_t genNum = 0;
    std::uint16_t offset = 0;  // field number, from 1
    std::uint8_t prop = 0;
    std::uint8_t fieldType = 0;
    std::uint8_t isConstraint = 0;
    std::uint16_t dataOffset = 0;
    std::uint16_t dataLength = 0;
};

struct TDBFFieldProps {
    bool required = false;
    std::optional<std::string> defaultText;  // the default value in the handler's text form
};

// Reads the properties starting at `props` (size bytes up to the data offset) for fieldCount
// fields. Raises EDBFError naming fileName for a damaged area or a property it cannot handle.
std::vector<TDBFFieldProps> ReadDBase7Properties(const std::uint8_t* props, std::size_t size, std::size_t fieldCount,
                                                 const std::string& fileName, const TDBFEncoding& encoding,
                                                 std::vector<TDBFDBase7StandardDescriptor>* descriptors = nullptr);

}  // namespace dalvera
