#include "session/UDestOptions.h"

#include "session/USessionObjectFactory.h"

namespace dalvera {

void TDestOptions::AddField(const TDestItemInfo& info) {
    FieldNames.push_back(info.FieldName);
    if (!info.DateFormat.empty()) DateFormats.SetValue(info.FieldName, info.DateFormat);
    if (!info.NullValue.empty()) NullValues.SetValue(info.FieldName, info.NullValue);
    if (info.Flagged) FlaggedFields.insert(info.FieldName);
}

void TDestOptions::ClearFields() {
    FieldNames.clear();
    DateFormats.Clear();
    NullValues.Clear();
    FlaggedFields.clear();
}

T1ItemDestSetOptions::T1ItemDestSetOptions(const TConvertSessionObjectFactory& factory, const std::string& destType) {
    DestType = destType;
    FDest = TRttiUtil::CreateAs<TDestOptions>(factory.GetDestTypeClass(destType, "DestOptions"), "TDestOptions");
}

bool T1ItemDestSetOptions::Equals(const TDataConvertModel& other) const {
    const auto* o = dynamic_cast<const T1ItemDestSetOptions*>(&other);
    return o != nullptr && FDest->Equals(*o->FDest);
}

}  // namespace dalvera
