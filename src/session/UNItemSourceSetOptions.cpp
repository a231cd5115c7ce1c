/*
 * Ties a folder choice to one template of source options for a many-to-one session. The
 * constructor creates both parts from the classes the factory registers for the source type, and
 * saving, loading and comparing pass through to both. AfterLoad scans the folder, then points the
 * template at the first file so that its columns can load. ConfigOne later points the same
 * template at each file index in turn, and TNTo1ItemMapOptions marks the destination's place in
 * the run.
 */
#include "session/UNItemSourceSetOptions.h"

#include "platform/UExceptions.h"
#include "platform/UStrUtil.h"
#include "session/UDestOptions.h"
#include "session/UFolderChoiceOptions.h"
#include "session/USessionObjectFactory.h"

namespace dalvera {

TNItemSourceSetOptions::TNItemSourceSetOptions(const TConvertSessionObjectFactory& factory, const std::string& sourceType) {
    SourceType = sourceType;
    FChoice = TRttiUtil::CreateAs<TFolderChoiceOptions>(factory.GetSourceTypeClass(sourceType, "SourceSetChoiceOptions"),
                                                        "TFolderChoiceOptions");
    FSource = TRttiUtil::CreateAs<TSourceOptions>(factory.GetSourceTypeClass(sourceType, "SourceOptions"), "TSourceOptions");
    FSource->SetKind = "SetTypeNTo1";
}

TNItemSourceSetOptions::~TNItemSourceSetOptions() = default;

void TNItemSourceSetOptions::SaveToFile(TIniFile& file, const std::string& section) const {
    FChoice->SaveToFile(file, section);
    FSource->SaveToFile(file, section);
}

void TNItemSourceSetOptions::LoadFromFile(const TIniFile& file, const std::string& section) {
    FChoice->LoadFromFile(file, section);
    FSource->LoadFromFile(file, section);
}

bool TNItemSourceSetOptions::Equals(const TDataConvertModel& other) const {
    const auto* o = dynamic_cast<const TNItemSourceSetOptions*>(&other);
    // Equal only when the other object is a TNItemSourceSetOptions and both its choice and its
    // source compare equal.
    return o != nullptr && FChoice->Equals(*o->FChoice) && FSource->Equals(*o->FSource);
}

void TNItemSourceSetOptions::AfterLoad() {
    FChoice->AfterLoad();
    // The preview reads the first file that is not empty; a folder without such a file loads as
    // it is, and each item then reports its own file.
    const int first = FChoice->FirstFile().empty() ? -1 : FChoice->IndexOfFile(FChoice->FirstFile());
    // Without a first file, the template's columns are not loaded.
    if (first < 0) return;
    // Only file source options can be pointed at a file; any other kind loads its columns
    // unchanged.
    if (auto* file = dynamic_cast<TFileSourceOptions*>(FSource.get())) FChoice->ConfigItemSource(*file, first);
    FSource->LoadColumns();
}

std::string TNItemSourceSetOptions::Description() const {
    return "SourceSetOptions class " + ClassName() + "\r\nFolder: " + FChoice->DataFolder + ", Filter: " +
           FChoice->Filter + ", Files: " + std::to_string(FChoice->FileCount()) + "\r\n" + FSource->Description();
}

void TNItemSourceSetOptions::AfterConvertAll(const std::vector<std::string>& succeeded) {
    FChoice->MoveConvertedFiles(succeeded);
}

void TNItemSourceSetOptions::ConfigOne(int index) {
    auto* file = dynamic_cast<TFileSourceOptions*>(FSource.get());
    // Unlike AfterLoad, a template that is not file source options is an error here.
    if (file == nullptr) throw EDalveraError("The sources of a folder must be files");
    FChoice->ConfigItemSource(*file, index);
}

int TNItemSourceSetOptions::ItemCount() const { return FChoice->FileCount(); }

std::vector<std::string> TNItemSourceSetOptions::SourceFiles() const { return FChoice->Files(); }

std::string TNItemSourceSetOptions::SourceText() const { return FChoice->DataFolder; }

void TNTo1ItemMapOptions::ConfigOne(int index) {
    FSourceSet->ConfigOne(index);
    TDestOptions& dest = FDestSet->DestOptions();
    // With 3 items, index 0 sets NTo1First, index 2 sets NTo1Last and index 1 sets neither; with a
    // single item, both are set. InNTo1 makes the converter call BeforeWork only once and skip
    // AfterWork.
    dest.InNTo1 = true;
    dest.NTo1First = index == 0;
    dest.NTo1Last = index == ItemCount() - 1;
}

}  // namespace dalvera
