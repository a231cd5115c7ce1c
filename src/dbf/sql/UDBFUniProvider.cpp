/*
 * Describes the DBF provider's connection options and opens sessions on a folder of tables.
 * Options lists each option with its default and choices. Connect turns the chosen option strings
 * into TDBFConnectionOptions and builds a TDBFSession. The session forwards direct statements,
 * transactions and metadata requests to its TDBFDatabase. The IgnoreIndexErrors option is
 * intercepted by SetProcessOption and ProcessOption and goes to a process-wide flag, not to a
 * connection. Choice options become enum values by their position in the choice lists, so each
 * list's order has to follow its enum.
 */
#include "dbf/sql/UDBFUniProvider.h"

#include "dbf/sql/UDBFCatalogue.h"
#include "dbf/sql/UDBFDatabase.h"
#include "dbf/sql/UDBFDirectCommand.h"
#include "dbf/sql/UDBFDirectInsert.h"
#include "dbf/sql/UDBFDirectUpdate.h"
#include "dbf/table/UDBFIndexFactory.h"
#include "platform/UExceptions.h"
#include "platform/UStrUtil.h"
#include "platform/UTextEncoding.h"

namespace dalvera {

namespace {

// Serves both as the DBFFormat choices and, by position, as TDBFFormat values in Connect, so
// reordering it changes which format each name opens.
const char* const kFormats[] = {"dfAuto",         "dfdBaseIII", "dfdBaseIV",  "dfdBaseV",   "dfdBaseVII",
                                "dfFoxPro2",      "dfVisualFoxPro", "dfHiPerSix", "dfCodebase", "dfClipper"};

class TDBFSession : public TDASession {
public:
    TDBFSession(const std::string& folder, const TDBFConnectionOptions& options) : FDatabase(folder, options) {}
    sqlite3* Db() override { return FDatabase.Db(); }
    // Statements that create, drop or change table files run on the files, not in SQLite.
    bool ExecuteDirect(const std::string& sql, long long& rowsAffected) override {
        // When Recognize refuses the statement, this returns false without running anything; a
        // recognised one always reports 0 rows affected.
        TDBFDirectCommand command;
        if (!command.Recognize(sql)) return false;
        command.Execute(FDatabase);
        rowsAffected = 0;
        return true;
    }
    bool ExecuteArrayDirect(const std::string& sql, const std::vector<TDAParam>& params, int first,
                            int count) override {
        return InsertRowsDirect(FDatabase, sql, params, first, count);
    }
    bool ExecuteParamsDirect(const std::string& sql, const std::vector<TDAParam>& params, long long& rowsAffected) override {
        // Keeps only the last statement's prepared update: the same SQL text reuses it, and any
        // other text replaces it.
        if (!FUpdate || FUpdate->Sql() != sql) FUpdate = std::make_unique<TDBFDirectUpdate>(FDatabase, sql);
        return FUpdate->Execute(params, rowsAffected);
    }
    bool ResolvePrepareError(const std::string& message) override {
        // When a prepare fails over a missing table, this asks the folder to acquire that table;
        // it returns true only if a name was found and acquiring it succeeded.
        const std::string name = MissingTableName(message);
        return !name.empty() && FDatabase.Acquire(name);
    }
    void StartTransaction() override { FDatabase.StartTransaction(); }
    void Commit() override { FDatabase.Commit(); }
    void CommitRetaining() override {
        // A commit that passes true, then a new transaction, so the session is inside a
        // transaction again afterwards.
        FDatabase.Commit(true);
        FDatabase.StartTransaction();
    }
    void Rollback() override { FDatabase.Rollback(); }
    void FinishWrites() override { FDatabase.FinishWrites(); }
    void PrepareTableWrite(const std::string& table) override { FDatabase.PrepareWrite(table); }
    TDAMetaRows MetaData(const std::string& kind, const TDAOptions& restrictions) override {
        return TDBFCatalogue(FDatabase).Rows(kind, restrictions);
    }
    std::string ServerVersion() const override { return "Direct access"; }
    TDBFDatabase& Database() { return FDatabase; }

private:
    TDBFDatabase FDatabase;
    std::unique_ptr<TDBFDirectUpdate> FUpdate;  // the last statement seen by ExecuteParamsDirect
};

// An unknown value gives 0, so it falls back to the first choice (dfAuto, ikNative, cmShared or
// icOriginal).
int IndexOf(const std::vector<std::string>& choices, const std::string& value) {
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i] == value) return static_cast<int>(i);
    return 0;
}

}  // namespace

std::vector<TDAOptionInfo> TDBFUniProvider::Options() const {
    using K = TDAOptionInfo::TKind;
    std::vector<std::string> formats(std::begin(kFormats), std::end(kFormats));
    return {
        {"CollatingSequence", K::Text, "", {}},
        {"ColumnWiseBinding", K::Boolean, "False", {}},
        {"ConnectionTimeout", K::Integer, "15", {}},
        {"UseUnicode", K::Boolean, "False", {}},
        {"Direct", K::Boolean, "False", {}},
        {"DBFFormat", K::Choice, "dfAuto", formats},
        {"CodePage", K::Choice, "dpDefault", {"dpDefault"}},
        {"ConnectMode", K::Choice, "cmShared", {"cmShared", "cmExclusive", "cmUnsafe"}},
        {"IndexOnReading", K::Choice, "ikNative", {"ikNative", "ikLocal"}},
        {"IgnoreDataErrors", K::Boolean, "False", {}},
        {"IgnoreMetadataErrors", K::Boolean, "False", {}},
        {"IdentifierCase", K::Choice, "icOriginal", {"icOriginal", "icLower", "icUpper"}},
        {"AllFieldsAsNullable", K::Boolean, "False", {}},
        {"IgnoreIndexErrors", K::Boolean, "False", {}},
        // Bytes no table, memo or index file may reach (default 2 GiB); up to 4 GiB for programs
        // known to open larger files.
        {"FileSizeLimit", K::Integer, std::to_string(kDBFFileSizeLimit), {}},
    };
}

namespace {

bool IsIgnoreIndexErrors(const std::string& name) {
    return SameText(name, "IgnoreIndexErrors") || SameText(name, "Ignore Index Errors");
}

}  // namespace

bool TDBFUniProvider::SetProcessOption(const std::string& name, const std::string& value) {
    if (!IsIgnoreIndexErrors(name)) return false;
    // Validates the value as a Boolean option; Accepts writes its normalised spelling, and only
    // "True" sets the flag.
    const TDAOptionInfo info{"IgnoreIndexErrors", TDAOptionInfo::TKind::Boolean, "False", {}};
    std::string normalized;
    if (!info.Accepts(value, normalized)) throw EDalveraError("Invalid value: " + value + " for option " + info.Name);
    SetIgnoreIndexErrors(normalized == "True");
    return true;
}

bool TDBFUniProvider::ProcessOption(const std::string& name, std::string& value) const {
    if (!IsIgnoreIndexErrors(name)) return false;
    // Reads the process-wide flag, whichever connection asks.
    value = IgnoreIndexErrors() ? "True" : "False";
    return true;
}

// Every option is read with at, so the options map must already hold each name that Options lists.
std::unique_ptr<TDASession> TDBFUniProvider::Connect(const TDAConnectParams& params) {
    const TDAOptions& o = params.Options;
    // Only the engine is offered: there is no external dBase driver to fall back on.
    if (o.at("Direct") != "True") throw EDalveraError("The DBF provider works in direct mode only: set the option Direct to True");
    TDBFConnectionOptions options;
    options.Format = static_cast<TDBFFormat>(IndexOf(std::vector<std::string>(std::begin(kFormats), std::end(kFormats)), o.at("DBFFormat")));
    options.UseUnicode = o.at("UseUnicode") == "True";
    options.IndexOnReading = static_cast<TDBFIndexKind>(IndexOf({"ikNative", "ikLocal"}, o.at("IndexOnReading")));
    options.Handler.connectMode = static_cast<TDBFConnectMode>(IndexOf({"cmShared", "cmExclusive", "cmUnsafe"}, o.at("ConnectMode")));
    options.Handler.ignoreDataErrors = o.at("IgnoreDataErrors") == "True";
    options.Handler.ignoreMetadataErrors = o.at("IgnoreMetadataErrors") == "True";
    options.Handler.allFieldsAsNullable = o.at("AllFieldsAsNullable") == "True";
    options.Handler.identifierCase = static_cast<TDBFIdentifierCase>(IndexOf({"icOriginal", "icLower", "icUpper"}, o.at("IdentifierCase")));
    // The code page comes from the process's ANSI code page, not from the CodePage option.
    options.Handler.ansiCodePage = AnsiCodePage();
    // std::stoll throws on text that does not start with a number; the range check then rejects 0
    // and anything above 4294967295.
    const long long limit = std::stoll(o.at("FileSizeLimit"));
    if (limit < 1 || limit > 0xFFFFFFFFLL)
        throw EDalveraError("Invalid value: " + o.at("FileSizeLimit") + " for option FileSizeLimit (1 to 4294967295 bytes)");
    options.Handler.fileSizeLimit = static_cast<std::uint64_t>(limit);
    // The session takes the folder from params.Database and a copy of the options built above.
    return std::make_unique<TDBFSession>(params.Database, options);
}

}  // namespace dalvera
