/*
 * Holds the text-building methods shared by the database helpers, plus the DBF helper's overrides.
 * QualifiedName and QuoteNames both go through the virtual QuoteName, so a kind's own quoting
 * applies to each. The DBF helper quotes names in square brackets and reads the dialect for type
 * adjustment from the published destination connection.
 */
#include "destination/UDBHelper.h"

#include "dataaccess/UUniConnection.h"
#include "destination/UDBObjectFactory.h"
#include "destination/UFieldTypeMap.h"
#include "platform/UStrUtil.h"

namespace dalvera {

std::string TDBHelper::EscapeText(const std::string& text) const {
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        // Each quote is written twice, so "it's" becomes "it''s" and stays inside one literal.
        if (c == '\'') out += '\'';
        out += c;
    }
    return out;
}

std::string TDBHelper::QualifiedName(const std::string& schema, const std::string& table) const {
    const std::string s = Trim(schema);
    std::string name = s.empty() ? std::string() : QuoteName(s) + ".";
    name += QuoteName(Trim(table));
    return name;
}

std::string TDBHelper::QuoteNames(const std::vector<std::string>& names) const {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += ",";
        out += QuoteName(names[i]);
    }
    return out;
}

std::string TDBFDBHelper::QuoteName(const std::string& name) const {
    // A name that already holds "[" is taken as quoted and passed through unchanged.
    if (name.find('[') != std::string::npos) return name;
    // "]" cannot stand inside a bracketed name; such a name is refused by the engine anyway.
    return "[" + name + "]";
}

void TDBFDBHelper::AdjustFieldTypes(TNameValueList& types) const {
    const TDBObjectFactory* factory = PublishedDestFactory();
    const TUniConnection* connection = factory != nullptr ? factory->Connection() : nullptr;
    if (connection == nullptr) return;
    AdjustDBFFieldTypes(types, connection->Option("DBFFormat"));
}

}  // namespace dalvera
