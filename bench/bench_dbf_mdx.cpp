// MDX index: adding random keys inside one update, and building a tag bottom-up from sorted
// entries (REINDEX). Keys are 20-byte character keys; reported as items (keys) per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dbf/index/mdx/UMDXFile.h"
#include "UBenchSupport.h"

namespace {

using namespace dalvera;

constexpr std::uint32_t kKeys = 1000000;
constexpr std::uint16_t kKeyLength = 20;

using dalvera::bench::TempFolder;

std::string RandomKeys() {
    std::mt19937_64 rng(42);
    std::string keys(static_cast<std::size_t>(kKeys) * kKeyLength, ' ');
    for (char& c : keys) c = static_cast<char>('A' + rng() % 26);
    return keys;
}

TDBFIndexTagInfo CharTag() {
    TDBFIndexTagInfo tag;
    tag.name.assign(1, 'K');  // (assigning a literal trips a false -Wrestrict of GCC 12 here)
    tag.expression = tag.name;
    tag.keyType = 'C';
    tag.keyLength = kKeyLength;
    return tag;
}

TDBFIndexFileParams Params() {
    TDBFIndexFileParams p;
    p.tableName = "BENCH";
    p.format = TDBFFormat::dfdBaseV;
    return p;
}

void BM_MDXAddRandomKeys(benchmark::State& state) {
    const std::string folder = TempFolder();
    const std::string path = folder + "/bench.mdx";
    const std::string keys = RandomKeys();
    for (auto _ : state) {
        TMDXFile f(path);
        f.Create(Params());
        const int tag = f.AddTag(CharTag());
        f.BeginUpdate();
        for (std::uint32_t i = 0; i < kKeys; ++i)
            f.AddKey(tag, i + 1, reinterpret_cast<const std::uint8_t*>(keys.data()) + std::size_t{i} * kKeyLength);
        f.EndUpdate();
        f.Close();
    }
    ::unlink(path.c_str());
    ::rmdir(folder.c_str());
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_MDXAddRandomKeys)->Unit(benchmark::kMillisecond);

void BM_MDXBuildSortedKeys(benchmark::State& state) {
    const std::string folder = TempFolder();
    const std::string path = folder + "/bench.mdx";
    const std::string random = RandomKeys();
    std::vector<std::string_view> views;
    for (std::uint32_t i = 0; i < kKeys; ++i) views.emplace_back(random.data() + std::size_t{i} * kKeyLength, kKeyLength);
    std::sort(views.begin(), views.end());
    std::string keys;
    for (std::string_view v : views) keys.append(v);
    std::vector<std::uint32_t> recNos(kKeys);
    for (std::uint32_t i = 0; i < kKeys; ++i) recNos[i] = i + 1;
    for (auto _ : state) {
        TMDXFile f(path);
        f.Create(Params());
        const int tag = f.AddTag(CharTag());
        f.Build(tag, keys, recNos);
        f.Close();
    }
    ::unlink(path.c_str());
    ::rmdir(folder.c_str());
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_MDXBuildSortedKeys)->Unit(benchmark::kMillisecond);

}  // namespace
