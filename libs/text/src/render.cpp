#include "corvanthel_text/render.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "corvanthel_raster/pixel.hpp"
#include "corvanthel_text/psd.hpp"
#include "ft.hpp"
#include "render_work.hpp"

namespace corvanthel_text::render {

namespace T = corvanthel_doc::text;
using corvanthel_geom::Point;
using layout::GlyphFace;
using layout::PlacedGlyph;
using layout::TextLayout;

namespace {

Affine compose(const Affine& A, const Affine& B) {
  return {A[0] * B[0] + A[2] * B[1],        A[1] * B[0] + A[3] * B[1],
          A[0] * B[2] + A[2] * B[3],        A[1] * B[2] + A[3] * B[3],
          A[0] * B[4] + A[2] * B[5] + A[4], A[1] * B[4] + A[3] * B[5] + A[5]};
}

Point map_point(const Affine& m, Point p) {
  return {m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]};
}

bool identity_linear(const Affine& t) {
  return std::abs(t[0] - 1) < 1e-9 && std::abs(t[1]) < 1e-9 && std::abs(t[2]) < 1e-9 &&
         std::abs(t[3] - 1) < 1e-9;
}

bool any_coord(const GlyphFace& f) {
  return std::any_of(f.coords.begin(), f.coords.end(), [](std::int16_t c) { return c != 0; });
}

// A face opened for unhinted drawing in font units.
struct OpenFace {
  std::shared_ptr<ft::Face> face;
  float units_to_px = 1.0f;
};

// The faces this thread opened last, with the bytes they read kept alive: opening a face parses
// its tables (a large collection costs far more than drawing a glyph), and every rendering and
// ink measurement of a layer asks for the same few faces again. FreeType faces may be used from
// one thread at a time, so each thread keeps its own.
struct OpenedFace {
  corvanthel_base::SharedBytes data;
  std::uint32_t index = 0;
  std::vector<std::int16_t> coords;
  std::shared_ptr<ft::Face> face;
};
constexpr std::size_t kOpenedFaces = 8;

std::shared_ptr<ft::Face> opened_face(const GlyphFace& f) {
  // The thread's FreeType library is made first, so that it outlives the faces kept here.
  (void)ft::library();
  thread_local std::vector<OpenedFace> kept;
  const bool varied = any_coord(f);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const OpenedFace& k = kept[i];
    if (k.data.get() != f.data.get() || k.index != f.index) continue;
    if (varied ? k.coords != f.coords : !k.coords.empty()) continue;
    std::shared_ptr<ft::Face> face = k.face;
    std::rotate(kept.begin(), kept.begin() + std::ptrdiff_t(i),
                kept.begin() + std::ptrdiff_t(i) + 1);
    return face;
  }
  std::optional<ft::Face> opened = ft::Face::open(*f.data, f.index);
  if (!opened) return nullptr;
  if (varied) (void)ft::set_coords(opened->get(), f.coords);
  auto face = std::make_shared<ft::Face>(std::move(*opened));
  if (kept.size() == kOpenedFaces) kept.pop_back();
  kept.insert(kept.begin(),
              OpenedFace{f.data, f.index, varied ? f.coords : std::vector<std::int16_t>{}, face});
  return face;
}

OpenFace open_face(const GlyphFace& f) {
  OpenFace out;
  if (!f.data) return out;
  out.face = opened_face(f);
  if (!out.face) return out;
  const float upem = (*out.face)->units_per_EM;
  out.units_to_px = upem > 0 ? f.size / upem : 0.0f;
  return out;
}

constexpr FT_Int32 kUnhinted = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

// Draws the glyph unhinted through `pixel_transform` (font pixels, y up, to the target).
bool draw_unhinted(OpenFace& f, std::uint32_t glyph, const Affine& pixel_transform,
                   raster::LineSink& sink) {
  if (!f.face) return false;
  const double s = f.units_to_px;
  const Affine m = compose(pixel_transform, {s, 0, 0, s, 0, 0});
  raster::Pen pen(sink, m);
  if (!ft::draw_glyph(f.face->get(), glyph, kUnhinted, pen)) return false;
  pen.close();
  return true;
}

void walk(const std::vector<Seg>& segs, const Affine& m, raster::LineSink& sink) {
  raster::Pen pen(sink, m);
  for (const Seg& s : segs) {
    switch (s.verb) {
      case 0: pen.move_to(s.pts[0], s.pts[1]); break;
      case 1: pen.line_to(s.pts[0], s.pts[1]); break;
      case 2: pen.quad_to(s.pts[0], s.pts[1], s.pts[2], s.pts[3]); break;
      case 3: pen.cubic_to(s.pts[0], s.pts[1], s.pts[2], s.pts[3], s.pts[4], s.pts[5]); break;
      default: pen.close(); break;
    }
  }
  pen.close();
}

double round_half_away(double v) { return std::round(v); }

struct Method {
  int hinting;
  bool snap_x;
  int rule;  // 0 threshold, 1 plain, 2 power 0.58
};

Method method_of(std::uint8_t ordinal) {
  static constexpr Method kTable[8] = {{1, false, 0}, {2, true, 1}, {0, false, 1}, {0, false, 2},
                                       {0, false, 1}, {2, true, 1}, {2, true, 1},  {0, false, 1}};
  return kTable[ordinal & 7];
}

float coverage_rule(int rule, float c) {
  switch (rule) {
    case 0: return c < 0.5f ? 0.0f : 1.0f;
    case 2: return std::pow(std::max(c, 0.0f), 0.58f);
    default: return c;
  }
}

// The glyph pass: every selected glyph and decoration into `dst` through `t_dst`. Hinted glyphs
// are snapped to whole pixels of the document, through the layer's own transform `t_doc`: the
// render buffer's transform is `t_doc` moved by whole pixels, but rounding halves away from zero
// does not survive that move (20.5 rounds to 21, yet in a buffer that starts at 23 it is −2.5,
// which rounds to −3, that is 20), and the buffer must receive the glyph exactly where the
// measured bounds have it.
template <typename GlyphFilter, typename RectFilter>
void glyph_pass(const TextLayout& layout, const Affine& t_doc, const Affine& t_dst,
                const warp::Warp* warp, int mode, bool snap_x, Hinted& hinted,
                raster::LineSink& dst, GlyphFilter&& take_glyph, RectFilter&& take_rect) {
  std::map<std::uint32_t, OpenFace> opened;
  for (const PlacedGlyph& g : layout.glyphs) {
    if (!take_glyph(g)) continue;
    const GlyphFace& face = layout.faces.at(g.face);
    const T::CharStyle& st = layout.styles.at(g.style);
    auto it = opened.find(g.face);
    if (it == opened.end()) it = opened.emplace(g.face, open_face(face)).first;
    OpenFace& of = it->second;
    if (!of.face) continue;
    Affine G = glyph_xform(layout, g, face.skew);
    const std::vector<Seg>* hinted_segs = nullptr;
    if (mode != 0 && g.kind == layout::GlyphKind::Horizontal) {
      const double y = t_doc[1] * G[4] + t_doc[3] * G[5] + t_doc[5];
      G[5] += round_half_away(y) - y;
      if (mode == 2 && snap_x && face.size >= 31.0f) {
        const double x = t_doc[0] * G[4] + t_doc[2] * G[5] + t_doc[4];
        G[4] += round_half_away(x) - x;
      }
      hinted_segs = hinted.outline(mode, g.face, face, g.glyph);
    }
    static constexpr std::array<std::array<double, 2>, 8> kOffsets = {
        {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {0.7, 0.7}, {-0.7, -0.7}, {0.7, -0.7}, {-0.7, 0.7}}};
    double r = 0.0;
    if (st.faux_bold)
      r = std::max(static_cast<double>(face.size) * 0.003, 0.2);
    else if (face.embolden)
      r = static_cast<double>(face.size) * 0.018;
    const std::size_t copies = r > 0.0 ? kOffsets.size() : 1;
    for (std::size_t k = 0; k < copies; ++k) {
      Affine Go = G;
      if (r > 0.0) {
        Go[4] += kOffsets[k][0] * r;
        Go[5] += kOffsets[k][1] * r;
      }
      if (hinted_segs) {
        walk(*hinted_segs, compose(t_dst, Go), dst);
      } else if (warp) {
        WarpSink ws(dst, warp->prepared(), t_dst);
        (void)draw_unhinted(of, g.glyph, Go, ws);
      } else {
        (void)draw_unhinted(of, g.glyph, compose(t_dst, Go), dst);
      }
    }
  }
  for (const layout::DecorationRect& d : layout.decorations) {
    if (!take_rect(d)) continue;
    const raster::Pt p[4] = {{d.x0, d.y0}, {d.x1, d.y0}, {d.x1, d.y1}, {d.x0, d.y1}};
    for (int i = 0; i < 4; ++i) {
      const raster::Pt a = p[i], b = p[(i + 1) % 4];
      if (warp) {
        WarpSink ws(dst, warp->prepared(), t_dst);
        ws.line(a, b);
      } else {
        const Point pa = map_point(t_dst, {a.x, a.y}), pb = map_point(t_dst, {b.x, b.y});
        dst.line({pa.x, pa.y}, {pb.x, pb.y});
      }
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

Affine glyph_xform(const TextLayout& layout, const PlacedGlyph& g, float extra_skew) {
  const double x = g.x, y = g.y;
  if (g.style >= layout.styles.size()) return {1, 0, 0, -1, x, y};
  const T::CharStyle& st = layout.styles[g.style];
  const double hs = st.horizontal_scale > 0.0f ? st.horizontal_scale : 1.0;
  const double vs = st.vertical_scale > 0.0f ? st.vertical_scale : 1.0;
  const double angle = static_cast<double>(extra_skew) + (st.faux_italic ? 12.0 : 0.0);
  const double k = std::tan(angle * std::numbers::pi / 180.0) * vs;
  const double sh = static_cast<double>(st.baseline_shift_pt) * layout.scale;
  switch (g.kind) {
    case layout::GlyphKind::Horizontal: return {hs, 0, k, -vs, x, y - sh};
    case layout::GlyphKind::Upright: return {hs, 0, k, -vs, x + sh, y};
    case layout::GlyphKind::Sideways: return {0, hs, vs, k, x + sh, y};
    default: {
      const double co = g.dir[0], si = g.dir[1];
      return {hs * co, hs * si, k * co + vs * si, k * si - vs * co, x + sh * si, y - sh * co};
    }
  }
}

// ---------------------------------------------------------------------------------------------

Point Recorder::map(float x, float y) const {
  Point q = map_point(glyph_transform_, {x, y});
  if (warp_) q = warp_->apply(q);
  return map_point(transform_, q);
}
void Recorder::move_to(float x, float y) { path.push_back({PathEl::Kind::MoveTo, {map(x, y)}}); }
void Recorder::line_to(float x, float y) { path.push_back({PathEl::Kind::LineTo, {map(x, y)}}); }
void Recorder::quad_to(float cx, float cy, float x, float y) {
  path.push_back({PathEl::Kind::QuadTo, {map(cx, cy), map(x, y)}});
}
void Recorder::cubic_to(float a, float b, float c, float d, float x, float y) {
  path.push_back({PathEl::Kind::CurveTo, {map(a, b), map(c, d), map(x, y)}});
}
void Recorder::close() { path.push_back({PathEl::Kind::ClosePath, {}}); }

// ---------------------------------------------------------------------------------------------

struct Hinted::Impl {
  std::vector<std::pair<std::uint32_t, std::optional<ft::Face>>> instances;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::optional<std::vector<Seg>>> cache;
  std::map<std::uint32_t, int> mode_of;
};

Hinted::Hinted() : impl_(std::make_unique<Impl>()) {}
Hinted::~Hinted() = default;

std::size_t Hinted::instance_count() const { return impl_->instances.size(); }

const std::vector<Seg>* Hinted::outline(int mode, std::uint32_t face_index, const GlyphFace& face,
                                        std::uint32_t glyph) {
  auto inst = std::find_if(impl_->instances.begin(), impl_->instances.end(),
                           [&](const auto& e) { return e.first == face_index; });
  if (inst == impl_->instances.end()) {
    std::optional<ft::Face> f;
    if (face.data) f = ft::Face::open(*face.data, face.index);
    if (f) {
      if (any_coord(face)) (void)ft::set_coords(f->get(), face.coords);
      const auto size = static_cast<FT_F26Dot6>(std::lround(face.size * 64.0f));
      if (size <= 0 || FT_Set_Char_Size(f->get(), 0, size, 72, 72) != 0) f.reset();
    }
    impl_->instances.emplace_back(face_index, std::move(f));
    impl_->mode_of[face_index] = mode;
    inst = impl_->instances.end() - 1;
  }
  const auto key = std::pair(face_index, glyph);
  auto it = impl_->cache.find(key);
  if (it == impl_->cache.end()) {
    std::optional<std::vector<Seg>> value;
    if (inst->second) {
      const FT_Int32 target =
          impl_->mode_of[face_index] == 1 ? FT_LOAD_TARGET_LCD : FT_LOAD_TARGET_LIGHT;
      SegRec rec;
      if (ft::draw_glyph(inst->second->get(), glyph, FT_LOAD_NO_BITMAP | target, rec))
        value = std::move(rec.segs);
    }
    it = impl_->cache.emplace(key, std::move(value)).first;
  }
  return it->second ? &*it->second : nullptr;
}

// ---------------------------------------------------------------------------------------------

std::vector<std::vector<PathEl>> outlines(const TextLayout& layout, const Affine& transform,
                                          const warp::Warp* warp) {
  std::vector<std::vector<PathEl>> out;
  for (const PlacedGlyph& g : layout.glyphs) {
    const GlyphFace& face = layout.faces.at(g.face);
    OpenFace of = open_face(face);
    if (!of.face) continue;
    const double s = of.units_to_px;
    Recorder rec(compose(glyph_xform(layout, g, face.skew), {s, 0, 0, s, 0, 0}), transform,
                 warp ? &warp->prepared() : nullptr);
    // Recorder receives font units here: its glyph transform carries the scale to pixels.
    if (!ft::draw_glyph(of.face->get(), g.glyph, kUnhinted, rec) || rec.path.empty()) continue;
    out.push_back(std::move(rec.path));
  }
  return out;
}

// ---------------------------------------------------------------------------------------------

void WarpSink::line(raster::Pt from, raster::Pt to) {
  const double w = warp_.size.x, h = warp_.size.y;
  const double side = std::isnan(w) ? h : std::isnan(h) ? w : std::min(w, h);
  const double step = std::max(side * 0.03125, 0.5);
  const double len = std::hypot(to.x - from.x, to.y - from.y);
  const double v = std::ceil(len / step);
  std::uint32_t n =
      v > 0.0 && std::isfinite(v) ? static_cast<std::uint32_t>(std::min(v, 256.0)) : 0;
  if (n == 0) n = 1;
  auto q = [&](std::uint32_t i) {
    const double t = static_cast<double>(i) / n;
    const Point p = map_point(
        transform_, warp_.apply({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}));
    return raster::Pt{p.x, p.y};
  };
  raster::Pt prev = q(0);
  for (std::uint32_t i = 1; i <= n; ++i) {
    const raster::Pt next = q(i);
    sink_.line(prev, next);
    prev = next;
  }
}

std::optional<warp::Warp> layout_warp(const TextLayout& layout, const T::TextLayer& layer) {
  if (!layer.warp) return std::nullopt;
  std::optional<std::array<float, 4>> box;
  if (layer.psd_raw) box = psd::tysh_text_box(*layer.psd_raw, layer.text);
  if (!box) {
    const std::optional<layout::Rect> r = layout.line_bounds();
    if (!r) return std::nullopt;
    box = *r;
    if (layout.vertical) box = std::array<float, 4>{-(*r)[3], (*r)[0], -(*r)[1], (*r)[2]};
  }
  return warp::Warp::create(*layer.warp, {(*box)[0], (*box)[1], (*box)[2], (*box)[3]});
}

corvanthel_geom::Rect ink_rect_fitted(const TextLayout& layout, const Affine& transform,
                                      const warp::Warp* warp, int hinting, Hinted& hinted) {
  if (warp || !identity_linear(transform)) hinting = 0;
  raster::Bounds b;
  glyph_pass(
      layout, transform, transform, warp, hinting, true, hinted, b,
      [](const PlacedGlyph&) { return true; }, [](const layout::DecorationRect&) { return true; });
  if (!b.any || !std::isfinite(b.min.x) || !std::isfinite(b.min.y) || !std::isfinite(b.max.x) ||
      !std::isfinite(b.max.y))
    return {0, 0, 0, 0};
  auto clamp32 = [](double v) {
    return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
  };
  const std::int32_t x0 = clamp32(std::floor(b.min.x) - 1), y0 = clamp32(std::floor(b.min.y) - 1);
  const std::int32_t x1 = clamp32(std::ceil(b.max.x) + 1), y1 = clamp32(std::ceil(b.max.y) + 1);
  const std::int64_t w = std::int64_t{x1} - x0, h = std::int64_t{y1} - y0;
  if (w > 268435456 || h > 268435456 || w <= 0 || h <= 0) return {0, 0, 0, 0};
  return {x0, y0, x1, y1};
}

corvanthel_geom::Rect ink_rect_warped(const TextLayout& layout, const Affine& transform,
                                      const warp::Warp* warp) {
  Hinted hinted;
  return ink_rect_fitted(layout, transform, warp, 0, hinted);
}

namespace {

// What both renderings of a layout share: the anti-alias method, the hinting the transform
// allows, the fitted ink rectangle and the coverage of chosen glyphs over it.
class InkPass {
 public:
  InkPass(const TextLayout& layout, const Affine& transform, const warp::Warp* warp,
          std::uint8_t method)
      : layout_(layout), transform_(transform), warp_(warp), m_(method_of(method)) {
    mode_ = warp || !identity_linear(transform) ? 0 : m_.hinting;
    r_ = ink_rect_fitted(layout, transform, warp, mode_, hinted_);
    w_ = std::max<std::int64_t>(std::int64_t{r_.x1} - r_.x0, 0);
    h_ = std::max<std::int64_t>(std::int64_t{r_.y1} - r_.y0, 0);
    t_dst_ = transform;
    t_dst_[4] -= r_.x0;
    t_dst_[5] -= r_.y0;
  }

  // No ink, or more pixels than a rendering takes.
  [[nodiscard]] bool empty() const { return w_ == 0 || h_ == 0 || w_ * h_ > 268435456; }
  [[nodiscard]] const corvanthel_geom::Rect& rect() const { return r_; }
  [[nodiscard]] std::size_t pixels() const { return static_cast<std::size_t>(w_ * h_); }
  [[nodiscard]] int rule() const { return m_.rule; }

  // The coverage of the glyphs and decorations `glyph` and `decoration` keep, over `rect()`,
  // before the method's rule.
  template <class G, class D>
  std::vector<float> coverage(G&& glyph, D&& decoration) {
    return coverage(glyph, decoration, 0, h_);
  }
  // The same over rows y0 to y1 − 1 of `rect()` only.
  template <class G, class D>
  std::vector<float> coverage(G&& glyph, D&& decoration, std::int64_t y0, std::int64_t y1) {
    raster::Coverage cov(static_cast<std::uint32_t>(w_), static_cast<std::uint32_t>(y1 - y0));
    Affine t = t_dst_;
    t[5] -= static_cast<double>(y0);
    glyph_pass(layout_, transform_, t, warp_, mode_, m_.snap_x, hinted_, cov, glyph, decoration);
    return std::move(cov).finish();
  }
  // Every glyph and decoration into `rows`, which learns from the filters which one is drawn.
  template <class Rows>
  void trace(Rows& rows) {
    glyph_pass(
        layout_, transform_, t_dst_, warp_, mode_, m_.snap_x, hinted_, rows,
        [&](const PlacedGlyph& g) {
          rows.at_glyph(std::size_t(&g - layout_.glyphs.data()));
          return true;
        },
        [&](const layout::DecorationRect& d) {
          rows.at_decoration(std::size_t(&d - layout_.decorations.data()));
          return true;
        });
  }

 private:
  const TextLayout& layout_;
  const Affine& transform_;
  const warp::Warp* warp_;
  Method m_;
  int mode_ = 0;
  Hinted hinted_;
  corvanthel_geom::Rect r_;
  std::int64_t w_ = 0, h_ = 0;
  Affine t_dst_;
};

}  // namespace

Coverage coverage_warped(const TextLayout& layout, const Affine& transform, std::uint8_t method,
                         const warp::Warp* warp) {
  InkPass pass(layout, transform, warp, method);
  if (pass.empty()) return {{0, 0, 0, 0}, {}};
  Coverage out{pass.rect(),
               pass.coverage([](const PlacedGlyph&) { return true; },
                             [](const layout::DecorationRect&) { return true; })};
  for (float& v : out.values) v = coverage_rule(pass.rule(), v);
  return out;
}

namespace {

// Up to this many pixels, over no more tiles than the largest rendering holds, the ink rectangle
// is rendered whole (past kPiecePixels only where its items reach half its rows or more); a larger
// one (glyphs set far apart by a huge leading, tracking or scale) only
// in the rows its glyphs and decorations reach, in pieces of at most kPiecePixels, and there only
// in the tiles round their boxes, so that the work and the memory follow the ink, not the
// rectangle round it. Rows whose tiles would hold more than the largest rendering are not
// rendered, as a larger rectangle is not.
constexpr std::size_t kWholePixels = std::size_t{1} << 24;
constexpr std::size_t kPiecePixels = std::size_t{1} << 22;

// The tile of the surface's grid that holds pixel `v` of a row or a column.
std::int64_t tile_of(std::int64_t v) {
  using corvanthel_geom::kTileSize;
  return v >= 0 ? v / kTileSize : -((-v + kTileSize - 1) / kTileSize);
}
// The tiles of the surface's grid that the pixels v0 to v1 − 1 of a row or a column meet.
std::int64_t tiles_of(std::int64_t v0, std::int64_t v1) {
  return v1 <= v0 ? 0 : tile_of(v1 - 1) - tile_of(v0) + 1;
}
// The tiles of the largest rendering, as many as its pixels (268435456) fill.
constexpr std::int64_t kMaxTiles = 268435456 / (std::int64_t{corvanthel_geom::kTileSize} * corvanthel_geom::kTileSize);

// The box each glyph's and decoration's outline reaches, in the pixels of the ink rectangle, as
// the filters of a glyph pass name the item being drawn.
class ItemBoxes final : public raster::LineSink {
 public:
  struct Box {
    double x0 = std::numeric_limits<double>::infinity();
    double y0 = std::numeric_limits<double>::infinity();
    double x1 = -std::numeric_limits<double>::infinity();
    double y1 = -std::numeric_limits<double>::infinity();
  };
  ItemBoxes(std::size_t glyphs, std::size_t decorations)
      : glyphs_(glyphs), decorations_(decorations) {}
  void at_glyph(std::size_t i) { current_ = &glyphs_[i]; }
  void at_decoration(std::size_t i) { current_ = &decorations_[i]; }
  void line(raster::Pt from, raster::Pt to) override {
    for (const raster::Pt& p : {from, to}) {
      if (std::isfinite(p.x)) {
        current_->x0 = std::min(current_->x0, p.x);
        current_->x1 = std::max(current_->x1, p.x);
      }
      if (std::isfinite(p.y)) {
        current_->y0 = std::min(current_->y0, p.y);
        current_->y1 = std::max(current_->y1, p.y);
      }
    }
  }
  // Whether item `box` reaches rows y0 to y1 − 1 (with a row of margin each side).
  [[nodiscard]] static bool reaches(const Box& box, std::int64_t y0, std::int64_t y1) {
    return box.y0 <= box.y1 && box.y0 - 1.0 < double(y1) && box.y1 + 1.0 > double(y0);
  }
  // The columns within 0..width where item `box` can put ink: those of its edges' cells and one
  // of margin each side. Empty for an item that draws no finite point.
  [[nodiscard]] static std::pair<std::int64_t, std::int64_t> columns(const Box& box,
                                                                     std::int64_t width) {
    if (!(box.x0 <= box.x1)) return {0, 0};
    const std::int64_t x0 =
        std::clamp<std::int64_t>(std::int64_t(std::floor(std::max(box.x0, -2.0))) - 1, 0, width);
    const std::int64_t x1 = std::clamp<std::int64_t>(
        std::int64_t(std::ceil(std::min(box.x1, double(width) + 2.0))) + 2, 0, width);
    return {x0, x1};
  }
  [[nodiscard]] const std::vector<Box>& glyphs() const { return glyphs_; }
  [[nodiscard]] const std::vector<Box>& decorations() const { return decorations_; }

 private:
  std::vector<Box> glyphs_, decorations_;
  Box* current_ = nullptr;
};

// The runs of rows, in pieces of at most `rows` rows, that some item among `boxes` reaches,
// within 0..height.
void add_runs(const std::vector<ItemBoxes::Box>& boxes, std::int64_t height,
              std::vector<std::pair<std::int64_t, std::int64_t>>& runs) {
  for (const ItemBoxes::Box& b : boxes) {
    if (!(b.y0 <= b.y1)) continue;
    const std::int64_t y0 =
        std::clamp<std::int64_t>(std::int64_t(std::floor(std::max(b.y0, -1.0))) - 1, 0, height);
    const std::int64_t y1 = std::clamp<std::int64_t>(
        std::int64_t(std::ceil(std::min(b.y1, double(height) + 1.0))) + 1, 0, height);
    if (y0 < y1) runs.emplace_back(y0, y1);
  }
}

thread_local std::size_t tiles_made_here = 0;

// The render buffer of one piece of rows (`rect`), tile by tile of the surface's grid. Only the
// tiles taken are rendered (all of them, or those that the boxes of the items drawn reach), and a
// tile's pixels (row by row, `stride` samples each, alpha last) are made, zeroed, only when some
// colour's coverage is not zero in it: a layout set far apart (a huge tracking, leading or scale)
// leaves most of its rectangle without ink, and the pixel work and the memory follow the ink, not
// the rectangle round it.
class PieceTiles {
 public:
  PieceTiles(const corvanthel_geom::Rect& rect, std::size_t stride, bool all)
      : rect_(rect),
        stride_(stride),
        x0_(tile_of(rect.x0)),
        y0_(tile_of(rect.y0)),
        columns_(tiles_of(rect.x0, rect.x1)),
        tiles_(static_cast<std::size_t>(columns_ * tiles_of(rect.y0, rect.y1))) {
    using corvanthel_geom::kTileSize;
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
      const std::int64_t tx = (x0_ + std::int64_t(i) % columns_) * kTileSize;
      const std::int64_t ty = (y0_ + std::int64_t(i) / columns_) * kTileSize;
      tiles_[i].rect = {static_cast<std::int32_t>(std::max<std::int64_t>(tx, rect.x0)),
                        static_cast<std::int32_t>(std::max<std::int64_t>(ty, rect.y0)),
                        static_cast<std::int32_t>(std::min<std::int64_t>(tx + kTileSize, rect.x1)),
                        static_cast<std::int32_t>(std::min<std::int64_t>(ty + kTileSize, rect.y1))};
      tiles_[i].taken = all;
    }
  }

  // Takes the tiles that columns x0 to x1 − 1 and rows y0 to y1 − 1 of the surface meet.
  void take(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    x0 = std::max<std::int64_t>(x0, rect_.x0), x1 = std::min<std::int64_t>(x1, rect_.x1);
    y0 = std::max<std::int64_t>(y0, rect_.y0), y1 = std::min<std::int64_t>(y1, rect_.y1);
    if (x0 >= x1 || y0 >= y1) return;
    for (std::int64_t ty = tile_of(y0); ty <= tile_of(y1 - 1); ++ty)
      for (std::int64_t tx = tile_of(x0); tx <= tile_of(x1 - 1); ++tx)
        tiles_[static_cast<std::size_t>((ty - y0_) * columns_ + (tx - x0_))].taken = true;
  }

  // Composites `value` (`stride` − 1 samples) at `alpha` times the coverage `c` (over `rect`, row
  // by row) by `rule` over the pixels of the tiles taken, where `c` is not all zero.
  void composite(const std::vector<float>& c, const std::vector<float>& value, float alpha,
                 int rule) {
    const std::size_t ch = stride_ - 1;
    for (Tile& t : tiles_) {
      if (!t.taken || !reached(c, t.rect)) continue;
      const auto w = static_cast<std::size_t>(t.rect.x1 - t.rect.x0);
      const auto h = static_cast<std::size_t>(t.rect.y1 - t.rect.y0);
      if (t.pixels.empty()) {
        t.pixels.assign(stride_ * w * h, 0.0f);
        ++tiles_made_here;
      }
      for (std::size_t y = 0; y < h; ++y) {
        const float* cov = &c[offset(t.rect, y)];
        float* row = &t.pixels[y * w * stride_];
        for (std::size_t x = 0; x < w; ++x) {
          const float k = alpha * coverage_rule(rule, cov[x]);
          if (!(k > 0.0f)) continue;
          float* px = &row[x * stride_];
          for (std::size_t q = 0; q < ch; ++q) px[q] = k * value[q] + (1.0f - k) * px[q];
          px[ch] = k + (1.0f - k) * px[ch];
        }
      }
    }
  }

  // Writes the tiles that hold ink, their colours divided by their alpha: a tile left without
  // ink would only be pruned again, and writing every tile of a tall, sparse rendering took
  // gigabytes.
  void write(corvanthel_raster::Surface& surface) {
    const std::size_t ch = stride_ - 1;
    for (Tile& t : tiles_) {
      bool inked = false;
      for (std::size_t i = 0; i < t.pixels.size(); i += stride_) {
        float* px = &t.pixels[i];
        if (!(px[ch] > 0.0f)) continue;
        inked = true;
        for (std::size_t q = 0; q < ch; ++q) px[q] = std::clamp(px[q] / px[ch], 0.0f, 1.0f);
      }
      if (inked) surface.write_region(t.rect, t.pixels);
      t.pixels = {};
    }
  }

 private:
  struct Tile {
    corvanthel_geom::Rect rect;
    bool taken = false;
    std::vector<float> pixels;
  };
  // The index in a coverage over `rect_` of the first pixel of row `y` of `tile`.
  [[nodiscard]] std::size_t offset(const corvanthel_geom::Rect& tile, std::size_t y) const {
    const auto width = static_cast<std::size_t>(std::int64_t{rect_.x1} - rect_.x0);
    return (static_cast<std::size_t>(tile.y0 - rect_.y0) + y) * width +
           static_cast<std::size_t>(tile.x0 - rect_.x0);
  }
  // Whether any coverage value in `tile` has bits other than those of +0, which composites
  // nothing by every rule.
  [[nodiscard]] bool reached(const std::vector<float>& c, const corvanthel_geom::Rect& tile) const {
    static constexpr std::array<float, corvanthel_geom::kTileSize> kZeros{};
    const auto w = static_cast<std::size_t>(tile.x1 - tile.x0);
    for (std::size_t y = 0; y < static_cast<std::size_t>(tile.y1 - tile.y0); ++y)
      if (std::memcmp(&c[offset(tile, y)], kZeros.data(), w * sizeof(float)) != 0) return true;
    return false;
  }
  corvanthel_geom::Rect rect_;
  std::size_t stride_;
  std::int64_t x0_, y0_, columns_;
  std::vector<Tile> tiles_;
};

}  // namespace

std::size_t tiles_made() { return tiles_made_here; }

Rendered rasterize_warped(const TextLayout& layout, const Affine& transform,
                          const corvanthel_raster::PixelFormat& format, std::uint8_t method,
                          const warp::Warp* warp) {
  InkPass pass(layout, transform, warp, method);
  corvanthel_raster::PixelFormat out_format = format;
  out_format.alpha = true;
  Rendered out{{0, 0, 0, 0}, corvanthel_raster::Surface(out_format)};
  if (pass.empty()) return out;
  const std::size_t ch = corvanthel_color::channels(format.mode);
  const std::size_t stride = ch + 1;

  std::vector<corvanthel_color::Color> colours;
  for (const T::CharStyle& s : layout.styles)
    if (std::find(colours.begin(), colours.end(), s.color) == colours.end())
      colours.push_back(s.color);

  corvanthel_raster::PixelFormat plain = format;
  plain.alpha = false;
  const corvanthel_geom::Rect& r = pass.rect();
  const std::int64_t width = std::int64_t{r.x1} - r.x0, height = std::int64_t{r.y1} - r.y0;
  // The rows rendered: all of them, or the pieces the items reach.
  std::vector<std::pair<std::int64_t, std::int64_t>> runs;
  std::optional<ItemBoxes> rows;
  std::vector<std::pair<std::int64_t, std::int64_t>> merged;
  bool whole =
      pass.pixels() <= kWholePixels && tiles_of(r.x0, r.x1) * tiles_of(r.y0, r.y1) <= kMaxTiles;
  if (!whole || pass.pixels() > kPiecePixels) {
    rows.emplace(layout.glyphs.size(), layout.decorations.size());
    pass.trace(*rows);
    add_runs(rows->glyphs(), height, runs);
    add_runs(rows->decorations(), height, runs);
    std::sort(runs.begin(), runs.end());
    for (const auto& run : runs) {
      if (!merged.empty() && run.first <= merged.back().second)
        merged.back().second = std::max(merged.back().second, run.second);
      else
        merged.push_back(run);
    }
    runs.clear();
    // A rectangle that the whole rendering could hold is still rendered by its reached rows when
    // they are fewer than half of its rows: lines set far apart in a narrow column (a huge
    // leading) made a rectangle of millions of pixels, nearly all of them blank, whose every tile
    // the running sums' rounding reached.
    if (whole) {
      std::int64_t reached = 0;
      for (const auto& [y0, y1] : merged) reached += y1 - y0;
      if (2 * reached >= height) rows.reset();
      whole = !rows;
    }
  }
  if (whole) {
    runs.emplace_back(0, height);
  } else {
    const std::int64_t piece = std::max<std::int64_t>(1, std::int64_t(kPiecePixels) / width);
    // The tiles the reached rows take: past the pixels of the largest rendering, none is made.
    std::int64_t tiles = 0;
    for (const auto& [y0, y1] : merged) tiles += tiles_of(std::int64_t{r.y0} + y0, std::int64_t{r.y0} + y1);
    if (tiles * tiles_of(r.x0, r.x1) > kMaxTiles) return out;
    for (const auto& [y0, y1] : merged)
      for (std::int64_t y = y0; y < y1; y += piece) runs.emplace_back(y, std::min(y1, y + piece));
  }
  for (const auto& [y0, y1] : runs) {
    const std::int64_t top = std::int64_t{r.y0} + y0, bottom = std::int64_t{r.y0} + y1;
    PieceTiles tiles(
        {r.x0, static_cast<std::int32_t>(top), r.x1, static_cast<std::int32_t>(bottom)}, stride,
        !rows);
    if (rows) {
      // Past the columns of its edges an item adds nothing to the coverage but the rounding its
      // additions leave in the running sum (a few units in the last place of 1, no level of an 8-
      // or 16-bit sample), which would carry on to the end of the piece.
      for (const auto* boxes : {&rows->glyphs(), &rows->decorations()})
        for (const ItemBoxes::Box& b : *boxes)
          if (ItemBoxes::reaches(b, y0, y1)) {
            const auto [c0, c1] = ItemBoxes::columns(b, width);
            tiles.take(r.x0 + c0, top, r.x0 + c1, bottom);
          }
    }
    for (const corvanthel_color::Color& col : colours) {
      const auto glyph_in = [&](const PlacedGlyph& g) {
        if (layout.styles.at(g.style).color != col) return false;
        return !rows ||
               ItemBoxes::reaches(rows->glyphs()[std::size_t(&g - layout.glyphs.data())], y0, y1);
      };
      const auto decoration_in = [&](const layout::DecorationRect& d) {
        if (layout.styles.at(d.style).color != col) return false;
        return !rows ||
               ItemBoxes::reaches(rows->decorations()[std::size_t(&d - layout.decorations.data())],
                                  y0, y1);
      };
      // A colour with nothing in these rows covers none of them.
      if (std::none_of(layout.glyphs.begin(), layout.glyphs.end(), glyph_in) &&
          std::none_of(layout.decorations.begin(), layout.decorations.end(), decoration_in))
        continue;
      const std::vector<float> c = pass.coverage(glyph_in, decoration_in, y0, y1);
      std::vector<float> value(ch, 0.0f);
      if (col.mode == format.mode) {
        for (std::size_t k = 0; k < ch; ++k) value[k] = col.c[k];
      } else {
        const auto rgb = col.to_rgb();
        value = corvanthel_raster::from_rgba(plain, {rgb[0], rgb[1], rgb[2], 1.0f});
        value.resize(ch, 0.0f);
      }
      tiles.composite(c, value, std::clamp(col.alpha, 0.0f, 1.0f), pass.rule());
    }
    tiles.write(out.surface);
  }
  out.surface.prune();
  out.bounds = r;
  return out;
}

}  // namespace corvanthel_text::render
