/*
 * Turns discs into CSV text and puts text out in three ways: through stdio to standard output, as
 * a file swapped in by a rename, or line by line through a descriptor that LineFile holds between
 * calls. Failures come back as text built from errno, and an empty string means success. LineFile
 * needs a successful open before append, and its running size marks the end of the last whole
 * line.
 */
#include "cli/export.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "aggregation/store.h"

namespace cli {

namespace {

void appendFloat(std::string &out, float value)
{
    // A sign, nine digits, a point and a four-character exponent make 15 characters, so the buffer
    // cannot overflow and result.ec goes unchecked.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

} // namespace

std::string aggregateCsv(std::span<const aggregation::TPERLE> discs)
{
    std::string out = "index,x,y\n";
    out.reserve(out.size() + discs.size() * 28);
    for (size_t i = 0; i < discs.size(); ++i) {
        out += std::to_string(i);
        out += ',';
        appendFloat(out, discs[i].X);
        out += ',';
        appendFloat(out, discs[i].Y);
        out += '\n';
    }
    return out;
}

std::string writeStandardOutput(const std::string &contents)
{
    // Cleared so that an older failure's errno is not reported as the reason for this one.
    errno = 0;
    const size_t written = std::fwrite(contents.data(), 1, contents.size(), stdout);
    if (written != contents.size() || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        return std::string("cannot write standard output") +
               (error ? std::string(": ") + std::strerror(error) : std::string());
    }
    return {};
}

std::string writeFileAtomically(const std::string &path, const std::string &contents)
{
    // The same folder means the same filesystem, which rename needs to replace the target in one
    // step.
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return "cannot write " + path + ": " + std::strerror(errno);
    const char *data = contents.data();
    size_t left = contents.size();
    int error = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    // Data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete contents.
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    // mkstemp makes the file private; give it the usual permissions.
    if (!error) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(temp.c_str(), 0666 & ~mask);
    }
    if (!error && std::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error) {
        ::unlink(temp.c_str());
        return "cannot write " + path + ": " + std::strerror(error);
    }
    return {};
}

} // namespace cli

namespace cli {

LineFile::~LineFile()
{
    // Standard output is borrowed, so it stays open.
    if (m_own)
        ::close(m_fd);
}

std::string LineFile::open(const std::string &path)
{
    m_path = path == "-" ? "standard output" : path;
    if (path == "-") {
        m_fd = STDOUT_FILENO;
        return {};
    }
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0)
        return "cannot write " + path + ": " + std::strerror(errno);
    m_own = true;
    return {};
}

std::string LineFile::append(std::string_view line)
{
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            // With m_size 100, a 40-byte line failing after 15 bytes is cut back to 100. ftruncate
            // leaves the offset at 115, so without the seek the next line would follow a gap of
            // zero bytes.
            if (m_own && done > 0 && ::ftruncate(m_fd, m_size) == 0)
                ::lseek(m_fd, m_size, SEEK_SET);
            return "cannot write " + m_path + ": " + std::strerror(error);
        }
        done += static_cast<size_t>(n);
    }
    m_size += static_cast<long long>(line.size());
    return {};
}

} // namespace cli
