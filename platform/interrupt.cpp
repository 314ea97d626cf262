// The halt's wake pipe, through pipe2 and poll.
#include "platform/interrupt.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "platform/system.h"

namespace zel {
namespace platform {
namespace interrupt {

namespace {

// The read end is polled by every wait and the write end is written by notify; both stay -1 before
// install or after pipe2 failed, and then waits poll the caller's descriptors only.
int wake[2] = {-1, -1};
bool (*check)() = nullptr;

// The read end is nonblocking, so this empties the pipe and stops once read finds nothing left.
void drain() {
    char bytes[64];
    while (read(wake[0], bytes, sizeof bytes) > 0) {}
}

constexpr int MOST = 16;  // descriptors a wait joins to the wake

}  // namespace

void install(bool (*pending)()) {
    // Only the first install makes the pipe; a later one replaces the check alone.
    if (wake[0] < 0 && pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) wake[0] = wake[1] = -1;
    check = pending;
}

void notify() {
    if (wake[1] < 0) return;
    // The handler may interrupt code about to read errno, so the write must leave it unchanged.
    int saved = errno;
    char one = 1;
    ssize_t ignored = write(wake[1], &one, 1);  // a full pipe already wakes
    (void)ignored;
    errno = saved;
}

bool is_pending() { return check && check(); }

int poll_or_halt(struct pollfd* fds, int n, double seconds) {
    if (n > MOST) n = MOST;
    pollfd all[MOST + 1];
    for (int i = 0; i < n; i++) all[i] = fds[i];
    all[n] = {wake[0], POLLIN, 0};
    nfds_t count = nfds_t(wake[0] >= 0 ? n + 1 : n);
    bool limited = seconds >= 0;
    // An absolute deadline, so each pass after an interrupted poll or a stale wake waits only what
    // is left.
    double end = limited ? monotonic_seconds() + seconds : 0;
    for (;;) {
        if (is_pending()) return -1;
        timespec left{}, *limit = nullptr;
        if (limited) {
            double rest = end - monotonic_seconds();
            if (rest > 0) {
                left.tv_sec = time_t(rest);
                left.tv_nsec = long((rest - double(left.tv_sec)) * 1e9);
                if (left.tv_nsec > 999999999L) left.tv_nsec = 999999999L;
            }
            limit = &left;
        }
        int r = ppoll(all, count, limit, nullptr);
        if (r < 0 && errno != EINTR) return -1;
        if (r < 0) continue;
        if (wake[0] >= 0 && all[n].revents) {
            drain();
            // The wake is not the caller's descriptor; when only it was ready, r drops to 0 and
            // the wait resumes unless time ran out.
            r--;
            if (is_pending()) return -1;
        }
        if (r > 0 || (limited && monotonic_seconds() >= end)) {
            for (int i = 0; i < n; i++) fds[i].revents = all[i].revents;
            return r;
        }
    }
}

}  // namespace interrupt
}  // namespace platform
}  // namespace zel
