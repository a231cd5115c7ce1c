// Appending and sequentially reading 8-field records (about 150 bytes) through the DBF table
// handler. Reported as items (records) per second.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dbf/table/UDBFDBase.h"
#include "UBenchSupport.h"

namespace {

using namespace dalvera;

using dalvera::bench::Column;
using dalvera::bench::TempFolder;

// Peak resident memory of the process so far, in MB: it must not grow with the table.
double PeakRssMB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

TDBFMembers Columns() {
    TDBFMembers m;
    m.columns = {Column("NAME", "CHAR", 40, 0),   Column("CITY", "CHAR", 30, 0),   Column("AMOUNT", "NUMERIC", 12, 2),
                 Column("QTY", "NUMERIC", 10, 0), Column("DAY", "DATE", 0, 0),     Column("ACTIVE", "LOGICAL", 0, 0),
                 Column("CODE", "CHAR", 20, 0),   Column("RATE", "NUMERIC", 25, 3)};
    return m;  // record: 1 + 40 + 30 + 12 + 10 + 8 + 1 + 20 + 25 = 147 bytes
}

std::vector<TDBFValue> Row(std::int64_t i) {
    return {TDBFValue::Text("Customer name number " + std::to_string(i % 1000)),
            TDBFValue::Text("Springfield"),
            TDBFValue::Float(static_cast<double>(i % 100000) / 4.0),
            TDBFValue::Integer(i % 1000000),
            TDBFValue::Text("2024-02-29"),
            TDBFValue::Integer(i & 1),
            TDBFValue::Text("CODE-" + std::to_string(i % 97)),
            TDBFValue::Text("12345.125")};
}

void BM_Append(benchmark::State& state) {
    const std::string folder = TempFolder();
    std::vector<std::vector<TDBFValue>> rows;
    for (int i = 0; i < 1024; ++i) rows.push_back(Row(i));
    std::int64_t n = 0;
    {
        TDBFDBase t(folder, "bench");
        t.CreateTable(Columns());
        for (auto _ : state) t.InsertRecord(rows[static_cast<std::size_t>(n++ & 1023)]);
        t.Close();
    }
    state.SetItemsProcessed(n);
    state.counters["peak_rss_MB"] = PeakRssMB();
    std::system(("rm -rf '" + folder + "'").c_str());
}
BENCHMARK(BM_Append)->Iterations(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append)->Iterations(4000000)->Unit(benchmark::kMillisecond);  // twice the table, same memory

void BM_SequentialRead(benchmark::State& state) {
    const std::string folder = TempFolder();
    constexpr int kRecords = 1000000;
    {
        TDBFDBase t(folder, "bench");
        t.CreateTable(Columns());
        for (int i = 0; i < kRecords; ++i) t.InsertRecord(Row(i));
    }
    TDBFDBase t(folder, "bench");
    t.Open(true, false);
    TDBFValue v;
    std::int64_t records = 0;
    const bool decode = state.range(0) != 0;
    for (auto _ : state) {
        for (t.First(); !t.Eof(); t.Next()) {
            t.ReadRecord();
            if (decode)
                for (int f = 0; f < 8; ++f) t.GetFieldValue(f, v);
            benchmark::DoNotOptimize(t.RecordBuffer());
            ++records;
        }
    }
    state.SetItemsProcessed(records);
    state.counters["peak_rss_MB"] = PeakRssMB();
    t.Close();
    std::system(("rm -rf '" + folder + "'").c_str());
}
// 0: records only; 1: every field of every record decoded.
BENCHMARK(BM_SequentialRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
