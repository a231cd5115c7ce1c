// Guesses the parse options of a delimited text file (delimiter, quote character, header row,
// column count) from its first lines, for the parse-options page.
//
// Each Update takes the settings from the page; the first setting that changed decides which
// guesses run again. A guess that the user overrode (header, delimiter, quote character, column
// count) stays off until the file, the encoding or the start row changes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "textsource/ULineTextParser.h"

namespace dalvera {

struct TTxtParseParams {
    std::string FileName;
    std::string EncodingName;
    int StartRow = 1;
    bool MultiLine = false;
    bool Header = false;
    char32_t Delimiter = U',';
    char32_t QuoteChar = U'"';
    int ColumnCount = 0;
};

class TReadParser {
public:
    virtual ~TReadParser() = default;
};

class TTxtReadParser : public TReadParser {
public:
    // Takes the page's settings, guesses what is pending and reads the field names. Raises
    // EInOutError when the file cannot be read.
    void Update(const TTxtParseParams& params);

    bool DetectedHeader() const { return FDetectedHeader; }
    char32_t DetectedDelimiter() const { return FDetectedDelimiter; }
    char32_t DetectedQuoteChar() const { return FDetectedQuoteChar; }
    int DetectedColumnCount() const { return FDetectedColumnCount; }
    const std::vector<std::string>& FieldNames() const { return FFieldNames; }
    int ColumnCount() const { return FColumnCount; }
    const std::string& SampleLine() const { return FSampleLine; }
    const std::string& SecondLine() const { return FSecondLine; }

    // The single guesses, on the sample lines in force (exposed for the page and for tests).
    void DetectQuote();
    void DetectDelimiter();
    void DetectHeader();
    void DetectColumnCount();

private:
    bool ReadSampleLines();
    void ReadFieldNames();
    // Parses line with the given settings into FValues (the most recent parse).
    void ParseWith(std::string_view line, char32_t delimiter, char32_t quote);

    std::string FFileName;
    std::string FEncodingName;
    int FStartRow = 1;
    bool FMultiLine = false;
    bool FHeader = false;
    char32_t FDelimiter = U',';
    char32_t FQuoteChar = U'"';
    int FColumnCount = 0;

    bool FDetectedHeader = false;
    char32_t FDetectedDelimiter = U',';
    char32_t FDetectedQuoteChar = U'"';
    int FDetectedColumnCount = 0;

    bool FHasSample = false;
    std::string FSampleLine;
    std::string FSecondLine;
    bool FPendingHeader = true;
    bool FPendingDelimiter = true;
    bool FPendingQuote = true;
    bool FPendingColumnCount = true;

    std::vector<std::string> FFieldNames;
    TLineTextParser FParser;
    std::vector<std::string> FValues;
};

}  // namespace dalvera
