#include "textsource/UTxtRecordReader.h"

#include <algorithm>

#include "platform/UCodePage.h"
#include "textsource/UTextScan.h"

namespace dalvera {

namespace {

bool IsBlankLine(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

}  // namespace

void TTxtRecordReader::Restart() {
    FRecordNo = 0;
    FAtEnd = false;
    FBracketChars.clear();
    FBracketsSettled = false;
    FValues.Clear();
    FRecordText.clear();
    FRecordSource = {};
}

void TTxtRecordReader::DetectBrackets(std::string_view text) {
    FBracketChars.clear();
    const std::size_t open = text.find('[');
    if (open == std::string_view::npos) return;
    const std::size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos) return;
    FBracketsSettled = true;
    if (close == open + 1) return;
    if (!FDetector) FDetector = std::make_unique<TDateFormatDetector>();
    if (FDetector->DetectValueFormat(text.substr(open + 1, close - open - 1)) == "dd/mon/yyyy:hh24:mi:ss TZR")
        FBracketChars = "[]";
}

std::string_view TTxtRecordReader::ReplaceBrackets(std::string_view text) {
    if (FBracketChars.empty() || FParser.QuoteChar() == 0) return text;
    FScratch.assign(text.data(), text.size());
    const std::string& quote = FParser.QuoteText();
    for (const char c : FBracketChars) {
        const std::size_t at = FScratch.find(c);
        if (at != std::string::npos) FScratch.replace(at, 1, quote);
    }
    return FScratch;
}

std::size_t TTxtRecordReader::CountQuotes(std::string_view text) const {
    const std::string& quote = FParser.QuoteText();
    if (quote.size() == 1) return textscan::CountByte(text.data(), text.size(), quote[0]);
    std::size_t count = 0;
    for (std::size_t at = text.find(quote); at != std::string_view::npos; at = text.find(quote, at + quote.size()))
        ++count;
    return count;
}

bool TTxtRecordReader::Next() {
    if (!FLines.HasMore()) {
        FAtEnd = true;
        ++FRecordNo;
        return false;
    }
    FValues.Clear();
    FRecordSource = {};
    bool complete = true;  // no part of a record is pending
    bool quoteOpen = false;
    std::size_t quotes = 0;  // quote characters in the record's text so far
    while (FLines.HasMore()) {
        FLines.ReadLine();
        const std::string_view line = FLines.CurrentLine();
        if (IsBlankLine(line) && !quoteOpen) {
            if (FLines.HasMore()) continue;
            if (!complete) {
                FRecordSource = FRawText;
                return true;  // the unfinished record still counts
            }
            FAtEnd = true;
            ++FRecordNo;
            return false;
        }
        std::string_view text = line;
        const bool firstLine = complete;
        if (!complete) {
            FRecordText.append("\r\n").append(line);
            FRawText.append("\r\n").append(line);
            text = FRecordText;
        }
        // The rule depends only on the first "[" and the "]" after it: once both are in, the
        // rest of the first record's lines need not be searched again.
        if (FRecordNo == 0 && !FBracketsSettled &&
            (complete || line.find_first_of("[]") != std::string_view::npos))
            DetectBrackets(text);
        text = ReplaceBrackets(text);

        const auto columns = static_cast<std::size_t>(FColumnCount);
        if (!FMultiLine) {
            FParser.Parse(text, FValues);
            FValues.PadTo(columns);
            complete = true;
        } else {
            // The quotes are counted line by line, and the record is split only once its quoted
            // values are closed: a long quoted value spread over many lines costs linear time.
            // The bracket rule may change the record's earlier text, so then it is counted again.
            if (FParser.QuoteChar() != 0) {
                if (complete || !FBracketChars.empty())
                    quotes = CountQuotes(text);
                else
                    quotes += CountQuotes(line);
            }
            quoteOpen = quotes % 2 == 1;
            if (!quoteOpen) FParser.Parse(text, FValues);
            if (!quoteOpen && FValues.Count() >= columns) {
                complete = true;
            } else {
                // Keep the text before asking for more lines: reading the next block reuses the
                // buffer that the current line lies in.
                if (text.data() != FRecordText.data()) FRecordText.assign(text.data(), text.size());
                if (firstLine) FRawText.assign(line.data(), line.size());
                if (quoteOpen || FLines.HasMore())
                    complete = false;
                else
                    FValues.PadTo(columns);  // the last line: the record stays as it was
            }
        }
        if (!complete) continue;

        ++FRecordNo;
        FRecordSource = firstLine ? line : std::string_view(FRawText);
        if (FHeader && FRecordNo == 1) {
            FHeaderText.assign(FRecordSource.data(), FRecordSource.size());
            FFieldNames = FValues.ToVector();
            FColumnCount = static_cast<int>(FFieldNames.size());
            FValues.Clear();
            if (FLines.HasMore()) continue;
            FAtEnd = true;
            return false;
        }
        return true;
    }
    // The lines ran out inside a quoted value: the record is delivered as it stands.
    if (quoteOpen) FParser.Parse(FRecordText, FValues);
    FRecordSource = FRawText;
    return true;
}

}  // namespace dalvera
