#include "destination/UFileWriter.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "app/UExceptions.h"
#include "destination/UTableStruct.h"
#include "platform/UCodePage.h"
#include "platform/UStrUtil.h"
#include "textsource/UTextEncoding.h"

namespace dalvera {

std::string TFileWriter::ExpandFileName(const std::string& name, const std::tm& now) {
    if (name.find('#') == std::string::npos) return name;
    const std::pair<const char*, int> parts[] = {{"#yyyy#", now.tm_year + 1900}, {"#mm#", now.tm_mon + 1},
                                                 {"#dd#", now.tm_mday},          {"#hh#", now.tm_hour},
                                                 {"#mi#", now.tm_min},           {"#ss#", now.tm_sec}};
    std::string out = name;
    for (const auto& [marker, value] : parts) {
        char text[8];
        std::snprintf(text, sizeof text, std::string(marker) == "#yyyy#" ? "%04d" : "%02d", value);
        const std::string m = marker;
        for (size_t at; (at = LowerCase(out).find(m)) != std::string::npos;) out.replace(at, m.size(), text);
    }
    return out;
}

void TFileWriter::SetFileName(const std::string& name) {
    FFileNameTemplate = name;
    const std::time_t t = std::time(nullptr);
    std::tm now;
    localtime_r(&t, &now);
    FFileName = ExpandFileName(name, now);
}

void TFileWriter::InitBySourceTableStruct(const TTableStruct& tableStruct) {
    FSourceTableName = tableStruct.TableName;
    if (FFieldNames.empty()) FFieldNames = tableStruct.FieldNames.Items();
    FSourceFieldNames = tableStruct.FieldNames.Items();
    FFieldTypes = tableStruct.FieldTypes;
}

TFlatFileWriter::~TFlatFileWriter() = default;

void TFlatFileWriter::OpenFile() {
    const std::string folder = ExtractFilePath(FFileName);
    if (!folder.empty() && !ForceDirectories(folder)) throw EInOutError("Cannot create \"" + folder + "\"");
    if (FileExists(FFileName)) {
        ::unlink((FFileName + ".bak").c_str());
        if (::rename(FFileName.c_str(), (FFileName + ".bak").c_str()) != 0)
            throw EInOutError("Cannot rename \"" + FFileName + "\". " + SystemErrorText(errno));
    }
    FFile.Reset(::open(FFileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!FFile.Valid()) throw EInOutError("Cannot create \"" + FFileName + "\". " + SystemErrorText(errno));
    if (FEncoding == "UTF-8 + BOM") WriteText("\xEF\xBB\xBF");
    if (FEncoding == "Unicode") {
        const char bom[] = "\xFF\xFE";
        if (::write(FFile.Get(), bom, 2) != 2) throw EInOutError("Cannot write \"" + FFileName + "\"");
    }
}

void TFlatFileWriter::CloseFile() {
    if (!FFile.Valid()) return;
    const bool synced = ::fsync(FFile.Get()) == 0;
    const bool closed = ::close(FFile.Release()) == 0;
    if (!synced || !closed) throw EInOutError("Cannot write \"" + FFileName + "\". " + SystemErrorText(errno));
}

void TFlatFileWriter::WriteText(const std::string& text) {
    if (!FFile.Valid()) throw EInOutError("The file " + FFileName + " is not open");
    std::string bytes;
    if (FEncoding.find("UTF-8") != std::string::npos) {
        bytes = text;
    } else if (SameText(FEncoding, "ANSI")) {
        // Characters the code page cannot hold are an error, not a silent "?".
        if (!TCodePage::Get(AnsiCodePage()).FromUtf8(text, bytes))
            throw EConvertError("The text cannot be written in code page " + std::to_string(AnsiCodePage()) + ": " + text);
    } else {  // "Unicode": UTF-16 LE
        for (size_t i = 0; i < text.size();) {
            std::uint32_t cp = NextUtf8(text, i);
            auto unit = [&](std::uint32_t u) {
                bytes += static_cast<char>(u & 0xFF);
                bytes += static_cast<char>(u >> 8);
            };
            if (cp >= 0x10000) {
                cp -= 0x10000;
                unit(0xD800 + (cp >> 10));
                unit(0xDC00 + (cp & 0x3FF));
            } else {
                unit(cp);
            }
        }
    }
    const char* p = bytes.data();
    size_t left = bytes.size();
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
