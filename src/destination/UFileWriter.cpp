/*
 * Writes text files in a chosen encoding, under names stamped with the local time. SetEncoding
 * resolves an encoding name through the known list, and SetFileName expands the # markers once,
 * when the name is set. In the flat writer, OpenFile creates the folder, keeps any existing file
 * as ".bak", creates the file and writes its byte-order mark. WriteText converts each text to the
 * encoding and hands the bytes to WriteBytes, and CloseFile syncs and closes the file. Both
 * writing methods raise an error unless OpenFile has run and CloseFile has not.
 */
#include "destination/UFileWriter.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "destination/UTableStruct.h"
#include "platform/UCodePage.h"
#include "platform/UExceptions.h"
#include "platform/UStrUtil.h"
#include "platform/UTextEncoding.h"

namespace dalvera {

namespace {

const std::pair<const char*, TFileEncoding> kFileEncodings[] = {
    {"ANSI", TFileEncoding::Ansi},
    {"UTF-8", TFileEncoding::Utf8},
    {"UTF-8 + BOM", TFileEncoding::Utf8Bom},
    {"Unicode", TFileEncoding::Utf16LE},
    {"Unicode Big Endian", TFileEncoding::Utf16BE},
};

// Writes the low 16 bits of the unit as two bytes, high byte first only for big-endian: 0x00E9
// gives E9 00 in little-endian and 00 E9 in big-endian.
void AppendUtf16Unit(std::string& bytes, std::uint32_t unit, bool bigEndian) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
}

void AppendUtf16(std::string& bytes, const std::string& text, bool bigEndian) {
    bytes.reserve(bytes.size() + text.size() * 2);
    for (size_t i = 0; i < text.size();) {
        std::uint32_t cp = NextUtf8(text, i);
        // A code point above U+FFFF becomes a surrogate pair. For U+1F600, 0x1F600 - 0x10000 =
        // 0xF600, giving 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            AppendUtf16Unit(bytes, 0xD800 + (cp >> 10), bigEndian);
            AppendUtf16Unit(bytes, 0xDC00 + (cp & 0x3FF), bigEndian);
        } else {
            AppendUtf16Unit(bytes, cp, bigEndian);
        }
    }
}

}  // namespace

bool FileEncodingOfName(const std::string& name, TFileEncoding& encoding) {
    const std::string trimmed = Trim(name);
    // An empty or blank name means UTF-16 little-endian, the same as "Unicode".
    if (trimmed.empty()) {
        encoding = TFileEncoding::Utf16LE;
        return true;
    }
    for (const auto& [known, value] : kFileEncodings) {
        // The name is matched case-insensitively after trimming, so " utf-8 " resolves to UTF-8.
        if (SameText(trimmed, known)) {
            encoding = value;
            return true;
        }
    }
    return false;
}

// Joins the names with ", " in list order, for error messages.
std::string FileEncodingNames() {
    std::string names;
    for (const auto& [known, value] : kFileEncodings) names += (names.empty() ? "" : ", ") + std::string(known);
    return names;
}

void TFileWriter::SetEncoding(const std::string& name) {
    TFileEncoding encoding;
    if (!FileEncodingOfName(name, encoding))
        throw EConvertError("Unknown encoding "" + name + "" for " + FFileName + "; the encodings are " +
                            FileEncodingNames());
    // FEncoding keeps the name exactly as given, while FFileEncoding holds the resolved value.
    FEncoding = name;
    FFileEncoding = encoding;
}

std::string TFileWriter::ExpandFileName(const std::string& name, const std::tm& now) {
    if (name.find('#') == std::string::npos) return name;
    const std::pair<const char*, int> parts[] = {{"#yyyy#", now.tm_year + 1900}, {"#mm#", now.tm_mon + 1},
                                                 {"#dd#", now.tm_mday},          {"#hh#", now.tm_hour},
                                                 {"#mi#", now.tm_min},           {"#ss#", now.tm_sec}};
    std::string out = name;
    for (const auto& [marker, value] : parts) {
        char text[8];
        // The year gets four digits and every other part two: on day 5, "out_#dd#.csv" becomes
        // "out_05.csv".
        std::snprintf(text, sizeof text, std::string(marker) == "#yyyy#" ? "%04d" : "%02d", value);
        const std::string m = marker;
        // The search runs on a lower-cased copy, so "#YYYY#" also matches. The loop replaces every
        // occurrence, and it ends because the digits it puts in contain no '#'.
        for (size_t at; (at = LowerCase(out).find(m)) != std::string::npos;) out.replace(at, m.size(), text);
    }
    return out;
}

void TFileWriter::SetFileName(const std::string& name) {
    FFileNameTemplate = name;
    // The time is taken when the name is set, so the expanded name stays fixed even if the file is
    // opened later.
    const std::time_t t = std::time(nullptr);
    std::tm now;
    localtime_r(&t, &now);
    FFileName = ExpandFileName(name, now);
}

void TFileWriter::InitBySourceTableStruct(const TTableStruct& tableStruct) {
    FSourceTableName = tableStruct.TableName;
    // Field names already set are kept, while the source field names and types are always
    // replaced.
    if (FFieldNames.empty()) FFieldNames = tableStruct.FieldNames.Items();
    FSourceFieldNames = tableStruct.FieldNames.Items();
    FFieldTypes = tableStruct.FieldTypes;
}

TFlatFileWriter::~TFlatFileWriter() = default;

void TFlatFileWriter::OpenFile() {
    const std::string folder = ExtractFilePath(FFileName);
    if (!folder.empty() && !ForceDirectories(folder)) throw EInOutError("Cannot create \"" + folder + "\"");
    // Any older ".bak" is removed first so that the rename can take its place. A failed rename
    // raises an error before the existing file is touched.
    if (FileExists(FFileName)) {
        ::unlink((FFileName + ".bak").c_str());
        if (::rename(FFileName.c_str(), (FFileName + ".bak").c_str()) != 0)
            throw EInOutError("Cannot rename \"" + FFileName + "\". " + SystemErrorText(errno));
    }
    // O_TRUNC empties the file and O_CLOEXEC keeps the descriptor out of child processes. The 0644
    // mode is still reduced by the process umask.
    FFile.Reset(::open(FFileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!FFile.Valid()) throw EInOutError("Cannot create \"" + FFileName + "\". " + SystemErrorText(errno));
    // The byte-order mark goes first, before any text. ANSI and plain UTF-8 get none.
    switch (FFileEncoding) {
        case TFileEncoding::Utf8Bom: WriteBytes("\xEF\xBB\xBF"); break;
        case TFileEncoding::Utf16LE: WriteBytes("\xFF\xFE"); break;
        case TFileEncoding::Utf16BE: WriteBytes("\xFE\xFF"); break;
        case TFileEncoding::Ansi:
        case TFileEncoding::Utf8: break;
    }
}

void TFlatFileWriter::CloseFile() {
    if (!FFile.Valid()) return;
    // Close runs even when sync fails. Release gives up the descriptor, so FFile no longer holds
    // it whether close succeeds or not.
    const bool synced = ::fsync(FFile.Get()) == 0;
    const bool closed = ::close(FFile.Release()) == 0;
    if (!synced || !closed) throw EInOutError("Cannot write \"" + FFileName + "\". " + SystemErrorText(errno));
}

void TFlatFileWriter::WriteText(const std::string& text) {
    if (!FFile.Valid()) throw EInOutError("The file " + FFileName + " is not open");
    switch (FFileEncoding) {
        case TFileEncoding::Utf8:
        case TFileEncoding::Utf8Bom: WriteBytes(text); return;
        case TFileEncoding::Ansi: {
            std::string bytes;
            // Characters the code page cannot hold are an error, not a silent "?".
            if (!TCodePage::Get(AnsiCodePage()).FromUtf8(text, bytes))
                throw EConvertError("The text cannot be written in code page " + std::to_string(AnsiCodePage()) + ": " + text);
            WriteBytes(bytes);
            return;
        }
        case TFileEncoding::Utf16LE:
        case TFileEncoding::Utf16BE: {
            std::string bytes;
            AppendUtf16(bytes, text, FFileEncoding == TFileEncoding::Utf16BE);
            WriteBytes(bytes);
            return;
        }
    }
}

void TFlatFileWriter::WriteBytes(const std::string& bytes) {
    if (!FFile.Valid()) throw EInOutError("The file " + FFileName + " is not open");
    const char* p = bytes.data();
    size_t left = bytes.size();
    // write may store fewer bytes than asked, so the loop moves past what was written and tries
    // again. An interrupted call (EINTR) is simply retried.
    while (left > 0) {
        const ssize_t n = ::write(FFile.Get(), p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EInOutError("Cannot write \"" + FFileName + "\". " + SystemErrorText(errno));
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace dalvera
