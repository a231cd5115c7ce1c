// Writes rows as a delimited text file: an optional header of the field names, then one line
// per record, values in the quote character (numeric fields bare unless QuoteAll), quote
// characters doubled, lines ended by CR LF.
#pragma once

#include "destination/UFileWriter.h"

namespace dalvera {

class TTxtWriter : public TFlatFileWriter {
public:
    std::string ClassName() const override { return "TTxtWriter"; }

    std::string Delimiter = ",";
    std::string QuoteChar = "\"";
    bool WriteHeader = true;
    bool QuoteAll = false;
    bool StripLineBreaks = false;  // CR becomes a blank, LF is removed
    bool TrailingDelimiter = false;

    void SetSourceFieldNames(const std::vector<std::string>& names) { FSourceFieldNames = names; }
    void SetFieldNames(const std::vector<std::string>& names) { FFieldNames = names; }

    void BeforeWork() override;
    void NewRecord() override { FCurrentText.clear(); }
    void SetValue(int i, const std::string& text) override;
    void Write() override { WriteText(FCurrentText + "\r\n"); }

private:
    bool IsNumeric(int i) const;
    std::string FCurrentText;
};

}  // namespace dalvera
