/*
 * Turns a byte string into one command with a scene and parameters. Bytes 0 and 1 pick the
 * command, 2 and 3 the scene, 4 to 7 up to two parameter keys with an edge case each, and 8
 * cancelling; shorter inputs settle for fewer choices.
 */
#include "corvanthel_engine_testing/walk_input.hpp"

namespace corvanthel_engine::walk {

std::optional<WalkInput> read_input(const std::uint8_t* data, std::size_t size, const edges::Reach& reach) {
  if (size < 4) return std::nullopt;
  const auto& specs = command_specs();
  WalkInput in;
  in.cancel = size > 8 && (data[8] & 3) == 0;
  // Low byte first: bytes 1 and 2 give 513 before the modulus.
  in.spec = &specs[(std::size_t(data[0]) | std::size_t(data[1]) << 8) % specs.size()];
  in.scene = scene_from(data[2], data[3]);
  // The commands that need a type layer, a smart object or the layer tree have it.
  const Scene own = scene_for(in.spec->id);
  in.scene.type_layer |= own.type_layer;
  in.scene.smart_object |= own.smart_object;
  in.scene.layer_tree |= own.layer_tree;
  const edges::Cases cases(*in.spec, reach);
  // A command without keys must leave here, since the key count is a divisor below.
  if (cases.key_count() == 0 || size < 6) {
    const edges::Case c = cases.single(0);
    in.params = c.params;
    in.what = c.what;
    return in;
  }
  const std::size_t ka = data[4] % cases.key_count();
  const std::size_t a = data[5] % cases.edge_count(ka);
  if (size < 8 || cases.key_count() < 2) {
    edges::Case c = cases.pair(ka, a, ka, a);
    in.params = std::move(c.params);
    in.what = std::move(c.what);
    return in;
  }
  std::size_t kb = data[6] % cases.key_count();
  // With three keys, a second pick of key 2 wraps to key 0, so the pair differs.
  if (kb == ka) kb = (kb + 1) % cases.key_count();
  const std::size_t b = data[7] % cases.edge_count(kb);
  edges::Case c = cases.pair(ka, a, kb, b);
  in.params = std::move(c.params);
  in.what = std::move(c.what);
  return in;
}

}  // namespace corvanthel_engine::walk
