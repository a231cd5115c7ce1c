#include "textsource/UTxtReadParser.h"

#include "platform/UStrUtil.h"
#include "textsource/UBlockTextReader.h"
#include "textsource/UTxtRecordReader.h"
#include "values/UDateFormatDetector.h"

namespace dalvera {

namespace {

bool Contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

bool EndsWith(std::string_view text, std::string_view what) {
    return text.size() >= what.size() && text.substr(text.size() - what.size()) == what;
}

// Opens the file with the encoding and moves past the lines before startRow (1-based).
void OpenAtRow(TBlockTextReader& reader, const std::string& fileName, const std::string& encoding, int startRow) {
    reader.Open(fileName);
    reader.SetEncodingName(encoding);
    for (int i = 1; i < startRow && reader.HasMore(); ++i) reader.ReadLine();
}

}  // namespace

void TTxtReadParser::Update(const TTxtParseParams& params) {
    if (params.FileName != FFileName) {
        FFileName = params.FileName;
        FPendingHeader = FPendingDelimiter = FPendingQuote = FPendingColumnCount = true;
    } else if (params.EncodingName != FEncodingName) {
        FEncodingName = params.EncodingName;
        FPendingHeader = FPendingDelimiter = FPendingQuote = FPendingColumnCount = true;
    } else if (params.StartRow != FStartRow) {
        FStartRow = params.StartRow;
        FPendingHeader = FPendingDelimiter = FPendingQuote = FPendingColumnCount = true;
    } else if (params.MultiLine != FMultiLine) {
        FMultiLine = params.MultiLine;
        FPendingColumnCount = true;
    } else if (params.Header != FDetectedHeader) {
        FHeader = FDetectedHeader = params.Header;
        FPendingHeader = false;
        FPendingColumnCount = true;
    } else if (params.ColumnCount != FDetectedColumnCount) {
        FColumnCount = FDetectedColumnCount = params.ColumnCount;
        FPendingColumnCount = false;
    } else if (params.Delimiter != FDetectedDelimiter) {
        FDelimiter = FDetectedDelimiter = params.Delimiter;
        FPendingDelimiter = false;
        FPendingColumnCount = true;
    } else if (params.QuoteChar != FDetectedQuoteChar) {
        FQuoteChar = FDetectedQuoteChar = params.QuoteChar;
        FPendingQuote = false;
        FPendingColumnCount = true;
    }

    FEncodingName = params.EncodingName;
    FStartRow = params.StartRow;
    FHeader = params.Header;
    FMultiLine = params.MultiLine;
    FColumnCount = params.ColumnCount;
    FDelimiter = params.Delimiter;
    FQuoteChar = params.QuoteChar;

    if (!ReadSampleLines()) return;
    if (FPendingQuote) DetectQuote();
    if (FPendingDelimiter) DetectDelimiter();
    if (FPendingHeader && !(FMultiLine && FHeader)) {
        DetectHeader();
        if (FDetectedHeader && FPendingQuote && FDetectedQuoteChar == 0) {
            FHeader = true;
            DetectQuote();
        }
    }
    if (FPendingColumnCount && !(FMultiLine && FColumnCount > 0)) DetectColumnCount();
    ReadFieldNames();
}

bool TTxtReadParser::ReadSampleLines() {
    const int skip = FStartRow < 1 ? 0 : FStartRow - 1;
    TBlockTextReader reader;
    reader.Open(FFileName);
    reader.SetEncodingName(FEncodingName);
    std::vector<std::string> lines;
    while (static_cast<int>(lines.size()) < skip + 2 && reader.HasMore()) {
        reader.ReadLine();
        lines.push_back(TrimRight(reader.CurrentLine()));
    }
    if (static_cast<int>(lines.size()) < skip + 1) return false;
    FHasSample = true;
    FSampleLine = lines[static_cast<std::size_t>(skip)];
    if (static_cast<int>(lines.size()) > skip + 1) FSecondLine = lines[static_cast<std::size_t>(skip) + 1];
    return true;
}

void TTxtReadParser::ParseWith(std::string_view line, char32_t delimiter, char32_t quote) {
    FParser.SetDelimiter(delimiter);
    FParser.SetQuoteChar(quote);
    FValues = FParser.Parse(line);
}

void TTxtReadParser::DetectQuote() {
    if (!FHasSample) return;
    const std::string& line = FHeader && !FSecondLine.empty() ? FSecondLine : FSampleLine;
    ParseWith(line, FDelimiter, U'"');
    if (FValues.empty()) return;
    const std::string& first = FValues.front();
    if (!first.empty() && first[0] == '\'')
        FDetectedQuoteChar = U'\'';
    else if ((!first.empty() && first[0] == '"') || Contains(line, "\""))
        FDetectedQuoteChar = U'"';
    else
        FDetectedQuoteChar = 0;
}

void TTxtReadParser::DetectDelimiter() {
    if (!FHasSample) return;
    const std::string& line = FSampleLine;
    std::size_t n = FValues.size();
    auto choose = [&](char32_t delimiter) {
        FDetectedDelimiter = delimiter;
        ParseWith(line, delimiter, FQuoteChar);
        n = FValues.size();
    };
    if (FDelimiter == U',' && Contains(line, ",")) choose(U',');
    if (FDelimiter == U'|' && Contains(line, "|")) choose(U'|');
    if (FDelimiter == U'\t' && Contains(line, "\t")) choose(U'\t');
    if (n < 2 && Contains(line, "|")) choose(U'|');
    if (n < 2 && Contains(line, "#")) choose(U'#');
    if (n < 2 && Contains(line, "\t")) choose(U'\t');
    if (Contains(line, ";")) choose(U';');
    if (n < 2 && Contains(line, " ")) choose(U' ');
    if (n < 2) choose(U',');
}

void TTxtReadParser::DetectHeader() {
    FDetectedHeader = false;
    if (!FHasSample) return;
    ParseWith(FSampleLine, FDetectedDelimiter, FDetectedQuoteChar);
    for (const std::string& value : FValues) {
        const std::string v = UpperCase(DequoteText(DequoteText(value, '\''), '"'));
        if (EndsWith(v, "ID") || EndsWith(v, "NAME") || EndsWith(v, "SUM") || EndsWith(v, "COUNT") ||
            (Contains(v, "DATE") && !Contains(v, "ISODATE("))) {
            FDetectedHeader = true;
            return;
        }
    }
}

void TTxtReadParser::DetectColumnCount() {
    if (!FHasSample) return;
    ParseWith(FSampleLine, FDetectedDelimiter, FDetectedQuoteChar);
    FDetectedColumnCount = static_cast<int>(FValues.size());
}

void TTxtReadParser::ReadFieldNames() {
    // The names are read with the settings the page shows after this update: the user's choices
    // and, where the user made none, the guesses.
    TBlockTextReader lines;
    OpenAtRow(lines, FFileName, FEncodingName, FStartRow);
    TTxtRecordReader records(lines);
    records.SetDelimiter(FDetectedDelimiter);
    records.SetQuoteChar(FDetectedQuoteChar);
    records.SetMultiLine(FMultiLine);
    records.SetHeader(FDetectedHeader);
    records.SetColumnCount(FDetectedColumnCount > 0 ? FDetectedColumnCount : FColumnCount);
    const bool hasRecord = records.Next();
    FFieldNames = records.FieldNames();
    if (FFieldNames.empty() && hasRecord) FFieldNames = records.Values().ToVector();
    while (!FFieldNames.empty() && Trim(FFieldNames.back()).empty()) FFieldNames.pop_back();
    FColumnCount = static_cast<int>(FFieldNames.size());
}

}  // namespace dalvera
