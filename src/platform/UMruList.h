// A most-recently-used list of file names kept under one key of the settings store.
//
// The list holds at most Limit() distinct names, newest first. In the store it is the values
// "Item0" (newest) .. "Item9" of its key; values of other names under the key are ignored.
#pragma once

#include <string>
#include <vector>

namespace dalvera {

class TMruList {
public:
    // key: the full key path, e.g. "Software\\Ostrevan\\Dalvera\\FileSessionList".
    explicit TMruList(std::string key, std::size_t limit = 10) : FKey(std::move(key)), FLimit(limit) {}

    const std::string& Key() const { return FKey; }
    std::size_t Limit() const { return FLimit; }

    std::vector<std::string> Items() const;
    // Puts the name at the top (moving it there when present) and drops the oldest beyond the limit.
    void Add(const std::string& name);
    void Remove(const std::string& name);
    void Clear();

private:
    void Store(const std::vector<std::string>& items) const;

    std::string FKey;
    std::size_t FLimit;
};

}  // namespace dalvera
