#include "ui/USqlHighlighter.h"

namespace dalvera {

namespace {

// The words of SQLite's statements and of the DBF statements (docs/sql.md), and DEFINE.
const char* const kKeywords =
    "ADD|ALL|ALTER|AND|AS|ASC|AUTOINC|BEGIN|BETWEEN|BY|CASE|CAST|CHECK|COLLATE|COLUMN|COMMIT|CONSTRAINT|CREATE|"
    "CROSS|DBF|DEFAULT|DEFINE|DELETE|DESC|DISTINCT|DROP|ELSE|END|ESCAPE|EXCEPT|EXISTS|EXPLAIN|FOREIGN|FROM|FULL|"
    "GLOB|GROUP|HAVING|IF|IN|INDEX|INNER|INSERT|INTERSECT|INTO|IS|ISNULL|JOIN|KEY|LEFT|LIKE|LIMIT|MEMO|NATURAL|"
    "NEXTVALUE|NOT|NOTNULL|NULL|OFFSET|ON|OR|ORDER|OUTER|PACK|PRAGMA|PRIMARY|REFERENCES|REINDEX|REPLACE|RIGHT|"
    "ROLLBACK|SELECT|SET|START|STEP|TABLE|THEN|TRANSACTION|UNION|UNIQUE|UPDATE|USING|VALUES|VIEW|WHEN|WHERE|WITH|ZAP";

constexpr int kInComment = 1;  // block state: inside /* ... */

}  // namespace

// Keywords are wrapped in \b and matched case-insensitively, so "select" matches but "selection"
// does not. The number pattern needs word boundaries, so "3.14" is coloured whole and the 1 in
// "x1" is not.
TSqlHighlighter::TSqlHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document),
      FKeywords(QStringLiteral("\\b(?:%1)\\b").arg(QLatin1String(kKeywords)),
                QRegularExpression::CaseInsensitiveOption),
      FNumbers(QStringLiteral("\\b\\d+(?:\\.\\d+)?\\b")) {
    FKeyword.setForeground(QColor(0, 0, 160));
    FKeyword.setFontWeight(QFont::Bold);
    FString.setForeground(QColor(160, 0, 160));
    FComment.setForeground(QColor(0, 128, 0));
    FComment.setFontItalic(true);
    FNumber.setForeground(QColor(0, 128, 128));
}

void TSqlHighlighter::highlightBlock(const QString& text) {
    for (auto it = FKeywords.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), FKeyword);
    }
    for (auto it = FNumbers.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), FNumber);
    }
    // Texts and comments, left to right, so that a quote inside a comment (or "--" inside a
    // text) is no start of anything.
    const int n = static_cast<int>(text.size());
    int i = 0;
    setCurrentBlockState(0);
    if (previousBlockState() == kInComment) {
        const int end = static_cast<int>(text.indexOf(QStringLiteral("*/")));
        if (end < 0) {
            setFormat(0, n, FComment);
            setCurrentBlockState(kInComment);
            return;
        }
        setFormat(0, end + 2, FComment);
        i = end + 2;
    }
    while (i < n) {
        const QChar c = text[i];
        if (c == QLatin1Char('\'')) {
            int j = i + 1;
            while (j < n && text[j] != QLatin1Char('\'')) ++j;
            // A quote left unclosed colours the rest of the line, because j stops at n and the
            // length becomes n - i.
            setFormat(i, std::min(j + 1, n) - i, FString);
            // Skips the closing quote; for an unclosed text, i passes n and the loop ends.
            i = j + 1;
        } else if (c == QLatin1Char('-') && i + 1 < n && text[i + 1] == QLatin1Char('-')) {
            // A line comment runs to the end of the line, and the block state stays 0.
            setFormat(i, n - i, FComment);
            return;
        } else if (c == QLatin1Char('/') && i + 1 < n && text[i + 1] == QLatin1Char('*')) {
            const int end = static_cast<int>(text.indexOf(QStringLiteral("*/"), i + 2));
            if (end < 0) {
                setFormat(i, n - i, FComment);
                setCurrentBlockState(kInComment);
                return;
            }
            setFormat(i, end + 2 - i, FComment);
            i = end + 2;
        } else {
            ++i;
        }
    }
}

}  // namespace dalvera
