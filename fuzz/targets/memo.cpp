// Every memo file reader on bytes. Input: one byte choosing the layout (low three bits) and
// whether to append (bit 7), one byte n, n pairs of (u32 block, u32 length) to read, then the
// memo file. Without pairs, every block from 0 to 63 is read with a record length of 64 and
// one of 2^32 - 1. With bit 7 a memo is appended and must read back unchanged.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "dbf/memo/UDBFClipperMemo.h"
#include "dbf/memo/UDBFFoxProMemo.h"
#include "dbf/memo/UDBFHiPerSixMemo.h"
#include "dbf/memo/UDBFIVMemo.h"
#include "dbf/memo/UDBFMemoFile.h"
#include "platform/UExceptions.h"

using namespace dalvera;
using namespace dalvera::fuzz;

namespace {

std::unique_ptr<TDBFMemoFile> NewMemo(std::size_t kind, const std::string& path) {
    switch (kind) {
        case 0: return std::make_unique<TDBFMemoFile>(path);
        case 1: return std::make_unique<TDBFIVMemo>(path);
        case 2: return std::make_unique<TDBFClipperMemo>(path);
        case 3: return std::make_unique<TDBFFoxProMemo>(path);
        default: return std::make_unique<TDBFHiPerSixMemo>(path);
    }
}

void ReadOne(TDBFMemoFile& memo, std::uint32_t block, std::uint32_t length, std::string& out) {
    try {
        bool isText = true;
        memo.Read(block, length, out, &isText);
    } catch (const EDalveraError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFuzzInput in(data, size);
    const std::uint8_t mode = in.Byte();
    const std::size_t kind = (mode & 7u) % 5;
    const bool append = (mode & 0x80u) != 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reads(in.Byte());
    for (auto& r : reads) {
        r.first = in.U32();
        r.second = in.U32();
    }
    TScratchFolder& scratch = TScratchFolder::Instance();
    scratch.Clear();
    const std::string path = scratch.Write("m.memo", in.TakeRest());

    std::unique_ptr<TDBFMemoFile> memo = NewMemo(kind, path);
    try {
        memo->Open(append);
    } catch (const EDalveraError&) {
        return 0;
    }
    std::string out;
    if (reads.empty()) {
        for (std::uint32_t block = 0; block < 64; ++block) {
            ReadOne(*memo, block, 64, out);
            ReadOne(*memo, block, 0xFFFFFFFFu, out);
        }
    } else {
        for (const auto& [block, length] : reads) ReadOne(*memo, block, length, out);
    }
    if (append) {
        // No 0x1A: the dBase III layout cannot hold it. The memo spans several blocks.
        std::string text;
        for (int i = 0; i < 40; ++i) text += "memo line " + std::to_string(i) + "\r\n";
        std::uint32_t block = 0;
        try {
            block = memo->Write(text);
        } catch (const EDalveraError&) {
            return 0;
        }
        memo->Read(block, static_cast<std::uint32_t>(text.size()), out);
        if (out != text)
            Fail("memo appended at block " + std::to_string(block) + " reads back as " + std::to_string(out.size()) +
                 " bytes, not " + std::to_string(text.size()));
    }
    return 0;
}
