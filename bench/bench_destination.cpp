// The database writer's work per row of a load into a DBF table: every source text converted
// for its field (whole numbers, a decimal, a yes/no word, a date under its format, texts) and
// the row stored in batches, as the command-line Append does it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/UApp.h"
#include "dataaccess/UUniQuery.h"
#include "dbf/table/UDBFDBase.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "destination/UColumnTypeScan.h"
#include "destination/UDBFWriter.h"
#include "UBenchSupport.h"

namespace {

using namespace dalvera;
using dalvera::bench::Column;

constexpr int kRows = 200000;

void BM_WriterRows(benchmark::State& state) {
    RegisterCoreClasses();
    const std::string path = "/tmp/dalvera-bench-destination-" + std::to_string(::getpid());
    // The source texts of 1000 rows, handed over again and again.
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= 1000; ++i) {
        const std::string day = std::to_string(10 + i % 18);
        rows.push_back({std::to_string(i), "Customer " + std::to_string(i % 9973), "City" + std::to_string(i % 50),
                        std::to_string(i * 7 % 100000) + ".25", std::to_string(i % 97), "2021-03-" + day,
                        i % 2 ? "yes" : "no", i % 10 ? "plain note" : "a, quoted \"note\""});
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        {
            std::unique_ptr<TDBFDBase> t = NewDBFHandler(path, "orders", TDBFFormat::dfVisualFoxPro);
            TDBFMembers m;
            m.columns = {Column("ID", "NUMERIC", 10),        Column("NAME", "CHAR", 20),
                         Column("CITY", "CHAR", 10),         Column("AMOUNT", "NUMERIC", 10, 2),
                         Column("QTY", "NUMERIC", 5),        Column("ORDERED", "DATE", 8),
                         Column("PAID", "LOGICAL", 1),       Column("NOTE", "CHAR", 30)};
            t->CreateTable(m);
        }
        TUniConnection connection("DBF");
        connection.Database = path;
        connection.SetOption("Direct", "True");
        connection.SetOption("DBFFormat", "dfVisualFoxPro");
        connection.Open();
        TDBTableStruct table;
        table.SetDBType("Dbf");
        table.TableName = "ORDERS";
        table.LoadType = "Append";
        table.SetFieldNames({"ID", "NAME", "CITY", "AMOUNT", "QTY", "ORDERED", "PAID", "NOTE"});
        table.FieldTypes = {{"ID", TFieldType::ftLargeint},  {"NAME", TFieldType::ftString},
                            {"CITY", TFieldType::ftString},  {"AMOUNT", TFieldType::ftFMTBcd},
                            {"QTY", TFieldType::ftLargeint}, {"ORDERED", TFieldType::ftDate},
                            {"PAID", TFieldType::ftBoolean}, {"NOTE", TFieldType::ftString}};
        table.DateFormats.SetValue("ORDERED", "yyyy-mm-dd");
        TDBFWriter writer;
        writer.SetConnection(&connection);
        writer.SetTableStruct(&table);
        writer.BeforeWork();
        state.ResumeTiming();
        for (int r = 0; r < kRows; ++r) {
            const std::vector<std::string>& row = rows[static_cast<size_t>(r % 1000)];
            writer.NewRecord();
            for (size_t c = 0; c < row.size(); ++c) writer.SetValue(static_cast<int>(c), row[c]);
            writer.Write();
        }
        writer.FlushBatch();
        writer.AfterWork();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    std::filesystem::remove_all(path);
}
BENCHMARK(BM_WriterRows)->Unit(benchmark::kMillisecond)->Iterations(3);

// The column type scan of an import over 100,000 rows of the same eight columns: every value
// tested as the import tests it, the proposals made once at the end. Set against BM_WriterRows
// per row, this is what the scan adds to a load.
void BM_ColumnTypeScan(benchmark::State& state) {
    constexpr int kScanRows = 100000;
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= 1000; ++i) {
        const std::string day = std::to_string(10 + i % 18);
        rows.push_back({std::to_string(i), "Customer " + std::to_string(i % 9973), "City" + std::to_string(i % 50),
                        std::to_string(i * 7 % 100000) + ".25", std::to_string(i % 97), day + ".03.2021",
                        i % 2 ? "yes" : "no", i % 10 ? "plain note" : "a, quoted \"note\""});
    }
    for (auto _ : state) {
        TColumnTypeScan scan(8);
        for (int r = 0; r < kScanRows; ++r) {
            const std::vector<std::string>& row = rows[static_cast<size_t>(r % 1000)];
            for (size_t c = 0; c < row.size(); ++c) scan.AddValue(c, row[c]);
        }
        benchmark::DoNotOptimize(scan.Propose(TDBFFormat::dfVisualFoxPro));
    }
    state.SetItemsProcessed(state.iterations() * kScanRows);
}
BENCHMARK(BM_ColumnTypeScan)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
