/*
 * Picks a colouring from a file's extension, builds regex colouring rules for the kinds that are
 * not SQL, and runs a read-only dialog that shows a file through TFileChunks. LoadFile opens the
 * reader, shows the first piece and attaches either TSqlHighlighter or TRuleHighlighter;
 * afterwards the scroll bar drives LoadMore, which appends further pieces as the user nears the
 * bottom. ShowFileViewer joins both into one modal call.
 */
#include "ui/UFileViewForm.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>

#include "platform/UFileUtil.h"
#include "platform/UStrUtil.h"
#include "ui/UDialogs.h"
#include "ui/UFileChunks.h"
#include "ui/USqlHighlighter.h"

namespace dalvera {

TViewerSyntax SyntaxOfFile(const std::string& path) {
    // The extension is compared with its leading dot, so "Data.JSON" gives JavaScript.
    const std::string ext = LowerCase(ExtractFileExt(path));
    if (ext == ".xml") return TViewerSyntax::Xml;
    if (ext == ".json") return TViewerSyntax::JavaScript;
    if (ext == ".sql") return TViewerSyntax::Sql;
    if (ext == ".ini" || ext == ".ldr" || ext == ".ldm") return TViewerSyntax::Ini;
    if (ext == ".bat") return TViewerSyntax::Batch;
    if (ext == ".sh") return TViewerSyntax::Shell;
    return TViewerSyntax::None;
}

namespace {

// Italic is always set, to the given value; bold only when asked.
QTextCharFormat Format(const QColor& colour, bool bold = false, bool italic = false) {
    QTextCharFormat format;
    format.setForeground(colour);
    if (bold) format.setFontWeight(QFont::Bold);
    format.setFontItalic(italic);
    return format;
}

}  // namespace

TRuleHighlighter::TRuleHighlighter(QTextDocument* document, TViewerSyntax syntax) : QSyntaxHighlighter(document) {
    const QTextCharFormat keyword = Format(Qt::darkBlue, true);
    const QTextCharFormat text = Format(Qt::darkRed);
    const QTextCharFormat comment = Format(Qt::darkGreen, false, true);
    const QTextCharFormat name = Format(Qt::darkMagenta);
    const QTextCharFormat number = Format(Qt::darkCyan);
    // Rules are kept in the order added; as later ones paint over earlier ones, each kind adds its
    // comment rule last, so a keyword or string inside a comment still shows as comment.
    auto add = [this](const char* pattern, const QTextCharFormat& format,
                      QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption) {
        FRules.push_back({QRegularExpression(QString::fromLatin1(pattern), options), format});
    };
    switch (syntax) {
        case TViewerSyntax::Xml:
            add(R"(</?[\w:.-]+|/?>)", keyword);
            add(R"(\b[\w:.-]+(?==))", name);
            add(R"("[^"]*"|'[^']*')", text);
            add(R"(<!--.*?-->)", comment);
            break;
        case TViewerSyntax::JavaScript:
            add(R"(\b(?:true|false|null|var|let|const|function|return|if|else|for|while|new)\b)", keyword);
            add(R"(-?\b\d+(?:\.\d+)?(?:[eE][+-]?\d+)?\b)", number);
            add(R"("(?:[^"\\]|\\.)*")", text);
            add(R"(//.*$)", comment);
            break;
        case TViewerSyntax::Ini:
            add(R"(^\s*[^=;#\[]+(?==))", name);
            add(R"(^\s*\[[^\]]*\])", keyword);
            add(R"(^\s*[;#].*$)", comment);
            break;
        case TViewerSyntax::Batch:
            add(R"(\b(?:echo|set|if|else|goto|call|exit|for|in|do|not|exist|cd|start)\b)", keyword,
                QRegularExpression::CaseInsensitiveOption);
            add(R"(%[^%\s]+%|%~?\d)", name);
            add(R"("[^"]*")", text);
            add(R"(^\s*(?:rem\b|::).*$)", comment, QRegularExpression::CaseInsensitiveOption);
            break;
        case TViewerSyntax::Shell:
            add(R"(\b(?:if|then|else|elif|fi|for|in|do|done|while|case|esac|exit|export|cd|exec|set)\b)", keyword);
            add(R"(\$\{?\w+\}?)", name);
            add(R"("(?:[^"\\]|\\.)*"|'[^']*')", text);
            add(R"((?:^|\s)#.*$)", comment);
            break;
        // SQL gets no rules here because LoadFile gives it TSqlHighlighter instead.
        case TViewerSyntax::Sql:
        case TViewerSyntax::None:
            break;
    }
}

void TRuleHighlighter::highlightBlock(const QString& text) {
    // Qt passes one block, a line of the editor, at a time, so every match lies within one line.
    for (const TRule& rule : FRules) {
        for (auto it = rule.Pattern.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            setFormat(static_cast<int>(match.capturedStart()), static_cast<int>(match.capturedLength()), rule.Format);
        }
    }
}

TFileViewForm::TFileViewForm(QWidget* parent) : QDialog(parent), FEditor(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("FileViewForm"));
    setWindowTitle(QStringLiteral("File"));
    FEditor->setObjectName(QStringLiteral("edtFile"));
    FEditor->setReadOnly(true);
    FEditor->setLineWrapMode(QPlainTextEdit::NoWrap);
    FEditor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(FEditor);
    resize(760, 520);
    // The rest of a large file comes in as the view nears its end.
    connect(FEditor->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const QScrollBar* bar = FEditor->verticalScrollBar();
        if (value >= bar->maximum() - bar->pageStep()) LoadMore();
    });
}

TFileViewForm::~TFileViewForm() = default;

bool TFileViewForm::AtEnd() const { return FChunks == nullptr || FChunks->AtEnd(); }

void TFileViewForm::LoadMore() {
    if (AtEnd()) return;
    const std::string text = FChunks->Next(kChunkBytes);
    // Blocking the bar's signals keeps the insertion and the restored value from firing
    // valueChanged and loading again from inside this call.
    const QSignalBlocker blocker(FEditor->verticalScrollBar());
    const int at = FEditor->verticalScrollBar()->value();
    // Inserting at an end cursor continues the last line instead of starting a new paragraph,
    // which suits pieces that end either after a line end or mid-line.
    QTextCursor end(FEditor->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QString::fromStdString(text));
    // The value read before the insertion is put back so the view does not jump.
    FEditor->verticalScrollBar()->setValue(at);
}

bool TFileViewForm::LoadFile(const std::string& path) {
    std::unique_ptr<TFileChunks> chunks;
    std::string text;
    // The reader and the first piece are both made before anything is replaced, so a failure
    // leaves the file already shown, its reader and its highlighter as they were.
    try {
        chunks = std::make_unique<TFileChunks>(path);
        text = chunks->Next(kChunkBytes);
    } catch (const std::exception& e) {
        TDialogs::Current().ShowError(this, std::string("Cannot show the file ") + path + ": " + e.what(), "");
        return false;
    }
    FChunks = std::move(chunks);
    setWindowTitle(QString::fromStdString(path));
    // The old highlighter goes before the new text is set, so the new text is never coloured by
    // the previous file's rules.
    delete FHighlighter;
    FHighlighter = nullptr;
    FEditor->setPlainText(QString::fromStdString(text));
    FSyntax = SyntaxOfFile(path);
    if (FSyntax == TViewerSyntax::Sql)
        FHighlighter = new TSqlHighlighter(FEditor->document());
    else if (FSyntax != TViewerSyntax::None)
        FHighlighter = new TRuleHighlighter(FEditor->document(), FSyntax);
    // At once, not on the next turn of the event loop: the window shows coloured from the start.
    if (FHighlighter != nullptr) FHighlighter->rehighlight();
    return true;
}

void ShowFileViewer(QWidget* parent, const std::string& path) {
    TFileViewForm viewer(parent);
    // A file that cannot be read has already been reported, so no empty window is shown.
    if (viewer.LoadFile(path)) viewer.exec();
}

}  // namespace dalvera
