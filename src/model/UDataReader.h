// The row reader contract. The conversion loop moves rows from one reader to one writer and
// knows nothing else about either; every value crosses as text.
//
// Rows are numbered from 1 and columns from 0. Messages name a place the way a user finds it in
// the source file instead: the line where the record starts and the column, both from 1
// (SourceLine, SourceColumn, RowDesc).
//
// Calling order for one item: the preparation opens the reader with OpenFirst(10), reads every
// FieldName and up to ten rows of ColumnValue while NotEof (Next between rows), then Close;
// the loop then calls Open, GotoIndex(1) when TotalRows > 0 and the reader is not streaming,
// FilteredValue(i) for every column of every row with Next in between, and Close, always, also
// after an error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/URttiUtil.h"

namespace dalvera {

using TSampleRow = std::vector<std::string>;
using TSampleRows = std::vector<TSampleRow>;

// How a reader's rejected rows are written back as text that reads like its source (the bad
// file): the text in front of the first record, and the source's encoding.
struct TSourceTextForm {
    std::string Head;      // the lines before the first data record (header included), each + CR LF
    std::string Encoding;  // "Ansi", "UTF-8", "Unicode" or "Unicode Big Endian"
    std::string Bom;       // the source's byte-order mark, or empty
};

class TDataReader : public TObject {
public:
    virtual int RowNo() const { return FRowNo; }
    // Position for error messages, with a leading blank: " line " + SourceLine for a source of
    // lines, else " Row " + RowNo.
    virtual std::string RowDesc() const {
        const int line = SourceLine();
        return line > 0 ? " line " + std::to_string(line) : " Row " + std::to_string(RowNo());
    }
    // The line of the source file (from 1) where the current record starts, a record that spans
    // lines included; 0 for a source that has no lines.
    virtual int SourceLine() const { return 0; }
    // The column of the source (from 1) that column i (from 0) reads; 0 when it reads none.
    virtual int SourceColumn(int i) const { return i + 1; }
    virtual bool HasHeader() const { return FHeader; }
    // "DataReader class " + class name + CR LF + " Desc: " + SourceDesc.
    virtual std::string Desc() const { return "DataReader class " + ClassName() + "\r\n Desc: " + SourceDesc(); }
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void OpenForRead() { Open(); }
    // Opens for a preview of at most rowLimit rows.
    virtual void OpenFirst(int rowLimit) {
        (void)rowLimit;
        Open();
    }
    // Makes row n (from 1) current; a reader may read again from the start to get there.
    virtual void GotoIndex(int n) = 0;
    virtual bool NotEof() const = 0;
    virtual void Next() = 0;
    virtual std::string FieldName(int i) const = 0;
    virtual std::string ColumnValue(int i) const = 0;
    // The value handed to the writer for column i.
    virtual std::string FilteredValue(int i) const { return ColumnValue(i); }
    // FilteredValue, as a reference that stays valid until the next Next or call on the reader:
    // the reader's own copy of the value, or buffer filled with it. Readers that hold their values
    // override it, so that the conversion loop makes no string per value.
    virtual const std::string& FilteredValueRef(int i, std::string& buffer) const {
        buffer = FilteredValue(i);
        return buffer;
    }
    // Number of data rows, known after Open; 0 for an empty source.
    virtual int TotalRows() const = 0;
    virtual int FieldCount() const = 0;
    // True for a reader that cannot count its rows in advance and that Open already positions
    // on its first row.
    virtual bool IsStreaming() const { return false; }
    virtual std::string SourceDesc() const = 0;
    virtual std::string BadFileName() const = 0;
    // Fills form and returns true when the reader can hand out the source text of its records
    // (RecordSourceText); false for a reader that only has values.
    virtual bool SourceTextForm(TSourceTextForm& form) const {
        (void)form;
        return false;
    }
    // The current record as the source holds it (UTF-8, the lines of a record that spans lines
    // joined by CR LF); valid until the next Next or GotoIndex.
    virtual std::string_view RecordSourceText() const { return {}; }

    void SetHeader(bool header) { FHeader = header; }

protected:
    bool FHeader = false;
    int FRowNo = 0;
};

}  // namespace dalvera
