// Filtered and unfiltered pixels of a smart object blended through its smart filter mask, and
// the blend undone.
#include <algorithm>
#include <optional>

#include "corvanthel_io/smart_map.hpp"

namespace corvanthel_io::smart_map {
namespace {

using corvanthel_raster::Rect;
using corvanthel_raster::Surface;

// Below this coverage the blend cannot be undone; the blended value is kept.
constexpr float kLeast = 0.001f;

float unit(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Blends `tv` (top) with `bv` (base) in place by the coverage `m`, pixel by pixel.
void blend_band(const std::vector<float>& bv, std::vector<float>& tv, const std::vector<float>& m,
                std::size_t pixels, bool has_alpha, bool inverse) {
  const std::size_t n = pixels ? tv.size() / pixels : 0;
  const bool alpha = has_alpha && n > 0;
  const std::size_t colours = alpha ? n - 1 : n;
  for (std::size_t p = 0; p < pixels; ++p) {
    const float cover = unit(p < m.size() ? m[p] : 1.0f);
    const bool undoable = cover > kLeast;
    float* t = tv.data() + p * n;
    const float* s = bv.data() + p * n;
    if (!alpha) {
      for (std::size_t c = 0; c < n; ++c)
        t[c] = unit(inverse ? (undoable ? s[c] + (t[c] - s[c]) / cover : t[c])
                            : s[c] + cover * (t[c] - s[c]));
      continue;
    }
    const float ba = s[colours], ta = t[colours];
    const float a =
        unit(inverse ? (undoable ? ba + (ta - ba) / cover : ta) : ba + cover * (ta - ba));
    for (std::size_t c = 0; c < colours; ++c) {
      const float bp = ba * s[c];
      float pre;
      if (inverse) {
        pre = ta * t[c];
        if (undoable) pre = bp + (pre - bp) / cover;
      } else {
        pre = bp + cover * (ta * t[c] - bp);
      }
      t[c] = a == 0.0f ? 0.0f : unit(pre / a);
    }
    t[colours] = a;
  }
}

}  // namespace

Surface mask_combine(const Surface& base, const Surface& top, const corvanthel_doc::LayerMask& mask,
                     bool inverse) {
  std::optional<Surface> converted;
  if (!(base.format() == top.format())) converted = base.convert(top.format());
  const Surface& b = converted ? *converted : base;
  const Rect rb = b.content_bounds(), rt = top.content_bounds();
  const Rect region = rb.is_empty() ? rt : rt.is_empty() ? rb : rb.union_(rt);
  Surface out = top;
  if (region.is_empty()) return out;

  // One tile at a time, so that the working buffers stay small and are reused, and a tile the
  // region covers whole is written into a fresh tile instead of a copy of the top's; every pixel
  // is still read once from each surface and the mask.
  std::vector<float> bv, tv, m;
  for (const auto t : region.tiles()) {
    const Rect part = corvanthel_geom::tile_rect(t).intersect(region);
    b.read_region_into(part, bv);
    top.read_region_into(part, tv);
    mask.values_into(part, m);
    blend_band(bv, tv, m, part.area(), top.format().alpha, inverse);
    out.write_region(part, tv);
  }
  out.prune();
  return out;
}

}  // namespace corvanthel_io::smart_map
