/*
 * Maps session files to convert types by extension, and convert types to the class names and
 * options objects that build a session. The registration tables are filled by the derived
 * factory's constructor. Lookups of an unknown type throw EDalveraError, except ConvertTypeOf,
 * which returns empty. The shape of a convert type decides which source-set, destination-set and
 * item-map options are created. The shape depends on whether the source and the destination are
 * each a single item or a set.
 */
#include "session/USessionObjectFactory.h"

#include "platform/UExceptions.h"
#include "platform/UFileUtil.h"
#include "session/UConvertOptions.h"
#include "session/UDestOptions.h"
#include "session/UNItemSourceSetOptions.h"
#include "session/USourceOptions.h"

namespace dalvera {

bool TConvertSessionObjectFactory::IsSessionFile(const std::string& fileName) const {
    // The extension is compared in the form in which it was registered, with its dot, as in
    // ".ldr".
    return FExtensions.count(ExtractFileExt(fileName)) != 0;
}

std::string TConvertSessionObjectFactory::ConvertTypeOf(const std::string& fileName) const {
    auto it = FExtensions.find(ExtractFileExt(fileName));
    // An unregistered extension gives an empty convert type rather than an exception.
    return it == FExtensions.end() ? std::string() : it->second;
}

const TSessionFileSetting& TConvertSessionObjectFactory::SessionFileSetting(const std::string& convertType) const {
    auto it = FSessionFileSettings.find(convertType);
    // An unregistered convert type is an error; there is no default setting.
    if (it == FSessionFileSettings.end()) throw EDalveraError("Unknown convert type: " + convertType);
    return it->second;
}

static std::string LookUp(const std::map<std::string, TConvertSessionObjectFactory::TRoleTable, TCaseInsensitiveLess>& table,
                          const std::string& type, const std::string& role, const std::string& what) {
    // The two failures give different messages. A missing type reads, for example,
    // "TConvertSessionObjectFactory.GetSourceTypeClass TryGetValue False Error
    // SourceType/ClassType: Xml/SourceOptions". A role that is absent or registered with an empty
    // name reads "Result Empty".
    const std::string prefix = "TConvertSessionObjectFactory.Get" + what + "TypeClass ";
    const std::string subject = " Error " + what + "Type/ClassType: " + type + "/" + role;
    auto it = table.find(type);
    if (it == table.end()) throw EDalveraError(prefix + "TryGetValue False" + subject);
    auto roleIt = it->second.find(role);
    if (roleIt == it->second.end() || roleIt->second.empty()) throw EDalveraError(prefix + "Result Empty" + subject);
    // The registered short name is turned into the qualified name under which the class is looked
    // up.
    return TRttiUtil::QualifiedName(roleIt->second);
}

std::string TConvertSessionObjectFactory::GetSourceTypeClass(const std::string& sourceType,
                                                             const std::string& role) const {
    // Csv and Tsv, in any letter case, share the classes registered for Txt.
    const std::string type = (SameText(sourceType, "Csv") || SameText(sourceType, "Tsv")) ? "Txt" : sourceType;
    return LookUp(FSourceClasses, type, role, "Source");
}

std::string TConvertSessionObjectFactory::GetDestTypeClass(const std::string& destType, const std::string& role) const {
    return LookUp(FDestClasses, destType, role, "Dest");
}

namespace {

std::string ShapeError(const char* part, const TConvertTypeOptions& t) {
    return std::string("TConvertSessionObjectFactory.") + part + " Error ConvertTypeOptions: ConvertType: " +
           t.ConvertType + ", SourceType: " + t.SourceType + ", DestType: " + t.DestType +
           ", SourceStoreType: " + t.SourceStoreType;
}

// 0 one to one, 1 many to one, 2 many to many, -1 none of them.
int Shape(const TConvertTypeOptions& t) {
    // A convert type that lacks either side has no shape.
    if (t.SourceType.empty() || t.DestType.empty()) return -1;
    const bool sourceSet = TConvertTypeOptions::IsSetType(t.SourceType);
    const bool destSet = TConvertTypeOptions::IsSetType(t.DestType);
    if (!sourceSet && !destSet) return 0;
    if (sourceSet && !destSet) return 1;
    if (sourceSet && destSet) return 2;
    // A single-item source loading into a set destination has no shape, and each New method throws
    // for it.
    return -1;
}

}  // namespace

std::unique_ptr<TSourceSetOptions> TConvertSessionObjectFactory::NewSourceSetOptions(
    const TConvertTypeOptions& type) const {
    if (Shape(type) == 0) return std::make_unique<T1ItemSourceSetOptions>(*this, type.SourceType);
    if (Shape(type) == 1) {
        std::string base = type.SourceType;
        // The first "Set" is removed from the set type to find the single-item type each item
        // uses, so "TxtSet" becomes "Txt".
        base.erase(base.find("Set"), 3);
        return std::make_unique<TNItemSourceSetOptions>(*this, base);
    }
    // Many-to-many, and every shape of -1, reach this throw.
    throw EDalveraError(ShapeError("NewSourceSetOptions", type));
}

std::unique_ptr<TDestSetOptions> TConvertSessionObjectFactory::NewDestSetOptions(const TConvertTypeOptions& type) const {
    // Both accepted shapes have a single-item destination, so one destination option set serves
    // them.
    if (Shape(type) == 0 || Shape(type) == 1) return std::make_unique<T1ItemDestSetOptions>(*this, type.DestType);
    throw EDalveraError(ShapeError("NewDestSetOptions", type));
}

std::unique_ptr<TItemMapOptions> TConvertSessionObjectFactory::NewItemMapOptions(const TConvertTypeOptions& type) const {
    if (Shape(type) == 0) return std::make_unique<T1To1ItemMapOptions>();
    if (Shape(type) == 1) return std::make_unique<TNTo1ItemMapOptions>();
    throw EDalveraError(ShapeError("NewItemMapOptions", type));
}

void TConvertSessionObjectFactory::AddSourceClass(const std::string& sourceType, const std::string& role,
                                                  const std::string& shortName) {
    // The map operator creates the type entry on first use; registering the same type and role
    // again replaces the earlier name.
    FSourceClasses[sourceType][role] = shortName;
}

void TConvertSessionObjectFactory::AddDestClass(const std::string& destType, const std::string& role,
                                                const std::string& shortName) {
    FDestClasses[destType][role] = shortName;
}

// The constructor fills every registration table, so lookups on a constructed factory see them
// all.
TMorrantSessionObjectFactory::TMorrantSessionObjectFactory() {
    RegisterExtensions();
    RegisterSessionFileSettings();
    RegisterForms();
    RegisterClassNames();
}

void TMorrantSessionObjectFactory::RegisterExtensions() {
    // These two extensions are the only session files this factory recognises.
    FExtensions[".ldr"] = "TxtToTable";
    FExtensions[".ldm"] = "TxtSetToTable";
}

void TMorrantSessionObjectFactory::RegisterSessionFileSettings() {
    // The settings are keyed by the convert type, which must match the type the extension maps to,
    // or SessionFileSetting throws.
    FSessionFileSettings["TxtToTable"] = {"FileSessionList", "Load File(*.ldr)|*.ldr", "ldr", "Load"};
    FSessionFileSettings["TxtSetToTable"] = {"FolderSessionList", "Load Files(*.ldm)|*.ldm", "ldm", "Load"};
}

void TMorrantSessionObjectFactory::RegisterClassNames() {
    // The classes behind these names register themselves with the class registry where they
    // are defined; a name whose class is not built resolves to "Can not find class type: ".
    AddSourceClass("Txt", "SourceUIPackage", "TxtSourceUIPackage");
    AddSourceClass("Txt", "SourceOptions", "TxtSourceOptions");
    AddSourceClass("Txt", "SourceController", "TxtSourceController");
    AddSourceClass("Txt", "SourceSetChoiceUIPackage", "FolderChoiceUIPackage");
    AddSourceClass("Txt", "SourceSetChoiceOptions", "FolderChoiceOptions");
    AddSourceClass("Txt", "SourceSetChoiceController", "FolderChoiceController");
    AddDestClass("Table", "DestUIPackage", "TableDestUIPackage");
    AddDestClass("Table", "DestOptions", "TableDestOptions");
    AddDestClass("Table", "DestController", "TableDestController");
}

}  // namespace dalvera
