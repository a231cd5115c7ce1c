/*
 * Saves the text-source settings to a session INI section and reads them back, accepting older key
 * names, then uses them to set up a TTxtReader. TTxtSourceOptions combines a file choice, which is
 * used only for a one-to-one set kind, with the parse options. Loading works out the data file,
 * downloads a web source first when the session does not run in the window, and then copies that
 * file into ParseOptions and DisplayName. Equals compares the parse settings, the file or address,
 * and the column selection.
 */
#include "session/UTxtSourceOptions.h"

#include "platform/UDownload.h"
#include "platform/UExceptions.h"
#include "platform/UFileUtil.h"
#include "platform/ULog.h"
#include "platform/UStrUtil.h"
#include "session/URunMode.h"
#include "textsource/ULineTextParser.h"
#include "textsource/UTxtReader.h"

namespace dalvera {

void TTxtParseOptions::SaveToFile(TIniFile& file, const std::string& section) const {
    file.WriteString(section, "SourceEncodingName", EncodingName);
    file.WriteInteger(section, "TxtStartRow", StartRow);
    file.WriteString(section, "SourceDelimiter", DelimiterToText(Delimiter));
    file.WriteString(section, "SourceQuotedBy", QuoteCharToText(QuoteChar));
    file.WriteString(section, "SourceHeader", Header ? "-1" : "0");
    file.WriteString(section, "SourceMultiLine", MultiLine ? "-1" : "0");
    file.WriteInteger(section, "SourceColumnCount", ColumnCount);
}

void TTxtParseOptions::LoadFromFile(const TIniFile& file, const std::string& section) {
    EncodingName = ReadWithOlderKey(file, section, "SourceEncodingName", "EncodingName", "Auto Detect");
    // A stored name that is blank or only spaces falls back to "Auto Detect", just like a missing
    // key.
    if (Trim(EncodingName).empty()) EncodingName = "Auto Detect";
    StartRow = static_cast<int>(ReadNumber(file, section, "TxtStartRow", 1));
    Delimiter = DelimiterFromText(ReadWithOlderKey(file, section, "SourceDelimiter", "Delimiter"));
    QuoteChar = QuoteCharFromText(ReadWithOlderKey(file, section, "SourceQuotedBy", "QuotedBy"));
    Header = FlagText(ReadWithOlderKey(file, section, "SourceHeader", "Header"), false);
    MultiLine = FlagText(ReadWithOlderKey(file, section, "SourceMultiLine", "MultiLine"), false);
    const std::string count = ReadWithOlderKey(file, section, "SourceColumnCount", "ColumnCount");
    // A blank or missing count stays 0; any other text is parsed as a number.
    ColumnCount = Trim(count).empty() ? 0 : static_cast<int>(NumberText(count));
}

bool TTxtParseOptions::Equals(const TDataConvertModel& other) const {
    const auto* o = dynamic_cast<const TTxtParseOptions*>(&other);
    return o != nullptr && EncodingName == o->EncodingName && StartRow == o->StartRow && Delimiter == o->Delimiter &&
           QuoteChar == o->QuoteChar && Header == o->Header && MultiLine == o->MultiLine &&
           ColumnCount == o->ColumnCount;
}

void TTxtParseOptions::ConfigReader(TTxtReader& reader, const std::string& fileName) const {
    reader.SetFileName(fileName);
    reader.EncodingName = EncodingName;
    reader.StartRow = StartRow;
    reader.MultiLine = MultiLine;
    reader.Delimiter = Delimiter;
    reader.QuoteChar = QuoteChar;
    reader.SetHeader(Header);
    reader.ColumnCount = ColumnCount;
}

void TTxtFileChoiceOptions::SaveToFile(TIniFile& file, const std::string& section) const {
    file.WriteString(section, "SourceFile", FileName);
}

void TTxtFileChoiceOptions::LoadFromFile(const TIniFile& file, const std::string& section) {
    FileName = SessionPath(file, ReadWithOlderKey(file, section, "SourceFile", "DataFile"));
}

bool TTxtFileChoiceOptions::Equals(const TDataConvertModel& other) const {
    const auto* o = dynamic_cast<const TTxtFileChoiceOptions*>(&other);
    return o != nullptr && FileName == o->FileName;
}

void TTxtSourceOptions::SaveToFile(TIniFile& file, const std::string& section) const {
    TFileSourceOptions::SaveToFile(file, section);
    // The file choice is written only for a one-to-one session, where it names the data file
    // instead of SourceFile (see GetDataFile).
    if (OneToOne()) FileChoice.SaveToFile(file, section);
    ParseOptions.SaveToFile(file, section);
}

void TTxtSourceOptions::LoadFromFile(const TIniFile& file, const std::string& section) {
    TSourceOptions::LoadFromFile(file, section);
    SourceFile = SessionPath(file, ReadWithOlderKey(file, section, "SourceFile", "DataFile"));
    SourceUrl = ReadSessionValue(file, section, "SourceUrl");
    if (!Trim(SourceUrl).empty()) {
        // An unattended run always fetches a fresh copy. The window never downloads here, on its
        // own thread: its web-address page fetches the file on a worker when the user asks.
        if (!WindowRun()) Download();
    }
    if (OneToOne()) FileChoice.LoadFromFile(file, section);
    ParseOptions.LoadFromFile(file, section);
    // This runs after both loads so that it follows GetDataFile, which is the file choice in a
    // one-to-one session.
    ParseOptions.FileName = GetDataFile();
    // The data file's name without folder or extension: for example, "/in/orders.csv" gives
    // "orders".
    DisplayName = ChangeFileExt(ExtractFileName(GetDataFile()), "");
}

bool TTxtSourceOptions::Equals(const TDataConvertModel& other) const {
    const auto* o = dynamic_cast<const TTxtSourceOptions*>(&other);
    if (o == nullptr) return false;
    if (!OneToOne() && !FileChoice.Equals(o->FileChoice)) return false;
    if (!ParseOptions.Equals(o->ParseOptions)) return false;
    if (OneToOne()) {
        // In a one-to-one session, a source with a web address is compared by that address;
        // without one, it is compared by its data file.
        if (!SourceUrl.empty() ? SourceUrl != o->SourceUrl : GetDataFile() != o->GetDataFile()) return false;
    }
    return SameSelection(*o);
}

std::string TTxtSourceOptions::Description() const {
    // The flags appear in the same "-1"/"0" form that SaveToFile writes.
    return "SourceOptions class " + ClassName() + "\r\nFile: " + GetDataFile() + "\r\nEncoding: " +
           ParseOptions.EncodingName + ", StartRow: " + std::to_string(ParseOptions.StartRow) + ", Delimiter: " +
           DelimiterToText(ParseOptions.Delimiter) + ", Quote: " + QuoteCharToText(ParseOptions.QuoteChar) +
           ", Header: " + (ParseOptions.Header ? "-1" : "0") + ", MultiLine: " + (ParseOptions.MultiLine ? "-1" : "0") +
           ", ColumnCount: " + std::to_string(ParseOptions.ColumnCount);
}

std::unique_ptr<TDataReader> TTxtSourceOptions::CreateReader() { return std::make_unique<TTxtReader>(); }

void TTxtSourceOptions::ConfigReader() {
    // Assumes Reader() was made by CreateReader, so it is a TTxtReader.
    auto& reader = static_cast<TTxtReader&>(Reader());
    reader.FileNameAsColumn = FileNameAsColumn;
    reader.FileNameWithoutExt = FileNameWithoutExt;
    ParseOptions.ConfigReader(reader, GetDataFile());
}

std::string TTxtSourceOptions::SourceText() const {
    // Any other set kind shows SourceFile; a one-to-one session shows its web address when it has
    // one, and otherwise the chosen file.
    if (!OneToOne()) return SourceFile;
    return SourceUrl.empty() ? FileChoice.FileName : SourceUrl;
}

std::string TTxtSourceOptions::GetDataFile() const { return OneToOne() ? FileChoice.FileName : SourceFile; }

// All three copies are updated, so GetDataFile and the parse options agree on the new name in
// either kind of session.
void TTxtSourceOptions::SetDataFile(const std::string& fileName) {
    SourceFile = fileName;
    ParseOptions.FileName = fileName;
    if (OneToOne()) FileChoice.FileName = fileName;
}

void TTxtSourceOptions::Download() {
    TLogger& log = TLog::GetLogger("cmdline");
    log.Info("Start download");
    log.Info("From " + SourceUrl);
    log.Info("To " + SourceFile);
    try {
        DownloadFile(SourceUrl, SourceFile);
    } catch (const std::exception& e) {
        // Any std::exception from the download is raised again as EDalveraError with its reason,
        // so "End download" is logged only after a download that worked.
        throw EDalveraError(std::string("Download exception: ") + e.what());
    }
    log.Info("End download");
}

}  // namespace dalvera
