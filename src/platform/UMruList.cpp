#include "platform/UMruList.h"

#include <algorithm>

#include "platform/USettingsStore.h"
#include "platform/UStrUtil.h"

namespace dalvera {

static std::string ItemName(std::size_t index) { return "Item" + std::to_string(index); }

std::vector<std::string> TMruList::Items() const {
    std::vector<std::string> items;
    const auto values = TSettingsStore::Values(FKey);
    for (std::size_t i = 0; i < FLimit; ++i) {
        for (const auto& [name, text] : values) {
            if (SameText(name, ItemName(i))) {
                if (!text.empty()) items.push_back(text);
                break;
            }
        }
    }
    return items;
}

void TMruList::Store(const std::vector<std::string>& items) const {
    std::vector<std::pair<std::string, std::string>> values;
    for (std::size_t i = 0; i < items.size() && i < FLimit; ++i) values.emplace_back(ItemName(i), items[i]);
    TSettingsStore::ReplaceValues(FKey, values);
}

void TMruList::Add(const std::string& name) {
    if (name.empty()) return;
    std::vector<std::string> items = Items();
    items.erase(std::remove(items.begin(), items.end(), name), items.end());
    items.insert(items.begin(), name);
    if (items.size() > FLimit) items.resize(FLimit);
    Store(items);
}

void TMruList::Remove(const std::string& name) {
    std::vector<std::string> items = Items();
    items.erase(std::remove(items.begin(), items.end(), name), items.end());
    Store(items);
}

void TMruList::Clear() { Store({}); }

}  // namespace dalvera
