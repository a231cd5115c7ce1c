// Cost of converting one value for a DBF destination: a date text under its field's format (the
// ISO form, which is read without its pattern, and others) and under "detect per record", which
// adds the detection; a spreadsheet serial date; number texts in the decimal-comma and the plain
// format.
#include <benchmark/benchmark.h>

#include <string>

#include "values/UDBFDateFormatParser.h"
#include "values/UNumberFormatParser.h"

using namespace dalvera;

namespace {

void ConvertDate(benchmark::State& state, const char* value, const char* format) {
    TDBFDateFormatParser parser;
    const std::string text = value;
    for (auto _ : state) benchmark::DoNotOptimize(parser.ConvertText(text, format));
    state.SetItemsProcessed(state.iterations());
}

void BM_ConvertDateIso(benchmark::State& state) { ConvertDate(state, "2020-01-31", "yyyy-mm-dd"); }
void BM_ConvertDateDayFirst(benchmark::State& state) { ConvertDate(state, "31.01.2020 10:11:12", "dd.mm.yyyy hh24:mi:ss"); }
void BM_ConvertDateIsoWithOffset(benchmark::State& state) {
    ConvertDate(state, "2020-01-31T10:11:12.123+01:00", "yyyy-mm-ddThh24:mi:ss.fffTZR");
}
void BM_ConvertDateMonthName(benchmark::State& state) { ConvertDate(state, "15 Jan 2020", "dd mon yyyy"); }
void BM_ConvertDateExcel(benchmark::State& state) { ConvertDate(state, "43831.5", "Excel DateTime"); }
void BM_ConvertDateDetectPerRecord(benchmark::State& state) { ConvertDate(state, "31.01.2020 10:11:12", kDetectPerRecord); }

void ConvertNumber(benchmark::State& state, const char* value, TNumberFormat format) {
    const TNumberFormatParser parser;
    const std::string text = value;
    for (auto _ : state) benchmark::DoNotOptimize(parser.ConvertNumber(text, format, "DB"));
    state.SetItemsProcessed(state.iterations());
}

void BM_ConvertNumberDecimalComma(benchmark::State& state) { ConvertNumber(state, "1.234.567,89", TNumberFormat::nfNethedland); }
void BM_ConvertNumberNormal(benchmark::State& state) { ConvertNumber(state, "1234567.89", TNumberFormat::nfNormal); }

void BM_DetectNumberFormat(benchmark::State& state) {
    const TNumberFormatParser parser;
    const std::string text = "1.234.567,89";
    for (auto _ : state) benchmark::DoNotOptimize(parser.DetectNumberFormat(text));
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_ConvertDateIso);
BENCHMARK(BM_ConvertDateDayFirst);
BENCHMARK(BM_ConvertDateIsoWithOffset);
BENCHMARK(BM_ConvertDateMonthName);
BENCHMARK(BM_ConvertDateExcel);
BENCHMARK(BM_ConvertDateDetectPerRecord);
BENCHMARK(BM_ConvertNumberDecimalComma);
BENCHMARK(BM_ConvertNumberNormal);
BENCHMARK(BM_DetectNumberFormat);
