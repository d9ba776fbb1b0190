// SPDX-License-Identifier: GPL-3.0-or-later
// The headless tool as a user runs it: outputs, statistics and usage errors.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "aggregation/state_hash.h"
#include "analysis/measures.h"
#include "records/keys.h"
#include "records/run_record.h"
#include "testing/golden_runs.h"
#include "tests/support.h"
#include "tests/tool_support.h"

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

    // Runs the tool with standard output to a file, or to `out` if given, and
    // standard input from `in` if given; `shell` goes before the command (a
    // ulimit, taskset or env).
    Result run(const std::vector<std::string> &args, const std::string &out = {},
               const std::string &in = {}, const std::string &shell = {})
    {
        const std::string outFile = out.empty() ? (dir / "stdout").string() : out;
        const testing_support::Finished f = testing_support::runTool(args, in, shell, outFile);
        fs::remove(dir / "stdout");
        return {f.status, f.out, f.err};
    }

    // The least address space, in KiB to 4 MiB, in which the tool does what
    // `args` ask; 0 if none up to 1 GiB does.
    int leastAddressSpaceKiB(const std::vector<std::string> &args)
    {
        for (int kib = 32 * 1024; kib <= 1024 * 1024; kib += 4 * 1024)
            if (run(args, {}, {}, "ulimit -v " + std::to_string(kib) + "; ").status == 0)
                return kib;
        return 0;
    }

    fs::path dir;
};

using testing_support::withoutTiming;

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Starts the tool with standard output and error to `out` and `err`.
pid_t spawnTool(const std::vector<std::string> &args, const fs::path &out, const fs::path &err)
{
    return testing_support::spawnTool(args, {out.string(), err.string(), {}});
}

// A process's resident memory in KiB, 0 once it is gone.
long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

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

// The record's values are the run's: grown here again, measured, hashed.
TEST_F(CliTest, StatsReportTheWholeRun)
{
    std::vector<aggregation::TPERLE> store = aggregation::newStore();
    aggregation::Workspace workspace;
    for (const aggregation::Engine engine :
         {aggregation::Engine::Fast, aggregation::Engine::Literal}) {
        const std::string name(aggregation::nameOf(engine));
        const auto started = std::chrono::steady_clock::now();
        const Result r = run({"-e", "0", "-s", "956", "--stats", "--profile", "--engine", name});
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        records::RunRecord record;
        std::string error;
        ASSERT_TRUE(records::readRecord(r.out, record, error)) << error << " in " << r.out;

        aggregation::RandomSource random(956);
        aggregation::NullDrawing drawing;
        aggregation::RunOptions options;
        options.entry = 0;
        options.engine = engine;
        const auto stats = aggregation::run(options, store, workspace, random, drawing);
        const auto discs = std::span<const aggregation::TPERLE>(store).first(stats.count + 1);
        EXPECT_EQ(record.entry, 0) << name;
        EXPECT_EQ(record.seed, 956u) << name;
        EXPECT_EQ(record.engine, engine) << name;
        EXPECT_EQ(record.count, stats.count) << name;
        EXPECT_EQ(record.count, 1000) << name;
        EXPECT_EQ(record.radius, stats.radius) << name;
        EXPECT_EQ(record.attempts, stats.attempts) << name;
        EXPECT_EQ(record.unreachable, stats.unreachable) << name;
        EXPECT_EQ(record.maxDistance, analysis::maxDistance(discs)) << name;
        EXPECT_EQ(record.stateHash, aggregation::stateHash(discs, stats)) << name;
        EXPECT_EQ(record.measures, analysis::analyse(discs, stats.radius).measures) << name;
        EXPECT_TRUE(record.measures.densityProfile) << name;
        // The growth alone: within the process's own time.
        EXPECT_GE(record.seconds, 0.0) << name;
        EXPECT_LT(record.seconds, wall.count()) << name;
    }
    // The run's statistics come first, then its measures; the profile only on request.
    const Result plain = run({"-e", "0", "-s", "956", "--stats"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    size_t at = 0;
    for (const std::string_view key :
         {records::key::entry, records::key::seed, records::key::count, records::key::radius,
          records::key::engine, records::key::attempts, records::key::unreachable,
          records::key::maxDistance, records::key::stateHash, records::key::seconds,
          records::key::rg, records::key::dMassRadius, records::key::dMassRadiusFitSe,
          records::key::dGrowth, records::key::dGrowthFitSe}) {
        std::string quoted = "\"";
        quoted.append(key).append("\": ");
        const size_t next = plain.out.find(quoted, at);
        EXPECT_NE(next, std::string::npos) << key << " in order in " << plain.out;
        at = next == std::string::npos ? at : next;
    }
    EXPECT_EQ(plain.out.find("density_profile"), std::string::npos) << plain.out;
}

TEST_F(CliTest, LimitAndFileOutput)
{
    // The limit ends the run after exactly that many discs, which are the
    // reference run's first ones, whatever the entry.
    const auto reference = parseCsv(slurp(fs::path(HAFTPERLEN_GOLDEN_DIR) / "entry3-seed4.csv"));
    for (const int limit : {1, 10, 4321}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        const fs::path csv = dir / "a.csv", earlier = dir / "earlier.csv";
        fs::remove(csv);
        fs::remove(earlier);
        std::ofstream(csv) << "old contents\n";
        // A second name of the old file: an atomic write replaces the name
        // and leaves this one; a write in place would change both.
        fs::create_hard_link(csv, earlier);
        const Result r = run(
            {"-e", "3", "-s", "4", "-n", std::to_string(limit), "--csv", csv.string(), "--stats"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines(r.out).size(), 1u);
        EXPECT_NE(r.out.find("\"count\": " + std::to_string(limit) + ","), std::string::npos)
            << r.out.substr(0, 80);
        const auto rows = parseCsv(slurp(csv));
        ASSERT_EQ(rows.size(), static_cast<size_t>(limit) + 1);
        EXPECT_TRUE(testing_support::samePositions(
            rows, std::vector(reference.begin(), reference.begin() + limit + 1)));
        EXPECT_TRUE(slurp(earlier) == "old contents\n") << "the old file was written in place";
        // Written beside the target and renamed: nothing else is left in the folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    }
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
        {"--runs", "0"},
        {"--runs", "-3"},
        {"--runs", "x"},
        {"--jobs", "0"},
        {"-r", "2", "-j", "-1"},
        {"--seed", "4294967295", "--runs", "2"},
        {"--seed", "4294967000", "--runs", "297"},
        {"--runs", "2", "--csv", "run.csv"},
        {"--runs", "2", "--png", "run.png"},
        {"--runs", "2", "--csv", "-"},
        {"--plot", "plot.jpg"},
        {"--plot", "png"},
        {"--plot", ""},
        {"--jsonl", ""},
        {"--jsonl", "-", "--summary"},
        {"--stats", "--summary"},
        {"--profile"},
        {"summarize"},
        {"summarize", "--plot", "x.pdf", "a.jsonl"},
        {"--summary", "--fit-range", "5"},
        {"--summary", "--fit-range", "5,4"},
        {"--summary", "--fit-range", "5,5"},
        {"--summary", "--fit-range", "0,10"},
        {"--summary", "--fit-range", "-1,10"},
        {"--summary", "--fit-range", "5,10,20"},
        {"--summary", "--fit-range", "nan,10"},
        {"--summary", "--fit-range", "5,inf"},
        {"--summary", "--fit-range", "five,ten"},
        {"summarize", "--fit-range", "8,2", "a.jsonl"},
        {"--runs", "2", "summarize", "a.jsonl"},
        {"--svg", "-"},
        {"--svg", ""},
        {"--svg", "x.svg", "--height", "0"},
        {"--scale", "2"},
        {"--svg", "x.svg", "--scale", "2"},
        {"--png", "x.png", "--scale", "0"},
        {"--png", "x.png", "--width", "16384", "--scale", "2"},
        // A scale is digits with an optional fraction, refused before anything grows.
        {"--png", "x.png", "--scale", "nan"},
        {"--png", "x.png", "--scale", "inf"},
        {"--png", "x.png", "--scale", "0x1p1"},
        {"--png", "x.png", "--scale", "+2"},
        {"--png", "x.png", "--scale", " 2"},
        {"--png", "x.png", "--scale", "2 "},
        {"--png", "x.png", "--scale", "1e0"},
        {"--png", "x.png", "--scale", "2."},
        {"--png", "x.png", "--scale", ".5"},
        {"--png", "x.png", "--scale", "0.2"},
        {"--png", "x.png", "--scale", "8.01"},
        // Numbers are decimal and must fit.
        {"--seed", "0x10"},
        {"--seed", "+5"},
        {"--seed", "1e3"},
        {"--seed", "99999999999999999999999"},
        {"--entry", "010"},
        {"--runs", "4294967296"},
        {"--runs", "18446744073709551617"},
        {"--jobs", "1025"},
        {"-r", "2", "--jobs", "0x2"},
        {"--limit", "0x10"},
        {"--limit", "80001"},
        {"--png", "x.png", "--width", "0x20"},
        {"--png", "x.png", "--height", "016385"},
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
         {"--entry",     "--seed",         "--limit",  "--engine",        "--csv",
          "--stats",     "--runs",         "--jobs",   "--jsonl",         "--summary",
          "--profile",   "--plot",         "--png",    "--svg",           "--fit-range",
          "summarize",   "--count",        "--radius", "--launch-radius", "--deflection",
          "--precision", "{launch_radius}"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    // The count's limit, as the parser enforces it (kMostCount).
    EXPECT_NE(help.out.find("at most 100000000; not with --entry"), std::string::npos) << help.out;
    const Result most = run({"--count", "100000000", "--radius", "1", "--precision", "double",
                             "--limit", "1", "-s", "1", "--stats"});
    EXPECT_EQ(most.status, 0) << most.err;
    const Result past = run({"--count", "100000001", "--radius", "1", "--precision", "double"});
    EXPECT_EQ(past.err, "haftperlen-cli: --count: 100000001 is not in 1..100000000\n");
    const Result summarizeHelp = run({"summarize", "--help"});
    EXPECT_EQ(summarizeHelp.status, 0);
    EXPECT_NE(summarizeHelp.out.find("FILE"), std::string::npos) << summarizeHelp.out;
    EXPECT_NE(summarizeHelp.out.find("--fit-range"), std::string::npos) << summarizeHelp.out;
    EXPECT_NE(summarizeHelp.out.find("\nUsage: haftperlen-cli summarize "), std::string::npos)
        << summarizeHelp.out;
    for (const char *option : {"--version", "-v"}) {
        const Result version = run({option});
        EXPECT_EQ(version.status, 0) << option;
        EXPECT_EQ(version.out, std::string("haftperlen-cli ") + HAFTPERLEN_VERSION + "\n")
            << option;
    }
}

TEST_F(CliTest, NumbersAreReadAsWritten)
{
    // Leading zeros, as seq -w writes them, are decimal: never octal.
    auto record = [&](const std::vector<std::string> &args) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        return withoutTiming(r.out);
    };
    struct Case {
        std::vector<std::string> written, plain;
    };
    const Case cases[] = {
        {{"--seed", "010", "-n", "50"}, {"--seed", "10", "-n", "50"}},
        {{"--seed", "0251", "-n", "50"}, {"--seed", "251", "-n", "50"}},
        {{"-s", "7", "-n", "0010"}, {"-s", "7", "-n", "10"}},
        {{"-e", "01", "-s", "7", "-n", "20"}, {"-e", "1", "-s", "7", "-n", "20"}},
        {{"-s", "08", "-r", "03", "-j", "02", "-n", "30"}, {"-s", "8", "-r", "3", "-n", "30"}},
    };
    for (const Case &c : cases) {
        const std::string written = record(c.written);
        EXPECT_EQ(written, record(c.plain)) << c.written[1];
        EXPECT_FALSE(written.empty());
    }
    EXPECT_NE(record({"--seed", "010", "-n", "50"}).find("\"seed\": 10,"), std::string::npos);
}

TEST_F(CliTest, DefaultJobsAreTheCpusThisProcessMayRunOn)
{
    if (std::system("taskset -c 0 true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no taskset";
    const Result narrowed = run({"--help"}, {}, {}, "taskset -c 0 ");
    ASSERT_EQ(narrowed.status, 0) << narrowed.err;
    EXPECT_NE(narrowed.out.find("--jobs K=1 "), std::string::npos) << narrowed.out;
    cpu_set_t mask;
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    if (CPU_COUNT(&mask) >= 2) {
        // Two CPUs are two jobs, unless a cgroup quota allows less than two.
        const Result two = run(
            {"--help"}, {}, {}, "taskset -c " + [&] {
                std::string list;
                for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < 2; ++cpu)
                    if (CPU_ISSET(cpu, &mask))
                        list += (n++ ? "," : "") + std::to_string(cpu);
                return list;
            }() + " ");
        EXPECT_TRUE(two.out.find("--jobs K=2 ") != std::string::npos ||
                    two.out.find("--jobs K=1 ") != std::string::npos)
            << two.out;
    }
}

TEST_F(CliTest, AFailedRunEndsWithOneLineAndWholeLines)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under ulimit -v";
#endif
    // The least address space in which the tool starts and grows one disc of
    // entry 3; the whole run needs more.
    const int least = leastAddressSpaceKiB({"-e", "3", "-s", "1", "-n", "1", "--stats"});
    ASSERT_GT(least, 0);
    const std::string limit = "ulimit -v " + std::to_string(least) + "; ";
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-e", "3", "-s", "1", "--stats"},
          {"-e", "3", "-s", "1", "-r", "6", "-j", "2", "--stats"}}) {
        const Result r = run(args, {}, {}, limit);
        EXPECT_EQ(r.status, 1) << args.size() << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("haftperlen-cli: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
        // What was grown before is there in whole lines, in seed order.
        const std::vector<std::string> done = lines(r.out);
        for (size_t i = 0; i < done.size(); ++i) {
            EXPECT_EQ(done[i].rfind("{\"entry\": 3, \"seed\": " + std::to_string(1 + i) + ",", 0),
                      0u);
            EXPECT_EQ(done[i].back(), '}');
        }
        EXPECT_TRUE(r.out.empty() || r.out.back() == '\n');
    }
}

TEST_F(CliTest, APictureTooLargeForMemorySaysSo)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under ulimit -v";
#endif
    // Room for a small picture and 64 MiB more; 8192 x 8192 pixels need 256 MiB.
    const std::string png = (dir / "run.png").string();
    const int least = leastAddressSpaceKiB(
        {"-e", "0", "-s", "1", "-n", "5", "--png", png, "--width", "100", "--height", "100"});
    ASSERT_GT(least, 0);
    fs::remove(png);
    const Result r =
        run({"-e", "0", "-s", "1", "-n", "5", "--png", png, "--width", "8192", "--height", "8192"},
            {}, {}, "ulimit -v " + std::to_string(least + 64 * 1024) + "; ");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "haftperlen-cli: cannot write " + png +
                         ": out of memory for a picture of 8192×8192 pixels\n");
    EXPECT_FALSE(fs::exists(png));
}

// Standard error without the warnings of a summary too small for a profile
// fit (fewer than 5 runs) or for its errors (a fit that fails without some
// run), which tests of other things need not restate.
std::string withoutProfileFitWarnings(const std::string &err)
{
    std::string kept;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.find("warning: no profile fit: ") == std::string::npos &&
            line.find("warning: the profile fit ") == std::string::npos)
            kept += line + '\n';
    return kept;
}

TEST_F(CliTest, PicturesWithAPlotAreSound)
{
    // Pictures are drawn on the ensemble's threads, the plot's application
    // object is made on the main thread afterwards: Qt must know which is
    // which, every time.
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("try " + std::to_string(i));
        const Result r = run({"-e", "0", "-s", std::to_string(1 + i), "-r", "5", "-j", "2", "-n",
                              "200", "--png", (dir / "{seed}.png").string(), "--width", "200",
                              "--height", "150", "--plot", (dir / "plot.png").string()});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(withoutProfileFitWarnings(r.err).empty()) << r.err;
        EXPECT_TRUE(fs::exists(dir / (std::to_string(5 + i) + ".png")));
        EXPECT_GT(fs::file_size(dir / "plot.png"), 1000u);
    }
}

TEST_F(CliTest, APlotWithoutARuntimeFolderIsQuiet)
{
    // As under cron or a batch system: no XDG_RUNTIME_DIR. Nothing on
    // standard error, no folder left in the temporary folder.
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    const std::string shell = "env -u XDG_RUNTIME_DIR TMPDIR='" + tmp.string() + "' ";
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-e", "0", "-s", "1", "--plot"},
          {"-e", "0", "-s", "1", "-r", "5", "--plot"}}) {
        for (const char *name : {"plot.png", "plot.svg"}) {
            std::vector<std::string> withFile = args;
            withFile.push_back((dir / name).string());
            const Result r = run(withFile, {}, {}, shell);
            EXPECT_EQ(r.status, 0) << name << r.err;
            EXPECT_TRUE(r.err.empty()) << name << r.err;
            EXPECT_TRUE(fs::exists(dir / name));
            EXPECT_TRUE(fs::is_empty(tmp)) << fs::directory_iterator(tmp)->path();
        }
    }
}

TEST_F(CliTest, ASeedFromTheClockIsTold)
{
    struct Case {
        std::vector<std::string> args;
        std::regex told; // the whole of standard error
    };
    const Case cases[] = {
        {{"-e", "0", "-n", "20", "--stats"},
         std::regex("haftperlen-cli: seed ([0-9]+) from the clock\n")},
        {{"-e", "0", "-n", "20", "-r", "2", "--stats"},
         std::regex("haftperlen-cli: seeds ([0-9]+)\\.\\.[0-9]+ from the clock\n")},
    };
    for (const Case &c : cases) {
        const Result r = run(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::smatch told;
        ASSERT_TRUE(std::regex_match(r.err, told, c.told)) << r.err;
        // The seed told is the one grown: that run can be grown again.
        EXPECT_EQ(r.out.rfind("{\"entry\": 0, \"seed\": " + told[1].str() + ",", 0), 0u)
            << r.out.substr(0, 60);
        const Result again = run({"-e", "0", "-n", "20", "--stats", "--seed", told[1].str()});
        EXPECT_EQ(withoutTiming(lines(again.out)[0]), withoutTiming(lines(r.out)[0]));
        EXPECT_TRUE(again.err.empty()) << again.err; // a seed given is not told
    }
}

TEST_F(CliTest, RecordsOnATerminalStartOnALineOfTheirOwn)
{
    // Records and the progress line share one terminal: each record must
    // start after the progress line is cleared.
    struct Case {
        std::vector<std::string> args;
        const char *progress; // the progress line's unit, which must have been shown
        size_t records;
    };
    const Case cases[] = {
        {{"-e", "3", "-s", "1", "-r", "40", "-j", "1", "--stats"}, " runs ", 40},
        {{"-e", "1", "-s", "1", "-n", "3000", "--engine", "literal", "--stats"}, " discs ", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.progress);
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        const std::string terminal = ptsname(master);
        // The terminal is standard output and error; the test keeps its side.
        ASSERT_EQ(::fcntl(master, F_SETFD, FD_CLOEXEC), 0);
        const pid_t child = testing_support::spawnTool(c.args, {terminal, terminal, {}});
        ASSERT_GT(child, 0);
        // Read until the tool closes the terminal (EIO once its side is gone).
        std::string shown;
        char buffer[4096];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, static_cast<size_t>(n));
        ::close(master);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;

        ASSERT_NE(shown.find(c.progress), std::string::npos)
            << "no progress line was shown, so nothing was tested:\n"
            << shown;
        // What a terminal shows of each line is what follows its last \r.
        size_t records = 0;
        for (std::string line : lines(shown)) {
            while (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.find("{\"entry\"") == std::string::npos)
                continue;
            ++records;
            const std::string visible = line.substr(line.rfind('\r') + 1);
            EXPECT_EQ(visible.rfind("{\"entry\"", 0), 0u) << visible.substr(0, 80);
        }
        EXPECT_EQ(records, c.records);
    }
}

TEST_F(CliTest, MemoryDoesNotGrowWithTheRunsWithoutASummary)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer keeps freed memory aside for a while";
#endif
    // The peak resident memory of an ensemble of `runs` small runs whose
    // records go to a file: each record held to the end would add 1.6 KiB.
    auto peakKiB = [&](const char *runs) {
        const pid_t child = spawnTool({"--count", "100", "--radius", "1", "--seed", "1", "--runs",
                                       runs, "--jobs", "2", "--jsonl", "/dev/null"},
                                      dir / "out", dir / "err");
        int status = 0;
        struct rusage usage = {};
        EXPECT_EQ(::wait4(child, &status, 0, &usage), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(dir / "err");
        return usage.ru_maxrss;
    };
    const long few = peakKiB("600"), many = peakKiB("6000");
    EXPECT_LT(many - few, 4 * 1024) << few << " KiB for 600 runs, " << many << " for 6000";
}

TEST_F(CliTest, PictureMemoryIsBoundedAndAStopEndsALargePicture)
{
    // Two 16384 x 8192 pictures hold 512 MiB each while they are drawn; on
    // two threads they are made one after the other all the same.
    const std::vector<std::string> big = {"-e", "0",       "-s",    "1",        "-n",
                                          "50", "--width", "16384", "--height", "8192"};
    std::vector<std::string> two = big;
    for (const char *a : {"-r", "2", "-j", "2", "--png"})
        two.push_back(a);
    two.push_back((dir / "{seed}.png").string());
    const pid_t child = spawnTool(two, dir / "out", dir / "err");
    ASSERT_GT(child, 0);
    int status = 0;
    struct rusage usage = {};
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(dir / "err");
    EXPECT_TRUE(fs::exists(dir / "1.png") && fs::exists(dir / "2.png"));
    EXPECT_LT(usage.ru_maxrss, 800L * 1024) << "KiB at most";
    for (const char *name : {"1.png", "2.png", "out", "err"})
        fs::remove(dir / name);

    // A stop while such a picture is made ends it at once: no picture, and
    // nothing left beside it.
    std::vector<std::string> one = big;
    one.push_back("--png");
    one.push_back((dir / "big.png").string());
    const pid_t single = spawnTool(one, dir / "out", dir / "err");
    ASSERT_GT(single, 0);
    // Once the picture's pixels are there (half of them will do), it is
    // being drawn or encoded, which takes seconds.
    for (int i = 0; i < 6000 && residentKiB(single) < 256L * 1024; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(::kill(single, SIGINT), 0);
    ASSERT_EQ(::waitpid(single, &status, 0), single);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT) << slurp(dir / "err");
    // The encoder, cut short, may add a line of its own before the tool's.
    const std::vector<std::string> said = lines(slurp(dir / "err"));
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back().rfind("haftperlen-cli: stopped", 0), 0u) << said.back();
    fs::remove(dir / "out");
    fs::remove(dir / "err");
    EXPECT_TRUE(fs::is_empty(dir)) << fs::directory_iterator(dir)->path();
}

TEST_F(CliTest, EnsembleRunsAreTheSingleRunsWhateverTheJobs)
{
    std::string alone;
    for (const char *seed : {"4294967293", "4294967294", "4294967295"}) {
        const Result r = run({"-e", "1", "-s", seed, "-n", "700", "--stats", "--profile"});
        ASSERT_EQ(r.status, 0) << r.err;
        alone += r.out;
    }
    for (const char *jobs : {"1", "2", "3"}) {
        const fs::path jsonl = dir / (std::string("runs-") + jobs + ".jsonl");
        const Result r = run({"-e", "1", "-s", "4294967293", "-n", "700", "-r", "3", "-j", jobs,
                              "--jsonl", jsonl.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(withoutTiming(slurp(jsonl)), withoutTiming(alone)) << "-j " << jobs;
    }
    // Per-run records on standard output, the profile left out unless asked.
    const Result stats = run({"-e", "1", "-s", "4294967293", "-n", "700", "-r", "3", "--stats"});
    ASSERT_EQ(stats.status, 0) << stats.err;
    ASSERT_EQ(lines(stats.out).size(), 3u) << stats.out;
    EXPECT_EQ(lines(stats.out)[2].substr(0, 30), lines(alone)[2].substr(0, 30));
    EXPECT_EQ(stats.out.find("density_profile"), std::string::npos);
}

TEST_F(CliTest, PerRunFilesTakeTheSeedInTheirNames)
{
    const Result r =
        run({"-e", "0", "-s", "955", "-r", "2", "--csv", (dir / "a-{seed}.csv").string(), "--png",
             (dir / "{seed}.png").string(), "--width", "90", "--height", "60"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out; // files were asked for: no records by default
    EXPECT_TRUE(testing_support::samePositions(
        parseCsv(slurp(dir / "a-956.csv")),
        parseCsv(slurp(fs::path(HAFTPERLEN_GOLDEN_DIR) / "entry0-seed956.csv"))));
    for (const char *name : {"a-955.csv", "955.png", "956.png"})
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);
}

TEST_F(CliTest, SummarizeOfShardsIsTheOneProcessSummary)
{
    const Result whole = run({"-e", "0", "-s", "40", "-r", "6", "-j", "2", "--summary"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(lines(whole.out).size(), 1u) << whole.out;
    for (const char *key : {"\"entry\": 0", "\"runs\": 6", "\"seed_first\": 40",
                            "\"seed_last\": 45", "\"d_mass_radius\": {\"n\": 6, \"mean\": ",
                            "\"profile_fit\": {\"r_min\": ", "\"runs_per_second\": "})
        EXPECT_NE(whole.out.find(key), std::string::npos) << key << " in " << whole.out;

    // Shards given in any order, of any size.
    const fs::path a = dir / "a.jsonl", b = dir / "b.jsonl";
    ASSERT_EQ(run({"-e", "0", "-s", "43", "-r", "3", "--jsonl", a.string()}).status, 0);
    ASSERT_EQ(run({"-e", "0", "-s", "40", "-r", "3", "-j", "1", "--jsonl", b.string()}).status, 0);
    const Result merged = run({"summarize", a.string(), b.string()});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_TRUE(merged.err.empty()) << merged.err;
    EXPECT_EQ(withoutTiming(merged.out), withoutTiming(whole.out));
    EXPECT_NE(withoutTiming(merged.out), merged.out); // the timing fields are there

    // --fit-range moves the profile fit alike in both; r_min and r_max are px.
    const Result narrow =
        run({"-e", "0", "-s", "40", "-r", "6", "--summary", "--fit-range", "10,30"});
    const Result narrowMerged = run({"summarize", a.string(), b.string(), "--fit-range", "10,30"});
    ASSERT_EQ(narrow.status, 0) << narrow.err;
    ASSERT_EQ(narrowMerged.status, 0) << narrowMerged.err;
    EXPECT_EQ(withoutTiming(narrowMerged.out), withoutTiming(narrow.out));
    EXPECT_NE(withoutTiming(narrow.out), withoutTiming(whole.out));
    const QJsonObject fit =
        QJsonDocument::fromJson(QByteArray::fromStdString(narrow.out))["profile_fit"].toObject();
    EXPECT_GE(fit["r_min"].toDouble(), 50.0); // 10 radii of 5 px
    EXPECT_EQ(fit["r_max"].toDouble(), 140.0);
}

TEST_F(CliTest, SummarizeRefusesWhatIsNotOneEnsemble)
{
    const fs::path a = dir / "a.jsonl";
    ASSERT_EQ(run({"-e", "0", "-s", "40", "-r", "2", "--jsonl", a.string()}).status, 0);
    const std::string good = slurp(a);
    const std::string first = lines(good)[0] + "\n";
    const auto edited = [&](const char *pattern, const char *replacement) {
        return std::regex_replace(first, std::regex(pattern), replacement);
    };
    struct Case {
        const char *what;
        std::string contents; // of b.jsonl, read after a.jsonl
        const char *message;  // names b.jsonl and this line
    };
    const Case cases[] = {
        {"seed twice", first, "b.jsonl:1: seed 40 appears again (first at "},
        {"cut line", first.substr(0, first.size() / 2), "b.jsonl:1: not a run's record"},
        {"not JSON", "hello\n", "b.jsonl:1: not a run's record"},
        {"key missing", std::regex_replace(first, std::regex("\"attempts\": [0-9]+, "), ""),
         "b.jsonl:1: not a run's record: \"attempts\" is missing"},
        {"blank line among records", "\n" + first, "b.jsonl:1: a blank line among the records"},
        {"radius not the entry's", edited("\"radius\": 5", "\"radius\": 3"),
         "b.jsonl:1: not a run's record: \"radius\" 3 is not entry 0's radius 5"},
        {"negative seconds", edited("\"seconds\": [0-9.]+", "\"seconds\": -1.5"),
         "b.jsonl:1: not a run's record: \"seconds\" is negative"},
        {"negative rg", edited("\"rg\": [0-9.e-]+", "\"rg\": -3"),
         "b.jsonl:1: not a run's record: \"rg\" is negative"},
    };
    for (const Case &c : cases) {
        std::ofstream(dir / "b.jsonl", std::ios::binary) << c.contents;
        const Result r = run({"summarize", a.string(), (dir / "b.jsonl").string()});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_TRUE(r.out.empty()) << c.what;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    }
    const Result missing = run({"summarize", (dir / "none.jsonl").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("none.jsonl"), std::string::npos) << missing.err;

    // Standard input is named as such.
    std::ofstream(dir / "b.jsonl", std::ios::binary) << first;
    const Result fromInput = run({"summarize", a.string(), "-"}, {}, (dir / "b.jsonl").string());
    EXPECT_EQ(fromInput.status, 1);
    EXPECT_NE(fromInput.err.find("standard input:1: seed 40 appears again"), std::string::npos)
        << fromInput.err;

    // A gap is worth a warning, not a refusal.
    std::ofstream(dir / "b.jsonl")
        << run({"-e", "0", "-s", "44", "-r", "2", "--stats", "--profile"}).out;
    const Result gap = run({"summarize", a.string(), (dir / "b.jsonl").string()});
    EXPECT_EQ(gap.status, 0) << gap.err;
    EXPECT_NE(gap.out.find("\"runs\": 4"), std::string::npos) << gap.out;
    EXPECT_NE(gap.err.find("warning: 2 seeds missing between 40 and 45: 42..43"), std::string::npos)
        << gap.err;
}

// The same records give the same summary from a file, from one ending in blank
// lines, and from standard input.
TEST_F(CliTest, SummarizeReadsStandardInputAndSkipsTrailingBlankLines)
{
    // 5 runs, the fewest with a profile fit: the same warnings from each.
    const fs::path a = dir / "a.jsonl", padded = dir / "padded.jsonl";
    ASSERT_EQ(run({"-e", "0", "-s", "40", "-r", "5", "--jsonl", a.string()}).status, 0);
    std::ofstream(padded, std::ios::binary) << slurp(a) << "\n \r\n\n";
    const Result file = run({"summarize", a.string()});
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_NE(file.out.find("\"runs\": 5,"), std::string::npos) << file.out;
    for (const auto &[what, result] :
         {std::pair{"blank lines at the end", run({"summarize", padded.string()})},
          {"standard input", run({"summarize", "-"}, {}, a.string())}}) {
        EXPECT_EQ(result.status, 0) << what << result.err;
        EXPECT_EQ(result.err, file.err) << what;
        EXPECT_EQ(result.out, file.out) << what;
    }
    const Result twice = run({"summarize", "-", "-"}, {}, a.string());
    EXPECT_EQ(twice.status, 2) << twice.err;
    EXPECT_TRUE(twice.out.empty()) << twice.out;
}

// Records of --stats carry no profile unless --profile was given: the mean
// profile leaves them out, and summarize says so.
TEST_F(CliTest, SummarizeWarnsAboutRunsWithoutAProfile)
{
    const fs::path a = dir / "a.jsonl", b = dir / "b.jsonl";
    ASSERT_EQ(run({"-e", "0", "-s", "40", "-r", "2", "--jsonl", a.string()}).status, 0);
    std::ofstream(b) << run({"-e", "0", "-s", "42", "-r", "3", "--stats"}).out;
    const Result mixed = run({"summarize", a.string(), b.string()});
    EXPECT_EQ(mixed.status, 0) << mixed.err;
    EXPECT_NE(mixed.out.find("\"density_profile\": {\"n\": 2, "), std::string::npos) << mixed.out;
    EXPECT_EQ(std::count(mixed.err.begin(), mixed.err.end(), '\n'), 2) << mixed.err;
    EXPECT_NE(mixed.err.find("warning: 3 of 5 runs carry no density_profile"), std::string::npos)
        << mixed.err;
    // Two profiles are too few to weigh the radii: no fit, and why.
    EXPECT_NE(mixed.out.find("\"profile_fit\": null"), std::string::npos) << mixed.out;
    EXPECT_NE(mixed.err.find("warning: no profile fit: only 2 runs carry a density profile"),
              std::string::npos)
        << mixed.err;
}

// The summary's seconds are the records' seconds summed, written as valid
// JSON however large: in full, or null past the largest double.
TEST_F(CliTest, SummarizeSumsTheRecordsSecondsAsValidJson)
{
    const fs::path a = dir / "a.jsonl";
    ASSERT_EQ(run({"-e", "0", "-s", "40", "-r", "2", "--jsonl", a.string()}).status, 0);
    const std::vector<std::string> runs = lines(slurp(a));
    ASSERT_EQ(runs.size(), 2u);
    const std::regex seconds("\"seconds\": [0-9.]+");
    struct Case {
        const char *first, *second;
        double sum; // NaN: null
    } cases[] = {{"1.25", "2.5", 3.75}, {"1e200", "0.5", 1e200}, {"1.7e308", "1.7e308", NAN}};
    for (const Case &c : cases) {
        std::ofstream(dir / "b.jsonl", std::ios::binary)
            << std::regex_replace(runs[0], seconds, std::string("\"seconds\": ") + c.first) << '\n'
            << std::regex_replace(runs[1], seconds, std::string("\"seconds\": ") + c.second)
            << '\n';
        const Result r = run({"summarize", (dir / "b.jsonl").string()});
        ASSERT_EQ(r.status, 0) << c.first << r.err;
        QJsonParseError error;
        const QJsonDocument summary =
            QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
        ASSERT_FALSE(summary.isNull()) << error.errorString().toStdString() << " in " << r.out;
        const QJsonValue sum = summary.object().value("seconds");
        if (std::isnan(c.sum))
            EXPECT_TRUE(sum.isNull()) << r.out;
        else
            EXPECT_EQ(sum.toDouble(), c.sum) << r.out;
    }
}

TEST_F(CliTest, UnwritableRunFileStopsTheEnsembleAndKeepsEarlierFiles)
{
    // Seed 5's folder exists, seed 6's does not.
    fs::create_directories(dir / "d5");
    const fs::path jsonl = dir / "runs.jsonl";
    const Result r = run({"-e", "0", "-s", "5", "-r", "3", "-j", "2", "--jsonl", jsonl.string(),
                          "--csv", (dir / "d{seed}" / "run.csv").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find((dir / "d6" / "run.csv").string()), std::string::npos) << r.err;
    // The same line says how to grow the rest.
    EXPECT_NE(r.err.find(": No such file or directory; stopped after 1 of 3 runs; to go on: "
                         "--seed 6 --runs 2\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(parseCsv(slurp(dir / "d5" / "run.csv")).size(), 1001u);
    EXPECT_EQ(lines(slurp(jsonl)).size(), 1u);

    const Result jsonlMissing =
        run({"-e", "0", "-s", "5", "-r", "2", "--jsonl", (dir / "no" / "x.jsonl").string()});
    EXPECT_EQ(jsonlMissing.status, 1);
    EXPECT_NE(jsonlMissing.err.find("no/x.jsonl"), std::string::npos) << jsonlMissing.err;
}

TEST_F(CliTest, PlotsAreWrittenWhole)
{
    struct Case {
        std::vector<std::string> args;
        const char *file;
    };
    const Case cases[] = {
        {{"-e", "0", "-s", "956", "--plot"}, "one.png"},
        {{"-e", "0", "-s", "956", "--plot"}, "one.SVG"},
        {{"-e", "0", "-s", "1", "-r", "4", "--plot"}, "many.png"},
        {{"-e", "0", "-s", "1", "-r", "4", "--plot"}, "many.svg"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back((dir / c.file).string());
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << c.file << r.err;
        EXPECT_TRUE(r.out.empty()) << c.file << r.out;
        const std::string bytes = slurp(dir / c.file);
        if (std::string(c.file).ends_with("png")) {
            ASSERT_GT(bytes.size(), 12u);
            EXPECT_EQ(bytes.substr(1, 3), "PNG") << c.file;
            EXPECT_EQ(bytes.substr(bytes.size() - 8, 4), "IEND") << c.file;
        } else {
            EXPECT_NE(bytes.find("<svg"), std::string::npos) << c.file;
            EXPECT_NE(bytes.find("</svg>"), std::string::npos) << c.file;
        }
    }
    // summarize plots what the records hold: the density profile.
    const fs::path jsonl = dir / "runs.jsonl";
    ASSERT_EQ(run({"-e", "0", "-s", "1", "-r", "3", "--jsonl", jsonl.string()}).status, 0);
    const Result merged = run({"summarize", jsonl.string(), "--plot", (dir / "s.svg").string()});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_NE(slurp(dir / "s.svg").find("</svg>"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 6);
    const Result missing = run({"-e", "0", "-s", "1", "--plot", (dir / "no" / "x.png").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_FALSE(fs::exists(dir / "no"));
    // summarize looks at the plot's folder before it prints the summary.
    const std::string nowhere = (dir / "no" / "x.png").string();
    const Result unplotted = run({"summarize", jsonl.string(), "--plot", nowhere});
    EXPECT_EQ(unplotted.status, 1);
    EXPECT_EQ(unplotted.err,
              "haftperlen-cli: cannot write " + nowhere + ": No such file or directory\n");
    EXPECT_EQ(unplotted.out, "");
}

TEST_F(CliTest, StopSignalLeavesWholeLinesAndTheSummary)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        const fs::path jsonl = dir / "runs.jsonl", out = dir / "summary.json";
        fs::remove(jsonl);
        const std::string jsonlArg = jsonl.string();
        const fs::path err = dir / "stderr.txt";
        const pid_t child = spawnTool(
            {"-e", "3", "-s", "1", "-r", "1000", "-j", "2", "--jsonl", jsonlArg, "--summary"}, out,
            err);
        ASSERT_GT(child, 0);

        // Signal once the first runs are in, while the rest are under way.
        for (int i = 0; i < 600 && lines(slurp(jsonl)).size() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(::kill(child, signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);

        const std::string text = slurp(jsonl);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        const std::vector<std::string> done = lines(text);
        EXPECT_LT(done.size(), 1000u);
        for (size_t i = 0; i < done.size(); ++i) {
            EXPECT_EQ(done[i].rfind("{\"entry\": 3, \"seed\": " + std::to_string(1 + i) + ",", 0),
                      0u)
                << done[i].substr(0, 40);
            EXPECT_EQ(done[i].back(), '}');
        }
        const std::string summary = slurp(out);
        EXPECT_NE(summary.find("\"runs\": " + std::to_string(done.size()) + ","), std::string::npos)
            << summary;
        // The next command's seed and count, after the summary's warning
        // when it holds too few runs for a profile fit.
        std::string stderrText = slurp(dir / "stderr.txt");
        if (const std::string noFit = "haftperlen-cli: warning: no profile fit: only ";
            stderrText.rfind(noFit, 0) == 0 && done.size() < 5)
            stderrText.erase(0, stderrText.find('\n') + 1);
        EXPECT_EQ(stderrText, "haftperlen-cli: stopped after " + std::to_string(done.size()) +
                                  " of 1000 runs; to go on: --seed " +
                                  std::to_string(1 + done.size()) + " --runs " +
                                  std::to_string(1000 - done.size()) + "\n");
    }
}

// Seconds of CPU time a process has used, 0 once it is gone.
double cpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's ")": utime and stime are the 12th and 13th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i)
        if (i >= 12)
            ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

TEST_F(CliTest, StopSignalEndsALiteralMarchWithinASecond)
{
    // The march toward the second disc takes hours at this launch radius,
    // without a disc placed: the stop is looked for inside the march.
    const pid_t child =
        spawnTool({"--engine", "literal", "--count", "3", "--radius", "1000000", "--launch-radius",
                   "100000000", "--precision", "double", "--seed", "1", "--stats"},
                  dir / "out", dir / "err");
    ASSERT_GT(child, 0);
    // Marching once it has worked a while: setting up takes milliseconds.
    for (int i = 0; i < 6000 && cpuSeconds(child) < 0.3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    const auto sent = std::chrono::steady_clock::now();
    int status = 0;
    pid_t ended = 0;
    // A bound against a hang, far beyond the second asked for.
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - sent < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - sent;
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_EQ(ended, child) << "still marching a minute after SIGTERM";
    EXPECT_LT(took.count(), 1.0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << slurp(dir / "err");
    EXPECT_EQ(slurp(dir / "out"), "");
}

TEST_F(CliTest, MeasuresLeaveTheAggregateAlone)
{
    const std::vector<std::vector<std::string>> extras = {
        {}, {"--stats"}, {"--stats", "--profile"}, {"--summary", "--jsonl", "runs.jsonl"}};
    std::vector<std::string> csvs;
    for (size_t i = 0; i < extras.size(); ++i) {
        const fs::path csv = dir / ("run" + std::to_string(i) + ".csv");
        std::vector<std::string> args = {"-e", "1", "-s", "7", "--csv", csv.string()};
        for (const std::string &extra : extras[i])
            args.push_back(extra == "runs.jsonl" ? (dir / extra).string() : extra);
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        csvs.push_back(slurp(csv));
    }
    ASSERT_GT(csvs[0].size(), 5000u * 10);
    for (size_t i = 1; i < csvs.size(); ++i)
        EXPECT_EQ(csvs[i], csvs[0]) << i;
}

TEST_F(CliTest, StandardOutputHasOneClaimantHoweverItIsNamed)
{
    const std::string out = (dir / "stdout").string(); // where run() sends standard output
    struct Case {
        std::vector<std::string> args;
        std::string output;  // standard output, if not run()'s file
        const char *refused; // the usage error, or nullptr
    };
    const Case cases[] = {
        {{"--csv", "-", "--stats"}, {}, "--csv - and --stats both want standard output"},
        {{"--csv", "/dev/stdout", "--stats"}, {}, "--csv /dev/stdout and --stats both want"},
        {{"--jsonl", "/dev/fd/1", "--summary"}, {}, "--jsonl /dev/fd/1 and --summary both want"},
        {{"--csv", "/proc/self/fd/1", "--jsonl", "-"}, {}, "--csv /proc/self/fd/1 and --jsonl -"},
        {{"--png", "/dev/stdout", "--stats"}, {}, "--png /dev/stdout and --stats both want"},
        // The very file standard output was sent to.
        {{"--csv", out, "--stats"}, {}, "both want standard output"},
        // One claimant, or the null device shared.
        {{"--csv", "/dev/stdout"}, {}, nullptr},
        {{"--csv", "/dev/null", "--stats"}, "/dev/null", nullptr},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"-e", "0", "-s", "1", "-n", "5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run(args, c.output);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        if (c.refused) {
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find(c.refused), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
        }
    }
    // The CSV through /dev/stdout is the one of --csv -.
    EXPECT_EQ(run({"-e", "0", "-s", "1", "-n", "5", "--csv", "/dev/stdout"}).out,
              run({"-e", "0", "-s", "1", "-n", "5", "--csv", "-"}).out);
}

TEST_F(CliTest, TwoOutputsNamingOneFileAreRefused)
{
    // In a folder that is not there: a clash let through fails at once
    // instead of growing millions of runs.
    const std::string d = dir.string() + "/none/";
    struct Case {
        std::vector<std::string> args;
        const char *name; // the file named twice, in the message
    };
    const Case cases[] = {
        {{"--csv", d + "same.txt", "--jsonl", d + "same.txt"}, "same.txt"},
        {{"--png", d + "x.png", "--svg", d + "x.png"}, "x.png"},
        {{"--png", d + "p.png", "--plot", d + "./p.png"}, "p.png"},
        {{"--jsonl", d + "p.svg", "--plot", d + "sub/../p.svg"}, "p.svg"},
        // After {seed} becomes each run's seed.
        {{"--runs", "3", "--seed", "1", "--csv", d + "a{seed}.txt", "--jsonl", d + "a2.txt"},
         "a2.txt"},
        {{"-r", "2", "-s", "7", "--csv", d + "{seed}.out", "--svg", d + "{seed}.out"}, "7.out"},
        {{"-r", "20", "-s", "1", "--csv", d + "a{seed}", "--png", d + "a1{seed}"}, "a11"},
        {{"-r", "5000000", "-s", "1", "--csv", d + "r{seed}.csv", "--jsonl", d + "r4999999.csv"},
         "r4999999.csv"},
        // Ten-digit seeds, up to the last: a fixed name one of them gives.
        {{"-r", "3", "-s", "4294967293", "--csv", d + "a{seed}.txt", "--jsonl",
          d + "a4294967295.txt"},
         "a4294967295.txt"},
        {{"-r", "2", "-s", "4294967294", "--csv", d + "7{seed}7", "--jsonl", d + "742949672957"},
         "742949672957"},
        {{"-r", "4294967295", "-s", "0", "--csv", d + "r{seed}.csv", "--jsonl",
          d + "r4294967294.csv"},
         "r4294967294.csv"},
        // After the geometry's fields are in.
        {{"--count", "20", "--csv", d + "a{count}.txt", "--jsonl", d + "a20.txt"}, "a20.txt"},
        {{"-e", "1", "-n", "7", "-r", "2", "-s", "1", "--csv", d + "{entry}{count}-{seed}", "--svg",
          d + "17-{seed}"},
         "17-1"},
        {{"--count", "20", "--deflection", "2.5", "--csv", d + "{deflection}{precision}", "--jsonl",
          d + "2.5single"},
         "2.5single"},
    };
    for (const Case &c : cases) {
        std::string shown;
        for (const auto &a : c.args)
            shown += a + " ";
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << r.err;
        EXPECT_NE(r.err.find(std::string("both name ") + d + c.name + "\n"), std::string::npos)
            << shown << r.err;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0) << shown;
    }
    // Names that only look alike are written.
    const std::string here = dir.string() + "/";
    const Result apart =
        run({"-e", "0", "-n", "20", "-r", "3", "-s", "5", "--csv", here + "a{seed}.txt", "--jsonl",
             here + "a2.txt", "--png", here + "a1{seed}.png", "--width", "40", "--height", "40"});
    EXPECT_EQ(apart.status, 0) << apart.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 7);
    // Nor does a ten-digit seed just before the runs' first.
    const Result before = run({"-e", "0", "-n", "20", "-r", "2", "-s", "4294967294", "--csv",
                               here + "b{seed}.txt", "--jsonl", here + "b4294967293.txt"});
    EXPECT_EQ(before.status, 0) << before.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 10);
}

TEST_F(CliTest, APlotsFolderIsCheckedBeforeAnythingIsGrown)
{
    const fs::path plot = dir / "no" / "p.png", jsonl = dir / "runs.jsonl";
    const Result r =
        run({"-e", "0", "-s", "1", "-r", "3", "--jsonl", jsonl.string(), "--plot", plot.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "haftperlen-cli: cannot write " + plot.string() + ": No such file or directory\n");
    // Refused before the runs: none was grown into the records.
    EXPECT_FALSE(fs::exists(jsonl));
}

// An entry's cluster that overflows a small picture is clipped at its edges,
// as the window draws it, never scaled: the description says no scale.
TEST_F(CliTest, AnEntrysPictureIsClippedNotScaled)
{
    const fs::path png = dir / "small.png", svg = dir / "small.svg";
    const Result r = run({"-e", "2", "-s", "3", "-n", "500", "--png", png.string(), "--svg",
                          svg.string(), "--width", "40", "--height", "30"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(slurp(png).find(std::string("tEXtDescription") + '\0' + "entry 2, seed 3"),
              std::string::npos);
    EXPECT_EQ(slurp(png).find("scaled"), std::string::npos);
    EXPECT_NE(slurp(svg).find("<desc>entry 2, seed 3: 501 discs of radius 2</desc>"),
              std::string::npos)
        << slurp(svg).substr(0, 400);
}

// The plain (tEXt) Description of a PNG and whether any of its texts is
// compressed, from its chunks.
struct PngText {
    std::string description;
    bool compressed = false;
};
PngText pngText(const std::string &png)
{
    PngText found;
    for (size_t at = 8; at + 12 <= png.size();) {
        const auto byte = [&](size_t i) {
            return static_cast<uint32_t>(static_cast<uint8_t>(png[i]));
        };
        const uint32_t length =
            byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        const std::string type = png.substr(at + 4, 4), data = png.substr(at + 8, length);
        found.compressed |= type == "zTXt" || type == "iTXt";
        if (type == "tEXt" && data.rfind(std::string("Description") + '\0', 0) == 0)
            found.description = data.substr(12);
        at += 12 + length;
    }
    return found;
}

// Every PNG names its run in plain text, where `strings run.png | grep seed`
// finds it: an entry's, a geometry's (longer than Qt would leave
// uncompressed), one scaled to fit.
TEST_F(CliTest, EveryPictureNamesItsRunInPlainText)
{
    struct Case {
        std::vector<std::string> args;
        std::string description;
    };
    const Case cases[] = {
        {{"-e", "1", "-s", "7", "-n", "100"}, "entry 1, seed 7"},
        {{"--count", "2000", "--radius", "1", "--launch-radius", "1500", "--deflection", "22.5",
          "-s", "7"},
         "count 2000, radius 1, launch radius 1500, deflection 22.5, single, seed 7"},
        {{"--count", "3000", "--radius", "2", "--launch", "lines", "-s", "3", "--width", "60",
          "--height", "40"},
         "count 3000, radius 2, launch radius " +
             std::to_string(aggregation::defaultLaunchRadius(3000, 2, 4500)) +
             ", deflection 45, single, contact nearest, launch lines, seed 3; scaled to "},
    };
    const fs::path png = dir / "run.png";
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--png", png.string()});
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const PngText text = pngText(slurp(png));
        EXPECT_EQ(text.description.rfind(c.description, 0), 0u) << text.description;
        EXPECT_FALSE(text.compressed);
    }
}

// A picture carries its entry and seed; a seed from the clock is told, and
// grows the same picture again.
TEST_F(CliTest, PicturesNameTheirRunAndAClockSeedIsTold)
{
    const fs::path png = dir / "clock.png", svg = dir / "clock.svg";
    const Result r = run({"-e", "2", "-n", "300", "--png", png.string(), "--svg", svg.string(),
                          "--width", "200", "--height", "150"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch told;
    ASSERT_TRUE(std::regex_match(r.err, told,
                                 std::regex("haftperlen-cli: seed ([0-9]+) from the "
                                            "clock\n")))
        << r.err;
    const std::string seed = told[1];
    const std::string name = "entry 2, seed " + seed;
    EXPECT_NE(slurp(png).find(std::string("tEXtDescription") + '\0' + name), std::string::npos);
    EXPECT_NE(slurp(svg).find("<desc>" + name + ": 301 discs of radius 2</desc>"),
              std::string::npos)
        << slurp(svg).substr(0, 400);

    const fs::path again = dir / "again.png";
    const Result same = run({"-e", "2", "-n", "300", "-s", seed, "--png", again.string(), "--width",
                             "200", "--height", "150"});
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_TRUE(same.err.empty()) << same.err;
    EXPECT_EQ(slurp(again), slurp(png));
}

// The geometry options, read exactly: each good command line grows the
// geometry it names (shown by the --limit refusal, which names it without
// growing anything), each bad one is one line and status 2, before anything
// is written.
TEST_F(CliTest, GeometryOptionsAreReadExactlyOrRefused)
{
    using aggregation::defaultLaunchRadius;
    const auto named = [](int32_t count, int32_t radius, int32_t launch, const char *degrees,
                          const char *precision) {
        return "count " + std::to_string(count) + ", radius " + std::to_string(radius) +
               ", launch radius " + std::to_string(launch) + ", deflection " + degrees + ", " +
               precision;
    };
    struct Good {
        std::vector<std::string> args;
        std::string geometry; // as the refusal names it
    };
    const Good good[] = {
        {{"--count", "20"}, named(20, 5, defaultLaunchRadius(20, 5, 4500), "45", "single")},
        {{"--radius", "2"}, named(1000, 2, defaultLaunchRadius(1000, 2, 4500), "45", "single")},
        {{"--count", "20", "--deflection", "12.34"},
         named(20, 5, defaultLaunchRadius(20, 5, 1234), "12.34", "single")},
        // 0.01 degrees takes a launch radius single precision cannot carry.
        {{"--count", "20", "--deflection", "0.01", "--precision", "double"},
         named(20, 5, defaultLaunchRadius(20, 5, 1), "0.01", "double")},
        {{"--count", "20", "--deflection", "90"},
         named(20, 5, defaultLaunchRadius(20, 5, 9000), "90", "single")},
        {{"--count", "20", "--deflection", "045.5"},
         named(20, 5, defaultLaunchRadius(20, 5, 4550), "45.5", "single")},
        {{"--count", "20", "--launch-radius", "20"}, named(20, 5, 20, "45", "single")},
        {{"--count", "1", "--launch-radius", "11"}, named(1, 5, 11, "45", "single")},
        {{"--count", "20", "--precision", "double"},
         named(20, 5, defaultLaunchRadius(20, 5, 4500), "45", "double")},
        {{"--count", "1000", "--precision", "double"}, named(1000, 5, 1000, "45", "double")},
        {{"--count", "2000", "--radius", "3", "--launch-radius", "1000"},
         named(2000, 3, 1000, "45", "single")},
        // A geometry equal to an entry's is that entry.
        {{"--count", "1000"}, "entry 0"},
        {{"--count", "80000", "--radius", "1"}, "entry 3"},
        {{"--radius", "3", "--count", "5000", "--launch-radius", "1000", "--deflection", "45.00",
          "--precision", "single"},
         "entry 1"},
        {{"--entry", "2"}, "entry 2"},
        {{}, "entry 0"},
        // The rules go with an entry, whose geometry is then no entry's.
        {{"--entry", "1", "--contact", "first"},
         named(5000, 3, 1000, "45", "single") + ", contact first, launch aimed"},
        {{"--count", "20", "--launch", "lines"},
         named(20, 5, defaultLaunchRadius(20, 5, aggregation::kEntryDeflection), "45", "single") +
             ", contact nearest, launch lines"},
        // Random lines use no deflection: it leaves their launch radius alone.
        {{"--count", "5000", "--radius", "1", "--deflection", "10", "--launch", "lines"},
         named(5000, 1, 400, "10", "single") + ", contact nearest, launch lines"},
        {{"--contact", "nearest", "--launch", "aimed"}, "entry 0"},
    };
    for (const Good &g : good) {
        std::vector<std::string> args = g.args;
        args.insert(args.end(), {"--limit", "2147483647", "--csv", (dir / "x.csv").string()});
        const Result r = run(args);
        EXPECT_EQ(r.status, 2) << g.geometry;
        EXPECT_TRUE(r.err.ends_with(" for " + g.geometry + "\n")) << g.geometry << ": " << r.err;
    }

    struct Bad {
        std::vector<std::string> args;
        const char *message; // in the one line
    };
    const Bad bad[] = {
        {{"--count", "20", "--deflection", "12.345"}, "--deflection: 12.345 is not degrees"},
        {{"--count", "20", "--deflection", "abc"}, "--deflection: abc is not degrees"},
        {{"--count", "20", "--deflection", "-5"}, "--deflection"},
        {{"--count", "20", "--deflection", "1e1"}, "--deflection: 1e1 is not degrees"},
        {{"--deflection", "0"}, "more than 0 and at most 90 degrees"},
        {{"--deflection", "90.01"}, "more than 0 and at most 90 degrees"},
        {{"--entry", "0", "--count", "20"}, "--entry and --count do not go together"},
        {{"--entry", "1", "--precision", "double"}, "--entry and --precision do not go together"},
        {{"--deflection", "45", "-e", "0"}, "--entry and --deflection do not go together"},
        {{"--count", "0"}, "--count"},
        {{"--count", "2147483647"}, "--count"},
        {{"--count", "20x"}, "--count"},
        {{"--radius", "0"}, "--radius"},
        {{"--launch-radius", "10"},
         "--launch-radius 10: the launch radius must be at least 4 * "
         "radius for more than one disc (20)"},
        {{"--launch-radius", "19"}, "--launch-radius 19: "},
        {{"--count", "1", "--launch-radius", "10"},
         "--launch-radius 10: the launch radius must be at least 2 * radius + 1 (11)"},
        {{"--count", "100000001"}, "--count: 100000001 is not in 1..100000000"},
        {{"--count", "20", "--deflection", "95"},
         "--deflection 95: the deflection must be more than 0 and at most 90 degrees"},
        {{"--count", "20", "--launch-radius", "20000"},
         "--launch-radius 20000: single precision carries launch radii up to 12582 px; give "
         "--precision double"},
        {{"--count", "1", "--radius", "3000"},
         "launch radius chosen for 1 disc of radius 3000 is 15000: give --precision double"},
        // A launch radius the tool chose is named with what it was chosen for.
        {{"--radius", "2000"},
         "single precision carries launch radii up to 12582 px, and the launch radius chosen "
         "for 1000 discs of radius 2000 is 316300: give --precision double or --launch-radius "
         "up to 12582"},
        // Below 45 degrees the chosen radius grows as 1 / sin D, and says so.
        {{"--count", "20", "--deflection", "0.01"},
         "single precision carries launch radii up to 12582 px, and the launch radius chosen "
         "for 20 discs of radius 5, deflection 0.01 is 810300: give --precision double or "
         "--launch-radius up to 12582"},
        // (--limit refuses at once, should the geometry pass.)
        {{"--count", "100000000", "--radius", "1", "--deflection", "0.01", "--precision", "double",
          "--limit", "2147483647"},
         "--launch-radius: give one for 100000000 discs of radius 1, deflection 0.01; the "
         "default would pass 100000000"},
        {{"--launch-radius", "0"}, "--launch-radius"},
        {{"--launch-radius", "0x100"}, "--launch-radius"},
        {{"--radius", "1000000000"}, "--launch-radius: give one"},
        {{"--count", "100000000", "--radius", "2001"},
         "--launch-radius: give one for 100000000 discs of radius 2001"},
        {{"--precision", "quad"}, "--precision"},
        {{"--contact", "last"}, "--contact"},
        {{"--launch", "circle"}, "--launch"},
        {{"--count", "20", "--limit", "21"}, "--limit: 21 not in 1..20 for count 20"},
        {{"--count", "20", "--csv", "a{entry}.csv"}, "--csv: {entry} in a{entry}.csv, but"},
    };
    for (const Bad &b : bad) {
        std::string shown;
        for (const auto &a : b.args)
            shown += a + " ";
        const Result r = run(b.args);
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_TRUE(r.out.empty()) << shown << r.out;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << r.err;
        EXPECT_EQ(r.err.rfind("haftperlen-cli: ", 0), 0u) << shown << r.err;
        EXPECT_NE(r.err.find(b.message), std::string::npos) << shown << r.err;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);
}

// A launch circle the cluster grows into ends the run early; that run is a
// failure, not a record of fewer discs than asked for.
TEST_F(CliTest, AClusterReachingTheLaunchCircleFailsItsRun)
{
    const fs::path d = dir;
    const Result r = run({"--count", "400", "--radius", "5", "--launch-radius", "30", "-s", "3",
                          "--jsonl", (d / "runs.jsonl").string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("the run of seed 3 failed: the cluster reached the launch circle after "),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(d / "runs.jsonl"));
}

// A geometry of the entries' launch circle and deflection with another count
// grows the entry's run cut at that count; its records and file names carry
// the geometry, and its entry is null.
TEST_F(CliTest, AGeometryReachesTheRunItsRecordsAndItsNames)
{
    const fs::path d = dir;
    const Result r =
        run({"--count", "40", "--radius", "3", "--launch-radius", "1000", "-s", "5", "-r", "2",
             "--jsonl",
             (d / "{count}-{radius}-{launch_radius}-{deflection}-{precision}.jsonl").string(),
             "--csv", (d / "g-{seed}-{count}.csv").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *name : {"40-3-1000-45-single.jsonl", "g-5-40.csv", "g-6-40.csv"})
        EXPECT_TRUE(fs::exists(d / name)) << name;
    const Result entry1 = run({"-e", "1", "-n", "40", "-s", "6", "--csv", "-"});
    ASSERT_EQ(entry1.status, 0) << entry1.err;
    EXPECT_EQ(slurp(d / "g-6-40.csv"), entry1.out);

    const std::vector<std::string> records = lines(slurp(d / "40-3-1000-45-single.jsonl"));
    ASSERT_EQ(records.size(), 2u);
    for (const std::string &line : records) {
        records::RunRecord record;
        std::string error;
        ASSERT_TRUE(records::readRecord(line, record, error)) << error;
        EXPECT_EQ(record.entry, std::nullopt) << line;
        EXPECT_EQ(record.geometry(),
                  (aggregation::Geometry{40, 3, 1000, 4500, aggregation::Precision::Single}));
        EXPECT_NE(line.find("{\"entry\": null, "), std::string::npos) << line;
    }
    // {entry} is there for the entries.
    ASSERT_EQ(
        run({"-e", "1", "-n", "10", "-s", "1", "--csv", (d / "e{entry}.csv").string()}).status, 0);
    EXPECT_TRUE(fs::exists(d / "e1.csv"));
}

// Runs of any launch radius and deflection, and in double precision, record
// their geometry and write their CSV in the precision they grew in.
TEST_F(CliTest, AnyGeometryAndDoublePrecisionRunsAreRecorded)
{
    const Result single =
        run({"--count", "50", "--radius", "3", "--deflection", "12.34", "-s", "7", "--stats"});
    ASSERT_EQ(single.status, 0) << single.err;
    records::RunRecord record;
    std::string error;
    ASSERT_TRUE(records::readRecord(single.out, record, error)) << error;
    EXPECT_EQ(record.geometry(),
              (aggregation::Geometry{50, 3, aggregation::defaultLaunchRadius(50, 3, 1234), 1234,
                                     aggregation::Precision::Single}));
    EXPECT_NE(single.out.find("\"deflection\": 12.34, "), std::string::npos) << single.out;

    const Result doubles = run({"--count", "50", "--radius", "3", "--precision", "double", "-s",
                                "7", "--stats", "--csv", (dir / "d.csv").string()});
    ASSERT_EQ(doubles.status, 0) << doubles.err;
    ASSERT_TRUE(records::readRecord(doubles.out, record, error)) << error;
    EXPECT_EQ(record.precision, aggregation::Precision::Double);
    EXPECT_EQ(record.count, 50);
    // Each coordinate in the shortest digits that read back as its double:
    // more than a single's nine significant digits somewhere.
    const std::vector<std::string> rows = lines(slurp(dir / "d.csv"));
    ASSERT_EQ(rows.size(), 52u);
    bool longer = false;
    for (size_t i = 1; i < rows.size(); ++i) {
        const std::string x = rows[i].substr(rows[i].find(',') + 1);
        longer = longer || x.find_first_of(',') > 11;
    }
    EXPECT_TRUE(longer) << rows[2];
}

// The contact and launch rules reach the run and its record: first contact
// leaves no overlaps, the nearest rule does.
TEST_F(CliTest, TheModelReachesTheRunAndItsRecord)
{
    for (const char *contact : {"nearest", "first"})
        for (const char *launch : {"aimed", "lines"}) {
            SCOPED_TRACE(std::string(contact) + " " + launch);
            const Result r = run({"--count", "2000", "--radius", "1", "--contact", contact,
                                  "--launch", launch, "-s", "3", "--stats"});
            ASSERT_EQ(r.status, 0) << r.err;
            records::RunRecord record;
            std::string error;
            ASSERT_TRUE(records::readRecord(r.out, record, error)) << error;
            EXPECT_EQ(aggregation::nameOf(record.contact), contact);
            EXPECT_EQ(aggregation::nameOf(record.launch), launch);
            EXPECT_EQ(record.version, HAFTPERLEN_VERSION);
            EXPECT_EQ(record.count, 2000);
            ASSERT_TRUE(record.measures.overlaps);
            if (std::string(contact) == "first")
                EXPECT_EQ(*record.measures.overlaps, 0);
            else
                EXPECT_GT(*record.measures.overlaps, 10);
        }
}

// summarize makes one summary per geometry, each the summary of its runs
// alone; runs of one geometry from an entry cut short and from --count are
// one ensemble (the same runs), so a seed in both is one run twice.
TEST_F(CliTest, SummarizeGroupsRecordsByGeometry)
{
    const fs::path a = dir / "a.jsonl", b = dir / "b.jsonl", mixed = dir / "mixed.jsonl";
    ASSERT_EQ(run({"--count", "30", "--radius", "3", "--launch-radius", "1000", "-s", "1", "-r",
                   "3", "--jsonl", a.string()})
                  .status,
              0);
    ASSERT_EQ(run({"--count", "40", "--radius", "3", "--launch-radius", "1000", "-s", "1", "-r",
                   "3", "--jsonl", b.string()})
                  .status,
              0);
    {
        std::ofstream out(mixed, std::ios::binary);
        const auto la = lines(slurp(a)), lb = lines(slurp(b));
        for (size_t i = 0; i < 3; ++i)
            out << lb[i] << '\n' << la[i] << '\n';
    }
    const Result both = run({"summarize", mixed.string()});
    ASSERT_EQ(both.status, 0) << both.err;
    // Two counts at one deflection are a sweep over the count, too short to
    // extrapolate: said once, and each line ends with its sweep members.
    const std::string tooShort =
        "haftperlen-cli: warning: no extrapolation of the local slope to infinite N: only ";
    std::string err = withoutProfileFitWarnings(both.err);
    const size_t at = err.find(tooShort);
    ASSERT_NE(at, std::string::npos) << both.err;
    err.erase(at, err.find('\n', at) + 1 - at);
    EXPECT_TRUE(err.empty()) << both.err;
    const Result alone[] = {run({"summarize", a.string()}), run({"summarize", b.string()})};
    const std::vector<std::string> got = lines(both.out);
    ASSERT_EQ(got.size(), 2u) << both.out;
    // In order of count: 30 discs of radius 3, then 40.
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(alone[i].status, 0) << alone[i].err;
        const size_t sweep = got[i].find(", \"sweep_point\": {");
        ASSERT_NE(sweep, std::string::npos) << got[i];
        EXPECT_EQ(got[i].substr(got[i].size() - 24), ", \"extrapolation\": null}") << i;
        EXPECT_EQ(got[i].substr(0, sweep) + "}\n", alone[i].out) << i;
    }
    EXPECT_NE(
        got[0].find("{\"entry\": null, \"radius\": 3, \"count\": 30, \"launch_radius\": "
                    "1000, \"deflection\": 45, \"precision\": \"single\", \"contact\": "
                    "\"nearest\", \"launch\": \"aimed\", \"motion\": \"ballistic\", \"stick\": 1, "
                    "\"versions\": [\"" HAFTPERLEN_VERSION "\"], \"runs\": 3, "),
        std::string::npos)
        << got[0];
    EXPECT_NE(
        got[1].find("{\"entry\": null, \"radius\": 3, \"count\": 40, \"launch_radius\": "
                    "1000, \"deflection\": 45, \"precision\": \"single\", \"contact\": "
                    "\"nearest\", \"launch\": \"aimed\", \"motion\": \"ballistic\", \"stick\": 1, "
                    "\"versions\": [\"" HAFTPERLEN_VERSION "\"], \"runs\": 3, "),
        std::string::npos)
        << got[1];

    // Entry 1 cut at 40 discs grows the same runs: one group, no entry named.
    const fs::path c = dir / "c.jsonl";
    ASSERT_EQ(run({"-e", "1", "-n", "40", "-s", "4", "--jsonl", c.string()}).status, 0);
    const Result joined = run({"summarize", b.string(), c.string()});
    ASSERT_EQ(joined.status, 0) << joined.err;
    ASSERT_EQ(lines(joined.out).size(), 1u) << joined.out;
    EXPECT_NE(joined.out.find("{\"entry\": null, \"radius\": 3, \"count\": 40, "),
              std::string::npos);
    EXPECT_NE(joined.out.find("\"runs\": 4, \"seed_first\": 1, \"seed_last\": 4"),
              std::string::npos)
        << joined.out;
    ASSERT_EQ(run({"-e", "1", "-n", "40", "-s", "2", "--jsonl", c.string()}).status, 0);
    const Result twice = run({"summarize", b.string(), c.string()});
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("c.jsonl:1: seed 2 appears again"), std::string::npos) << twice.err;

    // Groups that differ in count plot as a sweep over the count, beside the
    // same summaries.
    const Result swept = run({"summarize", mixed.string(), "--plot", (dir / "sweep.svg").string()});
    ASSERT_EQ(swept.status, 0) << swept.err;
    EXPECT_EQ(swept.out, both.out);
    const std::string sweepPlot = slurp(dir / "sweep.svg");
    EXPECT_NE(sweepPlot.find("counts 30–40, deflection 45, contact nearest, launch aimed, 6 runs"),
              std::string::npos);
    EXPECT_NE(sweepPlot.find("launch radius 1000"), std::string::npos);
    EXPECT_NE(sweepPlot.find("</svg>"), std::string::npos);
    // A sweep over the deflection names each point's launch radius: the
    // deflection acts through L sin D. The default grows below 45 degrees.
    for (const char *degrees : {"10", "45", "90"})
        ASSERT_EQ(run({"--count", "40", "--radius", "3", "--deflection", degrees, "-s", "1", "-r",
                       "2", "--jsonl", (dir / (std::string("e") + degrees)).string()})
                      .status,
                  0);
    const Result byDeflection =
        run({"summarize", (dir / "e10").string(), (dir / "e45").string(), (dir / "e90").string(),
             "--plot", (dir / "deflections.svg").string()});
    ASSERT_EQ(byDeflection.status, 0) << byDeflection.err;
    const std::string deflectionPlot = slurp(dir / "deflections.svg");
    EXPECT_NE(
        deflectionPlot.find("deflections 10–90, count 40, contact nearest, launch aimed, 6 runs"),
        std::string::npos);
    EXPECT_NE(deflectionPlot.find("launch radius 500 at 10°, 100 at 45° and 90°"),
              std::string::npos);
    // Groups that share their count and deflection have no axis to plot on:
    // refused before anything is written.
    const fs::path d = dir / "d.jsonl";
    ASSERT_EQ(run({"--count", "40", "--radius", "4", "--launch-radius", "1000", "-s", "1",
                   "--jsonl", d.string()})
                  .status,
              0);
    const Result plotted =
        run({"summarize", b.string(), d.string(), "--plot", (dir / "p.svg").string()});
    EXPECT_EQ(plotted.status, 2);
    EXPECT_TRUE(plotted.out.empty()) << plotted.out;
    EXPECT_EQ(std::count(plotted.err.begin(), plotted.err.end(), '\n'), 1) << plotted.err;
    EXPECT_NE(plotted.err.find("the records hold 2 geometries"), std::string::npos) << plotted.err;
    EXPECT_NE(plotted.err.find("neither in count alone nor in deflection alone"), std::string::npos)
        << plotted.err;
    EXPECT_FALSE(fs::exists(dir / "p.svg"));
    // A geometry that is no entry plots, named by its values.
    const Result noEntry = run({"summarize", b.string(), "--plot", (dir / "p.svg").string()});
    ASSERT_EQ(noEntry.status, 0) << noEntry.err;
    EXPECT_NE(slurp(dir / "p.svg")
                  .find("count 40, radius 3, launch radius 1000, deflection 45, single, seeds 1–3"),
              std::string::npos);
}

// Groups that differ along a sweep's axis and in anything else are no sweep:
// a sweep is one model and one radius. Summarizing them is a usage error
// naming what differs, before anything is written.
TEST_F(CliTest, GroupsThatFormNoSweepAreRefused)
{
    using Args = std::vector<std::string>;
    struct Case {
        std::vector<Args> groups; // each with --seed 1 --runs 2, and --radius 2 unless given
        const char *differ;
    };
    const Args L = {"--launch-radius", "1000"};
    const auto with = [](Args a, const Args &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {{with({"--count", "30", "--radius", "3"}, L), with({"--count", "40"}, L)},
         "count (30, 40) and radius (3, 2)"},
        {{with({"--count", "30", "--contact", "first"}, L), with({"--count", "40"}, L)},
         "count (30, 40) and contact (first, nearest)"},
        {{with({"--count", "30", "--deflection", "30"}, L), with({"--count", "40"}, L)},
         "count (30, 40) and deflection (30, 45)"},
        {{with({"--count", "30"}, L), with({"--count", "40", "--precision", "double"}, L)},
         "count (30, 40) and precision (single, double)"},
        // Random lines use no deflection: their group is named at 45.
        {{{"--count", "30", "--deflection", "60", "--launch", "lines"},
          {"--count", "30", "--deflection", "30", "--contact", "first"}},
         "launch_radius (100, 200), deflection (45, 30), contact (nearest, first) and launch "
         "(lines, aimed)"},
        // One count at two launch radii: no count once in the sweep.
        {{with({"--count", "30"}, L),
          {"--count", "30", "--launch-radius", "2000"},
          with({"--count", "40"}, L)},
         "count (30, 40) and launch_radius (1000, 2000)"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> summarize = {"summarize"};
        for (size_t i = 0; i < c.groups.size(); ++i) {
            fs::path file = dir / "g";
            file += std::to_string(i) + ".jsonl";
            Args args = with(c.groups[i], {"--seed", "1", "--runs", "2", "--jsonl", file.string()});
            if (std::find(args.begin(), args.end(), "--radius") == args.end())
                args.insert(args.end(), {"--radius", "2"});
            ASSERT_EQ(run(args).status, 0);
            summarize.push_back(file.string());
        }
        for (const bool plot : {false, true}) {
            std::vector<std::string> args = summarize;
            if (plot)
                args.insert(args.end(), {"--plot", (dir / "p.svg").string()});
            const Result r = run(args);
            EXPECT_EQ(r.status, 2) << c.differ;
            EXPECT_TRUE(r.out.empty()) << r.out;
            EXPECT_EQ(r.err, "haftperlen-cli: summarize: the records hold " +
                                 std::to_string(c.groups.size()) + " geometries that differ in " +
                                 c.differ +
                                 ": they form no sweep, which is one model and one radius over "
                                 "the count or the deflection alone (the launch radius may "
                                 "follow it); summarize them apart\n");
            EXPECT_FALSE(fs::exists(dir / "p.svg"));
        }
    }
}

// A run that is no entry plots like an entry's, its titles and the file's
// description naming its geometry and seeds.
TEST_F(CliTest, PlotsOfAnyGeometryNameIt)
{
    // Launch radius 1000 and deflection 45: grown by every version of the model.
    const std::string geometry = "count 300, radius 4, launch radius 1000, deflection 45, single";
    struct Case {
        std::vector<std::string> runs;
        const char *file;
        std::string named;
    };
    const Case cases[] = {
        {{"-s", "7"}, "one.svg", geometry + ", seed 7"},
        {{"-s", "7", "-r", "3"}, "many.svg", geometry + ", seeds 7–9"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{
            "--count",         "300",  "--radius", "4",
            "--launch-radius", "1000", "--plot",   (dir / c.file).string()};
        args.insert(args.end(), c.runs.begin(), c.runs.end());
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << c.file << r.err;
        const std::string bytes = slurp(dir / c.file);
        EXPECT_NE(bytes.find(c.named), std::string::npos) << c.file;
        EXPECT_EQ(bytes.find("entry 0"), std::string::npos) << c.file;
    }
}

// A brace in a file name is a field the tool fills in, or a mistake: an
// unknown field, a brace that opens or closes none, and {seed} in a file
// that every run shares are refused before anything is grown.
TEST_F(CliTest, FileNameFieldsAreKnownAndMeanSomething)
{
    const std::string d = dir.string() + "/";
    struct Bad {
        std::vector<std::string> args;
        std::string message; // after "haftperlen-cli: "
    };
    const Bad bad[] = {
        {{"--csv", d + "x-{foo}-{seed}.csv"},
         "--csv: " + d + "x-{foo}-{seed}.csv: {foo} is no field (they are {seed}, "},
        {{"--png", d + "{SEED}.png"}, "--png: " + d + "{SEED}.png: {SEED} is no field"},
        {{"--csv", d + "x-{seed.csv"}, "--csv: " + d + "x-{seed.csv: a { that is not closed"},
        {{"--csv", d + "{{seed}}.csv"}, "--csv: " + d + "{{seed}}.csv: a { that is not closed"},
        {{"--svg", d + "x}.svg"}, "--svg: " + d + "x}.svg: a } that closes no {"},
        {{"-r", "3", "--jsonl", d + "r{seed}.jsonl"},
         "--jsonl: " + d + "r{seed}.jsonl: {seed} means nothing here, one file for every run"},
        {{"--plot", d + "p{seed}.png"}, "--plot: " + d + "p{seed}.png: {seed} means nothing here"},
        {{"--jsonl", d + "{count}{}.jsonl"}, "--jsonl: " + d + "{count}{}.jsonl: {} is no field"},
    };
    for (const Bad &b : bad) {
        const Result r = run(b.args);
        EXPECT_EQ(r.status, 2) << b.message;
        EXPECT_EQ(r.err.rfind("haftperlen-cli: " + b.message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);
    // Every field in a per-run name, and the shared ones in a shared name.
    const Result good =
        run({"--count", "30", "--radius", "3", "-s", "4", "-r", "2", "--csv",
             d + "{seed}-{count}-{radius}-{launch_radius}-{deflection}-{precision}.csv", "--jsonl",
             d + "{count}-{precision}.jsonl"});
    ASSERT_EQ(good.status, 0) << good.err;
    for (const char *name :
         {"4-30-3-100-45-single.csv", "5-30-3-100-45-single.csv", "30-single.jsonl"})
        EXPECT_TRUE(fs::exists(dir / name)) << name;
}

// The smallest launch radius is the one at which a second disc can be placed:
// 4R for more than one disc (below, every run ends after its first), 2R + 1
// for one. Both edges, through the tool.
TEST_F(CliTest, LaunchRadiiNoRunCanGrowAreRefused)
{
    struct Case {
        std::string count, radius, launch;
        int status;
    };
    const Case cases[] = {
        {"2", "5", "19", 2}, {"2", "5", "20", -1}, {"1", "5", "10", 2}, {"1", "5", "11", 0},
        {"2", "1", "3", 2},  {"2", "1", "4", -1},  {"1", "1", "3", 0},
    };
    for (const Case &c : cases) {
        const std::string shown = c.count + " of radius " + c.radius + " at " + c.launch;
        const Result r = run({"--count", c.count, "--radius", c.radius, "--launch-radius", c.launch,
                              "-s", "1", "--stats"});
        if (c.status == 2) {
            EXPECT_EQ(r.status, 2) << shown << r.err;
            EXPECT_NE(r.err.find("--launch-radius " + c.launch +
                                 ": the launch radius must be "
                                 "at least"),
                      std::string::npos)
                << shown << r.err;
        } else if (c.status == 0) {
            EXPECT_EQ(r.status, 0) << shown << r.err;
        } else {
            // Taken: grown, whether or not the cluster reaches the circle.
            EXPECT_NE(r.status, 2) << shown << r.err;
        }
    }
}

// The fit range goes where a profile is fitted, and "RMIN," leaves it open
// above.
TEST_F(CliTest, TheFitRangeGoesWhereAProfileIsFittedAndMayBeOpenAbove)
{
    // 5 runs: the fewest a profile fit takes.
    const Result open = run({"-s", "1", "-r", "5", "--summary", "--fit-range", "5,"});
    ASSERT_EQ(open.status, 0) << open.err;
    const Result closed = run({"-s", "1", "-r", "5", "--summary", "--fit-range", "5,1e300"});
    ASSERT_EQ(closed.status, 0) << closed.err;
    EXPECT_NE(open.out.find("\"profile_fit\": {\"r_min\": 25.92"), std::string::npos) << open.out;
    const auto fit = [](const std::string &summary) {
        return summary.substr(summary.find("\"profile_fit\""));
    };
    // No radius lies beyond 1e300: the same fit as an open range.
    EXPECT_EQ(fit(withoutTiming(open.out)), fit(withoutTiming(closed.out)));
    EXPECT_EQ(
        run({"-s", "1", "-r", "2", "--plot", (dir / "p.png").string(), "--fit-range", "5,"}).status,
        0);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-s", "1", "--fit-range", "5,10"},
          {"-s", "1", "-r", "2", "--jsonl", (dir / "r.jsonl").string(), "--fit-range", "5,"},
          {"-s", "1", "--plot", (dir / "one.png").string(), "--fit-range", "5,10"}}) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 2) << args.size() << r.err;
        EXPECT_NE(r.err.find("--fit-range goes with --summary or with the --plot of more than "
                             "one run"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "r.jsonl"));
    EXPECT_FALSE(fs::exists(dir / "one.png"));
}

// A run that reached the launch circle would reach it again: the advice to go
// on skips its seed, and following it never meets that seed again.
TEST_F(CliTest, TheAdviceAfterALaunchCircleFailureGoesOn)
{
    const std::regex advice("to go on without seed ([0-9]+): --seed ([0-9]+) --runs ([0-9]+)");
    std::vector<std::string> args = {
        "--count", "1000", "--radius", "5",  "--launch-radius", "350",
        "-s",      "1",    "-r",       "40", "--jsonl",         (dir / "r.jsonl").string()};
    uint64_t failed = 0;
    int followed = 0;
    for (;; ++followed) {
        ASSERT_LT(followed, 40);
        const Result r = run(args);
        if (r.status == 0)
            break;
        ASSERT_EQ(r.status, 1) << r.err;
        ASSERT_NE(r.err.find("failed: the cluster reached the launch circle after "),
                  std::string::npos)
            << r.err;
        std::smatch m;
        if (!std::regex_search(r.err, m, advice)) {
            // The last seed failed: nothing is left to go on with.
            EXPECT_NE(r.err.find(" was the last\n"), std::string::npos) << r.err;
            break;
        }
        const uint64_t seed = std::stoull(m[1]), next = std::stoull(m[2]);
        EXPECT_GT(seed, failed) << r.err;
        EXPECT_EQ(next, seed + 1) << r.err;
        EXPECT_EQ(next + std::stoull(m[3]), 41u) << r.err; // the same last seed, 40
        failed = seed;
        args[7] = m[2];
        args[9] = m[3];
        std::string name = "r";
        name += m[2];
        name += ".jsonl";
        args[11] = (dir / name).string();
    }
    EXPECT_GT(followed, 0); // the ensemble did fail, at seed 2 first
}

// Messages say "1 seed", "1 run" and name standard input; a radius without
// a density profile is named as the cause, not --stats.
TEST_F(CliTest, MessagesCountInWordsAndNameTheirCause)
{
    const fs::path a = dir / "a.jsonl", b = dir / "b.jsonl", empty = dir / "empty";
    ASSERT_EQ(run({"-s", "1", "--jsonl", a.string()}).status, 0);
    ASSERT_EQ(run({"-s", "3", "--jsonl", b.string()}).status, 0);
    const Result gap = run({"summarize", a.string(), b.string()});
    EXPECT_EQ(gap.status, 0) << gap.err;
    EXPECT_EQ(gap.err, "haftperlen-cli: warning: 1 seed missing between 1 and 3: 2\n"
                       "haftperlen-cli: warning: no profile fit: only 2 runs carry a density "
                       "profile; the fit weighs the radii by their covariance over the runs and "
                       "needs 5\n");
    std::ofstream(b) << run({"-s", "5", "--stats"}).out;
    const Result one = run({"summarize", b.string()});
    EXPECT_NE(one.err.find("warning: 1 of 1 run carries no density_profile (--stats without "
                           "--profile?)"),
              std::string::npos)
        << one.err;
    std::ofstream{empty};
    const Result none = run({"summarize", "-"}, {}, empty.string());
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "haftperlen-cli: no runs in standard input\n");

    ASSERT_EQ(
        run({"--count", "15", "--radius", "4", "-s", "1", "-r", "2", "--jsonl", a.string()}).status,
        0);
    const Result radius = run({"summarize", a.string()});
    EXPECT_EQ(radius.status, 0) << radius.err;
    EXPECT_EQ(radius.err, "haftperlen-cli: warning: no density profile for 15 discs of radius 4: "
                          "its outer radius, 0.93 * RADIUS * sqrt(count) to two digits, is not "
                          "beyond 4 * RADIUS, so the summary has no mean profile and no fit\n");
}

// A sweep's group whose runs share no radius with a local slope has no point
// on that panel: summarize says which group, rather than drop it unseen.
TEST_F(CliTest, ASweepSaysWhichGroupAPanelLeavesOut)
{
    const fs::path small = dir / "small.jsonl", large = dir / "large.jsonl";
    ASSERT_EQ(
        run({"--count", "3", "--radius", "5", "-s", "1", "-r", "2", "--jsonl", small.string()})
            .status,
        0);
    ASSERT_EQ(
        run({"--count", "300", "--radius", "5", "-s", "1", "-r", "2", "--jsonl", large.string()})
            .status,
        0);
    const Result r =
        run({"summarize", small.string(), large.string(), "--plot", (dir / "sweep.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("haftperlen-cli: warning: count 3, radius 5, launch radius 100, "
                         "deflection 45, single: no radius has a local slope of N(r) in all its "
                         "runs; the sweep's local slope panel leaves it out\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(withoutProfileFitWarnings(r.err).find("count 300"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir / "sweep.png"));
}
