// The terminal under the console: whether a descriptor is a terminal, the size
// of its window, byte reads from standard input, the raw input mode and the
// signals that must put the terminal back (or stop an evaluation). Writing
// goes through platform::write_all (platform/process.h).
//
// Raw mode is one saved state for the process: whatever ends the process
// (a normal exit, a fatal report, any signal whose default action ends it)
// restores it first, so the user's shell never finds its terminal without
// echo.
#pragma once
#include <cstddef>

namespace zel {
namespace platform {
namespace terminal {

// True when fd is a terminal.
bool is_tty(int fd);
// The window size of the terminal on fd in character cells; false (and both
// left as they were) when fd is no terminal or reports no size.
bool window_size(int fd, int* cols, int* rows);

// One read of at most n bytes from fd, retried when a signal interrupts it.
// Answers the count, 0 at the end of input, -1 on a failure.
long read_some(int fd, void* buffer, size_t n);
// True when fd has a byte to read within ms milliseconds.
bool wait_readable(int fd, int ms);
// Waits until fd has a byte to read (true, also when fd fails) or the window
// was resized (false; take_resized tells it too).
bool wait_input_or_resize(int fd);

// Puts the terminal on fd into raw mode (no echo, no line discipline, no
// signal keys, bytes as they come) and remembers the mode it found; false
// when fd is no terminal. Entering again while raw changes nothing. With
// interrupt_key, Ctrl-C still raises SIGINT (the other signal keys stay
// off), so that it stops an evaluation as at the console.
bool raw_on(int fd, bool interrupt_key = false);
// Puts back the mode raw_on found, after writing the leave sequence to
// standard output; nothing when raw mode is off. Async-signal-safe, so the
// fatal paths can call it.
void raw_off();
// The bytes that undo what a program did to the terminal beyond its mode
// (the alternate screen, mouse reports, a hidden cursor), written by raw_off
// on every way out; at most 63 bytes, empty for none.
void set_leave_sequence(const char* bytes);
bool is_raw();

// Signals of an interactive process. SIGINT calls on_interrupt (which must
// be async-signal-safe); a second SIGINT while is_pending answers that the
// first is not taken yet ends the process as SIGINT does by default, the
// terminal restored (an evaluation stuck outside the evaluator still stops).
// Every other signal whose default action ends the process (SIGTERM, SIGHUP,
// SIGQUIT, SIGUSR1, SIGALRM, the real-time signals...) restores the terminal
// and then ends it so; one the process was started with ignored, or that
// something else handles already, is left as it is (these handlers are
// installed when raw mode is first entered, as nothing needs restoring
// before). SIGWINCH marks the window size as changed. The process end
// through exit() restores the terminal too. SIGINT also wakes the waits a
// halt ends (platform/interrupt.h).
struct Signals {
    void (*on_interrupt)();
    bool (*is_pending)();
};
void install_signals(Signals s);
// True once after each SIGWINCH.
bool take_resized();
// A stop (SIGTSTP) puts the mode raw_on found back and writes the leave
// sequence before the process stops; a continue sets raw mode again. True
// once after each continue while raw: what the leave sequence undid is to
// be done again.
bool take_continued();

}  // namespace terminal
}  // namespace platform
}  // namespace zel
