/*
 * Implements the query-result grid. The view keeps a typed pointer to its TResultModel beside the
 * model given to QTableView, because copying needs the model's Text and FetchAll. Two actions fill
 * the context menu. Font goes through a replaceable chooser and refits the columns. Copy builds
 * clipboard text according to the kind of selection. Row height follows the font: its height plus
 * 6 pixels.
 */
#include "ui/UPanDBGrid.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <algorithm>

#include "ui/UResultModel.h"

namespace dalvera {

namespace {

// Every copy format ends its lines with CR LF.
const QString kLineEnd = QStringLiteral("\r\n");

}  // namespace

TPanDBGrid::TPanDBGrid(QWidget* parent) : QTableView(parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setCornerButtonEnabled(true);
    horizontalHeader()->setSectionsClickable(true);
    verticalHeader()->setSectionsClickable(true);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);

    FFontAction = new QAction(QStringLiteral("Font"), this);
    FFontAction->setObjectName(QStringLiteral("actFont"));
    connect(FFontAction, &QAction::triggered, this, &TPanDBGrid::ChooseFont);
    FCopyAction = new QAction(QStringLiteral("Copy"), this);
    FCopyAction->setObjectName(QStringLiteral("actCopy"));
    FCopyAction->setToolTip(QStringLiteral("Copy From Grid"));
    FCopyAction->setStatusTip(QStringLiteral("Copy From Grid"));
    FCopyAction->setShortcut(QKeySequence::Copy);
    // With a widget shortcut, Ctrl+C copies only while the grid has focus.
    FCopyAction->setShortcutContext(Qt::WidgetShortcut);
    connect(FCopyAction, &QAction::triggered, this, &TPanDBGrid::CopySelection);
    addAction(FFontAction);
    addAction(FCopyAction);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // The default chooser opens a modal font dialog; cancelling yields nothing and keeps the
    // current font.
    FFontChooser = [](QWidget* owner, const QFont& current) -> std::optional<QFont> {
        bool ok = false;
        const QFont font = QFontDialog::getFont(&ok, current, owner);
        if (!ok) return std::nullopt;
        return font;
    };
}

void TPanDBGrid::SetResultModel(TResultModel* model) {
    FModel = model;
    setModel(model);
    if (model != nullptr) FitColumns();
}

void TPanDBGrid::FitColumns() {
    if (model() == nullptr) return;
    resizeColumnsToContents();
    // Example: a column whose content needs 340 pixels is cut to 200, while a 90-pixel one stays
    // as resized.
    for (int c = 0; c < model()->columnCount(); ++c)
        if (columnWidth(c) > kMaxColumnWidth) setColumnWidth(c, kMaxColumnWidth);
}

void TPanDBGrid::ChooseFont() {
    if (!FFontChooser) return;
    if (const std::optional<QFont> font = FFontChooser(this, this->font())) {
        setFont(*font);
        // Row height is recomputed from the new font, since the constructor's height came from the
        // old one.
        verticalHeader()->setDefaultSectionSize(QFontMetrics(*font).height() + 6);
        FitColumns();
    }
}

QString TPanDBGrid::SelectionText() const {
    if (FModel == nullptr || selectionModel() == nullptr) return {};
    TResultModel& m = *FModel;
    const QItemSelectionModel& selection = *selectionModel();
    const int columns = m.columnCount();
    auto rowText = [&](int row) {
        QStringList values;
        for (int c = 0; c < columns; ++c) values << m.Text(row, c);
        return values.join(QLatin1Char('\t'));
    };
    auto title = [&](int column) { return m.headerData(column, Qt::Horizontal).toString(); };

    const int rows = m.rowCount();
    const QModelIndexList selectedColumns = selection.selectedColumns();
    const QModelIndexList selectedRows = selection.selectedRows();
    // selectedColumns and selectedRows list only fully selected columns and rows, so "everything"
    // means every loaded row and every column. An empty model never counts as everything.
    const bool everything = rows > 0 && columns > 0 && selectedColumns.size() == columns && selectedRows.size() == rows;
    if (everything || (!selectedColumns.isEmpty() && rows > 0)) {
        // Whole columns stand for every record, also those not fetched yet.
        m.FetchAll();
        QString text;
        if (everything) {
            QStringList titles;
            for (int c = 0; c < columns; ++c) titles << title(c);
            text = titles.join(QLatin1Char('\t')) + kLineEnd;
            // rowCount is read again because FetchAll may have added rows after rows was taken.
            for (int r = 0; r < m.rowCount(); ++r) text += rowText(r) + kLineEnd;
            return text;
        }
        // When several whole columns are selected, only the first in the selection list is copied.
        const int column = selectedColumns.first().column();
        text = title(column) + kLineEnd;
        for (int r = 0; r < m.rowCount(); ++r) text += m.Text(r, column) + kLineEnd;
        return text;
    }
    if (!selectedRows.isEmpty()) {
        QList<int> rowNumbers;
        for (const QModelIndex& index : selectedRows) rowNumbers << index.row();
        // Rows are sorted because the selection lists them in the order they were picked. Unlike
        // the other formats, the last row gets no CR LF.
        std::sort(rowNumbers.begin(), rowNumbers.end());
        QStringList lines;
        for (int r : rowNumbers) lines << rowText(r);
        return lines.join(kLineEnd);
    }
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return {};
    return m.Text(current.row(), current.column());
}

void TPanDBGrid::CopySelection() {
    if (FModel == nullptr) return;
    QApplication::clipboard()->setText(SelectionText());
}

}  // namespace dalvera
