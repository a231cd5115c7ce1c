/*
 * Implements the view's failure reporting and the controller's change, load, save and validate
 * walks over its sub-controllers. Loading runs this controller's view first and then each
 * sub-controller, while saving runs the sub-controllers first and then this view. Load and save
 * errors are logged with the class name and rethrown as one generic session error. Validation
 * stops at the first check that fails.
 */
#include "ui/UConvertView.h"

#include "model/UDataConvertModel.h"
#include "platform/UExceptions.h"
#include "platform/ULog.h"

namespace dalvera {

bool TDataConvertView::Fail(std::string message, std::string control, int row) {
    // The failure is stored before the hook fires, so a handler that reads LastFailure sees this
    // one.
    FLastFailure = {std::move(message), std::move(control), row};
    if (OnFailure) OnFailure(FLastFailure);
    return false;
}

void TDataConvertController::DoChange() {
    if (!OnChange) return;
    if (FOptions != nullptr) {
        try {
            // The catch does not return, so OnChange below still fires after a failed AfterLoad.
            FOptions->AfterLoad();
        } catch (const std::exception& e) {
            TLog::GetLogger().Error("Class: " + ClassName() + ".DoChange, " + e.what());
            if (FView != nullptr) FView->ReportError(e.what());
        }
    }
    OnChange();
}

void TDataConvertController::LoadSessionOptions() {
    try {
        LoadView();
        for (TDataConvertController* sub : FSubs) sub->LoadSessionOptions();
    } catch (const std::exception& e) {
        TLog::GetLogger().Error("Class: " + ClassName() + ".LoadSessionOptions, " + e.what());
        throw EDalveraError("Can not load session");
    }
}

void TDataConvertController::SaveSessionOptions() {
    try {
        // Sub-controllers save before this view, the reverse of the load order.
        for (TDataConvertController* sub : FSubs) sub->SaveSessionOptions();
        SaveView();
    } catch (const std::exception& e) {
        TLog::GetLogger().Error("Class: " + ClassName() + ".SaveSessionOptions, " + e.what());
        throw EDalveraError("Can not save session");
    }
}

bool TDataConvertController::Validate() {
    // A controller with no view skips straight to its own checks.
    if (FView != nullptr && !FView->Validate()) return false;
    if (!ValidateOwn()) return false;
    for (TDataConvertController* sub : FSubs)
        if (!sub->Validate()) return false;
    return true;
}

}  // namespace dalvera
