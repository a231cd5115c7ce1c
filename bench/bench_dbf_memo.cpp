// Appending and reading records with a memo field through the DBF table handler, for each memo
// file layout (dBase III DBT, dBase IV DBT, FoxPro FPT, HiPer-Six SMT). Memos are the argument's
// size in bytes. Reported as items (records) and bytes per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dbf/dialects/UDBFFileClass.h"
#include "UBenchSupport.h"

namespace {

using namespace dalvera;

using dalvera::bench::TempFolder;

TDBFMembers Columns() {
    TDBFMembers m;
    TDBFColumnDef key;
    key.name = "K";
    key.typeName = "NUMERIC";
    key.length = 10;
    TDBFColumnDef memo;
    memo.name = "NOTES";
    memo.typeName = "MEMO";
    m.columns = {key, memo};
    return m;
}

constexpr int kRecords = 2000;

void RemoveTable(const std::string& folder) {
    for (const char* f : {"/m.dbf", "/m.dbt", "/m.fpt", "/m.smt"}) ::unlink((folder + f).c_str());
}

void BM_AppendMemo(benchmark::State& state, TDBFFormat format) {
    const std::string folder = TempFolder();
    const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        auto t = NewDBFHandler(folder, "m.dbf", format);
        t->CreateTable(Columns());
        for (int i = 0; i < kRecords; ++i) t->InsertRecord({TDBFValue::Integer(i), TDBFValue::Text(text)});
        t->Close();
        state.PauseTiming();
        RemoveTable(folder);
        state.ResumeTiming();
    }
    ::rmdir(folder.c_str());
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetBytesProcessed(state.iterations() * kRecords * state.range(0));
}

void BM_ReadMemo(benchmark::State& state, TDBFFormat format) {
    const std::string folder = TempFolder();
    const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
    {
        auto t = NewDBFHandler(folder, "m.dbf", format);
        t->CreateTable(Columns());
        for (int i = 0; i < kRecords; ++i) t->InsertRecord({TDBFValue::Integer(i), TDBFValue::Text(text)});
        t->Close();
    }
    auto t = NewDBFHandler(folder, "m.dbf", format);
    t->Open(true, false);
    TDBFValue v;
    for (auto _ : state) {
        for (t->First(); !t->Eof(); t->Next()) {
            t->ReadRecord();
            t->GetFieldValue(1, v);
            benchmark::DoNotOptimize(v.s.data());
        }
    }
    t->Close();
    RemoveTable(folder);
    ::rmdir(folder.c_str());
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetBytesProcessed(state.iterations() * kRecords * state.range(0));
}

BENCHMARK_CAPTURE(BM_AppendMemo, dBaseIII, TDBFFormat::dfdBaseIII)->Arg(100)->Arg(10000);
BENCHMARK_CAPTURE(BM_AppendMemo, dBaseV, TDBFFormat::dfdBaseV)->Arg(100)->Arg(10000);
BENCHMARK_CAPTURE(BM_AppendMemo, FoxPro2, TDBFFormat::dfFoxPro2)->Arg(100)->Arg(10000);
BENCHMARK_CAPTURE(BM_AppendMemo, HiPerSix, TDBFFormat::dfHiPerSix)->Arg(100)->Arg(10000);
BENCHMARK_CAPTURE(BM_ReadMemo, dBaseIII, TDBFFormat::dfdBaseIII)->Arg(100)->Arg(10000);
BENCHMARK_CAPTURE(BM_ReadMemo, FoxPro2, TDBFFormat::dfFoxPro2)->Arg(100)->Arg(10000);

}  // namespace
