// The result grid of a query tab: a read-only table view over a TResultModel.
//
// Clicking a column title selects the column, the row indicator (the record number) selects the
// row, the corner selects everything. The context menu offers "Font" and "Copy" ("Copy From
// Grid"); the grid offers no paste, as it edits nothing. Columns are sized to their content, at
// most kMaxColumnWidth pixels.
#pragma once

#include <QTableView>
#include <functional>
#include <optional>

class QAction;

namespace dalvera {

class TResultModel;

class TPanDBGrid : public QTableView {
    Q_OBJECT
public:
    static constexpr int kMaxColumnWidth = 200;
    // Chooses a font starting from the current one; nothing when cancelled.
    using TFontChooser = std::function<std::optional<QFont>(QWidget* parent, const QFont& current)>;

    explicit TPanDBGrid(QWidget* parent = nullptr);

    // Shows the model (not owned; nullptr shows nothing) and sizes the columns.
    void SetResultModel(TResultModel* model);
    TResultModel* ResultModel() const { return FModel; }

    // The selection as text for the clipboard:
    //   everything selected: the titles joined by tabs, CR LF, then each row's values joined by
    //     tabs and followed by CR LF (every record: the rows left are fetched first);
    //   a whole column: its title and each value, each followed by CR LF (every record);
    //   whole rows: each row's values joined by tabs, rows separated by CR LF;
    //   else the current cell's value.
    QString SelectionText() const;
    // Puts SelectionText() on the clipboard.
    void CopySelection();
    // Sizes every column to its content, at most kMaxColumnWidth.
    void FitColumns();

    QAction* CopyAction() const { return FCopyAction; }
    QAction* FontAction() const { return FFontAction; }
    // The "Font" chooser (a font dialog unless replaced).
    void SetFontChooser(TFontChooser chooser) { FFontChooser = std::move(chooser); }

private:
    void ChooseFont();

    TResultModel* FModel = nullptr;
    QAction* FCopyAction = nullptr;
    QAction* FFontAction = nullptr;
    TFontChooser FFontChooser;
};

}  // namespace dalvera
