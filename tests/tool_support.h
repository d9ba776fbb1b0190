// SPDX-License-Identifier: GPL-3.0-or-later
// The programs of this build run as a user runs them, for the tests that
// start them: one way to start one, and outputs compared without the fields
// that depend on the clock.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

// Where a started program's standard streams go: files by name, created or
// emptied (output and error; /dev/null when empty), or read (input;
// /dev/null when empty). The same name for both gives one file open twice.
struct Streams {
    std::string out, err, in;
};

// Starts `program` with `args`. `shell`, when given, goes before it in a
// /bin/sh command line: a command that runs it (taskset, env) or one before
// it ("ulimit -v N;"). The child's pid, -1 if it could not be started.
pid_t spawnProgram(const std::string &program, const std::vector<std::string> &args,
                   const Streams &streams, const std::string &shell = {});

// A program run to its end.
struct Finished {
    int status = -1; // the exit status; -1 when a signal ended it
    std::string out, err;
};
// Runs `program` to its end, standard output to `out` (read back when it
// is a file) or a file of its own, standard input from `in`.
Finished runProgram(const std::string &program, const std::vector<std::string> &args,
                    const std::string &in = {}, const std::string &shell = {},
                    const std::string &out = {});

// The tool of the test's build (HAFTPERLEN_CLI, which the test defines).
#ifdef HAFTPERLEN_CLI
inline pid_t spawnTool(const std::vector<std::string> &args, const Streams &streams,
                       const std::string &shell = {})
{
    return spawnProgram(HAFTPERLEN_CLI, args, streams, shell);
}
inline Finished runTool(const std::vector<std::string> &args, const std::string &in = {},
                        const std::string &shell = {}, const std::string &out = {})
{
    return runProgram(HAFTPERLEN_CLI, args, in, shell, out);
}
#endif

// A record's or summary's text with the values of "seconds" and
// "runs_per_second", which differ from run to run, blanked as "_".
std::string withoutTiming(const std::string &json);

} // namespace testing_support
