// The heap the library makes, carried: the build's second stage starts the
// system from the boot image's sources as start-up did before, runs the
// library, and writes every live series with its node, so that start-up
// only lays them back into their nodes and runs what must run at every
// start (the routines' table entries, the terminal, the values read from
// the process's environment).
//
// Start-up before the library (boot_modules) makes the same nodes in both
// programs, as both run the same code; the image records the node mark it
// reached, and a start-up that reaches another refuses the image.
#pragma once
#include <cstdint>
#include <string>

namespace zel {
namespace boot_made {

// What start-up from the sources notes for the writer: the node mark after
// boot_modules, and the root block's length before the console's routines
// are bound and after the library's are (the replay's range).
struct Marks {
    uint32_t nodes_after_modules;
    uint32_t replay_first;
    uint32_t replay_end;
};
extern Marks marks;

// The second stage, after start-up from the sources: clears what the
// start-up hooks write from the environment, drops the sources, collects,
// and answers the image. A value that cannot be carried (a handle!, an
// image!, a port!) ends the stage with a report naming it.
std::string write();

// Start-up: lays the carried heap into its nodes after boot_modules, binds
// the routines' entries again, starts the terminal layer, and runs the
// hooks. A stale image (another node mark) ends with a start-up error.
void load(const uint8_t* image, uint32_t size);

// Whether start-up takes the carried heap: an image is installed and
// ZEL_BOOT_SOURCES is not 1 (start-up from the sources, for debugging and
// for the test that compares the two).
bool chosen();

}  // namespace boot_made
}  // namespace zel
