// Creates a destination table from a table description (TTableInfo): the name rules for tables,
// fields and indexes, the create-table and create-index statement texts, and their execution
// through the destination's SQL executor.
//
// Names: NormalizeTableName / NormalizeFieldName turn a source's name into one the destination
// accepts; TableNameError / FieldNameError / IndexNameError say why a typed name is refused
// (empty text when it is acceptable). Lengths count bytes of the UTF-8 text, and a name is never
// cut inside a character.
//
// Statements: BuildStatements fills CreateStatement and IndexStatements from the description.
// Column and index names that collide (ignoring case) get the next free "_n" suffix, the name
// cut so that name and suffix stay within the length limit.
//
// Execution (CreateTable): the statements run in order; a connection that BeforeCreate switched
// to another dialect is switched back on every path. When an index statement fails after the
// table was made, the table is dropped again and ETableCreateError names the statement and the
// error, so no half-made table is left behind.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "destination/UDBHelper.h"
#include "destination/UTableInfo.h"
#include "platform/UExceptions.h"
#include "platform/URttiUtil.h"

namespace dalvera {

class TUniSqlExecutor;
class TUniConnection;

class ETableCreateError : public EDalveraError {
public:
    using EDalveraError::EDalveraError;
};

class TTableCreator : public TObject {
public:
    TTableCreator();
    ~TTableCreator() override;
    std::string ClassName() const override { return "TTableCreator"; }

    std::string CreateStatement;
    std::vector<std::string> IndexStatements;
    std::vector<std::string> QuoteCharsRemoved;      // " [ ]
    std::vector<std::string> CharsRemoved;           // ( ) ' # $
    std::vector<std::string> CharsToUnderscore;      // blank, tab, | / . , ; : - + <br/> <br>
    std::vector<std::string> WideCharsToUnderscore;  // full-width parentheses
    std::vector<std::string> ColumnNames;            // final column names of the last build
    std::string DefaultType;
    std::vector<std::string> TypeChoices;
    std::vector<std::string> DefaultTypeChoices;
    std::vector<std::string> LobTypes;

    void SetTableInfo(const TTableInfo* info) { FTableInfo = info; }
    const TTableInfo* TableInfo() const { return FTableInfo; }
    const TDBHelper& Helper() const { return *FHelper; }

    std::string NormalizeTableName(const std::string& name) const;
    std::string NormalizeFieldName(const std::string& name) const;
    std::string TableNameError(const std::string& name) const;
    std::string FieldNameError(const std::string& name) const;
    std::string IndexNameError(const std::string& name) const;
    // The dotted-name rule of field names: "Orders.Order" -> "Order", "Order-Item.Item" ->
    // "Order.Item"; other names unchanged.
    static std::string ApplyDottedNameRule(const std::string& name);
    // name made unique against used (ignoring case) by the next free "_n", n from 2, cut to fit
    // maxLength; name itself when it is not used.
    static std::string NextFreeName(const std::string& name, const std::vector<std::string>& used,
                                    size_t maxLength);

    // A seeded column's name: name itself, or while it is in used (ignoring case) the next
    // "_001", "_002"... within MaxFieldNameLength; the result is added to used.
    std::string UniqueFieldName(std::string name, std::vector<std::string>& used) const;

    void BuildStatements();
    // CreateStatement + CR LF + each index statement on its own line.
    std::string StatementsText() const;
    // BuildStatements, then ExecuteStatements. Errors of the create statement propagate; a
    // failing index statement drops the table and raises ETableCreateError.
    bool CreateTable();
    bool ExecuteStatements();

    // Stores the executor that runs the statements and the connection it runs on.
    virtual void SetExecutor(TUniSqlExecutor* executor, TUniConnection* connection);

    virtual void BeforeCreate() {}
    virtual void AfterCreate() {}
    virtual std::string TableNameForDDL() const;
    virtual std::string MapColumnType(const std::string& type) const { return type; }
    // Rewrites proposed types into what the creator's own destination holds (the helper's
    // adjustment follows the published destination, which need not be this one).
    virtual void AdjustFieldTypes(TNameValueList& types) const { (void)types; }
    virtual std::string DefaultClause(const std::string& value) const = 0;
    virtual std::string AutoIncrementClause() const = 0;
    virtual std::string TableSuffix() const { return {}; }
    virtual bool KeepIndexNames() const { return true; }
    virtual size_t MaxTableNameLength() const { return 255; }
    virtual size_t MaxFieldNameLength() const { return 255; }
    virtual std::string FinalName(const std::string& name) const { return name; }
    // How an index name is written in its statement.
    virtual std::string IndexNameForDDL(const std::string& name) const { return name; }
    // The statement that removes a table this creator made.
    virtual std::string DropTableStatement() const;
    virtual bool ShowAutoIncrement() const { return false; }
    virtual bool ShowDefaultValue() const { return true; }
    virtual bool ShowNotNull() const { return true; }
    virtual bool ShowIndexes() const { return true; }

protected:
    // The construction steps that need the derived class; each derived constructor calls it.
    void Initialize();
    virtual void FillTypeChoices() = 0;
    virtual void FillLobTypes() = 0;
    virtual std::unique_ptr<TDBHelper> CreateHelper() const = 0;

    TUniSqlExecutor* FExecutor = nullptr;  // not owned
    TUniConnection* FConnection = nullptr;  // not owned

private:
    std::string CleanName(const std::string& name, bool dotted, size_t maxLength) const;
    std::string NameError(const std::string& name, const char* what, size_t maxLength) const;

    const TTableInfo* FTableInfo = nullptr;  // not owned
    std::unique_ptr<TDBHelper> FHelper;
};

class TDBFTableCreator : public TTableCreator {
public:
    TDBFTableCreator();
    std::string ClassName() const override { return "TDBFTableCreator"; }

    // The dialect the statements are written for ("dfAuto" kept as "dfVisualFoxPro").
    const std::string& DBFFormat() const { return FDBFFormat; }
    // Sets the dialect without a connection (tests, and callers that know it); a dialect other
    // than Visual FoxPro makes DefaultType "char(254)".
    void SetDBFFormat(const std::string& format);

    void SetExecutor(TUniSqlExecutor* executor, TUniConnection* connection) override;
    // An "Auto" connection is switched to Visual FoxPro for the statements and back afterwards.
    void BeforeCreate() override;
    void AfterCreate() override;
    // The table name as entered, without schema; in brackets only when the DDL needs them (a
    // reserved word of the DDL, or a character other than letters, digits and "_").
    std::string TableNameForDDL() const override;
    std::string MapColumnType(const std::string& type) const override;
    void AdjustFieldTypes(TNameValueList& types) const override;
    std::string DefaultClause(const std::string&) const override { return {}; }
    std::string AutoIncrementClause() const override { return {}; }
    // Every dialect: 10, what the field descriptor of a table file holds.
    size_t MaxFieldNameLength() const override { return 10; }
    // Field and index names the table file can hold: letters without their accents, other
    // characters outside visible ASCII as "_".
    std::string FinalName(const std::string& name) const override;
    std::string IndexNameForDDL(const std::string& name) const override;
    std::string DropTableStatement() const override;
    bool ShowDefaultValue() const override { return false; }
    bool ShowNotNull() const override { return false; }

    // Whether the DDL needs brackets around the name.
    static bool NeedsQuoting(const std::string& name);

protected:
    void FillTypeChoices() override;
    void FillLobTypes() override;
    std::unique_ptr<TDBHelper> CreateHelper() const override { return std::make_unique<TDBFDBHelper>(); }

private:
    std::string FDBFFormat = "dfVisualFoxPro";
    std::string FSwitchedFrom;  // the format BeforeCreate switched away from; empty when none
};

}  // namespace dalvera
