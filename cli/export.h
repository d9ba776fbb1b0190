// Writing a run's results: the CSV of the aggregate, and files that appear
// whole or not at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "aggregation/store.h"

namespace cli {

// "index,x,y", then the discs, seed first, coordinates in the shortest
// decimal form that reads back as the identical single.
std::string aggregateCsv(std::span<const aggregation::TPERLE> discs);

// Writes all of `contents` to standard output and flushes it. Returns an
// error text, empty on success.
std::string writeStandardOutput(const std::string &contents);

// Writes beside the target and renames over it, so that a failed write
// leaves any earlier file untouched. Returns an error text, empty on success.
std::string writeFileAtomically(const std::string &path, const std::string &contents);

// A file that grows by whole lines, each handed to write(2) at once, so that
// an interrupted writer leaves only whole lines; "-" is standard output.
class LineFile {
public:
    LineFile() = default;
    LineFile(const LineFile &) = delete;
    LineFile &operator=(const LineFile &) = delete;
    ~LineFile();

    // Creates or empties the file. Returns an error text, empty on success.
    std::string open(const std::string &path);
    // A line that cannot be written whole is taken back where the file
    // allows it. Returns an error text, empty on success.
    std::string append(std::string_view line);

private:
    std::string m_path;
    int m_fd = -1;
    bool m_own = false;
    long long m_size = 0;
};

} // namespace cli
