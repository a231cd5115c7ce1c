/*
 * Builds the rows and session texts that the hardening tests share. MemoText and SourceRecord
 * derive every field of a row from its ID. MakeSource emits the same rows both as CSV for the
 * program and as the snapshot records CheckTableConsistent produces, so the two can be compared
 * directly. CreateNotesTable and LoadSession drive the program through a SQL script or a session
 * text, and CopyFolder mirrors one folder into another.
 */
#include "hardening/ULoadSetup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/UTestSupport.h"

namespace dalvera::test {

std::string MemoText(int id) {
    // Every fifth row (5, 10, 15, ...) gets an empty memo, so empty memo fields occur among filled
    // ones.
    if (id % 5 == 0) return {};
    std::string text;
    const std::string word = "memo " + std::to_string(id) + " ";
    // The word repeats (id % 7) * 15 + 1 times, so lengths cycle over seven sizes: row 1 gets 16
    // copies, row 6 gets 91 and row 7 only 1.
    for (int i = 0; i < (id % 7) * 15 + 1; ++i) text += word;
    return text;
}

// An empty memo leaves a trailing '|', as RowText produces for an empty last field.
std::string SourceRecord(int id) { return std::to_string(id) + "|name " + std::to_string(id) + "|" + MemoText(id); }

TSource MakeSource(int firstId, int count) {
    TSource s;
    s.csv = "id,name,note\n";
    // Rows run from firstId to firstId + count - 1; a count of 0 yields only the header line.
    for (int id = firstId; id < firstId + count; ++id) {
        // The memo text holds spaces but no comma, quote or line break, so it is written unquoted.
        s.csv += std::to_string(id) + ",name " + std::to_string(id) + "," + MemoText(id) + "\n";
        s.records.push_back(SourceRecord(id));
    }
    return s;
}

void CreateNotesTable(const std::string& folder, const std::string& format, const std::string& env, bool indexed) {
    TTempDir dir;
    // The NAME index statement is appended only when indexed is set.
    WriteFile(dir.File("create.sql"), std::string("CREATE TABLE T (ID NUMERIC(8,0), NAME CHAR(30), NOTE MEMO);") +
                                          (indexed ? "\nCREATE INDEX NAME ON T (NAME);" : ""));
    const TRunResult r = RunDalvera({"dest_sql=" + dir.File("create.sql"), "dbf_database=" + folder,
                                     "dbf_format=" + format, "logfile=" + dir.File("create.log")},
                                    {env});
    ASSERT_EQ(r.exitCode, 0) << format << "\n" << ReadFile(dir.File("create.log"));
}

std::string LoadSession(const std::string& csvPath, const std::string& folder, const std::string& format,
                        int loadType) {
    // The update key is always ID, whatever loadType is.
    return "[Load]\nSourceFile=" + csvPath +
           "\nSourceEncodingName=UTF-8\nSourceDelimiter=,\nSourceQuotedBy=\"\nSourceHeader=-1\nDestTable=T\n"
           "LoadType=" + std::to_string(loadType) + "\nUpdateKey=ID\nDestFields=ID#n##|NAME#c##|NOTE#m##\n"
           "[TargetDB]\nDatabase=" + folder + "\nDBFFormat=" + format + "\n";
}

void CopyFolder(const std::string& from, const std::string& to) {
    std::filesystem::create_directories(to);
    // Emptying the destination first leaves it holding only what the source folder holds.
    for (const auto& entry : std::filesystem::directory_iterator(to)) std::filesystem::remove_all(entry.path());
    for (const auto& entry : std::filesystem::directory_iterator(from))
        std::filesystem::copy(entry.path(), to + "/" + entry.path().filename().string(),
                              std::filesystem::copy_options::overwrite_existing);
}

}  // namespace dalvera::test
