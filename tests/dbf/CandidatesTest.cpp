/*
 * Feeds each case's index answers into one candidate set and walks it, expecting visits in
 * ascending record order with duplicates collapsed, records vetoed by any later answer dropped,
 * records at or past the record count skipped, and Clear leaving the set inactive.
 */
#include <gtest/gtest.h>

#include "dbf/sql/UDBFCandidates.h"

using namespace dalvera;

// The first index answer drives the visit in record order; later answers only veto records;
// records beyond the current record count are never visited.
TEST(DBFCandidates, VisitsTheFirstAnswerFilteredByTheOthers) {
    struct TCase {
        std::vector<std::vector<std::int64_t>> answers;
        std::int64_t recordCount;
        std::vector<std::int64_t> visited;
    };
    const TCase cases[] = {
        {{}, 10, {}},
        {{{}}, 10, {}},
        {{{7, 2, 2, 5}}, 10, {2, 5, 7}},
        {{{7, 2, 5}}, 6, {2, 5}},
        {{{1, 2, 3, 4}, {4, 2, 9}}, 10, {2, 4}},
        {{{1, 2, 3, 4}, {2, 3, 4}, {1, 4}}, 10, {4}},
        {{{1, 2, 3}, {}}, 10, {}},
        {{{0, 1, 2}, {8, 0}}, 10, {0}},
    };
    for (const TCase& c : cases) {
        TDBFCandidates candidates;
        for (const auto& answer : c.answers) candidates.Add(answer);
        // Adding any answer, even an empty one, activates the set: case {{}} is active yet visits
        // nothing.
        EXPECT_EQ(candidates.Active(), !c.answers.empty());
        std::vector<std::int64_t> visited;
        // Find returns a position from which the walk resumes at p + 1, RecNo maps it to a record,
        // and npos ends the walk; with {7, 2, 5} and a count of 6, record 7 is never reached.
        for (std::size_t p = candidates.Find(0, c.recordCount); p != TDBFCandidates::npos; p = candidates.Find(p + 1, c.recordCount))
            visited.push_back(candidates.RecNo(p));
        EXPECT_EQ(visited, c.visited) << "case " << (&c - cases);
        candidates.Clear();
        EXPECT_FALSE(candidates.Active());
    }
}
