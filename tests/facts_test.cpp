// SPDX-License-Identifier: GPL-3.0-or-later
// Facts that the code holds once and the manual, the man page, Python's
// docstrings, the page's script and the citation repeat: each copy says what
// the code says.
#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <sstream>
#include <string>

#include "aggregation/geometry.h"
#include "aggregation/walk.h"
#include "unit1/run_worker.h"

namespace {

std::string sourceFile(const std::string &path)
{
    std::ifstream in(std::string(HAFTPERLEN_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Copy {
    const char *file;
    std::string text; // as the file must hold it, the fact written in
};

TEST(FactsTest, EveryCopyOfAFactSaysWhatTheCodeSays)
{
    const std::string count = std::to_string(aggregation::kMostCount);
    const std::string launchRadius = std::to_string(aggregation::kMostLaunchRadius);
    const std::string paced = std::to_string(RunWorker::kPacedRun.count());
    // The walk's draws: a direction of 2^30, a sticking draw of 2^30.
    const std::string directions =
        std::to_string(std::countr_zero(static_cast<uint32_t>(aggregation::kDirectionDraws)));
    const std::string stickDraws =
        std::to_string(std::countr_zero(static_cast<uint32_t>(aggregation::kStickDraws)));
    const Copy copies[] = {
        {"docs/tool.md", "`--count N`: grow N discs (1 to " + count + ")."},
        {"docs/window.md", "the count must be at least 1 and at most " + count + "`"},
        {"docs/tool.md", "(2R + 1 for a count of 1), at most " + launchRadius + "."},
        {"docs/model.md", "count below 1 or above\n" + count + ", radius below 1"},
        {"docs/model.md", "L above " + launchRadius + " or below"},
        {"desktop/haftperlen-cli.1.in", "discs (1 to " + count + ") of a geometry"},
        {"desktop/haftperlen-cli.1.in", "at most " + launchRadius + ": below 4R"},
        {"python/haftperlen/__init__.py", "count: discs placed after the seed, 1.." + count + "."},
        {"CITATION.cff", "\nversion: " HAFTPERLEN_VERSION "\n"},
        {"web/page.js", "const kPacedRun = " + paced + "; // ms a watched run takes"},
        {"docs/brownian.md", "A direction is drawn as `k = Random(2^" + directions + ")`"},
        {"docs/brownian.md", "If P < 1, draw `k = Random(2^" + stickDraws +
                                 ")`; the touch sticks when\n   `k < P * 2^" + stickDraws + "`"},
    };
    for (const Copy &copy : copies)
        EXPECT_NE(sourceFile(copy.file).find(copy.text), std::string::npos)
            << copy.file << " does not hold: " << copy.text;
}

} // namespace
