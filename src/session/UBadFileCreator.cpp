#include "session/UBadFileCreator.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "app/UExceptions.h"
#include "app/ULog.h"
#include "platform/UPaths.h"

namespace dalvera {

void TBadFileCreator::InitByReader(TDataReader& reader) {
    FReader = &reader;
    FileName = reader.BadFileName();
    FWriteHeader = reader.HasHeader();
    ColumnCount = reader.FieldCount();
    FFieldNames.clear();
    for (int i = 0; i < ColumnCount; ++i) FFieldNames.push_back(reader.FieldName(i));
}

std::string TBadFileCreator::QuotedLine(const std::vector<std::string>& values) {
    std::string line;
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
    return line + "\r\n";
}

void TBadFileCreator::WriteText(const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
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
        WriteText("\xEF\xBB\xBF");
        if (FWriteHeader) WriteText(QuotedLine(FFieldNames));
        IsOpen = true;
    } catch (const std::exception& e) {
        TLog::GetLogger().Debug(std::string("Create bad file error: ") + e.what());
    }
}

void TBadFileCreator::WriteRow() {
    try {
        StartCreate();
        if (!IsOpen || FReader == nullptr) throw EInOutError("The bad file is not open");
        if (const std::string* text = FReader->RejectedRowText()) {
            // A row that could not be split goes as its source text, for fixing by hand.
            WriteText(*text + "\r\n");
            HasRows = true;
            return;
        }
        std::vector<std::string> values;
        for (int i = 0; i < ColumnCount; ++i) values.push_back(FReader->ColumnValue(i));
        WriteText(QuotedLine(values));
        HasRows = true;
    } catch (const std::exception& e) {
        TLog::GetLogger().Debug(std::string("Write bad file error: ") + e.what());
    }
}

void TBadFileCreator::AppendText(const std::string& text) {
    try {
        StartCreate();
        if (!IsOpen) throw EInOutError("The bad file is not open");
        WriteText(text);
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
