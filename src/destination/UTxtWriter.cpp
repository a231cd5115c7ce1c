#include "destination/UTxtWriter.h"

namespace dalvera {

void TTxtWriter::BeforeWork() {
    OpenFile();
    if (!WriteHeader) return;
    std::string header;
    for (size_t i = 0; i < FFieldNames.size(); ++i) {
        if (i) header += Delimiter;
        header.append(QuoteChar).append(FFieldNames[i]).append(QuoteChar);
    }
    if (TrailingDelimiter) header += Delimiter;
    WriteText(header + "\r\n");
}

bool TTxtWriter::IsNumeric(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= FSourceFieldNames.size()) return false;
    auto it = FFieldTypes.find(FSourceFieldNames[static_cast<size_t>(i)]);
    return it != FFieldTypes.end() && IsNumericType(it->second);
}

void TTxtWriter::SetValue(int i, const std::string& text) {
    if (!QuoteAll && IsNumeric(i)) {
        FCurrentText += text;
    } else {
        FCurrentText += QuoteChar;
        for (char c : text) {
            if (StripLineBreaks && c == '\n') continue;
            if (StripLineBreaks && c == '\r') {
                FCurrentText += ' ';
                continue;
            }
            if (QuoteChar == "\"" && c == '"') FCurrentText += '"';
            FCurrentText += c;
        }
        FCurrentText += QuoteChar;
    }
    if (static_cast<size_t>(i) + 1 < FFieldNames.size() || TrailingDelimiter) FCurrentText += Delimiter;
}

}  // namespace dalvera
