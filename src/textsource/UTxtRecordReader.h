// Assembles the lines of a block reader into records and splits them into values.
//
// A record is one line, or with MultiLine several lines joined by CR LF: a record goes on while it
// has an odd number of quote characters (a quoted value is open) or fewer values than ColumnCount
// and lines remain. Blank lines (nothing but characters up to 32) are dropped, except inside an
// open quoted value, where they belong to the value. Without MultiLine a record with fewer values
// than ColumnCount is padded with empty values. With the header flag, the first record gives the
// field names and the column count.
//
// Web-server logs: while the first record is read, when the text between its first "[" and the
// next "]" is a timestamp "dd/mon/yyyy:hh24:mi:ss TZR", the first "[" and "]" of every record are
// read as quote characters, so that such a timestamp is one value even with the space as delimiter.
//
// The reader borrows the block reader; the caller opens, positions and resets it.
#pragma once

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

    // Reads the next record into Values; false (and AtEnd) when there is none. After the header
    // record has been read, FieldNames holds its values.
    bool Next();
    // Starts again as for a new file (record counter 0, timestamp rule recomputed); the caller
    // resets the block reader.
    void Restart();

    const TValueList& Values() const { return FValues; }
    // The current record's source text: its line, or its lines joined by CR LF. Valid until the
    // next Next or Restart.
    std::string_view RecordText() const { return FRecordSource; }
    // The header record's source text (after it has been read with the header flag).
    const std::string& HeaderText() const { return FHeaderText; }
    bool AtEnd() const { return FAtEnd; }
    // Records completed so far, the header included.
    int RecordNo() const { return FRecordNo; }
    int ColumnCount() const { return FColumnCount; }
    const std::vector<std::string>& FieldNames() const { return FFieldNames; }
    // "[]" when the web-log timestamp rule is in force, else empty.
    const std::string& BracketChars() const { return FBracketChars; }

private:
    void DetectBrackets(std::string_view text);
    // Applies the bracket rule to text; returns the text to parse (text itself or FScratch).
    std::string_view ReplaceBrackets(std::string_view text);
    std::size_t CountQuotes(std::string_view text) const;

    TBlockTextReader& FLines;
    TLineTextParser FParser;
    bool FMultiLine = false;
    bool FHeader = false;
    int FColumnCount = 0;
    int FRecordNo = 0;
    bool FAtEnd = false;
    std::string FBracketChars;
    bool FBracketsSettled = false;  // the first record's "[" ... "]" pair has been found
    std::vector<std::string> FFieldNames;
    TValueList FValues;
    std::string FRecordText;  // the record's text so far, while it spans lines
    std::string FRawText;     // the same lines as the source has them (no bracket rule applied)
    std::string_view FRecordSource;  // the current record's source text: its line or FRawText
    std::string FHeaderText;
    std::string FScratch;
    std::unique_ptr<TDateFormatDetector> FDetector;  // created when the first record needs it
};

}  // namespace dalvera
