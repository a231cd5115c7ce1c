// Appending 1,000,000 records to a table with one production-index tag on a character field
// (dBase IV .MDX, Visual FoxPro .CDX) against the same append without an index; REINDEX of the
// indexed table; and looking records up by key through IndexedSearch. Reported as items
// (records) per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dbf/table/UDBFDBase.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "UBenchSupport.h"

namespace {

using namespace dalvera;

constexpr std::int64_t kRows = 1000000;

using dalvera::bench::Column;
using dalvera::bench::TempFolder;

TDBFMembers Columns(bool indexed) {
    auto col = [](const char* name, const char* type, int len, int scale) { return Column(name, type, len, scale, true); };
    TDBFMembers m;
    m.columns = {col("CODE", "CHAR", 12, 0), col("NAME", "CHAR", 40, 0), col("AMOUNT", "NUMERIC", 12, 2),
                 col("DAY", "DATE", 0, 0)};
    if (indexed) {
        TDBFIndexDef d;
        d.name = "CODE";
        d.fieldNos = {0};
        m.indexes = {d};
    }
    return m;
}

// Keys in a scattered order, or ascending (as a loaded file sorted by its key gives them).
std::vector<TDBFValue> Row(std::int64_t i, bool scattered) {
    const std::int64_t k = scattered ? (i * 7919) % kRows : i;
    char key[16];
    std::snprintf(key, sizeof key, "K%07lld", static_cast<long long>(k));
    return {TDBFValue::Text(key), TDBFValue::Text("Customer name number " + std::to_string(i % 1000)),
            TDBFValue::Float(static_cast<double>(i % 100000) / 4.0), TDBFValue::Text("2024-02-29")};
}

std::vector<std::vector<TDBFValue>> Rows(bool scattered) {
    std::vector<std::vector<TDBFValue>> rows;
    rows.reserve(kRows);
    for (std::int64_t i = 0; i < kRows; ++i) rows.push_back(Row(i, scattered));
    return rows;
}

// range(0): 0 dBase IV, 1 Visual FoxPro; range(1): 1 with the tag; range(2): 1 scattered keys;
// range(3): records per append batch (0: the default).
void BM_AppendMillion(benchmark::State& state) {
    const TDBFFormat format = state.range(0) == 0 ? TDBFFormat::dfdBaseIV : TDBFFormat::dfVisualFoxPro;
    const bool indexed = state.range(1) != 0;
    static const std::vector<std::vector<TDBFValue>> scatteredRows = Rows(true), ascendingRows = Rows(false);
    const auto& rows = state.range(2) != 0 ? scatteredRows : ascendingRows;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = TempFolder();
        auto t = NewDBFHandler(folder, "bench", format);
        t->Options().connectMode = TDBFConnectMode::cmExclusive;
        if (state.range(3) > 0) t->Options().appendBatchRecords = static_cast<std::uint32_t>(state.range(3));
        t->CreateTable(Columns(indexed));
        state.ResumeTiming();
        for (const auto& row : rows) t->InsertRecord(row);
        t->Close();
        state.PauseTiming();
        t.reset();
        std::system(("rm -rf '" + folder + "'").c_str());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_AppendMillion)
    ->ArgNames({"cdx", "indexed", "scattered", "batch"})
    ->Args({0, 0, 1, 0})->Args({0, 1, 1, 0})->Args({0, 1, 1, 65536})->Args({0, 1, 0, 0})
    ->Args({1, 0, 1, 0})->Args({1, 1, 1, 0})->Args({1, 1, 1, 65536})->Args({1, 1, 0, 0})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

// A table of 1,000,000 records with the tag, then REINDEX (mode 0); 100,000 lookups of one key
// each (mode 1); or 100,000 updates by key: the lookup, then an edit of a field that is not the
// key (mode 2), as an Update load does.
void BM_ReindexAndLookup(benchmark::State& state) {
    const TDBFFormat format = state.range(0) == 0 ? TDBFFormat::dfdBaseIV : TDBFFormat::dfVisualFoxPro;
    const std::int64_t mode = state.range(1);
    const bool lookups = mode != 0;
    static const std::vector<std::vector<TDBFValue>> rows = Rows(true);
    const std::string folder = TempFolder();
    auto t = NewDBFHandler(folder, "bench", format);
    t->Options().connectMode = TDBFConnectMode::cmExclusive;
    t->CreateTable(Columns(true));
    for (const auto& row : rows) t->InsertRecord(row);
    t->Flush();
    std::int64_t items = 0;
    std::vector<std::int64_t> found;
    for (auto _ : state) {
        if (lookups) {
            for (std::int64_t i = 0; i < 100000; ++i) {
                char text[16];
                std::snprintf(text, sizeof text, "K%07lld", static_cast<long long>((i * 104729) % kRows));
                const TDBFValue key = TDBFValue::Text(text);
                found.clear();
                if (!t->IndexedSearch(0, TDBFSearchOp::soEqual, key, found) || found.size() != 1) {
                    state.SkipWithError("lookup failed");
                    break;
                }
                if (mode == 2) {
                    std::vector<TDBFValue> row = rows[static_cast<std::size_t>(found[0])];
                    row[1] = TDBFValue::Text("Updated " + std::to_string(i));
                    t->SetRecno(found[0]);
                    t->EditRecord(row);
                }
            }
            items += 100000;
        } else {
            t->ReindexTable();
            items += kRows;
        }
    }
    state.SetItemsProcessed(items);
    t->Close();
    t.reset();
    std::system(("rm -rf '" + folder + "'").c_str());
}
BENCHMARK(BM_ReindexAndLookup)
    ->ArgNames({"cdx", "mode"})
    ->Args({0, 0})->Args({0, 1})->Args({0, 2})->Args({1, 0})->Args({1, 1})->Args({1, 2})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
