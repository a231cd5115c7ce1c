// The time from running "select * from BIG" in a query tab's runner to the first screen of rows
// in the grid's model, on a table of 1,000,000 records (DALVERA_BENCH_ROWS overrides the count).
// The table is made once, with SQL, in a folder under /tmp that is removed at the end.
#include <benchmark/benchmark.h>

#include <QString>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/UApp.h"
#include "dataaccess/UUniConnection.h"
#include "dataaccess/UUniScript.h"
#include "UBenchSupport.h"
#include "ui/UResultModel.h"
#include "ui/USqlRunner.h"

using namespace dalvera;

namespace {

constexpr int kScreenRows = 50;

long long TableRows() {
    const char* env = std::getenv("DALVERA_BENCH_ROWS");
    return env != nullptr ? std::atoll(env) : 1000000;
}

// The folder with BIG, made on first use.
class TBigTable {
public:
    static TBigTable& Get() {
        static TBigTable table;
        return table;
    }
    TUniConnection& Connection() { return FConnection; }
    ~TBigTable() {
        FConnection.Close();
        std::error_code ignored;
        std::filesystem::remove_all(FFolder, ignored);
    }

private:
    TBigTable() : FFolder(bench::TempFolder()), FConnection("DBF") {
        RegisterCoreClasses();
        FConnection.Database = FFolder;
        FConnection.SetOption("Direct", "True");
        FConnection.SetOption("DBFFormat", "dfFoxPro2");
        FConnection.Open();
        TUniScript script(FConnection);
        script.SQL = "CREATE TABLE BIG (ID NUMERIC(10,0), NAME CHAR(30), PRICE NUMERIC(12,2), DAY DATE);"
                     "INSERT INTO BIG (ID, NAME, PRICE, DAY) WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                     "FROM c WHERE x < " +
                     std::to_string(TableRows()) + ") SELECT x, 'name ' || x, x / 100.0, '2024-01-01' FROM c;";
        script.Execute();
    }

    std::string FFolder;
    TUniConnection FConnection;
};

void BM_FirstScreenOfABigTable(benchmark::State& state) {
    TUniConnection& connection = TBigTable::Get().Connection();
    for (auto _ : state) {
        TSqlRunner runner(connection);
        runner.Start("select * from BIG", nullptr, nullptr);
        TRunOutcome outcome = runner.TakeOutcome();
        if (outcome.Failed) {
            state.SkipWithError(outcome.Error.c_str());
            return;
        }
        TResultModel model(std::move(outcome.Result));
        qsizetype characters = 0;
        for (int r = 0; r < kScreenRows && r < model.rowCount(); ++r)
            for (int c = 0; c < model.columnCount(); ++c) characters += model.data(model.index(r, c)).toString().size();
        benchmark::DoNotOptimize(characters);
    }
    state.counters["records"] = static_cast<double>(TableRows());
}
BENCHMARK(BM_FirstScreenOfABigTable)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
