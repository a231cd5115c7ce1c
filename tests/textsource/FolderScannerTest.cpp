/*
 * Tests the folder scanner and the folder choice options against real files in a temporary folder.
 * The scanner test builds a mix of names, a subfolder tree, a FIFO and two symlinks, then checks
 * the sorted relative result for each filter. The options test checks the filter keys, the name
 * helpers and which files MoveConvertedFiles moves.
 */
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/UFileUtil.h"
#include "session/UFolderChoiceOptions.h"
#include "support/UTestSupport.h"
#include "textsource/UFolderScanner.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

std::vector<std::string> Relative(const std::vector<std::string>& files, const std::string& folder) {
    std::vector<std::string> out;
    // Drops the folder and the slash after it, so "<dir>/sub/e.csv" becomes "sub/e.csv"; each file
    // must lie under folder.
    for (const std::string& f : files) out.push_back(f.substr(folder.size() + 1));
    return out;
}

}  // namespace

TEST(FolderScanner, FiltersOrderAndKindsOfFiles) {
    TTempDir dir;
    for (const char* name : {"b.CSV", "a.csv", "c.csvx", ".DS_Store", "x.DS_Store.csv", "README", "d.txt"})
        WriteFile(dir.File(name), "x\n");
    std::filesystem::create_directories(dir.File("sub/deeper"));
    WriteFile(dir.File("sub/e.csv"), "");
    WriteFile(dir.File("sub/deeper/f.csv"), "y\n");
    ::mkfifo(dir.File("pipe.csv").c_str(), 0600);                            // would block a run
    ::symlink(dir.File("sub").c_str(), dir.File("link").c_str());            // a link to a folder
    ::symlink(dir.File("a.csv").c_str(), dir.File("z_link.csv").c_str());    // a link to a file

    struct TCase {
        const char* filter;
        bool recursive;
        std::vector<std::string> files;
    };
    // The expectations show that matching ignores case, the FIFO and both .DS_Store names are left
    // out, the link to a file is listed, the link to a folder is not followed, and "*.*" also
    // matches README, which has no dot.
    const TCase cases[] = {
        {"*.csv", false, {"a.csv", "b.CSV", "z_link.csv"}},
        {"*.*", false, {"README", "a.csv", "b.CSV", "c.csvx", "d.txt", "z_link.csv"}},
        {"*.txt;*.csv", false, {"a.csv", "b.CSV", "d.txt", "z_link.csv"}},
        {"*.csv", true, {"a.csv", "b.CSV", "z_link.csv", "sub/e.csv", "sub/deeper/f.csv"}},  // files before subfolders
        {"?.CSV", false, {"a.csv", "b.CSV"}},
    };
    for (const TCase& c : cases) {
        TFolderScanner scanner;
        scanner.Scan(dir.Path(), c.filter, c.recursive);
        EXPECT_EQ(Relative(scanner.Files(), dir.Path()), c.files) << c.filter << " " << c.recursive;
    }
    TFolderScanner empties;
    // In sub, the only direct file is the empty e.csv.
    empties.Scan(dir.File("sub"), "*.csv", true);
    EXPECT_EQ(empties.FirstFile(), dir.File("sub/deeper/f.csv"));  // the empty e.csv is not first
}

TEST(FolderChoiceOptions, KeysNamesAndMoves) {
    TTempDir dir;
    TIniFile file;
    file.SetText("[Load]\nDataFolder=" + dir.Path() + "\nExt=csv\nMoveFiles=1\nMoveToFolder=done\n");
    TFolderChoiceOptions choice;
    choice.LoadFromFile(file, "Load");
    EXPECT_EQ(choice.Filter, "*.csv");
    file.SetText("[Load]\nExt=all\n");
    TFolderChoiceOptions all;
    all.LoadFromFile(file, "Load");
    EXPECT_EQ(all.Filter, "*.*");

    choice.DataFolder = dir.Path();
    EXPECT_EQ(choice.RelativeName(dir.Path() + "/sub/x.csv"), "sub/x.csv");
    // ItemName is the relative name without its extension.
    EXPECT_EQ(choice.ItemName(dir.Path() + "/sub/x.csv"), "sub/x");
    EXPECT_EQ(choice.FullPath("sub/x.csv"), dir.Path() + "/sub/x.csv");

    // Only the given files move, and a file of the same name in the target is never replaced.
    std::filesystem::create_directories(dir.File("done"));
    WriteFile(dir.File("a.csv"), "new a\n");
    WriteFile(dir.File("b.csv"), "b\n");
    WriteFile(dir.File("done/a.csv"), "old a\n");
    choice.MoveToFolder = dir.File("done");
    // a.csv already exists in done, so only b.csv is expected to move.
    choice.MoveConvertedFiles({dir.File("a.csv"), dir.File("b.csv")});
    EXPECT_EQ(ReadFile(dir.File("done/a.csv")), "old a\n");
    EXPECT_EQ(ReadFile(dir.File("a.csv")), "new a\n");  // stays where it was
    EXPECT_EQ(ReadFile(dir.File("done/b.csv")), "b\n");
    EXPECT_FALSE(FileExists(dir.File("b.csv")));
}
