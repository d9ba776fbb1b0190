// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/tool_support.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// Starts a program as a child process with its standard streams tied to named files, and on
// request waits for it and collects what it wrote. runProgram builds on spawnProgram: it names the
// output files, starts the child, waits, and only then reads the files back. Output goes through
// files and not pipes, so a child that writes a lot can't stall on a full pipe while the parent
// waits.
extern char **environ;

namespace testing_support {

namespace {

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh file of the process's own in the temporary folder.
std::string temporaryFile()
{
    // mkstemp overwrites the six X's in place and creates the file, so the name stays reserved
    // after the descriptor is closed.
    std::string name = (std::filesystem::temp_directory_path() / "haftperlen-test-XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    if (fd >= 0)
        ::close(fd);
    return name;
}

} // namespace

pid_t spawnProgram(const std::string &program, const std::vector<std::string> &args,
                   const Streams &streams, const std::string &shell)
{
    // With a shell: sh -c 'SHELL "$0" "$@"' PROGRAM ARGS..., so that SHELL
    // may be a command that runs the program (taskset, env) or one before it.
    std::vector<std::string> words;
    if (!shell.empty())
        words = {"/bin/sh", "-c", shell + " \"$0\" \"$@\""};
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // These pointers reach into the strings of `words`, which must not change or grow from here
    // until the spawn.
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const auto orNull = [](const std::string &name) {
        return name.empty() ? std::string("/dev/null") : name;
    };
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The name orNull returns dies with this statement; the call keeps its own copy of the path.
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, orNull(streams.in).c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, orNull(streams.out).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Opened twice, the file would have two write offsets, and output and errors would overwrite
    // each other.
    if (!streams.err.empty() && streams.err == streams.out)
        posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, orNull(streams.err).c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = -1;
    if (posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ) != 0)
        child = -1;
    posix_spawn_file_actions_destroy(&files);
    return child;
}

Finished runProgram(const std::string &program, const std::vector<std::string> &args,
                    const std::string &in, const std::string &shell, const std::string &out)
{
    const std::string outFile = out.empty() ? temporaryFile() : out;
    const std::string errFile = temporaryFile();
    Finished f;
    const pid_t child = spawnProgram(program, args, {outFile, errFile, in}, shell);
    int status = 0;
    // A failed start gives -1, which waitpid would take as "any child", hence the test first.
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        f.status = WEXITSTATUS(status);
    std::error_code error;
    // A device such as /dev/null is not read back, and f.out stays empty.
    if (std::filesystem::is_regular_file(outFile, error))
        f.out = slurp(outFile);
    f.err = slurp(errFile);
    if (out.empty())
        std::filesystem::remove(outFile, error);
    std::filesystem::remove(errFile, error);
    return f;
}

std::string withoutTiming(const std::string &json)
{
    // For example, "seconds": 1.25 becomes "seconds": _.
    static const std::regex timing("\"(seconds|runs_per_second)\": [0-9.]+");
    return std::regex_replace(json, timing, "\"$1\": _");
}

} // namespace testing_support
