// The database helper of a kind: quoting, escaping, transaction policy and the few texts of the
// kind that statement building needs. One object per use.
#pragma once

#include <string>
#include <vector>

#include "platform/UNameList.h"
#include "platform/URttiUtil.h"

namespace dalvera {

class TDBHelper : public TObject {
public:
    std::string ClassName() const override { return "TDBHelper"; }
    virtual std::string QuoteName(const std::string& name) const { return name; }
    // Every "'" doubled.
    virtual std::string EscapeText(const std::string& text) const;
    virtual bool UseTransactions() const { return true; }
    virtual int CommitInterval() const { return 1000; }
    virtual std::string ValueExpr(const std::string& param) const { return ":" + param; }
    virtual std::string LobValueExpr(const std::string& param) const { return ":" + param; }
    virtual std::string CurrentDateKeyword() const { return {}; }
    virtual bool NeedsStringToDateFunction() const = 0;
    virtual std::string PingSQL() const { return {}; }
    virtual std::string FirstRowsSQL(const std::string& sql, int count) const {
        (void)count;
        return sql;
    }
    virtual std::string BinaryLobTypeName() const { return "BLOB"; }
    virtual std::string TextLobTypeName() const { return "CLOB"; }
    // Rewrites proposed type texts (field name -> type) into what the destination can hold.
    virtual void AdjustFieldTypes(TNameValueList& types) const { (void)types; }

    // Each part trimmed and quoted; the schema and a "." only when the schema is not blank.
    std::string QualifiedName(const std::string& schema, const std::string& table) const;
    std::string QuoteNames(const std::vector<std::string>& names) const;
};

class TDBFDBHelper : public TDBHelper {
public:
    std::string ClassName() const override { return "TDBFDBHelper"; }
    // "[" + name + "]", or the name unchanged when it already holds "[".
    std::string QuoteName(const std::string& name) const override;
    bool NeedsStringToDateFunction() const override { return false; }
    std::string BinaryLobTypeName() const override { return "General"; }
    std::string TextLobTypeName() const override { return "Memo"; }
    // AdjustDBFFieldTypes for the published destination connection's DBFFormat; without a
    // published destination, Visual FoxPro is assumed and nothing changes.
    void AdjustFieldTypes(TNameValueList& types) const override;
};

}  // namespace dalvera
