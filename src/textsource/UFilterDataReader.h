// Readers that wrap another reader and change only what a selection changes: a subset of columns
// in a chosen order, or a window of rows. They never own the wrapped reader.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/UDataReader.h"

namespace dalvera {

class TFilterDataReader : public TDataReader {
public:
    explicit TFilterDataReader(TDataReader& inner) : FInner(inner) {}

    int RowNo() const override { return FInner.RowNo(); }
    std::string RowDesc() const override { return FInner.RowDesc(); }
    int SourceLine() const override { return FInner.SourceLine(); }
    int SourceColumn(int i) const override { return FInner.SourceColumn(i); }
    bool HasHeader() const override { return FInner.HasHeader(); }
    // "FilterDataReader class " + class name + CR LF + " " + the wrapped reader's Desc.
    std::string Desc() const override { return "FilterDataReader class " + ClassName() + "\r\n " + FInner.Desc(); }
    void Open() override { FInner.Open(); }
    void Close() override { FInner.Close(); }
    void GotoIndex(int n) override { FInner.GotoIndex(n); }
    bool NotEof() const override { return FInner.NotEof(); }
    void Next() override { FInner.Next(); }
    std::string FieldName(int i) const override { return FInner.FieldName(i); }
    std::string ColumnValue(int i) const override { return FInner.ColumnValue(i); }
    std::string FilteredValue(int i) const override { return FInner.FilteredValue(i); }
    const std::string& FilteredValueRef(int i, std::string& buffer) const override {
        return FInner.FilteredValueRef(i, buffer);
    }
    int TotalRows() const override { return FInner.TotalRows(); }
    int FieldCount() const override { return FInner.FieldCount(); }
    std::string SourceDesc() const override { return FInner.SourceDesc(); }
    std::string BadFileName() const override { return FInner.BadFileName(); }
    // A rejected row goes to the bad file whole, as the source holds it, not as the selection.
    bool SourceTextForm(TSourceTextForm& form) const override { return FInner.SourceTextForm(form); }
    std::string_view RecordSourceText() const override { return FInner.RecordSourceText(); }

    TDataReader& Inner() const { return FInner; }

protected:
    TDataReader& FInner;
};

// Presents the selected columns in selection order; an index of -1 (a selected name the source
// does not have) yields an empty name and empty values.
class TPartColumnDataReader : public TFilterDataReader {
public:
    TPartColumnDataReader(TDataReader& inner, std::vector<int> columns)
        : TFilterDataReader(inner), FColumns(std::move(columns)) {}
    std::string ClassName() const override { return "TPartColumnDataReader"; }

    int FieldCount() const override { return static_cast<int>(FColumns.size()); }
    std::string FieldName(int i) const override;
    std::string ColumnValue(int i) const override;
    std::string FilteredValue(int i) const override;
    const std::string& FilteredValueRef(int i, std::string& buffer) const override;
    int SourceColumn(int i) const override;

private:
    // The wrapped column of output column i, or -1.
    int Source(int i) const;
    std::vector<int> FColumns;
};

// Owns at most one column reader; asking for a new one frees the previous.
class TPartColumnDataReaderAdapter {
public:
    TPartColumnDataReader& GetReader(TDataReader& inner, std::vector<int> columns);
    TPartColumnDataReader* Current() const { return FReader.get(); }

private:
    std::unique_ptr<TPartColumnDataReader> FReader;
};

// A window of rows: source rows firstRow .. firstRow + rowCount - 1 (counted from 1). NotEof and
// Next are forwarded: the conversion loop stops after TotalRows rows. A window whose TotalRows
// is 0 reports the end at once, so that it never converts rows outside itself.
class TPartRowDataReader : public TFilterDataReader {
public:
    TPartRowDataReader(TDataReader& inner, int firstRow, int rowCount)
        : TFilterDataReader(inner), FFirstRow(firstRow), FRowCount(rowCount) {}
    std::string ClassName() const override { return "TPartRowDataReader"; }

    int TotalRows() const override;
    // Messages still name the place in the source (RowDesc of the wrapped reader), not the row
    // of the window.
    int RowNo() const override { return FInner.RowNo() - FFirstRow + 1; }
    void GotoIndex(int n) override { FInner.GotoIndex(n + FFirstRow - 1); }
    bool NotEof() const override { return TotalRows() > 0 && FInner.NotEof(); }

private:
    int FFirstRow;
    int FRowCount;
};

}  // namespace dalvera
