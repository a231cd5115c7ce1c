#include "session/UDestTableCreator.h"

#include "destination/UDBObjectFactory.h"
#include "platform/URttiUtil.h"
#include "platform/UStrUtil.h"
#include "session/USourceOptions.h"

namespace dalvera {

TDestTableCreator::TDestTableCreator(TDBDictionary* dictionary, const std::string& kind, TUniSqlExecutor* executor,
                                     TUniConnection* connection)
    : FDictionary(dictionary),
      FKind(kind),
      FCreator(TRttiUtil::CreateAs<TTableCreator>(TDBObjectFactory::ConventionClassName(kind, "TableCreator"),
                                                  "TTableCreator")) {
    FCreator->SetExecutor(executor, connection);
}

TDestTableCreator::~TDestTableCreator() = default;

void TDestTableCreator::Prepare(TSourceOptions& source, const std::string& schema) {
    FHelper.SchemaName = schema;
    FHelper.TableName = source.SourceName();
    source.RefreshTableStruct();
    FHelper.BuildFieldTypes(source.TableStruct.FieldTypeNames(), FKind);
    FCreator->AdjustFieldTypes(FHelper.FieldTypesOut);
}

TTableInfo TDestTableCreator::ProposedTableInfo() const {
    TTableInfo info;
    info.SchemaName = FHelper.SchemaName;
    info.TableName = FCreator->NormalizeTableName(FHelper.TableName);
    std::vector<std::string> used;
    for (const auto& [field, type] : FHelper.FieldTypesOut) {
        const std::string name = FCreator->UniqueFieldName(FCreator->NormalizeFieldName(field), used);
        info.Columns.Add(name);
        info.ColumnTypes.SetValue(name, Trim(type).empty() ? FCreator->DefaultType : type);
    }
    return info;
}

bool TDestTableCreator::Execute(TSourceOptions& source, const std::string& schema, TCreateTableView& view) {
    Prepare(source, schema);
    return view.ShowForSource(*FCreator, ProposedTableInfo(), FDictionary);
}

}  // namespace dalvera
