// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/line_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "files/target.h"

namespace files {

using detail::writeError;

// A name still in m_made belongs to a file open() created and locked and to which append() has
// handed no bytes. It is unlinked before the close, while the lock is still held.
LineFile::~LineFile()
{
    if (!m_made.empty())
        ::unlink(m_made.c_str());
    if (m_own)
        ::close(m_fd);
}

std::string LineFile::open(const std::string &path)
{
    if (path == "-") {
        m_path = "standard output";
        m_fd = STDOUT_FILENO;
        return {};
    }
    m_path = path;
    detail::Target target;
    if (std::string error = detail::resolveTarget(path, target); !error.empty())
        return error;
    m_own = true;
    if (target.fd >= 0) {
        m_fd = target.fd;
        return {};
    }
    m_regular = true;
    // O_EXCL tells a file made here from one already there, and only the former goes into m_made.
    // O_TRUNC is left out because the earlier contents must outlast the lock attempt.
    m_fd = ::open(target.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (m_fd >= 0)
        m_made = target.path;
    else if (errno == EEXIST)
        m_fd = ::open(target.path.c_str(), O_WRONLY | O_CLOEXEC);
    if (m_fd < 0) {
        m_own = false;
        return writeError(path, errno);
    }
    // LOCK_NB fails at once with EWOULDBLOCK instead of waiting for the other writer.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        m_made.clear(); // another writer's, even if just made
        return error == EWOULDBLOCK ? "cannot write " + path + ": another process is writing to it"
                                    : writeError(path, error);
    }
    return {};
}

std::string LineFile::append(std::string_view line)
{
    if (!m_started && m_regular) {
        // The first line is ready: only now does the earlier file go.
        if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0)
            return writeError(m_path, errno);
    }
    m_started = true;
    m_made.clear();
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            // m_size counts whole lines only: with 40 bytes kept and 7 of the next line written,
            // the file is cut from 47 back to 40. Without the seek, the next line would start at
            // 47, after a gap of zero bytes.
            if (m_regular && done > 0 && ::ftruncate(m_fd, m_size) == 0)
                ::lseek(m_fd, m_size, SEEK_SET);
            return writeError(m_path, error);
        }
        done += static_cast<size_t>(n);
    }
    m_size += static_cast<long long>(line.size());
    return {};
}

} // namespace files
