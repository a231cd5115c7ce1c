/*
 * Implements CheckTableConsistent. It opens the table read-only through the engine, checks the
 * header's record count against the file size, and collects each record as a '|'-joined row. When
 * the header flags a production index, CheckIndexes walks every tag on a copy of the folder and
 * compares the walks with a rebuild. On request it also compares the live rows with what a
 * python3-dbfread script prints. Escaped and the script's text() write CR and LF the same way, so
 * the two readers' rows compare as plain strings.
 */
#include "hardening/UTableCheck.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

#include "dbf/table/UDBFDBase.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "dbf/table/UDBFFormatDetect.h"
#include "dbf/io/UDBFIndexMark.h"
#include "dbf/UDBFIndexTestUtil.h"
#include "platform/UStrUtil.h"
#include "support/UTestSupport.h"

namespace dalvera::test {

namespace {

// CR and LF become the two-character sequences "\r" and "\n", so each row stays on one line and
// matches the dbfread script's output.
std::string Escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// The live records as python3-dbfread reads them, in the snapshot's record form.
// With countedOnly, dbfread reads no further than the records the header counts: dbfread reads
// records up to the end-of-file mark whatever the count says, and a writer killed between
// writing records and counting them in the header leaves such records behind the count, which
// are not part of the table.
std::string DbfreadLive(const std::string& path, bool countedOnly) {
    // The limit part replaces dbfread's open of the table file with an in-memory buffer of exactly
    // h.headerlen + h.numrecords * h.recordlen bytes, so records past the count are never seen.
    // Other files, such as the memo file, still open normally. It must come after the DBF object
    // is built, because it reads t.header and t.filename.
    const std::string limit =
        "import io\n"
        "h = t.header\n"
        "with open(sys.argv[1], 'rb') as f: data = f.read(h.headerlen + h.numrecords * h.recordlen)\n"
        "def counted_open(name, mode='r', *args, **kwargs):\n"
        "    if name == t.filename and 'b' in mode: return io.BytesIO(data)\n"
        "    return open(name, mode, *args, **kwargs)\n"
        "dbfread.dbf.open = counted_open\n";
    // text() turns None into "" and booleans into T or F, decodes bytes as latin-1, and escapes CR
    // and LF the way Escaped does. Fields whose names start with '_' are left out, and each record
    // is printed as one '|'-joined line.
    const std::string script =
        "import dbfread, sys\n"
        "def text(v):\n"
        "    if v is None: return ''\n"
        "    if v is True: return 'T'\n"
        "    if v is False: return 'F'\n"
        "    if isinstance(v, bytes): v = v.decode('latin-1')\n"
        "    return str(v).replace('\\r', '\\\\r').replace('\\n', '\\\\n')\n"
        "t = dbfread.DBF(sys.argv[1], encoding='cp1252')\n" +
        (countedOnly ? limit : std::string()) +
        "out = sys.stdout\n"
        "for r in t:\n"
        "    out.write('|'.join(text(v) for k, v in r.items() if not k.startswith('_')) + '\\n')\n";
    TTempDir dir;
    WriteFile(dir.File("read.py"), script);
    // The path is single-quoted for the shell. Stderr is merged into the output, so a Python error
    // surfaces as a mismatching row rather than being lost.
    return RunCommand("/usr/bin/python3 " + dir.File("read.py") + " '" + path + "' 2>&1");
}

// Reads n bytes little-endian, with n at most 4; for example, the bytes 0x90 0x01 give 400.
std::uint32_t LE(const std::string& bytes, std::size_t at, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v;
}

// The production index check of CheckTableConsistent, on a copy of the table's folder.
void CheckIndexes(const std::string& path, std::uint64_t numRecs, TTableSnapshot& snap) {
    const std::filesystem::path p(path);
    TTempDir copy;
    // Only regular files are copied, so the writing open and the REINDEX below never touch the
    // original folder.
    for (const auto& entry : std::filesystem::directory_iterator(p.parent_path()))
        if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), copy.File(entry.path().filename().string()));
    const std::string table = copy.File(p.filename().string());
    // Records whether an index mark was present before the writing open; the next check requires
    // that open to have removed it.
    snap.indexMark = TDBFIndexMark::Present(table);
    std::unique_ptr<TDBFDBase> t = NewDBFHandler(copy.Path(), p.filename().string(), DetectDBFFormat(table));
    t->Open(false, true);
    EXPECT_FALSE(TDBFIndexMark::Present(table)) << path << ": the index mark outlives an open for writing";
    TDBFIndexFile* f = t->IndexFile();
    // Without an index file, no tag can be walked, and ReadOnlyReason tells why.
    if (f == nullptr) {
        ADD_FAILURE() << path << ": the production index does not open: " << t->ReadOnlyReason();
        return;
    }
    // A CDX file keeps every tag ascending; an MDX file keeps a descending one descending.
    const bool ascendingFile = SameText(std::filesystem::path(f->FileName()).extension().string(), ".CDX");
    std::vector<TIndexEntries> walks;
    for (int tag = 0; tag < f->TagCount(); ++tag) {
        SCOPED_TRACE(path + ", tag " + f->Tag(tag).name);
        TIndexEntries w = ScanEntries(*f, tag);
        // seen is indexed by record number 1..numRecs, and slot 0 stays unused.
        std::vector<int> seen(static_cast<std::size_t>(numRecs) + 1, 0);
        std::size_t outside = 0, unordered = 0;
        for (std::size_t i = 0; i < w.size(); ++i) {
            const std::uint32_t recNo = w[i].second;
            // An out-of-range entry is counted but neither marked as seen nor compared; the next
            // entry is still compared against its key.
            if (recNo < 1 || recNo > numRecs) {
                ++outside;
                continue;
            }
            ++seen[recNo];
            if (i > 0) {
                const int c = f->CompareKeys(tag, reinterpret_cast<const std::uint8_t*>(w[i - 1].first.data()),
                                             reinterpret_cast<const std::uint8_t*>(w[i].first.data()));
                // For a descending tag in an MDX file, a pair is out of order when the earlier key
                // compares smaller; otherwise it is out of order when the earlier key compares
                // larger. Equal keys never count.
                unordered += f->Tag(tag).descending && !ascendingFile ? c < 0 : c > 0;
            }
        }
        EXPECT_EQ(outside, 0u) << "entries naming a record past the " << numRecs << " the table holds";
        EXPECT_EQ(unordered, 0u) << "entries out of key order";
        // A unique tag is exempt from the rule that every record appears exactly once.
        if (!f->Tag(tag).unique) {
            std::size_t missing = 0, repeated = 0;
            for (std::uint64_t r = 1; r <= numRecs; ++r) {
                missing += seen[r] == 0;
                repeated += seen[r] > 1;
            }
            // For example, a tag holding 400 entries for 401 records gives 1 missing and 0
            // repeated, and fails.
            EXPECT_TRUE(missing == 0 && repeated == 0)
                << missing << " records missing from the tag, " << repeated << " in it more than once (" << w.size()
                << " entries, " << numRecs << " records)";
        }
        walks.push_back(std::move(w));
    }
    // Rebuilds every tag on the copy; each earlier walk must equal the rebuilt tag entry for
    // entry, so a tag with the right records under wrong keys still fails.
    t->ReindexTable();
    f = t->IndexFile();
    ASSERT_NE(f, nullptr) << path;
    for (int tag = 0; tag < f->TagCount(); ++tag)
        EXPECT_TRUE(ScanEntries(*f, tag) == walks[static_cast<std::size_t>(tag)])
            << path << ": tag " << f->Tag(tag).name << " differs from what REINDEX builds";
    // indexTags counts the tags after the rebuild.
    snap.indexTags = f->TagCount();
    t->Close();
}

}  // namespace

// A record starting with '*' is deleted; an empty record counts as live.
std::vector<std::string> TTableSnapshot::Live() const {
    std::vector<std::string> live;
    for (const std::string& r : records)
        if (r.empty() || r[0] != '*') live.push_back(r);
    return live;
}

// For example, the fields "1" and "a\nb" give the row 1|a\nb, with the line break written as two
// characters.
std::string RowText(const std::vector<std::string>& fields) {
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) row += '|';
        row += Escaped(fields[i]);
    }
    return row;
}

TTableSnapshot CheckTableConsistent(const std::string& path, bool withDbfread, bool afterKill) {
    TTableSnapshot snap;
    // The table is opened first: the open finishes a commit of a pack that a kill cut short, so
    // the header below is read from the files as they then stand.
    const std::filesystem::path p(path);
    std::unique_ptr<TDBFDBase> table;
    try {
        // If creating the handler or opening throws, the snapshot returns with opened false and
        // the error set.
        table = NewDBFHandler(p.parent_path().string(), p.filename().string(), DetectDBFFormat(path));
        table->Open(true, false);
    } catch (const std::exception& e) {
        snap.error = e.what();
        ADD_FAILURE() << path << " does not open: " << e.what();
        return snap;
    }
    // The header's record count against the file: records are written before the header that
    // counts them, so a file that ends inside a counted record was cut or torn.
    const std::string head = ReadFile(path).substr(0, 32);
    // The record count (bytes 4-7), data offset (8-9) and record length (10-11) need at least 12
    // header bytes.
    if (head.size() < 12) {
        ADD_FAILURE() << path << ": the file is shorter than a table header (" << head.size() << " bytes)";
        snap.error = "short header";
        return snap;
    }
    // For example, 400 records of 100 bytes from offset 300 need a file of at least 40300 bytes;
    // anything shorter fails the next check.
    const std::uint64_t numRecs = LE(head, 4, 4), dataOffset = LE(head, 8, 2), recLen = LE(head, 10, 2);
    const std::uint64_t size = std::filesystem::file_size(path);
    EXPECT_GE(size, dataOffset + numRecs * recLen)
        << path << ": the header counts " << numRecs << " records of " << recLen << " bytes from " << dataOffset
        << ", the file has " << size << " bytes";

    try {
        // opened is set before the record walk and reset to false if reading throws.
        snap.opened = true;
        EXPECT_EQ(static_cast<std::uint64_t>(table->GetRecordCount()), numRecs) << path;
        for (int i = 0; i < table->GetFieldCount(); ++i)
            if (!table->IsSystemField(i)) snap.fields.push_back(table->GetFieldName(i));
        for (table->First(); !table->Eof(); table->Next()) {
            if (!table->ReadRecord()) {
                ADD_FAILURE() << path << ": record " << table->GetRecno() + 1 << " cannot be read";
                break;
            }
            // The first byte of a record is its deletion flag, ' ' or '*'; any other value fails
            // the check, but the record is still collected.
            const std::uint8_t flag = table->RecordBuffer()[0];
            EXPECT_TRUE(flag == ' ' || flag == '*') << path << ": record " << table->GetRecno() + 1 << " has flag byte "
                                                    << static_cast<int>(flag);
            std::vector<std::string> values;
            for (int i = 0; i < table->GetFieldCount(); ++i)
                if (!table->IsSystemField(i)) values.push_back(table->GetFieldAsString(i));
            // The '*' prefix on deleted records is what Live() filters out.
            snap.records.push_back((table->GetRecordDeleted() ? "*" : "") + RowText(values));
        }
    } catch (const std::exception& e) {
        snap.opened = false;
        snap.error = e.what();
        ADD_FAILURE() << path << " does not open: " << e.what();
        return snap;
    }
    // The read-only handle is closed before CheckIndexes opens its own copy for writing.
    table->Close();
    // Byte 28 of the header: bit 0 announces a production index.
    if (head.size() > 28 && (static_cast<unsigned char>(head[28]) & 1) != 0) {
        try {
            // CheckIndexes reports through gtest itself; catching a throw here lets the dbfread
            // comparison still run.
            CheckIndexes(path, numRecs, snap);
        } catch (const std::exception& e) {
            ADD_FAILURE() << path << ": checking the production index: " << e.what();
        }
    }
    if (withDbfread) {
        const std::vector<std::string> live = snap.Live();
        const std::string other = DbfreadLive(path, afterKill);
        std::vector<std::string> otherLines;
        // Splits on '\n'; a trailing newline adds no empty last line, and empty output gives no
        // lines.
        for (std::size_t at = 0; at < other.size();) {
            const std::size_t end = other.find('\n', at);
            otherLines.push_back(other.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? other.size() : end + 1;
        }
        std::size_t i = 0;
        while (i < live.size() && i < otherLines.size() && live[i] == otherLines[i]) ++i;
        EXPECT_TRUE(i == live.size() && i == otherLines.size())
            << path << ": python3-dbfread reads other records than the engine, from live record " << i + 1
            << "\nengine:  " << (i < live.size() ? live[i].substr(0, 300) : "(none)")
            << "\ndbfread: " << (i < otherLines.size() ? otherLines[i].substr(0, 300) : "(none)");
    }
    return snap;
}

}  // namespace dalvera::test
