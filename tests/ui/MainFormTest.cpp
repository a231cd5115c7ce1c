#include <gtest/gtest.h>

#include "ui/UMainForm.h"

using namespace dalvera;

TEST(MainForm, TitleAndName) {
    TMainForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Dalvera"));
    EXPECT_EQ(form.objectName(), QStringLiteral("MainForm"));
}
