/*
 * Presents a TResultSet as a flat Qt table that grows on demand. FShown counts the rows the view
 * has been told about. fetchMore pulls TSqlRunner::kFetchBlock more rows from the result, and
 * Announce reports only the new ones through beginInsertRows and endInsertRows. After a fetch
 * error, FFailed stops further fetching and FetchFailed carries the message.
 */
#include "ui/UResultModel.h"

namespace dalvera {

TResultModel::TResultModel(std::unique_ptr<TResultSet> result, QObject* parent)
    : QAbstractTableModel(parent), FResult(std::move(result)), FShown(static_cast<int>(FResult->RowCount())) {}

int TResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FShown;
}

int TResultModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FResult->ColumnCount(); }

QString TResultModel::Text(int row, int column) const {
    const std::string_view text = FResult->Text(static_cast<size_t>(row), column);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVariant TResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(
            (FResult->IsNumeric(index.column()) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    // NULL cells give no text, so they show blank and have no tooltip.
    if (FResult->IsNull(static_cast<size_t>(index.row()), index.column())) return {};
    return Text(index.row(), index.column());
}

QVariant TResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Row headers are record numbers counted from 1.
    if (orientation == Qt::Vertical) return section + 1;
    if (section < 0 || section >= FResult->ColumnCount()) return {};
    return QString::fromStdString(FResult->ColumnName(section));
}

Qt::ItemFlags TResultModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

bool TResultModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && !FFailed && !FResult->AtEnd(); }

void TResultModel::Announce(size_t rows) {
    if (rows <= static_cast<size_t>(FShown)) return;
    // Example: with 100 rows shown and 150 in the result, rows 100 to 149 are inserted.
    beginInsertRows(QModelIndex(), FShown, static_cast<int>(rows) - 1);
    FShown = static_cast<int>(rows);
    endInsertRows();
}

void TResultModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    try {
        FResult->Fetch(TSqlRunner::kFetchBlock);
    } catch (const std::exception& e) {
        FFailed = true;
        // Rows that arrived before the error are still shown.
        Announce(FResult->RowCount());
        emit FetchFailed(QString::fromUtf8(e.what()));
        return;
    }
    Announce(FResult->RowCount());
}

void TResultModel::FetchAll() {
    while (canFetchMore()) {
        const size_t before = FResult->RowCount();
        fetchMore();
        // A fetch that adds no rows ends the loop, so it cannot spin while AtEnd stays false.
        if (FResult->RowCount() == before) break;
    }
}

}  // namespace dalvera
