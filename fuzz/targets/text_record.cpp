// The text source on file bytes: the block reader, the record reader with every option, and the
// parse-option guesses. Input: six option bytes, then the file.
//   0 delimiter: ',' TAB ' ' ';' '|' none, U+00A7 (two UTF-8 bytes) or the byte itself
//   1 quote character: '"' '\'' none, or the byte itself
//   2 bit 0 multi-line, bit 1 header, bits 2-4 encoding (Auto Detect, UTF-8, Unicode, Unicode Big
//     Endian, Ansi)
//   3 column count (low four bits)
//   4 block size (16 + the byte)
//   5 start offset (low four bits)
// Properties checked: a file reads as the same lines whatever the block size; a record holds at
// least the column count of values, with multi-line records on or off.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/UExceptions.h"
#include "textsource/UBlockTextReader.h"
#include "textsource/UTxtReadParser.h"
#include "textsource/UTxtRecordReader.h"

using namespace dalvera;
using namespace dalvera::fuzz;

namespace {

// Bounds the work one input can ask for.
constexpr int kMaxLines = 100000;

const char* const kEncodings[] = {"Auto Detect", "UTF-8", "Unicode", "Unicode Big Endian", "Ansi"};

std::vector<std::string> Lines(TBlockTextReader& reader) {
    std::vector<std::string> lines;
    while (reader.HasMore() && static_cast<int>(lines.size()) < kMaxLines) {
        reader.ReadLine();
        lines.emplace_back(reader.CurrentLine());
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFuzzInput in(data, size);
    const std::uint8_t d = in.Byte();
    const char32_t delimiters[] = {U',', U'\t', U' ', U';', U'|', 0, U'\u00A7'};
    const char32_t delimiter = d < 7 ? delimiters[d] : d;
    const std::uint8_t q = in.Byte();
    const char32_t quote = q == 0 ? U'"' : q == 1 ? U'\'' : q == 2 ? 0 : q;
    const std::uint8_t flags = in.Byte();
    const bool multiLine = (flags & 1) != 0, header = (flags & 2) != 0;
    const std::string encoding = kEncodings[((flags >> 2) & 7) % 5];
    const int columnCount = in.Byte() & 15;
    const std::size_t blockSize = 16 + in.Byte();
    const int start = in.Byte() & 15;

    TScratchFolder& scratch = TScratchFolder::Instance();
    const std::string path = scratch.Write("source.txt", in.TakeRest());

    try {
        // Inputs are far below 64 KiB, so the large reader reads each file as one block.
        TBlockTextReader small(blockSize), large(64 << 10);
        small.Open(path);
        large.Open(path);
        small.SetEncodingName(encoding);
        large.SetEncodingName(encoding);
        small.SetStartPosition(start);
        large.SetStartPosition(start);
        if (Lines(small) != Lines(large)) Fail("the lines differ with a block size of " + std::to_string(blockSize));

        small.Reset();
        TTxtRecordReader records(small);
        records.SetDelimiter(delimiter);
        records.SetQuoteChar(quote);
        records.SetMultiLine(multiLine);
        records.SetHeader(header);
        records.SetColumnCount(columnCount);
        for (int n = 0; n < kMaxLines && records.Next(); ++n) {
            if (records.Values().Count() < static_cast<std::size_t>(records.ColumnCount()))
                Fail("record " + std::to_string(records.RecordNo()) + " has " + std::to_string(records.Values().Count()) +
                     " values, fewer than the column count " + std::to_string(records.ColumnCount()));
        }

        TTxtReadParser guesses;
        TTxtParseParams params;
        params.FileName = path;
        params.EncodingName = encoding;
        params.StartRow = 1 + start;
        params.MultiLine = multiLine;
        guesses.Update(params);
        params.Header = !guesses.DetectedHeader();
        guesses.Update(params);
    } catch (const EDalveraError&) {
    }
    return 0;
}
