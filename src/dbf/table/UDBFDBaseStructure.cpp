// The table handler's structure changes: descriptors of new columns, CREATE and DROP of the table
// and its companion files, ALTER TABLE, pack and zap, and the rewrite that replaces the table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "dbf/core/UDBFCompanion.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/core/UDBFLanguageDriver.h"
#include "dbf/io/UDBFIndexMark.h"
#include "dbf/io/UDBFRewriteCommit.h"
#include "dbf/memo/UDBFMemoFile.h"
#include "dbf/table/UDBFDBase.h"
#include "dbf/table/UDBFDBaseHelpers.h"
#include "dbf/table/UDBFProductionIndex.h"
#include "platform/UFileUtil.h"
#include "platform/UStrUtil.h"

namespace dalvera {

using namespace dbf;
using namespace dbfbase;

// Deletes one file. An empty path returns at once, and a file that is already gone (ENOENT) counts
// as deleted, so callers can pass a companion path whether or not the companion exists. Any other
// failure throws with the system's error text.
void dbfbase::DeleteFileChecked(const std::string& path) {
    if (path.empty()) return;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw EDBFError("Cannot delete file, error \"" + SystemErrorText(errno) + "\"");
}

namespace {

// Pairs an SQL type word with the one-letter DBF field type it creates.
struct TTypeWord {
    const char* word;
    char type;
};
// Several words share one letter (INT and INTEGER, NUMBER and NUMERIC, TIME and DATETIME).
// NULLFLAGS gives '0', the type of the _NullFlags field that CreateTable adds for Visual FoxPro.
constexpr TTypeWord kTypeWords[] = {
    {"CHAR", 'C'},    {"INT", 'I'},     {"INTEGER", 'I'},   {"CURRENCY", 'Y'},   {"LOGICAL", 'L'},
    {"NUMBER", 'N'},  {"NUMERIC", 'N'}, {"MEMO", 'M'},      {"FLOAT", 'F'},      {"GENERAL", 'G'},
    {"DATE", 'D'},    {"PICTURE", 'P'}, {"TIME", 'T'},      {"DATETIME", 'T'},   {"AUTOINC", '+'},
    {"TIMESTAMP", '@'}, {"DOUBLE", 'O'}, {"BINARY", 'B'},   {"BLOB", 'W'},       {"VARBINARY", 'Q'},
    {"VARCHAR", 'V'}, {"NULLFLAGS", '0'},
};

// Matches exactly after upper-casing, so "integer" becomes "INTEGER" and then 'I'. An unknown word
// gives 0, which ColumnType turns into an error.
char TypeFromWord(const std::string& word) {
    const std::string upper = UpperCase(word);
    for (const TTypeWord& t : kTypeWords)
        if (upper == t.word) return t.type;
    return 0;
}

// Used only when a column gives no positive length. A return of 0 means the type has no default
// (for example 'C' or 'V'), so such a column must state its length.
int DefaultLength(char type) {
    switch (type) {
        case 'N': case 'F': return 20;
        case 'M': case 'G': case 'B': return 10;
        case 'L': return 1;
        case 'D': case '@': case 'T': case 'O': case 'Y': return 8;
        case 'I': case '+': return 4;
        default: return 0;
    }
}

}  // namespace

// ======================================================================== new columns

void TDBFDBase::FillFieldDescriptor(TDBFFieldInfo& d, const TDBFColumnDef& c, std::uint32_t& recordLength) {
    // Starts from an empty descriptor so that nothing from an earlier use of d survives.
    d = TDBFFieldInfo{};
    const char type = ColumnType(c);
    CheckTypeAllowed(type, c.name);
    // Field names are upper-cased and may be 1 to 11 characters. A fixed length of 0 leaves the
    // per-type size limits in force.
    FillCommonDescriptor(d, c, type, UpperCase(c.name), 11, 0, recordLength);
}

// Auto-increment replaces the declared type with '+' only after the word has been recognised, so
// an unknown word still throws even with autoIncrement set.
char TDBFDBase::ColumnType(const TDBFColumnDef& c) const {
    const char type = TypeFromWord(c.typeName);
    if (type == 0) throw EDBFError("Unknown field type \"" + c.typeName + "\". " + FFileName);
    return c.autoIncrement ? '+' : type;
}

// Three separate refusals: a type the dialect does not list, type 'P' in any dialect, and a listed
// type that has no codec.
void TDBFDBase::CheckTypeAllowed(char type, const std::string& fieldName) const {
    if (!IsFieldTypeAllowed(type))
        throw EDBFError("Type \"" + TypeText(type) + "\" of the field \"" + fieldName +
                        "\" is not allowed for a table of type " + DBFFormatName(FDBFFormat) + ". " + FFileName);
    if (type == 'P') throw EDBFError("Type P not implemented yet\r\n" + FFileName);
    // A type the dialect accepts in an existing header but whose values it cannot read or write
    // (O in dBase IV and V) is not given to a new column: the table could hold no value in it.
    if (ResolveFieldCodec(type, FDBFFormat) == TDBFCodecKind::ckUnsupported)
        throw EDBFError("Type \"" + TypeText(type) + "\" of the field \"" + fieldName +
                        "\" is not allowed for a table of type " + DBFFormatName(FDBFFormat) + ". " + FFileName);
}

// Validates the name and size, fills in name, type, length and decimals, then places the field at
// the running recordLength and advances it by the field's length.
void TDBFDBase::FillCommonDescriptor(TDBFFieldInfo& d, const TDBFColumnDef& c, char type, const std::string& name,
                                     std::size_t maxName, int fixedLength, std::uint32_t& recordLength) const {
    if (name.empty() || name.size() > maxName)
        throw EDBFError("Field name \"" + c.name + "\" must be 1 to " + std::to_string(maxName) + " characters long. " +
                        FFileName);
    // Only bytes 0x21 to 0x7E pass, so spaces, control characters and any non-ASCII byte are
    // refused.
    for (char ch : name)
        if (static_cast<unsigned char>(ch) <= ' ' || static_cast<unsigned char>(ch) >= 0x7F)
            throw EDBFError("Field name \"" + c.name + "\" may hold only visible ASCII characters. " + FFileName);
    d.name = name;
    d.type = type;
    // A non-positive length takes the type default: 'N' with length 0 becomes 20, while 'C' with
    // length 0 throws.
    int length = c.length;
    if (length <= 0) {
        length = DefaultLength(type);
        if (length == 0)
            throw EDBFError("Unknown field length for field " + c.name + " of type " + TypeText(type) + ". " + FFileName);
    }
    // Lengths the format cannot hold or readers reject are refused here rather than written.
    int maxLen = 254, minLen = 1;
    // Per-type size range. For example, 'N' may be 1 to 32 wide and 'D' must be exactly 8.
    switch (type) {
        case 'N': case 'F': maxLen = 32; break;
        case 'L': minLen = maxLen = 1; break;
        case 'D': case 'T': case '@': case 'Y': case 'O': minLen = maxLen = 8; break;
        case 'I': case '+': minLen = maxLen = 4; break;
        case 'V': case 'Q': minLen = 2; break;  // room for the length byte
        case 'M': case 'G': case 'W': case 'B': minLen = 4; break;  // room for a memo reference
        default: break;
    }
    // A caller's fixed length overrides the per-type range entirely.
    if (fixedLength > 0) minLen = maxLen = fixedLength;
    if (length < minLen || length > maxLen)
        throw EDBFError("Field \"" + c.name + "\" of type \"" + TypeText(type) + "\" has a wrong size " +
                        std::to_string(length) + " (" + FFileName + ").");
    d.length = static_cast<std::uint32_t>(length);
    // Type 'O' drops any scale it is given, and a negative scale counts as none.
    const int scale = (type == 'O' || c.scale < 0) ? 0 : c.scale;
    // N and F need at least two places beyond the decimals. Width 10 allows up to 8 decimals;
    // width 5 with scale 4 fails, because 4 > 3.
    if ((type == 'N' || type == 'F') && scale > 0 && scale > length - 2)
        throw EDBFError("Field \"" + c.name + "\" cannot have " + std::to_string(scale) + " decimals in a width of " +
                        std::to_string(length) + " (" + FFileName + ").");
    // Only N, F, B and Y may carry decimals; any other type with a positive scale is refused.
    if (scale > 0 && type != 'N' && type != 'F' && type != 'B' && type != 'Y')
        throw EDBFError("Field \"" + c.name + "\" of type \"" + TypeText(type) + "\" cannot have decimals (" +
                        FFileName + ").");
    // Clamped so the count fits the descriptor's one byte.
    d.decimals = static_cast<std::uint8_t>(std::min(scale, 255));
    // The field starts where the previous one ended. CreateTable starts the running length at 1,
    // so the first field sits at offset 1.
    d.offset = recordLength;
    recordLength += d.length;
}

// Index definitions never set the descriptor's index flag here; every descriptor has it cleared.
void TDBFDBase::SetIndexFieldFlag(TDBFFieldInfo& descriptor, const TDBFIndexDef&) { descriptor.mdxFlag = false; }

// Bit 0x80 of the version byte announces a memo file, and the low seven bits are kept: 0x03
// becomes 0x83 and back. FHasMemo follows the header bit.
void TDBFDBase::SetMemoFlag(bool hasMemo) {
    std::uint8_t& v = FHeader[hVersion];
    v = hasMemo ? (v | 0x80) : (v & 0x7F);
    FHasMemo = hasMemo;
}

// ======================================================================== pack and zap

void TDBFDBase::PackTable(bool packMemo, bool packDbf) {
    // Asking for neither pack means both.
    if (!packMemo && !packDbf) packMemo = packDbf = true;
    // Packing needs the table open for writing, writable, and held by this program alone.
    EnsureOpen(true);
    CheckWritable();
    RequireExclusiveUse("PACK");
    // Packing renumbers the records: from the new table's commit until the rebuild below, the
    // index does not match it.
    if (packDbf) BeginIndexChange(false);
    // PackMemoFile rewrites the table in the same commit and drops deleted records itself when
    // packDbf is set. No second rewrite is needed, and the index is rebuilt only when records were
    // renumbered.
    if (packMemo && FHasMemo) {
        PackMemoFile(packDbf);
        if (packDbf) RebuildIndex();
        return;
    }
    // A memo-only pack of a table without memo fields has nothing to do.
    if (!packDbf) return;
    const std::int64_t total = FRecordCount;
    std::int64_t next = 0;
    // Yields live records in order and skips those marked deleted. It returns false at the end or
    // when a record cannot be loaded, which ends the new file.
    RewriteTable(FFields, FRecLen, [&](std::uint8_t* rec) {
        while (next < total) {
            if (!LoadRecord(next++)) return false;
            if (FRecord[0] != static_cast<std::uint8_t>(kDeletedFlag)) {
                std::memcpy(rec, FRecord.data(), FRecLen);
                return true;
            }
        }
        return false;
    });
    // Record numbers have changed, so every index key is recomputed.
    RebuildIndex();
}

// Empties the table but keeps its structure: the rewrite gets a producer that yields no record.
// Then the index file is emptied under a write lock and synced, and the memo file is emptied last.
void TDBFDBase::ZapTable() {
    EnsureOpen(true);
    CheckWritable();
    RequireExclusiveUse("ZAP");
    BeginIndexChange(false);
    RewriteTable(FFields, FRecLen, [](std::uint8_t*) { return false; });
    if (FIndex) {
        auto guard = FStream.LockForWrite();
        FIndex->File().Zap();
        FIndex->File().Sync();
        EndIndexChange();
    }
    if (FMemo) FMemo->ZapMemo();
}

// ======================================================================== create, drop and rewrite

std::vector<std::uint8_t> TDBFDBase::DescriptorArea(const std::vector<TDBFFieldInfo>& fields) const {
    // One descriptor of FFieldSize bytes per field, plus one byte for the terminator.
    std::vector<std::uint8_t> area(fields.size() * FFieldSize + 1);
    for (std::size_t i = 0; i < fields.size(); ++i)
        EncodeFieldDescriptor(fields[i], FFieldSize, FDBFFormat == TDBFFormat::dfVisualFoxPro, area.data() + i * FFieldSize);
    area.back() = kTerminator;
    // FoxPro dialects enlarge the area with zero bytes. With m = size + 256, the area becomes m
    // when m is a multiple of 8, and otherwise the next multiple of 8 plus one. Two 32-byte
    // descriptors give 65 bytes; m = 321, so the area grows to 329.
    if (FDBFFormat == TDBFFormat::dfFoxPro2 || FDBFFormat == TDBFFormat::dfVisualFoxPro) {
        const std::size_t m = area.size() + 256;
        const std::size_t total = m % 8 == 0 ? m : 8 * (m / 8 + 1) + 1;
        area.resize(total, 0);
    }
    return area;
}

// Marks the table with a code page: the one the options chose, or else the one matching the ANSI
// code page.
void TDBFDBase::WriteCodePageMark() {
    // The table names the code page its text is written in, so that other programs read it right:
    // the option's, or else the ANSI code page that text goes in when a table names none.
    const bool chosen = FOptions.codePage != TDBFCodePage::dpDefault;
    // dBase VII stores a language driver name, copied up to hLangDrvNameLen bytes, so a longer
    // name is cut. Other dialects store the one-byte driver id from the table entry.
    if (FDBFFormat == TDBFFormat::dfdBaseVII) {
        const std::string name = chosen ? TDBFLanguageDriverTable::DBase7Name(FOptions.codePage)
                                        : TDBFLanguageDriverTable::DBase7NameForCodePage(FOptions.ansiCodePage);
        std::memcpy(FHeader + hLangDrvName, name.data(), std::min<std::size_t>(name.size(), hLangDrvNameLen));
    } else {
        const TDBFCodePage page = chosen ? FOptions.codePage : TDBFLanguageDriverTable::ForCodePage(FOptions.ansiCodePage);
        FHeader[hLangDrv] = TDBFLanguageDriverTable::Entry(page).langDrv;
    }
}

// Builds the header, descriptors and companion files in memory and on disk, writes the table file
// in one step, then opens it.
void TDBFDBase::CreateTable(const TDBFMembers& members) {
    // Closes any open table first, because the header buffer below is rebuilt from zero.
    Close();
    std::memset(FHeader, 0, sizeof FHeader);
    FHeader[hVersion] = BaseVersion();  // SetMemoFlag adjusts it below
    SetToday();
    WriteCodePageMark();
    const std::string folder = ExtractFilePath(FFileName);
    std::string name = ExtractFileName(FFileName);
    // The case option renames only the file part of the path; the folder is kept as given.
    if (FOptions.identifierCase == TDBFIdentifierCase::icLower) name = LowerCase(name);
    if (FOptions.identifierCase == TDBFIdentifierCase::icUpper) name = UpperCase(name);
    FFileName = folder + name;
    TDBFRewriteCommit::Recover(FFileName);  // a stale marker must not rename old files over the new table

    // This check comes after the path is settled, so its message names the final file name.
    if (members.columns.empty()) throw EDBFError("Table " + FFileName + " needs at least one field");
    std::vector<TDBFIndexDef> tags;
    // Only indexes not marked notProduction, in a dialect with a production index, become tags.
    // All indexes still mark their fields further down.
    for (const TDBFIndexDef& idx : members.indexes)
        if (!idx.notProduction && HasProductionIndexKind(FDBFFormat)) tags.push_back(idx);

    std::vector<TDBFFieldInfo> fields;
    // Byte 0 of every record is the deleted flag, so fields start at offset 1.
    std::uint32_t recLen = 1;
    for (const TDBFColumnDef& c : members.columns) {
        TDBFFieldInfo d;
        FillFieldDescriptor(d, c, recLen);
        // Names are compared with SameText after upper-casing, so "Name" and "NAME" collide.
        for (const TDBFFieldInfo& other : fields)
            if (SameText(other.name, d.name))
                throw EDBFError("Field name \"" + d.name + "\" occurs twice in " + FFileName);
        fields.push_back(std::move(d));
    }
    // Visual FoxPro needs one bit per V or Q field and one per nullable field. Nine bits, for
    // example, give a _NullFlags field of (9+7)/8 = 2 bytes, added last.
    if (FDBFFormat == TDBFFormat::dfVisualFoxPro) {
        int bits = 0;
        for (const TDBFFieldInfo& f : fields) bits += (f.type == 'V' || f.type == 'Q') + ((f.flags & kFieldNullable) != 0);
        if (bits > 0) {
            TDBFFieldInfo d;
            TDBFColumnDef nc{"_NullFlags", "NULLFLAGS", false, (bits + 7) / 8, 0, true, {}};
            FillFieldDescriptor(d, nc, recLen);
            fields.push_back(std::move(d));
        }
    }
    // The record length is stored in a 16-bit header field.
    if (recLen > 65535) throw EDBFError("The record of " + FFileName + " would be longer than 65535 bytes");
    // Index field numbers outside the new field list are ignored.
    for (const TDBFIndexDef& idx : members.indexes)
        for (const int f : idx.fieldNos)
            if (f >= 0 && static_cast<std::size_t>(f) < fields.size()) SetIndexFieldFlag(fields[static_cast<std::size_t>(f)], idx);
    if (!tags.empty()) FHeader[hFlags] |= kFlagProductionIndex;
    const bool hasMemo = AnyMemoField(fields);
    SetMemoFlag(hasMemo);
    const std::vector<std::uint8_t> area = DescriptorArea(fields);
    // The data offset is also 16-bit, so header plus descriptor area must stay within 65535 bytes.
    if (FHeaderSize + area.size() > 65535) throw EDBFError("Too many fields for " + FFileName);
    SetLE32(FHeader + hNumRecs, 0);
    SetLE16(FHeader + hDataOffset, static_cast<std::uint16_t>(FHeaderSize + area.size()));
    SetLE16(FHeader + hRecLen, static_cast<std::uint16_t>(recLen));
    // The image holds the header, the descriptor area and the end-of-file byte, and no records;
    // the record count was set to 0 above.
    std::string image(reinterpret_cast<const char*>(FHeader), FHeaderSize);
    image.append(area.begin(), area.end());
    image.push_back(static_cast<char>(kEndOfFile));
    // The memo and index files exist before any table that announces them.
    if (hasMemo) CreateMemoFile();
    if (!tags.empty()) CreateIndexFile(fields, tags);
    // The table file appears only once its companions exist.
    WriteFileAtomic(FFileName, image);
    TDBFIndexMark::Clear(FFileName);  // one left by an older table of this name: the new index is empty and right
    // Removes a memo or index file left by a former table of this name when the new table does not
    // announce one. The index removal applies only to dialects that have an index extension.
    if (!hasMemo) DeleteFileChecked(FindCompanionFile(FFileName, GetMemoExt()));
    if (tags.empty() && !GetIndexExt().empty()) DeleteFileChecked(FindCompanionFile(FFileName, GetIndexExt()));
    // Opens the new table like any existing one.
    Open(false, false);
}

// Finds the companion paths before closing, then deletes memo, index and table in that order.
// Missing files or empty paths are passed over by DeleteFileChecked.
void TDBFDBase::DropTable() {
    const std::string memo = FindCompanionFile(FFileName, GetMemoExt());
    const std::string index = GetIndexExt().empty() ? std::string() : FindCompanionFile(FFileName, GetIndexExt());
    Close();
    TDBFRewriteCommit::Recover(FFileName);  // a stale marker must not outlive its table
    DeleteFileChecked(memo);
    DeleteFileChecked(index);
    DeleteFileChecked(FFileName);
    TDBFIndexMark::Clear(FFileName);
    // The in-memory layout goes too, so nothing refers to the deleted file.
    FFields.clear();
    FRuntime.clear();
}

// The header stops announcing the memo file before that file is deleted. If the delete fails, the
// table is left with no reference to a file that may be gone.
void TDBFDBase::DropMemoFile() {
    EnsureOpen(false);
    const std::string memo = FindCompanionFile(FFileName, GetMemoExt());
    FMemo.reset();
    if (FHasMemo) {
        Flush();
        // The table is reopened for writing only when the header must change; a table without the
        // memo bit just loses the stray file.
        EnsureOpen(true, false);
        SetMemoFlag(false);
        StampUpdateDate(false);
        FStream.WriteAt(0, FHeader, FHeaderSize);
    }
    DeleteFileChecked(memo);
}

// Clears the production-index flag in the header first, then drops the open index, its missing or
// ignored notes and the kept mark before deleting the file.
void TDBFDBase::DropIndexFile() {
    EnsureOpen(false);
    const std::string index = GetIndexExt().empty() ? std::string() : FindCompanionFile(FFileName, GetIndexExt());
    if (FHeader[hFlags] & kFlagProductionIndex) {
        Flush();
        EnsureOpen(true, false);
        FHasProductionIndex = false;
        FHeader[hFlags] &= static_cast<std::uint8_t>(~kFlagProductionIndex);
        StampUpdateDate(false);
        FStream.WriteAt(0, FHeader, FHeaderSize);
    }
    FIndex.reset();
    FIndexMissing.clear();
    FIndexIgnored.clear();
    DeleteFileChecked(index);
    FEditHold.ForgetKeptMark();
    TDBFIndexMark::Clear(FFileName);  // no index left to disagree with the table
}

// Rewrites one field's descriptor in place, at header size plus fieldNo times the descriptor size.
void TDBFDBase::WriteDescriptor(int fieldNo) {
    std::vector<std::uint8_t> d(FFieldSize);
    EncodeFieldDescriptor(FFields[static_cast<std::size_t>(fieldNo)], FFieldSize, FDBFFormat == TDBFFormat::dfVisualFoxPro,
                          d.data());
    FStream.WriteAt(FHeaderSize + static_cast<std::size_t>(fieldNo) * FFieldSize, d.data(), FFieldSize);
}

// Flushes pending writes before asking for sole use. It throws if another program still has the
// file open.
void TDBFDBase::RequireExclusiveUse(const char* operation) {
    Flush();
    if (!FStream.TryMakeExclusive())
        throw EDBFError(std::string(operation) + " needs " + FFileName + " to itself, but another program has it open");
}

// Each ALTER TABLE operation here works on exactly one column.
const TDBFColumnDef& TDBFDBase::SingleColumn(const TDBFMembers& members) const {
    if (members.columns.size() != 1)
        throw EDBFError("Error: Members.Columns length " + std::to_string(members.columns.size()) + " isntead of 1");
    return members.columns.front();
}

// Replaces the table with fields and recLen, filling it with the records produce yields until it
// returns false. newMemo, when given, is a finished memo file that is committed together with the
// table.
void TDBFDBase::RewriteTable(const std::vector<TDBFFieldInfo>& fields, std::uint32_t recLen,
                             const TDBFTableRewriter::TProduce& produce, const std::string& newMemo) {
    // Callers must have the table open for writing, with no pending appends.
    assert(FStream.IsOpen() && FStream.ReadWrite() && FAppend.Empty());
    const std::vector<std::uint8_t> area = DescriptorArea(fields);
    if (FHeaderSize + area.size() > 65535 || recLen > 65535)
        throw EDBFError("The new structure of " + FFileName + " does not fit a DBF header");
    // A structure that makes the file grow must keep it below the limit (a pack or a zap, which
    // only shrink it, always runs: they are how a table at the limit gets room back).
    const std::uint64_t records = static_cast<std::uint64_t>(FRecordCount);
    // The new size is header plus area plus records times recLen, plus the end-of-file byte. It is
    // refused only when it is larger than the current size and reaches the limit.
    const std::uint64_t newSize = FHeaderSize + area.size() + records * recLen + 1;
    if (newSize > FDataOffset + records * FRecLen + 1 && newSize >= FOptions.fileSizeLimit)
        throw EFileSizeLimit(FFileName, FOptions.fileSizeLimit);
    // The update date is stamped into FHeader before the copy, so the new header carries it.
    StampUpdateDate(false);
    std::vector<std::uint8_t> header(FHeader, FHeader + FHeaderSize);
    SetLE16(header.data() + hDataOffset, static_cast<std::uint16_t>(FHeaderSize + area.size()));
    SetLE16(header.data() + hRecLen, static_cast<std::uint16_t>(recLen));
    struct stat st {};
    // The new file keeps the current table's permissions, or 0644 if they cannot be read.
    const mode_t mode = ::fstat(FStream.Fd(), &st) == 0 ? st.st_mode : 0644;
    // Without a new memo, the rewriter replaces the table alone. Otherwise the table image is
    // written beside the table first, and a failure there also removes the new memo file. Commit
    // then receives both new files, each paired with the path it takes.
    if (newMemo.empty()) {
        TDBFTableRewriter::Rewrite(FFileName, std::move(header), area, recLen, mode, produce);
    } else {
        const std::string image = FFileName + ".TMP";
        try {
            TDBFTableRewriter::WriteImage(FFileName, image, std::move(header), area, recLen, mode, produce);
        } catch (...) {
            ::unlink(newMemo.c_str());
            throw;
        }
        TDBFRewriteCommit::Commit(FFileName, {{newMemo, FMemo ? FMemo->FileName() : NewMemoPath()}, {image, FFileName}});
    }
    // I4 holds: the table was replaced whole. The open descriptor still refers to the replaced
    // file: reopen the new one.
    const TDBFConnectMode connectMode = FStream.Mode();
    FStream.Close();
    FDBFTransactionData.clear();
    FStream.Open(FFileName, true, connectMode);
    FReadCount = 0;
    FCurrentRecNo = -1;
    Prepare();
    OpenProductionIndex();
    OpenMemo();
}

// ======================================================================== alter table

namespace {

// Bit numbers (has-length, null) per field in Visual FoxPro order, for comparing two layouts.
std::vector<std::pair<unsigned, unsigned>> NullBitLayout(const std::vector<TDBFFieldInfo>& fields) {
    // Bits are numbered from 1, and 0 means the field has none. The _NullFlags field ('0') takes
    // no bit. For C, nullable V and nullable N the result is (0,0), (1,2), (0,3).
    std::vector<std::pair<unsigned, unsigned>> out;
    unsigned bit = 0;
    for (const TDBFFieldInfo& f : fields) {
        std::pair<unsigned, unsigned> p{0, 0};
        if (f.type != '0') {
            if (f.type == 'V' || f.type == 'Q') p.first = ++bit;
            if (f.flags & kFieldNullable) p.second = ++bit;
        }
        out.push_back(p);
    }
    return out;
}

}  // namespace

// Adds one column and rewrites every record with an empty value for it. A production index for the
// column follows if members asks for one.
void TDBFDBase::AlterTableAddField(const TDBFMembers& members) {
    const TDBFColumnDef& c = SingleColumn(members);
    EnsureOpen(true);
    CheckWritable();
    // The name is checked before sole use of the file is requested.
    if (GetFieldNo(c.name) >= 0) throw EDBFError("Field " + c.name + " already exists in " + FFileName);
    RequireExclusiveUse("ALTER TABLE ADD");
    std::vector<TDBFFieldInfo> fields = FFields;
    // The new field goes last, before _NullFlags, which stays the last field.
    const std::size_t at = FNullMaskFieldIndex >= 0 ? static_cast<std::size_t>(FNullMaskFieldIndex) : fields.size();
    // The offset FillFieldDescriptor gives is provisional; every offset is laid out again below.
    std::uint32_t recLen = FRecLen;
    TDBFFieldInfo d;
    FillFieldDescriptor(d, c, recLen);
    fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(at), d);
    // Offsets restart after the deleted flag, if the table has one, and follow field order.
    std::uint32_t off = FHasDeletedFlag ? 1 : 0;
    for (TDBFFieldInfo& f : fields) {
        f.offset = off;
        off += f.length;
    }
    if (FDBFFormat == TDBFFormat::dfVisualFoxPro) {
        std::vector<TDBFFieldInfo> oldKept = FFields;
        std::vector<TDBFFieldInfo> newKept = fields;
        newKept.erase(newKept.begin() + static_cast<std::ptrdiff_t>(at));
        // A new field that would take a null or length bit is refused, as is one that would need a
        // _NullFlags field the table lacks.
        if (NullBitLayout(fields).at(at) != std::pair<unsigned, unsigned>{0, 0} ||
            (FNullMaskFieldIndex < 0 && (d.type == 'V' || d.type == 'Q' || (d.flags & kFieldNullable))))
            throw EDBFError("Adding a nullable or variable-length field to a Visual FoxPro table is not supported yet (" +
                            FFileName + ")");
    }
    // Filler for the new field in existing records: what an empty value of its type looks like.
    std::vector<std::uint8_t> filler(d.length, ' ');
    // A C, D, F, L, N or V field, or a memo reference in a text form, is filled with spaces. Every
    // other type is filled with zero bytes: an 'I' field gets four zeros, a 'C' field gets blanks.
    const bool memoField = ResolveFieldCodec(d.type, FDBFFormat) == TDBFCodecKind::ckMemo;
    const bool blankFiller = memoField ? MemoRefForm(FDBFFormat, d.length) != TDBFMemoRefForm::mrVfpBinary
                                       : std::strchr("CDFLNV", d.type) != nullptr;
    if (!blankFiller) std::fill(filler.begin(), filler.end(), std::uint8_t{0});
    // A first memo field brings the memo file, which exists before the table announces it.
    if (memoField && !FHasMemo) {
        // The memo file is created here, before the rewrite writes a header with the memo bit set.
        CreateMemoFile();
        SetMemoFlag(true);
    }
    // Old bytes before oldSplit keep their place, the filler goes at newOffset, and the rest moves
    // up by the new length. Adding last to a 30-byte record gives oldSplit 30, newOffset 30, and
    // nothing after.
    const std::uint32_t newOffset = fields[at].offset;
    const std::uint32_t oldSplit = at < FFields.size() ? FFields[at].offset : FRecLen;
    const std::int64_t total = FRecordCount;
    std::int64_t next = 0;
    RewriteTable(fields, off, [&](std::uint8_t* rec) {
        if (next >= total || !LoadRecord(next)) return false;
        ++next;
        std::memcpy(rec, FRecord.data(), oldSplit);
        std::memcpy(rec + newOffset, filler.data(), filler.size());
        std::memcpy(rec + newOffset + d.length, FRecord.data() + oldSplit, FRecLen - oldSplit);
        return true;
    });
    // Existing keys do not change; a constraint on the new field brings its tag.
    bool tagged = false;
    // Any index definition that would be a production tag in this dialect means the new column
    // gets its tag from the same members.
    for (const TDBFIndexDef& idx : members.indexes) tagged = tagged || (!idx.notProduction && HasProductionIndexKind(FDBFFormat));
    if (tagged) AlterTableCreateIndex(members);
}

void TDBFDBase::AlterTableDropField(const TDBFMembers& members) {
    const TDBFColumnDef& c = SingleColumn(members);
    EnsureOpen(true);
    CheckWritable();
    const int no = GetFieldNo(c.name);
    // System fields cannot be dropped, and neither can the last user field, whether or not a
    // _NullFlags field follows it.
    if (no < 0 || IsSystemField(no)) throw EDBFError("Field " + c.name + " not found");
    if (FFields.size() == 1 || (FNullMaskFieldIndex >= 0 && FFields.size() == 2))
        throw EDBFError("Cannot drop " + c.name + ": it is the only field of " + FFileName);
    RequireExclusiveUse("ALTER TABLE DROP");
    // Tags built on the column go before the column does.
    DropTagsUsing(c.name);
    std::vector<TDBFFieldInfo> fields = FFields;
    const auto idx = static_cast<std::size_t>(no);
    // A Visual FoxPro field holding a null or length bit is refused, since dropping it would shift
    // the other fields' bits.
    if (FDBFFormat == TDBFFormat::dfVisualFoxPro) {
        auto before = NullBitLayout(FFields);
        if (before[idx] != std::pair<unsigned, unsigned>{0, 0})
            throw EDBFError("Dropping a nullable or variable-length field from a Visual FoxPro table is not supported yet (" +
                            FFileName + ")");
    }
    const TDBFFieldInfo dropped = fields[idx];
    fields.erase(fields.begin() + no);
    // The new header stops announcing the memo when no memo field is left. The memo file itself is
    // deleted only after the rewrite has replaced the table.
    const bool dropMemo = FHasMemo && !AnyMemoField(fields);
    if (dropMemo) SetMemoFlag(false);
    std::uint32_t off = FHasDeletedFlag ? 1 : 0;
    for (TDBFFieldInfo& f : fields) {
        f.offset = off;
        off += f.length;
    }
    const std::uint32_t restFrom = dropped.offset + dropped.length;
    const std::int64_t total = FRecordCount;
    std::int64_t next = 0;
    // Records shrink by the dropped length. A 10-byte field at offset 11 in a 40-byte record
    // copies bytes 0 to 10, then the 19 bytes from 21 onward.
    RewriteTable(fields, FRecLen - dropped.length, [&](std::uint8_t* rec) {
        if (next >= total || !LoadRecord(next)) return false;
        ++next;
        std::memcpy(rec, FRecord.data(), dropped.offset);
        std::memcpy(rec + dropped.offset, FRecord.data() + restFrom, FRecLen - restFrom);
        return true;
    });
    if (dropMemo) {
        FMemo.reset();
        DeleteFileChecked(FindCompanionFile(FFileName, GetMemoExt()));
    }
}

// Changes one column's definition and converts its value record by record: read in the old layout,
// write in the new one, then rebuild the index.
void TDBFDBase::AlterTableAlterField(const TDBFMembers& members) {
    const TDBFColumnDef& c = SingleColumn(members);
    EnsureOpen(true);
    CheckWritable();
    const int no = GetFieldNo(c.name);
    if (no < 0 || IsSystemField(no)) throw EDBFError("Field " + c.name + " not found");
    const auto idx = static_cast<std::size_t>(no);
    RequireExclusiveUse("ALTER TABLE ALTER");
    std::vector<TDBFFieldInfo> fields = FFields;
    // Only a running length for FillFieldDescriptor; its result is discarded when offsets are laid
    // out again.
    std::uint32_t dummy = FFields[idx].offset;
    TDBFFieldInfo d;
    FillFieldDescriptor(d, c, dummy);
    fields[idx] = d;
    std::uint32_t off = FHasDeletedFlag ? 1 : 0;
    for (TDBFFieldInfo& f : fields) {
        f.offset = off;
        off += f.length;
    }
    // Nullability and length bits must stay where they are in Visual FoxPro, so the two bit
    // layouts must match exactly.
    if (FDBFFormat == TDBFFormat::dfVisualFoxPro && NullBitLayout(fields) != NullBitLayout(FFields))
        throw EDBFError("Changing the nullability or variable length of a Visual FoxPro field is not supported yet (" +
                        FFileName + ")");
    // A first memo field brings the memo file before the table announces it; the last one takes
    // it away once the table no longer refers to it.
    const bool needMemo = AnyMemoField(fields);
    if (needMemo && !FHasMemo) {
        CreateMemoFile();
        SetMemoFlag(true);
        // Opened at once, so the memo object exists while memo values are written during the
        // conversion.
        OpenMemo();
    }
    const bool dropMemo = FHasMemo && !needMemo;
    if (dropMemo) SetMemoFlag(false);  // written with the new header; the old memos are read first
    // Bytes before oldStart and after oldEnd of the old record are copied around the new field's
    // span, which ends at newEnd.
    const std::uint32_t oldStart = FFields[idx].offset, oldEnd = oldStart + FFields[idx].length;
    const std::uint32_t newEnd = fields[idx].offset + d.length;
    const std::uint32_t newRecLen = off;
    // The new field's value is converted through the encodings: decode from the old layout,
    // encode into the new one. A value that does not fit fails the whole change.
    TFieldRuntime newRt;
    // Codec and memo form come from the new type; the null and length bits are the old field's,
    // which the layout check above proved unchanged.
    newRt.codec = ResolveFieldCodec(d.type, FDBFFormat);
    newRt.memoForm = MemoRefForm(FDBFFormat, d.length);
    newRt.nullBit = FRuntime[idx].nullBit;
    newRt.hasLenBit = FRuntime[idx].hasLenBit;
    const std::int64_t total = FRecordCount;
    std::int64_t next = 0;
    TDBFValue value;
    std::vector<std::uint8_t> newRecord(newRecLen);
    // A text target reads each value as its string form, so a number or date becomes its text, and
    // a null stays null.
    const bool toText = newRt.codec == TDBFCodecKind::ckChar || newRt.codec == TDBFCodecKind::ckVarchar;
    BeginIndexChange(false);  // the field's keys change with its values; the rebuild at the end clears it
    RewriteTable(fields, newRecLen, [&](std::uint8_t* rec) {
        // Each call converts one record. Read or write errors gain the record number, counted from
        // 1.
        if (next >= total || !LoadRecord(next)) return false;
        const std::int64_t recNo = next++;
        try {
            if (toText) {
                const bool isNull = GetFieldNull(no);
                value = isNull ? TDBFValue::Null() : TDBFValue::Text(GetFieldAsString(no));
            } else {
                GetFieldValue(no, value);
            }
        } catch (const EDBFDataError& e) {
            throw EDBFDataError(std::string(e.what()) + "\r\nrecord " + std::to_string(recNo + 1));
        }
        // The new field's span stays blank until SetFieldValue writes it.
        std::fill(newRecord.begin(), newRecord.end(), std::uint8_t{' '});
        std::memcpy(newRecord.data(), FRecord.data(), oldStart);
        std::memcpy(newRecord.data() + newEnd, FRecord.data() + oldEnd, FRecLen - oldEnd);
        // Encode into the new layout: swap it in for the one call, and back whatever happens.
        struct TSwap {
            TDBFDBase& self;
            std::vector<TDBFFieldInfo>& fields;
            TFieldRuntime& a;
            TFieldRuntime& b;
            std::vector<std::uint8_t>& record;
            TSwap(TDBFDBase& s, std::vector<TDBFFieldInfo>& f, TFieldRuntime& x, TFieldRuntime& y, std::vector<std::uint8_t>& r)
                : self(s), fields(f), a(x), b(y), record(r) { Do(); }
            ~TSwap() { Do(); }
            void Do() {
                self.FFields.swap(fields);
                std::swap(a, b);
                self.FRecord.swap(record);
            }
        } swapped(*this, fields, FRuntime[idx], newRt, newRecord);
        try {
            SetFieldValue(no, value, false);
        } catch (const EDBFDataError& e) {
            throw EDBFDataError(std::string(e.what()) + "\r\nrecord " + std::to_string(recNo + 1));
        }
        // Copied while still swapped, so FRecord here is the record in the new layout.
        std::memcpy(rec, FRecord.data(), newRecLen);
        return true;
    });
    // As with a drop, the memo file goes only after the rewrite, once nothing refers to it.
    if (dropMemo) {
        FMemo.reset();
        DeleteFileChecked(FindCompanionFile(FFileName, GetMemoExt()));
    }
    // The altered field's keys changed with its values, so every tag is rebuilt.
    RebuildIndex();
}

}  // namespace dalvera
