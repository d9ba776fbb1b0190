// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/golden_runs.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace golden {

// Loads reference runs from a directory: a tab-separated list names them, and a CSV for each holds
// its disc positions. Both readers drop the first line as a header, skip rows they cannot split,
// and return an empty list if the file does not open.
std::vector<ReferenceRun> referenceRuns(const std::string &dir)
{
    std::ifstream in(dir + "/runs.tsv");
    std::vector<ReferenceRun> runs;
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        ReferenceRun r;
        // Extraction splits on whitespace, so a file name cannot contain a space; one missing or
        // malformed field fails the stream and drops the row.
        fields >> r.file >> r.entry >> r.seed >> r.count >> r.radius >> r.attempts >> r.unreachable;
        if (fields)
            runs.push_back(r);
    }
    return runs;
}

std::vector<aggregation::TPOS> parseCsv(const std::string &text)
{
    std::istringstream in(text);
    std::vector<aggregation::TPOS> discs;
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        const size_t a = line.find(',');
        // If the first comma is missing, a + 1 wraps to 0 and this search is harmless, as the
        // check below rejects the row.
        const size_t b = line.find(',', a + 1);
        if (a == std::string::npos || b == std::string::npos)
            continue;
        // strtof rounds the decimal straight to the nearest single.
        discs.push_back({std::strtof(line.c_str() + a + 1, nullptr),
                         std::strtof(line.c_str() + b + 1, nullptr)});
    }
    return discs;
}

std::vector<aggregation::TPOS> readCsv(const std::string &dir, const std::string &file)
{
    std::ifstream in(dir + "/" + file);
    std::ostringstream text;
    text << in.rdbuf();
    return parseCsv(text.str());
}

} // namespace golden
