// Destination options of a session: the destination fields with their date formats and null
// values, and the writer that the conversion writes through.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/UDataConvertModel.h"
#include "model/UDataWriter.h"
#include "platform/UNameList.h"

namespace dalvera {

class TConvertSessionObjectFactory;

// A destination field to add: name, date format, null-value text, flagged.
struct TDestItemInfo {
    std::string FieldName;
    std::string DateFormat;
    std::string NullValue;
    bool Flagged = false;
};

class TDestOptions : public TDataConvertModel {
public:
    std::vector<std::string> FieldNames;  // destination fields, in field order
    TNameValueList DateFormats;           // field -> date format ("auto detect" = from the samples)
    TNameValueList NullValues;            // field -> text written as NULL (compared ignoring case)
    std::set<std::string> FlaggedFields;
    bool InNTo1 = false;                  // belongs to a many-to-one run
    bool NTo1First = false;
    bool NTo1Last = false;
    // The shared destination of a many-to-one run has been prepared and its work begun
    // (BeforeWork ran); it is finished once, after the last item that started.
    bool WorkStarted = false;

    virtual void CreateWriters() {}
    virtual void FreeWriters() {}
    // Chooses and readies the writer of the next conversion.
    virtual void ConfigWriter() = 0;
    virtual bool IsNTo1First() const { return false; }
    virtual void RefreshAfterNTo1First(const std::vector<std::string>& sourceColumns) { (void)sourceColumns; }
    virtual bool WritesData() const { return true; }
    virtual std::string DestText() const = 0;
    virtual std::string DestName() const = 0;
    virtual void InitFieldsFromStruct() {}
    // After an item whose rows reached the destination and whose work is finished: succeeded
    // when every row was stored. Returns the notes for the run's log.
    virtual std::vector<std::string> AfterItem(bool succeeded) {
        (void)succeeded;
        return {};
    }
    // The files that hold the destination, existing or not (none for a destination without files).
    virtual std::vector<std::string> DataFiles() const { return {}; }
    // The file written instead of the destination; empty when the destination itself is written.
    virtual std::string OutputFile() const { return {}; }

    void AddField(const TDestItemInfo& info);
    void ClearFields();
    // The writer chosen by ConfigWriter; none before.
    TDataWriter* Writer() const { return FWriter; }

protected:
    TDataWriter* FWriter = nullptr;  // owned by the subclass
};

class TDestSetOptions : public TDataConvertModel {
public:
    std::string DestType;
    virtual std::string DestText() const = 0;
    virtual TDestOptions& DestOptions() = 0;
};

class T1ItemDestSetOptions : public TDestSetOptions {
public:
    // Creates the destination options registered for the destination type ("Table").
    T1ItemDestSetOptions(const TConvertSessionObjectFactory& factory, const std::string& destType);
    std::string ClassName() const override { return "T1ItemDestSetOptions"; }

    void SaveToFile(TIniFile& file, const std::string& section) const override { FDest->SaveToFile(file, section); }
    void LoadFromFile(const TIniFile& file, const std::string& section) override { FDest->LoadFromFile(file, section); }
    bool Equals(const TDataConvertModel& other) const override;
    void AfterLoad() override { FDest->AfterLoad(); }
    std::string Description() const override { return FDest->Description(); }
    std::string DestText() const override { return FDest->DestText(); }
    TDestOptions& DestOptions() override { return *FDest; }

private:
    std::unique_ptr<TDestOptions> FDest;
};

}  // namespace dalvera
