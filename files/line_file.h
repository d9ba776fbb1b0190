// SPDX-License-Identifier: GPL-3.0-or-later
// A file that grows by whole lines, each handed to write(2) at once, so that
// an interrupted writer leaves only whole lines; "-" is standard output.
#pragma once

#include <string>
#include <string_view>

namespace files {

class LineFile {
public:
    LineFile() = default;
    LineFile(const LineFile &) = delete;
    LineFile &operator=(const LineFile &) = delete;
    // A file this made and never wrote a line to is removed.
    ~LineFile();

    // Opens the file, or makes it, and keeps any earlier contents until the
    // first line comes: what fails before that leaves the file as it was. A
    // regular file is locked (flock): a second writer is refused. A device,
    // a FIFO or /dev/fd/N is written into as it is. An error text, empty on
    // success.
    std::string open(const std::string &path);
    // A line that cannot be written whole is taken back where the file
    // allows it. An error text, empty on success.
    std::string append(std::string_view line);

private:
    std::string m_path; // for messages
    std::string m_made; // the file open() made, until it holds a line
    int m_fd = -1;
    bool m_own = false;     // the descriptor is this file's to close
    bool m_regular = false; // emptied on the first line, cut back after a failed one
    bool m_started = false;
    long long m_size = 0;
};

} // namespace files
