/*
 * Checks at compile time that the field tables of the tag header, node, interior record area and
 * leaf header lie inside their structures in ascending order and without overlap. It also writes a
 * tag header image and reads text back from the header's expression pool. Store zeroes the header,
 * fills its fixed fields and puts the expression and the filter into the pool, each followed by a
 * zero byte. PoolText reads such a text back up to its zero byte.
 */
#include "dbf/index/cdx/UCDXLayout.h"

#include <cstring>
#include <initializer_list>

namespace dalvera::cdx {

namespace {

// Each table's fields follow one another without overlap inside their structure.
constexpr bool Ascending(std::initializer_list<TField> fields, std::uint32_t start, std::uint32_t end) {
    // A field may start after a gap but never before the end of the one before it, nor end past
    // end. The function is constexpr so that static_assert can run it.
    std::uint32_t at = start;
    for (const TField f : fields) {
        if (f.offset < at || f.End() > end) return false;
        at = f.End();
    }
    return true;
}

static_assert(Ascending({header::kRootNode, header::kFreeList, header::kVersion, header::kKeyLength, header::kOptions,
                         header::kSignature, header::kDesc, header::kExpressionLen, header::kFilterLen,
                         header::kKeyExprLen, header::kPool},
                        0, kHeaderSize));
static_assert(header::kPool.End() == kHeaderSize && header::kPool.size == 512);
static_assert(Ascending({node::kAttributes, node::kCount, node::kLeft, node::kRight}, 0, kCDXNodeSize));
// The interior records and the leaf fields are checked from kRight on, since they share the space
// after the node fields.
static_assert(Ascending({node::kRight, interior::kRecords}, node::kRight.offset, kCDXNodeSize));
static_assert(interior::kRecords.offset == kInteriorHeaderSize && interior::kRecords.size == kInteriorSpace);
static_assert(Ascending({node::kRight, leaf::kFree, leaf::kRecMask, leaf::kDupMask, leaf::kTrailMask, leaf::kRecBits,
                         leaf::kDupBits, leaf::kTrailBits, leaf::kBytesPerEntry, leaf::kEntries},
                        node::kRight.offset, kCDXNodeSize));
static_assert(leaf::kEntries.offset == kLeafHeaderSize && leaf::kEntries.End() == kCDXNodeSize &&
              leaf::kEntries.size == kLeafSpace);

}  // namespace

void TCDXHeader::Store(std::uint8_t* h) const {
    // Zeroing first gives the pool's terminating zero bytes and every field not set below.
    std::memset(h, 0, kHeaderSize);
    FieldSet(h, header::kRootNode, rootNode);
    FieldSet(h, header::kFreeList, 0);
    FieldSet(h, header::kVersion, 0);
    FieldSet(h, header::kKeyLength, keyLength);
    FieldSet(h, header::kOptions, options);
    FieldSet(h, header::kSignature, 1);
    FieldSet(h, header::kDesc, descending ? 1 : 0);
    // The lengths count the terminating zero: the expression "NAME" gives 5. The key expression
    // length repeats the expression's.
    FieldSet(h, header::kExpressionLen, static_cast<std::uint32_t>(expression.size() + 1));
    FieldSet(h, header::kFilterLen, static_cast<std::uint32_t>(filter.size() + 1));
    FieldSet(h, header::kKeyExprLen, static_cast<std::uint32_t>(expression.size() + 1));
    std::uint8_t* pool = h + header::kPool.offset;
    std::memcpy(pool, expression.data(), expression.size());
    // The filter starts after the expression's zero byte: for "NAME" the expression fills 0 to 3,
    // the zero is at 4 and the filter starts at 5.
    std::memcpy(pool + expression.size() + 1, filter.data(), filter.size());
}

std::string PoolText(const std::uint8_t* p, std::size_t n) {
    // Stops at the first zero byte, or takes all n bytes when there is none.
    const void* zero = std::memchr(p, 0, n);
    return std::string(reinterpret_cast<const char*>(p),
                       zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p) : n);
}

}  // namespace dalvera::cdx
