#include "destination/UDBFWriter.h"

#include "platform/UExceptions.h"
#include "platform/ULog.h"
#include "platform/UStrUtil.h"

namespace dalvera {

void TDBFWriter::ChooseExecutorKind() {
    const std::string type = LowerCase(LoadType());
    if (type == "upsert")
        FExecutorKind = "simple_upsert";
    else if (type == "append" || type == "replace")
        FExecutorKind = "batch_operate";
    else
        FExecutorKind = "one_by_one";
}

void TDBFWriter::OnBeforeWork() {
    if (FStruct == nullptr) return;
    try {
        Query().Connection().Session().PrepareTableWrite(FStruct->TableName);
    } catch (const std::exception& e) {
        throw EDalveraError("TDBFWriter.OnBeforeWork: " + FCreator.QualifiedTableName() + "\r\n" + e.what());
    }
}

void TDBFWriter::BeforePrepare() {
    if (LowerCase(LoadType()) == "replace") return;
    try {
        TUniQuery& query = Query();
        query.SetSQL("select * from " + FCreator.QualifiedTableName());
        query.Open();
        query.Close();
    } catch (const std::exception& e) {
        TLog::GetLogger().Error(std::string("TDBFWriter.BeforePrepare: ") + e.what());
    }
}

}  // namespace dalvera
