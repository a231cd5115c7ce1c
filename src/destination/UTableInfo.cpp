#include "destination/UTableInfo.h"

#include "platform/UStrUtil.h"

namespace dalvera {

bool TTableInfo::TextBool(const std::string& text) {
    long long value = 0;
    if (TryStrToInt(text, value)) return value != 0;
    return SameText(Trim(text), "true");
}

}  // namespace dalvera
