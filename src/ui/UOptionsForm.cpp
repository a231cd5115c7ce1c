/*
 * Shows a modal window offering the table creator's default type choices, with its current default
 * selected. OK stores the pick through SaveDefaultFieldType. ShowOptionsWindow builds the creator
 * for a destination kind and opens the window on it, showing any error in a dialog.
 */
#include "ui/UOptionsForm.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "destination/UDBObjectFactory.h"
#include "destination/UTableCreator.h"
#include "platform/URttiUtil.h"
#include "platform/USettings.h"
#include "platform/UStrUtil.h"
#include "ui/UDialogs.h"

namespace dalvera {

TOptionsForm::TOptionsForm(const TTableCreator& creator, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TOptionsForm"));
    setWindowTitle(tr("Options"));
    FFieldType = new QComboBox;
    FFieldType->setObjectName(QStringLiteral("cbbDefaultFieldType"));
    for (const std::string& choice : creator.DefaultTypeChoices) FFieldType->addItem(QString::fromStdString(choice));
    // The creator's current default type, as the setting or the dialect gives it.
    const int current = FFieldType->findText(QString::fromStdString(LowerCase(creator.DefaultType)));
    // findText matches exactly and case-sensitively by default, so the lower-cased default must
    // appear as written among the choices; otherwise the first choice stays selected.
    if (current >= 0) FFieldType->setCurrentIndex(current);
    auto* form = new QFormLayout;
    form->addRow(tr("Default Field Type"), FFieldType);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    // The button box does not close the dialog itself. Ok() accepts only after the setting was
    // saved, so a write error leaves the window open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { Ok(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addWidget(buttons);
    layout->setSpacing(14);
    setMinimumSize(380, 130);
}

bool TOptionsForm::Ok() {
    try {
        SaveDefaultFieldType(FFieldType->currentText().toStdString());
    } catch (const std::exception& e) {
        TDialogs::Current().ShowError(this, e.what(), {});
        return false;
    }
    accept();
    return true;
}

void ShowOptionsWindow(QWidget* parent, const std::string& kind) {
    try {
        // The creator class is found by the naming convention for the kind. An unknown kind or a
        // failed creation ends in the error dialog instead of the window.
        const auto creator = TRttiUtil::CreateAs<TTableCreator>(TDBObjectFactory::ConventionClassName(kind, "TableCreator"),
                                                                "TTableCreator");
        TOptionsForm form(*creator, parent);
        form.exec();
    } catch (const std::exception& e) {
        TDialogs::Current().ShowError(parent, e.what(), {});
    }
}

}  // namespace dalvera
