// CMYK documents composited on their inks. Pixels are kept as inverted inks (1 − C, 1 − M,
// 1 − Y, 1 − K) with straight alpha, so the RGB blend formulas apply unchanged. Layers that ink
// space cannot reproduce go alone through the RGB core and only the pixels they changed come
// back; layer styles and gradient or pattern fills run twice, once on the cyan-magenta-yellow
// plane and once on the black plane.
//
// Every function runs on the thread that renders a tile and uses that thread's CMYK conversion
// space, knockout stack and plane projection.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_compose/ctx.hpp"
#include "corvanthel_compose/psblend.hpp"
#include "corvanthel_doc/layer_list.hpp"

namespace corvanthel_doc {
struct Layer;
}  // namespace corvanthel_doc
namespace corvanthel_vector {
struct Fill;
}  // namespace corvanthel_vector
namespace corvanthel_doc::adjust {
struct Adjustment;
}
namespace corvanthel_raster {
class Surface;
}

namespace corvanthel_compose::cmyk {

// One ink pixel: 1 − C, 1 − M, 1 − Y, 1 − K, alpha.
using Ink = std::array<float, 5>;

// A rectangle of ink pixels, row-major; all zeros is transparent.
struct InkBuffer {
  std::vector<Ink> pixels;
  Rect rect{0, 0, 0, 0};
  [[nodiscard]] static InkBuffer transparent(const Rect& rect);
  std::size_t width() const { return static_cast<std::size_t>(rect.width()); }
  friend bool operator==(const InkBuffer&, const InkBuffer&) = default;
};

// The plane the calling thread renders colour producers onto: 0 none, 1 the C, M, Y plane,
// 2 (any other value) the K plane.
[[nodiscard]] std::uint8_t projection();
// Sets the projection until destroyed, then restores the previous value.
class [[nodiscard]] Projection {
 public:
  explicit Projection(std::uint8_t p);
  Projection(const Projection&) = delete;
  Projection& operator=(const Projection&) = delete;
  ~Projection();

 private:
  std::uint8_t before_;
};

// The whole stack over `rect` (with the knockout backdrop when any layer knocks out).
[[nodiscard]] InkBuffer composite_document(corvanthel_doc::LayerSpan layers,
                                           const Rect& rect, const Ctx& ctx);
// A sibling list bottom to top onto `buffer`.
void stack(corvanthel_doc::LayerSpan layers, InkBuffer& buffer, const Ctx& ctx);
// One clipping group onto `buffer`.
void layer(const corvanthel_doc::Layer& base, corvanthel_doc::LayerSpan clipped,
           InkBuffer& buffer, const Ctx& ctx);
// Whether ink space composites this layer (else the RGB core does).
[[nodiscard]] bool native(const corvanthel_doc::Layer& layer,
                          corvanthel_doc::LayerSpan clipped);
// The layer's own pixels as inks over `rect`, masks applied; none for adjustment layers.
[[nodiscard]] std::optional<InkBuffer> content(const corvanthel_doc::Layer& layer, const Rect& rect,
                                               const Ctx& ctx);
// A clipped layer onto its base's pixels in `buffer`: colours change, alpha stays.
void atop(const corvanthel_doc::Layer& clipped, InkBuffer& buffer, const Ctx& ctx);
// Surface pixels as inverted inks.
[[nodiscard]] InkBuffer from_surface(const corvanthel_raster::Surface& surface, const Rect& rect);
// A fill rendered in ink space.
[[nodiscard]] InkBuffer fill_in(const corvanthel_doc::Layer& layer,
                                const corvanthel_vector::Fill& fill, const Rect& rect,
                                const Rect& canvas, const pattern::PreparedPatterns& patterns);
// An adjustment applied to inks in place.
void adjust(const corvanthel_doc::adjust::Adjustment& adjustment, InkBuffer& buffer,
            const Ctx& ctx);
// One pixel of source-over with blending.
[[nodiscard]] Ink composite_px(const Ink& backdrop, const Ink& source, psblend::BlendMode mode,
                               float opacity);
// The four-ink blend of a mode.
[[nodiscard]] std::array<float, 4> blend(psblend::BlendMode mode, const Ink& backdrop,
                                         const Ink& source);
// Blends a same-rect source into the buffer.
void blend_into(InkBuffer& buffer, std::span<const Ink> source, psblend::BlendMode mode,
                float opacity);
// Runs `render` on the colour plane (projection 1) and the black plane (projection 2) of
// `buffer`; inks 1 to 3 and alpha come from the first pass, ink 4 from the second.
void two_passes(InkBuffer& buffer, const std::function<void(Buffer&)>& render);
// Display conversion through the thread's CMYK space; transparent pixels become (0, 0, 0, 0).
[[nodiscard]] std::vector<Rgba> to_rgba(std::span<const Ink> pixels);

// The top-level `layers` of a CMYK document composited in ink space over `rect`, as straight RGBA.
[[nodiscard]] Buffer render_rgba(corvanthel_doc::LayerSpan layers, const Rect& rect,
                                 const Ctx& ctx);

}  // namespace corvanthel_compose::cmyk
