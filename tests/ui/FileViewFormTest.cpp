// The program's file viewer: the colouring chosen by extension, what it colours, and a file that
// cannot be read.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

#include "support/UTestSupport.h"
#include "ui/UFileViewForm.h"
#include "ui/USqlHighlighter.h"
#include "UTestDialogs.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// The foreground colour the highlighter gave the character at column of line (black when none).
QColor ColourAt(QPlainTextEdit& editor, int line, int column) {
    // findBlockByNumber takes a zero-based line, and the block's layout holds the format ranges
    // that the highlighter applied to it.
    const QTextBlock block = editor.document()->findBlockByNumber(line);
    // Each range is half-open, so a column equal to start + length falls outside it.
    for (const QTextLayout::FormatRange& range : block.layout()->formats())
        if (column >= range.start && column < range.start + range.length) return range.format.foreground().color();
    // A column that no range covers has no highlighter format and reads as black.
    return QColor(Qt::black);
}

}  // namespace

TEST(FileView, SyntaxFollowsTheExtension) {
    struct TCase {
        const char* path;
        TViewerSyntax syntax;
    };
    // Only the extension decides the syntax, whatever its case ("a.XML", "c.Sql"), and .ldr and
    // .ldm files share Ini colouring. "/d.sql/file" shows that a directory's extension does not
    // count.
    const TCase cases[] = {
        {"/x/a.XML", TViewerSyntax::Xml},      {"b.json", TViewerSyntax::JavaScript}, {"c.Sql", TViewerSyntax::Sql},
        {"d.ini", TViewerSyntax::Ini},         {"orders.ldr", TViewerSyntax::Ini},    {"set.ldm", TViewerSyntax::Ini},
        {"e.bat", TViewerSyntax::Batch},       {"run.sh", TViewerSyntax::Shell},      {"f.txt", TViewerSyntax::None},
        {"noext", TViewerSyntax::None},        {"/d.sql/file", TViewerSyntax::None},
    };
    for (const TCase& c : cases) EXPECT_EQ(SyntaxOfFile(c.path), c.syntax) << c.path;
}

TEST(FileView, ShowsAndColoursAFile) {
    TScopedTestDialogs dialogs;
    TTempDir dir;
    // The three lines give the Ini highlighter a comment, a section and a key=value line to
    // colour.
    WriteFile(dir.File("orders.ldr"), "; nightly\n[Load]\nDestTable=ORDERS\n");
    TFileViewForm viewer;
    ASSERT_TRUE(viewer.LoadFile(dir.File("orders.ldr")));
    EXPECT_EQ(viewer.windowTitle().toStdString(), dir.File("orders.ldr"));
    EXPECT_TRUE(viewer.Editor()->isReadOnly());
    EXPECT_EQ(viewer.Editor()->toPlainText(), QStringLiteral("; nightly\n[Load]\nDestTable=ORDERS\n"));
    EXPECT_EQ(viewer.Syntax(), TViewerSyntax::Ini);
    EXPECT_NE(ColourAt(*viewer.Editor(), 0, 2), QColor(Qt::black));                        // the comment
    EXPECT_NE(ColourAt(*viewer.Editor(), 1, 1), QColor(Qt::black));                        // the section
    // Column 0 is the key "DestTable" and column 11 falls inside the value "ORDERS" (the '=' is at
    // 9), so different colours mean the key and the value are styled apart.
    EXPECT_NE(ColourAt(*viewer.Editor(), 2, 0), ColourAt(*viewer.Editor(), 2, 11));        // key, not value

    WriteFile(dir.File("q.sql"), "select 1");
    // Reloading in the same viewer replaces the highlighter to match the new file's extension.
    ASSERT_TRUE(viewer.LoadFile(dir.File("q.sql")));
    EXPECT_NE(dynamic_cast<TSqlHighlighter*>(viewer.Highlighter()), nullptr);
    WriteFile(dir.File("notes.txt"), "select 1");
    ASSERT_TRUE(viewer.LoadFile(dir.File("notes.txt")));
    // A .txt file gets no highlighter, even though its text is SQL.
    EXPECT_EQ(viewer.Highlighter(), nullptr);
    EXPECT_EQ(ColourAt(*viewer.Editor(), 0, 0), QColor(Qt::black));

    // A missing file makes LoadFile return false and show exactly one error whose message starts
    // with the path.
    EXPECT_FALSE(viewer.LoadFile(dir.File("missing.sql")));
    ASSERT_EQ(dialogs->Shown.size(), 1u);
    EXPECT_EQ(dialogs->Shown[0].rfind("error: Cannot show the file " + dir.File("missing.sql"), 0), 0u) << dialogs->Shown[0];
}

#include "ui/UFileChunks.h"

TEST(FileView, LargeFilesComeInPieces) {
    TScopedTestDialogs dialogs;
    TTempDir dir;
    // Three pieces' worth of lines, with a two-byte character where a piece could cut it.
    std::string text;
    // Every line carries "ü", a two-byte UTF-8 character, so a boundary at kChunkBytes can land
    // inside one.
    for (int i = 0; text.size() < 3 * TFileViewForm::kChunkBytes; ++i) text += "line " + std::to_string(i) + " Zürich\n";
    WriteFile(dir.File("big.txt"), text);
    TFileViewForm viewer;
    ASSERT_TRUE(viewer.LoadFile(dir.File("big.txt")));
    EXPECT_FALSE(viewer.AtEnd());
    // Only the first piece is loaded at once; its text, counted in UTF-16 units, stays within one
    // piece's bytes.
    EXPECT_LT(viewer.Editor()->toPlainText().size(), static_cast<qsizetype>(TFileViewForm::kChunkBytes) + 1);
    // Ten calls are plenty for three pieces; the cap stops a LoadMore that never reaches the end
    // from looping forever.
    for (int i = 0; i < 10 && !viewer.AtEnd(); ++i) viewer.LoadMore();
    EXPECT_TRUE(viewer.AtEnd());
    EXPECT_EQ(viewer.Editor()->toPlainText().toStdString(), text);

    // Pieces never cut a character or a UTF-16 code unit, whatever their size.
    struct TCase {
        std::string bytes;
        std::string text;
    };
    // "é" is two bytes and "€" three, so the small piece sizes below cut inside them.
    const std::string line = "ab\xC3\xA9\xE2\x82\xAC\n";  // a, b, é, €
    const TCase cases[] = {
        {line + line + "x\xC3\xA9", line + line + "x\xC3\xA9"},
        {std::string("\xFF\xFE" "a\0\n\0b\0\n\0", 10), "a\nb\n"},
        {"Z\xFCrich\nx\n", "Z\xC3\xBCrich\nx\n"},  // not UTF-8: the ANSI code page
    };
    for (const TCase& c : cases) {
        WriteFile(dir.File("t.txt"), c.bytes);
        // Sizes down to one byte force cuts inside every multi-byte character and every UTF-16
        // unit.
        for (std::size_t size : {1u, 2u, 3u, 5u, 64u}) {
            TFileChunks chunks(dir.File("t.txt"));
            std::string got;
            // The cap of 100 calls makes a reader that stops advancing fail the test instead of
            // hanging it.
            for (int guard = 0; !chunks.AtEnd() && guard < 100; ++guard) got += chunks.Next(size);
            EXPECT_EQ(got, c.text) << "piece size " << size;
        }
    }
}
