// The run status of one conversion item: counters, times, the last texts, and the five
// notifications that outputers listen to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "model/UDataWriter.h"

namespace dalvera {

class TConvertStatus {
public:
    using TNotify = std::function<void(TConvertStatus&)>;

    TNotify OnStart, OnEnd, OnError, OnMessage, OnProgress;

    long long Total = -1;  // -1 = not counted
    long long Converted = 0;
    long long Errors = 0;
    std::uint64_t StartTime = 0;  // tick counter, milliseconds
    std::uint64_t EndTime = 0;
    std::string MessageText;  // the last stop message
    std::string ErrorText;    // the last error with its context
    std::string SourceDesc;
    std::string DestDesc;
    TWriteCounts Counts;  // what the item's stored rows did, where a row can find no record

    // Converted, errors and counts 0, texts cleared, start time now, OnStart.
    void Start();
    // End time now, OnEnd.
    void End();
    void FireError() { Fire(OnError); }
    void FireMessage() { Fire(OnMessage); }
    void FireProgress() { Fire(OnProgress); }
    std::uint64_t Elapsed() const;
    // When converted differs from the total and there were no errors, the total becomes converted.
    void FixTotal();

private:
    void Fire(const TNotify& notify) {
        if (notify) notify(*this);
    }
};

// "hh:mm:ss" (seconds rounded) or "hh:mm:ss.zzz"; hours are not limited to 24.
std::string FormatElapsed(std::uint64_t milliseconds, bool withMilliseconds);

// How many records pass between two progress updates for a total: 1 below 100, 10 below 1000,
// 100 up to 9999, else total / 100 rounded up; at most the cap, at least 1.
long long ProgressStep(long long total, long long cap = 1000);

}  // namespace dalvera
