// The headless tool as a user runs it: outputs, statistics and usage errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "golden_runs.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

struct Result {
    int status;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("haftperlen-cli-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the tool with standard output to a file, or to `out` if given.
    Result run(const std::vector<std::string> &args, const std::string &out = {})
    {
        std::string command = std::string("'") + HAFTPERLEN_CLI + "'";
        for (const std::string &a : args)
            command += " '" + a + "'";
        command += " >'" + (out.empty() ? (dir / "stdout").string() : out) + "' 2>'" +
                   (dir / "stderr").string() + "'";
        const int raw = std::system(command.c_str());
        Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "stdout"),
                 slurp(dir / "stderr")};
        fs::remove(dir / "stdout");
        fs::remove(dir / "stderr");
        return r;
    }

    fs::path dir;
};

// The discs of a CSV export, after checking its header.
std::vector<aggregation::TPOS> parseCsv(const std::string &text)
{
    EXPECT_EQ(text.substr(0, text.find('\n')), "index,x,y");
    return golden::parseCsv(text);
}

} // namespace

TEST_F(CliTest, CsvOnStandardOutputMatchesTheReferenceRun)
{
    const Result r = run({"--entry", "0", "--seed", "956", "--csv", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(testing_support::samePositions(
        parseCsv(r.out), parseCsv(slurp(fs::path(HAFTPERLEN_GOLDEN_DIR) / "entry0-seed956.csv"))));
}

TEST_F(CliTest, StatsReportTheWholeRun)
{
    for (const char *engine : {"fast", "literal"}) {
        const Result r = run({"-e", "0", "-s", "956", "--stats", "--engine", engine});
        ASSERT_EQ(r.status, 0) << r.err;
        for (const std::string key : {"\"entry\": 0", "\"seed\": 956", "\"count\": 1000",
                                      "\"radius\": 5", "\"attempts\": 4901", "\"unreachable\": 1",
                                      "\"max_distance\": 348.113", "\"seconds\": "}) {
            EXPECT_NE(r.out.find(key), std::string::npos) << key << " in " << r.out;
        }
        EXPECT_NE(r.out.find(std::string("\"engine\": \"") + engine + "\""), std::string::npos);
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
    }
}

TEST_F(CliTest, LimitAndFileOutput)
{
    const fs::path csv = dir / "a.csv";
    std::ofstream(csv) << "old contents\n";
    const Result r = run({"-e", "3", "-s", "4", "-n", "10", "--csv", csv.string(), "--stats"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"count\": 10"), std::string::npos);
    const auto rows = parseCsv(slurp(csv));
    ASSERT_EQ(rows.size(), 11u);
    auto reference = parseCsv(slurp(fs::path(HAFTPERLEN_GOLDEN_DIR) / "entry3-seed4.csv"));
    reference.resize(rows.size());
    EXPECT_TRUE(testing_support::samePositions(rows, reference));
    // Written beside the target and renamed: nothing else is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(CliTest, UnwritableOutputFailsWithStatusOneAndLeavesNothing)
{
    for (const char *option : {"--csv", "--svg"}) {
        const fs::path missing = dir / "no-such-folder" / "out";
        const Result r = run({option, missing.string(), "-s", "1"});
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_NE(r.err.find(missing.string()), std::string::npos) << option << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << option << r.err;
        EXPECT_FALSE(fs::exists(missing));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);
    }
}

TEST_F(CliTest, FullStandardOutputFailsWithStatusOne)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-s", "1", "--csv", "-"}, {"-s", "1", "--stats"}, {"-s", "1"}}) {
        const Result r = run(args, "/dev/full");
        EXPECT_EQ(r.status, 1) << args.back();
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("cannot write standard output"), std::string::npos) << r.err;
    }
}

TEST_F(CliTest, StateHashTellsRunsApart)
{
    auto hashOf = [&](const std::vector<std::string> &args) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        const size_t at = r.out.find("\"state_hash\": \"");
        EXPECT_NE(at, std::string::npos) << r.out;
        return at == std::string::npos ? std::string() : r.out.substr(at + 15, 16);
    };
    const std::string fast = hashOf({"-s", "956", "--stats"});
    EXPECT_EQ(fast.find_first_not_of("0123456789abcdef"), std::string::npos) << fast;
    // The same run by either engine, and the same run again, hash alike.
    EXPECT_EQ(hashOf({"-s", "956", "--stats", "--engine", "literal"}), fast);
    EXPECT_EQ(hashOf({"-s", "956", "--stats"}), fast);
    EXPECT_NE(hashOf({"-s", "957", "--stats"}), fast);
    EXPECT_NE(hashOf({"-s", "956", "--stats", "-n", "999"}), fast);
}

TEST_F(CliTest, UsageErrorsExitTwoWithOneLineAndNoOutput)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--entry"},
        {"--entry", "x"},
        {"--entry", "4"},
        {"--entry", "-1"},
        {"--seed", "4294967296"},
        {"--seed", "-1"},
        {"--seed", "12abc"},
        {"--limit", "0"},
        {"--limit", "1001"},
        {"--entry", "1", "--limit", "5001"},
        {"--engine", "quick"},
        {"--csv", "-", "--stats"},
        {"extra"},
        {"--width", "300"},
        {"--png", "x.png", "--width", "0"},
        {"--png", "x.png", "--height", "99999"},
        {"--png", "-"},
        {"--svg", "-"},
        {"--svg", ""},
        {"--svg", "x.svg", "--height", "0"},
    };
    for (const auto &args : cases) {
        std::string shown;
        for (const auto &a : args)
            shown += a + " ";
        const Result r = run(args);
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_TRUE(r.out.empty()) << shown << r.out;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << r.err;
        EXPECT_EQ(r.err.rfind("haftperlen-cli: ", 0), 0u) << shown << r.err;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);
}

TEST_F(CliTest, PngHasTheAskedSizeAndFailsCleanly)
{
    const fs::path png = dir / "run.png";
    const Result r = run({"-e", "2", "-s", "3", "-n", "500", "--png", png.string(), "--width",
                          "300", "--height", "200"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    const std::string bytes = slurp(png);
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    auto be32 = [&](size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 24) |
               (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) |
               static_cast<unsigned char>(bytes[at + 3]);
    };
    EXPECT_EQ(be32(16), 300u); // IHDR width
    EXPECT_EQ(be32(20), 200u); // IHDR height
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    const fs::path missing = dir / "no-such-folder" / "run.png";
    const Result bad = run({"-s", "1", "--png", missing.string()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find(missing.string()), std::string::npos) << bad.err;
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}

TEST_F(CliTest, HelpAndVersion)
{
    const Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *option :
         {"--entry", "--seed", "--limit", "--engine", "--csv", "--stats", "--png", "--svg"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const Result version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("haftperlen-cli ", 0), 0u) << version.out;
}
