// The session object factory: what specialises the generic conversion framework to this
// program's sessions. It maps session-file extensions to convert types, convert types to their
// session-file settings, and source and destination types to the short class names of their
// parts, which the class registry turns into objects.
//
// Tables (filled once by the leaf class's constructor, never changed afterwards):
//   extensions:            ".ldr" -> "TxtToTable", ".ldm" -> "TxtSetToTable" (compared exactly)
//   session-file settings: convert type -> recent list, file-dialog filter, extension, kind word
//   forms:                 empty in this program
//   source classes:        source type -> (role -> short class name)
//   destination classes:   destination type -> (role -> short class name)
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/URttiUtil.h"
#include "platform/UStrUtil.h"

namespace dalvera {

class TConvertTypeOptions;
class TSourceSetOptions;
class TDestSetOptions;
class TItemMapOptions;

struct TSessionFileSetting {
    std::string RecentListKey;  // "FileSessionList"
    std::string Filter;         // "Load File(*.ldr)|*.ldr"
    std::string DefaultExt;     // "ldr"
    std::string KindWord;       // "Load"
};

class TSessionObjectFactory : public TObject {
public:
    virtual bool IsSessionFile(const std::string& fileName) const = 0;
};

class TConvertSessionObjectFactory : public TSessionObjectFactory {
public:
    using TRoleTable = std::map<std::string, std::string, TCaseInsensitiveLess>;

    // The extension of the file name, compared exactly (case included), is a registered one.
    bool IsSessionFile(const std::string& fileName) const override;
    // The convert type of a session file by its extension; empty when it is not a session file.
    std::string ConvertTypeOf(const std::string& fileName) const;
    // Raises EDalveraError "Unknown convert type: " + type for a type without settings.
    const TSessionFileSetting& SessionFileSetting(const std::string& convertType) const;

    // Qualified class names of a source or destination part (the source types "Csv" and "Tsv"
    // look up "Txt"). Raise the framework's lookup messages for unknown types and empty roles.
    std::string GetSourceTypeClass(const std::string& sourceType, const std::string& role) const;
    std::string GetDestTypeClass(const std::string& destType, const std::string& role) const;

    // The parts of a session by its shape (a type is a set type when it contains "Set"):
    // one to one, many to one, many to many; any other combination raises
    // "TConvertSessionObjectFactory.NewSourceSetOptions Error ConvertTypeOptions: ..." (and the
    // same for NewDestSetOptions and NewItemMapOptions).
    virtual std::unique_ptr<TSourceSetOptions> NewSourceSetOptions(const TConvertTypeOptions& type) const;
    virtual std::unique_ptr<TDestSetOptions> NewDestSetOptions(const TConvertTypeOptions& type) const;
    virtual std::unique_ptr<TItemMapOptions> NewItemMapOptions(const TConvertTypeOptions& type) const;

    const std::map<std::string, std::string>& Extensions() const { return FExtensions; }
    const std::map<std::string, TSessionFileSetting, TCaseInsensitiveLess>& SessionFileSettings() const {
        return FSessionFileSettings;
    }

protected:
    // The four construction steps, run in this order by the leaf class's constructor.
    virtual void RegisterExtensions() = 0;
    virtual void RegisterSessionFileSettings() = 0;
    virtual void RegisterForms() {}
    virtual void RegisterClassNames() = 0;

    void AddSourceClass(const std::string& sourceType, const std::string& role, const std::string& shortName);
    void AddDestClass(const std::string& destType, const std::string& role, const std::string& shortName);

    std::map<std::string, std::string> FExtensions;  // exact comparison, as file systems do
    std::map<std::string, TSessionFileSetting, TCaseInsensitiveLess> FSessionFileSettings;
    std::map<std::string, TRoleTable, TCaseInsensitiveLess> FSourceClasses;
    std::map<std::string, TRoleTable, TCaseInsensitiveLess> FDestClasses;
};

// This program's factory: delimited text files as the source, DBF tables as the destination.
class TMorrantSessionObjectFactory : public TConvertSessionObjectFactory {
public:
    TMorrantSessionObjectFactory();
    std::string ClassName() const override { return "TMorrantSessionObjectFactory"; }

protected:
    void RegisterExtensions() override;
    void RegisterSessionFileSettings() override;
    void RegisterClassNames() override;
};

}  // namespace dalvera
