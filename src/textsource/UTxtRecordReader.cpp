#include "textsource/UTxtRecordReader.h"

#include <algorithm>

#include "platform/UCodePage.h"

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
    FRejectReason.clear();
    FRecordSource = {};
    FAhead.clear();
    FAheadLines.clear();
    FAheadNext = 0;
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

bool TTxtRecordReader::MoreLines() { return FAheadNext < FAheadLines.size() || FLines.HasMore(); }

void TTxtRecordReader::TakeAheadLine(std::string_view& line, int& lineNo) {
    const TLineRef& ref = FAheadLines[FAheadNext++];
    line = std::string_view(FAhead).substr(ref.Offset, ref.Length);
    lineNo = ref.LineNo;
}

void TTxtRecordReader::KeepLine(std::string_view& line, int lineNo) {
    FAheadLines.push_back({FAhead.size(), line.size(), lineNo});
    FAhead.append(line);
    FAheadNext = FAheadLines.size();
    line = std::string_view(FAhead).substr(FAhead.size() - line.size());
}

void TTxtRecordReader::CompactAhead() {
    if (FAheadNext == 0) return;
    if (FAheadNext == FAheadLines.size()) {
        FAhead.clear();
        FAheadLines.clear();
        FAheadNext = 0;
        return;
    }
    // Dropping the lines read for good only once they are half of what is held keeps the cost of
    // moving the rest down linear in the length of the file.
    if (FAheadNext * 2 < FAheadLines.size()) return;
    const std::size_t cut = FAheadLines[FAheadNext].Offset;
    FAhead.erase(0, cut);
    FAheadLines.erase(FAheadLines.begin(), FAheadLines.begin() + static_cast<std::ptrdiff_t>(FAheadNext));
    for (TLineRef& ref : FAheadLines) ref.Offset -= cut;
    FAheadNext = 0;
}

int TTxtRecordReader::LineOfOffset(std::size_t offset) const {
    int lineNo = FLineStarts.empty() ? 0 : FLineStarts.front().LineNo;
    for (const TLineStart& start : FLineStarts) {
        if (start.Offset > offset) break;
        lineNo = start.LineNo;
    }
    return lineNo;
}

std::size_t TTxtRecordReader::ParseRecordText() { return FParser.Parse(ReplaceBrackets(FRecordText), FValues); }

void TTxtRecordReader::Reject(std::string reason) { FRejectReason = std::move(reason); }

void TTxtRecordReader::CheckValueLimit() {
    if (Rejected()) return;
    std::size_t used = FValues.Count();
    while (used > FValueLimit && FValues[used - 1].empty()) --used;  // from a trailing delimiter
    if (used <= FValueLimit) return;
    Reject("The record on line " + std::to_string(FRecordLine) + " has " + std::to_string(used) +
                     " values, more than its " + std::to_string(FValueLimit) + " columns");
}

bool TTxtRecordReader::CloseQuotedValue(std::size_t openAt) {
    for (;;) {
        if (!MoreLines()) {
            Reject("The quoted value that opens on line " + std::to_string(LineOfOffset(openAt)) +
                                    " is not closed at the end of the file");
            return false;
        }
        std::string_view line;
        int lineNo = 0;
        TakeLine(line, lineNo, false);  // a blank line belongs to the quoted value
        const std::size_t from = FRecordText.size();
        FRecordText.append("\r\n").append(line);
        FLineStarts.push_back({from + 2, lineNo});
        if (FRecordNo == 0 && !FBracketsSettled && line.find_first_of("[]") != std::string_view::npos)
            DetectBrackets(FRecordText);
        // Only the new line is read while the value stays open: a long quoted value spread over
        // many lines costs linear time. The bracket rule may change earlier text: then all of it.
        openAt = FBracketChars.empty() ? FParser.ParseContinued(FRecordText, from, openAt, FValues) : ParseRecordText();
        if (openAt == TLineTextParser::kNoOpenQuote) return true;
    }
}

void TTxtRecordReader::CompleteShortRecord() {
    const auto columns = static_cast<std::size_t>(FColumnCount);
    const std::size_t keptLength = FRecordText.size();
    const std::size_t keptLines = FLineStarts.size();
    const std::size_t firstTried = FAheadNext;  // where the lines tried are read again
    for (int joined = 0; joined < kMaxJoinedLines && MoreLines();) {
        std::string_view line;
        int lineNo = 0;
        TakeLine(line, lineNo, true);
        if (IsBlankLine(line)) continue;
        // A line that holds a whole record by itself starts the next record.
        FParser.Parse(ReplaceBrackets(line), FLineValues);
        if (FLineValues.Count() >= columns) break;
        ++joined;
        const std::size_t from = FRecordText.size();
        FRecordText.append("\r\n").append(line);
        FLineStarts.push_back({from + 2, lineNo});
        if (FRecordNo == 0 && !FBracketsSettled && line.find_first_of("[]") != std::string_view::npos)
            DetectBrackets(FRecordText);
        if (ParseRecordText() != TLineTextParser::kNoOpenQuote || FValues.Count() > columns) break;
        if (FValues.Count() == columns) return;
    }
    // No join completes the record: it keeps its own lines, and the lines tried start the next
    // records.
    FRecordText.resize(keptLength);
    FLineStarts.resize(keptLines);
    FAheadNext = firstTried;
    ParseRecordText();
}

bool TTxtRecordReader::ReadRecord() {
    CompactAhead();
    FValues.Clear();
    FRejectReason.clear();
    FRecordSource = {};
    std::string_view line;
    int lineNo = 0;
    do {
        if (!MoreLines()) return false;
        TakeLine(line, lineNo, false);
    } while (IsBlankLine(line));
    FRecordLine = lineNo;
    if (FRecordNo == 0 && !FBracketsSettled) DetectBrackets(line);
    const std::size_t openAt = FParser.Parse(ReplaceBrackets(line), FValues);
    const auto columns = static_cast<std::size_t>(FColumnCount);
    std::string_view text = line;
    if (FMultiLine && (openAt != TLineTextParser::kNoOpenQuote || FValues.Count() < columns)) {
        // Keep the text before asking for more lines: reading the next block reuses the buffer
        // that the line lies in.
        FRecordText.assign(line.data(), line.size());
        FLineStarts.clear();
        FLineStarts.push_back({0, lineNo});
        if ((openAt == TLineTextParser::kNoOpenQuote || CloseQuotedValue(openAt)) && FValues.Count() < columns)
            CompleteShortRecord();
        text = FRecordText;
    }
    FValues.PadTo(columns);
    FRecordSource = text;
    if (FValueLimit != 0 && FValues.Count() > FValueLimit && !(FHeader && FRecordNo == 0)) CheckValueLimit();
    return true;
}

bool TTxtRecordReader::Next() {
    for (;;) {
        if (!ReadRecord()) {
            FAtEnd = true;
            ++FRecordNo;
            return false;
        }
        ++FRecordNo;
        if (!FHeader || FRecordNo != 1) return true;
        FFieldNames = FValues.ToVector();
        FHeaderText.assign(FRecordSource.data(), FRecordSource.size());
        FColumnCount = static_cast<int>(FFieldNames.size());
        FValues.Clear();
        if (!MoreLines()) {
            FAtEnd = true;
            return false;
        }
    }
}

}  // namespace dalvera
