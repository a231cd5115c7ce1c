/*
 * Checks that QtNameFilter turns pipe-separated description|pattern pairs into a Qt filter string
 * of descriptions joined by ";;". It also checks that the scripted test dialogs answer Confirm and
 * PromptText from queued values and log each call.
 */
#include <gtest/gtest.h>

#include "ui/UDialogs.h"
#include "UTestDialogs.h"

using namespace dalvera;
using namespace dalvera::test;

TEST(Dialogs, NameFiltersAndScriptedAnswers) {
    EXPECT_EQ(QtNameFilter("Sql File (*.sql)|*.sql"), "Sql File (*.sql)");
    EXPECT_EQ(QtNameFilter("Load File Session(*.ldr)|*.ldr|All (*)|*"), "Load File Session(*.ldr);;All (*)");
    EXPECT_EQ(QtNameFilter(""), "");
    // Inside a description, the semicolon-separated pattern list becomes space-separated:
    // "(*.txt;*.csv)" turns into "(*.txt *.csv)".
    EXPECT_EQ(QtNameFilter("Text files (*.txt;*.csv)|*.txt;*.csv|All files (*.*)|*.*"), "Text files (*.txt *.csv);;All files (*.*)");

    TScopedTestDialogs dialogs;
    // Queued answers are used in order, so the first Confirm gets true and the second gets false.
    dialogs->Confirms = {true, false};
    EXPECT_TRUE(TDialogs::Current().Confirm(nullptr, "Drop table A?"));
    EXPECT_FALSE(TDialogs::Current().Confirm(nullptr, "Drop table B?"));
    dialogs->Texts = {std::string("orders")};
    EXPECT_EQ(TDialogs::Current().PromptText(nullptr, "Set Value", "Enter value for \"tab\"", ""), "orders");
    EXPECT_EQ(dialogs->Shown, (std::vector<std::string>{"confirm: Drop table A?", "confirm: Drop table B?",
                                                         "prompt: Set Value|Enter value for \"tab\""}));
}
