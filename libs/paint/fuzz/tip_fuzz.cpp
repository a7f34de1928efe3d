// The brush tip blob decoder on hostile bytes: a blob decodes to a tile or is refused with one
// of the decoder's messages, never crashes; a tile it gives encodes to a blob that decodes to
// the same tile again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "corvanthel_paint/tile.hpp"

namespace {

void must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace tile = corvanthel_paint::tile;
  auto decoded = tile::decode_tip(std::span(data, size));
  if (!decoded) {
    must(decoded.error().message.size() > 0, "a refusal names its reason");
    return 0;
  }
  must(decoded->samples.size() == std::size_t{decoded->width} * decoded->height,
       "a decoded tile has width x height samples");
  const auto blob = tile::encode_tip(*decoded);
  must(!blob.empty(), "a decoded tile encodes");
  auto again = tile::decode_tip(blob);
  must(again && *again == *decoded, "an encoded tile decodes to itself");
  return 0;
}
