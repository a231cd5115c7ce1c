// SQL against a folder of DBF tables: array INSERT through the data-access layer, and full scans.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/UApp.h"
#include "dataaccess/UUniQuery.h"
#include "dataaccess/UUniScript.h"
#include "dbf/table/UDBFDBase.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "UBenchSupport.h"

namespace {

using namespace dalvera;
using dalvera::bench::Column;

constexpr int kRows = 1000000;
constexpr int kBatch = 1000;

struct TFolder {
    std::string path = "/tmp/dalvera-bench-engine-" + std::to_string(::getpid());
    TUniConnection connection{"DBF"};
    explicit TFolder(const char* indexOnReading = "ikNative") {
        RegisterCoreClasses();
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        std::unique_ptr<TDBFDBase> t = NewDBFHandler(path, "t", TDBFFormat::dfVisualFoxPro);
        TDBFMembers m;
        m.columns = {Column("ID", "NUMERIC", 10), Column("NAME", "CHAR", 20), Column("CITY", "CHAR", 10),
                     Column("AMOUNT", "NUMERIC", 10, 2), Column("QTY", "NUMERIC", 5), Column("D", "DATE", 8),
                     Column("OK", "LOGICAL", 1), Column("NOTE", "CHAR", 30)};
        t->CreateTable(m);
        t->Close();
        connection.Database = path;
        connection.SetOption("Direct", "True");
        connection.SetOption("DBFFormat", "dfVisualFoxPro");
        connection.SetOption("IndexOnReading", indexOnReading);
        connection.Open();
    }
    ~TFolder() {
        connection.Close();
        std::filesystem::remove_all(path);
    }
};

void Insert(TFolder& f, int rows) {
    TUniQuery q(f.connection);
    q.SetSQL("insert into T values (:ID,:NAME,:CITY,:AMOUNT,:QTY,:D,:OK,:NOTE)");
    q.Prepare();
    auto& p = q.Params();
    for (auto& param : p) param.Values.resize(kBatch);
    for (int done = 0; done < rows; done += kBatch) {
        for (int i = 0; i < kBatch; ++i) {
            const int id = done + i + 1;
            p[0].Values[i] = TDAValue::Int(id);
            p[1].Values[i] = TDAValue::Text("Customer " + std::to_string(id % 9973));
            p[2].Values[i] = TDAValue::Text("City" + std::to_string(id % 50));
            p[3].Values[i] = TDAValue::Text(std::to_string(id % 100000) + ".25");
            p[4].Values[i] = TDAValue::Int(id % 97);
            p[5].Values[i] = TDAValue::Text("2020-01-02");
            p[6].Values[i] = TDAValue::Int(id % 2);
            p[7].Values[i] = TDAValue::Text("plain note");
        }
        q.ExecuteArray(kBatch);
    }
}

void BM_ArrayInsert(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        TFolder f;
        state.ResumeTiming();
        Insert(f, kRows);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ArrayInsert)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Scans(benchmark::State& state) {
    TFolder f;
    Insert(f, kRows);
    // A full count, then a WHERE on an unindexed numeric and on an unindexed text column.
    const char* const queries[] = {"select count(*) from T", "select count(*) from T where QTY = 5",
                                   "select count(*) from T where CITY = 'City7'"};
    const char* sql = queries[state.range(0)];
    for (auto _ : state) {
        TUniQuery q(f.connection);
        q.SetSQL(sql);
        q.Open();
        benchmark::DoNotOptimize(q.AsText(0));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Scans)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);

// Lookups through local sort indexes (IndexOnReading = ikLocal): the first query of a column
// builds its index (build_ms), later ones search it.
void BM_LocalIndexLookups(benchmark::State& state) {
    TFolder f("ikLocal");
    Insert(f, kRows);
    auto count = [&](const std::string& sql) {
        TUniQuery q(f.connection);
        q.SetSQL(sql);
        q.Open();
        return q.AsText(0);
    };
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(count("select count(*) from T where QTY = 5"));
    state.counters["build_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(count("select count(*) from T where QTY = " + std::to_string(i++ % 97)));
}
BENCHMARK(BM_LocalIndexLookups)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
