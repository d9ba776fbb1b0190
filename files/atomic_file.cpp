// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/atomic_file.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "files/target.h"

namespace files {

namespace {

using detail::writeError;

// The temporaries of the writes under way, where a signal handler can find
// them without taking a lock or touching the heap. A slot is free (0),
// being filled (1) or names a temporary (2).
struct Slot {
    std::atomic<int> state{0};
    char path[PATH_MAX];
};
constexpr int kSlots = 256;
std::array<Slot, kSlots> g_temporaries;
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

// A slot naming `path`, or -1 when all are taken (the write goes on, only
// unguarded against signals).
int remember(const std::string &path)
{
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        int free = 0;
        if (!g_temporaries[i].state.compare_exchange_strong(free, 1))
            continue;
        std::memcpy(g_temporaries[i].path, path.c_str(), path.size() + 1);
        g_temporaries[i].state.store(2);
        return i;
    }
    return -1;
}

void forget(int slot)
{
    if (slot >= 0)
        g_temporaries[slot].state.store(0);
}

// ".NAME.XXXXXX" beside `final`: hidden, and within the folder's limit on
// the length of a name however long NAME is.
std::string temporaryName(const std::string &final)
{
    const size_t slash = final.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : final.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? final : final.substr(slash + 1);
    long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = NAME_MAX;
    const size_t room = static_cast<size_t>(std::max(limit - 8, 1L));
    if (name.size() > room) {
        name.resize(room);
        // Not in the middle of a UTF-8 character.
        while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
            name.pop_back();
        if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0)
            name.pop_back();
    }
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::string suffix(6, 'x');
    for (char &c : suffix)
        c = kLetters[random() % (sizeof kLetters - 1)];
    return (slash == std::string::npos ? std::string() : folder) + "." + name + "." + suffix;
}

extern "C" void removeAndEnd(int signal)
{
    removeTemporaries();
    // The handler was reset on entry: the signal, raised again, ends the
    // process as it would have, once this handler returns.
    ::raise(signal);
}

} // namespace

void removeTemporaries() noexcept
{
    for (Slot &slot : g_temporaries)
        if (slot.state.load() == 2)
            ::unlink(slot.path);
}

void guardTemporaries()
{
    std::signal(SIGXFSZ, SIG_IGN);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old = {};
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL)
            continue; // ignored, or handled by the program
        struct sigaction action = {};
        action.sa_handler = removeAndEnd;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signal, &action, nullptr);
    }
}

AtomicFile::AtomicFile(std::string path) : m_path(std::move(path))
{
}

AtomicFile::~AtomicFile()
{
    discard();
}

void AtomicFile::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    forget(m_slot);
    m_slot = -1;
    m_temporary.clear();
}

std::string AtomicFile::open()
{
    detail::Target target;
    m_error = detail::resolveTarget(m_path, target);
    if (!m_error.empty())
        return m_error;
    if (target.fd >= 0) {
        m_fd = target.fd;
        m_direct = true;
        return {};
    }
    m_final = target.path;
    // A new file gets the usual permissions, as the umask leaves them; an
    // earlier one keeps its own.
    const mode_t mode = target.exists ? target.status.st_mode & 07777 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_temporary = temporaryName(m_final);
        // Remembered before it exists: a signal in between finds nothing to remove.
        m_slot = remember(m_temporary);
        m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
        if (m_fd >= 0)
            break;
        const int error = errno;
        forget(m_slot);
        m_slot = -1;
        m_temporary.clear();
        if (error != EEXIST)
            return m_error = writeError(m_path, error);
    }
    if (m_fd < 0)
        return m_error = writeError(m_path, EEXIST);
    if (target.exists) {
        int error = 0;
        if ((target.status.st_uid != ::geteuid() || target.status.st_gid != ::getegid()) &&
            ::fchown(m_fd, target.status.st_uid, target.status.st_gid) != 0 && errno != EPERM)
            error = errno;
        // After fchown, which may clear the set-user-ID bits.
        if (!error && ::fchmod(m_fd, mode) != 0)
            error = errno;
        if (error) {
            discard();
            return m_error = writeError(m_path, error);
        }
    }
    return {};
}

std::string AtomicFile::write(std::string_view data)
{
    if (!m_error.empty())
        return m_error;
    if (m_fd < 0)
        return m_error = writeError(m_path, EBADF);
    if (const int error = detail::writeAll(m_fd, data.data(), data.size()); error != 0) {
        discard();
        return m_error = writeError(m_path, error);
    }
    return {};
}

std::string AtomicFile::commit()
{
    if (!m_error.empty())
        return m_error;
    if (m_fd < 0)
        return m_error = writeError(m_path, EBADF);
    int error = 0;
    // A FIFO or a terminal cannot be flushed to a disc, and need not be.
    if (::fsync(m_fd) != 0 && !(m_direct && (errno == EINVAL || errno == EROFS)))
        error = errno;
    if (::close(m_fd) != 0 && !error && errno != EINTR)
        error = errno;
    m_fd = -1;
    if (!error && !m_direct && std::rename(m_temporary.c_str(), m_final.c_str()) != 0)
        error = errno;
    if (error) {
        discard();
        return m_error = writeError(m_path, error);
    }
    forget(m_slot);
    m_slot = -1;
    m_temporary.clear();
    return {};
}

std::string writeFileAtomically(const std::string &path, std::string_view contents)
{
    AtomicFile file(path);
    std::string error = file.open();
    if (error.empty())
        error = file.write(contents);
    if (error.empty())
        error = file.commit();
    return error;
}

} // namespace files
