#include "textsource/UTxtReader.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/UExceptions.h"
#include "platform/UFileUtil.h"
#include "platform/ULog.h"
#include "platform/UStrUtil.h"
#include "platform/UTextEncoding.h"
#include "textsource/UTxtFileLineCounter.h"

namespace dalvera {

void TFileReader::SetFileName(const std::string& fileName) {
    struct stat st;
    if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw EInOutError("Can not find file: " + fileName);
    if (st.st_size == 0) throw EInOutError("The file is empty: " + fileName);
    FFileName = fileName;
    FLineCount = -1;
}

std::int64_t TFileReader::LineCount() const {
    if (FLineCount < 0) FLineCount = GetLineCount(FFileName);
    return FLineCount;
}

int TFileReader::FieldCount() const {
    return static_cast<int>(FFieldNames.size()) + (FileNameAsColumn ? 1 : 0);
}

std::string TFileReader::FieldName(int i) const {
    if (FileNameAsColumn && i == static_cast<int>(FFieldNames.size())) return "FileName";
    if (i < 0 || i >= static_cast<int>(FFieldNames.size())) return {};
    return FFieldNames[static_cast<size_t>(i)];
}

std::string TFileReader::ColumnValue(int i) const {
    if (FileNameAsColumn && i == static_cast<int>(FFieldNames.size())) {
        const std::string name = ExtractFileName(FFileName);
        return FileNameWithoutExt ? ChangeFileExt(name, "") : name;
    }
    return ColumnValueNoFileName(i);
}

int TFileReader::SourceColumn(int i) const {
    return FileNameAsColumn && i == static_cast<int>(FFieldNames.size()) ? 0 : i + 1;
}

std::string BadFileNameOf(const std::string& sourceFile) {
    const std::string ext = ExtractFileExt(sourceFile);
    const bool csv = ext == ".txt" || ext == ".xls" || ext == ".xlsx";
    return ChangeFileExt(sourceFile, "") + "_bad" + (csv ? ".csv" : ".txt");
}

std::string TFileReader::BadFileName() const { return BadFileNameOf(FFileName); }

std::string FileSizeText(std::int64_t size) {
    char text[64];
    if (size < 1024)
        std::snprintf(text, sizeof text, "%lld Bytes", static_cast<long long>(size));
    else if (size <= 1048575)
        std::snprintf(text, sizeof text, "%3.3f KB", static_cast<double>(size) / 1024.0);
    else if (size > 1073741823)
        std::snprintf(text, sizeof text, "%8.3f GB", static_cast<double>(size) / 1073741824.0);
    else
        std::snprintf(text, sizeof text, "%3.3f MB", static_cast<double>(size) / 1048576.0);
    return text;
}

std::int64_t LineStartOffset(const std::string& fileName, int startRow) {
    if (startRow <= 1) return 0;
    const std::string encoding = DetectFileEncoding(fileName);
    const int unit = (encoding == kEncodingUnicode || encoding == kEncodingUnicodeBigEndian) ? 2 : 1;
    const bool bigEndian = encoding == kEncodingUnicodeBigEndian;
    TUniqueFd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) throw EInOutError("Cannot open file \"" + fileName + "\". " + SystemErrorText(errno));
    std::vector<char> buffer(1 << 20);
    std::int64_t offset = 0;   // file offset of buffer[0]
    int breaks = 0;            // line breaks passed
    bool pendingCr = false;    // the last unit was a CR: a following LF belongs to it
    std::string carry;         // an odd byte of a UTF-16 unit split by the buffer
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EInOutError("Cannot read file \"" + fileName + "\". " + SystemErrorText(errno));
        }
        if (n == 0) break;
        std::string_view data(buffer.data(), static_cast<size_t>(n));
        std::string joined;
        std::int64_t base = offset;
        if (!carry.empty()) {
            joined = carry + std::string(data);
            data = joined;
            base -= static_cast<std::int64_t>(carry.size());
            carry.clear();
        }
        size_t i = 0;
        for (; i + static_cast<size_t>(unit) <= data.size(); i += static_cast<size_t>(unit)) {
            unsigned code;
            if (unit == 1) {
                code = static_cast<unsigned char>(data[i]);
            } else {
                const auto a = static_cast<unsigned char>(data[i]), b = static_cast<unsigned char>(data[i + 1]);
                code = bigEndian ? (a << 8 | b) : (b << 8 | a);
            }
            if (pendingCr) {
                pendingCr = false;
                if (code == '\n') {
                    if (++breaks == startRow - 1) return base + static_cast<std::int64_t>(i) + unit;
                    continue;
                }
                if (++breaks == startRow - 1) return base + static_cast<std::int64_t>(i);
            }
            if (code == '\r') {
                pendingCr = true;
            } else if (code == '\n') {
                if (++breaks == startRow - 1) return base + static_cast<std::int64_t>(i) + unit;
            }
        }
        carry.assign(data.substr(i));
        offset += n;
    }
    if (pendingCr && ++breaks == startRow - 1) return offset;
    return offset;
}

TTxtReader::TTxtReader() = default;
TTxtReader::~TTxtReader() = default;

void TTxtReader::ConfigureRecords() {
    FRecords->SetDelimiter(Delimiter);
    FRecords->SetQuoteChar(QuoteChar);
    FRecords->SetMultiLine(MultiLine);
    FRecords->SetHeader(HasHeader());
    FRecords->SetColumnCount(ColumnCount);
    FRecords->SetLineOffset(StartRow > 1 ? StartRow - 1 : 0);
    // Every value of a data record must have a column to go to.
    FRecords->SetValueLimit(static_cast<int>(FFieldNames.size()));
}

void TTxtReader::Open() {
    TDebugHelper& debug = TDebugHelper::Instance();
    if (!debug.IsDescribedFile(FFileName)) {
        debug.AddDescribedFile(FFileName);
        struct stat st;
        const std::int64_t size = ::stat(FFileName.c_str(), &st) == 0 ? st.st_size : 0;
        TLogger& log = TLog::GetLogger();
        log.Debug(FFileName);
        log.Debug(FileSizeText(size));
        if (FLineCount >= 0) log.Debug(std::to_string(FLineCount) + " lines");
    }
    FStartOffset = LineStartOffset(FFileName, StartRow);
    FBlockReader = std::make_unique<TBlockTextReader>();
    FBlockReader->Open(FFileName);
    FBlockReader->SetEncodingName(EncodingName);
    FBlockReader->SetStartPosition(FStartOffset);
    FRecords = std::make_unique<TTxtRecordReader>(*FBlockReader);
    FFieldNames.clear();
    ConfigureRecords();
    FRecords->Next();
    FFieldNames = FRecords->FieldNames();
    if (FFieldNames.empty()) FFieldNames = FRecords->Values().ToVector();
    while (!FFieldNames.empty() && Trim(FFieldNames.back()).empty()) FFieldNames.pop_back();
    // A header sets the record reader's count from its values (before trailing blanks go).
    if (FRecords->ColumnCount() > 1) ColumnCount = FRecords->ColumnCount();
    if (ColumnCount <= 1) ColumnCount = static_cast<int>(FFieldNames.size());
    FRecords->SetColumnCount(ColumnCount);
    FRecords->SetValueLimit(static_cast<int>(FFieldNames.size()));
}

void TTxtReader::Close() {
    FRecords.reset();
    FBlockReader.reset();
    ColumnCount = 0;
}

void TTxtReader::Next() {
    if (FRecords) FRecords->Next();
}

bool TTxtReader::NotEof() const { return FRecords && !FRecords->AtEnd(); }

void TTxtReader::GotoIndex(int n) {
    if (!FRecords) return;
    FBlockReader->Reset();
    FRecords->Restart();
    ConfigureRecords();
    while (RowNo() < n && !FRecords->AtEnd()) FRecords->Next();
}

int TTxtReader::RowNo() const {
    const int records = FRecords ? FRecords->RecordNo() : 0;
    return HasHeader() ? records - 1 : records;
}

int TTxtReader::SourceLine() const { return FRecords ? FRecords->RecordLine() : 0; }

int TTxtReader::TotalRows() const {
    const std::int64_t rows = LineCount() - StartRow - (HasHeader() ? 1 : 0) + 1;
    return rows < 0 ? 0 : static_cast<int>(rows);
}

void TTxtReader::CheckRecord() const {
    if (FRecords && FRecords->Rejected()) throw EDalveraError(FRecords->RejectReason());
}

std::string TTxtReader::FilteredValue(int i) const {
    CheckRecord();
    return ColumnValue(i);
}

const std::string& TTxtReader::FilteredValueRef(int i, std::string& buffer) const {
    CheckRecord();
    const bool fileName = FileNameAsColumn && i == static_cast<int>(FFieldNames.size());
    if (!fileName && FRecords && i >= 0 && static_cast<size_t>(i) < FRecords->Values().Count())
        return FRecords->Values()[static_cast<size_t>(i)];
    buffer = ColumnValue(i);  // the file name, or the empty value or error of a missing column
    return buffer;
}

bool TTxtReader::SourceTextForm(TSourceTextForm& form) const {
    if (!FRecords || !FBlockReader) return false;
    const TTextDecoding decoding = FBlockReader->Decoding();
    form.Encoding = EncodingNameOfDecoding(decoding);
    // The mark goes with the text only when it names the encoding the text was read in.
    const std::string& bom = FBlockReader->Bom();
    form.Bom = !bom.empty() && DecodingOfEncodingName(EncodingNameOfBom(bom)) == decoding ? bom : std::string();
    form.Head = SkippedLinesText();
    if (HasHeader()) form.Head.append(FRecords->HeaderText()).append("\r\n");
    return true;
}

std::string TTxtReader::SkippedLinesText() const {
    std::string text;
    if (StartRow <= 1) return text;
    TBlockTextReader lines(64 * 1024);  // a few lines: no need for a full block
    lines.Open(FFileName);
    lines.SetEncodingName(FBlockReader->EncodingName());
    for (int n = 1; n < StartRow && lines.HasMore(); ++n) {
        lines.ReadLine();
        text.append(lines.CurrentLine()).append("\r\n");
    }
    return text;
}

std::string_view TTxtReader::RecordSourceText() const {
    return FRecords ? FRecords->RecordText() : std::string_view();
}

std::string TTxtReader::ColumnValueNoFileName(int i) const {
    const TValueList empty;
    const TValueList& values = FRecords ? FRecords->Values() : empty;
    if (i >= 0 && static_cast<size_t>(i) < values.Count()) return values[static_cast<size_t>(i)];
    if (i < 0 || i >= ColumnCount) {
        TLog::GetLogger().Error("Out of index, TTxtReader.ColumnValueNoFileName, ColumnCount: " +
                                std::to_string(ColumnCount) + ", column: " + std::to_string(i + 1));
        throw EDalveraError("Read Data, Out of index: column " + std::to_string(i + 1));
    }
    TLog::GetLogger().Debug("DataList.Count: " + std::to_string(values.Count()) + ", ColumnCount: " +
                            std::to_string(ColumnCount) + ", column: " + std::to_string(i + 1));
    return {};
}

}  // namespace dalvera
