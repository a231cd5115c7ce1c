/*
 * Manages a row of tabbed pages. TMDIPager wraps a QTabWidget with a tab context menu (Close,
 * Rename), shortcuts for closing and cycling pages, and a veto callback consulted before any page
 * is removed. TDBConvertFormManager hosts TSqlForm pages through the pager, gives each its own
 * cloned destination connection, and lets each form's CanClose refuse a close. The tab widget is
 * hidden while it has no pages and shown when one is added, and PageCountChanged follows each add
 * or close.
 */
#include "ui/UDBConvertFormManager.h"

#include <QAction>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <memory>

#include "platform/UFileUtil.h"
#include "platform/UStrUtil.h"
#include "ui/UConnectionClone.h"
#include "ui/UDialogs.h"
#include "ui/USqlForm.h"

namespace dalvera {

// ---- TMDIPager ----

TMDIPager::TMDIPager(QTabWidget* tabs, TCanClose canClose) : QObject(tabs), FTabs(tabs), FCanClose(std::move(canClose)) {
    FMenu = new QMenu(tabs);
    FMenu->setObjectName(QStringLiteral("pmTab"));
    FCloseAction = FMenu->addAction(QStringLiteral("Close"));
    FCloseAction->setObjectName(QStringLiteral("actCloseTab"));
    FRenameAction = FMenu->addAction(QStringLiteral("Rename"));
    FRenameAction->setObjectName(QStringLiteral("actRenameTab"));
    // Both actions work on FMenuPage, the tab that ShowTabMenu last opened the menu for.
    connect(FCloseAction, &QAction::triggered, this, [this] { ClosePage(FMenuPage); });
    connect(FRenameAction, &QAction::triggered, this, [this] { RenamePage(FMenuPage); });
    FTabs->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FTabs->tabBar(), &QWidget::customContextMenuRequested, this, &TMDIPager::ShowTabMenu);

    // Each shortcut is an action on the tab widget with the WidgetWithChildrenShortcut context, so
    // it fires only while focus is in the tab widget or its pages.
    auto addKey = [this](const char* name, QList<QKeySequence> keys, auto slot) {
        auto* action = new QAction(FTabs);
        action->setObjectName(QLatin1String(name));
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, slot);
        FTabs->addAction(action);
    };
    addKey("actCloseActive", {QKeySequence(Qt::CTRL | Qt::Key_W)}, [this] { CloseActivePage(); });
    addKey("actNextPage", {QKeySequence(Qt::CTRL | Qt::Key_Tab)}, [this] { NextPage(); });
    addKey("actPreviousPage",
           {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)},
           [this] { PreviousPage(); });
    FTabs->setVisible(false);
}

int TMDIPager::AddPage(QWidget* page, const QString& caption) {
    const int index = FTabs->addTab(page, caption);
    FTabs->setCurrentIndex(index);
    FTabs->setVisible(true);
    emit PageCountChanged(PageCount());
    return index;
}

int TMDIPager::PageCount() const { return FTabs->count(); }

QWidget* TMDIPager::Page(int index) const { return FTabs->widget(index); }

int TMDIPager::ActiveIndex() const { return FTabs->currentIndex(); }

QString TMDIPager::Caption(int index) const { return FTabs->tabText(index); }

void TMDIPager::ActivatePage(int index) {
    if (index >= 0 && index < PageCount()) FTabs->setCurrentIndex(index);
}

void TMDIPager::NextPage() {
    // Wraps around: with 3 pages, Next from index 2 goes to 0.
    if (PageCount() > 0) FTabs->setCurrentIndex((ActiveIndex() + 1) % PageCount());
}

void TMDIPager::PreviousPage() {
    // Adding PageCount before the modulo avoids a negative result: Previous from 0 of 3 gives (0 +
    // 3 - 1) % 3 = 2.
    if (PageCount() > 0) FTabs->setCurrentIndex((ActiveIndex() + PageCount() - 1) % PageCount());
}

bool TMDIPager::ClosePage(int index) {
    QWidget* page = Page(index);
    if (page == nullptr) return false;
    // A refusing callback leaves the page in place and returns false.
    if (FCanClose && !FCanClose(page)) return false;
    // removeTab only takes the page out of the tab widget; it does not delete it, so the page is
    // deleted explicitly below.
    FTabs->removeTab(index);
    // The page agreed to close, so nothing runs in it any more: it goes at once.
    std::unique_ptr<QWidget> closed(page);
    closed.reset();
    const int count = PageCount();
    if (count == 0) {
        FTabs->setVisible(false);
    } else {
        // The tab left of the closed one becomes current, and closing the first tab selects the
        // last: closing index 0 of 4 leaves 3 pages and selects index 2.
        FTabs->setCurrentIndex(index == 0 ? count - 1 : index - 1);
    }
    emit PageCountChanged(count);
    return true;
}

bool TMDIPager::CloseActivePage() { return ClosePage(ActiveIndex()); }

bool TMDIPager::CloseAll() {
    // Pages close from the front, each made current before it is asked. The first refusal stops
    // the loop and leaves that page and the ones after it open.
    while (PageCount() > 0) {
        ActivatePage(0);
        if (!ClosePage(0)) return false;
    }
    return true;
}

bool TMDIPager::RenamePage(int index) {
    if (index < 0 || index >= PageCount()) return false;
    const std::optional<std::string> name =
        TDialogs::Current().PromptText(FTabs, "Rename Tab Name", "Tab Name", Caption(index).toStdString());
    // Cancel or a blank name keeps the old caption; a non-blank name is used as typed, without
    // trimming.
    if (!name || Trim(*name).empty()) return false;
    FTabs->setTabText(index, QString::fromStdString(*name));
    return true;
}

void TMDIPager::ShowTabMenu(const QPoint& at) {
    const int index = FTabs->tabBar()->tabAt(at);
    // A right-click outside any tab falls back to the active tab; with no tabs at all the menu
    // does not open.
    FMenuPage = index >= 0 ? index : ActiveIndex();
    if (FMenuPage < 0) return;
    FMenu->popup(FTabs->tabBar()->mapToGlobal(at));
}

// ---- TDBConvertFormManager ----

TDBConvertFormManager::TDBConvertFormManager(TUniConnection& destination, QWidget* parent)
    : QObject(parent), FDestination(destination), FTabs(new QTabWidget(parent)) {
    FTabs->setObjectName(QStringLiteral("pgcChild"));
    FTabs->setDocumentMode(true);
    // Pages that are not a TSqlForm close without asking.
    FPager = new TMDIPager(FTabs, [](QWidget* page) {
        auto* form = qobject_cast<TSqlForm*>(page);
        return form == nullptr || form->CanClose();
    });
}

TSqlForm* TDBConvertFormManager::AddForm(const QString& caption) {
    auto form = std::make_unique<TSqlForm>(CloneConnection(FDestination));
    TSqlForm* page = form.release();  // the tab widget owns it from here on
    FPager->AddPage(page, caption);
    return page;
}

TSqlForm* TDBConvertFormManager::NewQuery() { return AddForm(QStringLiteral(" Query")); }

TSqlForm* TDBConvertFormManager::OpenSqlFile(const std::string& fileName) {
    auto form = std::make_unique<TSqlForm>(CloneConnection(FDestination));
    // A file that cannot be loaded returns null, and the form, never added to a tab, is destroyed
    // with its unique_ptr.
    if (!form->LoadFromFile(fileName)) return nullptr;
    TSqlForm* page = form.release();  // the tab widget owns it from here on
    FPager->AddPage(page, QStringLiteral(" ") + QString::fromStdString(ExtractFileName(fileName)));
    return page;
}

TSqlForm* TDBConvertFormManager::QueryAndRun(const std::string& sql) {
    // A tab shows one line: the line breaks of the text become blanks; the whole text is the tip.
    QString caption = QString::fromStdString(sql);
    // "\r\n" is replaced first, so a Windows line break becomes one blank instead of two.
    caption.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\r'), QLatin1Char(' '));
    caption.replace(QLatin1Char('\n'), QLatin1Char(' '));
    TSqlForm* form = AddForm(QStringLiteral(" ") + caption);
    FTabs->setTabToolTip(FTabs->indexOf(form), QString::fromStdString(sql));
    form->SetSqlText(sql);
    form->RunText(sql);
    return form;
}

// Null when the index has no page or the page is not a TSqlForm.
TSqlForm* TDBConvertFormManager::Form(int index) const { return qobject_cast<TSqlForm*>(FPager->Page(index)); }

TSqlForm* TDBConvertFormManager::ActiveForm() const { return Form(FPager->ActiveIndex()); }

}  // namespace dalvera
