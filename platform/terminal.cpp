// The terminal under the console, through isatty, TIOCGWINSZ, termios, poll
// and sigaction.
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/interrupt.h"

namespace zel {
namespace platform {
namespace terminal {

namespace {

// The saved mode and its descriptor; raw_fd is -1 while raw mode is off. The
// signal handlers read them, so they change only with the signals that
// restore blocked.
struct termios saved_mode;
struct termios raw_mode;  // the mode raw_on set, set again on a continue
volatile sig_atomic_t raw_fd = -1;
char leave_sequence[64];
volatile sig_atomic_t leave_length = 0;
bool exit_hook_set = false;
bool restoring_installed = false;

std::atomic<bool> resized{false};
std::atomic<bool> continued{false};
Signals handlers{};

// Ends the process as the signal would have, after restoring the terminal.
void die_of(int sig) {
    raw_off();
    signal(sig, SIG_DFL);
    raise(sig);
}

void on_interrupt(int sig) {
    if (handlers.is_pending && handlers.is_pending()) die_of(sig);
    if (handlers.on_interrupt) handlers.on_interrupt();
    interrupt::notify();
}

// The signal may reach any thread, so a waiting reader learns of it through a
// pipe rather than an interrupted poll. The pipe is made before the handler.
int resize_pipe[2] = {-1, -1};

void on_resize(int) {
    resized.store(true, std::memory_order_relaxed);
    if (resize_pipe[1] >= 0) {
        int saved = errno;
        char one = 1;
        ssize_t ignored = write(resize_pipe[1], &one, 1);  // a full pipe already wakes the reader
        (void)ignored;
        errno = saved;
    }
}

// A stop (SIGTSTP: kill -TSTP, a job control key) gives the terminal back
// as an ending signal does, then stops the process; when it is continued,
// raw mode is set again and continued tells the program to set its modes
// and repaint. SIGSTOP cannot be caught: the continue alone is seen then.
void on_continue(int) {
    if (raw_fd < 0) return;
    int saved = errno;
    tcsetattr(raw_fd, TCSANOW, &raw_mode);
    continued.store(true, std::memory_order_relaxed);
    errno = saved;
}

void on_stop(int sig) {
    int saved = errno;
    if (int fd = raw_fd; fd >= 0) {
        if (int n = leave_length) {
            ssize_t ignored = write(1, leave_sequence, size_t(n));
            (void)ignored;
        }
        tcsetattr(fd, TCSANOW, &saved_mode);
    }
    struct sigaction dfl {}, own {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, &own);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);  // stopped here until continued
    sigaction(sig, &own, nullptr);
    on_continue(SIGCONT);
    errno = saved;
}

void drain_resize_pipe() {
    char bytes[64];
    while (read(resize_pipe[0], bytes, sizeof bytes) > 0) {}
}

void install(int sig, void (*fn)(int), int flags) {
    struct sigaction sa {};
    sa.sa_handler = fn;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

// The signals whose default action ends the process and that end it here:
// each restores the terminal first. Not among them: SIGINT (a halt, see
// on_interrupt), SIGPIPE (ignored, see platform/process.h), the processor
// faults (the fatal report restores it) and SIGKILL, which nothing catches.
const int ENDING[] = {SIGHUP, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT,
                      SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS};

// Every restoring signal: SIGINT, the stop and continue, ENDING and the
// real-time signals, which end the process by default too.
sigset_t restoring_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    for (int sig : ENDING) sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) sigaddset(&set, sig);
    return set;
}

// Blocks the restoring signals while the saved mode changes.
struct SignalsHeld {
    sigset_t old;
    SignalsHeld() {
        sigset_t set = restoring_set();
        pthread_sigmask(SIG_BLOCK, &set, &old);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

// Only a signal at its default action: one the process was started with
// ignored (nohup's SIGHUP) stays so, and one that a tool running the
// process handles (a profiler's SIGPROF) keeps its handler.
void restore_on(int sig) {
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_DFL) return;
    install(sig, die_of, 0);
}

// Until raw mode first changes the terminal there is nothing to restore, and
// a signal's default action ends the process just as die_of would: the
// handlers wait for that, so a script run from a pipe makes none of the
// hundred calls they take.
void install_restoring() {
    if (restoring_installed) return;
    restoring_installed = true;
    for (int sig : ENDING) restore_on(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) restore_on(sig);
    struct sigaction now {};
    if (sigaction(SIGTSTP, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL)
        install(SIGTSTP, on_stop, SA_RESTART);
    install(SIGCONT, on_continue, SA_RESTART);
}

}  // namespace

bool is_tty(int fd) { return isatty(fd) == 1; }

bool window_size(int fd, int* cols, int* rows) {
    struct winsize ws {};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
    *cols = ws.ws_col;
    *rows = ws.ws_row;
    return true;
}

long read_some(int fd, void* buffer, size_t n) {
    for (;;) {
        ssize_t got = read(fd, buffer, n);
        if (got >= 0 || errno != EINTR) return got < 0 ? -1 : long(got);
    }
}

bool wait_readable(int fd, int ms) {
    struct pollfd p {fd, POLLIN, 0};
    for (;;) {
        int r = poll(&p, 1, ms);
        if (r >= 0 || errno != EINTR) return r > 0;
    }
}

bool wait_input_or_resize(int fd) {
    struct pollfd p[2] = {{fd, POLLIN, 0}, {resize_pipe[0], POLLIN, 0}};
    for (;;) {
        if (resized.load(std::memory_order_relaxed)) return false;
        int r = poll(p, resize_pipe[0] >= 0 ? 2 : 1, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r > 0 && p[1].revents) drain_resize_pipe();
        if (r < 0 || p[0].revents) return true;
    }
}

// Output processing stays on, so a line end still starts a new row; input
// typed ahead (a pasted block of lines) is kept, not flushed.
bool raw_on(int fd, bool interrupt_key) {
    if (raw_fd >= 0) return true;
    struct termios mode;
    if (!is_tty(fd) || tcgetattr(fd, &mode) != 0) return false;
    if (!exit_hook_set) {
        exit_hook_set = true;
        std::atexit(raw_off);
    }
    install_restoring();
    SignalsHeld held;
    saved_mode = mode;
    mode.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    mode.c_lflag &= ~tcflag_t(ECHO | ICANON | ISIG | IEXTEN);
    mode.c_cflag |= CS8;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (interrupt_key) {
        mode.c_lflag |= ISIG;
        mode.c_cc[VQUIT] = _POSIX_VDISABLE;
        mode.c_cc[VSUSP] = _POSIX_VDISABLE;
    }
    if (tcsetattr(fd, TCSADRAIN, &mode) != 0) return false;
    raw_mode = mode;
    raw_fd = fd;
    return true;
}

void raw_off() {
    int fd = raw_fd;
    if (fd < 0) return;
    raw_fd = -1;
    if (int n = leave_length) {
        leave_length = 0;
        ssize_t ignored = write(1, leave_sequence, size_t(n));
        (void)ignored;
    }
    tcsetattr(fd, TCSANOW, &saved_mode);
}

bool is_raw() { return raw_fd >= 0; }

void set_leave_sequence(const char* bytes) {
    SignalsHeld held;
    size_t n = 0;
    while (bytes[n] && n + 1 < sizeof leave_sequence) {
        leave_sequence[n] = bytes[n];
        n++;
    }
    leave_length = sig_atomic_t(n);
}

void install_signals(Signals s) {
    handlers = s;
    interrupt::install(s.is_pending);
    install(SIGINT, on_interrupt, SA_RESTART);
    if (resize_pipe[0] < 0 && pipe2(resize_pipe, O_NONBLOCK | O_CLOEXEC) != 0) resize_pipe[0] = resize_pipe[1] = -1;
    install(SIGWINCH, on_resize, SA_RESTART);
}

bool take_resized() { return resized.exchange(false, std::memory_order_relaxed); }

bool take_continued() { return continued.exchange(false, std::memory_order_relaxed); }

}  // namespace terminal
}  // namespace platform
}  // namespace zel
