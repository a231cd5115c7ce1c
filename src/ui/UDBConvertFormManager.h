// The query tabs of the main window.
//
// TMDIPager runs the pages of a QTabWidget: adding and activating pages, closing them (each page
// is asked first), renaming captions, the tab context menu ("Close", "Rename") and the keys
// Ctrl+W (close), Ctrl+Tab and Ctrl+Shift+Tab (next, previous page). Closing a page activates the
// page before it (the last page when the first was closed); with no page left the tab area is
// hidden.
//
// TDBConvertFormManager makes the query tabs (TSqlForm) on the main window's destination
// connection: each tab gets its own clone of it, so a tab keeps its open result set whatever
// another tab runs.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "dataaccess/UUniConnection.h"

class QAction;
class QMenu;
class QTabWidget;
class QWidget;

namespace dalvera {

class TSqlForm;

class TMDIPager : public QObject {
    Q_OBJECT
public:
    // Whether a page may close now (it may ask the user).
    using TCanClose = std::function<bool(QWidget* page)>;

    // tabs: not owned; the pager lives as long as it (it is the pager's parent).
    TMDIPager(QTabWidget* tabs, TCanClose canClose);

    QTabWidget* Tabs() const { return FTabs; }
    // Adds the page (the tab widget takes it), activates it and shows the tab area.
    int AddPage(QWidget* page, const QString& caption);
    int PageCount() const;
    QWidget* Page(int index) const;
    int ActiveIndex() const;
    QString Caption(int index) const;
    void ActivatePage(int index);
    void NextPage();
    void PreviousPage();
    // Asks the page, then removes and frees it. False when it refused (or no such page).
    bool ClosePage(int index);
    bool CloseActivePage();
    // Asks every page, closing each that agrees; false at the first that refuses (it and the
    // pages after it stay).
    bool CloseAll();
    // The "Rename Tab Name" prompt, prefilled with the caption; a blank answer changes nothing.
    bool RenamePage(int index);

    // The tab context menu and its actions ("Close", "Rename"), for the page under the mouse.
    QMenu* TabMenu() const { return FMenu; }
    QAction* CloseAction() const { return FCloseAction; }
    QAction* RenameAction() const { return FRenameAction; }

signals:
    void PageCountChanged(int count);

private:
    void ShowTabMenu(const QPoint& at);

    QTabWidget* FTabs;
    TCanClose FCanClose;
    QMenu* FMenu = nullptr;
    QAction* FCloseAction = nullptr;
    QAction* FRenameAction = nullptr;
    int FMenuPage = -1;
};

class TDBConvertFormManager : public QObject {
    Q_OBJECT
public:
    // destination: the main window's connection (not owned; it must outlive the manager). The
    // tab area (objectName "pgcChild") is made as a child of parent, hidden until a tab opens.
    TDBConvertFormManager(TUniConnection& destination, QWidget* parent);

    QTabWidget* TabWidget() const { return FTabs; }
    TMDIPager& Pager() { return *FPager; }

    // A new empty query tab (" Query").
    TSqlForm* NewQuery();
    // A tab with the file loaded (" " + the file name without its folder); nullptr, and no tab,
    // when the file cannot be read (the error is shown).
    TSqlForm* OpenSqlFile(const std::string& fileName);
    // A tab (" " + sql, its line breaks shown as blanks) that runs sql at once.
    TSqlForm* QueryAndRun(const std::string& sql);

    bool CloseAll() { return FPager->CloseAll(); }
    void ActivatePage(int index) { FPager->ActivatePage(index); }
    int PageCount() const { return FPager->PageCount(); }
    TSqlForm* Form(int index) const;
    TSqlForm* ActiveForm() const;

private:
    TSqlForm* AddForm(const QString& caption);

    TUniConnection& FDestination;
    QTabWidget* FTabs;
    TMDIPager* FPager;
};

}  // namespace dalvera
