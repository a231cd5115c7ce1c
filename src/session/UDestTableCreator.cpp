#include "session/UDestTableCreator.h"

#include "destination/UDBObjectFactory.h"
#include "platform/URttiUtil.h"
#include "platform/UStrUtil.h"
#include "session/USourceOptions.h"
#include "session/UTxtSourceOptions.h"
#include "dbf/core/UDBFTypes.h"
#include "destination/UColumnTypeScan.h"
#include "textsource/UTxtReader.h"

#include <algorithm>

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

void TDestTableCreator::UseScannedTypes(const std::vector<std::string>& types) {
    if (types.size() != FHelper.FieldTypesOut.Size()) return;
    TNameValueList scanned;
    std::size_t i = 0;
    for (const auto& [field, type] : FHelper.FieldTypesOut) {
        (void)type;
        scanned.SetValue(field, types[i++]);
    }
    FHelper.FieldTypesOut = scanned;
}

std::vector<std::string> ScanSourceColumnTypes(TSourceOptions& source, const std::string& formatName,
                                               const std::atomic<bool>* cancel) {
    TDBFFormat format = TDBFFormat::dfVisualFoxPro;
    const std::vector<std::string>& names = DBFFormatNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (SameText(names[i], formatName)) format = static_cast<TDBFFormat>(i);
    if (format == TDBFFormat::dfAuto) format = TDBFFormat::dfVisualFoxPro;

    // A reader of its own, so that the source's reader (and its preview) is left alone.
    std::unique_ptr<TDataReader> reader = source.CreateReader();
    auto* text = dynamic_cast<TTxtReader*>(reader.get());
    auto* options = dynamic_cast<TTxtSourceOptions*>(&source);
    if (text == nullptr || options == nullptr) return {};
    options->ParseOptions.ConfigReader(*text, options->GetDataFile());
    text->Open();
    std::vector<std::string> types;
    try {
        const int columns = text->FieldCount();
        TColumnTypeScan scan(static_cast<std::size_t>(std::max(columns, 0)));
        std::string buffer;
        for (long long n = 0; text->NotEof(); text->Next(), ++n) {
            if (cancel != nullptr && (n & 1023) == 0 && cancel->load()) {
                text->Close();
                return {};
            }
            try {
                for (int i = 0; i < columns; ++i) scan.AddValue(static_cast<std::size_t>(i), text->FilteredValueRef(i, buffer));
            } catch (const std::exception&) {
                continue;  // a row the loader cannot read either decides nothing
            }
        }
        for (const TColumnProposal& proposal : scan.Propose(format)) types.push_back(proposal.Type);
    } catch (...) {
        text->Close();
        throw;
    }
    text->Close();
    return types;
}

bool TDestTableCreator::Execute(TSourceOptions& source, const std::string& schema, TCreateTableView& view) {
    Prepare(source, schema);
    return view.ShowForSource(*FCreator, ProposedTableInfo(), FDictionary);
}

}  // namespace dalvera
