// Throughput of the text source on a generated 1,000,000-row, 8-column UTF-8 CSV (about 70 MB):
// line counting (beside `wc -l` on the same file), block reading plus splitting into values, and
// date-format detection of single values. The file is written once to /tmp and reused.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "textsource/UBlockTextReader.h"
#include "textsource/ULineTextParser.h"
#include "textsource/UTxtFileLineCounter.h"
#include "textsource/UTxtRecordReader.h"
#include "values/UDateFormatDetector.h"

using namespace dalvera;

namespace {

constexpr int kRows = 1000000;

const std::string& CsvFile() {
    static const std::string path = [] {
        const std::string p = "/tmp/dalvera_bench_1m_8col.csv";
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0 || st.st_size < 60'000'000) {
            std::ofstream out(p, std::ios::binary);
            std::string line;
            for (int i = 0; i < kRows; ++i) {
                line.clear();
                line += std::to_string(i);
                line += ",\"Customer ";
                line += std::to_string(i * 7 % 100000);
                line += "\",2020-";
                line += std::to_string(1 + i % 12);
                line += "-";
                line += std::to_string(1 + i % 28);
                line += ",";
                line += std::to_string(i % 100000);
                line += ".";
                line += std::to_string(10 + i % 90);
                line += ",Caf\xC3\xA9 ";
                line += std::to_string(i % 977);
                line += ",";
                line += std::to_string(i % 3);
                line += ",true,\"note, with comma\"\r\n";
                out << line;
            }
        }
        return p;
    }();
    return path;
}

std::int64_t FileBytes(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_size;
}

void SetMemoryCounter(benchmark::State& state) {
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    state.counters["maxrss_MiB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

void BM_CountLines(benchmark::State& state) {
    const std::string& path = CsvFile();
    std::int64_t lines = 0;
    for (auto _ : state) {
        lines = CountLines(path);
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(state.iterations() * FileBytes(path));
    SetMemoryCounter(state);
}
BENCHMARK(BM_CountLines)->Unit(benchmark::kMillisecond);

void BM_WcL(benchmark::State& state) {
    const std::string& path = CsvFile();
    const std::string command = "wc -l < " + path + " > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("wc failed");
    }
    state.SetBytesProcessed(state.iterations() * FileBytes(path));
}
BENCHMARK(BM_WcL)->Unit(benchmark::kMillisecond)->UseRealTime();

// Block reading and splitting every line into values with the line parser.
void BM_ReadAndSplit(benchmark::State& state) {
    const std::string& path = CsvFile();
    TLineTextParser parser;
    parser.SetDelimiter(U',');
    parser.SetQuoteChar(U'"');
    TValueList values;
    std::int64_t count = 0;
    for (auto _ : state) {
        TBlockTextReader reader;
        reader.Open(path);
        reader.SetEncodingName("UTF-8");
        count = 0;
        while (reader.HasMore()) {
            reader.ReadLine();
            parser.Parse(reader.CurrentLine(), values);
            count += static_cast<std::int64_t>(values.Count());
        }
        benchmark::DoNotOptimize(count);
    }
    state.counters["values"] = static_cast<double>(count);
    state.SetBytesProcessed(state.iterations() * FileBytes(path));
    SetMemoryCounter(state);
}
BENCHMARK(BM_ReadAndSplit)->Unit(benchmark::kMillisecond);

// The same through record assembly (multi-line on, header), as the row reader uses it; Ansi
// decoding shows the cost of converting every block.
void BM_ReadRecords(benchmark::State& state) {
    const std::string& path = CsvFile();
    const std::string encoding = state.range(0) == 0 ? "UTF-8" : "Ansi";
    std::int64_t count = 0;
    for (auto _ : state) {
        TBlockTextReader reader;
        reader.Open(path);
        reader.SetEncodingName(encoding);
        TTxtRecordReader records(reader);
        records.SetDelimiter(U',');
        records.SetQuoteChar(U'"');
        records.SetMultiLine(true);
        records.SetColumnCount(8);
        count = 0;
        while (records.Next()) count += static_cast<std::int64_t>(records.Values().Count());
        benchmark::DoNotOptimize(count);
    }
    state.SetLabel(encoding);
    state.counters["values"] = static_cast<double>(count);
    state.SetBytesProcessed(state.iterations() * FileBytes(path));
    SetMemoryCounter(state);
}
BENCHMARK(BM_ReadRecords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One record whose quoted value spans N lines (a long memo text): assembly must stay linear in
// the record's size; the reported complexity shows it.
void BM_LongQuotedValue(benchmark::State& state) {
    const auto lines = static_cast<int>(state.range(0));
    const std::string path = "/tmp/dalvera_bench_long_value_" + std::to_string(lines) + ".csv";
    {
        std::ofstream out(path, std::ios::binary);
        out << "1,\"";
        for (int i = 0; i < lines; ++i) out << "line " << i << " of a long note, with \"\"quotes\"\"\r\n";
        out << "end\",2\r\n";
    }
    std::int64_t bytes = 0;
    for (auto _ : state) {
        TBlockTextReader reader;
        reader.Open(path);
        reader.SetEncodingName("UTF-8");
        TTxtRecordReader records(reader);
        records.SetDelimiter(U',');
        records.SetQuoteChar(U'"');
        records.SetMultiLine(true);
        records.SetColumnCount(3);
        if (!records.Next() || records.Values().Count() != 3) state.SkipWithError("record not assembled");
        bytes = static_cast<std::int64_t>(records.Values().ToVector()[1].size());
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["value_bytes"] = static_cast<double>(bytes);
    state.SetComplexityN(lines);
    std::remove(path.c_str());
}
BENCHMARK(BM_LongQuotedValue)->RangeMultiplier(4)->Range(1024, 65536)->Unit(benchmark::kMillisecond)->Complexity();

void BM_DetectDate(benchmark::State& state) {
    TDateFormatDetector detector;
    const char* values[] = {"01/02/2020", "2020-01-02T03:04:05Z", "15-Jan-20", "43831.5", "not a date"};
    std::size_t i = 0;
    for (auto _ : state) {
        std::string format = detector.DetectValueFormat(values[i++ % 5]);
        benchmark::DoNotOptimize(format);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetectDate);

}  // namespace
