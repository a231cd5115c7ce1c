// The program's own file viewer ("File"): a read-only editor showing one file, coloured by the
// file's extension (lower case): ".xml" as XML, ".json" as JavaScript, ".sql" as SQL, ".ini" and
// the session files ".ldr"/".ldm" as INI, ".bat" as a batch file and ".sh" as a shell script;
// anything else uncoloured. The caption is the file's path. A large file is shown a piece at a time
// (TFileChunks): the next piece joins as the view nears the end of what is shown.
#pragma once

#include <QDialog>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <memory>
#include <string>
#include <vector>

class QPlainTextEdit;

namespace dalvera {

class TFileChunks;

enum class TViewerSyntax { None, Xml, JavaScript, Sql, Ini, Batch, Shell };

// The colouring of a file by its extension, compared in lower case.
TViewerSyntax SyntaxOfFile(const std::string& path);

// Colours a document line by line with a list of patterns, each with its format; a later rule
// paints over an earlier one where they overlap.
class TRuleHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    TRuleHighlighter(QTextDocument* document, TViewerSyntax syntax);
    // The format the rules give the character at position of a line (for tests).
    struct TRule {
        QRegularExpression Pattern;
        QTextCharFormat Format;
    };
    const std::vector<TRule>& Rules() const { return FRules; }

protected:
    void highlightBlock(const QString& text) override;

private:
    std::vector<TRule> FRules;
};

class TFileViewForm : public QDialog {
    Q_OBJECT
public:
    explicit TFileViewForm(QWidget* parent = nullptr);
    ~TFileViewForm() override;
    // Bytes read per piece of the file.
    static constexpr std::size_t kChunkBytes = 1 << 20;
    // Shows the file; a file that cannot be read is said through the dialogs and gives false.
    bool LoadFile(const std::string& path);
    TViewerSyntax Syntax() const { return FSyntax; }
    QPlainTextEdit* Editor() const { return FEditor; }
    QSyntaxHighlighter* Highlighter() const { return FHighlighter; }
    // Whether the whole file is shown; LoadMore adds the next piece.
    bool AtEnd() const;
    void LoadMore();

private:
    QPlainTextEdit* FEditor;
    QSyntaxHighlighter* FHighlighter = nullptr;  // owned by the editor's document
    TViewerSyntax FSyntax = TViewerSyntax::None;
    std::unique_ptr<TFileChunks> FChunks;
};

// The viewer on the file, modal.
void ShowFileViewer(QWidget* parent, const std::string& path);

}  // namespace dalvera
