// Assembles the lines of a block reader into records and splits them into values.
//
// A record is one line, or with MultiLine several lines joined by CR LF:
// - while a quoted value is open (a quote character that starts a value, not yet closed) the next
//   line always belongs to the record; a quoted value still open at the end of the file makes the
//   record rejected, naming the line where the value opened;
// - a record with fewer values than ColumnCount takes in the following lines only when that brings
//   it to exactly ColumnCount values, with no quoted value left open, within kMaxJoinedLines lines,
//   and none of those lines holds ColumnCount values by itself; otherwise it is complete as it
//   stands and those lines start the next records (so lines that are short records of their own
//   stay records of their own).
// Blank lines (nothing but characters up to 32) are dropped, except inside an open quoted value,
// where they belong to the value. A record with fewer values than ColumnCount is padded with empty
// values. A record with more values than the value limit, not counting empty values at its end,
// is rejected: no value may be lost. A rejected record keeps its values and its text (its lines
// joined by CR LF) and names what is wrong in RejectReason. With the header flag, the first record
// gives the field names and the column count.
//
// Web-server logs: while the first record is read, when the text between its first "[" and the
// next "]" is a timestamp "dd/mon/yyyy:hh24:mi:ss TZR", the first "[" and "]" of every record are
// read as quote characters, so that such a timestamp is one value even with the space as delimiter.
//
// The reader borrows the block reader; the caller opens, positions and resets it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "textsource/UBlockTextReader.h"
#include "textsource/ULineTextParser.h"
#include "values/UDateFormatDetector.h"

namespace dalvera {

class TTxtRecordReader {
public:
    explicit TTxtRecordReader(TBlockTextReader& lines) : FLines(lines) {}

    void SetDelimiter(char32_t delimiter) { FParser.SetDelimiter(delimiter); }
    void SetQuoteChar(char32_t quote) { FParser.SetQuoteChar(quote); }
    void SetMultiLine(bool on) { FMultiLine = on; }
    void SetHeader(bool on) { FHeader = on; }
    void SetColumnCount(int count) { FColumnCount = count < 0 ? 0 : count; }
    // Data records with more non-empty values than this (trailing empty ones aside) are rejected;
    // 0: no limit.
    void SetValueLimit(int limit) { FValueLimit = limit < 0 ? 0 : static_cast<std::size_t>(limit); }
    // Line numbers in messages are the block reader's line numbers plus this (the lines skipped
    // before the start position).
    void SetLineOffset(int offset) { FLineOffset = offset; }

    // At most this many lines are taken in to complete a record that is short of values (line
    // breaks in unquoted values are a repair of malformed text; quoted values have no limit). Each
    // try splits the record's text again, and a file of short records tries this many lines for
    // every record, so the limit keeps such files near linear time.
    static constexpr int kMaxJoinedLines = 16;

    // Reads the next record into Values; false (and AtEnd) when there is none. After the header
    // record has been read, FieldNames holds its values.
    bool Next();
    // Starts again as for a new file (record counter 0, timestamp rule recomputed); the caller
    // resets the block reader.
    void Restart();

    const TValueList& Values() const { return FValues; }
    // Whether the current record is rejected; then why (its text is RecordText).
    bool Rejected() const { return !FRejectReason.empty(); }
    const std::string& RejectReason() const { return FRejectReason; }
    // The current record's source text: its line, or its lines joined by CR LF, as the source
    // holds them (no bracket rule applied). Valid until the next Next or Restart.
    std::string_view RecordText() const { return FRecordSource; }
    // The header record's source text (after it has been read with the header flag).
    const std::string& HeaderText() const { return FHeaderText; }
    bool AtEnd() const { return FAtEnd; }
    // Records completed so far, the header included.
    int RecordNo() const { return FRecordNo; }
    // The file line (from 1, with the line offset) where the current record starts.
    int RecordLine() const { return FRecordLine; }
    int ColumnCount() const { return FColumnCount; }
    const std::vector<std::string>& FieldNames() const { return FFieldNames; }
    // "[]" when the web-log timestamp rule is in force, else empty.
    const std::string& BracketChars() const { return FBracketChars; }

private:
    struct TLineRef {
        std::size_t Offset;  // in FAhead
        std::size_t Length;
        int LineNo;
    };
    // Where a line of the record starts in its text, and its line number.
    struct TLineStart {
        std::size_t Offset;
        int LineNo;
    };

    // Reads the next record's lines into FValues; false when no line is left.
    bool ReadRecord();
    // Takes further lines into the record while a quoted value is open; false when the file
    // ends first (the record is then rejected).
    bool CloseQuotedValue(std::size_t openAt);
    // Takes in lines that bring a short record to ColumnCount values, or none of them.
    void CompleteShortRecord();
    // Parses FRecordText anew into FValues (bracket rule applied); returns as TLineTextParser::Parse.
    std::size_t ParseRecordText();
    void Reject(std::string reason);
    // Rejects the current record when it holds more non-empty values than the limit (which its
    // caller has seen it pass, counting every value).
    void CheckValueLimit();

    bool MoreLines();
    // The next line and its number; kept lines stay in FAhead, so that they can be read again.
    void TakeLine(std::string_view& line, int& lineNo, bool keep) {
        if (FAheadNext < FAheadLines.size()) return TakeAheadLine(line, lineNo);
        FLines.ReadLine();
        line = FLines.CurrentLine();
        lineNo = FLineOffset + FLines.LineNumber();
        if (keep) KeepLine(line, lineNo);
    }
    void TakeAheadLine(std::string_view& line, int& lineNo);
    // Copies line into FAhead and points it there.
    void KeepLine(std::string_view& line, int lineNo);
    // Drops the lines of FAhead that were read for good.
    void CompactAhead();
    int LineOfOffset(std::size_t offset) const;

    void DetectBrackets(std::string_view text);
    // Applies the bracket rule to text; returns the text to parse (text itself or FScratch).
    std::string_view ReplaceBrackets(std::string_view text);

    TBlockTextReader& FLines;
    TLineTextParser FParser;
    bool FMultiLine = false;
    bool FHeader = false;
    int FColumnCount = 0;
    std::size_t FValueLimit = 0;
    int FLineOffset = 0;
    int FRecordNo = 0;
    int FRecordLine = 0;  // line number of the current record's first line
    bool FAtEnd = false;
    std::string FBracketChars;
    bool FBracketsSettled = false;  // the first record's "[" ... "]" pair has been found
    std::vector<std::string> FFieldNames;
    TValueList FValues;
    TValueList FLineValues;  // a line tried for a join, on its own
    std::string FRecordText;  // the record's text so far, while it spans lines
    std::vector<TLineStart> FLineStarts;  // the lines of FRecordText
    std::string_view FRecordSource;  // the current record's source text: its line or FRecordText
    std::string FHeaderText;
    std::string FScratch;
    std::string FRejectReason;  // empty: the record is sound
    // Lines read ahead to try a join that did not hold: they are read again from here.
    std::string FAhead;
    std::vector<TLineRef> FAheadLines;
    std::size_t FAheadNext = 0;  // the next line of FAheadLines to read
    std::unique_ptr<TDateFormatDetector> FDetector;  // created when the first record needs it
};

}  // namespace dalvera
