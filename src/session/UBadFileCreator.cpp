#include "session/UBadFileCreator.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/UExceptions.h"
#include "platform/ULog.h"
#include "platform/UPaths.h"

namespace dalvera {

void TBadFileCreator::InitByReader(TDataReader& reader) {
    FReader = &reader;
    FileName = reader.BadFileName();
    ColumnCount = reader.FieldCount();
    FForm = TSourceTextForm();
    FSourceText = reader.SourceTextForm(FForm);
    if (!FSourceText) {
        FForm.Encoding = kEncodingUtf8;
        FForm.Bom = "\xEF\xBB\xBF";
        if (reader.HasHeader()) {
            std::vector<std::string> names;
            for (int i = 0; i < ColumnCount; ++i) names.push_back(reader.FieldName(i));
            QuotedLine(names, FForm.Head);
            FForm.Head += "\r\n";
        }
    }
    FDecoding = DecodingOfEncodingName(FForm.Encoding);
}

void TBadFileCreator::QuotedLine(const std::vector<std::string>& values, std::string& line) {
    line.clear();
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) line += ',';
        line += '"';
        for (char c : values[i]) {
            if (c == '"')
                line += "\"\"";
            else if (c == '\r')
                line += ' ';
            else if (c != '\n')
                line += c;
        }
        line += '"';
    }
}

void TBadFileCreator::WriteBytes(std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(FFile.Get(), p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EInOutError("Cannot write \"" + FileName + "\". " + SystemErrorText(errno));
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void TBadFileCreator::WriteText(std::string_view text) {
    EncodeText(FDecoding, text, FBytes);
    WriteBytes(FBytes);
}

void TBadFileCreator::StartCreate() {
    if (IsOpen) return;
    try {
        HasRows = false;
        // Can the file be created here? Opening without truncating leaves an older file intact.
        const bool existed = FileExists(FileName);
        TUniqueFd probe(::open(FileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        if (!probe.Valid()) {
            const std::string folder = DocumentsFolder() + "/Dalvera/";
            if (!ForceDirectories(folder)) throw EInOutError("Cannot create \"" + folder + "\"");
            FileName = folder + ExtractFileName(FileName);
        } else {
            probe.Reset();
            if (!existed) ::unlink(FileName.c_str());  // only the probe's own empty file
        }
        if (FileExists(FileName)) {
            ::unlink((FileName + ".bak").c_str());
            if (::rename(FileName.c_str(), (FileName + ".bak").c_str()) != 0)
                throw EInOutError("Cannot rename \"" + FileName + "\". " + SystemErrorText(errno));
        }
        FFile.Reset(::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!FFile.Valid()) throw EInOutError("Cannot create \"" + FileName + "\". " + SystemErrorText(errno));
        WriteBytes(FForm.Bom);
        WriteText(FForm.Head);
        IsOpen = true;
    } catch (const std::exception& e) {
        TLog::GetLogger().Debug(std::string("Create bad file error: ") + e.what());
    }
}

void TBadFileCreator::RowText(std::string& text) const {
    if (FReader == nullptr) {
        text.clear();
        return;
    }
    if (FSourceText) {
        const std::string_view source = FReader->RecordSourceText();
        text.assign(source.data(), source.size());
        return;
    }
    std::vector<std::string> values;
    for (int i = 0; i < ColumnCount; ++i) values.push_back(FReader->ColumnValue(i));
    QuotedLine(values, text);
}

void TBadFileCreator::WriteRow() {
    try {
        RowText(FRow);
    } catch (const std::exception& e) {
        TLog::GetLogger().Debug(std::string("Write bad file error: ") + e.what());
        return;
    }
    WriteRowText(FRow);
}

void TBadFileCreator::WriteRowText(std::string_view text) {
    try {
        StartCreate();
        if (!IsOpen || FReader == nullptr) throw EInOutError("The bad file is not open");
        WriteText(text);
        WriteText("\r\n");
        HasRows = true;
    } catch (const std::exception& e) {
        TLog::GetLogger().Debug(std::string("Write bad file error: ") + e.what());
    }
}

void TBadFileCreator::Close() {
    if (!IsOpen) return;
    IsOpen = false;
    if (::fsync(FFile.Get()) != 0 || ::close(FFile.Release()) != 0)
        TLog::GetLogger().Debug("Close bad file error: " + SystemErrorText(errno));
}

void TBadFileCreator::DeleteIfEmpty() {
    if (!HasRows && !FileName.empty()) ::unlink(FileName.c_str());
}

}  // namespace dalvera
