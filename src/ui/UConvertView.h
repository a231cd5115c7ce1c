// The controller and view framework under the wizard pages, in plain C++: a view holds the values
// its page's controls show and the rules that work on them; a controller copies values between its
// view and the session options it edits, validates, and tells the others about changes. The window
// code only binds controls to views (UWizardPackages), so every rule here is tested without a
// window.
//
// Invariants: a view's change notification never fires while its events are disabled, which is
// how controllers keep the values they write into a view from passing for the user's changes.
// Controllers do not own the options they edit; the session does, and outlives them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace dalvera {

class TDataConvertModel;

class TDataConvertView {
public:
    // A check that failed: the message shown and the control (by component name) to focus; Row
    // names the grid row to focus, from 0, or -1.
    struct TFailure {
        std::string Message;
        std::string Control;
        int Row = -1;
    };

    virtual ~TDataConvertView() = default;
    virtual bool Validate() { return true; }

    // The controller's hook: fired by Changed while events are enabled.
    std::function<void()> OnChange;
    // The window binding's hooks: Shown puts the view's values into the controls (the binding
    // blocks the controls' own signals meanwhile); Failed shows a failure and focuses its control.
    std::function<void()> OnShow;
    std::function<void(const TFailure&)> OnFailure;

    void DisableEvents() { ++FDisabled; }
    void EnableEvents() { --FDisabled; }
    bool EventsDisabled() const { return FDisabled > 0; }
    // The user changed something: tells the controller unless events are disabled.
    void Changed() {
        if (FDisabled == 0 && OnChange) OnChange();
    }
    void Shown() {
        if (OnShow) OnShow();
    }
    const TFailure& LastFailure() const { return FLastFailure; }
    // Reports an error that no check found (reading a table's fields failed, say).
    void ReportError(const std::string& message) { Fail(message, std::string()); }
    // Records and reports a failed check (also for the controller's own checks); always false.
    bool Fail(std::string message, std::string control, int row = -1);

private:
    int FDisabled = 0;
    TFailure FLastFailure;
};

// Disables a view's events for a scope.
class TViewEventsOff {
public:
    explicit TViewEventsOff(TDataConvertView& view) : FView(view) { FView.DisableEvents(); }
    ~TViewEventsOff() { FView.EnableEvents(); }
    TViewEventsOff(const TViewEventsOff&) = delete;
    TViewEventsOff& operator=(const TViewEventsOff&) = delete;

private:
    TDataConvertView& FView;
};

class TDataConvertController {
public:
    // view: a member of the subclass, not constructed yet; the subclass calls HookView once it is.
    TDataConvertController(TDataConvertModel* options, TDataConvertView* view) : FOptions(options), FView(view) {}
    virtual ~TDataConvertController() = default;
    TDataConvertController(const TDataConvertController&) = delete;
    TDataConvertController& operator=(const TDataConvertController&) = delete;

    virtual std::string ClassName() const = 0;
    // View -> options, options -> view (the view's events disabled while it is written).
    virtual void SaveView() {}
    virtual void LoadView() {}
    virtual bool ValidateOwn() { return true; }

    TDataConvertView* View() const { return FView; }
    TDataConvertModel* Options() const { return FOptions; }
    const std::vector<TDataConvertController*>& SubControllers() const { return FSubs; }

    // Fired by DoChange after the options re-read what depends on them.
    std::function<void()> OnChange;

    void OnViewChange() {
        SaveView();
        DoChange();
    }
    // With a change event set: the options' AfterLoad, then the event. An AfterLoad that fails is
    // logged and reported through the view; the event still follows, so that what depends on the
    // options is rebuilt from what they now hold.
    void DoChange();
    // LoadView, then each sub-controller's. A failure is logged ("Class: " + class +
    // ".LoadSessionOptions, " + message) and raised as "Can not load session".
    void LoadSessionOptions();
    // Each sub-controller's first, then SaveView; failures as above with ".SaveSessionOptions, "
    // and "Can not save session".
    void SaveSessionOptions();
    // The view's Validate, ValidateOwn, then each sub-controller's, stopping at the first false.
    bool Validate();
    void Commit() {
        SaveSessionOptions();
        DoChange();
    }

protected:
    // Routes the view's change notification to OnViewChange.
    void HookView() {
        if (FView != nullptr) FView->OnChange = [this] { OnViewChange(); };
    }

    TDataConvertModel* FOptions;  // not owned
    TDataConvertView* FView;      // owned by the subclass
    std::vector<TDataConvertController*> FSubs;  // owned by the subclass
};

}  // namespace dalvera
