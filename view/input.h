// The view's input: the bytes read from standard input (a terminal or a
// pipe, decoded alike) become key, mouse and resize events by the console's
// key decoder (console/keys.h) reading reports. The events go to one router,
// which the event routing installs; mouse motion is coalesced to the last
// report of each decoding, so a frame dispatches at most one.
//
// ESC before a character in one read is that character with Alt; a lone
// ESC that a frame without bytes follows is Escape; any other sequence, or
// UTF-8 character, cut across reads waits for the rest of its bytes. The
// terminal strings (OSC and its kin) are skipped to their end, and one
// longer than 256 bytes is skipped whole. CR and LF are Enter (13); 8 and
// 127 are Backspace (127). Mouse reports are decoded in the SGR form only
// (the one asked for); their rows count from the inline area's top, which
// the cursor position answer gives (terminal_modes.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "view/widget_tree.h"

namespace zel {
namespace view {

// Event flags as event! reads them.
constexpr uint32_t EF_SPECIAL = 0x1;         // the key is a special key code
constexpr uint32_t EF_DOWN = 0x2000000;      // the left button is held
constexpr uint32_t EF_CONTROL = 0x10000000;
constexpr uint32_t EF_SHIFT = 0x20000000;
constexpr uint32_t EF_ALT = 0x40000000;

// Event types of event! used by the decoder.
enum EventType : uint32_t {
    EV_DOWN = 1, EV_UP = 2, EV_MID_DOWN = 3, EV_MID_UP = 4, EV_ALT_DOWN = 5, EV_ALT_UP = 6,
    EV_WHEEL = 11, EV_OVER = 12, EV_KEY = 13, EV_RESIZE = 30, EV_TIME = 33,
};

struct Event {
    uint32_t type;   // an EventType
    uint32_t flags;  // EF_ bits
    int32_t key;     // EV_KEY: the character, or the special key code with EF_SPECIAL
    float x, y;      // pointer events: the cell in the view (the area's top row is 0); EV_RESIZE: the size
    int32_t wheel;   // EV_WHEEL: +1 up, -1 down
    WidgetId widget; // EV_TIME: the timer's owner
};

// Where decoded events go; null drops them.
using Router = void (*)(const Event& e);
extern Router route;
void dispatch(const Event& e);

// Appends bytes read to the input buffer.
void append_input(const uint8_t* bytes, size_t count);
// Decodes the buffer and routes what it holds, for a part of a frame at
// most: what is left waits for the next pass. A sequence not finished stays
// pending until its bytes come, split over any number of reads; only a lone
// ESC that a frame with no bytes follows is Escape. A cursor position report
// sets the inline area's origin. True when the buffer was used up.
bool decode_input();
// True while bytes read wait in the buffer for a decoding pass.
bool has_input();
// Drops the buffer and any sequence in progress.
void clear_input();

}  // namespace view
}  // namespace zel
