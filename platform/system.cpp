// POSIX side of the runtime's operating-system wrappers.
#include "platform/system.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <vector>

#include "platform/interrupt.h"

extern char** environ;

namespace zel {
namespace platform {

// Retries getcwd after any failure with a buffer twice as large, and gives up once the buffer has
// grown past 1 MiB.
bool get_current_dir(std::string& out) {
    std::vector<char> buf(PATH_MAX);
    while (!getcwd(buf.data(), buf.size())) {
        if (buf.size() > (1u << 20)) return false;
        buf.resize(buf.size() * 2);
    }
    out.assign(buf.data());
    return true;
}

bool set_current_dir(const char* path) { return chdir(path) == 0; }

bool get_env(const char* name, std::string& out) {
    const char* v = getenv(name);
    if (!v) return false;
    out.assign(v);
    return true;
}

bool set_env(const char* name, const char* value) {
    // A null value removes the variable instead of setting it.
    return value ? setenv(name, value, 1) == 0 : unsetenv(name) == 0;
}

void list_env(std::vector<std::string>& out) {
    for (char** e = environ; e && *e; e++) out.emplace_back(*e);
}

void sleep_ms(uint32_t ms) {
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    // A signal makes clock_nanosleep return non-zero with the time still left written back into
    // ts, so each retry sleeps only the remainder.
    while (clock_nanosleep(CLOCK_REALTIME, 0, &ts, &ts) != 0) {
    }
}

double sleep_span(double seconds) {
    // Written as !(seconds > 0) so that NaN, zero and negatives all sleep for 0.
    if (!(seconds > 0)) return 0;
    return seconds < MAX_SLEEP_SECONDS ? seconds : MAX_SLEEP_SECONDS;
}

double sleep_seconds(double seconds) {
    double span = sleep_span(seconds), end = monotonic_seconds() + span;
    for (;;) {
        // A result of zero or more ends the sleep; otherwise the remaining span is measured again
        // on the monotonic clock.
        if (interrupt::poll_or_halt(nullptr, 0, span) >= 0) return 0;
        span = end - monotonic_seconds();
        if (span <= 0) return 0;
        // Answers the seconds still left only when a pending halt cut the sleep short; another
        // wake-up sleeps on.
        if (interrupt::is_pending()) return span;
    }
}

bool file_size(const char* path, uint64_t& size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block
    if (fd < 0) return false;
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    // Only a regular file gives a size; otherwise size is left as it was.
    if (regular) size = uint64_t(st.st_size);
    return regular;
}

double monotonic_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

CivilTime now(bool utc) {
    if (!utc) tzset();  // localtime_r need not read TZ again by itself
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    if (utc) gmtime_r(&ts.tv_sec, &t);
    else localtime_r(&ts.tv_sec, &t);
    // struct tm counts years from 1900 and months from 0. The offset is 0 for UTC, else the local
    // offset in seconds.
    return CivilTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                     ts.tv_nsec, utc ? 0 : int32_t(t.tm_gmtoff)};
}

}  // namespace platform
}  // namespace zel
