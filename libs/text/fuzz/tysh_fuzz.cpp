// Any bytes as a type-tool block: what reads writes back and reads again, imports as a text
// layer, and the layer's own block imports again.
#include <cstddef>
#include <cstdint>
#include <span>

#include "corvanthel_text/psd.hpp"

using namespace corvanthel_text::psd;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span bytes(data, size);
  const auto block = parse_tysh(bytes);
  if (!block) return 0;
  if (!parse_tysh(write_tysh(*block))) __builtin_trap();
  (void)engine_text_is_blank(bytes);
  (void)box_bounds(bytes);
  const auto layer = text_layer_from_tysh(bytes, 72);
  if (!layer) __builtin_trap();
  (void)tysh_text_box(bytes, layer->text);
  auto kept = *layer;
  kept.psd_raw = corvanthel_base::share_bytes(corvanthel_psd::Bytes(bytes.begin(), bytes.end()));
  if (!text_layer_from_tysh(build_tysh(kept, std::nullopt, 300), 300)) __builtin_trap();
  return 0;
}
