// The source options of a delimited text file: which file (chosen, or downloaded from a web
// address first), how it is parsed, and the reader they configure.
//
// Stored keys (after the generic source keys "Columns", "SelectedColumnNames", "MapColumns"):
// "SourceFile" (older "DataFile"), "SourceUrl", for a one-to-one session "SourceFile" again from
// the file choice, then "SourceEncodingName" (older "EncodingName"), "TxtStartRow",
// "SourceDelimiter" (older "Delimiter"; "TAB", "WHITESPACE" or the character),
// "SourceQuotedBy" (older "QuotedBy"), "SourceHeader" and "SourceMultiLine" (written "-1"/"0";
// older "Header", "MultiLine"), "SourceColumnCount" (older "ColumnCount"). An older key is read
// only when the current key is absent.
#pragma once

#include <string>

#include "model/UDataConvertModel.h"
#include "session/USourceOptions.h"

namespace dalvera {

class TTxtReader;

class TTxtParseOptions : public TDataConvertModel {
public:
    std::string ClassName() const override { return "TTxtParseOptions"; }

    std::string FileName;  // the file these settings were made for (not compared)
    std::string EncodingName = "Auto Detect";
    int StartRow = 1;
    char32_t Delimiter = 0;
    char32_t QuoteChar = 0;
    bool Header = false;
    bool MultiLine = false;
    int ColumnCount = 0;

    void SaveToFile(TIniFile& file, const std::string& section) const override;
    void LoadFromFile(const TIniFile& file, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    // Applies the settings to the reader in the order the reader needs them; the file name
    // first, which checks that the file exists and is not empty.
    void ConfigReader(TTxtReader& reader, const std::string& fileName) const;
};

class TTxtFileChoiceOptions : public TDataConvertModel {
public:
    std::string ClassName() const override { return "TTxtFileChoiceOptions"; }
    std::string FileName;
    void SaveToFile(TIniFile& file, const std::string& section) const override;
    void LoadFromFile(const TIniFile& file, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
};

class TTxtSourceOptions : public TFileSourceOptions {
public:
    std::string ClassName() const override { return "TTxtSourceOptions"; }

    TTxtFileChoiceOptions FileChoice;
    TTxtParseOptions ParseOptions;

    void SaveToFile(TIniFile& file, const std::string& section) const override;
    void LoadFromFile(const TIniFile& file, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    std::string Description() const override;

    std::unique_ptr<TDataReader> CreateReader() override;
    void ConfigReader() override;
    bool SelectByNames() const override { return ParseOptions.Header; }
    std::string SourceText() const override;
    std::string GetDataFile() const override;
    void SetDataFile(const std::string& fileName) override;

    // Downloads SourceUrl to the source file: logs "Start download", "From " + url, "To " + file
    // and "End download" on the "cmdline" logger; raises "Download exception: " + reason.
    void Download();

private:
    bool OneToOne() const { return SetKind == "SetType1To1"; }
};

}  // namespace dalvera
