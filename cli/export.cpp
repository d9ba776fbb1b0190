#include "export.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "state_hash.h"
#include "store.h"

namespace cli {

namespace {

void appendFloat(std::string &out, float value)
{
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

double maxDistance(std::span<const aggregation::TPERLE> discs)
{
    double largest = 0.0;
    for (const aggregation::TPERLE &disc : discs) {
        const double x = disc.X;
        const double y = disc.Y;
        largest = std::max(largest, std::sqrt(x * x + y * y));
    }
    return largest;
}

std::string statsJson(const StatsRecord &r)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer,
                  "{\"entry\": %d, \"seed\": %u, \"count\": %d, \"radius\": %d, "
                  "\"engine\": \"%s\", \"attempts\": %llu, \"unreachable\": %llu, "
                  "\"max_distance\": %.6f, \"state_hash\": \"%016llx\", \"seconds\": %.6f}\n",
                  r.entry, r.seed, r.stats.count, r.stats.radius,
                  std::string(aggregation::engineName(r.engine)).c_str(),
                  static_cast<unsigned long long>(r.stats.attempts),
                  static_cast<unsigned long long>(r.stats.unreachable), maxDistance(r.discs),
                  static_cast<unsigned long long>(aggregation::stateHash(r.discs, r.stats)),
                  r.seconds);
    return buffer;
}

std::string writeStandardOutput(const std::string &contents)
{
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
