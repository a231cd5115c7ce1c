#include "session/UConvertStatus.h"

#include <cstdio>

#include "platform/UTickCount.h"

namespace dalvera {

void TConvertStatus::Start() {
    Converted = 0;
    Errors = 0;
    Counts = TWriteCounts();
    MessageText.clear();
    ErrorText.clear();
    StartTime = GetTickCount();
    Fire(OnStart);
}

void TConvertStatus::End() {
    EndTime = GetTickCount();
    Fire(OnEnd);
}

std::uint64_t TConvertStatus::Elapsed() const { return GetTickCount() - StartTime; }

void TConvertStatus::FixTotal() {
    if (Converted != Total && Errors == 0) Total = Converted;
}

std::string FormatElapsed(std::uint64_t ms, bool withMilliseconds) {
    char text[64];
    if (withMilliseconds) {
        const std::uint64_t s = ms / 1000;
        std::snprintf(text, sizeof text, "%.2llu:%.2llu:%.2llu.%.3llu", static_cast<unsigned long long>(s / 3600),
                      static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60),
                      static_cast<unsigned long long>(ms % 1000));
    } else {
        const std::uint64_t s = (ms + 500) / 1000;
        std::snprintf(text, sizeof text, "%.2llu:%.2llu:%.2llu", static_cast<unsigned long long>(s / 3600),
                      static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60));
    }
    return text;
}

long long ProgressStep(long long total, long long cap) {
    long long step;
    if (total < 100)
        step = 1;
    else if (total < 1000)
        step = 10;
    else if (total <= 9999)
        step = 100;
    else
        step = (total + 99) / 100;
    if (cap > 0 && step > cap) step = cap;
    return step < 1 ? 1 : step;
}

}  // namespace dalvera
