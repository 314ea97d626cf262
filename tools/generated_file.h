// Writing the build stages' generated files: a file whose contents did not
// change can be left as it is, so that what is compiled from it is not
// compiled again. A file that cannot be written ends the stage.
#pragma once
#include <cstdio>
#include <fstream>
#include <string>

#include "kernel/memory.h"
#include "kernel/runtime.h"
#include "platform/read_file.h"

namespace zel {
namespace tools {

inline void write_generated(const char* stage, const char* path, const std::string& contents, bool only_if_changed) {
    std::string present;
    if (only_if_changed && platform::read_file(path, present, memory::MAX_DATA) == platform::ReadFile::DONE &&
        present == contents)
        return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out.flush()) {
        std::fprintf(stderr, "%s: cannot write %s\n", stage, path);
        runtime::at_exit(1);
    }
}

}  // namespace tools
}  // namespace zel
