// Key codes from terminal input: a decoder that takes the bytes a terminal
// sends for each key (UTF-8 characters, control characters and the CSI and
// SS3 escape sequences of the cursor, editing and function keys) and answers
// the console's key codes. It keeps its state between bytes, so a sequence
// split across reads decodes the same.
//
// A view reads the same bytes with more in them (Decoder::reports): both
// Backspace bytes (8 and 127) are 127, a line feed is Enter, ESC before a
// character is that character with Alt, a CSI sequence may be an
// SGR mouse report or the answer to a cursor position query, and the
// strings a terminal may send (OSC, DCS, SOS, PM, APC) are skipped. The line
// editor reads plain keys: there ESC is always the Esc key.
#pragma once
#include <cstdint>

namespace zel {
namespace keys {

// A character key is its code point (Enter 13, Tab 9, Backspace 8, Esc 27,
// Ctrl-A to Ctrl-Z 1 to 26); the other keys have negative codes.
enum Code : int32_t {
    NONE = 0,  // a key that has no code
    BACKSPACE = 8,
    TAB = 9,
    ENTER = 13,
    ESC = 27,
    UP = -20,
    DOWN = -21,
    RIGHT = -22,
    LEFT = -23,
    END = -24,
    HOME = -25,
    INSERT = -26,
    DELETE = -27,
    PAGE_UP = -28,
    PAGE_DOWN = -29,
    F1 = -31,  // F2 is -32, and so on to F12, -42
    F12 = -42,
};

enum Modifier : uint8_t { SHIFT = 1, ALT = 2, CONTROL = 4 };

// One decoded input: a key with its modifiers, an SGR mouse report (button
// bits, column and row as sent, 1-based) or a cursor position report (row
// and column, 1-based). Shift+Tab is Tab with SHIFT.
struct Key {
    enum Kind : uint8_t { PRESS, MOUSE, POSITION } kind = PRESS;
    uint8_t modifiers = 0;
    bool release = false;  // a mouse report's release form ("m")
    int32_t code = NONE;   // the key code, or the mouse report's button bits
    int32_t x = 0, y = 0;  // mouse column and row; reported column and row
};

constexpr uint32_t PARAM_COUNT = 4;

struct Decoder {
    enum Mode : uint8_t { GROUND, UTF8, ESCAPE, CSI, CSI_LINUX, SS3, STRING, STRING_ESC } mode = GROUND;
    bool reports = false;   // read as a view does (see above)
    uint8_t bytes[4];       // the UTF-8 sequence so far
    uint8_t count = 0;      // its bytes
    uint8_t need = 0;       // its length
    uint8_t modifiers = 0;  // Alt from a leading ESC, for the key being read
    uint8_t intro = 0;      // the byte after ESC that opened a string
    int32_t params[PARAM_COUNT];
    uint8_t params_seen = 0;  // numbers started or ended by ";" (the count of parameters)
    bool private_marker = false;  // "<" (SGR mouse) or another of "<=>?"
    bool mouse = false;
    bool intermediate = false;    // a byte of 0x20-0x2F inside the sequence
    bool overlong = false;        // a number too large for any key
    bool string_started = false;  // a byte of the string was read after its introducer
};

// Takes one byte; the keys it completes go to out (at most two: a byte that
// breaks a sequence ends it as a key of its own and then counts as itself).
// Answers their number.
uint32_t feed(Decoder& d, uint8_t byte, Key out[2]);
// The same, as the key codes alone (modifiers left out, reports as NONE).
uint32_t feed(Decoder& d, uint8_t byte, int32_t out[2]);
// True while a sequence is unfinished.
bool is_pending(const Decoder& d);
// Ends an unfinished sequence when no more bytes come: a lone ESC is the Esc
// key, a cut UTF-8 character U+FFFD, any other sequence a key with no code;
// when reading reports, an ESC with only the introducer of a sequence after
// it ("ESC [", "ESC ]") is that character with Alt. False when nothing was
// pending.
bool flush(Decoder& d, Key* key);
bool flush(Decoder& d, int32_t* key);

}  // namespace keys
}  // namespace zel
