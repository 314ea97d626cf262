// Blocking waits that a halt asked for from outside (Ctrl-C) ends early: a
// sleep, the waits of a child's streams and of its end, an HTTP transfer.
// The signal handler that records the request calls notify, which wakes the
// waits through a pipe: the signal may reach any thread, so an interrupted
// system call alone would not tell the interpreter's. A wake counts only
// while the installed check confirms a halt is pending; one left over from a
// halt taken since is drained and the wait goes on.
#pragma once

struct pollfd;

namespace zel {
namespace platform {
namespace interrupt {

// Makes the pipe (once) and records the check, which must be
// async-signal-safe. Until then nothing ends a wait early.
void install(bool (*pending)());
// From the signal handler, after the request is recorded.
void notify();
// True when a halt is pending.
bool is_pending();
// poll over the descriptors (at most 16) and the wake: answers the count of
// ready descriptors (0 when the time ran out), -1 when a halt is pending
// (then their events are not to be read) or poll failed. A negative time
// waits without limit; an interrupted poll goes on with what is left of it.
int poll_or_halt(struct pollfd* fds, int n, double seconds);

}  // namespace interrupt
}  // namespace platform
}  // namespace zel
