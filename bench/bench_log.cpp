// Appending run-log lines: one open-lock-write-close per line, as every outputer line costs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/ULog.h"

static void BM_AppendLineToFile(benchmark::State& state) {
    const std::string file = "/tmp/dalvera-bench-log-" + std::to_string(::getpid()) + ".log";
    const std::string text = "[info]\tRecord 123456 converted into table ORDERS";
    for (auto _ : state) dalvera::AppendLineToFile(file, text);
    state.SetItemsProcessed(state.iterations());
    std::remove(file.c_str());
}
BENCHMARK(BM_AppendLineToFile);

static void BM_MemoryLogAppend(benchmark::State& state) {
    dalvera::TMemoryLogAppender log(524288);
    const std::string text = "[debug]\tRead block of 65536 bytes";
    for (auto _ : state) log.Append(text);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemoryLogAppend);
