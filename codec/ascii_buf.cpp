#include "codec/codec.h"

namespace codec {

std::uint8_t ascii_buf[ascii_size];

}  // namespace codec
