// Fuzz target for camera raw identification, decoding and development under small limits: any
// bytes must give a kind or none, and a sensor record or an error, without crashing; a record
// keeps the invariants every decoder promises and develops, by each demosaicing method, into an
// image of its crop's size (turned by its orientation). The limits (4096 pixels) bound the tiles,
// strips and frames one input can make the decoder read and the pixels development makes.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "corvanthel_raw/develop.hpp"
#include "corvanthel_raw/raw.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)corvanthel_raw::identify(bytes);
  const corvanthel_raw::Limits limits{4096, 32768, 256, 256};
  const auto sensor = corvanthel_raw::decode(bytes, limits);
  if (!sensor) return 0;
  const auto& s = *sensor;
  const auto inside = [&](const corvanthel_raw::Rect& r) {
    return r.width > 0 && r.height > 0 && std::uint64_t{r.x} + r.width <= s.width &&
           std::uint64_t{r.y} + r.height <= s.height;
  };
  if (s.samples.size() != std::size_t{s.width} * s.height * s.samples_per_pixel ||
      !inside(s.active_area) || !inside(s.crop) || s.orientation < 1 || s.orientation > 8 ||
      (s.cfa && !s.cfa->is_bayer()) || (s.cfa.has_value() != (s.samples_per_pixel == 1)))
    std::abort();
  for (const auto method :
       {corvanthel_raw::DemosaicMethod::Bilinear, corvanthel_raw::DemosaicMethod::Mhc,
        corvanthel_raw::DemosaicMethod::Ahd}) {
    corvanthel_raw::develop::DevelopSettings settings;
    settings.limits = limits;
    settings.demosaic = method;
    const auto developed = corvanthel_raw::develop::develop_sensor(s, settings);
    if (!developed) continue;
    const bool turned = s.orientation >= 5;
    if (developed->width != (turned ? s.crop.height : s.crop.width) ||
        developed->height != (turned ? s.crop.width : s.crop.height) ||
        developed->pixels.size() != std::size_t{developed->width} * developed->height * 3)
      std::abort();
  }
  return 0;
}
