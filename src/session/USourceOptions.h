// Source options of a session: which columns of the source are converted, the source's column
// names and sample rows, its table structure and its reader.
//
// Invariants after PrepareConvert: AllColumnNames holds the source's columns; SelectedIndexes
// and SelectedNames are non-empty, of equal length, and every index is a column of the source.
// Column numbers are 0-based in memory and 1-based in the session file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "destination/UTableStruct.h"
#include "model/UDataConvertModel.h"
#include "model/UDataReader.h"
#include "textsource/UFilterDataReader.h"

namespace dalvera {

class TConvertSessionObjectFactory;

class TSourceOptions : public TDataConvertModel {
public:
    std::string SetKind = "SetType1To1";     // "SetTypeNTo1" / "SetTypeNToN" inside a set
    std::vector<int> SelectedIndexes;        // 0-based, in selection order
    std::vector<std::string> SelectedNames;  // same order
    std::vector<std::string> AllColumnNames;
    TSampleRows SampleRows;                  // at most 10 rows
    TTableStruct TableStruct;                // built from the selected names
    bool MapColumns = false;

    void SaveToFile(TIniFile& file, const std::string& section) const override;
    void LoadFromFile(const TIniFile& file, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void AfterLoad() override { LoadColumns(); }

    // The reader the conversion reads, wrapped to the selected columns when not all are selected.
    virtual TDataReader& DataReader();
    virtual std::unique_ptr<TDataReader> CreateReader() = 0;
    virtual void ConfigReader() {}
    virtual void PrepareReader() { ConfigReader(); }
    virtual void BuildTableStruct();
    virtual void ValidateSelection();
    virtual bool SelectByNames() const { return true; }
    virtual void BeforePrepare() {}
    virtual int IndexOfColumn(const std::string& name) const;
    // Selects every column and types them from the sample rows (seeds the table creator).
    virtual void RefreshTableStruct();
    virtual std::string SourceText() const = 0;
    virtual std::string SourceName() const = 0;
    virtual void SetSourceFile(const std::string& fileName) = 0;
    virtual void SetParam(const std::string& name, const std::string& value) = 0;
    virtual std::string GetParam(const std::string& name) const = 0;
    virtual bool IsFileBased() const { return false; }

    // Reads the column names and up to 10 sample rows from a preview of the source.
    void LoadColumns();
    // Readies the options for one conversion: preview, selection checks, table structure, reader.
    void PrepareConvert();
    bool AllColumnsSelected() const;
    void SelectAllColumns();
    // The reader itself, created on first use.
    TDataReader& Reader();

protected:
    bool SameSelection(const TSourceOptions& other) const;

    std::unique_ptr<TDataReader> FReader;
    TPartColumnDataReaderAdapter FColumnAdapter;
    // The selection was made by PrepareConvert because none was given or the given one did not
    // fit the file: it belongs to that file only, and the next file of a set starts again from
    // the selection that was given (kept here).
    bool FAutoSelected = false;
    std::vector<int> FGivenIndexes;
    std::vector<std::string> FGivenNames;
};

// A source that is a file, possibly downloaded from a web address first.
class TFileSourceOptions : public TSourceOptions {
public:
    std::string SourceFile;
    std::string SourceUrl;
    std::string DisplayName;  // file name without folder and extension
    bool FileNameAsColumn = false;
    bool FileNameWithoutExt = false;

    void SaveToFile(TIniFile& file, const std::string& section) const override;
    void LoadFromFile(const TIniFile& file, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;

    std::string SourceText() const override { return SourceUrl.empty() ? GetDataFile() : SourceUrl; }
    std::string SourceName() const override { return DisplayName; }
    void SetSourceFile(const std::string& fileName) override;
    // Named values, names compared in lower case: "url" is SourceUrl, "datafile" the data file
    // (setting it sets the display name too); other names read empty and are not set.
    void SetParam(const std::string& name, const std::string& value) override;
    std::string GetParam(const std::string& name) const override;
    bool IsFileBased() const override { return true; }
    virtual std::string GetDataFile() const { return SourceFile; }
    virtual void SetDataFile(const std::string& fileName) { SourceFile = fileName; }
};

// The sources of a session: one for a one-to-one session.
class TSourceSetOptions : public TDataConvertModel {
public:
    std::string SourceType;
    virtual void AfterConvertAll(const std::vector<std::string>& succeeded) { (void)succeeded; }
    virtual void ConfigOne(int index) = 0;
    virtual int ItemCount() const = 0;
    virtual std::string SourceText() const = 0;
    virtual TSourceOptions& SourceOptions() = 0;
    // The files the session reads, one per item (none for sources that are no files).
    virtual std::vector<std::string> SourceFiles() const { return {}; }
};

class T1ItemSourceSetOptions : public TSourceSetOptions {
public:
    // Creates the source options registered for the source type ("Txt": TTxtSourceOptions).
    T1ItemSourceSetOptions(const TConvertSessionObjectFactory& factory, const std::string& sourceType);
    std::string ClassName() const override { return "T1ItemSourceSetOptions"; }

    void SaveToFile(TIniFile& file, const std::string& section) const override;
    void LoadFromFile(const TIniFile& file, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void AfterLoad() override { FSource->AfterLoad(); }
    std::string Description() const override { return FSource->Description(); }
    void ConfigOne(int) override {}
    int ItemCount() const override { return 1; }
    std::string SourceText() const override { return FSource->SourceText(); }
    TSourceOptions& SourceOptions() override { return *FSource; }
    std::vector<std::string> SourceFiles() const override;

private:
    std::unique_ptr<TSourceOptions> FSource;
};

}  // namespace dalvera
