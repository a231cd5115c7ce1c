// The UI packages: each finds its controls among a page's children by component name and binds
// them to one controller's view. A user's change of a control goes into the view and on to the
// controller; a view that is shown again writes its values back into the controls with their
// signals blocked, so that the controller's own writes never pass for the user's.
//
// A required control that the page lacks stops the binding with
// "Can not find '" + name + "' in '" + page name + "'".
#pragma once

#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace dalvera {

class TConvertSessionViewConfiguration;
class TConvertRowsSelectView;
class TConvertMiscView;
class TDataConvertView;
class TDestTableView;
class TGridPreviewView;
class TTableFieldMapController;
class TTxtFileChoiceView;
class TFolderChoiceController;
class TTxtParseView;

class TUIPackage {
public:
    virtual ~TUIPackage() = default;
    // Finds the controls among owner's children.
    virtual void Bind(QWidget* owner) = 0;

protected:
    // The child of owner named name; raises when there is none.
    static QWidget* Required(QWidget* owner, const char* name);
    // Shows a view's failed checks in a message box and focuses the control in question.
    static void ReportFailures(TDataConvertView& view, QWidget* owner);
};

class TTxtFileChoiceUIPackage : public TUIPackage {
public:
    void Bind(QWidget* owner) override;
    void Attach(TTxtFileChoiceView& view);

private:
    QWidget* FOwner = nullptr;
};

class TTxtParseUIPackage : public TUIPackage {
public:
    void Bind(QWidget* owner) override;
    void Attach(TTxtParseView& view);

private:
    QWidget* FOwner = nullptr;
};

// The file box and the parse settings of a text source.
class TTxtSourceUIPackage : public TUIPackage {
public:
    void Bind(QWidget* owner) override {
        FileChoice.Bind(owner);
        Parse.Bind(owner);
    }
    TTxtFileChoiceUIPackage FileChoice;
    TTxtParseUIPackage Parse;
};

class TDestTableUIPackage : public TUIPackage {
public:
    void Bind(QWidget* owner) override;
    void Attach(TDestTableView& view);

private:
    QWidget* FOwner = nullptr;
};

class TFieldMapUIPackage : public TUIPackage {
public:
    void Bind(QWidget* owner) override;
    void Attach(TTableFieldMapController& controller);

private:
    QWidget* FOwner = nullptr;
};

class TGridPreviewUIPackage : public TUIPackage {
public:
    void Bind(QWidget* owner) override;
    void Attach(TGridPreviewView& view);

private:
    QWidget* FOwner = nullptr;
};

class TConvertRowsSelectUIPackage : public TUIPackage {
public:
    void Bind(QWidget* owner) override;
    void Attach(TConvertRowsSelectView& view);

private:
    QWidget* FOwner = nullptr;
};

class TConvertMiscUIPackage : public TUIPackage {
public:
    void Bind(QWidget* owner) override;
    void Attach(TConvertMiscView& view);

private:
    QWidget* FOwner = nullptr;
};

class TFolderChoiceUIPackage : public TUIPackage {
public:
    void Bind(QWidget* owner) override;
    void Attach(TFolderChoiceController& controller);
    bool Bound() const { return FOwner != nullptr; }

private:
    QWidget* FOwner = nullptr;
};

// The packages of a session, one per controller, bound page by page and then attached to
// the controllers of the view configuration.
class TConvertUIPackage {
public:
    TFolderChoiceUIPackage Folder;  // bound by the folder wizard only
    TTxtSourceUIPackage SourceSet;
    TDestTableUIPackage DestSet;
    TFieldMapUIPackage ColumnMap;
    TGridPreviewUIPackage Preview;
    TConvertRowsSelectUIPackage RowsSelect;
    TConvertMiscUIPackage Misc;

    void Attach(TConvertSessionViewConfiguration& configuration);
};

}  // namespace dalvera
