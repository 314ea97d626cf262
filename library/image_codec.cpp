// The image codec objects' routines over datatypes/image: every format
// decodes alike (the bytes tell the format), and each format has an encoder
// of its own.
#include "library/image_codec.h"

#include "core/stack.h"
#include "datatypes/image.h"
#include "io/file_io.h"
#include "kernel/raise.h"
#include "library/routines.h"

namespace zel {
namespace image_codec {

namespace {

// One encoder a format, so that each codec's encode is a routine of its own
// that knows its format, as decode is.
template <int32_t FORMAT>
void encode() {
    image::encode(stack::arg(0), stack::arg(0), FORMAT);
}

// A file is read first, then decoded whatever its signature: a file that
// holds no image fails as one that cannot be opened, naming the file (kept
// aside, as a decoder that gives up leaves its half-made image in the slot).
void decode() {
    Cell* data = stack::arg(0);
    if (cell::type(data) == T_BINARY) return image::decode(data, data);
    Cell file = *data;
    Cell bytes = *io::read(&file, nullptr, nullptr, true, false);
    if (!image::decode_bytes(data, &bytes)) error::raise(Err::access_cannot_open, &file);
}

#define ZEL_ENCODE_SPEC R"~(img [image!] where [any-type!])~"
const routines::Def ROUTINES[] = {
    {"image-encode-bmp", ZEL_ENCODE_SPEC, encode<0>},  {"image-encode-png", ZEL_ENCODE_SPEC, encode<1>},
    {"image-encode-gif", ZEL_ENCODE_SPEC, encode<2>},  {"image-encode-jpeg", ZEL_ENCODE_SPEC, encode<3>},
    {"image-encode-tiff", ZEL_ENCODE_SPEC, encode<4>}, {"image-decode", R"~(data [any-type!])~", decode},
};
#undef ZEL_ENCODE_SPEC

bool bound = false;

}  // namespace

void bind() {
    if (bound) return;
    bound = true;
    routines::bind_all(ROUTINES, sizeof ROUTINES / sizeof ROUTINES[0]);
}

}  // namespace image_codec
}  // namespace zel
