// The small option objects of a session: the kind of job, the rows to take, the error budget and
// log file, and the item map of a one-to-one session.
#pragma once

#include <string>

#include "model/UDataConvertModel.h"

namespace dalvera {

// The kind of job. SourceType is the text before "To" in ConvertType, DestType the text after.
class TConvertTypeOptions : public TDataConvertModel {
public:
    TConvertTypeOptions() = default;
    explicit TConvertTypeOptions(const std::string& convertType) { SetConvertType(convertType); }
    std::string ClassName() const override { return "TConvertTypeOptions"; }

    std::string ConvertType;      // "TxtToTable", "TxtSetToTable"
    std::string SourceType;       // "Txt", "TxtSet"
    std::string DestType;         // "Table"
    std::string SourceStoreType;  // "File", "Url" or empty

    // Sets ConvertType and derives SourceType and DestType from it.
    void SetConvertType(const std::string& convertType);
    // A type is a set type when it contains "Set".
    static bool IsSetType(const std::string& type);

    void SaveToFile(TIniFile& file, const std::string& section) const override;
    void LoadFromFile(const TIniFile& file, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    std::string Description() const override;
};

class TConvertRowsSelectOptions : public TDataConvertModel {
public:
    std::string ClassName() const override { return "TConvertRowsSelectOptions"; }

    std::string LoadRowsType;  // "All" or "Part"; empty reads as all
    long long LoadRows = 0;    // rows to take when "Part"
    long long SkipRows = 0;    // rows to skip first

    bool IsPart() const;
    void SaveToFile(TIniFile& file, const std::string& section) const override;
    void LoadFromFile(const TIniFile& file, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
};

class TConvertMiscOptions : public TDataConvertModel {
public:
    std::string ClassName() const override { return "TConvertMiscOptions"; }

    long long ErrorsToAllow = 50;  // the error budget of one item
    std::string LogFile;           // the session's run log

    void SaveToFile(TIniFile& file, const std::string& section) const override;
    void LoadFromFile(const TIniFile& file, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
};

class TSourceSetOptions;
class TDestSetOptions;

// How source items map to destination items.
class TItemMapOptions : public TDataConvertModel {
public:
    void SetSourceSet(TSourceSetOptions* sourceSet) { FSourceSet = sourceSet; }
    void SetDestSet(TDestSetOptions* destSet) { FDestSet = destSet; }
    virtual int ItemCount() const;
    virtual void ConfigOne(int index) = 0;
    virtual void AfterConvertOne(int index) { (void)index; }

protected:
    TSourceSetOptions* FSourceSet = nullptr;  // not owned
    TDestSetOptions* FDestSet = nullptr;      // not owned
};

// One source into one destination: nothing to configure, nothing stored.
class T1To1ItemMapOptions : public TItemMapOptions {
public:
    std::string ClassName() const override { return "T1To1ItemMapOptions"; }
    void ConfigOne(int) override {}
    void SaveToFile(TIniFile&, const std::string&) const override {}
    void LoadFromFile(const TIniFile&, const std::string&) override {}
    bool Equals(const TDataConvertModel& other) const override {
        return dynamic_cast<const T1To1ItemMapOptions*>(&other) != nullptr;
    }
};

}  // namespace dalvera
