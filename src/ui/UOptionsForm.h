// The "Options" window: the "Default Field Type" that new tables give their text fields, chosen
// from the destination's table creator and written to config.ini.
#pragma once

#include <QDialog>
#include <string>

class QComboBox;

namespace dalvera {

class TTableCreator;

class TOptionsForm : public QDialog {
    Q_OBJECT
public:
    // creator: the destination kind's table creator, whose default type choices are offered.
    explicit TOptionsForm(const TTableCreator& creator, QWidget* parent = nullptr);
    // OK: the chosen type becomes the DefaultFieldType setting and config.ini is written; false
    // (and the error shown) when the file cannot be written.
    bool Ok();

private:
    QComboBox* FFieldType;
};

// The window for the destination kind ("Dbf"), modal.
void ShowOptionsWindow(QWidget* parent, const std::string& kind);

}  // namespace dalvera
