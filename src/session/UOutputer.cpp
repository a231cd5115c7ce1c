/*
 * Carries status notifications to the screen and to the log file. The base class appends lines to
 * the log. The convert outputer connects a status object's callbacks to its Do handlers. The log
 * outputer builds the end, counts and progress lines and redraws the progress line on standard
 * error. SetStatus must come before Bind, because Bind installs lambdas that capture this on
 * whatever status is set at that moment.
 */
#include "session/UOutputer.h"

#include <cstdio>

#include "platform/ULog.h"

namespace dalvera {

void TOutputer::WriteLine(const std::string& text) {
    // An empty log file name means no log, so the line is dropped.
    if (!FLogFile.empty()) AppendLineToFileReporting(FLogFile, text);
}

void TConvertOutputer::Bind() {
    // With no status set there is nothing to connect, and Bind does nothing; a later SetStatus is
    // not bound automatically.
    if (FStatus == nullptr) return;
    FStatus->OnError = [this](TConvertStatus&) { DoError(); };
    FStatus->OnMessage = [this](TConvertStatus&) { DoMessage(); };
    FStatus->OnStart = [this](TConvertStatus&) { DoStart(); };
    FStatus->OnEnd = [this](TConvertStatus&) { DoEnd(); };
    FStatus->OnProgress = [this](TConvertStatus&) { DoProgress(); };
}

std::string TLogConvertOutputer::EndLine(const TConvertStatus& status, std::uint64_t elapsed) {
    // For example, 1500 converted rows give "1500 records    Elapsed: " followed by the formatted
    // time.
    std::string line = std::to_string(status.Converted) + " records" + "    Elapsed: " + FormatElapsed(elapsed, true);
    if (status.Errors > 0) line += ".  " + std::to_string(status.Errors) + " rows can not convert.";
    return line;
}

std::string TLogConvertOutputer::CountsLine(const TConvertStatus& status) {
    const TWriteCounts& c = status.Counts;
    switch (c.Kind) {
        case TWriteCounts::TKind::Update:
            return std::to_string(c.Updated) + " rows updated, " + std::to_string(c.Unmatched) + " rows matched no record.";
        case TWriteCounts::TKind::Upsert:
            return std::to_string(c.Inserted) + " rows inserted, " + std::to_string(c.Updated) + " rows updated.";
        case TWriteCounts::TKind::None:
            break;
    }
    // The None kind, or any value the switch does not name, gives an empty line, and DoEnd then
    // writes nothing for the counts.
    return {};
}

std::string TLogConvertOutputer::ProgressLine(const TConvertStatus& status, std::uint64_t elapsed) {
    std::string line = status.SourceDesc + ": " + std::to_string(status.Converted);
    // The Total > 0 test guards the division; the percentage uses integer division, so 250 of 1000
    // rows shows "(25%)" and 999 of 1000 shows "(99%)".
    if (status.Total > 0) {
        line += " / " + std::to_string(status.Total) + " rows (" +
                std::to_string(status.Converted * 100 / status.Total) + "%)";
    } else {
        line += " rows";
    }
    // Elapsed is in milliseconds, so 3000 rows after 1500 ms give 3000 * 1000 / 1500 = 2000
    // rows/s; at zero elapsed the rate shows 0 instead of dividing by zero.
    const long long perSecond = elapsed > 0 ? static_cast<long long>(status.Converted * 1000 / elapsed) : 0;
    line += "  " + std::to_string(perSecond) + " rows/s  " + FormatElapsed(elapsed, false);
    if (status.Errors > 0) line += "  " + std::to_string(status.Errors) + " errors";
    return line;
}

void TLogConvertOutputer::DoStart() {
    // Resetting the baseline lets the first progress tick of each item measure from its start.
    FLastShown = 0;
    if (FTerminalProgress) ShowProgress(false);
}

void TLogConvertOutputer::DoProgress() {
    if (!FTerminalProgress) return;
    // A redraw happens only when at least 200 ms have passed since the last drawn line, which
    // gives the five-per-second limit.
    if (FStatus->Elapsed() - FLastShown >= 200) ShowProgress(false);
}

void TLogConvertOutputer::ShowProgress(bool last) {
    // The time shown is also the new baseline for the 200 ms throttle.
    FLastShown = FStatus->Elapsed();
    // "\r" returns to the start of the line; "\033[K" clears what a longer line left behind.
    std::fprintf(stderr, "\r%s\033[K%s", ProgressLine(*FStatus, FLastShown).c_str(), last ? "\n" : "");
    // The line ends without a newline until the last draw, so the flush makes it appear at once.
    std::fflush(stderr);
}

void TLogConvertOutputer::DoEnd() {
    if (FTerminalProgress) ShowProgress(true);
    // The source and destination lines are written only when both descriptions are known.
    if (!FStatus->SourceDesc.empty() && !FStatus->DestDesc.empty()) {
        WriteLine(FStatus->SourceDesc);
        WriteLine(FStatus->DestDesc);
    }
    // The end line takes its time from the status's end and start times, not from the progress
    // clock.
    WriteLine(EndLine(*FStatus, FStatus->EndTime - FStatus->StartTime));
    const std::string counts = CountsLine(*FStatus);
    if (!counts.empty()) WriteLine(counts);
}

}  // namespace dalvera
