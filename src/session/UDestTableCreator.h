// The wizard's way to a new destination table: a table proposed from the source's columns, shown
// in the "Create Table" dialog (a view the window supplies) and created by the destination kind's
// table creator.
//
// The creator is made through the class registry by the kind's conventional name
// ("U" + K + "TableCreator.T" + K + "TableCreator") and bound to the destination's SQL executor
// before anything is proposed, so that the dialect's name lengths and types apply.
#pragma once

#include <atomic>
#include <memory>
#include <vector>
#include <string>

#include "destination/UFieldTypeMap.h"
#include "destination/UTableCreator.h"
#include "destination/UTableInfo.h"

namespace dalvera {

class TDBDictionary;
class TSourceOptions;
class TUniConnection;
class TUniSqlExecutor;

// The "Create Table" dialog as the creation sees it.
class TCreateTableView {
public:
    virtual ~TCreateTableView() = default;
    // Shows the proposal (the creator's rules, the seeded description) modally; true when the
    // user created a table.
    virtual bool ShowForSource(TTableCreator& creator, const TTableInfo& proposal, TDBDictionary* dictionary) = 0;
    // The table name as the user entered it.
    virtual std::string EnteredTableName() const = 0;
};

class TDestTableCreator {
public:
    // Raises "Can not find class type: ..." when the kind has no table creator.
    TDestTableCreator(TDBDictionary* dictionary, const std::string& kind, TUniSqlExecutor* executor,
                      TUniConnection* connection);
    ~TDestTableCreator();
    TDestTableCreator(const TDestTableCreator&) = delete;
    TDestTableCreator& operator=(const TDestTableCreator&) = delete;

    TTableCreator& Creator() { return *FCreator; }
    TTableCreateHelper& Helper() { return FHelper; }

    // Fills the helper: the schema, the source's display name as table name, the source's
    // refreshed structure mapped to the kind's field types, adjusted to the creator's dialect.
    void Prepare(TSourceOptions& source, const std::string& schema);
    // The description the dialog starts with: the helper's table name through
    // NormalizeTableName, one column per field type line, its name through NormalizeFieldName and,
    // while it is taken (ignoring case), the next "_001", "_002"... within the field name length;
    // its type the line's type, or the creator's DefaultType when empty. No flags, no indexes.
    TTableInfo ProposedTableInfo() const;
    // Replaces the proposed types, column by column in source order, by types read from all of
    // the source's values (ScanSourceColumnTypes); ignored unless there is one per column.
    void UseScannedTypes(const std::vector<std::string>& types);
    // Prepare, then the view with ProposedTableInfo; true when a table was created.
    bool Execute(TSourceOptions& source, const std::string& schema, TCreateTableView& view);

private:
    TDBDictionary* FDictionary;  // not owned
    std::string FKind;
    std::unique_ptr<TTableCreator> FCreator;
    TTableCreateHelper FHelper;
};

// The types a DBF table of the folder's format (a "DBFFormat" option name; "dfAuto" makes Visual
// FoxPro tables) needs for every value of the source's columns, one per column in source order,
// read through the source's parse settings (TColumnTypeScan). Reads the whole file: callers in the
// window run it off the window thread. cancel, when set, ends the scan early and gives nothing.
std::vector<std::string> ScanSourceColumnTypes(TSourceOptions& source, const std::string& formatName,
                                               const std::atomic<bool>* cancel = nullptr);

}  // namespace dalvera
