/*
 * Adds the DBF steps around a load: how rows are written for each load type, opening the table for
 * writing before any work, a trial read before preparing, and the notes returned after each item.
 * AfterItem finds the table file in the connection's folder. After a successful "Replace" it
 * either packs the file or counts its deleted records straight from the header and the record
 * flags. It then compares each companion file's size with the connection's file size limit. The
 * helpers in the unnamed namespace read files on disk directly rather than through the connection.
 */
#include "destination/UDBFWriter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "dbf/core/UDBFCompanion.h"
#include "destination/UTableStruct.h"
#include "platform/UExceptions.h"
#include "platform/UFileUtil.h"
#include "platform/ULog.h"
#include "platform/UStrUtil.h"

namespace dalvera {

namespace {

// What the header of a table file counts, and how many of those records are flagged deleted.
struct TTableFill {
    // True only when every record the header counts was read; otherwise records and deleted hold
    // the counts of the whole batches read so far.
    bool read = false;
    std::uint64_t records = 0;
    std::uint64_t deleted = 0;
    std::uint32_t recLen = 0;
};

// Reads the 12-byte header: the record count as 32-bit little-endian at offset 4, the start of the
// records at 8 and the record length at 10. It then walks the records and counts those whose first
// byte is '*'. A short header, a zero record length or a failed seek leaves read false.
TTableFill ReadTableFill(const std::string& path) {
    TTableFill fill;
    std::ifstream in(path, std::ios::binary);
    unsigned char h[12];
    if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return fill;
    // Byte 7 is widened to 64 bits before its shift, so a count of 2^31 or more stays positive;
    // bytes 10 27 00 00 give 10000.
    const std::uint64_t numRecs = h[4] | (h[5] << 8) | (h[6] << 16) | (std::uint64_t{h[7]} << 24);
    const std::uint32_t dataOffset = h[8] | (h[9] << 8);
    fill.recLen = h[10] | (h[11] << 8);
    if (fill.recLen == 0 || !in.seekg(dataOffset)) return fill;
    // Whole records a megabyte at a time; only their first byte (the deletion flag) is looked at.
    const std::size_t perRead = std::max<std::size_t>(1, (std::size_t{1} << 20) / fill.recLen);
    // With 100-byte records this is 10485 records in a 1048500-byte buffer; a record longer than a
    // megabyte is still read one at a time.
    std::vector<char> buffer(perRead * fill.recLen);
    while (fill.records < numRecs) {
        // The last read takes only the records left: 25000 records of 100 bytes are read as 10485,
        // 10485 and 4030.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(perRead, numRecs - fill.records));
        // A file shorter than its header claims ends the walk here with read still false.
        if (!in.read(buffer.data(), static_cast<std::streamsize>(n * fill.recLen))) return fill;
        for (std::size_t k = 0; k < n; ++k)
            if (buffer[k * fill.recLen] == '*') ++fill.deleted;
        fill.records += n;
    }
    fill.read = true;
    return fill;
}

// A missing or unreadable file counts as 0 bytes instead of throwing, so the notes can still be
// built.
std::uint64_t SizeOf(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

// "1.50 GiB" or "12.3 MiB".
std::string Amount(std::uint64_t bytes) {
    char text[32];
    // From 1 GiB up the text is in GiB with two decimals, below it in MiB with one: 1610612736
    // bytes give "1.50 GiB" and 3145728 give "3.0 MiB".
    if (bytes >= (std::uint64_t{1} << 30))
        std::snprintf(text, sizeof text, "%.2f GiB", static_cast<double>(bytes) / (1 << 30));
    else
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

}  // namespace

// Returns the notes for the caller to log. An item without a structure or a query, or with a
// closed connection, yields none.
std::vector<std::string> TDBFWriter::AfterItem(bool succeeded, bool packAfterReplace) {
    std::vector<std::string> notes;
    if (FStruct == nullptr || !FQuery) return notes;
    TUniConnection& connection = Query().Connection();
    if (!connection.Connected()) return notes;
    std::string name = Trim(FStruct->TableName);
    // A table name ending in ".dbf" in any case loses that ending, so "Orders.DBF" and "Orders"
    // look for the same file.
    if (name.size() > 4 && SameText(name.substr(name.size() - 4), ".dbf")) name.resize(name.size() - 4);
    const std::string table = FindCompanionFile(IncludeTrailingPathDelimiter(connection.Database) + name + ".DBF", ".DBF");
    // When the lookup in the connection's folder finds no table file, there is nothing to measure
    // and no notes are made.
    if (table.empty()) return notes;
    // Packing and the deleted-record note concern "Replace" only; the size check further down runs
    // for every load type.
    if (SameText(LoadType(), "replace")) {
        if (packAfterReplace && succeeded) {
            // The size is taken before PACK so that the note can show how many bytes packing gave
            // back.
            const std::uint64_t before = SizeOf(table);
            TUniQuery& query = Query();
            query.SetSQL("PACK " + FCreator.QualifiedTableName());
            query.Execute();
            notes.push_back("PackAfterReplace: table " + name + " packed, " + table + " " + std::to_string(before) + " -> " +
                     std::to_string(SizeOf(table)) + " bytes");
        } else {
            // The note appears only when deleted records outnumber live ones: 900 deleted of 1000
            // records gives 900 > 100 and a note.
            const TTableFill fill = ReadTableFill(table);
            const std::uint64_t live = fill.records - fill.deleted;
            if (fill.read && fill.deleted > live)
                notes.push_back("Table " + name + " holds " + std::to_string(fill.deleted) + " deleted records and " +
                         std::to_string(live) + " live ones after \"Replace\": " + table + " is " +
                         std::to_string(SizeOf(table)) + " bytes, of which " +
                         std::to_string(fill.deleted * fill.recLen) +
                         " bytes are deleted records. Give the room back with the statement PACK " + name +
                         ", or with PackAfterReplace=1 in the session.");
        }
    }
    // Tables that grow with every run meet the limit some night: say so while there is room.
    const std::string limitText = connection.Option("FileSizeLimit");
    // An empty FileSizeLimit option falls back to kDBFFileSizeLimit; any other text is read as a
    // byte count.
    const std::uint64_t limit = limitText.empty() ? kDBFFileSizeLimit : std::stoull(limitText);
    // The table file itself is checked along with its memo and index files; an extension the table
    // lacks is skipped.
    for (const char* ext : {".DBF", ".DBT", ".FPT", ".SMT", ".MDX", ".CDX"}) {
        const std::string file = FindCompanionFile(table, ext);
        if (file.empty()) continue;
        const std::uint64_t size = SizeOf(file);
        // Dividing before multiplying keeps the product from overflowing; a limit of 2147483648
        // warns above 1610612736 bytes.
        if (size > limit / 4 * 3)
            notes.push_back("Warning: file " + file + " is " + std::to_string(size) + " bytes (" + Amount(size) +
                     ") after the run, above three quarters of the size limit of " + FileSizeLimitText(limit) +
                     "; the table takes no record that would make a file reach the limit.");
    }
    return notes;
}

// Compares the load type case-insensitively. "Upsert" gets update-then-insert, "Append" and
// "Replace" get batches, and any other type (such as "Update") gets one statement per row.
void TDBFWriter::ChooseExecutorKind() {
    const std::string type = LowerCase(LoadType());
    if (type == "upsert")
        FExecutorKind = "simple_upsert";
    else if (type == "append" || type == "replace")
        FExecutorKind = "batch_operate";
    else
        FExecutorKind = "one_by_one";
}

void TDBFWriter::OnBeforeWork() {
    if (FStruct == nullptr) return;
    try {
        Query().Connection().Session().PrepareTableWrite(FStruct->TableName);
    } catch (const std::exception& e) {
        // The error is rethrown with the qualified table name so that it tells which table could
        // not be opened for writing.
        throw EDalveraError("TDBFWriter.OnBeforeWork: " + FCreator.QualifiedTableName() + "\r\n" + e.what());
    }
}

void TDBFWriter::BeforePrepare() {
    // "Replace" skips the trial read. Otherwise opening and closing at once only checks that the
    // table can be read, and a failure is logged while the work goes on.
    if (LowerCase(LoadType()) == "replace") return;
    try {
        TUniQuery& query = Query();
        query.SetSQL("select * from " + FCreator.QualifiedTableName());
        query.Open();
        query.Close();
    } catch (const std::exception& e) {
        TLog::GetLogger().Error(std::string("TDBFWriter.BeforePrepare: ") + e.what());
    }
}

}  // namespace dalvera
