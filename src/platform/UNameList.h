// Ordered lists of names and of name=value pairs whose lookups ignore letter case (ASCII), the
// way names compare in session files and catalogues. Order is kept exactly as added.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dalvera {

class TNameList {
public:
    TNameList() = default;
    TNameList(std::initializer_list<std::string> names) : FNames(names) {}
    explicit TNameList(std::vector<std::string> names) : FNames(std::move(names)) {}

    int IndexOf(std::string_view name) const;  // -1 when absent
    bool Contains(std::string_view name) const { return IndexOf(name) >= 0; }
    void Add(std::string name) { FNames.push_back(std::move(name)); }
    void Clear() { FNames.clear(); }
    size_t Size() const { return FNames.size(); }
    bool Empty() const { return FNames.empty(); }
    const std::string& operator[](size_t i) const { return FNames[i]; }
    const std::vector<std::string>& Items() const { return FNames; }
    auto begin() const { return FNames.begin(); }
    auto end() const { return FNames.end(); }
    bool operator==(const TNameList& other) const { return FNames == other.FNames; }

private:
    std::vector<std::string> FNames;
};

class TNameValueList {
public:
    using TPair = std::pair<std::string, std::string>;

    int IndexOfName(std::string_view name) const;  // -1 when absent
    bool Contains(std::string_view name) const { return IndexOfName(name) >= 0; }
    // The value of the first pair of that name; empty when absent.
    std::string Value(std::string_view name) const { return ValueRef(name); }
    // The same without a copy, for lookups made per value; valid until the list changes.
    const std::string& ValueRef(std::string_view name) const;
    // Replaces the value of the first pair of that name, or adds a pair at the end.
    void SetValue(std::string_view name, std::string value);
    void Remove(std::string_view name);
    void Clear() { FPairs.clear(); }
    size_t Size() const { return FPairs.size(); }
    bool Empty() const { return FPairs.empty(); }
    const TPair& operator[](size_t i) const { return FPairs[i]; }
    TPair& operator[](size_t i) { return FPairs[i]; }
    const std::vector<TPair>& Items() const { return FPairs; }
    auto begin() const { return FPairs.begin(); }
    auto end() const { return FPairs.end(); }
    bool operator==(const TNameValueList& other) const { return FPairs == other.FPairs; }

private:
    std::vector<TPair> FPairs;
};

}  // namespace dalvera
