// The sources of a many-to-one session: every file a folder choice finds becomes an item, read
// with one template of source options (column selection and parse settings) into one table.
#pragma once

#include <memory>

#include "session/UConvertOptions.h"
#include "session/USourceOptions.h"

namespace dalvera {

class TFolderChoiceOptions;

class TNItemSourceSetOptions : public TSourceSetOptions {
public:
    // Creates the choice options ("SourceSetChoiceOptions") and the template source options
    // ("SourceOptions") registered for the source type.
    TNItemSourceSetOptions(const TConvertSessionObjectFactory& factory, const std::string& sourceType);
    ~TNItemSourceSetOptions() override;
    std::string ClassName() const override { return "TNItemSourceSetOptions"; }

    void SaveToFile(TIniFile& file, const std::string& section) const override;
    void LoadFromFile(const TIniFile& file, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    // Scans the folder; the source options are pointed at the first file found.
    void AfterLoad() override;
    std::string Description() const override;
    void AfterConvertAll(const std::vector<std::string>& succeeded) override;
    void ConfigOne(int index) override;
    int ItemCount() const override;
    // The data folder.
    std::string SourceText() const override;
    TSourceOptions& SourceOptions() override { return *FSource; }
    // The files the folder scan found.
    std::vector<std::string> SourceFiles() const override;
    TFolderChoiceOptions& Choice() { return *FChoice; }

private:
    std::unique_ptr<TFolderChoiceOptions> FChoice;
    std::unique_ptr<TSourceOptions> FSource;
};

// Points the source set at item i and tells the destination which part of the run it is.
class TNTo1ItemMapOptions : public TItemMapOptions {
public:
    std::string ClassName() const override { return "TNTo1ItemMapOptions"; }
    void ConfigOne(int index) override;
    void SaveToFile(TIniFile&, const std::string&) const override {}
    void LoadFromFile(const TIniFile&, const std::string&) override {}
    bool Equals(const TDataConvertModel&) const override { return true; }
};

}  // namespace dalvera
