// Whole runs against reference runs computed independently with the same arithmetic.
#include <gtest/gtest.h>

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

TEST(ReferenceRuns, AllFiveAreListed)
{
    EXPECT_EQ(referenceRuns().size(), 5u);
}
