// SPDX-License-Identifier: GPL-3.0-or-later
// Files that appear whole or not at all. A write goes to a hidden temporary
// beside the file, is flushed to the disc and renamed over the file, so that
// a failed or interrupted write leaves any earlier file as it was.
//
// What is not a regular file is never replaced: a character device, a FIFO,
// a socket's descriptor or /dev/fd/N is written into as it is. A symbolic
// link keeps pointing where it did, and the file at its end is replaced. A
// file that exists keeps its permission bits (and, where allowed, its owner).
#pragma once

#include <string>
#include <string_view>

namespace files {

class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;
    // A write not committed is taken back: its temporary is removed.
    ~AtomicFile();

    // Each returns an error text, "cannot write PATH: reason", empty on
    // success; after an error the file is as it was and the rest do nothing.
    std::string open();
    std::string write(std::string_view data);
    // Flushes and puts the file in place.
    std::string commit();

private:
    void discard();

    std::string m_path;      // as the caller named it, for messages
    std::string m_final;     // the regular file to replace
    std::string m_temporary; // empty when writing in place
    int m_fd = -1;
    int m_slot = -1;       // in the list of temporaries removed on a signal
    bool m_direct = false; // a device, FIFO or descriptor: written in place
    std::string m_error;
};

// open(), write() and commit() at once.
std::string writeFileAtomically(const std::string &path, std::string_view contents);

// Removes the temporaries of the writes under way. Async-signal-safe: for a
// signal handler that is about to end the process.
void removeTemporaries() noexcept;

// For a program with no signal handlers of its own (the window): ignores
// SIGXFSZ, so that a write past the file-size limit fails with EFBIG and is
// reported, and lets SIGINT, SIGTERM and SIGHUP remove the temporaries
// before they end the process as they would have.
void guardTemporaries();

} // namespace files
