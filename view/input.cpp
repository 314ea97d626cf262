// Decoding the view's input buffer into events.
#include "view/input.h"

#include <string>

#include "console/keys.h"
#include "view/event_loop.h"
#include "view/paint.h"
#include "view/route.h"
#include "view/terminal_modes.h"

namespace zel {
namespace view {

Router route = nullptr;

namespace {

// A decoding pass's time, of a frame's, and how often it reads the clock.
constexpr double DECODE_MS = 20;
constexpr size_t CLOCK_EVERY = 256;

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
        take_position(k.y, k.x);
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
    // The language may have run since the last pass.
    routing.language_runs++;
    input.decoder.reports = true;
    keys::Key got[2];
    // A frame that brought nothing ends a lone ESC as Escape; any other
    // sequence waits for the rest of its bytes, however long they take.
    if (input.bytes.empty() && input.decoder.mode == keys::Decoder::ESCAPE && keys::flush(input.decoder, got))
        take(got[0]);
    // Routing runs user code, which may read input (ask) or end the view:
    // the bytes are taken off the buffer before any event goes out. A pass
    // takes at most DECODE_MS: the rest of a long paste waits for the next
    // frames, which are painted meanwhile.
    std::string bytes;
    bytes.swap(input.bytes);
    double stop = now_ms() + DECODE_MS;
    size_t i = 0;
    for (; i < bytes.size(); i++) {
        if (i % CLOCK_EVERY == CLOCK_EVERY - 1 && now_ms() >= stop) break;
        uint32_t n = keys::feed(input.decoder, uint8_t(bytes[i]), got);
        for (uint32_t k = 0; k < n; k++) take(got[k]);
    }
    release_motion();
    if (i < bytes.size()) {
        input.bytes.insert(0, bytes, i);  // before what came meanwhile
        return false;
    }
    return !keys::is_pending(input.decoder);
}

bool has_input() { return !input.bytes.empty(); }

void clear_input() {
    input.bytes.clear();
    input.decoder = keys::Decoder{};
    input.motion_held = false;
}

}  // namespace view
}  // namespace zel
