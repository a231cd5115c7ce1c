// Colours SQL in a query editor: keywords, quoted texts, comments (-- to the end of the line and
// /* ... */ across lines) and numbers.
#pragma once

#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace dalvera {

class TSqlHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit TSqlHighlighter(QTextDocument* document);

    const QTextCharFormat& KeywordFormat() const { return FKeyword; }
    const QTextCharFormat& StringFormat() const { return FString; }
    const QTextCharFormat& CommentFormat() const { return FComment; }
    const QTextCharFormat& NumberFormat() const { return FNumber; }

protected:
    void highlightBlock(const QString& text) override;

private:
    QTextCharFormat FKeyword;
    QTextCharFormat FString;
    QTextCharFormat FComment;
    QTextCharFormat FNumber;
    QRegularExpression FKeywords;
    QRegularExpression FNumbers;
};

}  // namespace dalvera
