/*
 * Writes the text values of source rows to the destination database. The base class maps each
 * field's type to a parameter kind and converts a text into a typed parameter value or an SQL
 * literal. It keeps at most 50 error messages. The batch executor fills the slots of an array
 * insert, runs it when a batch is full, and retries rows singly when it fails. The one-by-one
 * executor runs a prepared statement for each row inside an optional transaction. The upsert
 * executor renders an update, and an insert when the update changes nothing. Prepare comes first,
 * and each row's SetValue calls come before its Write.
 */
#include "destination/UDBWriteExecutor.h"

#include <charconv>
#include <climits>

#include "platform/UExceptions.h"
#include "platform/ULog.h"
#include "platform/UStrUtil.h"

namespace dalvera {

// Each message ends with CRLF, so an empty list gives "".
std::string TDBWriteExecutor::ErrorListText() const {
    std::string text;
    for (const std::string& line : FErrorList) text += line + "\r\n";
    return text;
}

void TDBWriteExecutor::RecordError(long long row, int line, const std::string& message, const std::string& statement) {
    // The first 50 calls are kept. The 51st adds this marker once and lifts the count past 50, and
    // every later call returns below with nothing recorded or logged.
    if (FRecordedErrors == 50) {
        FErrorList.push_back("Write Error Count>50");
        ++FRecordedErrors;
    }
    if (FRecordedErrors > 50) return;
    std::string text = (line > 0 ? "At line " + std::to_string(line) : "At: " + std::to_string(row)) + ", " + message;
    // A message that contains this error code gets no statement text after it.
    if (message.find("ORA-12899") == std::string::npos) {
        // A statement holding a huge value (a source line of many megabytes) is cut for the log;
        // the bad file keeps the row whole.
        constexpr std::size_t kShownStatement = 4096;
        if (statement.size() <= kShownStatement) {
            text += "\r\n" + statement;
        } else {
            // The cut steps back over UTF-8 continuation bytes (10xxxxxx) so it never splits a
            // multi-byte character. The number shown is the statement's full size in bytes.
            std::size_t cut = kShownStatement;
            while (cut > 0 && (static_cast<unsigned char>(statement[cut]) & 0xC0) == 0x80) --cut;  // whole characters
            text += "\r\n" + statement.substr(0, cut) + "... (" + std::to_string(statement.size()) + " characters)";
        }
    }
    FErrorList.push_back(text);
    // Messages about the file size limit stay in the error list but are not sent to the log.
    if (!IsFileSizeLimitMessage(message)) TLog::GetLogger().Error(text);
    ++FRecordedErrors;
}

namespace {

// Only 32-bit integer types are in this group. ftLargeint is in the float group, so 64-bit values
// pass as decimal text and never meet the 32-bit range check.
bool IsIntegerGroup(TFieldType t) {
    using enum TFieldType;
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc;
}

bool IsFloatGroup(TFieldType t) {
    using enum TFieldType;
    return t == ftFloat || t == ftCurrency || t == ftBCD || t == ftLargeint || t == ftFMTBcd;
}

// Every byte at or below the space, including tabs, CR, LF and other control bytes, is cut from
// both ends.
std::string_view TrimView(std::string_view v) {
    while (!v.empty() && static_cast<unsigned char>(v.front()) <= ' ') v.remove_prefix(1);
    while (!v.empty() && static_cast<unsigned char>(v.back()) <= ' ') v.remove_suffix(1);
    return v;
}

// "", "-", "--" or "N/A" in any case: a number or date field's empty value.
bool IsEmptyValueText(std::string_view v) { return v.empty() || v == "-" || v == "--" || SameText(v, "N/A"); }

// A converted number text ([-]digits[.digits][e[+|-]digits], no blanks) as a whole number.
bool ToInteger(std::string_view n, long long& value) {
    // The whole text must be consumed. "12.0" stops at '.' and "1e3" stops at 'e', so both fail,
    // as does a value outside the long long range.
    const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), value);
    return !n.empty() && ec == std::errc() && end == n.data() + n.size();
}

}  // namespace

// Each entry of FParamTypes gets one kind at the same index. Large objects are tested first, so
// they never fall into another group.
void TDBWriteExecutor::ResolveParamKinds() {
    FParamKinds.clear();
    for (const TFieldType t : FParamTypes) {
        // Large objects take the text as it is, like text fields.
        if (IsLobType(t))
            FParamKinds.push_back(TParamKind::Text);
        else if (IsIntegerGroup(t))
            FParamKinds.push_back(TParamKind::Integer);
        else if (t == TFieldType::ftBoolean)
            FParamKinds.push_back(TParamKind::Boolean);
        else if (IsFloatGroup(t))
            FParamKinds.push_back(TParamKind::Float);
        else if (IsDateTimeType(t))
            FParamKinds.push_back(TParamKind::DateTime);
        else
            FParamKinds.push_back(TParamKind::Text);
    }
}

// A null text, or a match with the field's NULLIF value, gives null before the kind is checked. An
// index past the kinds is treated as Text.
void TDBWriteExecutor::ParamValue(size_t index, const std::string& value, bool nullDates, TDAValue& out) {
    if (IsNullText(value) || FCreator->MatchesNullIf(index, value)) return out.SetNull();
    const TParamKind kind = index < FParamKinds.size() ? FParamKinds[index] : TParamKind::Text;
    switch (kind) {
        case TParamKind::Text:
            return out.SetText(value);
        case TParamKind::Integer: {
            const std::string_view v = TrimView(value);
            if (IsEmptyValueText(v)) return out.SetNull();
            FCreator->ParseNumberTo(index, v, FNumberText);
            long long i = 0;
            // The value must fit 32 bits: "3000000000" parses but exceeds INT32_MAX, so it raises
            // the conversion error.
            if (!ToInteger(FNumberText, i) || i < INT32_MIN || i > INT32_MAX)
                throw EConvertError("'" + FNumberText + "' is not a valid integer value");
            return out.SetInt(i);
        }
        case TParamKind::Boolean: {
            // The same reading as in literals: a yes/no word or a number, never a silent false.
            const std::string_view v = TrimView(value);
            // Unlike numbers and dates, "-" and "--" are not empty here and go to BooleanValue
            // like any other word.
            if (v.empty() || SameText(v, "N/A")) return out.SetNull();
            return out.SetInt(FCreator->BooleanValue(v) ? 1 : 0);
        }
        case TParamKind::Float: {
            const std::string_view v = TrimView(value);
            if (IsEmptyValueText(v)) return out.SetNull();
            // The exact decimal text: the field stores it without a round trip through a double.
            FCreator->ParseNumberTo(index, v, FNumberText);
            return out.SetText(FNumberText);
        }
        case TParamKind::DateTime: {
            const std::string_view v = TrimView(value);
            // Null-date texts become null only when the caller asks. The one-by-one executor asks,
            // and the batch executor does not.
            if (IsEmptyValueText(v) || (nullDates && TSqlCreator::IsNullDateText(v))) return out.SetNull();
            return out.SetText(FCreator->ConvertDateRef(FCreator->FieldName(index), v));
        }
    }
}

void TDBWriteExecutor::ClearLiterals() {
    FLiterals.assign(FCreator->FieldCount(), std::string());
    FLiteralSet.assign(FCreator->FieldCount(), false);
}

void TDBWriteExecutor::SetLiteral(size_t index, const std::string& value) {
    // A field count that no longer matches the arrays resizes them, which also drops the literals
    // set earlier.
    if (FLiterals.size() != FCreator->FieldCount()) ClearLiterals();
    FLiterals[index] = FCreator->Literal(index, value);
    FLiteralSet[index] = true;
}

// Heavier rows get smaller batches. For example, 10 plain fields, 3 date fields and 1 large object
// weigh 10 + 6 + 5 = 21, which gives 800 rows per batch.
int TBatchOperateExecutor::BatchSizeOfWeight(int w) {
    if (w < 20) return 1000;
    if (w < 25) return 800;
    if (w < 30) return 600;
    if (w < 35) return 500;
    if (w < 40) return 400;
    if (w < 45) return 300;
    if (w < 50) return 200;
    return 100;
}

void TBatchOperateExecutor::Prepare() {
    FQuery->SetSQL(FCreator->BatchInsertSQL());
    FQuery->Prepare();
    FParamTypes.clear();
    FParams.clear();
    int weight = 0;
    for (size_t i = 0; i < FCreator->FieldCount(); ++i) {
        const TFieldType t = FCreator->FieldType(i);
        FParamTypes.push_back(t);
        // A date/time field weighs 2, a large object 5 and any other field 1.
        weight += IsDateTimeType(t) ? 2 : IsLobType(t) ? 5 : 1;
        FParams.push_back(&FQuery->ParamByName(FCreator->ParamName(i)));
    }
    ResolveParamKinds();
    FBatchSize = BatchSizeOfWeight(weight);
    // -1 matches no row, so the first SetValue always computes its slot.
    FSlotRow = -1;
    // Each parameter gets one value slot for each batch row, all null to start.
    for (TDAParam* p : FParams) p->Values.assign(static_cast<size_t>(FBatchSize), TDAValue::Null());
    const std::string insert = FCreator->InsertSQL();
    // The insert is split at its first lower-case "values". The head keeps that word, and the
    // rest, after a CRLF, is the template each row's literals are rendered into for messages.
    const size_t values = insert.find("values");
    FInsertHead = insert.substr(0, values) + "values";
    FRowTemplate = "\r\n" + insert.substr(values + 6);
    FPendingRows.assign(static_cast<size_t>(FBatchSize), std::vector<std::string>());
    FPendingLines.assign(static_cast<size_t>(FBatchSize), 0);
    FPendingCount = 0;
    FCurrentValues.assign(FCreator->FieldCount(), std::string());
}

void TBatchOperateExecutor::NewRecord() {
    // This must run before a row's SetValue calls, because Write swaps the row's values into the
    // pending list and leaves whatever vector was there, which may be empty.
    FCurrentValues.resize(FCreator->FieldCount());
    for (std::string& v : FCurrentValues) v.clear();
}

std::string TBatchOperateExecutor::RowText(const std::vector<std::string>& values) {
    // Each row starts from unset literals, so no value from the previous row shows.
    ClearLiterals();
    for (size_t i = 0; i < values.size() && i < FLiterals.size(); ++i) {
        try {
            SetLiteral(i, values[i]);
        } catch (const std::exception&) {
            // The value that could not be bound: shown as the text it was.
            FLiterals[i].assign(1, '\'').append(values[i]).append(1, '\'');
            FLiteralSet[i] = true;
        }
    }
    return FCreator->Render(FRowTemplate, FLiterals, FLiteralSet);
}

void TBatchOperateExecutor::SetValue(long long row, size_t index, const std::string& value) {
    FCurrentValues[index] = value;
    // The slot is the row modulo the batch size, so rows must arrive in order from a batch
    // boundary. With 800 rows per batch, row 1605 fills slot 5.
    if (row != FSlotRow) {  // the row's first value: one division per row, not per value
        FSlotRow = row;
        FSlot = static_cast<size_t>(row % FBatchSize);
    }
    try {
        ParamValue(index, value, false, FParams[index]->Values[FSlot]);
    } catch (const std::exception& e) {
        throw EDalveraError("TBatchOperateExecutor.SetValue " + FCreator->FieldName(index) + "\r\n" + e.what());
    }
}

void TBatchOperateExecutor::Write(long long row) {
    FRowIndex = row;
    FPendingLines[FPendingCount] = FSourceLine;
    FPendingRows[FPendingCount++].swap(FCurrentValues);
    // Row indices are zero-based, so with 800 rows per batch the batch runs after rows 799, 1599
    // and so on. A partial last batch waits for FlushBatch.
    if ((row + 1) % FBatchSize == 0) ExecuteBatch();
}

void TBatchOperateExecutor::FlushBatch() {
    if (FPendingCount > 0) ExecuteBatch();
}

void TBatchOperateExecutor::ExecuteBatch() {
    const int k = static_cast<int>(FPendingCount);
    // This is the first pending slot. After a flush at row 1605 with 6 rows pending, 1605 % 800 =
    // 5 and 5 - 6 + 1 = 0, so slots 0 to 5 run.
    const int first = static_cast<int>(FRowIndex % FBatchSize) - k + 1;
    try {
        FQuery->ExecuteArray(first, k);
        FPendingCount = 0;
        return;
    } catch (const EArrayExecuteError& e) {
        TLog::GetLogger().Debug(std::string("TBatchOperateExecutor.ExecureBatch \r\n") + e.what());
        try {
            // Stored() counts the rows stored before the failure, and only the rows after them are
            // retried.
            RetryRows(static_cast<size_t>(e.Stored()));
        } catch (...) {
            // The pending count is reset on every way out, so a later flush never runs a failed
            // batch again.
            FPendingCount = 0;
            throw;
        }
        FPendingCount = 0;
    } catch (const std::exception& e) {
        // Any other failure (the storage itself failed: a full disk, an I/O error) ends the batch
        // too: its rows are not handed over again, and none of them is known to be stored, so
        // each one counts as an error and goes to the bad file instead of vanishing.
        FailWholeBatch(e.what());
        FPendingCount = 0;
        throw;
    } catch (...) {
        FPendingCount = 0;
        throw;
    }
}

void TBatchOperateExecutor::FailWholeBatch(const std::string& message) {
    // The error list, failed rows text and positions are rebuilt to describe this batch only.
    FBatchErrorCount = 0;
    FErrorList.clear();
    FFailedRowsText.clear();
    FFailedPositions.clear();
    const long long k = static_cast<long long>(FPendingCount);
    for (size_t j = 0; j < FPendingCount; ++j) {
        ++FBatchErrorCount;
        FFailedPositions.push_back(static_cast<int>(j));
        std::string list = Trim(RowText(FPendingRows[j]));
        // Only the values list is kept, the text after the first '(' without its closing ')': "(1,
        // 'a')" gives "1, 'a'".
        list = list.substr(list.find('(') + 1);
        if (!list.empty() && list.back() == ')') list.pop_back();
        FFailedRowsText += "\r\n" + list;
    }
    // This is the one-based number of the first pending row. With FRowIndex 1605 and 6 pending
    // rows, the rows are 1601 to 1606.
    const long long firstRow = FRowIndex + 1 - k + 1;
    const int firstLine = FPendingCount > 0 ? FPendingLines[0] : 0;
    const int lastLine = FPendingCount > 0 ? FPendingLines[FPendingCount - 1] : 0;
    // Source lines name the range only when both the first and the last row have one. Otherwise
    // the one-based row numbers do.
    const std::string rows = firstLine > 0 && lastLine > 0
                                 ? "Rows from line " + std::to_string(firstLine) + " to line " + std::to_string(lastLine)
                                 : "Rows " + std::to_string(firstRow) + " to " + std::to_string(FRowIndex + 1);
    // Only the insert head goes with the message, not the values of the rows.
    RecordError(firstRow, firstLine, message + "\r\n" + rows + " are not stored.", FInsertHead);
}

void TBatchOperateExecutor::RetryRows(size_t stored) {
    FBatchErrorCount = 0;
    FErrorList.clear();
    FFailedRowsText.clear();
    FFailedPositions.clear();
    std::string failed;
    bool failedLines = true;  // every failed row's source line is known
    const long long k = static_cast<long long>(FPendingCount);
    // This uses the same slot arithmetic as ExecuteBatch, so slot first + j holds pending row j.
    const int first = static_cast<int>(FRowIndex % FBatchSize) - static_cast<int>(k) + 1;
    // Each row not stored yet runs again alone with its own bound values, so what a row stores
    // never depends on the other rows of its batch; its literal text serves the messages only.
    // A row that met the file size limit fails every row after it untried: the limit message is
    // recorded once, for the first row not stored.
    bool full = false;
    // Rows before `stored` count as written and are not run again.
    for (size_t j = stored; j < FPendingCount; ++j) {
        std::string message;
        if (!full) {
            try {
                FQuery->ExecuteArray(first + static_cast<int>(j), 1);
                continue;
            } catch (const std::exception& e) {
                message = e.what();
            }
        }
        ++FBatchErrorCount;
        FFailedPositions.push_back(static_cast<int>(j));
        // This is the one-based number of pending row j, numbered as in FailWholeBatch.
        const long long m = FRowIndex + 1 - k + static_cast<long long>(j) + 1;
        const std::string row = RowText(FPendingRows[j]);
        // The row's values list: the text after "values", inside its parentheses.
        std::string list = Trim(row);
        list = list.substr(list.find('(') + 1);
        if (!list.empty() && list.back() == ')') list.pop_back();
        FFailedRowsText += "\r\n" + list;
        const int line = FPendingLines[j];
        // After the limit is met, later rows still count as failed and join the failed rows text,
        // but they get no message of their own.
        if (!full) RecordError(m, line, message, FInsertHead + row);
        full = full || IsFileSizeLimitMessage(message);
        // A failed row is named by its source line, or by its row number when it has no line.
        failed += " " + std::to_string(line > 0 ? line : m);
        failedLines = failedLines && line > 0;
    }
    // The summary speaks of lines only when every failed row had a source line. It is thrown only
    // if some row failed, so a retry that stores every remaining row returns quietly.
    if (FBatchErrorCount > 0) throw EDalveraError((failedLines ? "Write error at line:" : "Write error at index: ") + failed);
}

void TOneByOneExecutor::Prepare() {
    FDateLog.clear();
    // Here the batch size is the commit interval of the transaction, not an array size.
    FBatchSize = 1000;
    TUniConnection& connection = FQuery->Connection();
    // An open transaction is rolled back before preparing. A new one starts only after preparing
    // succeeds, so a preparation error leaves no transaction open.
    if (FUseTransactions && connection.InTransaction()) connection.Rollback();
    try {
        FQuery->SetSQL(FCreator->LoadSQL());
        FQuery->Prepare();
    } catch (const std::exception& e) {
        throw EDalveraError(FQuery->SQL() + "\r\n" + e.what());
    }
    if (FUseTransactions) connection.StartTransaction();
    FParamTypes.clear();
    FParams.clear();
    for (size_t i = 0; i < FCreator->FieldCount(); ++i) {
        FParamTypes.push_back(FCreator->FieldType(i));
        FParams.push_back(&FQuery->ParamByName(FCreator->ParamName(i)));
    }
    ResolveParamKinds();
}

void TOneByOneExecutor::SetValue(long long, size_t index, const std::string& value) {
    try {
        // The row's date values are collected so they can be logged if the row fails.
        if (IsDateTimeType(FParamTypes[index]))
            FDateLog += FCreator->FieldName(index) + "=>\"" + value + "\"    ";
        ParamValue(index, value, true, FParams[index]->Value);
    } catch (const std::exception& e) {
        throw EDalveraError("TOneByOneExecutor.SetValue " + FCreator->FieldName(index) + "\r\n" + e.what());
    }
}

void TOneByOneExecutor::Write(long long row) {
    FRowIndex = row;
    long long changed = 0;
    try {
        changed = FQuery->Execute();
    } catch (const std::exception& e) {
        // The collected dates are logged only when one of the first 21 rows (indices 0 to 20)
        // fails.
        if (row <= 20 && !FDateLog.empty()) {
            TLog::GetLogger().Error("In TUniDBWriter.Write, All Date: " + FDateLog);
            FDateLog.clear();
        }
        throw EDalveraError(FQuery->SQL() + "\r\n" + e.what());
    }
    FDateLog.clear();
    // A statement that changed no row counts as unmatched, not as an error.
    ++(changed > 0 ? FCounts.Updated : FCounts.Unmatched);
    TUniConnection& connection = FQuery->Connection();
    // The transaction is committed after indices 999, 1999 and so on while staying open, and
    // Finish commits the rest.
    if (FUseTransactions && (row + 1) % FBatchSize == 0) connection.CommitRetaining();
}

void TOneByOneExecutor::Finish() {
    TUniConnection& connection = FQuery->Connection();
    if (FUseTransactions && connection.InTransaction()) connection.Commit();
    FDateLog.clear();
}

void TSimpleUpsertExecutor::Prepare() {
    // The creator prepares its statements before their templates are read.
    FCreator->PrepareStatements();
    FUpdateTemplate = FCreator->UpdateSQL();
    FInsertTemplate = FCreator->InsertSQL();
    NewRecord();
}

void TSimpleUpsertExecutor::NewRecord() { ClearLiterals(); }

void TSimpleUpsertExecutor::SetValue(long long, size_t index, const std::string& value) { SetLiteral(index, value); }

void TSimpleUpsertExecutor::Write(long long row) {
    FRowIndex = row;
    // Values go into the SQL text as literals and are not bound as parameters.
    std::string statement = FCreator->Render(FUpdateTemplate, FLiterals, FLiteralSet);
    try {
        FQuery->SetSQL(statement);
        if (FQuery->Execute() > 0) {
            ++FCounts.Updated;
            return;
        }
        // The update matched no row, so the same literals are rendered into the insert.
        statement = FCreator->Render(FInsertTemplate, FLiterals, FLiteralSet);
        FQuery->SetSQL(statement);
        FQuery->Execute();
        ++FCounts.Inserted;
    } catch (const std::exception& e) {
        // The message carries whichever statement failed, the update or the insert.
        throw EDalveraError(statement + "\r\n" + e.what());
    }
}

}  // namespace dalvera
