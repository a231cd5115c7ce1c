// TDBFCandidates: the records a scan visits when indexes answered its constraints. The first
// answer drives the visit, in ascending record order; every further answer only removes the
// records it does not hold. Candidates are a superset of the matches: the scan still checks
// each visited record (deleted flag and every constraint).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dalvera {

class TDBFCandidates {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    void Clear();
    // True once an answer was added: the scan visits candidates instead of every record.
    bool Active() const { return FActive; }
    // Adds one index answer: 0-based record numbers in any order, duplicates allowed.
    void Add(std::vector<std::int64_t> recNos);
    // The position of the first candidate at or after `from` that every answer holds and that
    // lies below recordCount; npos when there is none.
    std::size_t Find(std::size_t from, std::int64_t recordCount) const;
    // REQUIRES: position was returned by Find (so Active() and position < the first answer's size)
    std::int64_t RecNo(std::size_t position) const {
        assert(FActive && position < FFirst.size());
        return FFirst[position];
    }

private:
    bool FActive = false;                            // I1: false: FFirst and FOthers are empty
    std::vector<std::int64_t> FFirst;                // I2: the first answer, sorted, unique
    std::vector<std::vector<std::int64_t>> FOthers;  // I3: every further answer, each sorted, unique
};

}  // namespace dalvera
