// Feeds arbitrary bytes to every colour lookup file reader (.cube, .3dl, .look and ICC profiles
// sampled as looks). A look that reads is also written as .cube and read back, which must succeed
// with the same grid size (checked for small grids).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "corvanthel_cms/lutfile.hpp"

namespace lutfile = corvanthel_cms::lutfile;

namespace {

void check(const corvanthel_base::Expected<lutfile::LutFile, lutfile::LutError>& r) {
  if (!r) {
    if (r.error().message.empty()) std::abort();
    return;
  }
  if (r->size > 9) return;  // large grids only slow the search down
  const auto back = lutfile::parse_cube(lutfile::write_cube(*r));
  if (!back || back->size != r->size || back->data.size() != r->data.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const bool icc =
      size >= 40 && std::string_view(reinterpret_cast<const char*>(data) + 36, 4) == "acsp";
  if (icc) {
    // ICC sampling on a small grid keeps each run short; sizes outside 2..65 must fail cleanly.
    check(lutfile::from_icc(bytes, size % 7 + 1));
    return 0;
  }
  for (std::string_view name : {"in.cube", "in.3dl", "in.look"}) check(lutfile::parse(name, bytes));
  return 0;
}
