// The table handler's memo-file operations: opening and creating the memo file, memo references
// in the record buffer, reading and writing memo values, and the memo pack.
#include <unistd.h>

#include <charconv>
#include <cstring>

#include "dbf/core/UDBFCompanion.h"
#include "dbf/core/UDBFEncoding.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/memo/UDBFMemoFile.h"
#include "dbf/table/UDBFDBase.h"
#include "dbf/table/UDBFDBaseHelpers.h"
#include "platform/UFileUtil.h"
#include "platform/UStrUtil.h"

namespace dalvera {

using namespace dbf;
using dbfbase::DeleteFileChecked;

void TDBFDBase::SetMemoReference(int fieldNo, std::int64_t blockNo, std::uint32_t size) {
    CheckFieldNo(fieldNo);
    const TDBFFieldInfo& f = FFields[static_cast<std::size_t>(fieldNo)];
    dbfcodec::EncodeMemoRef(FRuntime[static_cast<std::size_t>(fieldNo)].memoForm, blockNo, size,
                            FRecord.data() + f.offset, f.length);
}

bool TDBFDBase::AnyMemoField(const std::vector<TDBFFieldInfo>& fields) const {
    for (const TDBFFieldInfo& f : fields)
        if (GetFieldTypeIsMemo(f.type) || ResolveFieldCodec(f.type, FDBFFormat) == TDBFCodecKind::ckMemo) return true;
    return false;
}

std::string TDBFDBase::NewMemoPath() const { return NewCompanionPath(GetMemoExt()); }

void TDBFDBase::CreateMemoFile() {
    FMemo.reset();
    const std::string old = FindCompanionFile(FFileName, GetMemoExt());
    const std::string path = NewMemoPath();
    if (!old.empty() && old != path) DeleteFileChecked(old);
    auto memo = GetMemoClass(path);
    memo->Create(ChangeFileExt(ExtractFileName(FFileName), ""));
    memo->Sync();
    FMemoMissing.clear();
}

void TDBFDBase::OpenMemo() {
    // I9: open when announced and there; else why not, and the table is read-only.
    FMemo.reset();
    FMemoMissing.clear();
    if (!FHasMemo) return;
    const std::string path = FindCompanionFile(FFileName, GetMemoExt());
    if (path.empty()) {
        FMemoMissing = "Memo file " + ChangeFileExt(FFileName, GetMemoExt()) + " of table " + FFileName + " is missing";
        return;
    }
    auto memo = GetMemoClass(path);
    try {
        memo->Open(FStream.ReadWrite());
    } catch (const EDBFError& e) {
        // An unreadable memo file costs the memo fields only, as a missing one does.
        FMemoMissing = e.what();
        return;
    }
    FMemo = std::move(memo);
}

bool TDBFDBase::IsMemoField(int fieldNo) const {
    CheckFieldNo(fieldNo);
    return FRuntime[static_cast<std::size_t>(fieldNo)].codec == TDBFCodecKind::ckMemo;
}

std::int64_t TDBFDBase::MemoBlock(int fieldNo, std::uint32_t* length) const {
    const auto i = static_cast<std::size_t>(fieldNo);
    const TDBFFieldInfo& f = FFields[i];
    const std::uint8_t* p = FRecord.data() + f.offset;
    const TDBFMemoRefForm form = FRuntime[i].memoForm;
    if (length) *length = form == TDBFMemoRefForm::mrHiPerSix && GetLE16(p) == 1 ? GetLE32(p + 2) : 0;
    return dbfcodec::DecodeMemoRef(form, p, f.length);
}

void TDBFDBase::ReadMemo(int fieldNo, std::string& bytes, bool* isText) {
    bytes.clear();
    std::uint32_t length = 0;
    const std::int64_t block = MemoBlock(fieldNo, &length);
    if (block < 1) return;
    if (!FMemo) {
        throw EDBFError(FMemoMissing.empty() ? "Table " + FFileName + " has memo fields but no memo file"
                                             : FMemoMissing);
    }
    if (block > 0xFFFFFFFFll) throw EConvertError("memo block " + std::to_string(block) + " is out of range");
    FMemo->Read(static_cast<std::uint32_t>(block), length, bytes, isText);
}

void TDBFDBase::WriteMemo(int fieldNo, const TDBFValue& value) {
    const TDBFFieldInfo& f = FFields[static_cast<std::size_t>(fieldNo)];
    if (!value.Present()) {
        SetMemoReference(fieldNo, 0, 0);
        return;
    }
    // Text memos go through the code page; binary fields and blob values keep their bytes.
    std::string bytes;
    switch (value.kind) {
        case TDBFValueKind::vkText:
            if (f.type != 'M') {
                bytes = value.s;
            } else if (!FEncoding->Encode(value.s, bytes)) {
                throw EConvertError("text has characters that code page " + std::to_string(FEncoding->CodePage()) +
                                    " cannot hold");
            }
            break;
        case TDBFValueKind::vkBlob: bytes = value.s; break;
        case TDBFValueKind::vkInteger: bytes = std::to_string(value.i); break;
        case TDBFValueKind::vkFloat: {
            char buf[64];
            const auto r = std::to_chars(buf, buf + sizeof buf, value.f);
            bytes.assign(buf, r.ptr);
            break;
        }
        case TDBFValueKind::vkNone: break;
    }
    if (bytes.size() > 0xFFFFFFF0u) throw EConvertError("memo of " + std::to_string(bytes.size()) + " bytes is too long");
    if (!FMemo) {
        throw EDBFError(FMemoMissing.empty() ? "Table " + FFileName + " has memo fields but no memo file"
                                             : FMemoMissing);
    }
    // An unchanged memo keeps its blocks; a damaged old one is simply replaced.
    try {
        if (MemoBlock(fieldNo, nullptr) > 0) {
            ReadMemo(fieldNo, FScratch, nullptr);
            if (FScratch == bytes) return;
        }
    } catch (const EDalveraError&) {
    }
    FMemo->SetSizeLimit(FOptions.fileSizeLimit);
    const std::uint32_t block = FMemo->Write(bytes);
    SetMemoReference(fieldNo, block, static_cast<std::uint32_t>(bytes.size()));
}

void TDBFDBase::PackMemoFile(bool packDbf) {
    // I10: both new files complete beside the old ones, then one commit.
    if (!FHasMemo) return;
    if (!FMemo) throw EDBFError(FMemoMissing);
    const std::string memoPath = FMemo->FileName();
    const std::string tmpPath = ChangeFileExt(memoPath, ".TMP");
    std::unique_ptr<TDBFMemoFile> fresh = GetMemoClass(tmpPath);
    struct TRemoveTemp {
        const std::string& path;
        bool keep = false;
        ~TRemoveTemp() {
            if (!keep) ::unlink(path.c_str());
        }
    } removeTemp{tmpPath};
    fresh->Create(ChangeFileExt(ExtractFileName(FFileName), ""));
    std::vector<int> memoFields;
    for (std::size_t i = 0; i < FFields.size(); ++i)
        if (FRuntime[i].codec == TDBFCodecKind::ckMemo) memoFields.push_back(static_cast<int>(i));
    const std::int64_t total = FRecordCount;
    std::int64_t next = 0;
    std::string bytes;
    // Copy the memos of live records into the new file and point the records at them; deleted
    // records lose their references (their blocks are not copied).
    auto produce = [&](std::uint8_t* rec) {
        while (next < total) {
            if (!LoadRecord(next++)) return false;
            const bool deleted = FRecord[0] == static_cast<std::uint8_t>(kDeletedFlag);
            if (deleted && packDbf) continue;
            for (int no : memoFields) {
                std::uint32_t length = 0;
                if (MemoBlock(no, &length) < 1) continue;
                if (deleted) {
                    SetMemoReference(no, 0, 0);
                    continue;
                }
                bool isText = true;
                ReadMemo(no, bytes, &isText);
                const std::uint32_t block = fresh->Write(bytes, isText);
                SetMemoReference(no, block, static_cast<std::uint32_t>(bytes.size()));
            }
            std::memcpy(rec, FRecord.data(), FRecLen);
            return true;
        }
        // The new memo file must be complete on disk before the table refers to it.
        fresh->Sync();
        return false;
    };
    removeTemp.keep = true;  // RewriteTable commits the memo file with the table, or removes it
    RewriteTable(FFields, FRecLen, produce, tmpPath);
}

}  // namespace dalvera
