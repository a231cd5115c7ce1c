// Index files keep nodes between calls and updates: a second handle on the same file (as another
// process holding the table's write lock would) changes the tree between two updates of the first,
// and everything the first does afterwards builds on the file as it is, not on its kept nodes.
// A stable stretch (SetStable) trusts what it read from call to call; the next stretch reads the
// file again, whatever changed in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dbf/index/cdx/UCDXFile.h"
#include "dbf/index/mdx/UMDXFile.h"
#include "support/UTestSupport.h"
#include "UDBFIndexTestUtil.h"

namespace dalvera {
namespace {

using namespace dalvera::test;

constexpr std::uint16_t kKeyLength = 8;

struct TKind {
    const char* name;
    TDBFFormat format;
    const char* file;
    std::unique_ptr<TDBFIndexFile> (*make)(const std::string& path);
};

void PrintTo(const TKind& kind, std::ostream* os) { *os << kind.name; }

std::unique_ptr<TDBFIndexFile> MakeMDX(const std::string& path) { return std::make_unique<TMDXFile>(path); }
std::unique_ptr<TDBFIndexFile> MakeCDX(const std::string& path) { return std::make_unique<TCDXFile>(path); }

TDBFIndexFileParams Params(TDBFFormat format) {
    TDBFIndexFileParams p;
    p.tableName = "T";
    p.langDrv = 0x03;
    p.format = format;
    return p;
}

// A handle on an existing file with its one C tag ready (a CDX file does not store the key type).
std::unique_ptr<TDBFIndexFile> OpenHandle(const TKind& kind, const std::string& path) {
    std::unique_ptr<TDBFIndexFile> f = kind.make(path);
    f->Open(true, Params(kind.format));
    if (f->Tag(0).keyType == 0) f->SetTagKeyType(0, 'C', false);
    return f;
}

// A new index file with the one character tag K.
void CreateOneTag(const TKind& kind, const std::string& path) {
    std::unique_ptr<TDBFIndexFile> made = kind.make(path);
    made->Create(Params(kind.format));
    TDBFIndexTagInfo tag;
    tag.name = tag.expression = "K";
    tag.keyType = 'C';
    tag.keyLength = kKeyLength;
    made->AddTag(tag);
    made->Close();
}

// The entries both handles change, kept as a rebuild would order them (keys are distinct).
class TModel {
public:
    explicit TModel(unsigned seed) : FRng(seed) {}

    std::string NewKey() {
        for (;;) {
            char text[16];
            std::snprintf(text, sizeof text, "%08u", static_cast<unsigned>(FRng() % 100000000u));
            if (FKeys.insert(text).second) return text;
        }
    }
    void Add(TDBFIndexFile& f, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::string key = NewKey();
            ASSERT_TRUE(f.AddKey(0, ++FLastRecNo, Bytes(key)));
            FEntries.emplace(key, FLastRecNo);
        }
    }
    // Deletes entries picked at random; every one must be found, wherever it was added.
    void Delete(TDBFIndexFile& f, std::size_t count) {
        for (std::size_t i = 0; i < count && !FEntries.empty(); ++i) {
            auto it = FEntries.begin();
            std::advance(it, static_cast<std::ptrdiff_t>(FRng() % FEntries.size()));
            ASSERT_TRUE(f.DeleteKey(0, it->second, Bytes(it->first))) << it->first << " " << it->second;
            FEntries.erase(it);
        }
    }
    TIndexEntries Expected() const { return TIndexEntries(FEntries.begin(), FEntries.end()); }

private:
    static const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }
    std::mt19937 FRng;
    std::set<std::string> FKeys;
    std::set<std::pair<std::string, std::uint32_t>> FEntries;
    std::uint32_t FLastRecNo = 0;
};

class IndexCache : public ::testing::TestWithParam<TKind> {};

TEST_P(IndexCache, KeptNodesFollowAnotherHandlesChanges) {
    const TKind& kind = GetParam();
    TTempDir dir;
    const std::string path = dir.File(kind.file);
    CreateOneTag(kind, path);
    std::unique_ptr<TDBFIndexFile> first = OpenHandle(kind, path);
    std::unique_ptr<TDBFIndexFile> second = OpenHandle(kind, path);
    TModel model(20261212);

    // Each round: an update of the first handle, then changes of the second between it and the
    // next one (outside and inside an update), so that nodes the first keeps were split, shrunk
    // or rewritten in the meantime.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        first->BeginUpdate();
        model.Add(*first, 1500);
        model.Delete(*first, 300);
        first->EndUpdate();
        ASSERT_EQ(ScanEntries(*first, 0), model.Expected());

        model.Add(*second, 200);
        model.Delete(*second, 200);
        second->BeginUpdate();
        model.Add(*second, 800);
        model.Delete(*second, 400);
        second->EndUpdate();
        if (HasFatalFailure()) return;

        // Calls outside an update see the second handle's changes too.
        model.Delete(*first, 50);
        model.Add(*first, 50);
        ASSERT_EQ(ScanEntries(*first, 0), model.Expected());
    }
    first->Close();
    second->Close();
    std::unique_ptr<TDBFIndexFile> fresh = OpenHandle(kind, path);
    EXPECT_EQ(ScanEntries(*fresh, 0), model.Expected());
}

// One update-less stretch of calls after another, stable (as while the table's write lock is held
// across calls); the second handle changes the tree between two of them, with no call of the
// first in between.
TEST_P(IndexCache, AStableStretchReadsWhatChangedBeforeIt) {
    const TKind& kind = GetParam();
    TTempDir dir;
    const std::string path = dir.File(kind.file);
    CreateOneTag(kind, path);
    std::unique_ptr<TDBFIndexFile> first = OpenHandle(kind, path);
    std::unique_ptr<TDBFIndexFile> second = OpenHandle(kind, path);
    TModel model(20261213);
    model.Add(*first, 2000);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        first->SetStable(true);
        model.Add(*first, 400);
        model.Delete(*first, 300);
        ASSERT_EQ(ScanEntries(*first, 0), model.Expected());
        first->SetStable(false);

        model.Add(*second, 700);
        model.Delete(*second, 500);
        if (HasFatalFailure()) return;
    }
    first->SetStable(true);
    ASSERT_EQ(ScanEntries(*first, 0), model.Expected());
    model.Delete(*first, 1000);
    EXPECT_EQ(ScanEntries(*first, 0), model.Expected());
}

INSTANTIATE_TEST_SUITE_P(Files, IndexCache,
                         ::testing::Values(TKind{"MDX", TDBFFormat::dfdBaseIV, "t.mdx", MakeMDX},
                                           TKind{"CDX", TDBFFormat::dfVisualFoxPro, "t.cdx", MakeCDX}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dalvera
