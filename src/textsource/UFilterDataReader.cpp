/*
 * Maps each output column of the column window to a column of the wrapped reader, and clamps the
 * row window's count to the rows the source really has.
 */
#include "textsource/UFilterDataReader.h"

#include <algorithm>

namespace dalvera {

int TPartColumnDataReader::Source(int i) const {
    // An index out of range gives -1, the same as a selected name the source lacks.
    if (i < 0 || i >= static_cast<int>(FColumns.size())) return -1;
    return FColumns[static_cast<size_t>(i)];
}

std::string TPartColumnDataReader::FieldName(int i) const {
    const int k = Source(i);
    return k < 0 ? std::string() : FInner.FieldName(k);
}

std::string TPartColumnDataReader::ColumnValue(int i) const {
    const int k = Source(i);
    return k < 0 ? std::string() : FInner.ColumnValue(k);
}

std::string TPartColumnDataReader::FilteredValue(int i) const {
    const int k = Source(i);
    return k < 0 ? std::string() : FInner.FilteredValue(k);
}

const std::string& TPartColumnDataReader::FilteredValueRef(int i, std::string& buffer) const {
    const int k = Source(i);
    if (k >= 0) return FInner.FilteredValueRef(k, buffer);
    buffer.clear();
    return buffer;
}

int TPartColumnDataReader::SourceColumn(int i) const {
    const int k = Source(i);
    // An unmapped column reports source column 0.
    return k < 0 ? 0 : FInner.SourceColumn(k);
}

TPartColumnDataReader& TPartColumnDataReaderAdapter::GetReader(TDataReader& inner, std::vector<int> columns) {
    FReader = std::make_unique<TPartColumnDataReader>(inner, std::move(columns));
    return *FReader;
}

int TPartRowDataReader::TotalRows() const {
    // With 10 source rows, first row 8 and count 5, this gives min(3, 5) = 3; a first row of 12
    // gives -1, which becomes 0.
    const int rows = std::min(FInner.TotalRows() - FFirstRow + 1, FRowCount);
    return std::max(rows, 0);
}

}  // namespace dalvera
