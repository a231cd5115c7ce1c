// The main window of the window run.
#pragma once

#include <QMainWindow>

namespace dalvera {

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
};

}  // namespace dalvera
