/*
 * Implements the base DBF table handler: opening the file, parsing the header and field
 * descriptors, decoding and encoding field values in a one-record buffer, buffered reading of
 * records, in-place edits and deletions that keep the index in step, and undoing a transaction's
 * changes. Reads go through LoadRecord, which serves a record from the pending append batch, from
 * a read buffer of up to 256 KiB of records, or from disk under a read lock. Changes to existing
 * records and the rollback write under the stream's write lock. The field accessors act on
 * FRecord, so a record must be loaded (ReadRecord) before GetField* calls, and SetFieldValue
 * changes only that buffer until an edit or an append writes it. The dialect hooks are virtual,
 * and the base versions here allow only C, D, L, M and N fields.
 */
#include "dbf/table/UDBFDBase.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "dbf/core/UDBFCompanion.h"
#include "dbf/core/UDBFEncoding.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/core/UDBFLanguageDriver.h"
#include "dbf/io/UDBFIndexMark.h"
#include "dbf/io/UDBFRewriteCommit.h"
#include "dbf/memo/UDBFMemoFile.h"
#include "dbf/table/UDBFDBaseHelpers.h"
#include "dbf/table/UDBFProductionIndex.h"
#include "platform/UFileUtil.h"
#include "platform/UStrUtil.h"

namespace dalvera {

using namespace dbf;
using namespace dbfbase;

namespace {

// A scan reads this many bytes of records at once; with a record length of 100 that is 262144 /
// 100 = 2621 records.
constexpr std::size_t kReadBufferBytes = 256 * 1024;  // records read at once while scanning

}  // namespace

// ======================================================================== construction

TDBFDBase::TDBFDBase(const std::string& database, const std::string& tableName)
    : TDBFDBase(database, tableName, TDBFFormat::dfdBaseIII) {}

TDBFDBase::TDBFDBase(const std::string& database, const std::string& tableName, TDBFFormat format)
    : FDBFFormat(format) {
    // Rejects dfAuto and any value that comes after dfClipper in the enumeration.
    if (format == TDBFFormat::dfAuto || static_cast<int>(format) > static_cast<int>(TDBFFormat::dfClipper))
        throw EDBFError("Unknown DBFFormat " + DBFFormatName(format));
    // With an empty database the table name itself is the path.
    FFileName = database.empty() ? tableName : IncludeTrailingPathDelimiter(database) + tableName;
    // ".DBF" is added only when the name has no extension; "t.dbf" stays as it is.
    if (ExtractFileExt(ExtractFileName(tableName)).empty()) FFileName += ".DBF";
    // dBase 7 uses its own header and descriptor sizes; other formats keep the member defaults.
    if (format == TDBFFormat::dfdBaseVII) {
        FHeaderSize = kDBase7HeaderSize;
        FFieldSize = kDBase7FieldSize;
    }
}

TDBFDBase::~TDBFDBase() {
    try {
        Close();
    } catch (...) {
        // A failed final write cannot be reported from a destructor; Close() reports it to
        // callers that close explicitly.
    }
}

// ======================================================================== virtual operations

bool TDBFDBase::IsSystemField(int) const { return false; }

// ParseDescriptors rejects any other type unless ignoreMetadataErrors is set.
bool TDBFDBase::IsFieldTypeAllowed(char type) const { return TypeIn(type, "CDLMN"); }

// A field is nullable here only when the allFieldsAsNullable option is set.
bool TDBFDBase::IsNullableField(char, std::uint8_t) const { return FOptions.allFieldsAsNullable; }

void TDBFDBase::Prepare() {
    // Pending appends are written first so that the header read below counts them.
    Flush();
    TDBFTableStream own;
    TDBFTableStream* s = &FStream;
    // With no open stream, a stream of its own is opened read-only for this call, after recovering
    // an interrupted rewrite.
    if (!FStream.IsOpen()) {
        TDBFRewriteCommit::Recover(FFileName);
        own.Open(FFileName, false, TDBFConnectMode::cmUnsafe);
        s = &own;
    }
    ReadHeader(*s);
    // This is the area between the fixed header and the data: descriptors, terminator and, for
    // dBase 7, properties. ReadHeader ensures it is at least one byte long.
    std::vector<std::uint8_t> area(FDataOffset - FHeaderSize);
    const std::size_t got = s->ReadAt(FHeaderSize, area.data(), area.size());
    if (got < area.size()) throw EDBFError("error: readed " + std::to_string(got) + " (" + FFileName + ")");
    ParseDescriptors(area);
    FPrepared = true;
}

bool TDBFDBase::Open(bool forceReadOnly, bool forceExclusive) {
    // An open stream that is not exclusive is closed and reopened when the requested read-only or
    // exclusive flags change; an exclusive stream stays open as it is.
    if (FStream.IsOpen() && FStream.Mode() != TDBFConnectMode::cmExclusive &&
        (forceReadOnly != FForceReadOnly || forceExclusive != FForceExclusive)) {
        Flush();
        FStream.Close();
    }
    FForceReadOnly = forceReadOnly;
    FForceExclusive = forceExclusive;
    if (FStream.IsOpen()) return true;
    const TDBFConnectMode mode = forceExclusive ? TDBFConnectMode::cmExclusive : FOptions.connectMode;
    // Only an exclusive open that is not forced read-only is read-write; EnsureOpen reopens
    // read-write at the first write.
    const bool readWrite = !forceReadOnly && (mode == TDBFConnectMode::cmExclusive);
    TDBFRewriteCommit::Recover(FFileName);  // a pack with its memo file cut short by a crash
    FStream.Open(FFileName, readWrite, mode);
    // If any open step fails, memo, index and stream are dropped and the error is rethrown, so a
    // later Open starts from the beginning.
    try {
        Prepare();
        OpenProductionIndex();
        RecoverIndexUpdate();
        OpenMemo();
    } catch (...) {
        FMemo.reset();
        FIndex.reset();
        FStream.Close();
        throw;
    }
    // The read buffer and the current record are reset for the fresh file.
    FReadCount = 0;
    FCurrentRecNo = -1;
    return true;
}

std::string TDBFDBase::GetMemoExt() const { return ".DBT"; }

std::string TDBFDBase::GetIndexExt() const { return {}; }

std::unique_ptr<TDBFMemoFile> TDBFDBase::GetMemoClass(const std::string& path) const {
    return std::make_unique<TDBFMemoFile>(path);
}

char TDBFDBase::GetFieldType(int fieldNo) const { return GetField(fieldNo).type; }
std::uint32_t TDBFDBase::GetFieldLength(int fieldNo) const { return GetField(fieldNo).length; }
unsigned TDBFDBase::GetFieldNumDecimal(int fieldNo) const { return GetField(fieldNo).decimals; }

// The base formats carry no field flags; the call only makes an invalid field number throw.
std::uint8_t TDBFDBase::GetFieldFlags(int fieldNo) const {
    GetField(fieldNo);  // checks the number
    return 0;
}

// A required property wins first, then the VFP _NullFlags field is never nullable, and only then
// does the dialect hook decide.
bool TDBFDBase::GetFieldNullable(int fieldNo) const {
    const TDBFFieldInfo& f = GetField(fieldNo);
    if (static_cast<std::size_t>(fieldNo) < FFieldProps.size() && FFieldProps[static_cast<std::size_t>(fieldNo)].required)
        return false;
    if (FDBFFormat == TDBFFormat::dfVisualFoxPro && fieldNo == FNullMaskFieldIndex) return false;
    return IsNullableField(f.type, f.flags);
}

bool TDBFDBase::GetFieldTypeIsMemo(char type) const { return type == 'G' || type == 'M'; }

// The case applies only to the name returned; GetFieldNo matches with SameText, so either case
// finds the field.
std::string TDBFDBase::GetFieldName(int fieldNo) const {
    const std::string& n = GetField(fieldNo).name;
    switch (FOptions.identifierCase) {
        case TDBFIdentifierCase::icLower: return LowerCase(n);
        case TDBFIdentifierCase::icUpper: return UpperCase(n);
        default: return n;
    }
}

bool TDBFDBase::GetFieldNull(int fieldNo) {
    CheckFieldNo(fieldNo);
    const auto i = static_cast<std::size_t>(fieldNo);
    const TDBFFieldInfo& f = FFields[i];
    TFieldRuntime& rt = FRuntime[i];
    // Reads only the bytes of FRecord, so the answer is for the record last loaded.
    const std::uint8_t* p = FRecord.data() + f.offset;
    auto allBlank = [&] {
        for (std::uint32_t k = 0; k < f.length; ++k)
            if (p[k] != ' ') return false;
        return true;
    };
    switch (rt.codec) {
        case TDBFCodecKind::ckChar: return allBlank();
        case TDBFCodecKind::ckNumeric: {
            const bool firstBlank = p[0] == ' ', lastBlank = p[f.length - 1] == ' ';
            // Side effect: a right-aligned numeric field found with a trailing blank and a leading
            // non-blank switches to left alignment, and later encodes of this field align left.
            if (rt.alignment == TNumericAlignment::naRight && lastBlank && !firstBlank)
                rt.alignment = TNumericAlignment::naLeft;
            // Null only when no digit is there at all: some writers pad numbers on both sides
            // (" 108581   "), and testing one end byte would lose such values.
            if (!firstBlank && !lastBlank) return false;
            // Any byte other than a blank or NUL is a value. "  12  " has both ends blank but
            // finds '1' and is not null; a field of only blanks is null.
            for (std::uint32_t k = 0; k < f.length; ++k)
                if (p[k] != ' ' && p[k] != 0) return false;
            return true;
        }
        // A date is null when its first byte is blank; a logical is null when its byte is blank or
        // '?'.
        case TDBFCodecKind::ckDate: return p[0] == ' ';
        case TDBFCodecKind::ckLogical: return p[0] == ' ' || p[0] == '?';
        case TDBFCodecKind::ckMemo:
            try {
                // A reference below 1 is null. A reference that fails to decode counts as not
                // null.
                return dbfcodec::DecodeMemoRef(rt.memoForm, p, f.length) < 1;
            } catch (const EConvertError&) {
                return false;
            }
        // DB7 integers and timestamps are null only when every byte is zero.
        case TDBFCodecKind::ckDB7Integer:
        case TDBFCodecKind::ckDB7Timestamp:
            for (std::uint32_t k = 0; k < f.length; ++k)
                if (p[k] != 0) return false;
            return true;
        // Every other codec reads as not null here.
        default: return false;
    }
}

void TDBFDBase::GetFieldValue(int fieldNo, TDBFValue& out) {
    CheckFieldNo(fieldNo);
    const auto i = static_cast<std::size_t>(fieldNo);
    const TDBFFieldInfo& f = FFields[i];
    const TFieldRuntime& rt = FRuntime[i];
    const std::uint8_t* p = FRecord.data() + f.offset;
    // Clearing first keeps a kind left from an earlier use of out from leaking into this result.
    out.Clear();
    // A blank in a field that cannot be null reads as the type's empty value.
    auto emptyValue = [&] {
        out.Clear();
        // A nullable field keeps vkNone, that is null.
        if (rt.nullable) return;
        switch (rt.codec) {
            case TDBFCodecKind::ckChar: out.kind = TDBFValueKind::vkText; break;
            case TDBFCodecKind::ckNumeric:
                // A numeric field's empty value is 0, a float when the field has decimals and an
                // integer when it has none.
                out.kind = f.decimals ? TDBFValueKind::vkFloat : TDBFValueKind::vkInteger;
                out.i = 0;
                out.f = 0;
                break;
            // A date's empty value is Float(0) and a logical's is false (0).
            case TDBFCodecKind::ckDate: out = TDBFValue::Float(0); break;
            case TDBFCodecKind::ckLogical: out = TDBFValue::Integer(0); break;
            default: break;
        }
    };
    const bool vfp = FDBFFormat == TDBFFormat::dfVisualFoxPro;
    // In VFP and for memos the null test comes before decoding; other formats decode first and
    // turn a null result into the empty value at the end.
    if (vfp || rt.codec == TDBFCodecKind::ckMemo) {
        // Null bits and memo references decide nullness themselves; the other types decode their
        // blank form to null.
        if (GetFieldNull(fieldNo)) {
            emptyValue();
            return;
        }
    } else if (rt.codec == TDBFCodecKind::ckNumeric && rt.alignment == TNumericAlignment::naRight &&
               p[f.length - 1] == ' ' && p[0] != ' ') {
        FRuntime[i].alignment = TNumericAlignment::naLeft;  // found left-aligned: write it so too
    }
    try {
        switch (rt.codec) {
            case TDBFCodecKind::ckChar: dbfcodec::DecodeChar(p, f.length, *FEncoding, out); break;
            case TDBFCodecKind::ckNumeric: dbfcodec::DecodeNumeric(p, f.length, f.decimals, out); break;
            case TDBFCodecKind::ckDate: dbfcodec::DecodeDate(p, out); break;
            case TDBFCodecKind::ckLogical: dbfcodec::DecodeLogical(p, out); break;
            case TDBFCodecKind::ckDB7Integer: dbfcodec::DecodeDB7Integer(p, out); break;
            case TDBFCodecKind::ckDB7AutoInc: dbfcodec::DecodeDB7AutoInc(p, out); break;
            case TDBFCodecKind::ckDB7Timestamp: dbfcodec::DecodeDB7Timestamp(p, out); break;
            case TDBFCodecKind::ckDB7Double: dbfcodec::DecodeDB7Double(p, out); break;
            case TDBFCodecKind::ckVfpInteger: dbfcodec::DecodeVfpInteger(p, out); break;
            case TDBFCodecKind::ckVfpDouble: dbfcodec::DecodeVfpDouble(p, out); break;
            case TDBFCodecKind::ckVfpDateTime: dbfcodec::DecodeVfpDateTime(p, out); break;
            case TDBFCodecKind::ckVfpCurrency: dbfcodec::DecodeVfpCurrency(p, out); break;
            case TDBFCodecKind::ckVarchar:
                dbfcodec::DecodeVarField(p, f.length, rt.hasLenBit && NullBit(fieldNo, rt.hasLenBit), FEncoding, out);
                break;
            case TDBFCodecKind::ckVarbinary:
                dbfcodec::DecodeVarField(p, f.length, rt.hasLenBit && NullBit(fieldNo, rt.hasLenBit), nullptr, out);
                break;
            // The _NullFlags field comes back as its raw bytes, as a blob.
            case TDBFCodecKind::ckNullFlags: out = TDBFValue::Blob(std::string(reinterpret_cast<const char*>(p), f.length)); break;
            case TDBFCodecKind::ckMemo: {
                bool isText = true;
                // The memo is read into FScratch. Text of an 'M' field is decoded with the table's
                // encoding; anything else keeps its bytes as a blob.
                ReadMemo(fieldNo, FScratch, &isText);
                if (isText && f.type == 'M') {
                    out.kind = TDBFValueKind::vkText;
                    FEncoding->Decode(FScratch, out.s);
                } else {
                    out.kind = TDBFValueKind::vkBlob;
                    out.s.assign(FScratch);
                }
                break;
            }
            case TDBFCodecKind::ckUnsupported: throw EDBFError("Unknown type " + TypeText(f.type));
        }
        // Outside VFP, a null or an empty text becomes the empty value, so a char field that
        // cannot be null reads as "" and a nullable one as null.
        if (!vfp && (out.kind == TDBFValueKind::vkNone || (rt.codec == TDBFCodecKind::ckChar && out.s.empty())))
            emptyValue();
    } catch (const EConvertError& e) {
        // A conversion error throws a data error unless ignoreDataErrors is set. Otherwise numeric
        // fields give 0, dates give Float(0) and other types give null. An unsupported type's
        // EDBFError is not caught here.
        if (!FOptions.ignoreDataErrors) RaiseDataError(fieldNo, e.what());
        out.Clear();
        if (rt.codec == TDBFCodecKind::ckNumeric) out = TDBFValue::Integer(0);
        if (rt.codec == TDBFCodecKind::ckDate) out = TDBFValue::Float(0);
    }
}

double TDBFDBase::GetFieldAsFloat(int fieldNo, bool forceIgnoreErrors) {
    TDBFValue v;
    try {
        GetFieldValue(fieldNo, v);
    } catch (const EDBFDataError&) {
        // A data error gives 0 only when forceIgnoreErrors is set.
        if (!forceIgnoreErrors) throw;
        return 0;
    }
    switch (v.kind) {
        case TDBFValueKind::vkInteger: return static_cast<double>(v.i);
        case TDBFValueKind::vkFloat: return v.f;
        case TDBFValueKind::vkText: {
            double d = 0;
            const std::string t = Trim(v.s);
            // from_chars stops at the first character that is not part of a number. "  3.5 " gives
            // 3.5, "12abc" gives 12 without an error, and "abc" raises unless errors are ignored.
            const auto r = std::from_chars(t.data(), t.data() + t.size(), d);
            if (r.ec != std::errc() && !forceIgnoreErrors) RaiseDataError(fieldNo, v.s + " is not a number");
            return r.ec == std::errc() ? d : 0;
        }
        // Null and blob values give 0.
        default: return 0;
    }
}

TDBFFieldDesc TDBFDBase::DescribeField(int fieldNo) const {
    const TDBFFieldInfo& f = GetField(fieldNo);
    TDBFFieldDesc d;
    d.name = GetFieldName(fieldNo);
    d.type = f.type;
    d.length = f.length;
    d.decimals = f.decimals;
    d.isKey = f.mdxFlag;
    // Required is simply the opposite of GetFieldNullable, so a required property or the
    // _NullFlags field makes it true.
    d.required = !GetFieldNullable(fieldNo);
    if (static_cast<std::size_t>(fieldNo) < FFieldProps.size())
        d.defaultValue = FFieldProps[static_cast<std::size_t>(fieldNo)].defaultText;
    auto set = [&](int code, const char* name) {
        d.dataType = code;
        d.dataTypeName = name;
    };
    // Several letters share one code and name: F/N, T/@, and B with G, P, Q and W. An unknown
    // letter throws.
    switch (f.type) {
        case 'C': set(2501, "Char"); break;
        case 'V': set(2503, "VarChar"); break;
        case 'M': set(2505, "Memo"); break;
        case 'I': set(2509, "Integer"); break;
        case '+': set(552, "Autoincrement"); break;
        case 'F': case 'N': set(2515, "Numeric"); break;
        case 'D': set(2517, "Date"); break;
        case 'T': case '@': set(2518, "Time"); break;
        case 'L': set(2520, "Logical"); break;
        case '0': set(2522, "VarBinary"); break;
        case 'B': set(2523, "Blob"); break;
        case 'O': set(2513, "Double"); break;
        case 'G': case 'P': case 'Q': case 'W': set(2523, "Blob"); break;
        case 'Y': set(551, "Currency"); break;
        default: throw EDBFError("Unknown field type " + TypeText(f.type));
    }
    return d;
}

std::optional<std::int64_t> TDBFDBase::SetFieldValue(int fieldNo, const TDBFValue& value, bool generateAutoInc) {
    CheckFieldNo(fieldNo);
    const auto i = static_cast<std::size_t>(fieldNo);
    TDBFFieldInfo& f = FFields[i];
    const TFieldRuntime& rt = FRuntime[i];
    std::uint8_t* p = FRecord.data() + f.offset;
    std::optional<std::int64_t> generated;
    try {
        // The null bit is set before encoding: an absent value sets it and a present one clears
        // it. The field's bytes are still encoded either way.
        if (rt.nullBit) SetNullBit(fieldNo, !value.Present());
        switch (rt.codec) {
            case TDBFCodecKind::ckChar: dbfcodec::EncodeChar(value, *FEncoding, p, f.length, FScratch); break;
            case TDBFCodecKind::ckNumeric: dbfcodec::EncodeNumeric(value, p, f.length, f.decimals, rt.alignment); break;
            case TDBFCodecKind::ckDate: dbfcodec::EncodeDate(value, p); break;
            case TDBFCodecKind::ckLogical: dbfcodec::EncodeLogical(value, p); break;
            case TDBFCodecKind::ckDB7Integer: dbfcodec::EncodeDB7Integer(value, p); break;
            case TDBFCodecKind::ckDB7AutoInc:
                // Generating takes the field's next value, advances it and marks the descriptors
                // dirty, so the append batch writes the new next value.
                if (generateAutoInc) {
                    dbfcodec::EncodeDB7AutoInc(f.autoincNext, p);
                    generated = f.autoincNext;
                    ++f.autoincNext;
                    FAppend.SetDescriptorsDirty(true);
                } else if (value.Present()) {
                    TDBFValue tmp;
                    dbfcodec::EncodeDB7Integer(value, p);  // validates the value
                    dbfcodec::DecodeDB7Integer(p, tmp);
                    dbfcodec::EncodeDB7AutoInc(tmp.i, p);
                }
                break;
            case TDBFCodecKind::ckDB7Timestamp: dbfcodec::EncodeDB7Timestamp(value, p); break;
            case TDBFCodecKind::ckDB7Double: dbfcodec::EncodeDB7Double(value, p); break;
            case TDBFCodecKind::ckVfpInteger:
                // VFP generates only for fields flagged as autoincrement and advances by the
                // descriptor's step. With next 10 and step 5 it writes 10 and leaves 15 as the
                // next value.
                if (generateAutoInc && (f.flags & kFieldAutoInc)) {
                    dbfcodec::EncodeVfpInteger(TDBFValue::Integer(f.autoincNext), p);
                    generated = f.autoincNext;
                    f.autoincNext += f.autoincStep;
                    FAppend.SetDescriptorsDirty(true);
                } else {
                    dbfcodec::EncodeVfpInteger(value, p);
                }
                break;
            case TDBFCodecKind::ckVfpDouble: dbfcodec::EncodeVfpDouble(value, p); break;
            case TDBFCodecKind::ckVfpDateTime: dbfcodec::EncodeVfpDateTime(value, p); break;
            case TDBFCodecKind::ckVfpCurrency: dbfcodec::EncodeVfpCurrency(value, p); break;
            case TDBFCodecKind::ckVarchar:
            case TDBFCodecKind::ckVarbinary: {
                const bool hasLen = dbfcodec::EncodeVarField(
                    value, rt.codec == TDBFCodecKind::ckVarchar ? FEncoding : nullptr, p, f.length, FScratch);
                // The length bit in _NullFlags takes the flag that EncodeVarField returns.
                if (rt.hasLenBit) dbfcodec::SetNullBit(FRecord.data() + FFields[static_cast<std::size_t>(FNullMaskFieldIndex)].offset, rt.hasLenBit, hasLen);
                break;
            }
            case TDBFCodecKind::ckNullFlags: break;  // system field: kept by the bit setters
            case TDBFCodecKind::ckMemo: WriteMemo(fieldNo, value); break;
            case TDBFCodecKind::ckUnsupported: throw EDBFError("Unknown type " + TypeText(f.type));
        }
    } catch (const EConvertError& e) {
        // A conversion error becomes a data error that names the field.
        RaiseDataError(fieldNo, e.what());
    }
    // Holds a value only when this call generated an autoincrement number.
    return generated;
}

int TDBFDBase::GetNullableFieldCount() const { return 0; }

// Counts one bit for each V or Q field and one for each field flagged nullable, skipping
// _NullFlags, so a nullable V field counts twice. This matches the numbering in ParseDescriptors.
int TDBFDBase::CountNullBits() const {
    int n = 0;
    for (std::size_t i = 0; i < FFields.size(); ++i) {
        if (static_cast<int>(i) == FNullMaskFieldIndex) continue;
        if (FFields[i].type == 'V' || FFields[i].type == 'Q') ++n;
        if (FFields[i].flags & kFieldNullable) ++n;
    }
    return n;
}

std::uint32_t TDBFDBase::GetNullFlagsLength(int) const { return 0; }

// ======================================================================== companion files and null bits

std::string TDBFDBase::NewCompanionPath(const std::string& companionExt) const {
    // A table named in lower case ("t.dbf") gets its companion files in lower case too.
    const std::string ext = ExtractFileExt(ExtractFileName(FFileName));
    // Lower case is chosen only when the extension has letters and all of them are lower case:
    // ".dbf" gives lower case, while ".DBF" and ".123" give the extension as passed.
    const bool lower = !ext.empty() && ext == LowerCase(ext) && ext != UpperCase(ext);
    return ChangeFileExt(FFileName, lower ? LowerCase(companionExt) : companionExt);
}

bool TDBFDBase::FieldNullBit(int fieldNo) const {
    CheckFieldNo(fieldNo);
    // A field without a null bit always reads false.
    return FRuntime[static_cast<std::size_t>(fieldNo)].nullBit != 0 && NullBit(fieldNo);
}

// ======================================================================== lifecycle

void TDBFDBase::Close() {
    // Undo data still pending is dropped, so a rollback after Close has nothing to undo.
    FDBFTransactionData.clear();
    FEditHold.EndRun();
    FMemo.reset();
    // With no stream open, only the index object is released.
    if (!FStream.IsOpen()) {
        FIndex.reset();
        return;
    }
    try {
        // Flush writes pending appends. If it fails, the index, the waiting keys and the stream
        // are still dropped, and the error is rethrown.
        Flush();
    } catch (...) {
        FIndex.reset();
        DropWaitingKeys();  // their writer's line stays in the mark: the next writer rebuilds
        FStream.Close();
        throw;
    }
    FIndex.reset();
    FIndexMissing.clear();
    FIndexIgnored.clear();
    ReleaseHolder();
    FStream.Close();
    FReadCount = 0;
    FCurrentRecNo = -1;
}

bool TDBFDBase::IsReadOnly() const { return !ReadOnlyReason().empty(); }

std::string TDBFDBase::ReadOnlyReason() const {
    // The first reason found wins: a missing index, then the index's own refusal, then a missing
    // memo file.
    if (!FIndexMissing.empty()) return FIndexMissing + ": the table is read-only";
    if (FIndex && !FIndex->WriteRefusal().empty()) return FIndex->WriteRefusal();
    if (!FMemoMissing.empty()) return FMemoMissing + ": the table is read-only";
    return {};
}

void TDBFDBase::CheckWritable() const {
    const std::string reason = ReadOnlyReason();
    if (!reason.empty()) throw EDBFError(reason);
}

int TDBFDBase::CodePage() const { return FEncoding ? FEncoding->CodePage() : 0; }

// ======================================================================== header and descriptors

void TDBFDBase::ReadHeader(TDBFTableStream& stream) {
    const std::uint64_t size = stream.Size();
    // Zeroing first makes header bytes past FHeaderSize, and any that were not read, read as zero.
    std::memset(FHeader, 0, sizeof FHeader);
    // Resetting the stamp lets the first write after this read stamp the date again.
    FDateStamped = false;
    const std::size_t got = stream.ReadAt(0, FHeader, FHeaderSize);
    if (got < FHeaderSize)
        throw EDBFError("Error reading file header: " + FFileName + "\r\nFile size: " + std::to_string(size) +
                        ", readed: " + std::to_string(got));
    FRecLen = GetLE16(FHeader + hRecLen);
    // A zero length is rejected here because later code divides by FRecLen.
    if (FRecLen == 0) throw EDBFError("Invalid record size (0): " + FFileName);
    FDataOffset = GetLE16(FHeader + hDataOffset);
    // The data must start after at least one terminator byte past the fixed header, and no later
    // than the end of the file.
    if (FDataOffset < FHeaderSize + 1 || FDataOffset > size)
        throw EDBFError("Invalid data offset " + std::to_string(FDataOffset) + " (file size " + std::to_string(size) +
                        "): " + FFileName);
    // I2: reading never writes: a header that counts more records than the file holds is lowered in
    // memory only.
    const std::uint64_t whole = (size - FDataOffset) / FRecLen;
    // Example: file size 1000, data offset 200 and record length 100 give 8 whole records, so a
    // header count of 10 is read as 8.
    FRecordCount = static_cast<std::int64_t>(std::min<std::uint64_t>(GetLE32(FHeader + hNumRecs), whole));
    const std::uint8_t version = FHeader[hVersion];
    // The Fox family has a memo when the flags byte says so or the version's high bit is set;
    // other formats look only at the version bit.
    FHasMemo = IsFoxFamily(FDBFFormat) ? (FHeader[hFlags] & kFlagFoxProMemo) != 0 || (version & 0x80) != 0
                                       : (version & 0x80) != 0;
    FHasProductionIndex = HasProductionIndexKind(FDBFFormat) && (FHeader[hFlags] & kFlagProductionIndex) != 0;
    // The encoding is chosen only now because it depends on the language-driver bytes just read.
    ChooseEncoding();
}

void TDBFDBase::ChooseEncoding() {
    int cp = 0;
    // Precedence: the explicit codePage option, then the dBase 7 language-driver name, then the
    // language-driver byte. A result of 0 falls back to ansiCodePage, and an unsupported code page
    // throws.
    if (FOptions.codePage != TDBFCodePage::dpDefault) {
        cp = TDBFLanguageDriverTable::Entry(FOptions.codePage).codePage;
    } else if (FDBFFormat == TDBFFormat::dfdBaseVII) {
        const auto* name = reinterpret_cast<const char*>(FHeader + hLangDrvName);
        // strnlen keeps the name within the header field when it has no NUL.
        cp = TDBFLanguageDriverTable::CodePageFromDBase7Name(std::string_view(name, strnlen(name, hLangDrvNameLen)));
    } else {
        cp = TDBFLanguageDriverTable::Entry(TDBFLanguageDriverTable::FromLangDrv(FHeader[hLangDrv])).codePage;
    }
    if (cp == 0) cp = FOptions.ansiCodePage;
    if (!TDBFEncoding::IsSupported(cp))
        throw EDBFError("Code page " + std::to_string(cp) + " of table " + FFileName + " is not supported");
    FEncoding = &TDBFEncoding::Get(cp);
}

void TDBFDBase::ParseDescriptors(const std::vector<std::uint8_t>& area) {
    FFields.clear();
    FRuntime.clear();
    FNullMaskFieldIndex = -1;
    // Field offsets start at 1 when records carry the deleted-flag byte.
    std::uint32_t offset = FHasDeletedFlag ? 1 : 0;
    const bool ignoreMeta = FOptions.ignoreMetadataErrors;
    std::size_t pos = 0;
    // Reads one FFieldSize descriptor per step until the terminator byte or the end of the area.
    for (; pos < area.size() && area[pos] != kTerminator; pos += FFieldSize) {
        if (pos + FFieldSize > area.size()) throw EDBFError("error: readed " + std::to_string(area.size() - pos) + " (" + FFileName + ")");
        TDBFFieldInfo f = DecodeFieldDescriptor(area.data() + pos, FFieldSize);
        const std::string t = TypeText(f.type);
        if (f.type == 'P') throw EDBFError("Type P not implemented yet\r\n" + FFileName);
        if (f.type == 0 || (!IsFieldTypeAllowed(f.type) && !ignoreMeta))
            throw EDBFError("Type \"" + t + "\" of the field \"" + f.name + "\" is not allowed for a table of type " +
                            DBFFormatName(FDBFFormat) + " (" + FFileName + ").");
        // Type 0 is rejected above because strchr would otherwise match the string's terminating
        // NUL.
        if (std::strchr("CNFDLMGBWI+@OTYVQ0", f.type) == nullptr) throw EDBFError("Unknown type " + t + "\r\n" + FFileName);
        const std::uint32_t len = f.length;
        bool ok = true;
        switch (f.type) {
            // A C field longer than 254 bytes passes only with ignoreMetadataErrors, or when
            // descriptor byte 17 is non-zero and the descriptor has the standard size.
            case 'C': ok = len >= 1 && (len <= 254 || ignoreMeta || (area[pos + 17] != 0 && FFieldSize == kFieldSize)); break;
            case 'Q': case 'V': ok = len >= 1 && (len <= 254 || ignoreMeta); break;
            case 'F': case 'N': ok = (len >= 1 && len <= 32) || (ignoreMeta && len >= 1); break;
            case 'L': ok = len == 1; break;
            case 'D': case 'T': case '@': case 'Y': ok = len == 8 || (ignoreMeta && len > 8); break;
            case 'I': case '+': ok = len == 4 || (ignoreMeta && len > 4); break;
            case 'B':
                ok = FDBFFormat == TDBFFormat::dfVisualFoxPro ? (len == 8 || (ignoreMeta && len > 8)) : len >= 1;
                break;
            case 'O': ok = len >= 8; break;  // decoded as 8 bytes
            default: ok = len >= 1; break;
        }
        // Memo-type fields need at least 4 bytes whatever their type rule allows.
        if (f.type == 'M' || f.type == 'G' || f.type == 'W' || (f.type == 'B' && FDBFFormat != TDBFFormat::dfVisualFoxPro))
            ok = ok && len >= 4;  // room for the shortest memo reference
        if (!ok)
            throw EDBFError("Field \"" + f.name + "\" of type \"" + t + "\" has a wrong size " + std::to_string(len) +
                            " (" + FFileName + ").");
        // Fields lie back to back in descriptor order. Example: deleted flag, C(10), N(5) give
        // offsets 1 and 11 and an end at 16, which must not exceed FRecLen.
        f.offset = offset;
        offset += len;
        if (offset > FRecLen)  // I1
            throw EDBFError("Field \"" + f.name + "\" ends at byte " + std::to_string(offset) +
                            ", beyond the record length " + std::to_string(FRecLen) + " (" + FFileName + ").");
        // If several '0' fields appear, the last one is taken as the null-flags field.
        if (f.type == '0') FNullMaskFieldIndex = static_cast<int>(FFields.size());
        TFieldRuntime rt;
        rt.codec = ResolveFieldCodec(f.type, FDBFFormat);
        rt.memoForm = MemoRefForm(FDBFFormat, len);
        // A field shorter than 10 bytes cannot hold the HiPer-Six form and uses the ASCII form.
        if (rt.codec == TDBFCodecKind::ckMemo && rt.memoForm == TDBFMemoRefForm::mrHiPerSix && len < 10)
            rt.memoForm = TDBFMemoRefForm::mrAscii;
        FFields.push_back(std::move(f));
        FRuntime.push_back(rt);
    }
    // Nullability is settled after the loop, once FNullMaskFieldIndex is known.
    for (std::size_t i = 0; i < FFields.size(); ++i) FRuntime[i].nullable = GetFieldNullable(static_cast<int>(i));
    if (FFields.empty()) throw EDBFError("Table " + FFileName + " has no fields");
    FFieldProps.assign(FFields.size(), TDBFFieldProps{});
    FConstraints.clear();
    FPropDataOffs = 0;
    // Properties are read only for dBase 7, and only when more than 16 bytes follow the
    // terminator; FPropDataOffs is their offset in the file.
    if (FDBFFormat == TDBFFormat::dfdBaseVII && pos + 1 + 16 < area.size()) {
        FPropDataOffs = FHeaderSize + pos + 1;
        FFieldProps = ReadDBase7Properties(area.data() + pos + 1, area.size() - pos - 1, FFields.size(), FFileName,
                                           *FEncoding, &FConstraints);
    }
    FHasAutoInc = false;
    for (const TDBFFieldInfo& f : FFields)
        FHasAutoInc = FHasAutoInc || f.type == '+' || (f.type == 'I' && (f.flags & kFieldAutoInc));
    if (FDBFFormat == TDBFFormat::dfVisualFoxPro) {
        // Bits are numbered from 1 in field order: a V/Q field first takes a length bit, then a
        // nullable field takes a null bit. Fields V (nullable) and N (nullable) get V length 1, V
        // null 2 and N null 3.
        unsigned bit = 0;
        for (std::size_t i = 0; i < FFields.size(); ++i) {
            if (static_cast<int>(i) == FNullMaskFieldIndex) continue;
            if (FFields[i].type == 'V' || FFields[i].type == 'Q') FRuntime[i].hasLenBit = ++bit;
            if (FFields[i].flags & kFieldNullable) FRuntime[i].nullBit = ++bit;
        }
        if (FNullMaskFieldIndex < 0) {
            // Without _NullFlags there are no bits: nothing is null and V/Q fill their field.
            for (TFieldRuntime& rt : FRuntime) rt.nullBit = rt.hasLenBit = 0;
        } else if (bit > 0) {
            // The null-flags field's bytes times 8 must cover the highest bit number given out.
            const std::uint32_t have = FFields[static_cast<std::size_t>(FNullMaskFieldIndex)].length * 8;
            if (have < bit)
                throw EDBFError("Table " + FFileName + " needs " + std::to_string(bit) +
                                " null and length bits, but its _NullFlags field holds " + std::to_string(have));
        }
    }
    // The record buffer starts blank-filled at the full record length.
    FRecord.assign(FRecLen, ' ');
}

// ======================================================================== records

void TDBFDBase::FailFieldNo(int fieldNo) const {
    throw EDBFError("Field number " + std::to_string(fieldNo) + " is out of range (" + FFileName + ")");
}

const TDBFFieldInfo& TDBFDBase::GetField(int fieldNo) const {
    CheckFieldNo(fieldNo);
    return FFields[static_cast<std::size_t>(fieldNo)];
}

bool TDBFDBase::GetFieldIsKey(int fieldNo) const { return GetField(fieldNo).mdxFlag; }

int TDBFDBase::GetFieldNo(const std::string& name) const {
    // The first case-insensitive match wins; -1 when no field has the name.
    for (std::size_t i = 0; i < FFields.size(); ++i)
        if (SameText(FFields[i].name, name)) return static_cast<int>(i);
    return -1;
}

TDBFValue TDBFDBase::GetFieldValue(int fieldNo) {
    TDBFValue v;
    GetFieldValue(fieldNo, v);
    return v;
}

std::string TDBFDBase::GetFieldAsString(int fieldNo) {
    // A null field gives "" before any decoding.
    if (GetFieldNull(fieldNo)) return {};
    TDBFValue v;
    GetFieldValue(fieldNo, v);
    const TDBFCodecKind codec = FRuntime[static_cast<std::size_t>(fieldNo)].codec;
    switch (v.kind) {
        case TDBFValueKind::vkNone: return {};
        case TDBFValueKind::vkInteger:
            if (codec == TDBFCodecKind::ckLogical) return v.i ? "T" : "F";
            return std::to_string(v.i);
        case TDBFValueKind::vkFloat: {
            // Dates are formatted without a time, and VFP date-times and DB7 timestamps with one.
            if (codec == TDBFCodecKind::ckDate) return dbfcodec::DateText(v.f, false);
            if (codec == TDBFCodecKind::ckVfpDateTime || codec == TDBFCodecKind::ckDB7Timestamp)
                return dbfcodec::DateText(v.f, true);
            char buf[64];
            // to_chars writes the shortest form that reads back the same, for example 2.5 as
            // "2.5".
            const auto r = std::to_chars(buf, buf + sizeof buf, v.f);
            return std::string(buf, r.ptr);
        }
        // Texts and blobs come back as their bytes.
        default: return v.s;
    }
}

void TDBFDBase::EnsureOpen(bool forWrite, bool checkWritable) {
    if (!FStream.IsOpen()) {
        Open(false, false);
    }
    if (forWrite && checkWritable) CheckWritable();
    // A read-only stream is closed and reopened read-write in the same mode. The header,
    // descriptors, index and memo are all read again, and writability is checked again on the new
    // state.
    if (forWrite && !FStream.ReadWrite()) {
        const TDBFConnectMode mode = FStream.Mode();
        FIndex.reset();
        FStream.Close();
        FStream.Open(FFileName, true, mode);
        FReadCount = 0;
        Prepare();
        OpenProductionIndex();
        RecoverIndexUpdate();
        OpenMemo();
        if (checkWritable) CheckWritable();
    }
}

bool TDBFDBase::LoadRecord(std::int64_t recNo) {
    // Records of the pending append batch are served from its buffer, since they are not on disk
    // yet.
    if (FAppend.Holds(recNo)) {
        std::memcpy(FRecord.data(), FAppend.Record(recNo, FRecLen), FRecLen);
        return true;
    }
    if (recNo < FReadFirst || recNo >= FReadFirst + FReadCount) {
        // Disk reads stop before the batch's first record.
        const std::int64_t onDisk = FAppend.Empty() ? FRecordCount : FAppend.First();
        // A scan (the record after the buffered ones, or the first) reads a large block; a jump
        // elsewhere (an edit, a record found through an index) reads the record alone, and a scan
        // goes on from it when the next record is asked for. (With the buffer dropped,
        // FReadFirst is where the last read started, not a place to continue from: reading that
        // record again, as an edit does, is a jump.)
        const bool scanning = recNo == 0 || (FReadCount > 0 && recNo == FReadFirst + FReadCount);
        // Example with a record length of 100: a scan reads up to 2621 records, a jump reads 1.
        const std::int64_t per =
            scanning ? std::max<std::int64_t>(1, static_cast<std::int64_t>(kReadBufferBytes / FRecLen)) : 1;
        // At the end of the records on disk want is 0, nothing is read, and the code below treats
        // it as the end of the file.
        const std::int64_t want = std::min(per, onDisk - recNo);
        FReadBuf.resize(static_cast<std::size_t>(want) * FRecLen);
        std::size_t got = 0;
        {
            auto guard = FStream.LockForRead();
            got = FStream.ReadAt(FDataOffset + static_cast<std::uint64_t>(recNo) * FRecLen, FReadBuf.data(),
                                 FReadBuf.size());
        }
        FReadFirst = recNo;
        FReadCount = static_cast<std::int64_t>(got / FRecLen);
        // The stable period of this read lets edits tell whether anyone wrote since.
        FReadPeriod = FStream.StablePeriod();
        if (FReadCount == 0) {
            // Reading nothing, or the end byte first, means the table ends at recNo. Part of a
            // record read is an error.
            if (got == 0 || FReadBuf[0] == kEndOfFile) {
                // The file ends here: keep the lower count in memory (reading never writes, I2).
                FRecordCount = recNo;
                return false;
            }
            throw EDBFError("Read " + std::to_string(got) + " bytes instead of " + std::to_string(FRecLen) + " (" +
                            FFileName + ")");
        }
    }
    std::memcpy(FRecord.data(), FReadBuf.data() + static_cast<std::size_t>(recNo - FReadFirst) * FRecLen, FRecLen);
    return true;
}

bool TDBFDBase::ReadRecord() {
    // With no current record, false is returned without reading.
    if (FCurrentRecNo < 0 || FCurrentRecNo >= FRecordCount) return false;
    return LoadRecord(FCurrentRecNo);
}

void TDBFDBase::First() {
    EnsureOpen(false);
    // Flushing first puts this handle's appends on disk and in the count before the scan starts.
    Flush();
    // A run of edits (the statements of retained transactions) holds the lock for its searches too.
    if (FEditHold.Run()) FEditHold.Hold(FInTransaction);
    const std::uint64_t period = FStream.StablePeriod();
    // A period of 0 always rereads the count; a period equal to the one of the last count keeps
    // it.
    if (FStream.Mode() == TDBFConnectMode::cmShared && (period == 0 || period != FCountPeriod)) {
        // Other programs may have appended since: take their count (none can while this handle
        // has the table to itself).
        FReadCount = 0;
        std::uint8_t h[kHeaderSize];
        std::size_t got = 0;
        {
            auto guard = FStream.LockForRead();
            got = FStream.ReadAt(0, h, sizeof h);
        }
        if (got == sizeof h) {
            const std::uint64_t size = FStream.Size();
            // The count is capped by the whole records in the file, as ReadHeader does.
            const std::uint64_t whole = size > FDataOffset ? (size - FDataOffset) / FRecLen : 0;
            FRecordCount = static_cast<std::int64_t>(std::min<std::uint64_t>(GetLE32(h + hNumRecs), whole));
            // The header image takes the same count.
            std::memcpy(FHeader + hNumRecs, h + hNumRecs, 4);
        }
        FCountPeriod = period;
    }
    FCurrentRecNo = FRecordCount > 0 ? 0 : -1;
}

void TDBFDBase::Next() {
    // Next stops one past the last record, where ReadRecord returns false.
    if (FCurrentRecNo >= 0 && FCurrentRecNo < FRecordCount) ++FCurrentRecNo;
}

void TDBFDBase::SetRecno(std::int64_t recNo) {
    if (recNo < 0 || recNo >= FRecordCount)
        throw EDBFError("Record number " + std::to_string(recNo) + " is out of range (" + FFileName + ")");
    FCurrentRecNo = recNo;
}

// An empty buffer (before descriptors are parsed) reads as not deleted.
bool TDBFDBase::GetRecordDeleted() const { return FRecord.empty() ? false : FRecord[0] == kDeletedFlag; }

void TDBFDBase::WriteRecord(std::int64_t recNo, const std::uint8_t* data) {
    FStream.WriteAt(FDataOffset + static_cast<std::uint64_t>(recNo) * FRecLen, data, FRecLen);
    // The first write after opening also stamps today's date into the file's header.
    StampUpdateDate(true);
    // Updates a buffered copy of the record so later reads see the bytes just written.
    if (recNo >= FReadFirst && recNo < FReadFirst + FReadCount)
        std::memcpy(FReadBuf.data() + static_cast<std::size_t>(recNo - FReadFirst) * FRecLen, data, FRecLen);
}

void TDBFDBase::SetRecordDeleted(bool deleted) {
    CheckWritable();
    EnsureOpen(true);
    Flush();
    if (FCurrentRecNo < 0 || FCurrentRecNo >= FRecordCount) throw EDBFError("No current record in " + FFileName);
    FEditHold.Hold(FInTransaction);
    auto guard = FStream.LockForWrite();
    // The record as the file holds it now: read again unless nobody else wrote since it was read.
    if (FReadPeriod == 0 || FReadPeriod != FStream.StablePeriod()) FReadCount = 0;
    if (!LoadRecord(FCurrentRecNo)) throw EDBFError("No current record in " + FFileName);
    const std::uint8_t old = FRecord[0];
    // Only the flag byte changes.
    FRecord[0] = static_cast<std::uint8_t>(deleted ? kDeletedFlag : kLiveFlag);
    WriteRecord(FCurrentRecNo, FRecord.data());
    // The old flag byte is saved so that a rollback can write it back.
    if (FInTransaction) FDBFTransactionData.push_back({FCurrentRecNo, TDBFTransactionAction::trActionDelete, {old}});
}

void TDBFDBase::PrepareWrite() {
    EnsureOpen(true);
    Flush();
    auto guard = FStream.LockForWrite();
    DiskRecordCountForAppend();
    if (FMemo) FMemo->CheckWritable();
    // Every change of an indexed table leaves the mark first (an index left out by
    // IgnoreIndexErrors too): a folder where it cannot be made would fail the first write, after
    // whatever the run did before it. A mark already there is left to the change that finds it.
    const bool indexed = FIndex || !FIndexIgnored.empty();
    // A mark set here is cleared at once: the test only proves the mark can be made, and no mark
    // is left behind.
    if (indexed && !FEditHold.MarkKept() && !TDBFIndexMark::Present(FFileName) && TDBFIndexMark::Set(FFileName))
        TDBFIndexMark::Clear(FFileName);
}

// Reads the record count from the header on disk, not from the image. Returns -1 when that read
// fails or the count exceeds the whole records in the file: 10 counted in a file holding 8 gives
// -1.
std::int64_t TDBFDBase::DiskRecordCountIfWhole() const {
    std::uint8_t n[4];
    if (FStream.ReadAt(hNumRecs, n, 4) != 4) return -1;
    const std::uint64_t size = FStream.Size();
    const std::uint64_t whole = size > FDataOffset ? (size - FDataOffset) / FRecLen : 0;
    return GetLE32(n) > whole ? -1 : static_cast<std::int64_t>(GetLE32(n));
}

void TDBFDBase::EditRecord(const std::vector<TDBFValue>& values) {
    // Every field except _NullFlags needs a value; extra values are ignored.
    if (values.size() < FFields.size() - (FNullMaskFieldIndex >= 0 ? 1 : 0))
        throw EDBFError("EditRecord needs a value for every field (" + FFileName + ")");
    EditCurrent(values, nullptr);
}

void TDBFDBase::EditFields(const std::vector<int>& fieldNos, const std::vector<TDBFValue>& values) {
    if (values.size() != fieldNos.size()) throw EDBFError("EditFields needs a value for every field it names (" + FFileName + ")");
    // Every field number is checked before any field changes.
    for (const int f : fieldNos) CheckFieldNo(f);
    EditCurrent(values, &fieldNos);
}

void TDBFDBase::EditCurrent(const std::vector<TDBFValue>& values, const std::vector<int>* fieldNos) {
    CheckWritable();
    EnsureOpen(true);
    Flush();
    if (FCurrentRecNo < 0 || FCurrentRecNo >= FRecordCount) throw EDBFError("No current record in " + FFileName);
    FEditHold.Hold(FInTransaction);
    auto guard = FStream.LockForWrite();
    // The record as the file holds it now: read again unless nobody else wrote since it was read.
    if (FReadPeriod == 0 || FReadPeriod != FStream.StablePeriod()) FReadCount = 0;
    if (!LoadRecord(FCurrentRecNo)) throw EDBFError("No current record in " + FFileName);
    // The old bytes serve both to restore the buffer on failure and as the transaction's undo
    // image.
    std::vector<std::uint8_t> old = FRecord;
    if (FIndex) {
        FOldKeys.resize(FIndex->KeysLength());
        // The old keys come from the record as loaded, before any field changes.
        FIndex->ComputeKeys(FOldKeys.data());
    }
    try {
        const std::size_t count = fieldNos ? fieldNos->size() : std::min(FFields.size(), values.size());
        for (std::size_t k = 0; k < count; ++k) {
            const int fieldNo = fieldNos ? (*fieldNos)[k] : static_cast<int>(k);
            if (IsSystemField(fieldNo)) continue;
            const TDBFFieldInfo& f = FFields[static_cast<std::size_t>(fieldNo)];
            if (f.type == '+' || (f.type == 'I' && (f.flags & kFieldAutoInc) && FDBFFormat == TDBFFormat::dfVisualFoxPro))
                continue;  // an edit never changes an autoincrement field
            // false: an edit never generates an autoincrement value.
            SetFieldValue(fieldNo, values[k], false);
        }
        if (FIndex) {
            FNewKeys.resize(FIndex->KeysLength());
            FIndex->ComputeKeys(FNewKeys.data());
        }
    } catch (...) {
        // On failure only the buffer is restored; nothing was written to the file yet.
        FRecord = old;
        throw;
    }
    // Without an index keysChange is true, so BeginIndexChange and EndIndexChange run around every
    // edit of such a table.
    const bool keysChange = !FIndex || FOldKeys != FNewKeys;
    // A changed key must find room in the index before the record changes.
    if (keysChange && FIndex && FIndex->File().End() > 0 &&
        FIndex->File().End() + FIndex->GrowthBound(1) >= FIndex->File().SizeLimit()) {
        FRecord = old;
        throw EFileSizeLimit(FIndex->File().FileName(), FIndex->File().SizeLimit());
    }
    try {
        // Order: begin the index change, write the record, replace the keys, end the change. Any
        // failure abandons the change and rethrows.
        if (keysChange) BeginIndexChange();
        WriteRecord(FCurrentRecNo, FRecord.data());
        // ReplaceKeys returns false when it cannot replace the old keys, and then the index is
        // rebuilt under the same write guard.
        if (FIndex && !FIndex->ReplaceKeys(static_cast<std::uint32_t>(FCurrentRecNo + 1), FOldKeys.data(), FNewKeys.data()))
            RebuildForMissingKey(guard);
        if (keysChange) EndIndexChange();
    } catch (...) {
        if (keysChange) AbandonIndexChange();
        throw;
    }
    // The undo image is saved only after the edit succeeded.
    if (FInTransaction)
        FDBFTransactionData.push_back({FCurrentRecNo, TDBFTransactionAction::trActionEdit, std::move(old)});
}

void TDBFDBase::SetInTransaction(bool value, bool retaining) {
    FInTransaction = value;
    // Leaving a transaction without retaining ends the edit run; a retaining commit or rollback
    // keeps it.
    if (!value && !retaining) EndEditRun();
}

void TDBFDBase::RollbackTransaction() {
    Flush();
    // With nothing to undo, no open and no lock take place.
    if (FDBFTransactionData.empty()) return;
    EnsureOpen(true);
    auto guard = FStream.LockForWrite();
    // Only edits change keys: inserts and deletions are undone through the flag byte alone, so the
    // index change is opened only when an edit is among them.
    const bool edits = std::any_of(FDBFTransactionData.begin(), FDBFTransactionData.end(), [](const TDBFTransactionBuffer& e) {
        return e.action == TDBFTransactionAction::trActionEdit;
    });
    try {
        if (edits) BeginIndexChange();
        // Entries are undone newest first, so a record edited twice ends up with the image saved
        // by its first edit, its state before the transaction.
        for (auto it = FDBFTransactionData.rbegin(); it != FDBFTransactionData.rend(); ++it) {
            const std::uint64_t at = FDataOffset + static_cast<std::uint64_t>(it->recNo) * FRecLen;
            switch (it->action) {
                case TDBFTransactionAction::trActionInsert: {
                    // An insert is undone by marking the record deleted.
                    const std::uint8_t flag = static_cast<std::uint8_t>(kDeletedFlag);
                    FStream.WriteAt(at, &flag, 1);
                    break;
                }
                case TDBFTransactionAction::trActionEdit:
                    if (it->buffer.size() != FRecLen) throw EDBFError("Unknown action 1");
                    if (FIndex) {
                        // The keys go back with the bytes: those of the record as it is now, for
                        // those of the saved record.
                        FReadCount = 0;
                        if (!LoadRecord(it->recNo)) throw EDBFError("No record " + std::to_string(it->recNo + 1) + " in " + FFileName);
                        FNewKeys.resize(FIndex->KeysLength());
                        FIndex->ComputeKeys(FNewKeys.data());
                        std::memcpy(FRecord.data(), it->buffer.data(), FRecLen);
                        FOldKeys.resize(FIndex->KeysLength());
                        FIndex->ComputeKeys(FOldKeys.data());
                    }
                    FStream.WriteAt(at, it->buffer.data(), FRecLen);
                    if (FIndex && !FIndex->ReplaceKeys(static_cast<std::uint32_t>(it->recNo + 1), FNewKeys.data(), FOldKeys.data()))
                        RebuildForMissingKey(guard);
                    break;
                // A deletion is undone by writing back the saved flag byte.
                case TDBFTransactionAction::trActionDelete: FStream.WriteAt(at, it->buffer.data(), 1); break;
                default: throw EDBFError("Unknown action " + std::to_string(static_cast<int>(it->action)));
            }
        }
        if (edits) EndIndexChange();
    } catch (...) {
        if (edits) AbandonIndexChange();
        throw;
    }
    // The undo list is cleared only after every step succeeded; after a failure it is kept.
    FDBFTransactionData.clear();
    FReadCount = 0;
}

void TDBFDBase::RaiseDataError(int fieldNo, const std::string& reason) const {
    // Names the field when the number is in range, otherwise uses the number itself; the call
    // always throws.
    std::string name = fieldNo >= 0 && fieldNo < static_cast<int>(FFields.size())
                           ? FFields[static_cast<std::size_t>(fieldNo)].name
                           : std::to_string(fieldNo);
    std::string msg = "Invalid data for the field \"" + name + "\".\r\n" + FFileName;
    if (!reason.empty()) msg += "\r\n" + reason;
    throw EDBFDataError(msg);
}

void TDBFDBase::SetNullBit(int fieldNo, bool isNull) {
    const unsigned bit = FRuntime[static_cast<std::size_t>(fieldNo)].nullBit;
    // Without a bit for the field or a _NullFlags field, nothing is set.
    if (bit == 0 || FNullMaskFieldIndex < 0) return;
    dbfcodec::SetNullBit(FRecord.data() + FFields[static_cast<std::size_t>(FNullMaskFieldIndex)].offset, bit, isNull);
}

bool TDBFDBase::NullBit(int fieldNo) const { return NullBit(fieldNo, FRuntime[static_cast<std::size_t>(fieldNo)].nullBit); }

bool TDBFDBase::NullBit(int, unsigned bit) const {
    // Without a bit or a _NullFlags field, the bit reads false.
    if (bit == 0 || FNullMaskFieldIndex < 0) return false;
    return dbfcodec::GetNullBit(FRecord.data() + FFields[static_cast<std::size_t>(FNullMaskFieldIndex)].offset, bit);
}

// ======================================================================== header date

namespace {

// Today as the header's date bytes: year, month, day.
void TodayBytes(std::uint8_t out[3]) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // localtime_r is the POSIX form that fills the caller's tm.
    localtime_r(&now, &tm);
    // Year minus 1900 in every dialect: that is what other readers of all dialects expect.
    out[0] = static_cast<std::uint8_t>(tm.tm_year);
    out[1] = static_cast<std::uint8_t>(tm.tm_mon + 1);
    out[2] = static_cast<std::uint8_t>(tm.tm_mday);
}

}  // namespace

// Changes only the header image; it reaches the file with the next header write.
void TDBFDBase::SetToday() { TodayBytes(FHeader + hYear); }

void TDBFDBase::StampUpdateDate(bool writeNow) {
    // The stamp is taken once per header read (ReadHeader resets FDateStamped).
    if (FDateStamped) return;
    std::uint8_t today[3];
    TodayBytes(today);
    if (std::memcmp(FHeader + hYear, today, 3) != 0) {
        std::memcpy(FHeader + hYear, today, 3);
        // The three date bytes are written at once only with writeNow; otherwise only the image
        // changes, and the next header write carries it.
        if (writeNow) FStream.WriteAt(hYear, today, 3);
    }
    FDateStamped = true;
}

}  // namespace dalvera
