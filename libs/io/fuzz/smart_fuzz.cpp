// Any bytes as the blocks of a smart object, the first byte choosing the reader: placed-layer
// blocks ("SoLd" placement, perspective and warp; "PlLd" record and warp), filter-effects
// blocks (each item's filter mask and unfiltered pixels at the second byte's depth and mode),
// whole "SoLd" records with their smart filter stack, single filter items, and filter
// descriptors read as Camera Raw and Filter Gallery settings. Whatever reads is written back.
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
  switch (data[0] % 6) {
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
    case 3:
      if (const auto placed = smart_map::parse_sold(bytes)) {
        std::vector<std::string> notices;
        smart_map::SmartPlacement p;
        p.width = 10;
        p.height = 10;
        if (placed->filters) p.filter_fx = smart_map::filter_fx(*placed->filters, "fuzz", notices);
        const auto sold = smart_map::sold_bytes(placed->descriptor, p, notices);
        (void)smart_map::plld_bytes(p, sold, notices);
        (void)smart_map::stored_size(placed->descriptor);
      }
      break;
    case 4:
      if (const auto item = corvanthel_psd::Descriptor::from_bytes(bytes)) {
        const auto filter = smart_map::filter_from_item(*item);
        (void)smart_map::item_for_filter(filter);
      }
      break;
    case 5:
      if (const auto fltr = corvanthel_psd::Descriptor::from_bytes(bytes)) {
        if (const auto params = smart_map::camera_raw::descriptor_params(*fltr))
          (void)smart_map::camera_raw::export_item(*params);
        const corvanthel_psd::Descriptor item;
        if (const auto gallery = smart_map::gallery::gallery_from_item(item, *fltr, {}))
          (void)smart_map::item_for_filter(*gallery);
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
