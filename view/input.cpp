// Decoding the view's input buffer into events.
#include "view/input.h"

#include <string>

#include "console/keys.h"
#include "view/paint.h"
#include "view/terminal.h"

namespace zel {
namespace tui {

Router route = nullptr;

namespace {

struct InputState {
    std::string bytes;   // read and not decoded yet
    keys::Decoder decoder;
    Event motion{};      // the last motion of this decoding, when held
    bool motion_held = false;
};
InputState input;

uint32_t key_flags(uint8_t modifiers) {
    return (modifiers & keys::SHIFT ? EF_SHIFT : 0) | (modifiers & keys::ALT ? EF_ALT : 0) |
           (modifiers & keys::CONTROL ? EF_CONTROL : 0);
}

void release_motion() {
    if (!input.motion_held) return;
    input.motion_held = false;
    dispatch(input.motion);
}

void send(const Event& e) {
    release_motion();
    dispatch(e);
}

// SGR report bits: 0-1 the button (3 none), 4 shift, 8 alt, 16 control,
// 32 motion, 64 the wheel. Motion with a button held is a drag, sent as
// motion with the down flag.
void decode_mouse(const keys::Key& k) {
    int32_t b = k.code;
    Event e{};
    e.x = float(k.x - 1);
    e.y = float(k.y - screen.origin_row - 1);
    e.flags = uint32_t((b >> 2) & 3) * EF_SHIFT | (b & 0x10 ? EF_CONTROL : 0);
    int32_t button = b & 3;
    if (b & 0x40) {
        if (button > 1) return;
        e.type = EV_WHEEL;
        e.wheel = button == 0 ? 1 : -1;
        send(e);
    } else if (b & 0x20) {
        if (button != 3) e.flags |= EF_DOWN;
        e.type = EV_OVER;
        input.motion = e;
        input.motion_held = true;
    } else if (button < 3) {
        e.type = uint32_t(button * 2 + (k.release ? 1 : 0) + 1);
        send(e);
    }
}

void take(const keys::Key& k) {
    switch (k.kind) {
    case keys::Key::MOUSE: decode_mouse(k); return;
    case keys::Key::POSITION:
        screen.origin_row = k.y - 1;
        screen.origin_col = k.x - 1;
        modes.position_asked = false;
        return;
    case keys::Key::PRESS:
        if (k.code == keys::NONE) return;
        Event e{};
        e.type = EV_KEY;
        e.key = k.code;
        e.flags = key_flags(k.modifiers) | (k.code < 0 ? EF_SPECIAL : 0);
        send(e);
        return;
    }
}

}  // namespace

void dispatch(const Event& e) {
    if (route) route(e);
}

void append_input(const uint8_t* bytes, size_t count) { input.bytes.append(reinterpret_cast<const char*>(bytes), count); }

bool decode_input() {
    input.decoder.reports = true;
    keys::Key got[2];
    if (input.bytes.empty()) {
        if (keys::flush(input.decoder, got)) take(got[0]);
    }
    // Routing runs user code, which may read input (ask) or end the view:
    // the bytes are taken off the buffer before any event goes out.
    std::string bytes;
    bytes.swap(input.bytes);
    for (unsigned char byte : bytes) {
        uint32_t n = keys::feed(input.decoder, byte, got);
        for (uint32_t i = 0; i < n; i++) take(got[i]);
    }
    release_motion();
    return !keys::is_pending(input.decoder);
}

void clear_input() {
    input.bytes.clear();
    input.decoder = keys::Decoder{};
    input.motion_held = false;
}

}  // namespace tui
}  // namespace zel
