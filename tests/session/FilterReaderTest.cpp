#include <gtest/gtest.h>

#include "SessionDoubles.h"
#include "textsource/UFilterDataReader.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

TMemReader MakeReader(int rows) {
    TMemTable t{{"a", "b", "c"}, {}};
    for (int r = 1; r <= rows; ++r) t.rows.push_back({"a" + std::to_string(r), "b" + std::to_string(r), "c" + std::to_string(r)});
    MemTables()["filter"] = t;
    return TMemReader("filter");
}

}  // namespace

TEST(FilterReaders, ColumnSubsetInSelectionOrder) {
    TMemReader inner = MakeReader(2);
    TPartColumnDataReaderAdapter adapter;
    TPartColumnDataReader& reader = adapter.GetReader(inner, {2, 0, -1});
    reader.Open();
    EXPECT_EQ(reader.FieldCount(), 3);
    EXPECT_EQ(reader.FieldName(0), "c");
    EXPECT_EQ(reader.FieldName(1), "a");
    EXPECT_EQ(reader.FieldName(2), "");
    EXPECT_EQ(reader.FilteredValue(0), "c1");
    EXPECT_EQ(reader.ColumnValue(1), "a1");
    EXPECT_EQ(reader.FilteredValue(2), "");
    reader.Next();
    EXPECT_EQ(reader.FilteredValue(0), "c2");
    EXPECT_EQ(reader.Desc(), "FilterDataReader class TPartColumnDataReader\r\n DataReader class TMemReader\r\n Desc: From Memory: filter");
    // A new selection replaces the old reader.
    TPartColumnDataReader& second = adapter.GetReader(inner, {1});
    EXPECT_EQ(&second, adapter.Current());
    EXPECT_EQ(adapter.Current()->FieldCount(), 1);
    MemTables().clear();
}

TEST(FilterReaders, RowWindow) {
    struct TCase {
        int innerRows, firstRow, rowCount, total;
    };
    const TCase cases[] = {{100, 11, 5, 5}, {12, 11, 5, 2}, {5, 11, 5, 0}, {10, 1, 0, 0}, {10, 1, 100, 10}};
    for (const TCase& c : cases) {
        TMemReader inner = MakeReader(c.innerRows);
        TPartRowDataReader window(inner, c.firstRow, c.rowCount);
        window.Open();
        EXPECT_EQ(window.TotalRows(), c.total) << c.innerRows << "/" << c.firstRow << "/" << c.rowCount;
        // An empty window reports the end at once.
        EXPECT_EQ(window.NotEof(), c.total > 0);
        if (c.total > 0) {
            window.GotoIndex(1);
            EXPECT_EQ(inner.RowNo(), c.firstRow);
            EXPECT_EQ(window.RowNo(), 1);
            // Messages name the row of the source, not of the window.
            EXPECT_EQ(window.RowDesc(), " Row " + std::to_string(c.firstRow));
            EXPECT_EQ(window.FilteredValue(0), "a" + std::to_string(c.firstRow));
        }
        window.Close();
    }
    MemTables().clear();
}
