// A test program, not a feature: the view's frame loop on the terminal with
// one window that shows "PROBE" and no language behind it, so the taking
// and giving back of the terminal can be checked on every way out before
// views have widgets. Keys drive it: Escape or q ends the loop, x ends the
// process (as quit inside an actor), e throws from inside the loop (an error
// while routing), Ctrl-C is a halt. After the loop it prints the keys it got,
// the sizes of the resize events and how the loop ended.
//
// Usage: zel-view-probe inline|full
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/boot_image.h"
#include "console/startup.h"
#include "core/evaluator.h"
#include "interpreter/eval.h"
#include "kernel/boot.h"
#include "kernel/runtime.h"
#include "platform/terminal.h"
#include "view/event_loop.h"
#include "view/input.h"
#include "view/paint.h"

using namespace zel;

namespace {

struct Halted {};
struct Failed {};

std::vector<std::string> keys_seen;
std::string sizes;  // of every resize event

void probe_render(view::Widget*, int32_t x, int32_t y) {
    const char* text = "PROBE";
    for (int32_t i = 0; text[i] && x + i < view::buffer.width && y < view::buffer.height; i++)
        view::buffer.row(y)[x + i] = view::CharCell{uint32_t(text[i]), 0, 0, 0};
}

void probe_route(const view::Event& e) {
    if (e.type == view::EV_RESIZE) sizes += " " + std::to_string(int(e.x)) + "x" + std::to_string(int(e.y));
    if (e.type != view::EV_KEY) return;
    std::string k = std::to_string(e.key);
    if (e.flags & view::EF_SHIFT) k += "+shift";
    if (e.flags & view::EF_ALT) k += "+alt";
    keys_seen.push_back(k);
    if (e.flags & view::EF_ALT) return;
    switch (e.key) {
    case 27:
    case 'q': view::post_quit_msg(); break;
    case 'x': std::exit(3);
    case 'e': throw Failed{};
    }
}

void request_halt() { interp::request_halt(); }
bool is_halt_pending() { return interp::is_halt_requested(); }
void take_halt() {
    attention::clear(attention::HALT);
    throw Halted{};
}

}  // namespace

int main(int argc, char** argv) {
    bool full = argc > 1 && std::strcmp(argv[1], "full") == 0;
    // The runtime without the library: the widget tree reads symbols.
    runtime::start(argc, argv);
    boot_image::install();
    startup::boot_modules();
    startup::load_image();
    runtime::booting = false;
    platform::terminal::install_signals({request_halt, is_halt_pending});
    evaluator::services.take_halt = take_halt;
    view::route = probe_route;

    view::Widget* window = view::make_widget(0, nullptr);
    window->render = probe_render;
    if (full) window->flags |= view::WF_FULL_SCREEN;
    view::set_far_corner(window, 20, 3);
    view::tree.windows.push_back(view::WindowRecord{0, 0, 20, 3, window->id, 0, 0});
    view::tree.current_window = window->id;
    view::screen.redraw = true;

    const char* ending = "ended";
    int status = 0;
    try {
        view::do_events(0);
    } catch (const Halted&) {
        ending = "halted";
        status = 1;
    } catch (const Failed&) {
        ending = "failed";
        status = 4;
    }
    std::string seen;
    for (const std::string& k : keys_seen) seen += " " + k;
    std::printf("keys:%s\nsizes:%s\n%s\n", seen.c_str(), sizes.c_str(), ending);
    return status;
}
