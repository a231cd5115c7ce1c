// The "Options" window writes the default field type that new tables then give their text fields.
#include <gtest/gtest.h>

#include <QComboBox>

#include "app/UApp.h"
#include "destination/UDBObjectFactory.h"
#include "destination/UTableCreator.h"
#include "platform/UPaths.h"
#include "platform/URttiUtil.h"
#include "platform/USettings.h"
#include "support/UTestSupport.h"
#include "ui/UOptionsForm.h"
#include "UTestDialogs.h"
#include "UTestWidgets.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// Builds the DBF table creator through the RTTI registry by its conventional class name, as the
// application does, so the test reads the same DefaultTypeChoices and DefaultType a real new table
// would get; it is called only after RegisterCoreClasses in the test below.
std::unique_ptr<TTableCreator> NewCreator() {
    return TRttiUtil::CreateAs<TTableCreator>(TDBObjectFactory::ConventionClassName("Dbf", "TableCreator"), "TTableCreator");
}

}  // namespace

TEST(OptionsForm, DefaultFieldTypeGoesToConfigIniAndToNewTables) {
    RegisterCoreClasses();
    TScopedConfigHome home;
    TScopedTestDialogs dialogs;
    // AppSettings is shared by the whole process, so the current default is kept here and written
    // back at the end; otherwise later tests would create tables with the type chosen here.
    const std::string before = AppSettings().DefaultFieldType;
    {
        // The creator and the form live in an inner scope, so both are destroyed before the saved
        // value is checked.
        const auto creator = NewCreator();
        TOptionsForm form(*creator);
        auto* box = Child<QComboBox>(form, "cbbDefaultFieldType");
        // The combo offers exactly the creator's choices and starts on the first one.
        ASSERT_EQ(box->count(), static_cast<int>(creator->DefaultTypeChoices.size()));
        EXPECT_EQ(box->currentText().toStdString(), creator->DefaultTypeChoices.front());
        // Index 1 picks the second choice, which needs at least two choices; Ok() has to accept
        // the form and store the pick.
        box->setCurrentIndex(1);
        ASSERT_TRUE(form.Ok());
    }
    // A fresh creator is built after the form is gone, so the check at 46 shows that a new table
    // creator starts from the saved default.
    const std::string chosen = NewCreator()->DefaultTypeChoices.at(1);
    EXPECT_EQ(AppSettings().DefaultFieldType, chosen);
    EXPECT_NE(ReadFile(DalveraFolder() + "config.ini").find("DefaultFieldType=" + chosen), std::string::npos);
    EXPECT_EQ(NewCreator()->DefaultType, chosen);
    SaveDefaultFieldType(before);
}
