/*
 * Shared tag bookkeeping for every index file kind: finds a tag by name in FTags, ignoring case,
 * and sets a tag's key type once it is known.
 */
#include "dbf/index/UDBFIndexFile.h"

#include <strings.h>

namespace dalvera {

int TDBFIndexFile::FindTag(const std::string& name) const {
    for (std::size_t i = 0; i < FTags.size(); ++i)
        if (strcasecmp(FTags[i].name.c_str(), name.c_str()) == 0) return static_cast<int>(i);
    return -1;
}

void TDBFIndexFile::SetTagKeyType(int tagNo, char keyType, bool nullable) {
    // at() throws std::out_of_range for a tagNo outside FTags instead of writing past it.
    TDBFIndexTagInfo& tag = FTags.at(static_cast<std::size_t>(tagNo));
    tag.keyType = keyType;
    tag.nullable = nullable;
}

TDBFIndexFile::TKeyOrder TDBFIndexFile::KeyOrder(int) const { return TKeyOrder::koOther; }

}  // namespace dalvera
