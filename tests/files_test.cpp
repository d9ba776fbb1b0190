// SPDX-License-Identifier: GPL-3.0-or-later
// The checked write and the whole-line files: what they replace, what they
// write into as it is, and what a failure or a signal leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "files/atomic_file.h"
#include "files/csv.h"
#include "files/line_file.h"
#include "files/number_text.h"
#include "tests/private_mount.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const fs::path &path, const std::string &contents, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary) << contents;
    fs::permissions(path, static_cast<fs::perms>(mode));
}

// Every name in `dir`, hidden ones too, sorted.
std::vector<std::string> names(const fs::path &dir)
{
    std::vector<std::string> out;
    for (const auto &entry : fs::directory_iterator(dir))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

mode_t modeOf(const fs::path &path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// All a descriptor gives until its writers are gone.
std::string readAll(int fd)
{
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    return out;
}

std::string longName(char fill, const std::string &extension)
{
    return std::string(252 - extension.size(), fill) + extension;
}

// A child process, ended and waited for however the test ends.
struct Child {
    pid_t pid = -1;
    ~Child()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Waits for its end; its status.
    int wait()
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
};

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("haftperlen-files-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        if (mounted)
            ::umount2(dir.c_str(), MNT_DETACH);
        fs::remove_all(dir);
    }

    // `dir` becomes a tmpfs of `size` in a mount namespace of this process's own.
    bool privateTmpfs(const std::string &size)
    {
        std::string error = testing_support::enterPrivateMountNamespace();
        if (error.empty())
            error = testing_support::mountTmpfs(dir.string(), size);
        if (!error.empty()) {
            skipReason = error;
            return false;
        }
        mounted = true;
        return true;
    }

    fs::path dir;
    bool mounted = false;
    std::string skipReason;
};

} // namespace

// Each kind of target: what the write leaves in the folder, and what arrives.
TEST_F(FilesTest, ReplacesRegularFilesAndWritesIntoWhatIsNot)
{
    const std::string contents = "index,x,y\n0,0,0\n1,10.5,-3\n";
    const mode_t umask = ::umask(022);
    ::umask(umask);
    struct Case {
        const char *what;
        // Prepares the target in `dir` (and `other`); the name to write to.
        std::function<std::string(const fs::path &dir, const fs::path &other)> prepare;
        // The folders and what each must hold afterwards, hidden names too.
        std::vector<std::string> inDir, inOther;
        const char *read;         // where the contents arrive, in `dir` or `other`
        mode_t type, permissions; // of the name written to, as lstat sees it
    };
    const Case cases[] = {
        {"a new file",
         [](const fs::path &d, const fs::path &) { return (d / "new.csv").string(); },
         {"new.csv"},
         {},
         "new.csv",
         S_IFREG,
         0666 & ~umask},
        {"a file of mode 600 keeps it",
         [](const fs::path &d, const fs::path &) {
             put(d / "own.csv", "old\n", 0600);
             return (d / "own.csv").string();
         },
         {"own.csv"},
         {},
         "own.csv",
         S_IFREG,
         0600},
        {"a file of mode 664 keeps it, whatever the umask",
         [](const fs::path &d, const fs::path &) {
             put(d / "group.csv", "old\n", 0664);
             return (d / "group.csv").string();
         },
         {"group.csv"},
         {},
         "group.csv",
         S_IFREG,
         0664},
        {"a symbolic link keeps pointing at its file, which is replaced",
         [](const fs::path &d, const fs::path &o) {
             put(o / "real.csv", "old\n", 0640);
             fs::create_symlink("../other/real.csv", d / "link.csv");
             return (d / "link.csv").string();
         },
         {"link.csv"},
         {"real.csv"},
         "../other/real.csv",
         S_IFLNK,
         0777},
        {"a dangling link gets its file",
         [](const fs::path &d, const fs::path &o) {
             fs::create_symlink(o / "made.csv", d / "dangling.csv");
             return (d / "dangling.csv").string();
         },
         {"dangling.csv"},
         {"made.csv"},
         "../other/made.csv",
         S_IFLNK,
         0777},
        {"a name of 252 characters",
         [](const fs::path &d, const fs::path &) {
             put(d / longName('n', ".csv"), "old\n", 0600);
             return (d / longName('n', ".csv")).string();
         },
         {longName('n', ".csv")},
         {},
         nullptr, // the name itself
         S_IFREG,
         0600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir / "d");
        fs::create_directories(dir / "other");
        const std::string path = c.prepare(dir / "d", dir / "other");
        ASSERT_EQ(files::writeFileAtomically(path, contents), "");
        EXPECT_EQ(names(dir / "d"), c.inDir);
        EXPECT_EQ(names(dir / "other"), c.inOther);
        EXPECT_EQ(slurp(c.read ? dir / "d" / c.read : fs::path(path)), contents);
        EXPECT_EQ(modeOf(path) & S_IFMT, c.type);
        EXPECT_EQ(modeOf(path) & 07777, c.permissions);
        if (c.type == S_IFLNK) {
            EXPECT_EQ(fs::read_symlink(path).filename(), fs::path(c.read).filename());
            EXPECT_EQ(modeOf(fs::canonical(path)) & 07777,
                      std::string(c.read).find("made") != std::string::npos ? 0666 & ~umask
                                                                            : mode_t{0640});
        }
    }
}

TEST_F(FilesTest, FifosAndDescriptorsAreWrittenIntoNotReplaced)
{
    const std::string contents(100000, 'x'); // more than a pipe holds at once
    // A FIFO, read as it is written; the FIFO stays. Its reader is there
    // first, and a writer of the test's own until the write is done: a write
    // that replaced the FIFO leaves an empty read, not a wait.
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int readFd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readFd, 0);
    const int holdFd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(holdFd, 0);
    ASSERT_EQ(::fcntl(readFd, F_SETFL, 0), 0);
    std::string arrived;
    std::thread reader([&] { arrived = readAll(readFd); });
    EXPECT_EQ(files::writeFileAtomically(fifo.string(), contents), "");
    ::close(holdFd);
    reader.join();
    ::close(readFd);
    EXPECT_EQ(arrived, contents);
    EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
    EXPECT_EQ(names(dir), std::vector<std::string>{"fifo"});

    // A pipe's and a socket's end named as /dev/fd/N, as a shell's process
    // substitution names them: open(2) cannot reach a socket again.
    for (const bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "socket" : "pipe");
        int ends[2];
        ASSERT_EQ(socket ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : ::pipe(ends), 0);
        const int readEnd = ends[0], writeEnd = ends[1];
        std::string got;
        std::thread drain([&] { got = readAll(readEnd); });
        EXPECT_EQ(files::writeFileAtomically("/dev/fd/" + std::to_string(writeEnd), contents), "");
        ::close(writeEnd);
        drain.join();
        ::close(readEnd);
        EXPECT_EQ(got, contents);
    }
    EXPECT_NE(files::writeFileAtomically("/dev/fd/999", "x"), "");
}

// On a full disc, past the file-size limit, and into a device that refuses:
// one line naming the cause, and the earlier file as it was.
TEST_F(FilesTest, AFailedWriteKeepsTheEarlierFileAndLeavesNoTemporary)
{
    if (!privateTmpfs("64k"))
        GTEST_SKIP() << skipReason;
    const std::string old = "OLD contents\n";
    const fs::path file = dir / "run.csv";
    put(file, old, 0600);
    const std::string big(256 * 1024, 'x');
    EXPECT_EQ(files::writeFileAtomically(file.string(), big),
              "cannot write " + file.string() + ": No space left on device");
    EXPECT_EQ(slurp(file), old);
    EXPECT_EQ(modeOf(file) & 07777, 0600u);
    EXPECT_EQ(names(dir), std::vector<std::string>{"run.csv"});
    // What fits is written.
    EXPECT_EQ(files::writeFileAtomically(file.string(), "new\n"), "");
    EXPECT_EQ(slurp(file), "new\n");

    // Device nodes made inside this private tmpfs: the machine's own are
    // never touched, even by a write that wrongly replaces them.
    const fs::path null = dir / "null", full = dir / "full";
    ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    EXPECT_EQ(files::writeFileAtomically(null.string(), big), "");
    EXPECT_EQ(files::writeFileAtomically(full.string(), "x"),
              "cannot write " + full.string() + ": No space left on device");
    files::LineFile lines;
    ASSERT_EQ(lines.open(full.string()), "");
    EXPECT_EQ(lines.append("{}\n"), "cannot write " + full.string() + ": No space left on device");
    for (const fs::path &device : {null, full})
        EXPECT_TRUE(S_ISCHR(modeOf(device))) << device;
    EXPECT_EQ(names(dir), (std::vector<std::string>{"full", "null", "run.csv"}));
}

namespace {

// What `write` reports in a child process limited to files of 32 KiB,
// SIGXFSZ ignored as the programs do, so that write(2) fails.
std::string underTheFileSizeLimit(const std::function<std::string()> &write)
{
    int report[2];
    if (::pipe(report) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        files::guardTemporaries();
        const rlimit limit{32 * 1024, 32 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string error = write();
        [[maybe_unused]] const ssize_t n = ::write(report[1], error.data(), error.size());
        ::_exit(0);
    }
    ::close(report[1]);
    const std::string error = child > 0 ? readAll(report[0]) : "fork failed";
    ::close(report[0]);
    int status = 0;
    if (child > 0 && (::waitpid(child, &status, 0) != child || !WIFEXITED(status)))
        return "the writer ended by signal " + std::to_string(WTERMSIG(status));
    return error;
}

} // namespace

TEST_F(FilesTest, PastTheFileSizeLimitTheWriteFailsAndIsReported)
{
    const fs::path file = dir / "run.png";
    put(file, "OLD\n");
    EXPECT_EQ(underTheFileSizeLimit([&] {
                  return files::writeFileAtomically(file.string(), std::string(100000, 'x'));
              }),
              "cannot write " + file.string() + ": File too large");
    EXPECT_EQ(slurp(file), "OLD\n");
    EXPECT_EQ(names(dir), std::vector<std::string>{"run.png"});
}

// A line file at the file-size limit: a line that is written only in part
// is taken back, and the whole lines before it stay, byte for byte.
TEST_F(FilesTest, ALineCutByTheFileSizeLimitLeavesTheWholeLinesBeforeIt)
{
    const fs::path file = dir / "runs.jsonl";
    const std::string line(10000, 'x'), longer(20000, 'y');
    EXPECT_EQ(underTheFileSizeLimit([&] {
                  files::LineFile lines;
                  std::string error = lines.open(file.string());
                  // Two whole lines, then one that the limit cuts after 12768 bytes.
                  for (const std::string *l : {&line, &line, &longer})
                      if (error.empty())
                          error = lines.append(*l + "\n");
                  return error;
              }),
              "cannot write " + file.string() + ": File too large");
    EXPECT_EQ(slurp(file), line + "\n" + line + "\n");
}

// A process ended by a signal in the middle of a write leaves the earlier
// file and no temporary; the temporary is hidden and its name fits even
// beside a name of 252 characters.
TEST_F(FilesTest, ASignalMidWriteRemovesTheTemporary)
{
    const std::string name = longName('p', ".png");
    const fs::path file = dir / name;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        put(file, "OLD\n");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        Child child;
        child.pid = ::fork();
        ASSERT_GE(child.pid, 0);
        if (child.pid == 0) {
            files::guardTemporaries();
            files::AtomicFile out(file.string());
            if (!out.open().empty() || !out.write("half a picture").empty())
                ::_exit(3);
            [[maybe_unused]] const ssize_t n = ::write(ready[1], "w", 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        // The temporary is there, hidden, beside the file.
        const std::vector<std::string> during = names(dir);
        ASSERT_EQ(during.size(), 2u);
        const std::string &temporary = during[0] == name ? during[1] : during[0];
        EXPECT_EQ(temporary.front(), '.');
        EXPECT_LE(temporary.size(), 255u);
        EXPECT_EQ(slurp(dir / temporary), "half a picture");

        ASSERT_EQ(::kill(child.pid, signal), 0);
        const int status = child.wait();
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(names(dir), std::vector<std::string>{name});
        EXPECT_EQ(slurp(file), "OLD\n");
    }
}

TEST_F(FilesTest, ALineFileKeepsTheEarlierFileUntilItsFirstLineAndHasOneWriter)
{
    const fs::path path = dir / "runs.jsonl";
    put(path, "{\"old\": 1}\n");
    {
        files::LineFile first;
        ASSERT_EQ(first.open(path.string()), "");
        EXPECT_EQ(slurp(path), "{\"old\": 1}\n");
        // A second writer, in this process or another, is refused.
        files::LineFile second;
        EXPECT_EQ(second.open(path.string()),
                  "cannot write " + path.string() + ": another process is writing to it");
        EXPECT_EQ(first.append("{\"seed\": 1}\n"), "");
        EXPECT_EQ(first.append("{\"seed\": 2}\n"), "");
        EXPECT_EQ(slurp(path), "{\"seed\": 1}\n{\"seed\": 2}\n");
    }
    // Free again once the writer is done; a file made and never written goes.
    {
        files::LineFile again;
        EXPECT_EQ(again.open(path.string()), "");
        files::LineFile made;
        EXPECT_EQ(made.open((dir / "new.jsonl").string()), "");
        EXPECT_TRUE(fs::exists(dir / "new.jsonl"));
    }
    EXPECT_EQ(slurp(path), "{\"seed\": 1}\n{\"seed\": 2}\n");
    EXPECT_EQ(names(dir), std::vector<std::string>{"runs.jsonl"});
}

// The CSV of a double run: every coordinate in the shortest digits that read
// back as the identical double; a single run's stays in singles' digits.
TEST(AggregateCsv, DoublesRoundTripInTheirShortestDigits)
{
    const double third = 1.0 / 3.0;
    const std::vector<aggregation::TPERLE64> discs{
        {0.0, -0.0, false, 0.0},
        {0.1, third, false, 0.0},
        {-2.5e-7, 123456.78901234567, false, 0.0},
        {std::nextafter(1000.0, 2000.0), 4.9406564584124654e-324, false, 0.0}};
    const std::string csv = files::aggregateCsv(discs);
    std::istringstream in(csv);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "index,x,y");
    for (size_t i = 0; i < discs.size(); ++i) {
        ASSERT_TRUE(std::getline(in, line)) << i;
        const size_t a = line.find(','), b = line.find(',', a + 1);
        EXPECT_EQ(line.substr(0, a), std::to_string(i));
        const std::string x = line.substr(a + 1, b - a - 1), y = line.substr(b + 1);
        EXPECT_EQ(std::bit_cast<uint64_t>(std::strtod(x.c_str(), nullptr)),
                  std::bit_cast<uint64_t>(discs[i].X))
            << line;
        EXPECT_EQ(std::bit_cast<uint64_t>(std::strtod(y.c_str(), nullptr)),
                  std::bit_cast<uint64_t>(discs[i].Y))
            << line;
    }
    EXPECT_FALSE(std::getline(in, line));
    // Shortest: 0.1 is "0.1", not its seventeen digits; a third needs them all.
    EXPECT_NE(csv.find("\n1,0.1,0.3333333333333333\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\n2,-2.5e-07,123456.78901234567\n"), std::string::npos) << csv;

    // The same values stored as singles print as singles.
    const std::vector<aggregation::TPERLE> singles{{0.1f, 1.0f / 3.0f, false, 0.0f}};
    EXPECT_EQ(files::aggregateCsv(singles), "index,x,y\n0,0.1,0.33333334\n");
    const std::vector<aggregation::TPERLE64> widened{
        {static_cast<double>(0.1f), static_cast<double>(1.0f / 3.0f), false, 0.0}};
    EXPECT_EQ(files::aggregateCsv(widened),
              "index,x,y\n0,0.10000000149011612,0.3333333432674408\n");
}

// The page's standard library has no floating-point from_chars; its
// fallback must read the native build's text as the same values, or the
// page would read a record or an address differently from the tool. Random
// bits, and the values whose shortest text is hardest: powers of two (an
// interval wider on one side), whole numbers past the mantissa, the ends of
// the range.
template <class Real, class Bits> std::vector<Real> hardValues(std::mt19937_64 &random, int count)
{
    std::vector<Real> values{Real(0),
                             -Real(0),
                             Real(1),
                             Real(0.1),
                             Real(1e23),
                             Real(123456),
                             Real(1234567),
                             Real(100000),
                             Real(1e-5),
                             Real(0.0001),
                             Real(12345678901234567890.0),
                             std::numeric_limits<Real>::max(),
                             std::numeric_limits<Real>::min(),
                             std::numeric_limits<Real>::denorm_min(),
                             std::numeric_limits<Real>::lowest()};
    for (int e = std::numeric_limits<Real>::min_exponent - 1;
         e < std::numeric_limits<Real>::max_exponent; ++e)
        values.push_back(std::ldexp(Real(1), e));
    for (int i = 0; i < count; ++i) {
        Real value = std::bit_cast<Real>(static_cast<Bits>(random()));
        if (std::isfinite(value))
            values.push_back(value);
        // Model coordinates: pixels of a cluster, a few hundred either way.
        values.push_back(
            static_cast<Real>(static_cast<double>(random() % 2'000'000) / 997.0 - 1000.0));
    }
    return values;
}

template <class Real> void expectSameValues(const std::vector<Real> &values)
{
    for (const Real value : values) {
        char native[64];
        const auto a = std::to_chars(native, native + sizeof native, value);
        const std::string expected(native, a.ptr);
        double read = 0, readBack = 0;
        const auto c = std::from_chars(expected.data(), expected.data() + expected.size(), read);
        const auto d =
            files::fromCharsFallback(expected.data(), expected.data() + expected.size(), readBack);
        ASSERT_EQ(c.ec, d.ec) << expected;
        ASSERT_EQ(c.ptr - expected.data(), d.ptr - expected.data()) << expected;
        ASSERT_EQ(std::bit_cast<uint64_t>(read), std::bit_cast<uint64_t>(readBack)) << expected;
    }
}

TEST(NumberText, TheReadingFallbackGivesTheNativeValues)
{
    std::mt19937_64 random(20261217);
    expectSameValues(hardValues<float, uint32_t>(random, 40'000));
    expectSameValues(hardValues<double, uint64_t>(random, 40'000));
}
