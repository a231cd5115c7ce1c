// Writes the SQL statements of a load into a script file instead of running them: for "Replace"
// a "delete from" first, then one insert (or update) per row with the values as literals.
#pragma once

#include "destination/UFileWriter.h"
#include "destination/USqlCreator.h"

namespace dalvera {

class TSqlWriter : public TFlatFileWriter {
public:
    std::string ClassName() const override { return "TSqlWriter"; }

    void SetTableStruct(TDBTableStruct* tableStruct) override;
    void InitBySourceTableStruct(const TTableStruct& tableStruct) override;
    bool NeedReadSourceSample() const override { return true; }
    void ReadSourceSample(const TSampleRows& rows) override;
    void BeforeWork() override;
    void NewRecord() override;
    void SetValue(int i, const std::string& text) override;
    void Write() override { WriteText(FCreator.Render(FStatementTemplate, FLiterals, FLiteralSet)); }

private:
    TSqlCreator FCreator;
    TDBTableStruct* FStruct = nullptr;
    std::string FStatementTemplate;
    std::vector<std::string> FLiterals;
    std::vector<bool> FLiteralSet;
};

}  // namespace dalvera
