#include "export.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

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

std::string aggregateCsv(int32_t count)
{
    std::string out = "index,x,y\n";
    out.reserve(out.size() + static_cast<size_t>(count + 1) * 28);
    for (int32_t i = 0; i <= count; ++i) {
        out += std::to_string(i);
        out += ',';
        appendFloat(out, aggregation::PERLEN[i].X);
        out += ',';
        appendFloat(out, aggregation::PERLEN[i].Y);
        out += '\n';
    }
    return out;
}

double maxDistance(int32_t count)
{
    double largest = 0.0;
    for (int32_t i = 0; i <= count; ++i) {
        const double x = aggregation::PERLEN[i].X;
        const double y = aggregation::PERLEN[i].Y;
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
                  "\"max_distance\": %.6f, \"seconds\": %.6f}\n",
                  r.entry, r.seed, r.stats.count, r.stats.radius,
                  std::string(aggregation::engineName(r.engine)).c_str(),
                  static_cast<unsigned long long>(r.stats.attempts),
                  static_cast<unsigned long long>(r.stats.unreachable), maxDistance(r.stats.count),
                  r.seconds);
    return buffer;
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
