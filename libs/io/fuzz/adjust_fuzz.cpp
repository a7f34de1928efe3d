// Any bytes as an adjustment block: the first byte picks the key (one of the sixteen, or one we
// do not know) and the colour mode, the second whether a "CgEd" block follows the first half.
// Reading never fails; what it reads writes out and reads again, and a kept block writes back
// byte for byte.
#include "adjust_map.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

using namespace corvanthel_io;
using corvanthel_doc::adjust::Adjustment;

namespace {

constexpr std::array<const char*, 17> kKeys = {"brit", "levl", "curv", "expA", "vibA", "hue2",
                                               "blnc", "blwh", "phfl", "mixr", "clrL", "nvrt",
                                               "post", "thrs", "grdm", "selc", "zzzz"};

blocks::BlockKey key_of(const char* k) {
  blocks::BlockKey key;
  for (int i = 0; i < 4; ++i) key[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(k[i]);
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const blocks::BlockKey key = key_of(kKeys[data[0] % kKeys.size()]);
  const auto mode = static_cast<adjust_map::ModeClass>((data[0] / kKeys.size()) % 5);
  std::span<const std::uint8_t> bytes(data + 2, size - 2);
  std::optional<std::span<const std::uint8_t>> cged;
  if (data[1] & 1) {
    const std::size_t half = bytes.size() / 2;
    cged = bytes.subspan(half);
    bytes = bytes.first(half);
  }
  const Adjustment a = adjust_map::parse(key, bytes, cged, mode);
  const auto written = adjust_map::write(a);
  if (std::holds_alternative<Adjustment::Unsupported>(a.kind) &&
      (written.size() != 1 || written[0].first != key ||
       !std::equal(bytes.begin(), bytes.end(), written[0].second.begin(), written[0].second.end())))
    __builtin_trap();
  for (const auto& [k, b] : written) (void)adjust_map::parse(k, b, std::nullopt, mode);
  return 0;
}
