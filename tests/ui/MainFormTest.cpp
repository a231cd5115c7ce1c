#include <QApplication>
#include <gtest/gtest.h>

#include "ui/UMainForm.h"

using namespace dalvera;

TEST(MainForm, TitleAndName) {
    int argc = 1;
    char name[] = "test_ui";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    TMainForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Dalvera"));
    EXPECT_EQ(form.objectName(), QStringLiteral("MainForm"));
}
