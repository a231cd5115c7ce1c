// The CDX index file's two bulk paths: adding 1,000,000 random 20-byte character keys inside
// one update (what appending rows to a table with one tag costs per row), and building a tag of
// 1,000,000 sorted keys bottom-up (what REINDEX costs). Reported as keys per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "dbf/index/cdx/UCDXFile.h"
#include "UBenchSupport.h"

namespace {

using namespace dalvera;

constexpr std::size_t kKeys = 1000000;
constexpr std::size_t kKeyLength = 20;

using dalvera::bench::TempFolder;

// Keys of 20 letters and digits, blank padded after 12..20 characters.
std::string RandomKeys() {
    std::mt19937 rng(42);
    std::string keys(kKeys * kKeyLength, ' ');
    for (std::size_t i = 0; i < kKeys; ++i) {
        const std::size_t n = 12 + rng() % 9;
        for (std::size_t j = 0; j < n; ++j) keys[i * kKeyLength + j] = "0123456789ABCDEFGHIJKLMNOPQRSTUV"[rng() % 32];
    }
    return keys;
}

TDBFIndexTagInfo Tag() {
    TDBFIndexTagInfo t;
    t.name = "NAME";
    t.expression = "NAME";
    t.keyType = 'C';
    t.keyLength = kKeyLength;
    return t;
}

void BM_CDXAddRandomKeys(benchmark::State& state) {
    const std::string keys = RandomKeys();
    const std::string dir = TempFolder();
    const std::string path = dir + "/t.cdx";
    for (auto _ : state) {
        state.PauseTiming();
        TCDXFile f(path);
        f.Create(TDBFIndexFileParams{});
        f.AddTag(Tag());
        state.ResumeTiming();
        f.BeginUpdate();
        for (std::size_t i = 0; i < kKeys; ++i)
            f.AddKey(0, static_cast<std::uint32_t>(i + 1), reinterpret_cast<const std::uint8_t*>(keys.data()) + i * kKeyLength);
        f.EndUpdate();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kKeys));
    unlink(path.c_str());
    rmdir(dir.c_str());
}
BENCHMARK(BM_CDXAddRandomKeys)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CDXBuildSortedKeys(benchmark::State& state) {
    const std::string random = RandomKeys();
    std::vector<std::uint32_t> order(kKeys);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return random.compare(a * kKeyLength, kKeyLength, random, b * kKeyLength, kKeyLength) < 0;
    });
    std::string keys;
    keys.reserve(random.size());
    std::vector<std::uint32_t> recNos;
    for (std::uint32_t i : order) {
        keys.append(random, i * kKeyLength, kKeyLength);
        recNos.push_back(i + 1);
    }
    const std::string dir = TempFolder();
    const std::string path = dir + "/t.cdx";
    for (auto _ : state) {
        state.PauseTiming();
        TCDXFile f(path);
        f.Create(TDBFIndexFileParams{});
        f.AddTag(Tag());
        state.ResumeTiming();
        f.Build(0, keys, recNos);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kKeys));
    unlink(path.c_str());
    rmdir(dir.c_str());
}
BENCHMARK(BM_CDXBuildSortedKeys)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
