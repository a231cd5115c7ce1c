#include "destination/USqlWriter.h"

#include "platform/UStrUtil.h"

namespace dalvera {

void TSqlWriter::SetTableStruct(TDBTableStruct* tableStruct) {
    FStruct = tableStruct;
    FCreator.SetStruct(tableStruct);
    FFieldNames = tableStruct != nullptr ? tableStruct->FieldNames.Items() : std::vector<std::string>();
}

void TSqlWriter::InitBySourceTableStruct(const TTableStruct& tableStruct) {
    TFileWriter::InitBySourceTableStruct(tableStruct);
    FCreator.SetSourceFieldTypes(tableStruct.FieldTypes);
}

void TSqlWriter::ReadSourceSample(const TSampleRows& rows) { FCreator.ReadSampleForToFile(rows); }

void TSqlWriter::BeforeWork() {
    // The statements are built first: an impossible one (an upsert on DBF) creates no file.
    const std::string statement = FCreator.LoadSQL() + ";\r\n";
    OpenFile();
    if (LowerCase(FStruct->LoadType) == "replace") WriteText(FCreator.DeleteSQL() + ";\r\n");
    FStatementTemplate = statement;
}

void TSqlWriter::NewRecord() {
    FLiterals.assign(FCreator.FieldCount(), std::string());
    FLiteralSet.assign(FCreator.FieldCount(), false);
}

void TSqlWriter::SetValue(int i, const std::string& text) {
    FLiterals.at(static_cast<size_t>(i)) = FCreator.Literal(static_cast<size_t>(i), text);
    FLiteralSet.at(static_cast<size_t>(i)) = true;
}

}  // namespace dalvera
