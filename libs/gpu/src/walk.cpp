// The layer stack walk: sibling lists, clipping units, artboards, pass-through and isolated
// groups, channel restrictions, rounding after adjustments, layer content and masks, in the
// order and with the meaning of the CPU compositor's stack.
#include <cmath>
#include <numbers>

#include "corvanthel_color/convert.hpp"
#include "corvanthel_compose/effects.hpp"
#include "corvanthel_compose/fill_layout.hpp"
#include "corvanthel_compose/gradient_fill.hpp"
#include "corvanthel_compose/layer_bounds.hpp"
#include "corvanthel_compose/masks.hpp"
#include "corvanthel_compose/psblend.hpp"
#include "corvanthel_compose/shape_split.hpp"
#include "corvanthel_gpu/shader.hpp"
#include "corvanthel_gpu/textures.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "planner.hpp"

namespace corvanthel_gpu::plan {

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_doc::BlendMode;
using corvanthel_vector::Fill;
namespace comps = corvanthel_doc::comps;

// The enumerator's number is what the shader receives as the mode, so the two numberings must
// agree.
std::uint8_t mode_of(BlendMode mode) { return static_cast<std::uint8_t>(mode); }

bool is_adjustment(const Layer& l) {
  return std::holds_alternative<corvanthel_doc::adjust::Adjustment>(l.content.kind);
}
bool is_text_layer(const Layer& l) {
  return std::holds_alternative<corvanthel_doc::text::TextLayer>(l.content.kind);
}
bool walk_effects_on(const Layer& l) { return corvanthel_compose::effects::has_effects(l.effects); }

// A document surface that the plan borrows: no owner, the document outlives the plan.
std::shared_ptr<const Surface> borrowed(const Surface& s) {
  // The aliasing constructor over an empty owner: nothing is counted and nothing is deleted when
  // the last copy goes.
  return std::shared_ptr<const Surface>(std::shared_ptr<void>(), &s);
}

// The default pixel as the surface's texture would hold it.
corvanthel_raster::Rgba default_rgba(const Surface& s) {
  const auto px = s.default_pixel();
  return display_rgba(s.format(), px);
}

// The value of a mask away from its tiles, as the CPU compositor reads it: within 0..1, NaN as 0.
float default_first(const Surface& s) {
  const auto px = s.default_pixel();
  const float v = px.empty() ? 0.0f : px[0];
  return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// Type layers mix their coverage at the text gamma when it is not 1.
void text_gamma(const Layer& layer, Pass& pass) {
  const float g = corvanthel_compose::psblend::text_gamma_setting();
  const bool text = is_text_layer(layer);
  if (text && g != 1.0f) pass.flags |= shader::F_TEXT_GAMMA;
  pass.p4[3] = text ? g : 1.0f;
}

std::vector<const Layer*> visible_only(std::span<const Layer* const> layers) {
  std::vector<const Layer*> out;
  for (const Layer* l : layers)
    if (l->visible) out.push_back(l);
  return out;
}

// Lab stays unclamped, as in display_rgba(), so a Lab fill and a Lab pixel layer of the same
// colour give the same values.
Vec4 srgb_of(const corvanthel_color::Color& c) {
  std::array<float, 3> rgb =
      c.mode == ColorMode::Lab
          ? corvanthel_color::convert::lab_to_srgb_unclamped(
                c.c[0] * 100.0f, c.c[1] * 255.0f - 128.0f, c.c[2] * 255.0f - 128.0f)
          : c.to_rgb();
  return {rgb[0], rgb[1], rgb[2], c.alpha};
}

// A solid fill's colour in a CMYK document, as the CPU shows it: its inks (a CMYK colour as it
// is, any other through the document's ink conversion) shown on the screen.
Vec4 ink_rgba(const corvanthel_color::Color& c) {
  namespace cv = corvanthel_color::convert;
  std::array<float, 4> k = c.c;
  if (c.mode != ColorMode::Cmyk) {
    const auto rgb = c.to_rgb();
    k = cv::rgb_to_cmyk(rgb[0], rgb[1], rgb[2]);
  }
  const auto rgb = cv::cmyk_to_rgb(k[0], k[1], k[2], k[3]);
  return {rgb[0], rgb[1], rgb[2], c.alpha};
}

// Where a fill's ramp changes slope: its colour and opacity stops and the midpoints between
// neighbouring colour stops (in the order of their positions, as the ramp takes them).
std::vector<float> ramp_bends(const Fill::Gradient& g) {
  // With stops at 0, 0.4 and 1 and midpoints 0.5 and 0.25, the bends added are 0.2 and 0.4 + 0.25
  // * 0.6 = 0.55. A missing midpoint counts as 0.5. The returned list is not sorted as a whole.
  std::vector<float> at, stops;
  for (const auto& s : g.stops) stops.push_back(s.first);
  // strong_order ranks every float, NaN included, which a sort needs to be well defined.
  std::ranges::stable_sort(stops, [](float a, float b) { return std::strong_order(a, b) < 0; });
  at = stops;
  for (const auto& o : g.opacity_stops) at.push_back(o.first);
  for (std::size_t k = 1; k < stops.size(); ++k) {
    const float m =
        k - 1 < g.midpoints.size() ? std::clamp(g.midpoints[k - 1], 0.05f, 0.95f) : 0.5f;
    at.push_back(stops[k - 1] + m * (stops[k] - stops[k - 1]));
  }
  return at;
}

}  // namespace

// Composites a sibling list from first to last onto the backdrop in slot `x` and returns the slot
// of the result. A layer that cannot be planned ends the walk with its reason, and the callers
// hand that on, so no partial plan is returned as a success.
Slot Planner::stack(corvanthel_doc::LayerSpan layers, std::uint32_t x) {
  std::size_t i = 0;
  while (i < layers.size()) {
    const Layer& base = layers[i];
    std::vector<const Layer*> clipped;
    std::size_t j = i + 1;
    // Gathers the clipped layers that directly follow the base. Clipped layers at the very start
    // of the list have no base: each is taken as a base of its own and composited like an ordinary
    // layer.
    if (!base.clipped)
      for (; j < layers.size() && layers[j].clipped; ++j) clipped.push_back(&layers[j]);
    // Advanced before the visibility test, so a hidden base takes its clipped layers with it: with
    // A hidden, B clipped to A and then C, the next layer handled is C.
    i = j;
    if (!base.visible) continue;
    if (auto reason = blend_if_reason(base)) return std::unexpected(*reason);
    if (const auto weights = channel_weights(base)) {
      // The backdrop is needed twice, by the layer and again by channel_lerp(), which mixes the
      // result with it according to the channel weights. Without the extra hold its slot could be
      // reused in between.
      retain(x);
      const auto y = layer_any(base, clipped, x);
      if (!y) return y;
      x = channel_lerp(x, *y, *weights);
    } else {
      const auto y = layer_any(base, clipped, x);
      if (!y) return y;
      x = *y;
    }
    // Adjustment results are rounded to the document's steps, as the CPU stores them.
    if (is_adjustment(base) && document.depth != SampleType::F32) {
      Pass quant;
      quant.kernel = Kernel::Lerp;
      quant.a = x;
      quant.flags = shader::F_QUANT;
      quant.p0[0] = document.depth == SampleType::U8 ? 255.0f : 32768.0f;
      x = emit(std::move(quant));
    }
  }
  return x;
}

// An artboard group is composited as if it covered the whole canvas, over its background if it has
// one, and write_back() then keeps the result inside the artboard and `x` outside it.
Slot Planner::layer_any(const Layer& base, std::span<const Layer* const> clipped, std::uint32_t x) {
  const auto* group = base.content.as_group();
  if (!group || !group->artboard) return layer_plain(base, clipped, x);
  const Rect clip = group->artboard->rect.intersect(canvas);
  // Returns before retain(), so there is no hold on `x` to give back.
  if (clip.is_empty()) return x;
  retain(x);
  const auto background = artboard_background(group->artboard->background);
  std::uint32_t under = x;
  if (background) {
    Pass fill;
    fill.kernel = Kernel::Content;
    fill.color = *background;
    const auto s = emit(std::move(fill));
    Pass blend;
    blend.kernel = Kernel::Blend;
    blend.a = x;
    blend.b = s;
    under = emit(std::move(blend));
  }
  const auto r = layer_plain(base, clipped, under);
  if (!r) return r;
  return write_back(x, *r, clip);
}

std::optional<Vec4> Planner::artboard_background(
    const comps::ArtboardBackground& background) const {
  // Stays empty for a background that paints nothing: a custom colour without alpha, or a kind
  // that has no branch below.
  std::optional<Vec4> colour;
  std::visit(
      [&](const auto& bg) {
        using T = std::decay_t<decltype(bg)>;
        if constexpr (std::is_same_v<T, comps::ArtboardBackground::White>)
          colour = Vec4{1, 1, 1, 1};
        else if constexpr (std::is_same_v<T, comps::ArtboardBackground::Black>)
          colour = Vec4{0, 0, 0, 1};
        else if constexpr (std::is_same_v<T, comps::ArtboardBackground::Custom>) {
          if (bg.color.alpha > 0.0f) {
            const auto rgb = bg.color.to_rgb();
            colour = Vec4{rgb[0], rgb[1], rgb[2], bg.color.alpha};
          }
        }
      },
      background.kind);
  // A CMYK document paints the background in its inks: the screen colour those inks print.
  if (colour && document.mode == ColorMode::Cmyk) {
    namespace cv = corvanthel_color::convert;
    const auto ink = cv::rgb_to_cmyk((*colour)[0], (*colour)[1], (*colour)[2]);
    const auto rgb = cv::cmyk_to_rgb(ink[0], ink[1], ink[2], ink[3]);
    // The inks replace the colour alone; the alpha is the one the background was given.
    colour = Vec4{rgb[0], rgb[1], rgb[2], (*colour)[3]};
  }
  return colour;
}

// Composites one layer with its clipped layers onto `x`. The order of the cases matters:
// pass-through groups and adjustments work on the backdrop itself and must be caught before
// content(), which composites a layer by itself, and styled layers go to effects() before the
// shape and plain paths.
Slot Planner::layer_plain(const Layer& l, std::span<const Layer* const> clipped_all,
                          std::uint32_t x) {
  mark(l);
  const auto clipped = visible_only(clipped_all);
  // A styled layer that certainly draws nothing adds nothing, its style included: an empty
  // group's shadow has no shape to fall from, whatever its contour gives outside the shape.
  if (walk_effects_on(l) && corvanthel_compose::empty_in(l, canvas)) {
    // The clipped layers are checked although nothing is drawn, so an unsupported setting on one
    // is reported whether or not the base has pixels.
    for (const Layer* c : clipped)
      if (auto reason = blend_if_reason(*c)) return std::unexpected(*reason);
    return x;
  }
  const float r = l.opacity * l.fill_opacity;
  const auto* children = l.children();
  // A pass-through group with a fill opacity below 1 is not taken here; it goes on to the paths
  // that composite the group in isolation.
  if (children && l.blend == BlendMode::PassThrough && l.fill_opacity >= 1.0f) {
    if (walk_effects_on(l)) return effects(l, clipped, x, false);
    // An adjustment in the group gives one result over the backdrop and another in the group
    // composited alone, which the steps for clipped layers below depend on.
    if (!clipped.empty())
      for (const Layer& child : *children)
        if (child.visible && is_adjustment(child))
          return std::unexpected(
              Unsupported{"adjustment in a pass-through group that layers are clipped to "
                          "(composited on the CPU)"});
    // This hold on the backdrop outlasts the children. Without clipped layers it is given back by
    // release(); with them, w0 and w1 read `x` again.
    retain(x);
    auto p = stack(*children, x);
    if (!p) return p;
    // The children were drawn on the backdrop at full strength. The group's opacity and masks are
    // applied once, afterwards, by mixing that result with `x`: at an opacity of 0.4, a backdrop
    // of 0.2 and a result of 0.7 give 0.4.
    if (l.vector_mask || r < 1.0f || l.mask) {
      retain(x);
      Pass lerp = pass_of(Kernel::Lerp, x, *p);
      lerp.opacity = r;
      lerp.mask = mask_use(l);
      p = emit(std::move(lerp));
    }
    if (clipped.empty()) {
      release(x);
      return p;
    }
    // The clipped layers change the pass-through result by the difference they make on the
    // group composited alone.
    const auto g = content(l);
    if (!g) return g;
    // `g` is read twice: as the start of the clipped chain and, unchanged, by w0.
    retain(*g);
    std::uint32_t v = *g;
    for (const Layer* c : clipped) {
      const auto next = atop(*c, v);
      if (!next) return next;
      v = *next;
    }
    retain(x);
    Pass w0 = pass_of(Kernel::Blend, x, *g);
    w0.opacity = r;
    const auto s0 = emit(std::move(w0));
    Pass w1 = pass_of(Kernel::Blend, x, v);
    w1.opacity = r;
    const auto s1 = emit(std::move(w1));
    // Adds s1 - s0 to the pass-through result. Where that is 0.6, and the group alone over the
    // backdrop gives 0.5 with its clipped layers and 0.3 without, the outcome is 0.8. Where the
    // clipped layers change nothing, the result stays as it was.
    Pass diff = pass_of(Kernel::Lerp, *p, s1, s0);
    diff.flags = shader::F_ADD_DIFF;
    return emit(std::move(diff));
  }

  if (is_adjustment(l)) {
    retain(x);
    auto a0 = adjust(std::get<corvanthel_doc::adjust::Adjustment>(l.content.kind), x);
    if (!a0) return a0;
    // Clipped layers paint on the adjusted picture before adjmix(), so the adjustment's opacity,
    // mask and blend mode govern them too.
    for (const Layer* c : clipped) {
      a0 = atop(*c, *a0);
      if (!a0) return a0;
    }
    return adjmix(l, x, *a0);
  }

  if (walk_effects_on(l)) return effects(l, clipped, x, false);

  if (const auto* shape = std::get_if<corvanthel_vector::ShapeLayer>(&l.content.kind);
      shape && !clipped.empty()) {
    // The clipped layers clip to the fill alone; the stroke goes over them.
    if (auto parts = corvanthel_compose::shape_split::split(*shape, canvas)) {
      std::uint32_t f = shape_part(l.id, Role::Content, std::move(parts->first));
      for (const Layer* c : clipped) {
        const auto next = atop(*c, f);
        if (!next) return next;
        f = *next;
      }
      const auto s = shape_part(l.id, Role::Stroke, std::move(parts->second));
      Pass join;
      join.kernel = Kernel::Blend;
      join.a = f;
      join.b = s;
      std::uint32_t t = emit(std::move(join));
      // shape_part() applies no mask, so the layer's mask is put once on the joined fill, clipped
      // layers and stroke.
      if (auto m = mask_use(l)) {
        Pass mask;
        mask.kernel = Kernel::Mask;
        mask.a = t;
        mask.mask = std::move(m);
        t = emit(std::move(mask));
      }
      Pass blend;
      blend.kernel = Kernel::Blend;
      blend.mode = mode_of(l.blend);
      blend.opacity = r;
      blend.a = x;
      blend.b = t;
      return emit(std::move(blend));
    }
  }

  const auto bounds = corvanthel_compose::composite_bounds(l, canvas);
  if (bounds && bounds->is_empty()) {
    for (const Layer* c : clipped)
      if (auto reason = blend_if_reason(*c)) return std::unexpected(*reason);
    return x;
  }
  // Work is limited to the layer's bounds when they cover at most half of the canvas. On a canvas
  // of 1000 × 1000, bounds of 700 × 700 qualify (980000 against 1000000) and 710 × 710 do not
  // (1008200). Without known bounds the passes cover everything.
  const bool restrict = bounds && 2 * bounds->area() <= canvas.area();
  // Taken before content() emits anything, so the loop below touches the passes of this layer and
  // its clipped layers and none planned earlier.
  const std::size_t first = pass_count();
  auto v = content(l);
  if (!v) return v;
  for (const Layer* c : clipped) {
    v = atop(*c, *v);
    if (!v) return v;
  }
  if (restrict) {
    for (std::size_t i = first; i < pass_count(); ++i) {
      Pass& p = passes()[i];
      // Passes with bounds of their own keep them, and clears and full copies are left whole.
      if (!p.bounds && p.kernel != Kernel::Clear && p.kernel != Kernel::CopyFull)
        p.bounds = *bounds;
    }
    // Needed in the restricted case alone, where write_back() reads `x` once more after the blend.
    retain(x);
  }
  Pass blend;
  blend.kernel = Kernel::Blend;
  blend.mode = mode_of(l.blend);
  blend.opacity = r;
  blend.a = x;
  blend.b = *v;
  if (restrict) blend.bounds = *bounds;
  text_gamma(l, blend);
  const auto out = emit(std::move(blend));
  // A restricted blend holds a result inside the bounds; write_back() joins it with `x`, which
  // stands everywhere else.
  return restrict ? write_back(x, out, *bounds) : out;
}

// Draws a layer by itself, with its mask but without its own opacity or blend mode, which the
// caller applies when it puts the result on a backdrop.
Slot Planner::content(const Layer& l) {
  if (const auto* children = l.children()) {
    Pass clear;
    // A group starts from a cleared slot, so its children do not see what lies below the group.
    auto s = stack(*children, emit(std::move(clear)));
    if (!s) return s;
    if (l.mask || l.vector_mask) {
      Pass mask;
      mask.kernel = Kernel::Mask;
      mask.a = *s;
      // With a mask that is present but disabled this can be empty. The pass then runs with a mask
      // value of 1 and changes nothing.
      mask.mask = mask_use(l);
      return emit(std::move(mask));
    }
    return s;
  }
  // layer_plain() and atop_unboarded() divert adjustments before they call this, since an
  // adjustment has no pixels of its own.
  if (is_adjustment(l))
    return std::unexpected(Unsupported{"adjustment layer reached the content planner"});

  const auto* fill = std::get_if<Fill>(&l.content.kind);
  // A valid cache takes the place of the fill: its pixels are used like those of a pixel layer,
  // and the fill's description is not read.
  const auto* cache = l.valid_fill_cache();
  if (fill && !cache) {
    if (const auto* pat = std::get_if<Fill::Pattern>(&fill->kind)) {
      const auto e = emit(Pass{});
      const auto* pattern = corvanthel_doc::find(document.patterns, pat->id, pat->name);
      // A pattern that is missing or has no size draws nothing, so the cleared slot itself is the
      // result.
      if (!pattern || pattern->width == 0 || pattern->height == 0) return e;
      const Rect frame = corvanthel_compose::fill_frame(l, canvas);
      // A linked pattern starts at the corner of the layer's fill frame, any other at the canvas
      // origin; the phase is added to either.
      const bool corner = pat->link && !frame.is_empty();
      const double angle = double(pat->angle) * std::numbers::pi / 180.0;
      Pass paint;
      paint.kernel = Kernel::FxPaint;
      // The same empty slot serves as both inputs of the pass, so it needs a second hold.
      retain(e);
      paint.a = e;
      paint.b = e;
      paint.kind = 1;
      paint.pattern = pattern;
      paint.p2[2] = 2.0f;
      paint.p3 = {float((corner ? frame.x0 : 0) + double(pat->phase.first)),
                  float((corner ? frame.y0 : 0) + double(pat->phase.second)),
                  float(std::cos(angle)), float(std::sin(angle))};
      // The shader gets the inverse: a scale of 0.5 is passed as 2. A scale that is not finite or
      // not above 0.001 counts as 1, which avoids dividing by zero.
      const float inv = std::isfinite(pat->scale) && pat->scale > 0.001f ? 1.0f / pat->scale : 1.0f;
      paint.p4 = {inv, float(pattern->width), float(pattern->height), 0.0f};
      paint.bounds = canvas;
      auto s = emit(std::move(paint));
      if (l.mask || l.vector_mask) {
        Pass mask;
        mask.kernel = Kernel::Mask;
        mask.a = s;
        mask.mask = mask_use(l);
        s = emit(std::move(mask));
      }
      return s;
    }
  }

  Pass pass;
  pass.kernel = Kernel::Content;
  pass.mask = mask_use(l);
  const Surface* pixels = cache ? &cache->surface : l.content.pixels();
  if (fill && !cache) {
    if (const auto* solid = std::get_if<Fill::Solid>(&fill->kind)) {
      pass.color =
          document.mode == ColorMode::Cmyk ? ink_rgba(solid->color) : srgb_of(solid->color);
    } else if (const auto* g = std::get_if<Fill::Gradient>(&fill->kind)) {
      pass.gradient = true;
      const Rect frame = corvanthel_compose::fill_frame(l, canvas);
      const auto drawn = corvanthel_compose::fill_layout::gradient_layout(
          g->style, frame,
          corvanthel_compose::gradient_fill::Layout{g->angle, g->scale, g->offset});
      pass.p0 = {drawn.angle, drawn.scale, g->reverse ? 1.0f : 0.0f,
                 float(static_cast<int>(g->style))};
      pass.p1 = {float(frame.x0), float(frame.y0), float(frame.width()), float(frame.height())};
      pass.p2 = {drawn.offset.first, drawn.offset.second, 0.0f, g->dither ? 1.0f : 0.0f};
      // One row for each of the four channels. They stay zero when no ramp can be made from the
      // fill.
      pass.luts.assign(4, LutRow(kLutWidth, 0.0f));
      if (const auto ramp = corvanthel_compose::gradient_fill::Ramp::make(*fill)) {
        for (std::size_t i = 0; i < kLutWidth; ++i) {
          // Dividing by 4095 puts entry 0 at the start of the ramp and entry 4095 exactly at its
          // end.
          const auto c = ramp->sample(float(i) / 4095.0f);
          for (std::size_t ch = 0; ch < 4; ++ch) pass.luts[ch][i] = c[ch];
        }
        // Checks the sampled rows against the ramp itself, with the places where it bends given as
        // hints. Rows too coarse for close stops would show a different gradient, so the layer is
        // refused.
        if (!follows_ramp([&](float t) { return ramp->sample(t); }, pass.luts, ramp_bends(*g)))
          return std::unexpected(Unsupported{
              "gradient of `" + l.name +
              "` turns between stops closer than its lookup rows resolve (composited on the CPU)"});
      }
    }
  } else if (pixels) {
    // The colour stands for the pixels outside the stored tiles. A surface without tiles needs no
    // texture: the pass paints this colour alone.
    pass.color = default_rgba(*pixels);
    if (!pixels->tiles().empty())
      pass.content = ContentSource{borrowed(*pixels), l.id, Role::Content, false};
  }
  return emit(std::move(pass));
}

// Puts one clipped layer on its base, with the same blend-if check and channel handling that
// stack() gives an unclipped layer.
Slot Planner::atop(const Layer& c, std::uint32_t base) {
  if (auto reason = blend_if_reason(c)) return std::unexpected(*reason);
  const auto weights = channel_weights(c);
  if (!weights) return atop_any(c, base);
  retain(base);
  const auto y = atop_any(c, base);
  if (!y) return y;
  return channel_lerp(base, *y, *weights);
}

std::uint32_t Planner::adjmix(const Layer& l, std::uint32_t x, std::uint32_t adjusted) {
  Pass mix = pass_of(Kernel::AdjMix, x, adjusted);
  mix.mode = mode_of(l.blend);
  // The adjustment itself was computed at full strength; its opacity and mask take effect here, in
  // the mix with the unadjusted `x`.
  mix.opacity = l.opacity * l.fill_opacity;
  mix.mask = mask_use(l);
  return emit(std::move(mix));
}

std::uint32_t Planner::channel_lerp(std::uint32_t x, std::uint32_t y, const Vec4& weights) {
  Pass lerp = pass_of(Kernel::Lerp, x, y);
  lerp.flags = shader::F_CHANNELS;
  lerp.p0 = weights;
  return emit(std::move(lerp));
}

Slot Planner::atop_any(const Layer& c, std::uint32_t base) {
  mark(c);
  // A clipped artboard group, as one composited on its own, draws within its artboard only,
  // over its background (taking the colour of the base's pixels, as every clipped layer does).
  const auto* group = c.content.as_group();
  if (!group || !group->artboard) return atop_unboarded(c, base);
  const Rect clip = group->artboard->rect.intersect(canvas);
  // The base is returned untouched, and before it is retained, when the artboard lies outside the
  // canvas.
  if (clip.is_empty()) return base;
  retain(base);
  std::uint32_t under = base;
  if (const auto background = artboard_background(group->artboard->background)) {
    Pass fill;
    fill.kernel = Kernel::Content;
    fill.color = *background;
    const auto s = emit(std::move(fill));
    Pass pass;
    pass.kernel = Kernel::Atop;
    pass.a = base;
    pass.b = s;
    under = emit(std::move(pass));
  }
  const auto r = atop_unboarded(c, under);
  if (!r) return r;
  return write_back(base, *r, clip);
}

Slot Planner::atop_unboarded(const Layer& c, std::uint32_t base) {
  const float r = c.opacity * c.fill_opacity;
  if (is_adjustment(c)) {
    retain(base);
    const auto a0 = adjust(std::get<corvanthel_doc::adjust::Adjustment>(c.content.kind), base);
    if (!a0) return a0;
    return adjmix(c, base, *a0);
  }
  // The last argument tells effects() that the layer is clipped; layer_plain() passes false. A
  // clipped layer has no clipped layers of its own, hence the empty list.
  if (walk_effects_on(c)) return effects(c, {}, base, true);
  const auto v = content(c);
  if (!v) return v;
  Pass pass;
  pass.kernel = Kernel::Atop;
  pass.mode = mode_of(c.blend);
  pass.a = base;
  pass.b = *v;
  pass.opacity = r;
  text_gamma(c, pass);
  return emit(std::move(pass));
}

// A combined mask is built on the spot, so the plan takes ownership of it and uses it at density
// 1. A plain layer mask is borrowed from the document with its own density. The third field tells
// the two apart. No result means that the layer is unmasked, as with a disabled mask.
std::optional<MaskUse> Planner::mask_use(const Layer& l) const {
  if (auto combined = corvanthel_compose::masks::combined_mask(l, canvas)) {
    const float def = default_first(*combined);
    return MaskUse{std::make_shared<const Surface>(std::move(*combined)), l.id, true, 1.0f, def};
  }
  if (l.mask && l.mask->enabled)
    return MaskUse{borrowed(l.mask->surface), l.id, false, l.mask->density,
                   default_first(l.mask->surface)};
  return std::nullopt;
}

std::uint32_t Planner::shape_part(corvanthel_doc::LayerId id, Role role, Surface surface) {
  Pass pass;
  pass.kernel = Kernel::Content;
  // The colour and the tile test read `surface` before it is moved into the shared pointer; the
  // order must stay. The plan owns this surface because the split parts do not exist in the
  // document.
  pass.color = default_rgba(surface);
  if (!surface.tiles().empty())
    pass.content =
        ContentSource{std::make_shared<const Surface>(std::move(surface)), id, role, true};
  return emit(std::move(pass));
}

}  // namespace corvanthel_gpu::plan
