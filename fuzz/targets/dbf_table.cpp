// A table file from bytes: the input is the table, optionally followed by the separator
// kMemoSeparator and the bytes of its memo file. The table is opened read-only with the dialect
// its header detects and then as another dialect (a table given the wrong dialect on the command
// line), and every field of every record is decoded in each of the value forms.
// Errors the engine raises for a damaged file are the expected outcome; any other exception, a
// sanitizer report or a hang is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <functional>
#include <string_view>

#include "FuzzSupport.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "dbf/table/UDBFFormatDetect.h"
#include "platform/UExceptions.h"
#include "platform/UFileUtil.h"
#include "platform/UStrUtil.h"

using namespace dalvera;
using namespace dalvera::fuzz;

namespace {

constexpr std::string_view kMemoSeparator = "\n#MEMO#\n";
// Bounds the work one input can ask for: a header may announce millions of records.
constexpr int kMaxRecords = 4096;

void ReadAll(TDBFDBase& table) {
    for (int i = 0; i < table.GetFieldCount(); ++i) {
        table.DescribeField(i);
        table.GetFieldNullable(i);
    }
    TDBFValue value;
    int records = 0;
    for (table.First(); !table.Eof() && records < kMaxRecords; table.Next(), ++records) {
        if (!table.ReadRecord()) break;
        table.GetRecordDeleted();
        for (int i = 0; i < table.GetFieldCount(); ++i) {
            // A value that cannot be decoded fails alone; the next field is still read.
            try {
                table.GetFieldNull(i);
                table.GetFieldValue(i, value);
                table.GetFieldAsString(i);
                table.GetFieldAsFloat(i, true);
            } catch (const EDalveraError&) {
            }
        }
    }
    // Random access to the last record and past the end.
    const std::int64_t count = table.GetRecordCount();
    if (count > 0) {
        table.SetRecno(count - 1);
        table.ReadRecord();
    }
}

void OpenAs(const std::string& folder, const std::string& tableName, TDBFFormat format, bool ignoreDataErrors,
            const std::string_view* memo) {
    std::unique_ptr<TDBFDBase> table;
    try {
        table = NewDBFHandler(folder, tableName, format);
    } catch (const EDalveraError&) {
        return;
    }
    // Without a memo part the memo file is missing, which a table must also survive.
    const std::string memoName = ChangeFileExt(tableName, LowerCase(table->GetMemoExt()));
    if (memo) TScratchFolder::Instance().Write(memoName, *memo);
    table->Options().ignoreDataErrors = ignoreDataErrors;
    table->Options().allFieldsAsNullable = true;
    try {
        table->Open(true, false);
        ReadAll(*table);
        table->Close();
    } catch (const EDalveraError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t sep = input.find(kMemoSeparator);
    const std::string_view tableBytes = input.substr(0, sep);
    const std::string_view memoBytes =
        sep == std::string_view::npos ? std::string_view() : input.substr(sep + kMemoSeparator.size());
    const std::string_view* memo = sep == std::string_view::npos ? nullptr : &memoBytes;

    TScratchFolder& scratch = TScratchFolder::Instance();
    scratch.Clear();
    const std::string tableName = "t.dbf";
    const std::string path = scratch.Write(tableName, tableBytes);

    TDBFFormat detected = TDBFFormat::dfAuto;
    try {
        detected = DetectDBFFormat(path);
    } catch (const EDalveraError&) {
    }
    if (detected != TDBFFormat::dfAuto) OpenAs(scratch.Path(), tableName, detected, false, memo);
    // One other dialect per input, picked by the input's hash: every dialect meets every kind of
    // file over a run, at a fraction of the cost of opening each file nine times.
    constexpr std::size_t kDialects =
        static_cast<std::size_t>(TDBFFormat::dfClipper) - static_cast<std::size_t>(TDBFFormat::dfdBaseIII) + 1;
    const auto other = static_cast<TDBFFormat>(static_cast<std::size_t>(TDBFFormat::dfdBaseIII) +
                                               std::hash<std::string_view>{}(input) % kDialects);
    if (other != detected) OpenAs(scratch.Path(), tableName, other, true, memo);
    return 0;
}
