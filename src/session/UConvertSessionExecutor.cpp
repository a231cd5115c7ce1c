#include "session/UConvertSessionExecutor.h"

#include <algorithm>

#include "platform/UExceptions.h"
#include "platform/ULog.h"
#include "platform/UPaths.h"
#include "platform/UStrUtil.h"
#include "session/UConvertSession.h"
#include "session/UOutputFileCheck.h"

namespace dalvera {

void TConvertSessionExecutor::SetSession(TConvertSession* session) {
    FSession = session;
    FConverter.SetItem(session != nullptr ? &session->Item() : nullptr);
}

bool TConvertSessionExecutor::AllSucceeded() const {
    for (const TItemResult& r : FResults)
        if (r.Status != TItemStatus::Success) return false;
    return true;
}

void TConvertSessionExecutor::Write(const std::string& line) {
    if (FOutputer != nullptr) FOutputer->WriteLine(line);
    TLog::GetLogger().Debug(line);
}

void TConvertSessionExecutor::DumpTemplate() {
    TLogger& log = TLog::GetLogger();
    std::string path;
    try {
        path = DalveraFolder() + "recent." + FSession->FileSetting.DefaultExt;
        WriteFileAtomic(path, "", 0600);
    } catch (const std::exception& e) {
        log.Debug("Cannot create template session file \"" + path + "\": " + e.what());
        return;
    }
    try {
        FSession->SaveModels(path);
        log.Debug(ReadFileText(path));
    } catch (const std::exception& e) {
        log.Debug(std::string("Cannot dump session file: ") + e.what());
    }
}

bool TConvertSessionExecutor::Execute() {
    FResults.clear();
    FTotal = 0;
    FStopFlag = false;
    FConverter.ResetStop();
    if (FSession == nullptr) return false;
    if (!FCommandLine) DumpTemplate();
    bool result = false;
    try {
        FItemCount = FSession->ItemCount();
        if (FBatchOutputer != nullptr) {
            FBatchOutputer->Start();
            FBatchOutputer->SetItemCount(FItemCount);
        }
        if (FOutputer != nullptr) {
            FOutputer->SetStatus(&FConverter.Status());
            FOutputer->Bind();
        }
        CheckOutputs();
        ConvertItems();
        result = true;
    } catch (const std::exception& e) {
        if (FOutputer != nullptr) FOutputer->WriteLine(e.what());
        TLog::GetLogger().Error(std::string("In TConvertSessionExecutor.Execute, ") + e.what());
    }
    if (!FCommandLine) TExceptionStat::ReportIfAny("Convert Has Exception.");
    return result;
}

void TConvertSessionExecutor::CheckOutputs() {
    try {
        CheckSessionOutputFiles(*FSession, FOutputer != nullptr ? FOutputer->LogFile() : std::string());
    } catch (const EOutputFileConflict& e) {
        // The refusal is reported everywhere but in the file that must not be written.
        if (e.IsLogFile() && FOutputer != nullptr) FOutputer->SetLogFile("");
        throw;
    }
}

void TConvertSessionExecutor::ReportItemException(const std::string& context, const std::exception& e) {
    const std::string message = e.what();
    Write("Convert Failed");
    Write("ConvertSessionExecutor.Convert " + context + " Exception");
    Write(message);
    // Only a real lock conflict of our own file locks gets the hint, never a look-alike text.
    if (dynamic_cast<const EFileLocked*>(&e) != nullptr)
        Write("Please close data file if it is opened in other application.");
    HandToBatchOutputer(TItemStatus::Failed);
    TLog::GetLogger().Error("In " + context + ", " + message);
}

void TConvertSessionExecutor::HandToBatchOutputer(TItemStatus status) {
    if (FBatchOutputer == nullptr) return;
    FBatchOutputer->SetSourceName(FSession->Item().Source != nullptr ? FSession->Item().Source->SourceName() : "");
    FBatchOutputer->SetStatus(status);
    if (status != TItemStatus::Failed) FBatchOutputer->SetConverted(FConverter.Status().Converted);
    FBatchOutputer->SetDestName(FSession->Item().Dest != nullptr ? FSession->Item().Dest->DestName() : "");
}

void TConvertSessionExecutor::ConvertItems() {
    FTotal = 0;
    std::vector<std::string> failed, succeeded;
    Write("Start Convert");
    TDestOptions& sharedDest = FSession->DestSet().DestOptions();
    sharedDest.WorkStarted = false;
    int lastStarted = -1;  // result index of the last item whose work reached the destination
    int processed = 0;
    const std::string word = "files";
    for (int i = 0; i < FItemCount && !FStopFlag; ++i) {
        ++processed;
        std::string name;
        try {
            FSession->ConfigOne(i);
            name = FSession->Item().Source->SourceText();
        } catch (const std::exception& e) {
            ReportItemException("ConvertSession.ConfigOne(" + std::to_string(i) + ")", e);
            if (name.empty()) name = "Item on index: " + std::to_string(i);
            failed.push_back(name);
            FResults.push_back({name, TItemStatus::Failed, 0, 0, {}, e.what()});
            continue;
        }
        long long converted = 0;
        bool ran = false;
        const bool startedBefore = sharedDest.WorkStarted;
        try {
            if (FSession->WritesData()) {
                ran = true;
                FConverter.Execute();
                converted = FConverter.Status().Converted;
            }
        } catch (const std::exception& e) {
            if (sharedDest.InNTo1 && (sharedDest.WorkStarted || startedBefore)) lastStarted = static_cast<int>(FResults.size());
            const std::string reason = FConverter.StepName().empty() ? std::string(e.what()) : FConverter.StepName();
            char text[512];
            std::snprintf(text, sizeof text, "MaybeExceptReason: %s , DataIndex: %lld. ", reason.c_str(),
                          FConverter.Completed());
            TLog::GetLogger().Debug(text);
            ReportItemException("GridDataConverter.Execute", e);
            failed.push_back(name);
            FResults.push_back({name, TItemStatus::Failed, 0, 0, {}, e.what()});
            continue;
        }
        try {
            FSession->AfterConvertOne(i);
        } catch (const std::exception& e) {
            TLog::GetLogger().Debug("ConvertSession.AfterConvertOne(" + std::to_string(i) + "): " + e.what());
        }
        if (sharedDest.InNTo1 && sharedDest.WorkStarted) lastStarted = static_cast<int>(FResults.size());
        FTotal += converted;
        const bool partly = ran && (FConverter.IsStopped() || FConverter.Status().Errors > 0);
        const TItemStatus status = partly ? TItemStatus::Partly : TItemStatus::Success;
        // A shared destination is finished after the last item; its table is left as it is.
        TDestOptions* dest = FSession->Item().Dest;
        if (ran && dest != nullptr && !dest->InNTo1) AfterDestItem(*dest, !partly);
        (partly ? failed : succeeded).push_back(name);
        TItemResult result{name, status, converted, ran ? FConverter.Status().Errors : 0, {}, {}};
        const TBadFileCreator& badFile = FSession->Item().BadFile;
        if (ran && badFile.HasRows) result.BadFile = badFile.FileName;
        FResults.push_back(std::move(result));
        HandToBatchOutputer(status);
    }
    FStopFlag = false;
    // The shared destination of a many-to-one run is finished once, also when the last item
    // failed early or the run was stopped, so that its final commit is never lost.
    if (sharedDest.InNTo1 && sharedDest.WorkStarted) {
        sharedDest.WorkStarted = false;
        bool finished = false;
        try {
            if (TDataWriter* writer = sharedDest.Writer()) writer->AfterWork();
            finished = true;
        } catch (const std::exception& e) {
            ReportItemException("GridDataConverter.EndConvert", e);
            if (lastStarted >= 0) {
                TItemResult& r = FResults[static_cast<size_t>(lastStarted)];
                if (r.Status != TItemStatus::Failed) {
                    auto it = std::find(succeeded.begin(), succeeded.end(), r.Name);
                    if (it != succeeded.end()) succeeded.erase(it);
                    if (std::find(failed.begin(), failed.end(), r.Name) == failed.end()) failed.push_back(r.Name);
                    r.Status = TItemStatus::Failed;
                    r.Reason = e.what();
                }
            }
        }
        // The shared table as all the items left it: it succeeded when every item did.
        if (finished) AfterDestItem(sharedDest, failed.empty() && processed == FItemCount);
    }
    Write("Total Convert Records: " + std::to_string(FTotal));
    Write("End Convert");
    if (FItemCount > 1) {
        const int f = static_cast<int>(failed.size());
        Write("Total " + std::to_string(FItemCount) + " " + word);
        Write("Converted " + std::to_string(processed) + " " + word);
        Write("Succeeded " + std::to_string(processed - f) + " " + word);
        Write("Failed (partly) " + std::to_string(f) + " " + word);
        if (f > 0) {
            Write("Failed (partly) " + word + ":");
            for (const std::string& n : failed) Write(n);
        }
    }
    if (FBatchOutputer != nullptr) FBatchOutputer->Finish(FTotal);
    FSession->SourceSet().AfterConvertAll(succeeded);
}

std::string TConvertSessionExecutor::TItemResult::SummaryLine() const {
    std::string line = Name + ": " + std::string(ItemStatusText(Status)) + ", " + std::to_string(Converted) +
                       " rows stored, " + std::to_string(Rejected) + " rows rejected";
    if (!BadFile.empty()) line += ", bad file " + BadFile;
    if (!Reason.empty()) line += ": " + Reason;
    return line;
}

void TConvertSessionExecutor::AfterDestItem(TDestOptions& dest, bool succeeded) {
    try {
        for (const std::string& note : dest.AfterItem(succeeded)) {
            Write(note);
            TLog::GetLogger().Info(note);
        }
    } catch (const std::exception& e) {
        // The rows are stored; what follows them (a pack) failed and left the table as it was.
        Write(std::string("After the item: ") + e.what());
        TLog::GetLogger().Error(std::string("After the item: ") + e.what());
    }
}

void TConvertSessionExecutor::Stop() {
    RequestStop();
    Write("Stopped");
}

void TConvertSessionExecutor::RequestStop() {
    FStopFlag = true;
    FConverter.Stop();
}

}  // namespace dalvera
