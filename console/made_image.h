// The carried heap the build's second stage makes (console/boot_made.h),
// embedded in the programs that start the whole system from it. The stage
// writes generated/made_image.cpp, which takes the image's bytes in as they
// are, in its own library (zel-made): the second stage itself links only
// the boot image it starts from.
#pragma once
#include <cstdint>

#include "kernel/runtime.h"

extern "C" const uint8_t zel_made_image[];
extern "C" const uint8_t zel_made_image_end[];

namespace zel {
namespace made_image {

// Names the image in the runtime record, where start-up finds it.
inline void install() {
    runtime::record.made_image = zel_made_image;
    runtime::record.made_image_size = uint32_t(zel_made_image_end - zel_made_image);
}

}  // namespace made_image
}  // namespace zel
