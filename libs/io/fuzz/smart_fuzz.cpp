// Any bytes as the blocks of a smart object, the first byte choosing the reader: placed-layer
// blocks ("SoLd" placement, perspective and warp; "PlLd" record and warp) and filter-effects
// blocks (each item's filter mask and unfiltered pixels at the second byte's depth and mode).
// Never a crash, and no allocation from an unchecked size.
#include "corvanthel_io/blocks.hpp"
#include "corvanthel_io/smart_map.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace corvanthel_io;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::span<const std::uint8_t> bytes(data + 2, size - 2);
  const blocks::BlockKey sold = {'S', 'o', 'L', 'd'};
  switch (data[0] % 3) {
    case 0: {
      (void)blocks::parse_smart(sold, bytes);
      (void)blocks::parse_smart_perspective(sold, bytes);
      if (const auto warp = blocks::parse_placed_warp(sold, bytes)) {
        std::vector<std::string> notices;
        (void)smart_map::warp_desc(*warp, notices, 100, 100);
      }
      break;
    }
    case 1:
      if (const auto record = blocks::plld_record(bytes)) {
        const auto warp = blocks::parse_plld_warp(bytes);
        const auto* w = std::get_if<blocks::PlacedWarp::Warped>(&warp.kind);
        (void)blocks::plld_transform(record->corners, std::nullopt,
                                     w ? std::optional<blocks::Warp>(w->warp) : std::nullopt);
      }
      break;
    default: {
      const auto fx = corvanthel_psd::FilterEffects::parse(bytes);
      if (!fx) break;
      static constexpr SampleType kSamples[] = {SampleType::U8, SampleType::U16, SampleType::F32};
      static constexpr ColorMode kModes[] = {ColorMode::Grayscale, ColorMode::Rgb, ColorMode::Cmyk,
                                             ColorMode::Lab};
      const SampleType sample = kSamples[data[1] % 3];
      const ColorMode mode = kModes[((data[1] & 0x7f) / 3) % 4];
      for (const auto& item : fx->items) {
        (void)smart_map::mask_from_item(item, sample, smart_map::SmartFilterStack{});
        (void)smart_map::unfiltered_from_item(item, {mode, sample, (data[1] & 0x80) != 0});
      }
      break;
    }
  }
  return 0;
}
