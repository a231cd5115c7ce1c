/*
 * Intersects index answers lazily. Add turns each answer into sorted, unique record numbers and
 * keeps the first one as the visiting order. Find walks that order from a given position and
 * binary-searches every other answer for each record.
 */
#include "dbf/sql/UDBFCandidates.h"

#include <algorithm>

namespace dalvera {

void TDBFCandidates::Clear() {
    FActive = false;
    FFirst.clear();
    FOthers.clear();
}

void TDBFCandidates::Add(std::vector<std::int64_t> recNos) {
    // Sorting is skipped when the input is already ascending; std::unique needs sorted input to
    // drop every duplicate.
    if (!std::is_sorted(recNos.begin(), recNos.end())) std::sort(recNos.begin(), recNos.end());
    recNos.erase(std::unique(recNos.begin(), recNos.end()), recNos.end());
    if (!FActive) {
        FFirst = std::move(recNos);
        FActive = true;
    } else {
        FOthers.push_back(std::move(recNos));
    }
}

std::size_t TDBFCandidates::Find(std::size_t from, std::int64_t recordCount) const {
    for (std::size_t p = from; p < FFirst.size(); ++p) {
        const std::int64_t r = FFirst[p];
        // Negative record numbers are skipped rather than ending the walk.
        if (r < 0) continue;
        if (r >= recordCount) return npos;  // ascending: the rest lie beyond the end too
        bool inAll = true;
        for (const auto& other : FOthers)
            if (!std::binary_search(other.begin(), other.end(), r)) {
                inAll = false;
                break;
            }
        if (inAll) return p;
    }
    return npos;
}

}  // namespace dalvera
