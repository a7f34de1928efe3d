// Random layer trees for comparing the two compositors: every blend mode, adjustment kind, fill,
// effect, mask, clipping, group kind, colour mode and depth, on small canvases, drawn from a
// seeded generator so that a seed names its document; and the steps that shrink a tree.
// The generator's further kinds (default pixels other than transparent, inverted and elliptic
// shapes, smart objects, cached fills, vector masks over effects, missing patterns, every artboard
// background, CMYK artboards and the text gamma) draw from a second stream of the same seed, so
// that a document of the plain generator keeps its seed; the kinds added after them (clipped
// artboard groups with effects, emboss bevels beside outside strokes, float colours above 1)
// from a third, so that the documents drawn before them keep theirs but where one is drawn.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "corvanthel_compose/psblend.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/effects.hpp"
#include "corvanthel_doc/text.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_vector/compiled_shape.hpp"
#include "corvanthel_vector/shape.hpp"
#include "corvanthel_vector/shapes.hpp"

namespace random_stack {

using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_doc::BlendMode;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_doc::LayerList;
using corvanthel_doc::adjust::Adjustment;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
using corvanthel_vector::Fill;
namespace fx = corvanthel_doc::effects;
namespace vec = corvanthel_vector;

// splitmix64: a seed gives the same stream on every machine.
class Rng {
 public:
  // Any seed will do, 0 included: next() adds an odd constant before it mixes, so the state passes
  // through all 2^64 values before it repeats.
  explicit Rng(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The shift leaves 24 bits, as many as a float holds exactly, so the result runs from 0 to 1 -
  // 2^-24 and is never 1. That is why chance(1) is always true and chance(0) never is, though both
  // still use up a draw.
  float unit() { return float(next() >> 40) / float(1u << 24); }
  float range(float lo, float hi) { return lo + (hi - lo) * unit(); }
  // For n of 1 or less this returns 0 without drawing, so the stream does not advance. A change
  // that turns a count into 1, or away from it, therefore shifts all the draws that follow.
  std::int32_t below(std::int32_t n) {
    return n <= 1 ? 0 : std::int32_t(next() % std::uint64_t(n));
  }
  // Both ends are included: between(2, 4) is 2 + below(3), which gives 2, 3 or 4. With hi at or
  // below lo the result is lo.
  std::int32_t between(std::int32_t lo, std::int32_t hi) { return lo + below(hi - lo + 1); }
  bool chance(float p) { return unit() < p; }
  // `v` must not be empty, since below(0) is 0 and would index past the end. The result refers
  // into `v`, so a caller that passes a temporary vector has to copy the value within the same
  // expression, as the callers here do.
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[std::size_t(below(std::int32_t(v.size())))];
  }

 private:
  std::uint64_t s_;
};

// Repeats are weights: 4 of the 14 entries are Rgb, Grayscale, Lab and Duotone have 2 each, and
// Cmyk, Bitmap, Indexed and Multichannel have 1. Adding or reordering an entry changes the mode
// that existing seeds give, and so their whole documents.
inline const std::vector<ColorMode>& modes() {
  static const std::vector<ColorMode> m = {
      ColorMode::Rgb,    ColorMode::Rgb,     ColorMode::Rgb,          ColorMode::Grayscale,
      ColorMode::Lab,    ColorMode::Lab,     ColorMode::Duotone,      ColorMode::Cmyk,
      ColorMode::Bitmap, ColorMode::Indexed, ColorMode::Multichannel, ColorMode::Grayscale,
      ColorMode::Rgb,    ColorMode::Duotone};
  return m;
}

// Every blend mode but pass-through, which only groups take.
inline BlendMode any_mode(Rng& r) { return BlendMode(r.between(1, 27)); }

// Which kinds a generator draws: the plain ones, or every one.
enum class Kinds { Plain, All };

// document() sets the canvas, format, mode and pattern list, and the private methods read them
// while they draw, so none of them makes sense outside that call. What a seed stands for is the
// order of the draws: a draw added, removed or moved in one stream changes what that stream yields
// from there on.
class Generator {
 public:
  // The three streams use one algorithm, so they are started from different states to keep them
  // from repeating each other's draws. Seed 0, for example, starts r_ at 0 and y_ at the added
  // constant.
  explicit Generator(std::uint64_t seed, Kinds kinds = Kinds::All)
      : r_(seed),
        x_(~seed * 0xD1B54A32D192ED03ull),
        y_(seed * 0xA0761D6478BD642Full + 0xE7037ED1A0B428DBull),
        all_(kinds == Kinds::All) {}

  // The text gamma the document is to be composited with (the setting is the process's).
  float text_gamma() const { return text_gamma_; }

  // Read text_gamma() after this call, as the value is drawn here. The sizes, the format and the
  // patterns have to be settled before the first layer is drawn, because the layers are built from
  // them.
  Document document() {
    const ColorMode mode = r_.pick(modes());
    const bool eight_only = mode == ColorMode::Bitmap || mode == ColorMode::Indexed;
    const SampleType depth =
        eight_only ? SampleType::U8
                   : r_.pick(std::vector{SampleType::U8, SampleType::U16, SampleType::F32});
    Document d("random", std::uint32_t(r_.between(12, 44)), std::uint32_t(r_.between(10, 36)), mode,
               depth);
    // area() places shapes relative to this canvas, and shape caches are rendered over it.
    canvas_ = Rect::from_size(0, 0, d.size.width, d.size.height);
    format_ = PixelFormat{corvanthel_color::pixel_mode(mode), depth, true};
    mode_ = mode;
    d.global_light = {r_.range(-180, 180), r_.range(0, 90)};
    // The count is taken down inside the test, so two patterns are named "Pattern 1" and then
    // "Pattern 0".
    for (int i = r_.between(0, 2); i-- > 0;) {
      const auto w = std::uint32_t(r_.between(2, 9)), h = std::uint32_t(r_.between(2, 9));
      const PixelFormat rgba{ColorMode::Rgb, SampleType::U8, true};
      d.patterns.emplace_back("Pattern " + std::to_string(i),
                              pixels(rgba, Rect::from_size(0, 0, w, h), 0.2f), w, h);
    }
    patterns_ = &d.patterns;
    if (extra(0.3f))
      text_gamma_ = x_.chance(0.5f) ? x_.pick(std::vector{1.0f, 1.45f, 2.2f}) : x_.range(1, 2.2f);
    // CMYK stacks are drawn on the GPU only with one visible layer.
    const int n = mode == ColorMode::Cmyk && r_.chance(0.7f) ? 1 : r_.between(1, 5);
    // Index 0 is the bottom of the stack. That layer is told so, because it has nothing below it
    // to be clipped to.
    for (int i = 0; i < n; ++i) d.layers.push_back(layer(0, i == 0));
    // A CMYK document whose one layer is an empty artboard shows its background alone.
    if (mode == ColorMode::Cmyk && n == 1 && extra(0.25f)) {
      Layer board("Artboard", LayerContent::group());
      board.content.as_group()->artboard =
          corvanthel_doc::comps::Artboard{area(), artboard_background(), ""};
      // The layer already drawn is thrown away and replaced, which comes after the other draws and
      // so leaves them as they were.
      d.layers.mut(0) = std::move(board);
    }
    // The pointer refers to the local document's list, so it is cleared before that document
    // leaves the function.
    patterns_ = nullptr;
    return d;
  }

 private:
  // A random shape over part of the canvas: a rectangle or a disc with soft edges, in noise
  // colours; alpha at least `alpha_lo` inside.
  Surface pixels(const PixelFormat& f, const Rect& area, float alpha_lo) {
    // Only a fixed number of values is taken from r_, whatever the size of `area`: the disc
    // choice, the salt, the flat choice and one base value per sample. The noise itself comes from
    // a generator of its own, seeded with the salt, so a larger shape does not shift the draws
    // after it.
    Surface s(f);
    const std::size_t n = f.samples_per_pixel();
    const bool disc = r_.chance(0.5f);
    const float cx = float(area.x0 + area.x1) / 2, cy = float(area.y0 + area.y1) / 2;
    // The disc takes the shorter side as its diameter, so in a long area it leaves both ends
    // empty. In a 6 x 6 area at the origin rad is 3: the pixel at (0, 3) lies 2.55 from the centre
    // and gets min(1, 3.5 - 2.55) = 0.95, while the corner pixel lies 3.54 away and gets 0.
    const float rad = float(std::min(area.width(), area.height())) / 2;
    const std::uint64_t salt = r_.next();
    const bool flat = r_.chance(0.4f);
    std::vector<float> base(n);
    for (auto& v : base) v = r_.unit();
    std::vector<float> values;
    values.reserve(std::size_t(area.area()) * n);
    Rng cell(salt);
    for (std::int32_t y = area.y0; y < area.y1; ++y)
      for (std::int32_t x = area.x0; x < area.x1; ++x) {
        float a = 1.0f;
        if (disc)
          a = std::clamp(rad + 0.5f - std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy), 0.0f,
                         1.0f);
        // Samples are interleaved with alpha last. Only alpha is scaled by the disc, and the
        // colours are left as drawn, not multiplied by it. With alpha_lo 0.2 and a drawn 0.5 the
        // alpha inside is 0.2 + 0.8 * 0.5 = 0.6; with alpha_lo 1 it is the disc's coverage alone.
        // A format without alpha, as masks use, shows no disc at all but fills the rectangle.
        for (std::size_t c = 0; c < n; ++c) {
          float v = flat ? base[c] : cell.unit();
          if (f.alpha && c + 1 == n) v = a * (alpha_lo + (1.0f - alpha_lo) * v);
          values.push_back(v);
        }
      }
    s.write_region(area, values);
    return s;
  }
  // Whether one of the further kinds is drawn, at chance `p`.
  bool extra(float p) { return all_ && x_.chance(p); }
  // Whether one of the kinds added last is drawn, at chance `p`.
  bool later(float p) { return all_ && y_.chance(p); }
  // A colour of the third stream.
  Color later_colour() {
    return Color{ColorMode::Rgb, {y_.unit(), y_.unit(), y_.unit(), 0.0f}, 1.0f};
  }
  // `s` (32-bit samples in a document of light colours) with its colours scaled by up to 1.6, so
  // that adjustments meet values above 1.
  void above_one(Surface& s) {
    // One factor serves the whole surface, so hues keep their ratios: at k = 1.5 a sample of 0.8
    // becomes 1.2. Alpha, the last of each n samples, is left alone and stays within 0 to 1. A
    // surface with no tiles has nothing to scale.
    const Rect b = s.tile_bounds();
    if (b.is_empty()) return;
    const std::size_t n = s.format().samples_per_pixel();
    const float k = y_.range(1.0f, 1.6f);
    auto v = s.read_region(b);
    for (std::size_t i = 0; i < v.size(); ++i)
      if (!(s.format().alpha && i % n == n - 1)) v[i] *= k;
    s.write_region(b, v);
  }
  // An effect for an artboard group clipped to a base: a stroke or a colour overlay, at
  // opacity 0 or drawn.
  fx::Effect clipped_board_effect() {
    // Half of these effects have opacity 0, so that an effect that is present but draws nothing is
    // met as often as one with a random opacity.
    const fx::FxCommon common{true, BlendMode::Normal, y_.chance(0.5f) ? 0.0f : y_.unit()};
    if (y_.chance(0.5f))
      return fx::Effect{fx::Effect::ColorOverlay{common, later_colour()}};
    return fx::Effect{fx::Effect::Stroke{fx::StrokeFx{
        common, y_.range(0.5f, 3.0f), fx::StrokePosition(y_.below(3)), fx::FxPaint{later_colour()}}}};
  }
  // An outside stroke before each emboss or pillow emboss bevel that has none, and sometimes
  // the bevel's highlight and shadow at opacity 0.
  void stroke_beside_embosses(Layer& l) {
    // At most one stroke is added to a layer: nothing happens when an outside stroke is already
    // there, and otherwise the first matching bevel alone gets one.
    auto& items = l.effects.items;
    const auto outside = [](const fx::Effect& e) {
      const auto* s = std::get_if<fx::Effect::Stroke>(&e.kind);
      return s && s->position == fx::StrokePosition::Outside;
    };
    if (std::ranges::any_of(items, outside)) return;
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto* b = std::get_if<fx::Effect::BevelEmboss>(&items[i].kind);
      if (!b || (b->style != fx::BevelStyle::Emboss && b->style != fx::BevelStyle::PillowEmboss))
        continue;
      // This has to come before the insert, which may move the items and leave `b` dangling.
      if (y_.chance(0.3f)) b->highlight.opacity = b->shadow.opacity = 0.0f;
      // The stroke takes index i and pushes the bevel to i + 1. Without the return that follows,
      // the loop would meet the same bevel again on its next turn and insert another stroke,
      // without end.
      items.insert(items.begin() + std::ptrdiff_t(i),
                   fx::Effect{fx::Effect::Stroke{
                       fx::StrokeFx{{true, BlendMode::Normal, y_.chance(0.5f) ? 1.0f : y_.unit()},
                                    y_.range(0.5f, 3.0f),
                                    fx::StrokePosition::Outside,
                                    fx::FxPaint{later_colour()}}}});
      return;
    }
  }
  // `s` with a default pixel other than transparent, the tiles written kept: opaque or not, in
  // a noise colour.
  Surface with_default_pixel(const Surface& s) {
    // The default pixel is what the surface shows where no tile was written, so such a layer or
    // mask reaches over the whole canvas and not just its own area.
    const PixelFormat& f = s.format();
    std::vector<float> px(f.samples_per_pixel());
    for (auto& v : px) v = x_.unit();
    if (f.alpha && x_.chance(0.6f)) px.back() = 1.0f;
    Surface out = Surface::with_default(f, px);
    const Rect b = s.tile_bounds();
    // In one case out of five the tiles are dropped, and the surface is then its default pixel
    // alone.
    if (!b.is_empty() && x_.chance(0.8f)) out.write_region(b, s.read_region(b));
    return out;
  }
  // The rectangle is at least 2 pixels wide and high, but it may stick out by 4 at the left and
  // top and by 3 at the right and bottom, or miss the canvas altogether. For a width of 12, x0
  // lies in -4 to 10; x0 = 10 with a drawn width of 16 is cut from 26 to 15, while x0 = -4 with
  // width 2 ends at -2, off the canvas.
  Rect area() {
    const std::int32_t w = canvas_.width(), h = canvas_.height();
    const std::int32_t x0 = r_.between(-4, w - 2), y0 = r_.between(-4, h - 2);
    return Rect{x0, y0, std::min(x0 + r_.between(2, w + 4), w + 3),
                std::min(y0 + r_.between(2, h + 4), h + 3)};
  }
  corvanthel_doc::comps::ArtboardBackground artboard_background() {
    using Bg = corvanthel_doc::comps::ArtboardBackground;
    switch (x_.below(4)) {
      case 0: return Bg{Bg::White{}};
      case 1: return Bg{Bg::Black{}};
      case 2: return Bg{Bg::Transparent{}};
      default: return Bg{Bg::Custom{colour()}};
    }
  }
  // Lab colours turn up only in Lab documents, and in the others the mode test stops before the
  // draw. Braced lists are evaluated from left to right, so the components take their draws in the
  // order written.
  Color colour() {
    if (mode_ == ColorMode::Lab && r_.chance(0.3f))
      return Color{ColorMode::Lab, {r_.unit(), r_.unit(), r_.unit(), 0.0f}, 1.0f};
    return Color{ColorMode::Rgb, {r_.unit(), r_.unit(), r_.unit(), 0.0f}, 1.0f};
  }
  corvanthel_doc::LayerMask mask() {
    corvanthel_doc::LayerMask m{
        pixels(PixelFormat{ColorMode::Grayscale, SampleType::U8, false}, area(), 0.0f)};
    if (r_.chance(0.3f)) {
      const float v[1] = {1.0f};
      // Starting from a fresh surface drops the noise drawn above, so that this mask is one plain
      // rectangle at full value in an area of its own.
      m.surface = Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
      m.surface.fill_rect(area(), v);
    }
    if (extra(0.1f)) m.surface = with_default_pixel(m.surface);
    // Some masks are switched off but still present, so that the compositors have to tell a
    // disabled mask from no mask.
    m.enabled = r_.chance(0.85f);
    m.density = r_.chance(0.6f) ? 1.0f : r_.unit();
    if (r_.chance(0.1f)) m.feather = r_.range(0.5f, 3.0f);
    return m;
  }
  vec::Path box_path() {
    const Rect a = area();
    vec::Subpath sp;
    sp.closed = true;
    // The corners are moved so that the top and left edges slant across pixels while the right and
    // bottom edges stay on whole pixels. An area from (0, 0) to (10, 8) with both draws 0 gives
    // the knots (0, 0), (10, 1.5), (10, 8) and (2, 8). In an area only 2 wide the last knot can
    // lie beyond x1, and the outline then crosses itself.
    const double x0 = a.x0 + 0.5 * r_.unit(), y0 = a.y0 + 0.5 * r_.unit(), x1 = a.x1, y1 = a.y1;
    for (auto [x, y] : {std::pair{x0, y0}, {x1, y0 + 1.5}, {x1, y1}, {x0 + 2.0, y1}})
      sp.knots.push_back(vec::Knot::corner({x, y}));
    vec::Path p;
    p.subpaths.push_back(sp);
    if (extra(0.3f))
      p = vec::shapes::ellipse(a.x0 + 0.5 * x_.unit(), a.y0 + 0.5 * x_.unit(), a.width(),
                               a.height());
    return p;
  }
  fx::Contour contour() {
    // Most contours stay at the default. A custom one has 2 to 4 points at even steps, such as 0,
    // 0.5 and 1 for three, with free heights, so the curve may fall as well as rise.
    fx::Contour c;
    if (r_.chance(0.6f)) return c;
    std::vector<corvanthel_doc::adjust::CurvePoint> pts;
    for (int i = 0, n = r_.between(2, 4); i < n; ++i)
      pts.push_back({n == 1 ? 0.0f : float(i) / float(n - 1), r_.unit()});
    c.kind = fx::Contour::Custom{"Random", pts};
    return c;
  }
  fx::FxCommon common() {
    // The opacity starts at 0.2, so that an effect drawn through here is not lost by being nearly
    // transparent.
    return {true, r_.chance(0.5f) ? BlendMode::Normal : any_mode(r_), r_.range(0.2f, 1.0f)};
  }
  fx::Gradient fx_gradient() {
    // Colour stops get random positions and are not sorted, so a gradient may hold them out of
    // order, or hold a single one. The opacity stops sit at both ends.
    fx::Gradient g{};
    for (int i = 0, n = r_.between(1, 3); i < n; ++i) g.stops.push_back({r_.unit(), colour()});
    g.opacity_stops = {{0.0f, r_.range(0.3f, 1.0f)}, {1.0f, r_.range(0.3f, 1.0f)}};
    g.style = vec::GradientStyle(r_.below(5));
    g.angle = r_.range(-180, 180);
    g.scale = r_.range(0.3f, 1.5f);
    g.reverse = r_.chance(0.3f);
    g.align = r_.chance(0.5f);
    g.offset = {r_.range(-0.3f, 0.3f), r_.range(-0.3f, 0.3f)};
    return g;
  }
  // The pointer refers into the document's own list or to missing_, and callers take the name and
  // id from it at once. An empty result means there is no pattern to name, and each caller then
  // chooses something else or leaves the pattern out.
  std::optional<const corvanthel_doc::Pattern*> pattern() {
    // A pattern the document does not hold, as a layer copied from another document names.
    if (extra(0.06f)) return &missing_;
    if (!patterns_ || patterns_->empty()) return std::nullopt;
    return &(*patterns_)[std::size_t(r_.below(std::int32_t(patterns_->size())))];
  }
  // Four of the six values give a plain colour and one a gradient. The last gives a pattern, or
  // falls through to a colour when there is none.
  fx::FxPaint paint() {
    const int k = r_.below(6);
    if (k == 4) return fx::FxPaint{fx_gradient()};
    if (k == 5)
      if (const auto p = pattern())
        return fx::FxPaint{fx::FxPaint::Pattern{(*p)->name, (*p)->id, r_.range(0.5f, 2.0f)}};
    return fx::FxPaint{colour()};
  }
  fx::Shadow shadow() {
    // Values go by position, and the braces evaluate them from left to right. Swapping two of them
    // changes both the fields they land in and the draws that the rest of the seed's document
    // gets.
    return {common(),
            colour(),
            r_.range(-180, 180),
            r_.chance(0.3f),
            r_.range(0, 5),
            r_.unit(),
            r_.range(0, 5),
            contour(),
            true,
            r_.chance(0.04f) ? 0.2f : 0.0f,
            r_.chance(0.3f)};
  }
  fx::Glow glow() {
    return {common(),
            paint(),
            r_.chance(0.5f) ? fx::GlowTechnique::Softer : fx::GlowTechnique::Precise,
            r_.unit(),
            r_.range(0, 6),
            contour(),
            true,
            r_.range(0.1f, 1.0f),
            0.0f,
            r_.chance(0.04f) ? 0.2f : 0.0f,
            r_.chance(0.5f) ? fx::GlowSource::Edge : fx::GlowSource::Center};
  }
  fx::Effect effect() {
    using E = fx::Effect;
    // The ten kinds are equally likely, but a pattern overlay without a pattern becomes a colour
    // overlay, so that every call returns an effect.
    switch (r_.below(10)) {
      case 0: return E{E::DropShadow{shadow()}};
      case 1: return E{E::InnerShadow{shadow()}};
      case 2: return E{E::OuterGlow{glow()}};
      case 3: return E{E::InnerGlow{glow()}};
      case 4:
        return E{E::Stroke{
            fx::StrokeFx{common(), r_.range(0, 4), fx::StrokePosition(r_.below(3)), paint()}}};
      case 5: return E{E::ColorOverlay{common(), colour()}};
      case 6: return E{E::GradientOverlay{common(), fx_gradient(), r_.chance(0.3f)}};
      case 7:
        if (const auto p = pattern())
          return E{E::PatternOverlay{common(),
                                     (*p)->name,
                                     (*p)->id,
                                     r_.range(0.5f, 2.0f),
                                     r_.range(-90, 90),
                                     r_.chance(0.5f),
                                     {r_.range(-3, 3), r_.range(-3, 3)}}};
        return E{E::ColorOverlay{common(), colour()}};
      case 8:
        return E{E::Satin{fx::Satin{common(), colour(), r_.range(-180, 180), r_.range(0, 5),
                                    r_.range(0, 5), contour(), true, r_.chance(0.5f)}}};
      default: {
        fx::Bevel b{};
        b.enabled = true;
        // The fifth style is kept rare: it needs the one-in-ten choice of 5 and then one value of
        // those five, about 2 bevels in 100. The other four share the rest evenly.
        b.style = fx::BevelStyle(r_.below(r_.chance(0.1f) ? 5 : 4));
        b.technique = fx::BevelTechnique(r_.below(3));
        b.depth = r_.range(0.2f, 3.0f);
        b.up = r_.chance(0.5f);
        b.size = r_.range(0.3f, 6.0f);
        b.soften = r_.chance(0.3f) ? r_.range(0, 3) : 0.0f;
        b.angle = r_.range(-180, 180);
        b.altitude = r_.range(0, 90);
        b.use_global_light = r_.chance(0.3f);
        b.gloss_contour = contour();
        b.highlight = {true, r_.chance(0.7f) ? BlendMode::Screen : any_mode(r_),
                       r_.range(0.2f, 1.0f)};
        b.highlight_color = colour();
        b.shadow = {true, r_.chance(0.7f) ? BlendMode::Multiply : any_mode(r_),
                    r_.range(0.2f, 1.0f)};
        b.shadow_color = colour();
        if (r_.chance(0.2f)) b.contour = fx::BevelContour{contour(), r_.range(0.2f, 1.0f), true};
        // The chance is drawn whether or not a pattern is to be had. Without one the bevel simply
        // has no texture.
        if (r_.chance(0.2f))
          if (const auto p = pattern())
            b.texture = fx::BevelTexture{(*p)->name,
                                         (*p)->id,
                                         r_.range(0.5f, 2.0f),
                                         r_.range(-1, 1),
                                         r_.chance(0.5f),
                                         r_.chance(0.5f),
                                         {r_.range(-3, 3), r_.range(-3, 3)}};
        return E{E::BevelEmboss{b}};
      }
    }
  }
  Fill fill() {
    // 0 is a solid colour and 1 a gradient. 2 is a pattern, or a solid colour too when there is no
    // pattern.
    const int k = r_.below(3);
    if (k == 1) {
      Fill::Gradient g;
      for (int i = 0, n = r_.between(1, 3); i < n; ++i) g.stops.push_back({r_.unit(), colour()});
      g.opacity_stops = {{0.0f, r_.range(0.3f, 1.0f)}, {1.0f, r_.chance(0.5f) ? 1.0f : r_.unit()}};
      g.style = vec::GradientStyle(r_.below(5));
      g.angle = r_.range(-180, 180);
      g.scale = r_.range(0.3f, 1.5f);
      g.reverse = r_.chance(0.3f);
      g.dither = r_.chance(0.2f);
      g.align = r_.chance(0.5f);
      g.offset = {r_.range(-0.3f, 0.3f), r_.range(-0.3f, 0.3f)};
      return Fill{g};
    }
    if (k == 2)
      if (const auto p = pattern())
        return Fill{Fill::Pattern{(*p)->name,
                                  r_.range(0.5f, 2.0f),
                                  (*p)->id,
                                  r_.range(-90, 90),
                                  r_.chance(0.5f),
                                  {r_.range(-3, 3), r_.range(-3, 3)}}};
    Color c = colour();
    // colour() returns alpha 1, so a fill that is not opaque gets its alpha here.
    c.alpha = r_.chance(0.5f) ? 1.0f : r_.unit();
    return Fill{Fill::Solid{c}};
  }
  Adjustment adjustment() {
    using A = Adjustment;
    auto pct = [&] { return r_.range(-100, 100); };
    // below(17) gives 0 to 16, and 16 reaches the default case. A new case needs a larger bound or
    // it is not drawn as itself, and a new bound changes the adjustment that existing seeds give.
    switch (r_.below(17)) {
      case 0:
        return A{A::BrightnessContrast{r_.range(-60, 60), r_.range(-50, 50), r_.chance(0.3f)}};
      case 1: {
        A::Levels l;
        // The first value is at most 0.3 and the second at least 0.7, so the span between them
        // stays at 0.4 or more and cannot come near zero.
        l.master = {r_.range(0, 0.3f), r_.range(0.7f, 1), r_.range(0.5f, 2), r_.range(0, 0.2f),
                    r_.range(0.8f, 1)};
        l.per_channel[std::size_t(r_.below(3))] = {r_.range(0, 0.2f), 1.0f, r_.range(0.6f, 1.6f),
                                                   0.0f, 1.0f};
        return A{l};
      }
      case 2: {
        A::Curves c;
        // The positions rise, with the middle one held between 0.3 and 0.7, but its height is
        // free, so the curve may dip or overshoot.
        c.master = {{0.0f, r_.range(0, 0.2f)},
                    {r_.range(0.3f, 0.7f), r_.unit()},
                    {1.0f, r_.range(0.8f, 1)}};
        if (r_.chance(0.5f))
          c.per_channel[std::size_t(r_.below(3))] = {{0.0f, 0.0f}, {0.5f, r_.unit()}, {1.0f, 1.0f}};
        return A{c};
      }
      case 3:
        return A{A::Exposure{r_.range(-1.5f, 1.5f), r_.range(-0.05f, 0.05f), r_.range(0.5f, 2.0f)}};
      case 4: return A{A::Vibrance{pct(), pct()}};
      case 5: {
        A::HueSaturation h{r_.range(-180, 180), pct(), r_.range(-60, 60), r_.chance(0.2f)};
        if (r_.chance(0.4f)) h.ranges[std::size_t(r_.below(6))].saturation = pct();
        return A{h};
      }
      case 6:
        return A{A::ColorBalance{
            {pct(), pct(), pct()}, {pct(), 0, pct()}, {0, pct(), pct()}, r_.chance(0.5f)}};
      case 7: {
        A::BlackWhite b{{pct(), pct(), pct(), pct(), pct(), pct()}, std::nullopt};
        if (r_.chance(0.4f)) b.tint = std::array<float, 3>{r_.unit(), r_.unit(), r_.unit()};
        return A{b};
      }
      case 8:
        return A{A::PhotoFilter{{r_.unit(), r_.unit(), r_.unit()}, r_.unit(), r_.chance(0.5f)}};
      case 9: {
        A::ChannelMixer m;
        for (auto& row : m.matrix)
          for (auto& v : row) v = r_.range(-0.5f, 1.2f);
        m.monochrome = r_.chance(0.2f);
        return A{m};
      }
      case 10: {
        // The table holds three floats for each of n * n * n entries, so n = 3 needs 81 values. A
        // change to the size has to keep the two in step.
        const std::uint32_t n = std::uint32_t(r_.between(2, 4));
        std::vector<float> cube;
        for (std::uint32_t i = 0; i < n * n * n * 3; ++i) cube.push_back(r_.unit());
        return A{A::ColorLookup{"lut", std::make_shared<const std::vector<float>>(cube), n,
                                r_.chance(0.5f), r_.chance(0.2f)}};
      }
      case 11: return A{A::Invert{}};
      case 12: return A{A::Posterize{std::uint32_t(r_.between(2, 12))}};
      case 13: return A{A::Threshold{r_.range(0.2f, 0.8f)}};
      case 14: {
        A::GradientMap g;
        // The positions are fixed at 0, 0.5 and 1, so two stops end at 0.5 and leave the upper
        // half without one. No stops at all is a case to be met as well.
        for (int i = 0, n = r_.between(0, 3); i < n; ++i)
          g.stops.push_back({float(i) / 2.0f, {r_.unit(), r_.unit(), r_.unit()}});
        g.reverse = r_.chance(0.3f);
        g.dither = r_.chance(0.2f);
        // Clearing after the stops are drawn keeps the draws of r_ as they were. With this, the
        // share of maps without stops rises from 1 in 4 to 1 - 0.75 * 0.7, about 47 in 100.
        if (later(0.3f)) g.stops.clear();
        return A{g};
      }
      case 15: {
        A::SelectiveColor s;
        s.relative = r_.chance(0.5f);
        s.adjustments[std::size_t(r_.below(9))] = {pct(), pct(), pct(), pct()};
        // This may pick the same entry as the line above, and then replaces it.
        s.adjustments[std::size_t(r_.below(9))] = {pct(), pct(), pct(), pct()};
        return A{s};
      }
      // A kind the compositors do not know is drawn too, so that they can be compared on it.
      default: return A{A::Unsupported{"xxxx", {}}};
    }
  }

  Layer layer(int depth, bool bottom) {
    // Values 8 and 9 make a group and are left out from depth 2 on, which is what ends the
    // recursion: groups sit at depths 0 and 1, and the layers at depth 2 have no children.
    const int kind = r_.below(depth < 2 ? 10 : 8);
    // The lambda decides the content alone. Blending, clipping, masks and effects are drawn
    // afterwards for all kinds, which is why each branch returns a layer with those still at their
    // defaults.
    Layer l = [&] {
      switch (kind) {
        case 0:
        case 1:
        case 2: {
          // A layer may be deeper or shallower than its document (placed or pasted from
          // another): the compositors read its samples at its own depth.
          PixelFormat own = format_;
          // Bitmap and indexed documents are limited to 8 bits, so their layers keep the
          // document's depth.
          if (mode_ != ColorMode::Bitmap && mode_ != ColorMode::Indexed && extra(0.2f))
            own.sample = x_.pick(std::vector{SampleType::U8, SampleType::U16, SampleType::F32});
          Surface s = pixels(own, area(), r_.chance(0.5f) ? 1.0f : 0.0f);
          if (extra(0.1f)) s = with_default_pixel(s);
          // The test is on the layer's own depth, since a 32-bit layer can sit in an 8-bit
          // document. later() stands last, so that other layers take no draw from the third
          // stream.
          if (own.sample == SampleType::F32 &&
              (mode_ == ColorMode::Rgb || mode_ == ColorMode::Grayscale) && later(0.5f))
            above_one(s);
          // A smart object composites from its rendering in document pixels.
          if (extra(0.1f)) {
            LayerContent::Smart smart;
            smart.cache = std::move(s);
            return Layer("Smart", LayerContent{std::move(smart)});
          }
          return Layer("Pixels", LayerContent::raster(std::move(s)));
        }
        case 3: {
          // The content is built from a fill, so the get_if below finds one and may be
          // dereferenced.
          Layer f("Fill", LayerContent{fill()});
          // A cache rendered from the fill it holds is drawn instead of the fill; one from
          // another fill is not.
          if (extra(0.2f))
            f.fill_cache = corvanthel_doc::FillCache{
                x_.chance(0.8f) ? *std::get_if<Fill>(&f.content.kind) : Fill{Fill::Solid{colour()}},
                pixels(format_, x_.chance(0.5f) ? canvas_ : area(), 0.0f)};
          return f;
        }
        case 4: return Layer("Adjustment", LayerContent{adjustment()});
        case 5: {
          corvanthel_doc::text::TextLayer t;
          // Only the cache is filled in. The text itself stays empty, so these pixels are what the
          // layer has to show.
          t.cache = pixels(format_, area(), 0.0f);
          return Layer("Type", LayerContent{std::move(t)});
        }
        case 6:
        case 7: {
          vec::ShapeLayer s{};
          s.path = box_path();
          // Fill and stroke are drawn independently, so about 12 shapes in 100 (0.2 * 0.6) have
          // neither.
          if (r_.chance(0.8f)) s.fill = Fill{Fill::Solid{colour()}};
          if (r_.chance(0.4f)) {
            vec::ShapeStroke st;
            st.width = r_.range(0.5f, 4.0f);
            st.paint = Fill{Fill::Solid{colour()}};
            st.opacity = r_.range(0.4f, 1.0f);
            st.align = vec::StrokeAlign(r_.below(3));
            s.stroke = st;
          }
          // This must be set before the cache is rendered below, or the cache would show the shape
          // the other way round from its path.
          s.path.inverted = extra(0.15f);
          // The cache is the shape's own rendering, as the editor keeps it.
          s.cache = vec::render_shape(s, format_, canvas_);
          return Layer("Shape", LayerContent{std::move(s)});
        }
        default: {
          // One group in four is empty. The first child is the bottom of its own list, so it is
          // not clipped, whatever lies below the group.
          std::vector<Layer> children;
          for (int i = 0, n = r_.between(0, 3); i < n; ++i)
            children.push_back(layer(depth + 1, i == 0));
          Layer g("Group", LayerContent::group(std::move(children)));
          // Artboards lie at the top of the stack, clipped to nothing, as the editor makes them.
          if (depth == 0 && r_.chance(0.08f)) {
            using Bg = corvanthel_doc::comps::ArtboardBackground;
            Bg bg = r_.chance(0.5f) ? Bg{Bg::White{}} : Bg{Bg::Transparent{}};
            if (extra(0.5f)) bg = artboard_background();
            g.content.as_group()->artboard = corvanthel_doc::comps::Artboard{area(), bg, ""};
          }
          return g;
        }
      }
    }();
    // Pass-through is kept for groups, and for other layers the first test stops before the draw.
    // A group that does not get it takes a mode in the same way as the rest.
    l.blend = l.is_group() && r_.chance(0.4f)
                  ? BlendMode::PassThrough
                  : (r_.chance(0.4f) ? BlendMode::Normal : any_mode(r_));
    if (r_.chance(0.5f)) l.opacity = r_.range(0.1f, 1.0f);
    if (r_.chance(0.12f)) l.fill_opacity = r_.range(0.0f, 1.0f);
    l.visible = r_.chance(0.92f);
    const bool artboard = l.is_group() && l.content.as_group()->artboard;
    l.clipped = !bottom && !artboard && r_.chance(0.2f);
    // An artboard moved into a clipping group, as a document from elsewhere may hold one.
    if (artboard && !bottom && later(0.6f)) l.clipped = true;
    if (r_.chance(0.2f)) l.mask = mask();
    if (r_.chance(0.08f)) {
      vec::VectorMask v;
      v.path = box_path();
      v.enabled = r_.chance(0.85f);
      v.density = r_.chance(0.7f) ? 1.0f : r_.unit();
      l.vector_mask = v;
    }
    // 1 to 6 sets some but not all of the three lowest bits, so neither 0, which excludes nothing,
    // nor 7 is drawn.
    if (r_.chance(0.08f)) l.excluded_channels = std::uint32_t(r_.between(1, 6));
    if (r_.chance(0.01f)) l.blend_if.set(0, {corvanthel_doc::BlendRange{{20, 40}, {255, 255}}, {}});
    if (r_.chance(0.005f)) l.knockout = corvanthel_doc::Knockout::Shallow;
    if (r_.chance(0.05f)) l.blend_clipped = false;
    if (r_.chance(0.05f)) l.blend_interior = true;
    if (r_.chance(0.04f)) l.mask_hides_effects = true;
    // Adjustment layers are given no effects here. The kind is tested first, so they take no draw
    // for it either.
    if (!std::holds_alternative<Adjustment>(l.content.kind) && r_.chance(0.35f)) {
      for (int i = 0, n = r_.between(1, 3); i < n; ++i) l.effects.items.push_back(effect());
      l.effects.enabled = r_.chance(0.95f);
      // A vector mask over the layer's effects, which may hide them too.
      if (!l.vector_mask && extra(0.15f)) {
        vec::VectorMask v;
        v.path = box_path();
        v.enabled = x_.chance(0.9f);
        l.vector_mask = v;
        l.vector_mask_hides_effects = x_.chance(0.3f);
      }
      // This reads the finished effect list, so it has to follow the loop that fills it.
      if (later(0.4f)) stroke_beside_embosses(l);
    }
    // An artboard is clipped only by way of the third stream above, so this effect goes to those
    // few and comes after any effects drawn earlier.
    if (artboard && l.clipped && later(0.6f)) l.effects.items.push_back(clipped_board_effect());
    return l;
  }

  // The streams are started in the order declared here. They hold all of the randomness, so a
  // second call of document() on one generator goes on from where the first stopped and gives
  // another tree.
  Rng r_, x_, y_;
  bool all_;
  // The value that stands when document() draws no other, which is about 7 documents in 10 and all
  // of the plain ones.
  float text_gamma_ = 1.45f;
  // It is in no document's pattern list, so a lookup by its name or id is meant to fail. As a
  // member it outlives the pointers that pattern() returns to it.
  const corvanthel_doc::Pattern missing_{
      "Missing", Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true}), 3, 3};
  Rect canvas_;
  PixelFormat format_;
  ColorMode mode_ = ColorMode::Rgb;
  // Set only while document() runs. Null is taken by pattern() as having no patterns.
  const std::vector<corvanthel_doc::Pattern>* patterns_ = nullptr;
};

// One line per layer, indented by depth: what a shrunk failing tree holds.
inline void describe(const LayerList& layers, int depth, std::ostringstream& out) {
  // Lists are stored from the bottom up, so walking them backwards prints the top layer first,
  // with a group's children under its own line.
  for (auto it = layers.end(); it != layers.begin();) {
    const Layer& l = *--it;
    out << std::string(std::size_t(depth) * 2, ' ') << l.name << " blend "
        << corvanthel_color::blend::name(l.blend) << " opacity " << l.opacity << " fill "
        << l.fill_opacity << (l.visible ? "" : " hidden") << (l.clipped ? " clipped" : "")
        << (l.mask ? " mask" : "") << (l.vector_mask ? " vector-mask" : "")
        << (l.excluded_channels ? " excluded " + std::to_string(l.excluded_channels) : "");
    if (const auto* a = std::get_if<Adjustment>(&l.content.kind))
      out << " " << corvanthel_doc::adjust::debug_string(*a);
    if (const auto* f = std::get_if<Fill>(&l.content.kind))
      out << " " << corvanthel_doc::debug_string(*f);
    if (const Surface* px = l.content.pixels()) {
      out << " " << corvanthel_color::name(px->format().sample);
      // The last sample of the default pixel is its alpha here. At 0, the usual case, nothing is
      // printed.
      if (px->default_pixel().back() != 0.0f)
        out << " default pixel alpha " << px->default_pixel().back();
    }
    if (const auto* sh = std::get_if<vec::ShapeLayer>(&l.content.kind)) {
      out << (sh->path.inverted ? " inverted" : "") << (sh->fill ? " filled" : "");
      if (sh->stroke) out << " stroke " << sh->stroke->width << " align " << int(sh->stroke->align);
      for (const auto& sp : sh->path.subpaths)
        for (const auto& k : sp.knots) out << " (" << k.anchor.x << ", " << k.anchor.y << ")";
    }
    if (l.valid_fill_cache()) out << " cached";
    if (l.vector_mask_hides_effects) out << " vector-mask-hides-effects";
    // The background is printed as the index of its alternative, not as a name or a colour.
    if (const auto* g = l.content.as_group(); g && g->artboard)
      out << " artboard background " << g->artboard->background.kind.index();
    if (!l.effects.items.empty()) out << " effects " << fx::debug_string(l.effects);
    out << "\n";
    if (const auto* c = l.children()) describe(*c, depth + 1, out);
  }
}

// The first line gives the size, mode and depth. The layers start at depth 1, so they are indented
// under it by two spaces.
inline std::string describe(const Document& d) {
  std::ostringstream out;
  out << d.size.width << " x " << d.size.height << " " << corvanthel_color::name(d.mode) << " "
      << corvanthel_color::name(d.depth) << "\n";
  describe(d.layers, 1, out);
  return out.str();
}

// The lists of a tree, each with a function that reaches it in a copy of the document.
using ListAt = std::function<LayerList&(Document&)>;
// A list is named by the indices that lead to it, not by a reference, so that it can be found
// again in any copy of the same document. For a group at 1 that holds a group at 0, the inner list
// is reached through layers, mut(1), children, mut(0), children. The lambda captures `at` and `i`
// by value because it outlives this call. A path holds only while the copy is still unchanged.
inline void lists(const LayerList& layers, const ListAt& at, std::vector<ListAt>& out) {
  out.push_back(at);
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (layers[i].children())
      lists(
          *layers[i].children(),
          [at, i](Document& d) -> LayerList& { return *at(d).mut(i).children(); }, out);
}

// Every document one step smaller than `d`: a layer removed, a group replaced by its children,
// an effect removed, a mask removed, a setting back at its default.
inline std::vector<Document> smaller(const Document& d) {
  std::vector<ListAt> all;
  lists(
      d.layers, [](Document& doc) -> LayerList& { return doc.layers; }, all);
  std::vector<Document> out;
  for (const auto& at : all) {
    // The functions in `all` need a document they may change, so a copy serves for reading sizes
    // and layers. No variant touches it, which keeps the reference to `layer` below valid.
    Document probe = d;
    const std::size_t n = at(probe).size();
    for (std::size_t i = 0; i < n; ++i) {
      // Every change is made on a fresh copy of `d`, because indices and paths would no longer fit
      // after an earlier change. A change that returns false did nothing and its copy is dropped,
      // so that no result equals the document it came from.
      auto variant = [&](auto&& change) {
        Document c = d;
        if (change(at(c), i)) out.push_back(std::move(c));
      };
      variant([](LayerList& l, std::size_t k) {
        l.erase(l.begin() + std::ptrdiff_t(k));
        return true;
      });
      // The children go where the group stood, in their own order: A, G(x, y), B with k = 1
      // becomes A, B, then A, x, B, then A, x, y, B. `pos` is taken anew from each insert, since
      // an insert may invalidate older iterators. The group's own mask, effects and opacity go
      // with it, and an empty group gives the same result as removing it.
      variant([](LayerList& l, std::size_t k) {
        if (!l[k].children()) return false;
        Layer g = l.take(k);
        auto pos = l.begin() + std::ptrdiff_t(k);
        for (const Layer& child : *g.children()) pos = l.insert(pos, child) + 1;
        return true;
      });
      const Layer& layer = at(probe)[i];
      for (std::size_t e = 0; e < layer.effects.items.size(); ++e)
        variant([e](LayerList& l, std::size_t k) {
          auto& items = l.mut(k).effects.items;
          items.erase(items.begin() + std::ptrdiff_t(e));
          return true;
        });
      // Both masks go in one step, and a layer with neither gives no variant.
      variant([](LayerList& l, std::size_t k) {
        Layer& x = l.mut(k);
        const bool had = x.mask || x.vector_mask;
        x.mask.reset();
        x.vector_mask.reset();
        return had;
      });
      variant([](LayerList& l, std::size_t k) {
        Layer& x = l.mut(k);
        // This must be worked out before the resets below, which would make every layer look
        // plain. A group's blend mode is neither counted nor reset, so a group in an unusual mode
        // alone gives no variant here, and thus none that is the same again.
        const bool plain = (x.is_group() || x.blend == BlendMode::Normal) && x.opacity == 1.0f &&
                           x.fill_opacity == 1.0f && !x.clipped && x.excluded_channels == 0;
        if (!x.is_group()) x.blend = BlendMode::Normal;
        x.opacity = x.fill_opacity = 1.0f;
        x.clipped = false;
        x.excluded_channels = 0;
        return !plain;
      });
    }
  }
  return out;
}

}  // namespace random_stack
