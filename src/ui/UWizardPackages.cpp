/*
 * Connects the wizard pages' widgets to the views of the conversion controllers. Each package's
 * Bind keeps the page and checks by object name that its required children exist, throwing on the
 * first one missing. Attach then looks the controls up again and wires user signals so they write
 * into the view and call its change method. It also installs an OnShow callback that copies the
 * view's state back into the controls with signals blocked, then calls the view's Shown. Bind must
 * come before Attach, and the view must outlive the page's controls, because every lambda holds it
 * by reference.
 */
#include "ui/UWizardPackages.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <climits>

#include "platform/UExceptions.h"
#include "ui/UConvertControllers.h"
#include "ui/UDialogs.h"

namespace dalvera {

namespace {

// fromStdString reads the bytes as UTF-8, so every view string crossing into a widget is taken as
// UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Searches owner's descendants recursively by object name and returns nullptr when there is none
// or the object found is not a T; the optional browse buttons rely on that null.
template <class T>
T* Child(QWidget* owner, const char* name) {
    return owner->findChild<T*>(QString::fromLatin1(name));
}

// Calls required for each name and drops the result, so with TUIPackage::Required the first
// missing name throws and the names after it are not checked.
void CheckNames(QWidget* owner, std::initializer_list<const char*> names, QWidget* (*required)(QWidget*, const char*)) {
    for (const char* name : names) required(owner, name);
}

// Fills a combo box with items and selects text; text that is not an item is added.
void FillCombo(QComboBox* box, const std::vector<std::string>& items, const std::string& text) {
    // Signals stay blocked for the whole call, so neither the rebuild nor the selection reaches
    // the textActivated or currentTextChanged handlers the packages connect.
    const QSignalBlocker block(box);
    // The list is rebuilt only when the count or any item text differs, so an unchanged list
    // leaves the box's items untouched between showings.
    bool same = box->count() == static_cast<int>(items.size());
    for (int i = 0; same && i < box->count(); ++i) same = box->itemText(i) == Q(items[static_cast<std::size_t>(i)]);
    if (!same) {
        box->clear();
        for (const std::string& item : items) box->addItem(Q(item));
    }
    int index = box->findText(Q(text), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    // An empty text leaves index at -1, which clears the selection. A text outside the list is
    // appended and selected: items {",", "|"} with text "TAB" gives three items with index 2
    // current, and the next call sees three items against two, so it clears and appends again.
    if (index < 0 && !text.empty()) {
        box->addItem(Q(text));
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

// Values above INT_MAX become INT_MAX before the int cast, and the spin box then clamps to its own
// range. Signals are blocked so the write never comes back through valueChanged.
void SetSpin(QSpinBox* box, long long value) {
    const QSignalBlocker block(box);
    box->setValue(static_cast<int>(std::min<long long>(value, INT_MAX)));
}

}  // namespace

// Throws EDalveraError naming both the missing child and the owner's object name.
QWidget* TUIPackage::Required(QWidget* owner, const char* name) {
    QWidget* widget = Child<QWidget>(owner, name);
    if (widget == nullptr)
        throw EDalveraError("Can not find '" + std::string(name) + "' in '" + owner->objectName().toStdString() + "'");
    return widget;
}

void TUIPackage::ReportFailures(TDataConvertView& view, QWidget* owner) {
    // Replaces any earlier OnFailure of the view. The owner pointer is captured raw, so the owner
    // must live as long as the view can report a failure.
    view.OnFailure = [owner](const TDataConvertView::TFailure& failure) {
        TDialogs::Current().ShowMessage(owner, failure.Message);
        // An empty control name, or one that no child carries, stops after the message.
        if (failure.Control.empty()) return;
        QWidget* control = Child<QWidget>(owner, failure.Control.c_str());
        if (control == nullptr) return;
        control->setFocus();
        // For a table with a row given, the cell in column 2 of that row becomes current; on the
        // field-map grid that column holds the Table Field combo boxes.
        if (auto* grid = qobject_cast<QTableWidget*>(control); grid != nullptr && failure.Row >= 0)
            grid->setCurrentCell(failure.Row, 2);
    };
}

// ---- Source --------------------------------------------------------------------------------------

void TTxtFileChoiceUIPackage::Bind(QWidget* owner) {
    FOwner = owner;
    // btnDataFile is not in the list, because Attach treats the browse button as optional.
    CheckNames(owner, {"edtDataFile", "lblFileSize"}, &TUIPackage::Required);
}

void TTxtFileChoiceUIPackage::Attach(TTxtFileChoiceView& view) {
    auto* edit = Child<QLineEdit>(FOwner, "edtDataFile");
    auto* size = Child<QLabel>(FOwner, "lblFileSize");
    ReportFailures(view, FOwner);
    // editingFinished fires on Enter or when the box loses focus; the comparison keeps an
    // unchanged name from choosing the same file again.
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [&view, edit] {
        if (edit->text().toStdString() != view.FileName) view.ChooseFile(edit->text().toStdString());
    });
    auto* browse = Child<QPushButton>(FOwner, "btnDataFile");
    if (browse != nullptr) {
        QObject::connect(browse, &QPushButton::clicked, browse, [&view, owner = FOwner] {
            // The button is disabled whenever the view is, but a click that arrives anyway is
            // refused here too.
            if (!view.Enabled) return;
            // The filter lists pairs of description and pattern separated by '|', with csv as the
            // default extension. A cancelled dialog returns an empty optional, and nothing
            // changes.
            const auto file = TDialogs::Current().ChooseOpenFile(
                owner, "Open a file",
                "Text files (*.txt;*.csv;*.tsv)|*.txt;*.csv;*.tsv|Txt files (*.txt)|*.txt|Csv files (*.csv)|*.csv|"
                "Tsv files (*.tsv)|*.tsv|All files (*.*)|*.*",
                "csv");
            if (file) view.ChooseFile(*file);
        });
    }
    view.OnShow = [&view, edit, size, browse] {
        const QSignalBlocker block(edit);
        edit->setText(Q(view.FileName));
        edit->setEnabled(view.Enabled);
        if (browse != nullptr) browse->setEnabled(view.Enabled);  // a folder's file is the folder page's
        // An empty size text falls back to the bare caption the page starts with.
        size->setText(view.FileSizeText.empty() ? QStringLiteral("File Size:") : Q(view.FileSizeText));
    };
    // Runs once now, so the controls reflect the view before the user touches them.
    view.Shown();
}

void TTxtParseUIPackage::Bind(QWidget* owner) {
    FOwner = owner;
    CheckNames(owner,
               {"edtFileData", "cbbDelimiter", "cbbQuote", "cbbEncoding", "edtStartRow", "chkHeader", "chkMultiLine",
                "lblFieldCount", "edtFieldCount", "btnDelimiterCustom", "btnQuoteCustom"},
               &TUIPackage::Required);
}

void TTxtParseUIPackage::Attach(TTxtParseView& view) {
    using P = TTxtParseView::TParam;
    auto* data = Child<QPlainTextEdit>(FOwner, "edtFileData");
    auto* delimiter = Child<QComboBox>(FOwner, "cbbDelimiter");
    auto* quote = Child<QComboBox>(FOwner, "cbbQuote");
    auto* encoding = Child<QComboBox>(FOwner, "cbbEncoding");
    auto* startRow = Child<QSpinBox>(FOwner, "edtStartRow");
    auto* header = Child<QCheckBox>(FOwner, "chkHeader");
    auto* multiLine = Child<QCheckBox>(FOwner, "chkMultiLine");
    auto* count = Child<QSpinBox>(FOwner, "edtFieldCount");
    ReportFailures(view, FOwner);
    // Without keyboard tracking, valueChanged waits for Enter, focus loss or the arrows. Typing 12
    // therefore sends one ParamChanged with 12, instead of one with 1 and another with 12.
    startRow->setKeyboardTracking(false);
    count->setKeyboardTracking(false);

    // textActivated comes only from the user's choice, never from setCurrentIndex, so OnShow's own
    // selections cannot write back into the view.
    QObject::connect(encoding, &QComboBox::textActivated, encoding, [&view](const QString& text) {
        view.Encoding = text.toStdString();
        view.ParamChanged(P::Encoding);
    });
    QObject::connect(delimiter, &QComboBox::textActivated, delimiter, [&view](const QString& text) {
        view.Delimiter = text.toStdString();
        view.ParamChanged(P::Delimiter);
    });
    QObject::connect(quote, &QComboBox::textActivated, quote, [&view](const QString& text) {
        view.Quote = text.toStdString();
        view.ParamChanged(P::Quote);
    });
    // Unlike toggled, clicked fires only for the user's click, so setChecked in OnShow stays
    // silent even without the blocker.
    QObject::connect(header, &QCheckBox::clicked, header, [&view](bool on) {
        view.Header = on;
        view.ParamChanged(P::Header);
    });
    QObject::connect(multiLine, &QCheckBox::clicked, multiLine, [&view](bool on) {
        view.MultiLine = on;
        view.ParamChanged(P::MultiLine);
    });
    // valueChanged also fires for setValue, which is why OnShow writes both spin boxes with their
    // signals blocked.
    QObject::connect(count, &QSpinBox::valueChanged, count, [&view](int value) {
        view.ColumnCount = value;
        view.ParamChanged(P::ColumnCount);
    });
    QObject::connect(startRow, &QSpinBox::valueChanged, startRow, [&view](int value) {
        view.StartRow = value;
        view.ParamChanged(P::StartRow);
    });
    // The context object is FOwner, so the connection ends with the page. A cancelled prompt
    // yields no value and adds nothing.
    QObject::connect(Child<QPushButton>(FOwner, "btnDelimiterCustom"), &QPushButton::clicked, FOwner,
                     [&view, owner = FOwner] {
                         if (auto text = TDialogs::Current().PromptText(owner, "Custom Delimiter", "Delimiter", ""))
                             view.AddCustomDelimiter(*text);
                     });
    QObject::connect(Child<QPushButton>(FOwner, "btnQuoteCustom"), &QPushButton::clicked, FOwner,
                     [&view, owner = FOwner] {
                         if (auto text = TDialogs::Current().PromptText(owner, "Custom Quote Char", "Quote Char", ""))
                             view.AddCustomQuote(*text);
                     });

    // Holds the text last put into the preview and is shared by every call of OnShow, because the
    // closure's by-value captures cannot be changed in place. setPlainText resets the cursor and
    // scrolling, so it runs only when the preview's text really changed.
    auto shownText = std::make_shared<QString>();
    // The control pointers and shownText are captured by copy, the view by reference.
    view.OnShow = [=, &view] {
        FillCombo(encoding, view.EncodingItems, view.Encoding);
        FillCombo(delimiter, view.DelimiterItems, view.Delimiter);
        FillCombo(quote, view.QuoteItems, view.Quote);
        {
            const QSignalBlocker b1(header), b2(multiLine);
            header->setChecked(view.Header);
            multiLine->setChecked(view.MultiLine);
        }
        {
            const QSignalBlocker b(startRow);
            // The maximum is set first so the value is not clamped to the old one. With an old
            // maximum of 10 and StartRow 20 under a new maximum of 50, the reverse order would
            // leave 10.
            startRow->setMaximum(view.StartRowMax);
            startRow->setValue(view.StartRow);
        }
        SetSpin(count, view.ColumnCount);
        count->setEnabled(view.ColumnCountEnabled);
        QString text;
        // Every line gets its own newline, so preview line n is text block n.
        for (const std::string& line : view.PreviewLines) {
            text += Q(line);
            text += QLatin1Char('\n');
        }
        // The error text shows only when there are no preview lines to show instead.
        if (view.PreviewLines.empty() && !view.ErrorText.empty()) text = Q(view.ErrorText);
        if (text != *shownText) {
            *shownText = text;
            data->setPlainText(text);
        }
        // The start row's line at the top, selected.
        const QTextBlock block = data->document()->findBlockByNumber(view.TopLine);
        // A TopLine past the preview or below zero gives an invalid block, and then the cursor and
        // scrolling are left as they were.
        if (block.isValid()) {
            QTextCursor cursor(block);
            // The anchor stays at the block start while the position moves to its end, which
            // selects the whole line.
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            data->setTextCursor(cursor);
            // With wrapping off, the scroll bar of a QPlainTextEdit counts lines, so TopLine 3
            // puts the fourth line at the top.
            data->verticalScrollBar()->setValue(view.TopLine);
        }
    };
    view.Shown();
}

// ---- Destination ---------------------------------------------------------------------------------

void TDestTableUIPackage::Bind(QWidget* owner) {
    FOwner = owner;
    // btnSqlFile is not checked here; the SQL file browse button is optional.
    CheckNames(owner,
               {"lblDestSchema", "cbbDestSchema", "cbbDestTable", "btnNewTable", "btnRefreshTables", "cbbLoadType",
                "lblUpdateKey", "cbbUpdateKey", "cbPackAfterReplace", "chkSaveToSql", "edtSqlFile", "cbbEncoding"},
               &TUIPackage::Required);
}

void TDestTableUIPackage::Attach(TDestTableView& view) {
    auto* schemaLabel = Child<QLabel>(FOwner, "lblDestSchema");
    auto* schema = Child<QComboBox>(FOwner, "cbbDestSchema");
    auto* table = Child<QComboBox>(FOwner, "cbbDestTable");
    auto* loadType = Child<QComboBox>(FOwner, "cbbLoadType");
    auto* keyLabel = Child<QLabel>(FOwner, "lblUpdateKey");
    auto* key = Child<QComboBox>(FOwner, "cbbUpdateKey");
    auto* pack = Child<QCheckBox>(FOwner, "cbPackAfterReplace");
    auto* saveToSql = Child<QCheckBox>(FOwner, "chkSaveToSql");
    auto* sqlFile = Child<QLineEdit>(FOwner, "edtSqlFile");
    auto* encoding = Child<QComboBox>(FOwner, "cbbEncoding");
    auto* newTable = Child<QPushButton>(FOwner, "btnNewTable");
    ReportFailures(view, FOwner);

    QObject::connect(table, &QComboBox::textActivated, table,
                     [&view](const QString& text) { view.ChooseTable(text.toStdString()); });
    QObject::connect(loadType, &QComboBox::textActivated, loadType,
                     [&view](const QString& text) { view.ChooseLoadType(text.toStdString()); });
    // The update key is written straight into the view, unlike table and load type, which go
    // through its Choose methods.
    QObject::connect(key, &QComboBox::textActivated, key, [&view](const QString& text) {
        view.UpdateKey = text.toStdString();
        view.Changed();
    });
    QObject::connect(pack, &QCheckBox::clicked, pack, [&view](bool on) { view.ChoosePackAfterReplace(on); });
    QObject::connect(saveToSql, &QCheckBox::clicked, saveToSql, [&view](bool on) { view.ChooseSaveToSql(on); });
    // Unchanged text after Enter or focus loss neither writes nor signals a change.
    QObject::connect(sqlFile, &QLineEdit::editingFinished, sqlFile, [&view, sqlFile] {
        if (sqlFile->text().toStdString() == view.SqlFile) return;
        view.SqlFile = sqlFile->text().toStdString();
        view.Changed();
    });
    QObject::connect(encoding, &QComboBox::textActivated, encoding, [&view](const QString& text) {
        view.SqlEncoding = text.toStdString();
        view.Changed();
    });
    QObject::connect(Child<QPushButton>(FOwner, "btnRefreshTables"), &QPushButton::clicked, FOwner,
                     [&view] { view.RefreshTables(); });
    QObject::connect(newTable, &QPushButton::clicked, FOwner, [&view] { view.NewTable(); });
    // Shown puts the chosen path into the edit box, whose editingFinished does not fire for it,
    // and only then does Changed report the new file.
    if (auto* browse = Child<QPushButton>(FOwner, "btnSqlFile")) {
        QObject::connect(browse, &QPushButton::clicked, browse, [&view, owner = FOwner] {
            // Refused while SQL output is off, just as the disabled button would be.
            if (!view.SqlEnabled) return;
            if (auto file = TDialogs::Current().ChooseSaveFile(owner, "Save To SQL File", "SQL files (*.sql)|*.sql", "sql")) {
                view.SqlFile = *file;
                view.Shown();
                view.Changed();
            }
        });
    }
    view.OnShow = [=, &view] {
        schemaLabel->setVisible(view.SchemaVisible);
        schema->setVisible(view.SchemaVisible);
        FillCombo(schema, view.SchemaItems, view.Schema);
        FillCombo(table, view.TableItems, view.Table);
        FillCombo(loadType, view.LoadTypeItems, view.LoadType);
        keyLabel->setVisible(view.UpdateKeyVisible);
        key->setVisible(view.UpdateKeyVisible);
        FillCombo(key, view.UpdateKeyItems, view.UpdateKey);
        {
            // The SQL file box is blocked along with the check boxes while its text is replaced.
            const QSignalBlocker b1(saveToSql), b2(sqlFile), b3(pack);
            pack->setChecked(view.PackAfterReplace);
            saveToSql->setChecked(view.SaveToSql);
            sqlFile->setText(Q(view.SqlFile));
        }
        pack->setEnabled(view.PackEnabled);
        sqlFile->setEnabled(view.SqlEnabled);
        encoding->setEnabled(view.SqlEnabled);
        // FileRow made the edit and its button children of one row widget, so the button is found
        // through the edit's parent. Without the button, only the edit and the encoding box
        // change.
        if (auto* browse = sqlFile->parentWidget()->findChild<QPushButton*>(QStringLiteral("btnSqlFile")))
            browse->setEnabled(view.SqlEnabled);
        FillCombo(encoding, view.SqlEncodingItems, view.SqlEncoding);
        newTable->setEnabled(view.NewTableEnabled);
    };
    view.Shown();
}

// ---- The column map ------------------------------------------------------------------------------

void TFieldMapUIPackage::Bind(QWidget* owner) {
    FOwner = owner;
    CheckNames(owner, {"grdFields", "btnSelectAll", "btnSelectNone"}, &TUIPackage::Required);
}

void TFieldMapUIPackage::Attach(TTableFieldMapController& controller) {
    // The controller is taken, not only its view, because OnShow also needs its format choices.
    TTableFieldMapView& view = controller.MapView();
    auto* grid = Child<QTableWidget>(FOwner, "grdFields");
    ReportFailures(view, FOwner);
    // Shown rewrites the check boxes from the view before Changed reports the new selection.
    QObject::connect(Child<QPushButton>(FOwner, "btnSelectAll"), &QPushButton::clicked, grid, [&view] {
        view.SelectAll(true);
        view.Shown();
        view.Changed();
    });
    QObject::connect(Child<QPushButton>(FOwner, "btnSelectNone"), &QPushButton::clicked, grid, [&view] {
        view.SelectAll(false);
        view.Shown();
        view.Changed();
    });
    // Only edits in column 0, the Include check box, and column 4, the NULLIF text, go into the
    // view. Other columns, and rows beyond the view's rows, return without calling Changed.
    // OnShow's own setItem calls never arrive here because it blocks the grid.
    QObject::connect(grid, &QTableWidget::itemChanged, grid, [&view](QTableWidgetItem* item) {
        const auto row = static_cast<std::size_t>(item->row());
        if (row >= view.Rows.size()) return;
        if (item->column() == 0) view.Rows[row].Include = item->checkState() == Qt::Checked;
        else if (item->column() == 4) view.Rows[row].NullIf = item->text().toStdString();
        else return;
        view.Changed();
    });
    view.OnShow = [grid, &view, &controller] {
        const QSignalBlocker block(grid);
        // Copied once per showing and shared by all rows.
        const std::vector<std::string> formats = controller.FormatChoices();
        const int rows = static_cast<int>(view.Rows.size());
        // The combo boxes of rows that go are hidden at once; the table deletes them later.
        for (int r = rows; r < grid->rowCount(); ++r)
            for (int c : {2, 3})
                if (QWidget* w = grid->cellWidget(r, c)) w->hide();
        // Rows past the view's count go, while rows up to it keep their combo boxes for reuse
        // below.
        grid->setRowCount(rows);
        // With no format choices, the Date/Number Format column is hidden.
        grid->setColumnHidden(3, formats.empty());
        // A leading empty item lets a row map to no field: FieldChoices {"ID", "NAME"} gives {"",
        // "ID", "NAME"}.
        std::vector<std::string> fieldItems{""};
        fieldItems.insert(fieldItems.end(), view.FieldChoices.begin(), view.FieldChoices.end());
        for (int r = 0; r < rows; ++r) {
            const TFieldMapRow& row = view.Rows[static_cast<std::size_t>(r)];
            auto* include = new QTableWidgetItem;
            // The Include item is checkable but not editable, and the File Column item below is
            // read-only; the NULLIF item keeps default flags and can be edited.
            include->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            include->setCheckState(row.Include ? Qt::Checked : Qt::Unchecked);
            grid->setItem(r, 0, include);
            auto* column = new QTableWidgetItem(Q(row.FileColumn));
            column->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            grid->setItem(r, 1, column);
            grid->setItem(r, 4, new QTableWidgetItem(Q(row.NullIf)));

            // Each row keeps its two combo boxes from one showing to the next.
            const auto index = static_cast<std::size_t>(r);
            auto* field = qobject_cast<QComboBox*>(grid->cellWidget(r, 2));
            auto* format = qobject_cast<QComboBox*>(grid->cellWidget(r, 3));
            // If either widget is missing, both are made anew along with their handlers.
            if (field == nullptr || format == nullptr) {
                field = new QComboBox;
                field->setObjectName(QStringLiteral("cbbField%1").arg(r));
                grid->setCellWidget(r, 2, field);
                format = new QComboBox;
                format->setObjectName(QStringLiteral("cbbFormat%1").arg(r));
                // An editable format box lets the user type a format missing from the list.
                format->setEditable(true);
                grid->setCellWidget(r, 3, format);
                // ChooseField can change the row's Format, so the format box is updated with its
                // signals blocked. This keeps its currentTextChanged handler from calling Changed
                // a second time.
                QObject::connect(field, &QComboBox::textActivated, grid, [&view, format, index](const QString& text) {
                    if (index >= view.Rows.size()) return;
                    view.ChooseField(index, text.toStdString());
                    const QSignalBlocker b(format);
                    format->setCurrentText(Q(view.Rows[index].Format));
                    view.Changed();
                });
                // currentTextChanged fires on every typed character and every pick, and also on
                // changes made from code. Each one updates Format and calls Changed, so the code's
                // own writes to this box are blocked.
                QObject::connect(format, &QComboBox::currentTextChanged, grid, [&view, index](const QString& text) {
                    if (index >= view.Rows.size()) return;
                    view.Rows[index].Format = text.toStdString();
                    view.Changed();
                });
            }
            FillCombo(field, fieldItems, row.TableField);
            // FillCombo leaves nothing selected for an empty Format; setCurrentText then sets the
            // edit text in every case, an empty one included.
            FillCombo(format, formats, row.Format);
            const QSignalBlocker b(format);
            format->setCurrentText(Q(row.Format));
            // Shown again in case an earlier shrink of the grid hid them.
            field->show();
            format->show();
        }
    };
    view.Shown();
}

// ---- The summary page ----------------------------------------------------------------------------

void TGridPreviewUIPackage::Bind(QWidget* owner) {
    FOwner = owner;
    CheckNames(owner, {"grdPreview"}, &TUIPackage::Required);
}

void TGridPreviewUIPackage::Attach(TGridPreviewView& view) {
    // This package reports no failures; it only shows data.
    auto* grid = Child<QTableWidget>(FOwner, "grdPreview");
    view.OnShow = [grid, &view] {
        const int columns = static_cast<int>(view.Header.size());
        // clear drops the items and header labels, and column 0 is an extra column of 1-based row
        // numbers. Header {"A", "B"} with two rows gives three columns labelled "", "A" and "B",
        // and rows numbered 1 and 2.
        grid->clear();
        grid->setColumnCount(columns + 1);
        grid->setRowCount(static_cast<int>(view.Rows.size()));
        QStringList header{QString()};
        for (const std::string& h : view.Header) header << Q(h);
        grid->setHorizontalHeaderLabels(header);
        for (int r = 0; r < static_cast<int>(view.Rows.size()); ++r) {
            grid->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
            const TSampleRow& row = view.Rows[static_cast<std::size_t>(r)];
            // Short rows leave their last cells empty, and values beyond the header's count are
            // not shown.
            for (int c = 0; c < columns && c < static_cast<int>(row.size()); ++c)
                grid->setItem(r, c + 1, new QTableWidgetItem(Q(row[static_cast<std::size_t>(c)])));
        }
        grid->resizeColumnsToContents();
        // Widths fitted to content are capped at 200 pixels. Hidden is read at c - 1 for every
        // header column, so it must hold at least as many entries as Header. The number column is
        // never hidden.
        for (int c = 0; c <= columns; ++c) {
            if (grid->columnWidth(c) > 200) grid->setColumnWidth(c, 200);
            grid->setColumnHidden(c, c > 0 && view.Hidden[static_cast<std::size_t>(c - 1)]);
        }
    };
    view.Shown();
}

void TConvertRowsSelectUIPackage::Bind(QWidget* owner) {
    FOwner = owner;
    CheckNames(owner, {"cbbConvertRows", "edtConvertRows", "edtSkipRows", "lblSkipRows"}, &TUIPackage::Required);
}

void TConvertRowsSelectUIPackage::Attach(TConvertRowsSelectView& view) {
    auto* type = Child<QComboBox>(FOwner, "cbbConvertRows");
    auto* rows = Child<QSpinBox>(FOwner, "edtConvertRows");
    auto* skip = Child<QSpinBox>(FOwner, "edtSkipRows");
    auto* skipLabel = Child<QLabel>(FOwner, "lblSkipRows");
    QObject::connect(type, &QComboBox::textActivated, type,
                     [&view](const QString& text) { view.ChooseRowsType(text.toStdString()); });
    // Keyboard tracking stays on for these boxes, so each typed digit sends Changed, and this
    // package installs no failure report.
    QObject::connect(rows, &QSpinBox::valueChanged, rows, [&view](int value) {
        view.Rows = value;
        view.Changed();
    });
    QObject::connect(skip, &QSpinBox::valueChanged, skip, [&view](int value) {
        view.Skip = value;
        view.Changed();
    });
    view.OnShow = [=, &view] {
        FillCombo(type, view.Items, view.RowsType);
        SetSpin(rows, view.Rows);
        SetSpin(skip, view.Skip);
        // The row count, the skip count and its label show only while PartVisible is set.
        for (QWidget* w : std::initializer_list<QWidget*>{rows, skip, skipLabel}) w->setVisible(view.PartVisible);
    };
    view.Shown();
}

void TConvertMiscUIPackage::Bind(QWidget* owner) {
    FOwner = owner;
    CheckNames(owner, {"edtErrorsToAllow", "edtLogFile"}, &TUIPackage::Required);
}

void TConvertMiscUIPackage::Attach(TConvertMiscView& view) {
    auto* errors = Child<QSpinBox>(FOwner, "edtErrorsToAllow");
    auto* log = Child<QLineEdit>(FOwner, "edtLogFile");
    ReportFailures(view, FOwner);
    QObject::connect(errors, &QSpinBox::valueChanged, errors, [&view](int value) {
        view.ErrorsToAllow = value;
        view.Changed();
    });
    if (auto* browse = Child<QPushButton>(FOwner, "btnLogFile")) {
        QObject::connect(browse, &QPushButton::clicked, browse, [&view, owner = FOwner] {
            // The log box is read-only on the page, so this chooser is the only way the user sets
            // the file.
            if (auto file = TDialogs::Current().ChooseSaveFile(owner, "Log File", "Log files (*.log)|*.log", "log"))
                view.SetLogFile(*file);
        });
    }
    view.OnShow = [=, &view] {
        SetSpin(errors, view.ErrorsToAllow);
        // setText does not fire editingFinished, and this package connects nothing to the box, so
        // no blocker is needed.
        log->setText(Q(view.LogFile));
    };
    view.Shown();
}

// ---- The folder ------------------------------------------------------------------------------------

void TFolderChoiceUIPackage::Bind(QWidget* owner) {
    FOwner = owner;
    CheckNames(owner,
               {"edtDataFolder", "cbbFilter", "chkRecursive", "lblFileCount", "btnPreview", "hintPreview", "chkMoveFiles",
                "edtMoveToFolder", "lblMoveToFolder", "lblFirstFile", "chkFileNameAsColumn", "chkWithoutExt"},
               &TUIPackage::Required);
}

void TFolderChoiceUIPackage::Attach(TFolderChoiceController& controller) {
    TFolderChoiceView& view = controller.FolderView();
    auto* folder = Child<QLineEdit>(FOwner, "edtDataFolder");
    auto* filter = Child<QComboBox>(FOwner, "cbbFilter");
    auto* recursive = Child<QCheckBox>(FOwner, "chkRecursive");
    auto* count = Child<QLabel>(FOwner, "lblFileCount");
    auto* first = Child<QLabel>(FOwner, "lblFirstFile");
    auto* hint = Child<QLabel>(FOwner, "hintPreview");
    auto* move = Child<QCheckBox>(FOwner, "chkMoveFiles");
    auto* target = Child<QLineEdit>(FOwner, "edtMoveToFolder");
    auto* targetLabel = Child<QLabel>(FOwner, "lblMoveToFolder");
    auto* asColumn = Child<QCheckBox>(FOwner, "chkFileNameAsColumn");
    auto* withoutExt = Child<QCheckBox>(FOwner, "chkWithoutExt");
    ReportFailures(view, FOwner);

    QObject::connect(folder, &QLineEdit::editingFinished, folder, [&view, folder] {
        if (folder->text().toStdString() == view.DataFolder) return;
        view.DataFolder = folder->text().toStdString();
        view.SettingChanged();
    });
    QObject::connect(target, &QLineEdit::editingFinished, target, [&view, target] {
        if (target->text().toStdString() == view.MoveToFolder) return;
        view.MoveToFolder = target->text().toStdString();
        view.SettingChanged();
    });
    // The filter box is editable, so currentTextChanged fires on each typed character as well as
    // on picks, and each one calls SettingChanged. FillCombo blocks it during OnShow.
    QObject::connect(filter, &QComboBox::currentTextChanged, filter, [&view](const QString& text) {
        view.Filter = text.toStdString();
        view.SettingChanged();
    });
    // One helper wires each check box to the bool member it names through a pointer to member, so
    // clicking chkRecursive sets view.Recursive and calls SettingChanged.
    auto check = [&view](QCheckBox* box, bool TFolderChoiceView::*field) {
        QObject::connect(box, &QCheckBox::clicked, box, [&view, field](bool on) {
            view.*field = on;
            view.SettingChanged();
        });
    };
    check(recursive, &TFolderChoiceView::Recursive);
    check(move, &TFolderChoiceView::MoveFiles);
    check(asColumn, &TFolderChoiceView::FileNameAsColumn);
    check(withoutExt, &TFolderChoiceView::WithoutExt);
    QObject::connect(Child<QPushButton>(FOwner, "btnPreview"), &QPushButton::clicked, FOwner,
                     [&controller] { controller.Preview(); });
    // The same pattern serves the two folder buttons. The chooser starts at the member's current
    // path, and a chosen folder is written, shown, then reported. A missing button is skipped.
    auto browse = [owner = FOwner, &view](const char* button, std::string TFolderChoiceView::*field) {
        if (auto* b = Child<QPushButton>(owner, button)) {
            QObject::connect(b, &QPushButton::clicked, b, [owner, &view, field] {
                if (auto chosen = TDialogs::Current().ChooseFolder(owner, "Select Folder", view.*field)) {
                    view.*field = *chosen;
                    view.Shown();
                    view.SettingChanged();
                }
            });
        }
    };
    browse("btnDataFolder", &TFolderChoiceView::DataFolder);
    browse("btnMoveToFolder", &TFolderChoiceView::MoveToFolder);

    view.OnShow = [=, &view] {
        {
            const QSignalBlocker b1(folder), b2(target), b3(recursive), b4(move), b5(asColumn), b6(withoutExt);
            folder->setText(Q(view.DataFolder));
            target->setText(Q(view.MoveToFolder));
            recursive->setChecked(view.Recursive);
            move->setChecked(view.MoveFiles);
            asColumn->setChecked(view.FileNameAsColumn);
            withoutExt->setChecked(view.WithoutExt);
        }
        FillCombo(filter, view.FilterItems, view.Filter);
        // The move target is usable only while moving files, and the no-extension option only
        // while the file name becomes a column.
        target->setEnabled(view.MoveFiles);
        targetLabel->setEnabled(view.MoveFiles);
        withoutExt->setEnabled(view.FileNameAsColumn);
        count->setText(Q(view.FileCountText));
        first->setText(Q(view.FirstFileText));
        hint->setText(Q(view.HintText));
        // The hint goes after five seconds, unless a newer one took its place.
        if (!view.HintText.empty()) {
            const QString shown = hint->text();
            // The timer's context is the label, so the timer is dropped if the label is destroyed
            // first. The text is compared with the one captured when scheduling: hint A, then hint
            // B three seconds later, leaves B when A's timer fires at five seconds, and B's own
            // timer clears it at eight.
            QTimer::singleShot(5000, hint, [hint, shown] {
                if (hint->text() == shown) hint->clear();
            });
        }
    };
    view.Shown();
}

void TConvertUIPackage::Attach(TConvertSessionViewConfiguration& configuration) {
    // The folder package is attached only after its Bind and when the configuration has a folder
    // set. Every other package is attached unconditionally and must have been bound, since its
    // Attach looks its controls up under its page.
    if (Folder.Bound() && configuration.FolderSet() != nullptr) Folder.Attach(configuration.FolderSet()->Folder());
    // Each Attach ends with its view's Shown, so the views are shown in this order: folder, file,
    // parse settings, destination, column map, preview, rows, misc.
    SourceSet.FileChoice.Attach(configuration.Source().FileChoice().FileView());
    SourceSet.Parse.Attach(configuration.Source().Parse().ParseView());
    DestSet.Attach(configuration.Dest().TableView());
    ColumnMap.Attach(configuration.FieldMap());
    Preview.Attach(configuration.Preview().PreviewView());
    RowsSelect.Attach(configuration.Rows().RowsView());
    Misc.Attach(configuration.Misc().MiscView());
}

}  // namespace dalvera
