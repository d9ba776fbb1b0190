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
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "aggregation/state_hash.h"
#include "analysis/measures.h"
#include "records/keys.h"
#include "records/run_record.h"
#include "tests/golden_runs.h"
#include "tests/support.h"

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
    // standard input from `in` if given.
    Result run(const std::vector<std::string> &args, const std::string &out = {},
               const std::string &in = {})
    {
        std::string command = std::string("'") + HAFTPERLEN_CLI + "'";
        for (const std::string &a : args)
            command += " '" + a + "'";
        command += " >'" + (out.empty() ? (dir / "stdout").string() : out) + "' 2>'" +
                   (dir / "stderr").string() + "'";
        if (!in.empty())
            command += " <'" + in + "'";
        const int raw = std::system(command.c_str());
        Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "stdout"),
                 slurp(dir / "stderr")};
        fs::remove(dir / "stdout");
        fs::remove(dir / "stderr");
        return r;
    }

    fs::path dir;
};

// The text with the timing fields' values, which differ from run to run, blanked.
std::string withoutTiming(const std::string &text)
{
    static const std::regex timing("\"(seconds|runs_per_second)\": [0-9.]+");
    return std::regex_replace(text, timing, "\"$1\": _");
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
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
        const std::string name(aggregation::engineName(engine));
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
        EXPECT_NEAR(record.maxDistance, analysis::maxDistance(discs), 5e-7) << name;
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
        {"--summary", "--fit-range", "5,"},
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
    for (const char *option : {"--entry", "--seed", "--limit", "--engine", "--csv", "--stats",
                               "--runs", "--jobs", "--jsonl", "--summary", "--profile", "--plot",
                               "--png", "--svg", "--fit-range", "summarize"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const Result summarizeHelp = run({"summarize", "--help"});
    EXPECT_EQ(summarizeHelp.status, 0);
    EXPECT_NE(summarizeHelp.out.find("FILE"), std::string::npos) << summarizeHelp.out;
    EXPECT_NE(summarizeHelp.out.find("--fit-range"), std::string::npos) << summarizeHelp.out;
    EXPECT_NE(summarizeHelp.out.find("\nUsage: haftperlen-cli summarize "), std::string::npos)
        << summarizeHelp.out;
    const Result version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("haftperlen-cli ", 0), 0u) << version.out;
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
    // Another entry with the same count, and the same entry with another count.
    const std::string other = run({"-e", "1", "-s", "42", "-n", "1000", "--stats"}).out;
    const std::string shorter = run({"-e", "0", "-s", "42", "-n", "50", "--stats"}).out;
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
        {"other entry", other,
         "b.jsonl:1: entry 1 with 1000 discs differs from entry 0 with 1000 discs at "},
        {"other count", shorter, "b.jsonl:1: entry 0 with 50 discs differs"},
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
    const fs::path a = dir / "a.jsonl", padded = dir / "padded.jsonl";
    ASSERT_EQ(run({"-e", "0", "-s", "40", "-r", "2", "--jsonl", a.string()}).status, 0);
    std::ofstream(padded, std::ios::binary) << slurp(a) << "\n \r\n\n";
    const Result file = run({"summarize", a.string()});
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_NE(file.out.find("\"runs\": 2,"), std::string::npos) << file.out;
    for (const auto &[what, result] :
         {std::pair{"blank lines at the end", run({"summarize", padded.string()})},
          {"standard input", run({"summarize", "-"}, {}, a.string())}}) {
        EXPECT_EQ(result.status, 0) << what << result.err;
        EXPECT_TRUE(result.err.empty()) << what << result.err;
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
    EXPECT_EQ(std::count(mixed.err.begin(), mixed.err.end(), '\n'), 1) << mixed.err;
    EXPECT_NE(mixed.err.find("warning: 3 of 5 runs carry no density_profile"), std::string::npos)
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
}

TEST_F(CliTest, StopSignalLeavesWholeLinesAndTheSummary)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        const fs::path jsonl = dir / "runs.jsonl", out = dir / "summary.json";
        fs::remove(jsonl);
        const std::string jsonlArg = jsonl.string();
        std::vector<std::string> args = {HAFTPERLEN_CLI, "-e",       "3",  "-s", "1",
                                         "-r",           "1000",     "-j", "2",  "--jsonl",
                                         jsonlArg,       "--summary"};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t child;
        ASSERT_EQ(posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&files);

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
    }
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
