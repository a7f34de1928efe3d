// Any bytes as a vector mask block or a path resource, the first byte choosing which and the
// next four giving the document size: never a crash. A path that reads writes out as records
// that read back into as many subpaths, with as many knots each.
#include "corvanthel_io/vector_map.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace corvanthel_io::vector_map;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::uint32_t width = 1 + (static_cast<std::uint32_t>(data[1]) << 8 | data[2]);
  const std::uint32_t height = 1 + (static_cast<std::uint32_t>(data[3]) << 8 | data[4]);
  const std::span<const std::uint8_t> bytes(data + 5, size - 5);
  std::optional<Path> path;
  if (data[0] & 1) {
    if (auto m = path_from_vmsk(bytes, width, height)) {
      (void)vmsk_bytes(m->first, m->second, width, height);
      path = std::move(m->first);
    }
  } else {
    path = path_from_resource(bytes, width, height);
  }
  if (!path) return 0;
  const auto back = path_from_resource(path_to_records(*path, width, height), width, height);
  if (!back || back->subpaths.size() != path->subpaths.size()) __builtin_trap();
  for (std::size_t i = 0; i < path->subpaths.size(); ++i)
    if (back->subpaths[i].knots.size() != path->subpaths[i].knots.size()) __builtin_trap();
  return 0;
}
