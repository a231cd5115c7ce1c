// Builds the statements that load a destination table (insert, update, delete, the statement of
// a load type) and turns one source text into an SQL literal in place of its field's
// placeholder. Per-work state: the field classification, placeholder names, value expressions and
// the number format of each field, fixed by the first value of that field.
//
// Placeholders are ":" + "p_" + the field name with every character that is not allowed in a
// parameter name made "_", cut to 30 characters and made unique ("p_A_B_0", "p_A_B_0_001").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "destination/UDBHelper.h"
#include "destination/UTableStruct.h"
#include "platform/UNameList.h"
#include "values/UNumberFormatParser.h"

namespace dalvera {

class TSqlCreator {
public:
    TSqlCreator();
    ~TSqlCreator();

    // Binds the structure (not owned) and creates the helper of its kind.
    void SetStruct(TDBTableStruct* tableStruct);
    TDBTableStruct* Struct() const { return FStruct; }
    TDBHelper& Helper() const { return *FHelper; }

    // Resets everything derived from the structure for a new work.
    void PrepareStatements();

    std::string QualifiedTableName() const;
    std::string QuoteField(const std::string& name) const { return FHelper->QuoteName(name); }
    std::string TruncateSQL() const { return "truncate table " + QualifiedTableName(); }
    std::string DeleteSQL() const { return "delete from " + QualifiedTableName(); }
    std::string InsertSQL() const;
    std::string BatchInsertSQL();
    // Raises "Please check Update Key: " + key when the key is not among the written fields.
    std::string UpdateSQL() const;
    // Raises: the DBF helper has no upsert statement.
    std::string UpsertSQL() const;
    std::string LoadSQL();

    TFieldType FieldType(size_t index) const;
    const std::string& ParamName(size_t index) const { return FParamNames[index]; }
    const std::string& FieldName(size_t index) const;
    size_t FieldCount() const { return FParamNames.size(); }
    bool IsDateField(const std::string& name) const { return FDateFields.Contains(name); }
    bool IsNumericField(const std::string& name) const { return FNumericFields.Contains(name); }
    bool IsLobField(const std::string& name) const { return FLobFields.Contains(name); }
    bool HasLobFields() const { return !FLobFields.Empty(); }
    bool MatchesNullIf(const std::string& name, const std::string& value) const;
    // The same for the field at index (after PrepareStatements), without looking up the name.
    bool MatchesNullIf(size_t index, const std::string& value) const {
        if (index < FHasNullIf.size() && !FHasNullIf[index]) return false;  // most fields have none
        return MatchesNullIfText(index, value);
    }
    static bool IsNullDateText(std::string_view value);
    std::string ConvertDate(const std::string& name, const std::string& value) const;
    // The same text in the date parser's buffer, valid until its next conversion.
    const std::string& ConvertDateRef(const std::string& name, std::string_view value) const;
    // The plain number text of a field's value, in the format its first value fixed.
    std::string ParseNumber(size_t index, const std::string& value, const char* target);
    // The same into out (replaced; its storage is reused from value to value).
    void ParseNumberTo(size_t index, std::string_view value, std::string& out);
    // "1" or "0" for a logical value (yes/no, true/false, T/F, Y/N, .T./.F., 1/0, any case);
    // raises EConvertError for anything else. Every value of a logical field is read this way,
    // whatever its first value looked like.
    std::string ParseBoolean(const std::string& value) const;
    // The same reading as a flag (true for "1").
    bool BooleanValue(std::string_view value) const { return FNumberParser.BooleanValue(value); }
    void ReadSampleForToFile(const TSampleRows& rows);
    void SetSourceFieldTypes(const std::map<std::string, TFieldType>& types);

    // The statement with the field's placeholder replaced by the literal of value.
    virtual std::string SubstituteValue(const std::string& statement, size_t index, const std::string& value);
    // The SQL literal of a field's value: null, a number matching the number grammar, a quoted
    // date or a quoted text with its quotes doubled. Raises the conversion errors of the field.
    std::string Literal(size_t index, const std::string& value);
    // The statement with every placeholder replaced by its field's literal, in one pass over the
    // statement, so that a literal that happens to contain a placeholder's text stays as it is.
    // A field without a literal (empty optional) keeps its placeholder.
    std::string Render(const std::string& statement, const std::vector<std::string>& literals,
                       const std::vector<bool>& set) const;

    // "p_" + name with every blank and special character made "_", cut to 28, + "_0".
    static std::string ParamNameOf(const std::string& fieldName);
    // base (max - width characters) + "_" + a counter of width - 1 digits.
    static std::string UniqueName(const std::string& name, size_t max, size_t width);

private:
    bool MatchesNullIfText(size_t index, const std::string& value) const;
    void MakeParamNames();
    void ClassifyFields();
    void BuildValueExprs();
    std::string ValueExprsText() const;

    bool FHasBinaryLob = false;
    std::vector<std::string> FParamNames;
    TNameList FDateFields;
    TNameList FNumericFields;
    TNameList FLobFields;
    std::vector<std::string> FValueExprs;
    TNumberFormatParser FNumberParser;
    std::vector<TNumberFormat> FNumberFormats;
    TNameList FSourceNumericFields;
    // The null-if text of each field and whether it has one, by field index.
    std::vector<std::string> FNullIfTexts;
    std::vector<bool> FHasNullIf;
    TDBTableStruct* FStruct = nullptr;
    std::unique_ptr<TDBHelper> FHelper;
};

}  // namespace dalvera
