// The source reader of a conversion: a delimited text file as rows of text values with field
// names, through the row reader contract.
//
// Rows: the first data record is row 1 (a header record is not a row). After Open the current
// record is the first data record. TotalRows comes from the file's line count, so it can be
// larger than the number of records (blank lines, multi-line records); the conversion loop stops
// when the reader ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/UDataReader.h"
#include "textsource/UBlockTextReader.h"
#include "textsource/UTxtRecordReader.h"

namespace dalvera {

// The bad file of a source file: the source without its extension + "_bad" + ".csv" for ".txt",
// ".xls", ".xlsx" (exactly), else + ".txt".
std::string BadFileNameOf(const std::string& sourceFile);

// A reader of one file: its name, line count, field names and the optional "FileName" column.
class TFileReader : public TDataReader {
public:
    bool FileNameAsColumn = false;
    bool FileNameWithoutExt = false;

    // Raises "Can not find file: " + name or "The file is empty: " + name.
    void SetFileName(const std::string& fileName);
    const std::string& FileName() const { return FFileName; }
    // Counted on first use (through the line-count cache), so that a preview of a large file's
    // first rows does not read the whole file.
    std::int64_t LineCount() const;
    const std::vector<std::string>& FieldNames() const { return FFieldNames; }

    int FieldCount() const override;
    std::string FieldName(int i) const override;
    std::string ColumnValue(int i) const override;
    // The "FileName" column reads no column of the file: 0.
    int SourceColumn(int i) const override;
    std::string SourceDesc() const override { return "From File: " + FFileName; }
    // BadFileNameOf the source file.
    std::string BadFileName() const override;
    virtual std::string ColumnValueNoFileName(int i) const = 0;

protected:
    std::string FFileName;
    mutable std::int64_t FLineCount = -1;  // -1: not counted yet
    std::vector<std::string> FFieldNames;
};

class TTxtReader : public TFileReader {
public:
    TTxtReader();
    ~TTxtReader() override;
    std::string ClassName() const override { return "TTxtReader"; }

    std::string EncodingName = "Auto Detect";
    int StartRow = 1;
    char32_t Delimiter = U',';
    char32_t QuoteChar = 0;
    bool MultiLine = false;
    int ColumnCount = 0;  // 0 or 1: taken from the field names

    void Open() override;
    void Close() override;
    void GotoIndex(int n) override;
    bool NotEof() const override;
    void Next() override;
    int RowNo() const override;
    // The file line where the current record starts (lines before StartRow and blank lines
    // counted); RowDesc names it.
    int SourceLine() const override;
    int TotalRows() const override;
    std::string ColumnValueNoFileName(int i) const override;
    // The value of ColumnValue (this reader filters nothing): the record's own value string. A
    // record that cannot be split into the columns (a quoted value left open at the end of the
    // file, more values than columns) has no value to hand on: both raise the reason.
    std::string FilteredValue(int i) const override;
    const std::string& FilteredValueRef(int i, std::string& buffer) const override;
    // The file's encoding as read, and as head the lines before the start row and the header
    // record, so that a file of rejected records reads back with the same options.
    bool SourceTextForm(TSourceTextForm& form) const override;
    std::string_view RecordSourceText() const override;

private:
    void ConfigureRecords();
    void CheckRecord() const;
    // The lines before StartRow, each + CR LF.
    std::string SkippedLinesText() const;

    std::unique_ptr<TBlockTextReader> FBlockReader;
    std::unique_ptr<TTxtRecordReader> FRecords;
    std::int64_t FStartOffset = 0;
};

// The byte offset at which line startRow (from 1) of the file begins, lines being split at LF,
// CR LF and CR in the file's detected encoding; 0 for startRow <= 1, the file size past the end.
std::int64_t LineStartOffset(const std::string& fileName, int startRow);

// "n Bytes", "x.xxx KB", "x.xxx MB" or "x.xxx GB" for a file size.
std::string FileSizeText(std::int64_t size);

}  // namespace dalvera
