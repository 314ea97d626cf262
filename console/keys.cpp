// The key decoder: a small state machine over the bytes, and one table that
// names every escape sequence it knows. A sequence is looked up by its
// introducer, its final byte and (for "~" sequences) its first number; a
// modifier number after a ";" (Ctrl-Up is "ESC[1;5A") gives the key's
// modifiers, which the plain key codes leave out.
#include "console/keys.h"

#include "kernel/unicode.h"

namespace zel {
namespace keys {

namespace {

constexpr int32_t ANY = -1;
constexpr int32_t PARAM_LIMIT = 9999;
constexpr uint8_t BEL = 0x07;
constexpr uint8_t DEL = 0x7F;
constexpr uint8_t ST = 0x9C;  // the one-byte string terminator

struct Sequence {
    Decoder::Mode intro;  // CSI ("ESC["), SS3 ("ESCO") or CSI_LINUX ("ESC[[")
    uint8_t final;
    int32_t param;  // the first number, or ANY
    int32_t code;
    uint8_t modifiers = 0;
};

constexpr Sequence SEQUENCES[] = {
    {Decoder::CSI, 'A', ANY, UP},        {Decoder::CSI, 'B', ANY, DOWN},
    {Decoder::CSI, 'C', ANY, RIGHT},     {Decoder::CSI, 'D', ANY, LEFT},
    {Decoder::CSI, 'F', ANY, END},       {Decoder::CSI, 'H', ANY, HOME},
    {Decoder::CSI, 'P', ANY, F1},        {Decoder::CSI, 'Q', ANY, F1 - 1},
    {Decoder::CSI, 'R', ANY, F1 - 2},    {Decoder::CSI, 'S', ANY, F1 - 3},
    {Decoder::CSI, 'Z', ANY, TAB, SHIFT},
    {Decoder::CSI, '~', 1, HOME},        {Decoder::CSI, '~', 2, INSERT},
    {Decoder::CSI, '~', 3, DELETE},      {Decoder::CSI, '~', 4, END},
    {Decoder::CSI, '~', 5, PAGE_UP},     {Decoder::CSI, '~', 6, PAGE_DOWN},
    {Decoder::CSI, '~', 7, HOME},        {Decoder::CSI, '~', 8, END},
    {Decoder::CSI, '~', 11, F1},         {Decoder::CSI, '~', 12, F1 - 1},
    {Decoder::CSI, '~', 13, F1 - 2},     {Decoder::CSI, '~', 14, F1 - 3},
    {Decoder::CSI, '~', 15, F1 - 4},     {Decoder::CSI, '~', 17, F1 - 5},
    {Decoder::CSI, '~', 18, F1 - 6},     {Decoder::CSI, '~', 19, F1 - 7},
    {Decoder::CSI, '~', 20, F1 - 8},     {Decoder::CSI, '~', 21, F1 - 9},
    {Decoder::CSI, '~', 23, F1 - 10},    {Decoder::CSI, '~', 24, F12},
    {Decoder::SS3, 'A', ANY, UP},        {Decoder::SS3, 'B', ANY, DOWN},
    {Decoder::SS3, 'C', ANY, RIGHT},     {Decoder::SS3, 'D', ANY, LEFT},
    {Decoder::SS3, 'F', ANY, END},       {Decoder::SS3, 'H', ANY, HOME},
    {Decoder::SS3, 'P', ANY, F1},        {Decoder::SS3, 'Q', ANY, F1 - 1},
    {Decoder::SS3, 'R', ANY, F1 - 2},    {Decoder::SS3, 'S', ANY, F1 - 3},
    {Decoder::CSI_LINUX, 'A', ANY, F1},  {Decoder::CSI_LINUX, 'B', ANY, F1 - 1},
    {Decoder::CSI_LINUX, 'C', ANY, F1 - 2}, {Decoder::CSI_LINUX, 'D', ANY, F1 - 3},
    {Decoder::CSI_LINUX, 'E', ANY, F1 - 4},
};

Key press(int32_t code, uint8_t modifiers) {
    Key k;
    k.code = code;
    k.modifiers = modifiers;
    return k;
}

int32_t param(const Decoder& d, uint32_t i) { return i < d.params_seen && i < PARAM_COUNT ? d.params[i] : -1; }

// The modifier number is 1 plus the bits Shift 1, Alt 2, Control 4.
uint8_t param_modifiers(const Decoder& d) {
    int32_t m = param(d, 1);
    return m >= 2 ? uint8_t((m - 1) & (SHIFT | ALT | CONTROL)) : 0;
}

bool is_plain(const Decoder& d) { return !d.overlong && !d.private_marker && !d.intermediate; }

Key lookup(const Decoder& d, uint8_t final) {
    if (!is_plain(d)) return press(NONE, 0);
    for (const Sequence& s : SEQUENCES) {
        if (s.intro == d.mode && s.final == final && (s.param == ANY || s.param == param(d, 0)))
            return press(s.code, uint8_t(s.modifiers | param_modifiers(d)));
    }
    return press(NONE, 0);
}

void reset(Decoder& d) {
    d.mode = Decoder::GROUND;
    d.count = d.need = d.modifiers = d.params_seen = d.intro = 0;
    d.private_marker = d.mouse = d.intermediate = d.overlong = false;
    d.string_started = false;
}

bool is_string_intro(uint8_t byte) {
    return byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_';
}

// The byte as a key of its own, or the start of a sequence (no key).
uint32_t ground(Decoder& d, uint8_t byte, Key* out) {
    uint8_t modifiers = d.modifiers;
    if (byte == 0x1B) {
        d.mode = Decoder::ESCAPE;
        d.modifiers = 0;
        return 0;
    }
    if (byte < 0x80) {
        int32_t code = byte;
        if (d.reports && (byte == BACKSPACE || byte == DEL)) code = DEL;
        else if (byte == DEL) code = BACKSPACE;
        else if (d.reports && byte == '\n') code = ENTER;
        d.modifiers = 0;
        *out = press(code, modifiers);
        return 1;
    }
    int length = utf8::sequence_length(byte);
    if (length == 0) {
        d.modifiers = 0;
        *out = press(int32_t(utf8::REPLACEMENT), modifiers);
        return 1;
    }
    d.mode = Decoder::UTF8;
    d.bytes[0] = byte;
    d.count = 1;
    d.need = uint8_t(length);
    return 0;
}

uint32_t utf8_byte(Decoder& d, uint8_t byte, Key* out) {
    uint8_t modifiers = d.modifiers;
    if ((byte & 0xC0) != 0x80) {
        reset(d);
        out[0] = press(int32_t(utf8::REPLACEMENT), modifiers);
        return 1 + ground(d, byte, out + 1);
    }
    d.bytes[d.count++] = byte;
    if (d.count < d.need) return 0;
    int32_t cp = -1;
    utf8::decode_char(d.bytes, d.bytes + d.count, &cp);
    reset(d);
    *out = press(cp < 0 ? int32_t(utf8::REPLACEMENT) : cp, modifiers);
    return 1;
}

// After ESC. Reading reports, a byte that starts no sequence is its own key
// with Alt; the line editor takes ESC as the Esc key and the byte as itself.
uint32_t escape_byte(Decoder& d, uint8_t byte, Key* out) {
    if (byte == '[' || byte == 'O') {
        d.mode = byte == '[' ? Decoder::CSI : Decoder::SS3;
        return 0;
    }
    if (!d.reports) {
        reset(d);
        out[0] = press(ESC, 0);
        return 1 + ground(d, byte, out + 1);
    }
    if (is_string_intro(byte)) {
        d.mode = Decoder::STRING;
        d.intro = byte;
        d.string_started = false;
        return 0;
    }
    if (byte == 0x1B) {
        *out = press(ESC, 0);
        return 1;
    }
    d.mode = Decoder::GROUND;
    d.modifiers = ALT;
    return ground(d, byte, out);
}

void start_param(Decoder& d) {
    if (d.params_seen < 255) d.params_seen++;
    if (d.params_seen <= PARAM_COUNT) d.params[d.params_seen - 1] = -1;
}

void param_digit(Decoder& d, uint8_t byte) {
    if (d.params_seen == 0) start_param(d);
    uint32_t i = d.params_seen - 1u;
    if (i >= PARAM_COUNT) return;
    int32_t p = (d.params[i] < 0 ? 0 : d.params[i]) * 10 + (byte - '0');
    d.overlong |= p > PARAM_LIMIT;
    d.params[i] = p > PARAM_LIMIT ? PARAM_LIMIT : p;
}

// The final byte: a report when reading them, else a key of the table.
Key finish(const Decoder& d, uint8_t final) {
    if (d.reports && d.mode == Decoder::CSI && d.mouse) {
        if ((final != 'M' && final != 'm') || d.params_seen != 3 || d.intermediate) return press(NONE, 0);
        Key k;
        k.kind = Key::MOUSE;
        k.release = final == 'm';
        k.code = param(d, 0) < 0 ? 0 : param(d, 0);
        k.x = param(d, 1);
        k.y = param(d, 2);
        return k;
    }
    if (d.reports && d.mode == Decoder::CSI && final == 'R' && d.params_seen == 2 && is_plain(d)) {
        Key k;
        k.kind = Key::POSITION;
        k.y = param(d, 0);
        k.x = param(d, 1);
        return k;
    }
    return lookup(d, final);
}

// Parameter bytes (digits, ";", a private marker, intermediates), then one
// final byte. A control byte inside breaks the sequence: it ends as a key
// with no code and the byte counts as itself.
uint32_t sequence_byte(Decoder& d, uint8_t byte, Key* out) {
    bool linux_form = d.mode == Decoder::CSI_LINUX;
    if (d.mode == Decoder::CSI && byte == '[' && d.params_seen == 0 && is_plain(d) && !d.mouse) {
        d.mode = Decoder::CSI_LINUX;
        return 0;
    }
    if (!linux_form && byte >= '0' && byte <= '9') {
        param_digit(d, byte);
        return 0;
    }
    if (!linux_form && byte == ';') {
        if (d.params_seen == 0) start_param(d);
        start_param(d);
        return 0;
    }
    if (!linux_form && byte >= 0x3C && byte <= 0x3F) {
        d.private_marker = true;
        d.mouse |= byte == '<';
        return 0;
    }
    if (!linux_form && byte >= 0x20 && byte <= 0x3F) {
        d.intermediate = true;
        return 0;
    }
    if (byte >= 0x40 && byte <= 0x7E) {
        *out = finish(d, byte);
        reset(d);
        return 1;
    }
    reset(d);
    out[0] = press(NONE, 0);
    return 1 + ground(d, byte, out + 1);
}

// A terminal string ends at BEL, ST or ESC "\", however long it is (an
// ESC followed by another byte ends it too, so Escape twice ends a string
// whose end was lost). Its bytes make no key.
uint32_t string_byte(Decoder& d, uint8_t byte, Key* out) {
    if (d.mode == Decoder::STRING_ESC) {
        if (byte == '\\') {
            reset(d);
            return 0;
        }
        reset(d);
        d.mode = Decoder::ESCAPE;
        return escape_byte(d, byte, out);
    }
    if (byte == BEL || byte == ST) {
        reset(d);
    } else if (byte == 0x1B) {
        d.mode = Decoder::STRING_ESC;
    } else {
        d.string_started = true;
    }
    return 0;
}

}  // namespace

uint32_t feed(Decoder& d, uint8_t byte, Key out[2]) {
    switch (d.mode) {
    case Decoder::GROUND: return ground(d, byte, out);
    case Decoder::UTF8: return utf8_byte(d, byte, out);
    case Decoder::ESCAPE: return escape_byte(d, byte, out);
    case Decoder::STRING:
    case Decoder::STRING_ESC: return string_byte(d, byte, out);
    default: return sequence_byte(d, byte, out);
    }
}

uint32_t feed(Decoder& d, uint8_t byte, int32_t out[2]) {
    Key keys[2];
    uint32_t n = feed(d, byte, keys);
    for (uint32_t i = 0; i < n; i++) out[i] = keys[i].kind == Key::PRESS ? keys[i].code : int32_t(NONE);
    return n;
}

bool is_pending(const Decoder& d) { return d.mode != Decoder::GROUND; }

bool flush(Decoder& d, Key* key) {
    bool bare = d.params_seen == 0 && is_plain(d) && !d.mouse;
    switch (d.mode) {
    case Decoder::GROUND: return false;
    case Decoder::ESCAPE:
    case Decoder::STRING_ESC: *key = press(ESC, 0); break;
    case Decoder::UTF8: *key = press(int32_t(utf8::REPLACEMENT), d.modifiers); break;
    case Decoder::CSI:
    case Decoder::SS3:
        *key = d.reports && bare ? press(d.mode == Decoder::CSI ? '[' : 'O', ALT) : press(NONE, 0);
        break;
    case Decoder::STRING: *key = !d.string_started ? press(d.intro, ALT) : press(NONE, 0); break;
    default: *key = press(NONE, 0);
    }
    reset(d);
    return true;
}

bool flush(Decoder& d, int32_t* key) {
    Key k;
    if (!flush(d, &k)) return false;
    *key = k.kind == Key::PRESS ? k.code : int32_t(NONE);
    return true;
}

}  // namespace keys
}  // namespace zel
