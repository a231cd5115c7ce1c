#include "session/UConvertSession.h"

#include <filesystem>
#include <sys/stat.h>

#include "platform/UExceptions.h"
#include "platform/UFileUtil.h"
#include "platform/ULog.h"
#include "platform/UMruList.h"
#include "platform/USettings.h"
#include "platform/UStrUtil.h"

namespace dalvera {

std::string TTaskSession::RecentListKey() const { return dalvera::RecentListKey(FileSetting.RecentListKey); }


TConvertSession::TConvertSession(const TConvertSessionObjectFactory& factory, const TConvertTypeOptions& convertType)
    : FFactory(factory), FConvertType(std::make_unique<TConvertTypeOptions>(convertType)) {
    FSourceSet = factory.NewSourceSetOptions(convertType);
    FDestSet = factory.NewDestSetOptions(convertType);
    FItemMap = factory.NewItemMapOptions(convertType);
    FItemMap->SetSourceSet(FSourceSet.get());
    FItemMap->SetDestSet(FDestSet.get());
    FRows = std::make_unique<TConvertRowsSelectOptions>();
    FMisc = std::make_unique<TConvertMiscOptions>();
    auto it = factory.SessionFileSettings().find(convertType.ConvertType);
    if (it != factory.SessionFileSettings().end()) FileSetting = it->second;
}

TConvertSession::~TConvertSession() {
    // Writers may reference the destination's table structure; free them first.
    if (FDestSet) FDestSet->DestOptions().FreeWriters();
}

std::vector<TDataConvertModel*> TConvertSession::Models() const {
    return {FConvertType.get(), FSourceSet.get(), FDestSet.get(), FItemMap.get(), FRows.get(), FMisc.get()};
}

void TConvertSession::SaveModels(const std::string& fileName) const {
    TIniFile file(fileName);
    for (const TDataConvertModel* model : Models()) model->SaveToFile(file, SectionName());
    file.UpdateFile();
}

void TConvertSession::SaveToFile(const std::string& fileName) {
    FileName = fileName;
    if (FileExists(fileName)) WriteFileAtomic(fileName + ".bak", ReadFileText(fileName));
    TMruList(RecentListKey()).Add(fileName);
    SaveModels(fileName);
}

void TConvertSession::LoadFromFile(const std::string& fileName) { LoadFromFile(fileName, nullptr); }

void TConvertSession::LoadFromFile(const std::string& fileName, std::vector<std::string>* afterLoadErrors) {
    FileName = fileName;
    TMruList(RecentListKey()).Add(fileName);
    const TIniFile file(fileName);
    // The parts were built for this convert type. The session section may name other types (the
    // type section is found by a text search, which can miss a section the file does have): such
    // keys cannot change the parts, so the session keeps describing the parts it has, and saves
    // a file that loads back.
    const TConvertTypeOptions built(*FConvertType);
    for (TDataConvertModel* model : Models()) {
        model->LoadFromFile(file, SectionName());
        if (afterLoadErrors == nullptr) {
            model->AfterLoad();
            continue;
        }
        try {
            model->AfterLoad();
        } catch (const std::exception& e) {
            afterLoadErrors->push_back(e.what());
        }
    }
    if (FConvertType->ConvertType.empty()) FConvertType->SetConvertType(FFactory.ConvertTypeOf(fileName));
    if (!built.ConvertType.empty() && (FConvertType->ConvertType != built.ConvertType ||
                                       FConvertType->SourceType != built.SourceType ||
                                       FConvertType->DestType != built.DestType)) {
        FConvertType->ConvertType = built.ConvertType;
        FConvertType->SourceType = built.SourceType;
        FConvertType->DestType = built.DestType;
    }
}

int TConvertSession::ItemCount() const { return FItemMap->ItemCount(); }

void TConvertSession::ConfigOne(int index) {
    FItemMap->ConfigOne(index);
    TLogger& log = TLog::GetLogger();
    for (const TDataConvertModel* model : Models()) log.Debug(model->Description());
    FItem.OneOfSeveral = ItemCount() > 1;
    FItem.ConvertType = FConvertType.get();
    FItem.Source = &FSourceSet->SourceOptions();
    FItem.Dest = &FDestSet->DestOptions();
    FItem.Rows = FRows.get();
    FItem.Misc = FMisc.get();
    if (FItem.Source->IsFileBased() && !Trim(FMisc->LogFile).empty() &&
        SameFilePath(FMisc->LogFile, FItem.Source->SourceText()))
        throw EDalveraError("Log File can not set to Source Data File.");
}

bool TConvertSession::WritesData() const { return FDestSet->DestOptions().WritesData(); }

void TConvertSession::AfterConvertOne(int index) { FItemMap->AfterConvertOne(index); }

std::string TConvertSession::Description() const {
    return "From : " + FSourceSet->SourceText() + "\r\nTo : " + FDestSet->DestText();
}

bool TConvertSession::IsEmpty() const {
    const bool hasDest = !FDestSet->DestOptions().DestName().empty();
    return (FileName.empty() && !hasDest) || (hasDest && ItemCount() == 0);
}

bool TConvertSession::IsChanged() const {
    if (FileName.empty()) return true;
    std::unique_ptr<TConvertSession> saved = CreateSessionFromFile(FFactory, FileName);
    return !saved->Equals(*this);
}

std::unique_ptr<TConvertSession> TConvertSession::Clone() const {
    return std::make_unique<TConvertSession>(FFactory, TConvertTypeOptions(FConvertType->ConvertType));
}

bool TConvertSession::Equals(const TConvertSession& other) const {
    const std::vector<TDataConvertModel*> mine = Models(), theirs = other.Models();
    for (size_t i = 0; i < mine.size(); ++i)
        if (!mine[i]->Equals(*theirs[i])) return false;
    return true;
}

void TConvertItem::Prepare() {
    TLogger& log = TLog::GetLogger();
    log.Debug("SourceOptions.PrepareConvert");
    TLog::GetLogger("cmdline").Debug("SourceOptions.PrepareConvert");
    Source->PrepareConvert();
    log.Debug("SourceOptions.DataReader");
    FReader = &Source->DataReader();
    // A many-to-one run prepares its one destination on the first item that gets this far (not
    // on item 0 by number: an earlier file may have failed) and keeps its writer for the rest.
    if (!Dest->InNTo1 || !Dest->WorkStarted) {
        log.Debug("DestOptions.PrepareConvert");
        Dest->AfterLoad();
        Dest->ConfigWriter();
    }
    log.Debug("DestOptions.DataWriter");
    FWriter = Dest->Writer();
    if (FWriter == nullptr) throw EDalveraError("TConvertItem.Prepare, no writer");
    log.Debug("ConfigDataReaderWithConvertRowsSelectOptions");
    ConfigRowsSelection();
    if (FWriter->NeedInitBySourceTableStruct()) {
        log.Debug("FDataWriter.InitBySourceTableStruct");
        FWriter->InitBySourceTableStruct(Source->TableStruct);
    }
    if ((OneOfSeveral || (ConvertType != nullptr && ConvertType->DestType == "Table")) &&
        FWriter->NeedReadSourceSample()) {
        log.Debug("FDataWriter.ReadSourceSample");
        FWriter->ReadSourceSample(Source->SampleRows);
    }
    log.Debug(Source->Description());
    log.Debug(Dest->Description());
    log.Debug(FReader->Desc());
    log.Debug(FWriter->Desc());
}

void TConvertItem::ConfigRowsSelection() {
    FRowWindow.reset();
    if (Rows == nullptr || !Rows->IsPart()) return;
    const int total = FReader->TotalRows();
    if (total > 0 && total < Rows->SkipRows + 1)
        throw EDalveraError("Error: Skip rows (" + std::to_string(Rows->SkipRows) + ") >= Total rows (" +
                            std::to_string(total) + ")");
    const long long loadRows = std::max(0LL, std::min<long long>(Rows->LoadRows, INT32_MAX));
    FRowWindow = std::make_unique<TPartRowDataReader>(*FReader, static_cast<int>(Rows->SkipRows + 1),
                                                      static_cast<int>(loadRows));
    FReader = FRowWindow.get();
}

void TConvertItem::DoAfterDataReaderOpen() {
    BadFile.InitByReader(*FReader);
    const int readColumns = FReader->FieldCount();
    const int writeColumns = FWriter->FieldCount();
    if (readColumns > writeColumns) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "ReadColumnCount: %d > WriteColumnCount: %d, SourceOptions.SelectedColumnCount: %d, "
                      "SourceOptions.OriginColumnCount: %d. The source gives %d columns to load but the "
                      "destination has %d fields: give every loaded column a field in DestFields, or choose the "
                      "columns to load with Columns (1-based column numbers joined by |).",
                      readColumns, writeColumns, static_cast<int>(Source->SelectedIndexes.size()),
                      static_cast<int>(Source->AllColumnNames.size()), readColumns, writeColumns);
        throw EDalveraError(text);
    }
}

std::string FindSessionSection(const std::string& fileText) {
    const std::string lowered = LowerCase(fileText);
    static const std::pair<const char*, const char*> kSections[] = {
        {"[load]", "Load"}, {"[unload]", "Unload"}, {"[import]", "Import"}, {"[export]", "Export"}, {"[convert]", "Convert"}};
    for (const auto& [marker, name] : kSections)
        if (lowered.find(marker) != std::string::npos) return name;
    return {};
}

std::unique_ptr<TConvertSession> CreateSessionFromFile(const TConvertSessionObjectFactory& factory,
                                                       const std::string& fileName) {
    TConvertTypeOptions convertType;
    const std::string section = FindSessionSection(ReadFileText(fileName));
    if (!section.empty()) {
        const TIniFile file(fileName);
        convertType.LoadFromFile(file, section);
    }
    if (convertType.SourceType.empty() || convertType.DestType.empty())
        convertType = TConvertTypeOptions(factory.ConvertTypeOf(fileName));
    auto session = std::make_unique<TConvertSession>(factory, convertType);
    session->LoadFromFile(fileName);
    return session;
}

bool SameFilePath(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ea, eb;
    const auto pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a), ea);
    const auto pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b), eb);
    if (ea || eb) return a == b;
    return pa == pb;
}

}  // namespace dalvera
