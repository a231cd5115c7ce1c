#include "session/UConvertOptions.h"

#include "platform/UStrUtil.h"
#include "session/USourceOptions.h"

namespace dalvera {

void TConvertTypeOptions::SetConvertType(const std::string& convertType) {
    ConvertType = convertType;
    const size_t to = convertType.find("To");
    SourceType = to == std::string::npos ? convertType : convertType.substr(0, to);
    DestType = to == std::string::npos ? std::string() : convertType.substr(to + 2);
}

bool TConvertTypeOptions::IsSetType(const std::string& type) { return type.find("Set") != std::string::npos; }

void TConvertTypeOptions::SaveToFile(TIniFile& file, const std::string& section) const {
    file.WriteString(section, "ConvertType", ConvertType);
    file.WriteString(section, "SourceType", SourceType);
    file.WriteString(section, "DestType", DestType);
    file.WriteString(section, "SourceStoreType", SourceStoreType);
}

void TConvertTypeOptions::LoadFromFile(const TIniFile& file, const std::string& section) {
    ConvertType = ReadSessionValue(file, section, "ConvertType");
    SourceType = ReadSessionValue(file, section, "SourceType");
    DestType = ReadSessionValue(file, section, "DestType");
    SourceStoreType = ReadSessionValue(file, section, "SourceStoreType");
}

bool TConvertTypeOptions::Equals(const TDataConvertModel& other) const {
    const auto* o = dynamic_cast<const TConvertTypeOptions*>(&other);
    return o != nullptr && ConvertType == o->ConvertType && SourceType == o->SourceType &&
           DestType == o->DestType && SourceStoreType == o->SourceStoreType;
}

std::string TConvertTypeOptions::Description() const {
    return "ConvertType: " + ConvertType + ", SourceType: " + SourceType + ", DestType: " + DestType +
           ", SourceStoreType: " + SourceStoreType;
}

bool TConvertRowsSelectOptions::IsPart() const { return LowerCase(LoadRowsType) == "part"; }

void TConvertRowsSelectOptions::SaveToFile(TIniFile& file, const std::string& section) const {
    file.WriteString(section, "LoadRowsType", LoadRowsType);
    file.WriteInteger(section, "LoadRows", LoadRows);
    file.WriteInteger(section, "SkipRows", SkipRows);
}

void TConvertRowsSelectOptions::LoadFromFile(const TIniFile& file, const std::string& section) {
    LoadRowsType = ReadSessionValue(file, section, "LoadRowsType");
    LoadRows = ReadNumber(file, section, "LoadRows", 0);
    SkipRows = ReadNumber(file, section, "SkipRows", 0);
}

bool TConvertRowsSelectOptions::Equals(const TDataConvertModel& other) const {
    const auto* o = dynamic_cast<const TConvertRowsSelectOptions*>(&other);
    return o != nullptr && SameText(LoadRowsType, o->LoadRowsType) && LoadRows == o->LoadRows &&
           SkipRows == o->SkipRows;
}

void TConvertMiscOptions::SaveToFile(TIniFile& file, const std::string& section) const {
    file.WriteInteger(section, "ErrorsToAllow", ErrorsToAllow);
    file.WriteString(section, "LogFile", LogFile);
}

void TConvertMiscOptions::LoadFromFile(const TIniFile& file, const std::string& section) {
    ErrorsToAllow = ReadNumber(file, section, "ErrorsToAllow", 50);
    LogFile = SessionPath(file, ReadSessionValue(file, section, "LogFile"));
}

bool TConvertMiscOptions::Equals(const TDataConvertModel& other) const {
    const auto* o = dynamic_cast<const TConvertMiscOptions*>(&other);
    return o != nullptr && ErrorsToAllow == o->ErrorsToAllow && LogFile == o->LogFile;
}

int TItemMapOptions::ItemCount() const { return FSourceSet != nullptr ? FSourceSet->ItemCount() : 0; }

}  // namespace dalvera
