#include "platform/UNameList.h"

#include "platform/UStrUtil.h"

namespace dalvera {

int TNameList::IndexOf(std::string_view name) const {
    for (size_t i = 0; i < FNames.size(); ++i)
        if (SameText(FNames[i], name)) return static_cast<int>(i);
    return -1;
}

int TNameValueList::IndexOfName(std::string_view name) const {
    for (size_t i = 0; i < FPairs.size(); ++i)
        if (SameText(FPairs[i].first, name)) return static_cast<int>(i);
    return -1;
}

const std::string& TNameValueList::ValueRef(std::string_view name) const {
    static const std::string kAbsent;
    const int i = IndexOfName(name);
    return i < 0 ? kAbsent : FPairs[static_cast<size_t>(i)].second;
}

void TNameValueList::SetValue(std::string_view name, std::string value) {
    const int i = IndexOfName(name);
    if (i < 0)
        FPairs.emplace_back(std::string(name), std::move(value));
    else
        FPairs[static_cast<size_t>(i)].second = std::move(value);
}

void TNameValueList::Remove(std::string_view name) {
    const int i = IndexOfName(name);
    if (i >= 0) FPairs.erase(FPairs.begin() + i);
}

}  // namespace dalvera
