// SPDX-License-Identifier: GPL-3.0-or-later
// Ensembles through the tool itself, side by side with the growth alone:
//  - runs per second of an entry-3 ensemble at -j 2 against -j 1;
//  - a -j 1 ensemble with its measures and --jsonl against the sum of the
//    same runs' growth alone: as the tool timed it in that very ensemble, and
//    in this process;
//  - the tool's peak resident memory for the -j 2 ensemble;
//  - a single run through the tool against its growth alone.
// Each repetition does all of them in turn; the figures are medians.
// Usage: ensemble_bench [RUNS] [REPETITIONS]   (default 200 and 3)
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/bench_support.h"

namespace {

struct Spawned {
    double seconds;
    double cpuSeconds; // user and system, all threads
    double peakMegabytes;
};

// Runs the tool with standard output to /dev/null; its wall time and peak RSS.
Spawned runTool(std::vector<std::string> args)
{
    args.insert(args.begin(), HAFTPERLEN_CLI);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int status = 0;
    rusage usage{};
    const double wall = bench::seconds([&] {
        if (posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ) != 0) {
            std::perror("posix_spawn");
            std::exit(1);
        }
        wait4(child, &status, 0, &usage);
    });
    posix_spawn_file_actions_destroy(&files);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", HAFTPERLEN_CLI);
        std::exit(1);
    }
    const auto cpu = [](const timeval &t) { return t.tv_sec + 1e-6 * t.tv_usec; };
    return {wall, cpu(usage.ru_utime) + cpu(usage.ru_stime), usage.ru_maxrss / 1024.0};
}

// The sum of the runs' own growth times in a JSON Lines file.
double sumOfSeconds(const std::string &path)
{
    std::ifstream in(path);
    double sum = 0.0;
    for (std::string line; std::getline(in, line);)
        if (const size_t at = line.find("\"seconds\": "); at != std::string::npos)
            sum += std::strtod(line.c_str() + at + 11, nullptr);
    return sum;
}

} // namespace

int main(int argc, char **argv)
{
    const uint32_t runs = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 200;
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 3;
    const int entry = 3;
    const uint32_t firstSeed = 1;
    const std::string jsonl = (std::filesystem::temp_directory_path() /
                               ("ensemble-bench-" + std::to_string(getpid()) + ".jsonl"))
                                  .string();
    auto ensemble = [&](const char *jobs) {
        return runTool({"-e", std::to_string(entry), "-s", std::to_string(firstSeed), "-r",
                        std::to_string(runs), "-j", jobs, "--jsonl", jsonl, "--summary"});
    };

    std::vector<double> growth, one, two, scaling, overhead, ownOverhead, cpuRatio, busy, peak,
        single, singleGrowth, singleRatio;
    bench::Runner runner;
    for (int rep = 0; rep < repetitions; ++rep) {
        growth.push_back(bench::seconds([&] {
            for (uint32_t i = 0; i < runs; ++i)
                runner.grow(entry, firstSeed + i, aggregation::Engine::Fast);
        }));
        const Spawned j1 = ensemble("1");
        one.push_back(j1.seconds);
        ownOverhead.push_back(j1.seconds / sumOfSeconds(jsonl));
        const Spawned j2 = ensemble("2");
        cpuRatio.push_back(j2.cpuSeconds / j1.cpuSeconds);
        busy.push_back(j2.cpuSeconds / j2.seconds);
        two.push_back(j2.seconds);
        peak.push_back(j2.peakMegabytes);
        scaling.push_back(one.back() / two.back());
        overhead.push_back(one.back() / growth.back());
        for (int k = 0; k < 5; ++k) {
            const uint32_t seed = 4 + static_cast<uint32_t>(k);
            singleGrowth.push_back(
                bench::seconds([&] { runner.grow(entry, seed, aggregation::Engine::Fast); }));
            single.push_back(
                runTool({"-e", std::to_string(entry), "-s", std::to_string(seed), "--stats"})
                    .seconds);
            singleRatio.push_back(single.back() / singleGrowth.back());
        }
    }
    std::filesystem::remove(jsonl);

    std::printf("%u runs of entry %d, medians of %d interleaved repetitions\n", runs, entry,
                repetitions);
    std::printf("growth alone, in process   %8.3f s\n", bench::median(growth));
    std::printf("tool -j 1, measures+jsonl  %8.3f s  %6.1f runs/s  %5.3fx its runs' own growth "
                "(%5.3fx the growth in process)\n",
                bench::median(one), runs / bench::median(one), bench::median(ownOverhead),
                bench::median(overhead));
    std::printf("tool -j 2, measures+jsonl  %8.3f s  %6.1f runs/s  %5.2fx the runs/s of -j 1\n",
                bench::median(two), runs / bench::median(two), bench::median(scaling));
    std::printf("tool -j 2 CPU time         %8.3fx that of -j 1; it had %.2f cores on average "
                "(the scaling can reach 2 / %.3f = %.2fx where both cores are free)\n",
                bench::median(cpuRatio), bench::median(busy), bench::median(cpuRatio),
                2.0 / bench::median(cpuRatio));
    std::printf("tool -j 2 peak resident    %8.1f MB (largest %.1f MB)\n", bench::median(peak),
                *std::max_element(peak.begin(), peak.end()));
    std::printf("single run: tool %.1f ms (process, measures, record), growth alone %.1f ms, "
                "ratio %.2f\n",
                1e3 * bench::median(single), 1e3 * bench::median(singleGrowth),
                bench::median(singleRatio));
}
