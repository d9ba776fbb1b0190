// SPDX-License-Identifier: GPL-3.0-or-later
// Whole runs against reference runs computed independently with the same arithmetic.
#include <gtest/gtest.h>

#include <iterator>

#include "aggregation/state_hash.h"
#include "tests/support.h"

using namespace aggregation;
using namespace testing_support;

namespace {

struct Case {
    ReferenceRun reference;
    Engine engine;
    int32_t limit; // 0: the whole run
};

std::vector<Case> cases()
{
    std::vector<Case> out;
    for (const ReferenceRun &r : referenceRuns()) {
        out.push_back({r, Engine::Fast, 0});
        // The step-by-step engine takes minutes on the large entries: check a prefix.
        out.push_back({r, Engine::Literal, r.count > 5000 ? 2500 : 0});
    }
    return out;
}

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.reference.file << (c.engine == Engine::Fast ? " fast" : " literal");
}

class ReferenceRunTest : public ::testing::TestWithParam<Case> {};

TEST_P(ReferenceRunTest, MatchesBitForBit)
{
    const Case &c = GetParam();
    const auto expected = readReferenceCsv(c.reference.file);
    ASSERT_EQ(expected.size(), static_cast<size_t>(c.reference.count) + 1);
    const RecordedRun r = recordRun(c.reference.entry, c.reference.seed, c.engine, c.limit);
    const size_t discs = c.limit ? static_cast<size_t>(c.limit) + 1 : expected.size();
    EXPECT_TRUE(samePositions(r.positions, {expected.begin(), expected.begin() + discs}));
    EXPECT_EQ(r.stats.radius, c.reference.radius);
    if (c.limit == 0) {
        EXPECT_EQ(r.stats.attempts, c.reference.attempts);
        EXPECT_EQ(r.stats.unreachable, c.reference.unreachable);
    }
}

std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    std::string name = info.param.reference.file.substr(0, info.param.reference.file.find('.'));
    for (char &ch : name)
        if (ch == '-')
            ch = '_';
    name += info.param.engine == Engine::Fast ? "_fast" : "_literal";
    if (info.param.limit)
        name += "_prefix" + std::to_string(info.param.limit);
    return name;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Reference, ReferenceRunTest, ::testing::ValuesIn(cases()), caseName);

TEST(ReferenceRuns, GrowTheirPinnedStateHashes)
{
    // Every machine and build must grow these: the hash covers every disc's
    // bits and both counts.
    struct Pin {
        std::string file;
        uint64_t hash;
    };
    const Pin pins[] = {
        {"entry0-seed1.csv", 0xd61008b6d724af44}, {"entry0-seed956.csv", 0x44cc49bae9460dfc},
        {"entry1-seed2.csv", 0xe219564272d23cdd}, {"entry2-seed3.csv", 0x45e14ce7fa0ddeff},
        {"entry3-seed4.csv", 0xec767e631a9cfc02},
    };
    const std::vector<ReferenceRun> runs = referenceRuns();
    ASSERT_EQ(runs.size(), std::size(pins));
    for (size_t i = 0; i < runs.size(); ++i) {
        const ReferenceRun &r = runs[i];
        ASSERT_EQ(r.file, pins[i].file);
        SCOPED_TRACE(r.file);
        // The entry's row is the one the reference run was grown with.
        const Settings settings = *settingsForEntry(r.entry);
        EXPECT_EQ(settings.ANZ, r.count);
        EXPECT_EQ(settings.RADIUS, r.radius);

        // The reference files hash to the pin.
        std::vector<TPERLE> discs;
        for (const TPOS p : readReferenceCsv(r.file))
            discs.push_back({p.X, p.Y, false, 0});
        RunStats listed;
        listed.attempts = r.attempts;
        listed.unreachable = r.unreachable;
        EXPECT_EQ(stateHash(discs, listed), pins[i].hash) << "the reference files changed";

        // So does the run, grown into the window's store, which must hold the
        // largest entry, and into a store sized for the entry.
        std::vector<TPERLE> own = newStore(r.entry);
        for (const std::span<TPERLE> store : {std::span<TPERLE>(PERLEN), std::span<TPERLE>(own)}) {
            RandomSource random(r.seed);
            NullDrawing drawing;
            Workspace workspace;
            RunOptions options;
            options.entry = r.entry;
            const RunStats stats = run(options, store, workspace, random, drawing);
            ASSERT_EQ(stats.count, r.count) << "a store of " << store.size();
            EXPECT_EQ(stateHash(store.first(static_cast<size_t>(r.count) + 1), stats),
                      pins[i].hash);
        }
    }
}
