#include "ui/UMainForm.h"

namespace dalvera {

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Dalvera"));
    resize(960, 640);
}

}  // namespace dalvera
