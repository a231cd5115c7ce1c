/*
 * Tests three parts of the application layer. The class registry builds objects from "Unit.TClass"
 * names, and it reports unknown classes and failed casts both by exception and in the log. The
 * session object factory maps session file names to conversion types and maps source and
 * destination kinds to class names. The application singleton is absent until a command line is
 * set. Once set, it is reached through each of its class names and can be destroyed again.
 */
#include <gtest/gtest.h>

#include "app/UApp.h"
#include "destination/UDBObjectFactory.h"
#include "platform/URttiUtil.h"
#include "session/USessionObjectFactory.h"

using namespace dalvera;

namespace {

// Overrides ClassName so the test can tell which concrete type the registry built from a name.
class TRegistryProbe : public TObject {
public:
    std::string ClassName() const override { return "TRegistryProbe"; }
};

// Has no relation to TRegistryProbe, so casting a created probe to this type must fail.
class TOtherBase : public TObject {};

// Keeps every logged line in order, so a test can check the last line the logger wrote.
class TRecordingAppender : public TLogAppender {
public:
    void Append(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

}  // namespace

// The qualified name adds a unit prefix and a type prefix to the short name. For example,
// "TxtSourceOptions" becomes "UTxtSourceOptions.TTxtSourceOptions", so registering "RegistryProbe"
// makes "URegistryProbe.TRegistryProbe" resolvable.
TEST(ClassRegistry, ShortNamesResolveThroughQualifiedNames) {
    EXPECT_EQ(TRttiUtil::QualifiedName("TxtSourceOptions"), "UTxtSourceOptions.TTxtSourceOptions");
    TRttiUtil::RegisterShort<TRegistryProbe>("RegistryProbe");
    auto object = TRttiUtil::CreateObject("URegistryProbe.TRegistryProbe");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->ClassName(), "TRegistryProbe");

    TRecordingAppender global;
    // While the recorder is attached to the logger, an unknown class must both throw and log the
    // same text, prefixed with a tab-separated "[error]" level.
    TScopedAppender scoped(TLog::GetLogger(), global);
    try {
        TRttiUtil::CreateObject("UNoSuch.TNoSuch");
        FAIL() << "no exception";
    } catch (const EDalveraError& e) {
        EXPECT_STREQ(e.what(), "Can not find class type: UNoSuch.TNoSuch");
    }
    EXPECT_EQ(global.lines.back(), "[error]\tCan not find class type: UNoSuch.TNoSuch");

    try {
        // CreateAs builds the object and then casts it. The message names the static type, the
        // requested base and the real type.
        TRttiUtil::CreateAs<TOtherBase>("URegistryProbe.TRegistryProbe", "TOtherBase");
        FAIL() << "no exception";
    } catch (const EDalveraError& e) {
        EXPECT_STREQ(e.what(), "Cast Error: TObject to TOtherBase, Real type: TRegistryProbe");
    }
}

TEST(SessionObjectFactory, TablesOfThisProgram) {
    TMorrantSessionObjectFactory factory;
    struct TCase {
        const char* file;
        bool session;
        const char* type;
    };
    // The extension match is case-sensitive and applies only to the last part of the file name.
    // "b.LDR", "b.ldr.txt", a directory named ".ldr" and a bare "ldr" are all rejected, and
    // ConvertTypeOf gives an empty type for them.
    const TCase cases[] = {{"/a/b.ldr", true, "TxtToTable"}, {"b.ldm", true, "TxtSetToTable"},
                           {"b.LDR", false, ""},           {"b.ldr.txt", false, ""},
                           {"/x.ldr/b", false, ""},         {"ldr", false, ""}};
    for (const TCase& c : cases) {
        EXPECT_EQ(factory.IsSessionFile(c.file), c.session) << c.file;
        EXPECT_EQ(factory.ConvertTypeOf(c.file), c.type) << c.file;
    }
    const TSessionFileSetting& ldr = factory.SessionFileSetting("TxtToTable");
    EXPECT_EQ(ldr.RecentListKey, "FileSessionList");
    EXPECT_EQ(ldr.Filter, "Load File(*.ldr)|*.ldr");
    // The lookup by conversion type ignores case: "txtsettotable" finds the TxtSetToTable setting.
    EXPECT_EQ(factory.SessionFileSetting("txtsettotable").Filter, "Load Files(*.ldm)|*.ldm");

    EXPECT_EQ(factory.GetSourceTypeClass("Csv", "SourceOptions"), "UTxtSourceOptions.TTxtSourceOptions");
    EXPECT_EQ(factory.GetSourceTypeClass("Tsv", "SourceSetChoiceOptions"), "UFolderChoiceOptions.TFolderChoiceOptions");
    EXPECT_EQ(factory.GetDestTypeClass("Table", "DestOptions"), "UTableDestOptions.TTableDestOptions");
    // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the exception
    // type.
    EXPECT_THROW(
        {
            try {
                factory.GetSourceTypeClass("Xml", "SourceOptions");
            } catch (const EDalveraError& e) {
                EXPECT_STREQ(e.what(),
                             "TConvertSessionObjectFactory.GetSourceTypeClass TryGetValue False Error "
                             "SourceType/ClassType: Xml/SourceOptions");
                throw;
            }
        },
        EDalveraError);
    // A known kind with an unknown class type fails with "Result Empty". An unknown kind ("Xml"
    // above) fails with "TryGetValue False".
    try {
        factory.GetDestTypeClass("Table", "Nothing");
        FAIL() << "no exception";
    } catch (const EDalveraError& e) {
        EXPECT_STREQ(e.what(),
                     "TConvertSessionObjectFactory.GetDestTypeClass Result Empty Error DestType/ClassType: Table/Nothing");
    }
}

TEST(Application, SingletonAndItsFactories) {
    // No application may exist yet, and asking for any instance before one is created throws.
    ASSERT_FALSE(TApp::Exists());
    try {
        TApp::Instance();
        FAIL() << "no exception";
    } catch (const EDalveraError& e) {
        EXPECT_STREQ(e.what(), "TApp not create.");
    }
    EXPECT_THROW(TDBConvertApp::Instance(), EDalveraError);

    // ApplicationName is the base name of argv[0], "/opt/x/dalvera" giving "dalvera". The
    // "session=" argument makes the run a command-line run.
    const char* argv[] = {"/opt/x/dalvera", "session=a.ldr"};
    SetCommandLine(2, argv);
    TDalvera& app = TDalvera::Instance();
    EXPECT_EQ(&app, &TDalvera::Instance());
    // TConvertApp::Instance returns the same object, so one singleton serves the whole class
    // hierarchy.
    EXPECT_EQ(&TConvertApp::Instance(), &app);
    EXPECT_EQ(app.ApplicationName(), "dalvera");
    EXPECT_TRUE(app.IsCommandLineRun());
    // The defaults are a "Dbf" destination, no source kind and no source factory, but a session
    // factory that already recognises ".ldm" files.
    EXPECT_EQ(app.DestKind(), "Dbf");
    EXPECT_EQ(app.SourceKind(), "");
    EXPECT_EQ(app.SourceFactory(), nullptr);
    ASSERT_NE(app.SessionObjectFactory(), nullptr);
    EXPECT_TRUE(app.SessionObjectFactory()->IsSessionFile("a.ldm"));
    EXPECT_NE(app.EnvironmentText().find("\r\nSystem Decimal Separator: ."), std::string::npos);
    // Destroying the instance and clearing the command line leaves no application behind for later
    // tests.
    TApp::DestroyInstance();
    EXPECT_FALSE(TApp::Exists());
    SetCommandLine(0, nullptr);

    const std::pair<const char*, const char*> kinds[] = {
        {"My", "Mysql"}, {"Ora", "Oracle"}, {"PG", "Postgres"}, {"Sql", "MsSql"}, {"Mdb", "Access"}, {"Dbf", "Dbf"}};
    // Short kind names map to full ones, and "Dbf" maps to itself.
    for (auto [in, out] : kinds) EXPECT_EQ(TDBConvertApp::NormalizeKind(in), out);
    // With kind "Dbf" and role "DBHelper", the conventional class name is
    // "UDBFDBHelper.TDBFDBHelper".
    EXPECT_EQ(TDBObjectFactory::ConventionClassName("Dbf", "DBHelper"), "UDBFDBHelper.TDBFDBHelper");
}
