// The channel-view image and its texture.
#include "corvanthel_ui/channel_view.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/channel_view.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_uikit/context.hpp"

namespace corvanthel_ui::channel_view {

namespace ui = corvanthel_uikit;
namespace cc = corvanthel_engine::channel_cmds;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using Rect = corvanthel_geom::Rect;

namespace {

// NaN is tested first because std::clamp would pass it through, and converting a NaN to a byte is
// undefined.
float clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

struct Grid {
  std::uint32_t w = 0, h = 0;
};
// Rounds up so that a partial last step still gets a texel: a width of 10 at step 4 gives 3,
// sampled at offsets 0, 4 and 8. The last sample, (w - 1) * s, therefore stays inside the
// rectangle. The sum is 64-bit so it cannot wrap; s must not be zero.
Grid grid_of(const Rect& r, std::uint32_t s) {
  return {std::uint32_t((std::uint64_t(r.width()) + s - 1) / s),
          std::uint32_t((std::uint64_t(r.height()) + s - 1) / s)};
}

// Source-over on a premultiplied pixel, with `color` given straight. Red at p = 0.5 over a
// transparent pixel gives {0.5, 0, 0, 0.5}; over an opaque pixel alpha stays 1. A NaN p counts as
// 0 and changes nothing.
void blend(Px& px, const std::array<float, 3>& color, float p) {
  p = clamp01(p);
  for (std::size_t c = 0; c < 3; ++c) px[c] = color[c] * p + px[c] * (1.0f - p);
  px[3] = p + px[3] * (1.0f - p);
}

// Expects premultiplied pixels in row order. Adding 0.5 before truncation rounds to the nearest
// code, so 0.5 becomes 128.
ui::ColorImage to_image(const std::vector<Px>& px, Grid g) {
  ui::ColorImage img(g.w, g.h);
  const auto byte = [](float v) { return std::uint8_t(clamp01(v) * 255.0f + 0.5f); };
  for (std::size_t i = 0; i < px.size() && i < img.pixels.size(); ++i) {
    img.pixels[i] = ui::Color32::from_rgba_premultiplied(byte(px[i][0]), byte(px[i][1]),
                                                         byte(px[i][2]), byte(px[i][3]));
  }
  return img;
}

// The mode whose samples stand in for the document's own when single channels are picked out of
// the composite.
ColorMode display_mode(ColorMode m) {
  switch (m) {
    case ColorMode::Bitmap:
    case ColorMode::Duotone: return ColorMode::Grayscale;
    case ColorMode::Indexed:
    case ColorMode::Multichannel: return ColorMode::Rgb;
    default: return m;
  }
}

// Folds the view's settings into one number, so that a changed view can be told from a cached one.
// Each list's length goes in before its flags, which keeps a flag from counting the same in either
// list, and the mask mode is shifted by one so that its zero value differs from no mask view.
std::uint64_t view_key(const cc::ChannelView& v) {
  std::uint64_t h = 1;
  const auto mix = [&h](std::uint64_t b) { h = h * 1099511628211ull + b; };
  mix(v.hidden_colors.size());
  for (bool b : v.hidden_colors) mix(b);
  mix(v.visible_alphas.size());
  for (bool b : v.visible_alphas) mix(b);
  mix(v.quick_mask_hidden);
  mix(v.mask_view ? 1 + std::uint64_t(v.mask_view->second) : 0);
  if (v.mask_view) mix(v.mask_view->first.value);
  return h;
}

}  // namespace

// The smallest step that brings the longer side down to the clamped limit: 10000 pixels at a limit
// of 4096 give step 3 and 3334 texels.
std::uint32_t step_for(std::uint32_t width, std::uint32_t height, std::uint32_t limit) {
  const std::uint32_t s = std::clamp<std::uint32_t>(limit, 256, 4096);
  const std::uint32_t m = std::max(width, height);
  return std::max<std::uint32_t>(1, (m + s - 1) / s);
}

// Point samples, one per step in each direction, with no averaging. Each parallel row writes only
// its own slice of `out`, so no locking is needed.
std::vector<float> sample(const corvanthel_raster::Surface& surface, const Rect& r,
                          std::uint32_t step) {
  const Grid g = grid_of(r, step);
  std::vector<float> out;
  if (g.w == 0 || g.h == 0) return out;
  out.resize(std::size_t(g.w) * g.h);
  corvanthel_base::pool_for(std::uint32_t(0), g.h, [&](std::uint32_t j) {
    surface.sample_row_strided(std::int32_t(r.y0 + std::int64_t(j) * step), r.x0,
                               std::int32_t(step), 0,
                               std::span(out).subspan(std::size_t(j) * g.w, g.w));
  });
  return out;
}

// Renders `r` at full resolution, then keeps one pixel per step and lays it over white, so the
// result is opaque: black at alpha 0.25 comes out as 0.75 grey.
std::vector<Px> composite(const corvanthel_doc::Document& doc, const Rect& r, std::uint32_t step) {
  const Grid g = grid_of(r, step);
  std::vector<Px> out(std::size_t(g.w) * g.h);
  if (out.empty()) return out;
  const auto buffer = corvanthel_compose::render_tiled(doc, r, 256);
  const std::size_t bw = buffer.width();
  for (std::uint32_t j = 0; j < g.h; ++j)
    for (std::uint32_t i = 0; i < g.w; ++i) {
      const auto& p = buffer.pixels[std::size_t(j) * step * bw + std::size_t(i) * step];
      const float a = clamp01(p[3]);
      out[std::size_t(j) * g.w + i] = {p[0] * a + 1 - a, p[1] * a + 1 - a, p[2] * a + 1 - a, 1};
    }
  return out;
}

// The image is premultiplied and one texel per step. None is returned for a plain view, an empty
// rectangle, or when neither a colour nor an alpha channel is shown.
std::optional<ui::ColorImage> render(const corvanthel_doc::Document& doc,
                                     const cc::ChannelView& view, const Rect& r,
                                     std::uint32_t step) {
  if (view.is_plain(doc) || r.is_empty()) return std::nullopt;
  step = std::max<std::uint32_t>(step, 1);
  const Grid g = grid_of(r, step);
  const std::size_t n = std::size_t(g.w) * g.h;
  const auto shown = view.shown_layer_mask(doc);
  // The grey mask view replaces everything else, so colour channels, alphas and the quick mask are
  // not looked at.
  if (shown && shown->second == cc::MaskViewMode::Gray) {
    const auto v = sample(shown->first->surface, r, step);
    std::vector<Px> px(n);
    for (std::size_t i = 0; i < n; ++i) px[i] = {clamp01(v[i]), clamp01(v[i]), clamp01(v[i]), 1};
    return to_image(px, g);
  }
  // With the mask view taken out, a plain remainder means that the red mask tint is all there is
  // to draw. The image then stays transparent where the mask is 1 and reaches half-opaque red
  // where it is 0.
  cc::ChannelView rest = view;
  rest.mask_view.reset();
  if (shown && rest.is_plain(doc)) {
    const auto v = sample(shown->first->surface, r, step);
    std::vector<Px> px(n, Px{0, 0, 0, 0});
    for (std::size_t i = 0; i < n; ++i) blend(px[i], {1, 0, 0}, (1 - clamp01(v[i])) * 0.5f);
    return to_image(px, g);
  }

  const PixelFormat colors{doc.mode, doc.depth, false};
  const std::size_t channels = colors.samples_per_pixel();
  // A channel past the end of the list counts as visible, so an empty list hides nothing.
  const auto visible = [&](std::size_t c) {
    return c >= view.hidden_colors.size() || !view.hidden_colors[c];
  };
  std::size_t shown_colors = 0;
  for (std::size_t c = 0; c < channels; ++c) shown_colors += visible(c);
  std::vector<const corvanthel_doc::AlphaChannel*> alphas;
  for (std::size_t i = 0; i < doc.channels.size(); ++i) {
    if (i < view.visible_alphas.size() && view.visible_alphas[i]) alphas.push_back(&doc.channels[i]);
  }

  // Stays transparent when every colour channel is shown, leaving only the overlays in the image;
  // the branches below give an opaque base otherwise.
  std::vector<Px> px(n, Px{0, 0, 0, 0});
  if (shown_colors > 0 && shown_colors < channels) {
    const PixelFormat shown_format{display_mode(doc.mode), doc.depth, false};
    const std::size_t m = shown_format.samples_per_pixel();
    const auto base = composite(doc, r, step);
    const std::vector<float> grey = corvanthel_raster::from_rgba(shown_format, {0.5f, 0.5f, 0.5f, 1});
    const bool lab = doc.mode == ColorMode::Lab;
    std::vector<float> values(std::max<std::size_t>(m, 5));
    for (std::size_t i = 0; i < n; ++i) {
      corvanthel_raster::from_rgba_into(shown_format, base[i], values);
      if (shown_colors == 1) {
        std::size_t c = 0;
        while (c < m && !visible(c)) ++c;
        float v = c < m ? values[c] : 0.0f;
        // Lightness is scaled by the value white has. For the other two, neutral grey tells the
        // encoding: near 0.5 the samples already run from 0 to 1, otherwise they are signed and
        // -128..127 is mapped to 0..1.
        if (lab) v = c == 0 ? v / std::max(corvanthel_raster::from_rgba(shown_format, {1, 1, 1, 1})[0], 1e-6f)
                            : (grey[c] > 0.25f && grey[c] < 0.75f ? v : (v + 128.0f) / 255.0f);
        if (doc.mode == ColorMode::Cmyk) v = 1 - v;
        v = clamp01(v);
        px[i] = {v, v, v, 1};
      } else {
        for (std::size_t c = 0; c < m; ++c) {
          // A hidden Lab colour axis takes its neutral value, since zero may be a strong tint in
          // an encoding centred on 0.5.
          if (!visible(c)) values[c] = lab && c > 0 ? grey[c] : 0.0f;
        }
        const auto rgba = corvanthel_raster::to_rgba(shown_format, std::span(values).first(m));
        px[i] = {clamp01(rgba[0]), clamp01(rgba[1]), clamp01(rgba[2]), 1};
      }
    }
  } else if (shown_colors == 0) {
    if (alphas.empty()) return std::nullopt;
    const auto v = sample(alphas.front()->surface, r, step);
    for (std::size_t i = 0; i < n; ++i) px[i] = {clamp01(v[i]), clamp01(v[i]), clamp01(v[i]), 1};
    // The first visible alpha is now the grey base, so it is removed to keep it from also being
    // tinted over itself.
    alphas.erase(alphas.begin());
  }
  const auto overlay = [&](const corvanthel_doc::AlphaChannel& ch) {
    const auto v = sample(ch.surface, r, step);
    const bool spot = ch.spot.has_value();
    const auto color = spot ? ch.spot->first.to_rgb() : ch.color.to_rgb();
    // A spot channel's second value moves opacity between 0.5 and 1, so 0.2 gives 0.6.
    const float opacity = spot ? 0.5f + 0.5f * ch.spot->second : ch.opacity;
    const bool selected = spot || ch.indicates == corvanthel_doc::ColorIndicates::SelectedAreas;
    for (std::size_t i = 0; i < n; ++i) {
      // When the colour marks the unselected areas, coverage is inverted: a sample of 0.25 at
      // opacity 0.5 blends at 0.375.
      const float cov = selected ? clamp01(v[i]) : 1 - clamp01(v[i]);
      blend(px[i], color, opacity * cov);
    }
  };
  for (const auto* ch : alphas) overlay(*ch);
  if (doc.quick_mask && !view.quick_mask_hidden) overlay(*doc.quick_mask);
  if (shown) {
    const auto v = sample(shown->first->surface, r, step);
    for (std::size_t i = 0; i < n; ++i) blend(px[i], {1, 0, 0}, (1 - clamp01(v[i])) * 0.5f);
  }
  return to_image(px, g);
}

std::optional<ui::TextureId> ensure(const CanvasContext& c, ui::Context& ctx, std::size_t index) {
  if (index >= c.docs.engine.documents.size() || !c.docs.engine.documents[index].doc)
    return std::nullopt;
  const corvanthel_engine::DocState& state = c.docs.engine.documents[index];
  const corvanthel_doc::Document& doc = *state.doc;
  const std::uint64_t id = doc.id.value;
  if (state.channel_view.is_plain(doc)) {
    if (auto it = c.canvas.channel_views.find(id); it != c.canvas.channel_views.end()) {
      // The texture is kept for reuse, but clearing the flag forces a full render when the view
      // next stops being plain.
      it->second.in_use = false;
    }
    return std::nullopt;
  }
  const std::uint64_t key = view_key(state.channel_view);
  const std::uint32_t W = doc.size.width, H = doc.size.height;
  const std::uint32_t step = step_for(W, H, 4096);
  auto it = c.canvas.channel_views.find(id);
  if (it != c.canvas.channel_views.end() && it->second.in_use && it->second.key == key &&
      it->second.step == step && it->second.texture) {
    // Inside this block `c` is the cache entry and hides the canvas context.
    Cache& c = it->second;
    if (c.revision == state.revision) return c.texture.id();
    // The dirty rectangle is used only for a texture exactly one revision behind; a larger gap is
    // redrawn whole.
    if (c.revision + 1 == state.revision && state.dirty_rect) {
      Rect d = state.dirty_rect->intersect(Rect::from_size(0, 0, W, H));
      if (d.is_empty()) d = Rect{};
      // The corner is moved down to a multiple of the step so that the patch samples the same
      // pixels as a full render. At step 3, x0 = 10 becomes 9, which is texel 3.
      d.x0 = std::int32_t(step * (std::uint32_t(d.x0) / step));
      d.y0 = std::int32_t(step * (std::uint32_t(d.y0) / step));
      if (!d.is_empty()) {
        if (auto img = render(doc, state.channel_view, d, step)) {
          c.texture.set_partial({std::size_t(d.x0) / step, std::size_t(d.y0) / step},
                                std::move(*img));
        }
      }
      c.revision = state.revision;
      return c.texture.id();
    }
  }
  auto img = render(doc, state.channel_view, Rect::from_size(0, 0, W, H), step);
  if (!img) return std::nullopt;
  const std::array<std::size_t, 2> size{img->width(), img->height()};
  if (it != c.canvas.channel_views.end() && it->second.texture &&
      it->second.texture.size() == size) {
    it->second.texture.set(std::move(*img));
  } else {
    Cache fresh;
    fresh.texture = ctx.load_texture(fmt::format("channel-view-{}", id), std::move(*img),
                                     {ui::TextureFilter::Linear, ui::TextureFilter::Linear,
                                      ui::TextureWrap::ClampToEdge});
    it = c.canvas.channel_views.insert_or_assign(id, std::move(fresh)).first;
  }
  // Recorded only after a successful render; a failed one returns earlier and leaves the entry as
  // it was.
  it->second.revision = state.revision;
  it->second.key = key;
  it->second.step = step;
  it->second.in_use = true;
  return it->second.texture.id();
}

}  // namespace corvanthel_ui::channel_view
