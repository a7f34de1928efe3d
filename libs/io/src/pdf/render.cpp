// The page renderer. MuPDF's interpreter calls the device below; each call is turned into cairo
// operations on the current target (the page surface, or the cell of a tiling pattern).
//
// Every device callback catches everything: no C++ exception may unwind through MuPDF. Every
// MuPDF call made from here that can throw is wrapped in its own `fz_try` in a function that
// holds no object with a destructor.
#include "pdf/render.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvanthel_io::pdf::render {

bool rgb_of(fz_context* ctx, fz_colorspace* cs, const float* color, fz_color_params params,
            float out[3]) {
  int ok = 1;
  fz_var(ok);
  out[0] = out[1] = out[2] = 0;
  fz_try(ctx) {
    if (cs == nullptr || color == nullptr) fz_throw(ctx, FZ_ERROR_GENERIC, "no colour");
    fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), out, nullptr, params);
  }
  fz_catch(ctx) { ok = 0; }
  for (int i = 0; i < 3; ++i) {
    const float v = std::isfinite(out[i]) ? std::clamp(out[i], 0.0f, 1.0f) : 0.0f;
    out[i] = std::min(255.0f, std::trunc(v * 255.0f + 0.5f)) / 255.0f;
  }
  return ok != 0;
}

namespace {

// Layers (groups, soft masks, mask clips) past this depth draw straight into their parent: a
// file nesting thousands of groups must not reserve thousands of page-sized surfaces.
constexpr std::size_t kMaxLayerDepth = 64;
// Tiling-pattern cells cover at most this many pixels a side.
constexpr double kMaxCellSide = 3000.0;

bool finite_matrix(const cairo_matrix_t& m) {
  const double v[] = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
  for (double x : v)
    if (!std::isfinite(x)) return false;
  const double det = m.xx * m.yy - m.xy * m.yx;
  return std::isfinite(det) && det != 0.0;
}

cairo_matrix_t to_cairo(fz_matrix m) { return {m.a, m.b, m.c, m.d, m.e, m.f}; }

// One drawing target: a surface with the matrix from the interpreter's device space to it.
struct Target {
  cairo_t* cr = nullptr;
  cairo_surface_t* surface = nullptr;  // owned when `owned`
  cairo_matrix_t base{1, 0, 0, 1, 0, 0};
  bool owned = false;
};

enum class EntryKind : std::uint8_t { Save, Masked, Group, Flat, Tile };

// One open clip, group, mask or tile, closed by the matching pop.
struct Entry {
  EntryKind kind = EntryKind::Save;
  cairo_surface_t* mask = nullptr;  // Masked: the A8 mask of the content
  cairo_operator_t op = CAIRO_OPERATOR_OVER;
  double alpha = 1.0;
  // Tile: the area it fills (pattern space), its transform, steps and cell placement
  fz_rect view{};
  fz_matrix ctm{};
  double xstep = 0, ystep = 0;
  cairo_matrix_t cell{1, 0, 0, 1, 0, 0};
};

struct Renderer;

struct CairoDevice {
  fz_device super;
  Renderer* renderer;
  Control control;  // polled at every call
};

// PDF blend modes 0 to 15 in their order.
cairo_operator_t blend_operator(int mode) {
  static constexpr cairo_operator_t kOps[] = {
      CAIRO_OPERATOR_OVER,          CAIRO_OPERATOR_MULTIPLY,       CAIRO_OPERATOR_SCREEN,
      CAIRO_OPERATOR_OVERLAY,       CAIRO_OPERATOR_DARKEN,         CAIRO_OPERATOR_LIGHTEN,
      CAIRO_OPERATOR_COLOR_DODGE,   CAIRO_OPERATOR_COLOR_BURN,     CAIRO_OPERATOR_HARD_LIGHT,
      CAIRO_OPERATOR_SOFT_LIGHT,    CAIRO_OPERATOR_DIFFERENCE,     CAIRO_OPERATOR_EXCLUSION,
      CAIRO_OPERATOR_HSL_HUE,       CAIRO_OPERATOR_HSL_SATURATION, CAIRO_OPERATOR_HSL_COLOR,
      CAIRO_OPERATOR_HSL_LUMINOSITY};
  const int m = mode & FZ_BLEND_MODEMASK;
  return m >= 0 && m < 16 ? kOps[m] : CAIRO_OPERATOR_OVER;
}

// --- MuPDF calls that can throw, each behind its own fz_try ---------------------------------

struct PathSink {
  cairo_t* cr;
  bool finite;
};

void sink_move(fz_context*, void* arg, float x, float y) {
  auto* s = static_cast<PathSink*>(arg);
  s->finite = s->finite && std::isfinite(x) && std::isfinite(y);
  cairo_move_to(s->cr, x, y);
}
void sink_line(fz_context*, void* arg, float x, float y) {
  auto* s = static_cast<PathSink*>(arg);
  s->finite = s->finite && std::isfinite(x) && std::isfinite(y);
  cairo_line_to(s->cr, x, y);
}
void sink_curve(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3,
                float y3) {
  auto* s = static_cast<PathSink*>(arg);
  s->finite = s->finite && std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) &&
              std::isfinite(y2) && std::isfinite(x3) && std::isfinite(y3);
  cairo_curve_to(s->cr, x1, y1, x2, y2, x3, y3);
}
void sink_close(fz_context*, void* arg) { cairo_close_path(static_cast<PathSink*>(arg)->cr); }

// Appends `path` to the current cairo path; false when it could not be read or holds a
// non-finite point.
bool append_path(fz_context* ctx, cairo_t* cr, const fz_path* path) {
  static const fz_path_walker kWalker = {sink_move, sink_line, sink_curve, sink_close,
                                         nullptr,   nullptr,   nullptr,    nullptr};
  PathSink sink{cr, true};
  int ok = 1;
  fz_var(ok);
  fz_try(ctx) { fz_walk_path(ctx, path, &kWalker, &sink); }
  fz_catch(ctx) { ok = 0; }
  return ok != 0 && sink.finite;
}

fz_pixmap* image_pixmap(fz_context* ctx, fz_image* image, fz_matrix ctm) {
  fz_pixmap* pix = nullptr;
  fz_var(pix);
  fz_try(ctx) {
    int w = 0, h = 0;
    pix = fz_get_pixmap_from_image(ctx, image, nullptr, &ctm, &w, &h);
  }
  fz_catch(ctx) { pix = nullptr; }
  return pix;
}

// `pix` (consumed) as sRGB samples, with its alpha when it has one; null on failure.
fz_pixmap* as_rgb(fz_context* ctx, fz_pixmap* pix) {
  if (pix == nullptr) return nullptr;
  if (fz_pixmap_colorspace(ctx, pix) == fz_device_rgb(ctx)) return pix;
  fz_pixmap* out = nullptr;
  fz_var(out);
  fz_try(ctx) {
    out = fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params,
                            1);
  }
  fz_catch(ctx) { out = nullptr; }
  fz_drop_pixmap(ctx, pix);
  return out;
}

fz_path* glyph_outline(fz_context* ctx, fz_font* font, int gid, fz_matrix m) {
  fz_path* path = nullptr;
  fz_var(path);
  fz_try(ctx) { path = fz_outline_glyph(ctx, font, gid, m); }
  fz_catch(ctx) { path = nullptr; }
  return path;
}

}  // namespace

// Glyph outlines of one render (or of the renders sharing a `GlyphCache`), each read once from
// its font at the identity matrix and placed by each use's matrix: text repeats few glyphs many
// times, and reading an outline from the font is most of the cost of drawing it. An outline is
// keyed by SipHash-1-3 (128-bit output, both keys zero) over the glyph id (4 bytes, little-endian)
// then its font's identity (`GlyphCache::identity`: 16 bytes, the low half first, each
// little-endian). The cache keeps the fonts it has identified alive, so that no identity is
// taken by another font at the same address while it lives; it holds at most `kMaxGlyphs`
// outlines.
class GlyphOutlines {
 public:
  explicit GlyphOutlines(fz_context* ctx) : ctx_(ctx) {}
  GlyphOutlines(const GlyphOutlines&) = delete;
  GlyphOutlines& operator=(const GlyphOutlines&) = delete;
  ~GlyphOutlines() {
    for (const auto& [font, id] : ids_) fz_drop_font(ctx_, font);
  }

  void identify(fz_font* font, corvanthel_base::Hash128 id) {
    const auto [it, added] = ids_.try_emplace(font, id);
    if (added)
      fz_keep_font(ctx_, font);
    else
      it->second = id;
  }
  corvanthel_base::Hash128 identity(fz_font* font) {
    const auto [it, added] = ids_.try_emplace(font);
    if (added) {
      fz_keep_font(ctx_, font);
      it->second = corvanthel_base::Hash128{++unnamed_fonts_, 0};
    }
    return it->second;
  }

  // Whether the font gives glyph `gid` an outline.
  bool has_outline(fz_font* font, int gid) { return find(font, gid) != nullptr; }

  // The box of the outline's points (its curves' control points included, so the box holds the
  // curves) placed by `m`; false when the font gives no outline or it has no point.
  bool bounds(fz_font* font, int gid, fz_matrix m, double& x0, double& y0, double& x1, double& y1) {
    const Outline* outline = find(font, gid);
    if (outline == nullptr || outline->points.empty()) return false;
    x0 = y0 = std::numeric_limits<double>::infinity();
    x1 = y1 = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i + 1 < outline->points.size(); i += 2) {
      const float x = outline->points[i], y = outline->points[i + 1];
      const double px = double(x * m.a + y * m.c + m.e), py = double(x * m.b + y * m.d + m.f);
      x0 = std::min(x0, px), x1 = std::max(x1, px);
      y0 = std::min(y0, py), y1 = std::max(y1, py);
    }
    return true;
  }

  // Appends the outline of glyph `gid` of `font` placed by `m` to the current path; false when
  // the font gives no outline.
  bool append(cairo_t* cr, fz_font* font, int gid, fz_matrix m) {
    const Outline* outline = find(font, gid);
    if (outline == nullptr) return false;
    const auto at = [&](std::size_t i) {
      const float x = outline->points[i], y = outline->points[i + 1];
      return std::pair{double(x * m.a + y * m.c + m.e), double(x * m.b + y * m.d + m.f)};
    };
    std::size_t p = 0;
    for (const Op op : outline->ops) {
      switch (op) {
        case Op::Move: {
          const auto [x, y] = at(p);
          cairo_move_to(cr, x, y);
          p += 2;
          break;
        }
        case Op::Line: {
          const auto [x, y] = at(p);
          cairo_line_to(cr, x, y);
          p += 2;
          break;
        }
        case Op::Curve: {
          const auto [x1, y1] = at(p);
          const auto [x2, y2] = at(p + 2);
          const auto [x3, y3] = at(p + 4);
          cairo_curve_to(cr, x1, y1, x2, y2, x3, y3);
          p += 6;
          break;
        }
        case Op::Close: cairo_close_path(cr); break;
      }
    }
    return true;
  }

 private:
  enum class Op : std::uint8_t { Move, Line, Curve, Close };
  struct Outline {
    std::vector<Op> ops;
    std::vector<float> points;
  };
  struct KeyHash {
    std::size_t operator()(const corvanthel_base::Hash128& k) const {
      return static_cast<std::size_t>(k.lo);
    }
  };
  static constexpr std::size_t kMaxGlyphs = 8192;

  corvanthel_base::Hash128 key_of(fz_font* font, int gid) {
    const corvanthel_base::Hash128 id = identity(font);
    const auto g = static_cast<std::uint32_t>(gid);
    const std::uint8_t id_bytes[4] = {std::uint8_t(g), std::uint8_t(g >> 8), std::uint8_t(g >> 16),
                                      std::uint8_t(g >> 24)};
    corvanthel_base::SipHasher h(0, 0, 1, 3, corvanthel_base::SipHasher::Output::Bits128);
    h.write(id_bytes);
    h.write_u64_le(id.lo);
    h.write_u64_le(id.hi);
    return h.finish128();
  }

  static void on_move(fz_context*, void* arg, float x, float y) {
    auto* o = static_cast<Outline*>(arg);
    o->ops.push_back(Op::Move);
    o->points.insert(o->points.end(), {x, y});
  }
  static void on_line(fz_context*, void* arg, float x, float y) {
    auto* o = static_cast<Outline*>(arg);
    o->ops.push_back(Op::Line);
    o->points.insert(o->points.end(), {x, y});
  }
  static void on_curve(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3,
                       float y3) {
    auto* o = static_cast<Outline*>(arg);
    o->ops.push_back(Op::Curve);
    o->points.insert(o->points.end(), {x1, y1, x2, y2, x3, y3});
  }
  static void on_close(fz_context*, void* arg) {
    static_cast<Outline*>(arg)->ops.push_back(Op::Close);
  }

  // The outline of the glyph at the identity matrix, read on first use; none when the font has
  // none or it holds a point that is not finite.
  const Outline* find(fz_font* font, int gid) {
    const corvanthel_base::Hash128 key = key_of(font, gid);
    if (const auto it = outlines_.find(key); it != outlines_.end())
      return it->second ? &*it->second : nullptr;
    std::optional<Outline> read = read_outline(font, gid);
    if (outlines_.size() >= kMaxGlyphs) {
      // Full: this glyph is read from the font each time, as if there were no cache.
      spill_ = std::move(read);
      return spill_ ? &*spill_ : nullptr;
    }
    const auto [it, added] = outlines_.emplace(key, std::move(read));
    return it->second ? &*it->second : nullptr;
  }

  std::optional<Outline> read_outline(fz_font* font, int gid) {
    static const fz_path_walker kWalker = {on_move, on_line, on_curve, on_close,
                                           nullptr, nullptr, nullptr,  nullptr};
    fz_path* path = glyph_outline(ctx_, font, gid, fz_identity);
    if (path == nullptr) return std::nullopt;
    Outline out;
    int ok = 1;
    fz_var(ok);
    fz_try(ctx_) { fz_walk_path(ctx_, path, &kWalker, &out); }
    fz_catch(ctx_) { ok = 0; }
    fz_drop_path(ctx_, path);
    if (ok == 0) return std::nullopt;
    for (const float v : out.points)
      if (!std::isfinite(v)) return std::nullopt;
    return out;
  }

  fz_context* ctx_;
  std::unordered_map<corvanthel_base::Hash128, std::optional<Outline>, KeyHash> outlines_;
  std::optional<Outline> spill_;
  // Every font given an identity, kept alive; and the count of those given one of their own.
  std::unordered_map<fz_font*, corvanthel_base::Hash128> ids_;
  std::uint64_t unnamed_fonts_ = 0;
};

// Glyph masks of one render: a glyph of a font under one shape of matrix (its 2 × 2 part) and at
// one phase of its origin within the pixel is filled once into an A8 surface and painted through
// it wherever it repeats, as most text repeats few glyphs many times. A glyph's origin is placed
// to the quarter pixel across, to the half pixel from glyphs of 32 pixels on and to the whole
// pixel from 64; and to the quarter pixel down below 16 pixels, the half below 32, the whole
// pixel from 32 on (a line's glyphs share their baseline, so few phases down are met anyway).
// Large glyphs and the glyphs past `kMaxMasks` masks or `kMaxBytes` bytes of them in one render
// are not kept: their outlines are filled. Renders sharing a `GlyphCache` take the masks made by
// the renders before them, each render counting the masks it uses against those bounds as if it
// had made them itself, so that it paints what a render of its own would paint.
class GlyphMasks {
 public:
  explicit GlyphMasks(fz_context* ctx) : ctx_(ctx) {}
  GlyphMasks(const GlyphMasks&) = delete;
  GlyphMasks& operator=(const GlyphMasks&) = delete;
  ~GlyphMasks() { clear(); }

  // The start of a render: no mask counts as used yet. The masks kept from earlier renders are
  // let go once they pass a few renders' bounds.
  void begin_render() {
    ++render_;
    used_ = 0;
    bytes_ = 0;
    if (masks_.size() >= kMaxKeptMasks || kept_bytes_ >= kMaxKeptBytes) clear();
  }

  // Paints glyph `gid` of `font` placed by `m` (in `cr`'s user space, which must be its device
  // pixels) through `cr`'s source; false when the glyph is not kept as a mask, to be filled as
  // an outline instead.
  bool paint(cairo_t* cr, GlyphOutlines& outlines, fz_font* font, int gid, fz_matrix m) {
    if (!(std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
          std::abs(m.e) < 1e7f && std::abs(m.f) < 1e7f))
      return false;
    const double ex = std::floor(double(m.e)), ey = std::floor(double(m.f));
    // Quarter pixels for small glyphs; a large one is placed more coarsely, where the difference
    // is a smaller part of the glyph and its masks are larger.
    const double size =
        std::max(std::hypot(double(m.a), double(m.b)), std::hypot(double(m.c), double(m.d)));
    const int sx = size >= 64.0 ? 1 : size >= 32.0 ? 2 : 4;
    const int sy = size >= 32.0 ? 1 : size >= 16.0 ? 2 : 4;
    const int qx = std::clamp(int((double(m.e) - ex) * sx), 0, sx - 1) * (4 / sx);
    const int qy = std::clamp(int((double(m.f) - ey) * sy), 0, sy - 1) * (4 / sy);
    const Key key{font, gid, m.a, m.b, m.c, m.d, qx, qy, cairo_get_antialias(cr)};
    auto it = masks_.find(key);
    if (it == masks_.end() || it->second.render != render_) {
      // The first use in this render counts as the making of a mask would.
      if (used_ >= kMaxMasks) return false;
      if (it == masks_.end()) {
        const std::optional<Mask> made = make(cr, outlines, key);
        if (!made) return false;
        fz_keep_font(ctx_, font);
        it = masks_.emplace(key, *made).first;
        kept_bytes_ += made->bytes;
      } else {
        if (bytes_ + it->second.bytes > kMaxBytes) return false;
        bytes_ += it->second.bytes;
      }
      it->second.render = render_;
      ++used_;
    }
    const Mask& mask = it->second;
    if (mask.surface != nullptr) cairo_mask_surface(cr, mask.surface, ex + mask.x0, ey + mask.y0);
    return true;
  }

 private:
  struct Key {
    fz_font* font;
    int gid;
    float a, b, c, d;
    int qx, qy;
    cairo_antialias_t antialias;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::size_t h = std::hash<const void*>()(k.font);
      for (const float v : {k.a, k.b, k.c, k.d})
        h = h * 0x100000001B3ull ^ std::hash<std::uint32_t>()(std::bit_cast<std::uint32_t>(v));
      return h * 0x100000001B3ull ^ std::size_t(unsigned(k.gid) * 16u + unsigned(k.qx * 4 + k.qy));
    }
  };
  // The surface (none for a glyph without ink), where its top left lies from the origin's whole
  // pixel, the bytes it counts for and the last render that used it.
  struct Mask {
    cairo_surface_t* surface = nullptr;
    int x0 = 0, y0 = 0;
    std::size_t bytes = 0;
    std::uint64_t render = 0;
  };
  static constexpr std::size_t kMaxMasks = 4096;
  static constexpr std::size_t kMaxBytes = std::size_t(16) << 20;
  static constexpr std::size_t kMaxKeptMasks = 4 * kMaxMasks;
  static constexpr std::size_t kMaxKeptBytes = 4 * kMaxBytes;
  static constexpr double kMaxSide = 256;

  void clear() {
    for (const auto& [key, mask] : masks_) {
      if (mask.surface != nullptr) cairo_surface_destroy(mask.surface);
      fz_drop_font(ctx_, key.font);
    }
    masks_.clear();
    kept_bytes_ = 0;
  }

  std::optional<Mask> make(cairo_t* cr, GlyphOutlines& outlines, const Key& k) {
    const fz_matrix at{k.a, k.b, k.c, k.d, float(k.qx) / 4.0f, float(k.qy) / 4.0f};
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!outlines.bounds(k.font, k.gid, at, x0, y0, x1, y1)) {
      // A glyph without points (a space) paints nothing; one without an outline is not kept.
      return fz_font_t3_procs(ctx_, k.font) == nullptr && outlines.has_outline(k.font, k.gid)
                 ? std::optional<Mask>(Mask{})
                 : std::nullopt;
    }
    if (!(x1 - x0 <= kMaxSide && y1 - y0 <= kMaxSide)) return std::nullopt;
    const int ix0 = int(std::floor(x0)) - 1, iy0 = int(std::floor(y0)) - 1;
    const int w = int(std::ceil(x1)) + 1 - ix0, h = int(std::ceil(y1)) + 1 - iy0;
    const std::size_t size = std::size_t(w + 3) / 4 * 4 * std::size_t(h);
    if (bytes_ + size > kMaxBytes) return std::nullopt;
    bytes_ += size;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      return std::nullopt;
    }
    cairo_t* c = cairo_create(s);
    cairo_set_antialias(c, cairo_get_antialias(cr));
    const fz_matrix placed{k.a, k.b, k.c, k.d, at.e - float(ix0), at.f - float(iy0)};
    outlines.append(c, k.font, k.gid, placed);
    cairo_set_fill_rule(c, CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgba(c, 0, 0, 0, 1);
    cairo_fill(c);
    cairo_destroy(c);
    cairo_surface_flush(s);
    return Mask{s, ix0, iy0, size, render_};
  }

  fz_context* ctx_;
  std::unordered_map<Key, Mask, KeyHash> masks_;
  std::uint64_t render_ = 1;
  std::size_t used_ = 0;        // masks used by this render
  std::size_t bytes_ = 0;       // their bytes
  std::size_t kept_bytes_ = 0;  // the bytes of every mask kept
};

struct GlyphCache::Parts {
  explicit Parts(fz_context* ctx) : outlines(ctx), masks(ctx) {}
  GlyphOutlines outlines;
  GlyphMasks masks;
  bool lent = false;  // to a render that is not finished
};

GlyphCache::GlyphCache(fz_context* ctx) : parts_(std::make_unique<Parts>(ctx)) {}
GlyphCache::~GlyphCache() = default;
void GlyphCache::identify(fz_font* font, corvanthel_base::Hash128 id) {
  parts_->outlines.identify(font, id);
}
corvanthel_base::Hash128 GlyphCache::identity(fz_font* font) {
  return parts_->outlines.identity(font);
}

namespace {

// The glyph's mask placed on the device. MuPDF renders it about the glyph's origin (rounded
// down to whole pixels, the fraction kept for sub-pixel placement), so the origin is added.
fz_pixmap* glyph_pixmap(fz_context* ctx, fz_font* font, int gid, fz_matrix m) {
  fz_pixmap* pix = nullptr;
  fz_var(pix);
  fz_try(ctx) { pix = fz_render_glyph_pixmap(ctx, font, gid, &m, nullptr, 8); }
  fz_catch(ctx) { pix = nullptr; }
  if (pix != nullptr) {
    const float ox = std::floor(m.e), oy = std::floor(m.f);
    if (!(std::abs(ox) < 1e9f && std::abs(oy) < 1e9f)) {
      fz_drop_pixmap(ctx, pix);
      return nullptr;
    }
    pix->x += static_cast<int>(ox);
    pix->y += static_cast<int>(oy);
  }
  return pix;
}

fz_pixmap* shade_pixmap(fz_context* ctx, fz_shade* shade, fz_matrix ctm, fz_irect box,
                        fz_color_params params) {
  fz_pixmap* pix = nullptr;
  fz_var(pix);
  fz_try(ctx) {
    pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, 1);
    fz_clear_pixmap(ctx, pix);
    fz_paint_shade(ctx, shade, nullptr, ctm, pix, params, box, nullptr, nullptr);
  }
  fz_catch(ctx) {
    fz_drop_pixmap(ctx, pix);
    pix = nullptr;
  }
  return pix;
}

// --- cairo surfaces from MuPDF pixmaps -------------------------------------------------------

// An ARGB32 surface of an sRGB pixmap (premultiplied when it has alpha, as MuPDF keeps it).
cairo_surface_t* argb_surface(fz_context* ctx, fz_pixmap* pix) {
  const int w = fz_pixmap_width(ctx, pix), h = fz_pixmap_height(ctx, pix);
  const int n = fz_pixmap_components(ctx, pix);  // alpha included
  const bool alpha = fz_pixmap_alpha(ctx, pix) != 0;
  cairo_surface_t* s =
      cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || n < 3) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  unsigned char* dst = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* src = fz_pixmap_samples(ctx, pix);
  const std::ptrdiff_t src_stride = fz_pixmap_stride(ctx, pix);
  for (int y = 0; y < h; ++y) {
    const unsigned char* sp = src + y * src_stride;
    auto* dp = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < w; ++x, sp += n) {
      const std::uint32_t a = alpha ? sp[3] : 255u;
      dp[x] = (a << 24) | (std::uint32_t{sp[0]} << 16) | (std::uint32_t{sp[1]} << 8) | sp[2];
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// An A8 surface of the first channel of a one-channel pixmap (glyphs, image masks).
cairo_surface_t* a8_surface(fz_context* ctx, fz_pixmap* pix) {
  const int w = fz_pixmap_width(ctx, pix), h = fz_pixmap_height(ctx, pix);
  const int n = fz_pixmap_components(ctx, pix);  // alpha included
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || n < 1) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  unsigned char* dst = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* src = fz_pixmap_samples(ctx, pix);
  const std::ptrdiff_t src_stride = fz_pixmap_stride(ctx, pix);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      dst[static_cast<std::ptrdiff_t>(y) * stride + x] = src[y * src_stride + x * n + n - 1];
  cairo_surface_mark_dirty(s);
  return s;
}

// The alpha or the luminance of an ARGB32 surface as an A8 mask.
cairo_surface_t* mask_of(cairo_surface_t* content, bool luminosity) {
  cairo_surface_flush(content);
  const int w = cairo_image_surface_get_width(content);
  const int h = cairo_image_surface_get_height(content);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
  cairo_surface_flush(s);
  const unsigned char* src = cairo_image_surface_get_data(content);
  const int src_stride = cairo_image_surface_get_stride(content);
  unsigned char* dst = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    const auto* sp =
        reinterpret_cast<const std::uint32_t*>(src + static_cast<std::ptrdiff_t>(y) * src_stride);
    unsigned char* dp = dst + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = sp[x];
      if (!luminosity) {
        dp[x] = static_cast<unsigned char>(p >> 24);
      } else {
        // Premultiplied colour over black: the luminance of what the mask group shows.
        const std::uint32_t r = (p >> 16) & 255u, g = (p >> 8) & 255u, b = p & 255u;
        dp[x] = static_cast<unsigned char>((r * 77u + g * 151u + b * 28u + 128u) >> 8);
      }
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// --- the renderer ----------------------------------------------------------------------------

struct Renderer {
  fz_context* ctx;
  std::vector<Target> targets;
  std::vector<Entry> stack;
  std::size_t layers = 0;  // open cairo groups
  // A soft mask being drawn: begin_mask pushed a group and waits for end_mask.
  std::vector<bool> mask_luminosity;
  int in_pattern_cell = 0;
  // The glyph caches: those a device was lent, or the render's own, made on first use.
  GlyphCache::Parts* lent_glyphs = nullptr;
  std::unique_ptr<GlyphCache::Parts> own_glyphs{};
  // Whether the target may hold anything but transparency: true until a render of its own onto
  // a fresh surface says otherwise, then set by anything painted.
  bool painted = true;

  ~Renderer() {
    if (lent_glyphs != nullptr) lent_glyphs->lent = false;
  }

  GlyphCache::Parts& glyph_cache() {
    if (lent_glyphs != nullptr) return *lent_glyphs;
    if (!own_glyphs) own_glyphs = std::make_unique<GlyphCache::Parts>(ctx);
    return *own_glyphs;
  }

  Target& top() { return targets.back(); }
  cairo_t* cr() { return targets.back().cr; }

  // Sets the cairo matrix to `ctm` under the target's base; false (skip the call) when the
  // result is singular or not finite.
  bool set_matrix(fz_matrix ctm) {
    cairo_matrix_t m = to_cairo(ctm);
    cairo_matrix_t out;
    cairo_matrix_multiply(&out, &m, &top().base);
    if (!finite_matrix(out)) return false;
    cairo_set_matrix(cr(), &out);
    return true;
  }
  void set_device_matrix() { cairo_set_matrix(cr(), &top().base); }

  void set_color(fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    float rgb[3];
    rgb_of(ctx, cs, color, params, rgb);
    const float a = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 1.0f;
    const double qa = std::min(255.0f, std::trunc(a * 255.0f + 0.5f)) / 255.0;
    cairo_set_source_rgba(cr(), rgb[0], rgb[1], rgb[2], qa);
  }

  void set_stroke(const fz_stroke_state* st, fz_matrix ctm, bool text) {
    const double sx = std::hypot(ctm.a, ctm.b), sy = std::hypot(ctm.c, ctm.d);
    double scale = std::max(sx, sy);
    if (!std::isfinite(scale) || scale <= 0) scale = 1;
    const double minimum = text ? 0.25 : 1.0;
    double width = st->linewidth;
    if (!(width >= 0.01 / scale)) width = 0.01 / scale;
    if (width * scale < minimum && in_pattern_cell == 0) width = minimum / scale;
    cairo_set_line_width(cr(), width);
    cairo_set_miter_limit(cr(), std::max(1.0f, st->miterlimit));
    static constexpr cairo_line_cap_t kCaps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND,
                                                 CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_CAP_BUTT};
    cairo_set_line_cap(cr(), kCaps[std::clamp(static_cast<int>(st->start_cap), 0, 3)]);
    static constexpr cairo_line_join_t kJoins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND,
                                                   CAIRO_LINE_JOIN_BEVEL, CAIRO_LINE_JOIN_MITER};
    cairo_set_line_join(cr(), kJoins[std::clamp(static_cast<int>(st->linejoin), 0, 3)]);
    double dashes[32];
    const int n = std::clamp(st->dash_len, 0, 32);
    bool usable = n > 0;
    double total = 0;
    for (int i = 0; i < n; ++i) {
      dashes[i] = st->dash_list[i];
      if (!std::isfinite(dashes[i]) || dashes[i] < 0) usable = false;
      total += dashes[i];
    }
    if (usable && total > 0 && std::isfinite(st->dash_phase))
      cairo_set_dash(cr(), dashes, n, st->dash_phase);
    else
      cairo_set_dash(cr(), nullptr, 0, 0);
  }

  void fill_path(const fz_path* path, bool even_odd, fz_matrix ctm, fz_colorspace* cs,
                 const float* color, float alpha, fz_color_params params) {
    cairo_new_path(cr());
    if (!set_matrix(ctm)) return;
    if (!append_path(ctx, cr(), path)) return cairo_new_path(cr());
    set_device_matrix();
    cairo_set_fill_rule(cr(), even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    set_color(cs, color, alpha, params);
    cairo_fill(cr());
  }

  void stroke_path(const fz_path* path, const fz_stroke_state* st, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float alpha, fz_color_params params, bool text) {
    cairo_new_path(cr());
    if (!set_matrix(ctm)) return;
    if (!append_path(ctx, cr(), path)) return cairo_new_path(cr());
    set_stroke(st, ctm, text);
    set_color(cs, color, alpha, params);
    cairo_stroke(cr());
  }

  void push_save() {
    cairo_save(cr());
    stack.push_back({EntryKind::Save});
  }

  void clip_path(const fz_path* path, bool even_odd, fz_matrix ctm) {
    push_save();
    cairo_new_path(cr());
    if (!set_matrix(ctm) || !append_path(ctx, cr(), path)) {
      // A clip that cannot be read clips everything away, as an empty clip would.
      cairo_new_path(cr());
      set_device_matrix();
      cairo_rectangle(cr(), 0, 0, 0, 0);
    }
    set_device_matrix();
    cairo_set_fill_rule(cr(), even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr());
  }

  // Opens a layer whose content is composited through `mask` (A8, device size) at the pop.
  void push_masked(cairo_surface_t* mask) {
    if (layers >= kMaxLayerDepth) {
      cairo_surface_destroy(mask);
      stack.push_back({EntryKind::Flat});
      return;
    }
    cairo_push_group(cr());
    ++layers;
    Entry e{EntryKind::Masked};
    e.mask = mask;
    stack.push_back(e);
  }

  // A device-sized A8 surface and a cairo context over it with the target's base matrix.
  std::pair<cairo_surface_t*, cairo_t*> device_a8() {
    cairo_surface_t* target = cairo_get_target(cr());
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    const int w = cairo_image_surface_get_width(target);
    const int h = cairo_image_surface_get_height(target);
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(w, 1), std::max(h, 1));
    cairo_surface_set_device_offset(s, ox, oy);
    cairo_t* c = cairo_create(s);
    return {s, c};
  }

  void clip_stroke_path(const fz_path* path, const fz_stroke_state* st, fz_matrix ctm) {
    auto [s, c] = device_a8();
    Target t{c, s, top().base, false};
    targets.push_back(t);
    stroke_path(path, st, ctm, nullptr, nullptr, 1.0f, fz_default_color_params, false);
    targets.pop_back();
    cairo_destroy(c);
    push_masked(s);
  }

  // Appends the outlines of `text`'s glyphs to the current path (those that have none to
  // `bitmaps`, when given, as MuPDF's masks); with `painted`, a glyph kept as a mask is painted
  // through the current source at once instead.
  void text_path(const fz_text* text, fz_matrix ctm, std::vector<fz_pixmap*>* bitmaps,
                 bool painted = false) {
    for (const fz_text_span* span = text->head; span != nullptr; span = span->next) {
      for (int i = 0; i < span->len; ++i) {
        const fz_text_item& item = span->items[i];
        if (item.gid < 0) continue;
        fz_matrix trm = span->trm;
        trm.e = item.x;
        trm.f = item.y;
        const fz_matrix m = fz_concat(trm, ctm);
        // A Type 3 glyph is a content procedure, not an outline: MuPDF renders it to a mask.
        const bool type3 = fz_font_t3_procs(ctx, span->font) != nullptr;
        GlyphCache::Parts& cache = glyph_cache();
        if (!type3 && painted && cache.masks.paint(cr(), cache.outlines, span->font, item.gid, m))
          continue;
        const bool outlined = !type3 && cache.outlines.append(cr(), span->font, item.gid, m);
        if (!outlined && bitmaps != nullptr) {
          fz_pixmap* pix = glyph_pixmap(ctx, span->font, item.gid, m);
          if (pix != nullptr) bitmaps->push_back(pix);
        }
      }
    }
  }

  void fill_text(const fz_text* text, fz_matrix ctm, fz_colorspace* cs, const float* color,
                 float alpha, fz_color_params params) {
    cairo_new_path(cr());
    set_device_matrix();
    set_color(cs, color, alpha, params);
    std::vector<fz_pixmap*> bitmaps;
    // Where user space is the target's pixels, glyphs are painted through kept masks; the rest
    // are filled as one path.
    const cairo_matrix_t& b = top().base;
    const bool pixels = b.xx == 1 && b.yy == 1 && b.xy == 0 && b.yx == 0 &&
                        b.x0 == std::floor(b.x0) && b.y0 == std::floor(b.y0);
    text_path(text, ctm, &bitmaps, pixels);
    cairo_set_fill_rule(cr(), CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr());
    for (fz_pixmap* pix : bitmaps) {
      cairo_surface_t* s = a8_surface(ctx, pix);
      if (s != nullptr) {
        cairo_mask_surface(cr(), s, fz_pixmap_x(ctx, pix), fz_pixmap_y(ctx, pix));
        cairo_surface_destroy(s);
      }
      fz_drop_pixmap(ctx, pix);
    }
  }

  void stroke_text(const fz_text* text, const fz_stroke_state* st, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float alpha, fz_color_params params) {
    cairo_new_path(cr());
    if (!set_matrix(ctm)) return;
    text_path(text, fz_identity, nullptr);
    set_stroke(st, ctm, true);
    set_color(cs, color, alpha, params);
    cairo_stroke(cr());
  }

  void clip_text(const fz_text* text, fz_matrix ctm) {
    push_save();
    cairo_new_path(cr());
    set_device_matrix();
    text_path(text, ctm, nullptr);
    cairo_set_fill_rule(cr(), CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr());
  }

  void clip_stroke_text(const fz_text* text, const fz_stroke_state* st, fz_matrix ctm) {
    auto [s, c] = device_a8();
    targets.push_back({c, s, top().base, false});
    stroke_text(text, st, ctm, nullptr, nullptr, 1.0f, fz_default_color_params);
    targets.pop_back();
    cairo_destroy(c);
    push_masked(s);
  }

  // Sets the pattern of `s` so that the image's unit square lands where `ctm` puts it.
  bool set_image_source(cairo_surface_t* s, fz_image* image, fz_matrix ctm) {
    if (!set_matrix(ctm)) return false;
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    cairo_scale(cr(), 1.0 / w, 1.0 / h);
    cairo_set_source_surface(cr(), s, 0, 0);
    cairo_pattern_t* p = cairo_get_source(cr());
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    // Enlarged images keep their pixels sharp unless they ask to be smoothed.
    const double device_w = std::hypot(ctm.a, ctm.b), device_h = std::hypot(ctm.c, ctm.d);
    const bool enlarged = device_w > w && device_h > h;
    cairo_pattern_set_filter(
        p, enlarged && image->interpolate == 0 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_new_path(cr());
    cairo_rectangle(cr(), 0, 0, w, h);
    return true;
  }

  void fill_image(fz_image* image, fz_matrix ctm, float alpha) {
    fz_pixmap* pix = as_rgb(ctx, image_pixmap(ctx, image, ctm));
    if (pix == nullptr) return;
    cairo_surface_t* s = argb_surface(ctx, pix);
    fz_drop_pixmap(ctx, pix);
    if (s == nullptr) return;
    if (set_image_source(s, image, ctm)) {
      cairo_clip(cr());
      cairo_paint_with_alpha(cr(), std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 1.0);
      cairo_reset_clip(cr());
    }
    cairo_surface_destroy(s);
  }

  // The image mask as an A8 surface (1 where it paints), or null.
  cairo_surface_t* stencil(fz_image* image, fz_matrix ctm) {
    fz_pixmap* pix = image_pixmap(ctx, image, ctm);
    if (pix == nullptr) return nullptr;
    cairo_surface_t* s = a8_surface(ctx, pix);
    fz_drop_pixmap(ctx, pix);
    return s;
  }

  void paint_stencil(cairo_surface_t* s, fz_image* image, fz_matrix ctm) {
    cairo_pattern_t* colour = cairo_pattern_reference(cairo_get_source(cr()));
    if (set_image_source(s, image, ctm)) {
      cairo_pattern_t* mask = cairo_pattern_reference(cairo_get_source(cr()));
      cairo_set_source(cr(), colour);
      cairo_mask(cr(), mask);
      cairo_pattern_destroy(mask);
    }
    cairo_pattern_destroy(colour);
  }

  void fill_image_mask(fz_image* image, fz_matrix ctm, fz_colorspace* cs, const float* color,
                       float alpha, fz_color_params params) {
    cairo_surface_t* s = stencil(image, ctm);
    if (s == nullptr) return;
    set_color(cs, color, alpha, params);
    paint_stencil(s, image, ctm);
    cairo_surface_destroy(s);
  }

  void clip_image_mask(fz_image* image, fz_matrix ctm) {
    cairo_surface_t* s = stencil(image, ctm);
    auto [mask, c] = device_a8();
    if (s != nullptr) {
      targets.push_back({c, mask, top().base, false});
      cairo_set_source_rgba(c, 0, 0, 0, 1);
      paint_stencil(s, image, ctm);
      targets.pop_back();
      cairo_surface_destroy(s);
    }
    cairo_destroy(c);
    push_masked(mask);
  }

  void fill_shade(fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params params) {
    // The shading's bounds on the target, cut to the clip so that an unbounded shading paints
    // only what shows.
    set_device_matrix();
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_clip_extents(cr(), &x0, &y0, &x1, &y1);
    cairo_matrix_t base = top().base;
    // The clip extents are in the target's device space; the shade paints in that space too.
    const fz_matrix to_target = {static_cast<float>(base.xx), static_cast<float>(base.yx),
                                 static_cast<float>(base.xy), static_cast<float>(base.yy),
                                 static_cast<float>(base.x0), static_cast<float>(base.y0)};
    const fz_matrix m = fz_concat(ctm, to_target);
    fz_rect bounds{};
    fz_var(bounds);
    fz_try(ctx) { bounds = fz_bound_shade(ctx, shade, m); }
    fz_catch(ctx) { return; }
    // Clip extents are in user space = base; map them to the target's pixels.
    double cx0 = x0, cy0 = y0, cx1 = x1, cy1 = y1;
    cairo_user_to_device(cr(), &cx0, &cy0);
    cairo_user_to_device(cr(), &cx1, &cy1);
    const double lx = std::max<double>(std::min(cx0, cx1), bounds.x0);
    const double ly = std::max<double>(std::min(cy0, cy1), bounds.y0);
    const double hx = std::min<double>(std::max(cx0, cx1), bounds.x1);
    const double hy = std::min<double>(std::max(cy0, cy1), bounds.y1);
    if (!(hx > lx && hy > ly)) return;
    const fz_irect box = {static_cast<int>(std::floor(lx)), static_cast<int>(std::floor(ly)),
                          static_cast<int>(std::ceil(hx)), static_cast<int>(std::ceil(hy))};
    // In strips of about a million pixels: a shading over a whole large page never holds two
    // page-sized copies of itself (MuPDF's pixmap and the cairo surface) beside the page.
    const int strip = std::max(1, (1 << 20) / std::max(1, box.x1 - box.x0));
    for (int y = box.y0; y < box.y1; y += strip) {
      const fz_irect part = {box.x0, y, box.x1, std::min(box.y1, y + strip)};
      fz_pixmap* pix = shade_pixmap(ctx, shade, m, part, params);
      if (pix == nullptr) return;
      cairo_surface_t* s = argb_surface(ctx, pix);
      fz_drop_pixmap(ctx, pix);
      if (s == nullptr) return;
      cairo_identity_matrix(cr());
      cairo_set_source_surface(cr(), s, part.x0, part.y0);
      cairo_paint_with_alpha(cr(), std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 1.0);
      cairo_surface_destroy(s);
    }
  }

  void pop_clip() {
    if (stack.empty()) return;
    const Entry e = stack.back();
    stack.pop_back();
    switch (e.kind) {
      case EntryKind::Save: cairo_restore(cr()); break;
      case EntryKind::Masked: {
        cairo_pattern_t* content = cairo_pop_group(cr());
        --layers;
        cairo_identity_matrix(cr());
        cairo_set_source(cr(), content);
        double ox = 0, oy = 0;
        cairo_surface_get_device_offset(e.mask, &ox, &oy);
        cairo_surface_set_device_offset(e.mask, 0, 0);
        cairo_surface_t* target = cairo_get_target(cr());
        double tx = 0, ty = 0;
        cairo_surface_get_device_offset(target, &tx, &ty);
        cairo_mask_surface(cr(), e.mask, -tx, -ty);
        cairo_pattern_destroy(content);
        cairo_surface_destroy(e.mask);
        break;
      }
      default: break;
    }
  }

  void begin_mask(bool luminosity, fz_colorspace* cs, const float* bc, fz_color_params params) {
    mask_luminosity.push_back(luminosity);
    // The mask is drawn on a fresh surface of the target's size.
    auto [s, c] = device_a8();
    cairo_destroy(c);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(s, &ox, &oy);
    cairo_surface_destroy(s);
    cairo_surface_t* content = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_set_device_offset(content, ox, oy);
    cairo_t* mc = cairo_create(content);
    if (luminosity && cs != nullptr && bc != nullptr) {
      float rgb[3];
      rgb_of(ctx, cs, bc, params, rgb);
      if (rgb[0] != 0 || rgb[1] != 0 || rgb[2] != 0) {
        cairo_set_source_rgb(mc, rgb[0], rgb[1], rgb[2]);
        cairo_paint(mc);
      }
    }
    targets.push_back({mc, content, top().base, true});
  }

  void end_mask() {
    if (mask_luminosity.empty() || targets.size() < 2) return;
    const bool luminosity = mask_luminosity.back();
    mask_luminosity.pop_back();
    Target t = targets.back();
    targets.pop_back();
    cairo_destroy(t.cr);
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(t.surface, &ox, &oy);
    cairo_surface_t* mask = mask_of(t.surface, luminosity);
    cairo_surface_set_device_offset(mask, ox, oy);
    cairo_surface_destroy(t.surface);
    push_masked(mask);
  }

  void begin_group(int blendmode, float alpha) {
    // A Normal group at full opacity over a target nothing was painted on yet (the group most
    // writers wrap a page in) composites its content over transparency: drawn straight onto the
    // target, the content gives the same pixels, without a group of the target's size.
    const bool over_nothing = !painted && targets.size() == 1 &&
                              (blendmode & FZ_BLEND_MODEMASK) == FZ_BLEND_NORMAL &&
                              std::isfinite(alpha) && alpha >= 1.0f;
    if (layers >= kMaxLayerDepth || over_nothing) {
      stack.push_back({EntryKind::Flat});
      return;
    }
    cairo_push_group(cr());
    ++layers;
    Entry e{EntryKind::Group};
    e.op = blend_operator(blendmode);
    e.alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 1.0;
    stack.push_back(e);
  }

  void end_group() {
    if (stack.empty()) return;
    const Entry e = stack.back();
    stack.pop_back();
    if (e.kind != EntryKind::Group) return;
    cairo_pop_group_to_source(cr());
    --layers;
    cairo_set_operator(cr(), e.op);
    cairo_paint_with_alpha(cr(), e.alpha);
    cairo_set_operator(cr(), CAIRO_OPERATOR_OVER);
  }

  // `area` is the extent the pattern fills and `view` the pattern's cell box, both in pattern
  // space: the cell is drawn once from the box's origin and repeated over the area.
  void begin_tile(fz_rect area, fz_rect view, float xstep, float ystep, fz_matrix ctm) {
    Entry e{EntryKind::Tile};
    e.view = area;
    e.ctm = ctm;
    e.xstep = xstep;
    e.ystep = ystep;
    const double bw = std::max(1e-6, static_cast<double>(view.x1 - view.x0));
    const double bh = std::max(1e-6, static_cast<double>(view.y1 - view.y0));
    cairo_matrix_t dev = to_cairo(ctm);
    cairo_matrix_multiply(&dev, &dev, &top().base);
    double sx = std::clamp(std::hypot(dev.xx, dev.yx), 1.0 / bw, kMaxCellSide / bw);
    double sy = std::clamp(std::hypot(dev.xy, dev.yy), 1.0 / bh, kMaxCellSide / bh);
    const double cw = std::min(65535.0, std::round(std::abs(xstep * sx)));
    const double ch = std::min(65535.0, std::round(std::abs(ystep * sy)));
    const bool usable = std::isfinite(cw) && std::isfinite(ch) && cw >= 1 && ch >= 1 &&
                        cw * ch <= kMaxCellSide * kMaxCellSide * 4 && finite_matrix(dev);
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, usable ? int(cw) : 1, usable ? int(ch) : 1);
    cairo_t* c = cairo_create(s);
    // Cell pixels from pattern space: the step fills the cell exactly.
    sx = usable ? cw / std::abs(xstep) : 1;
    sy = usable ? ch / std::abs(ystep) : 1;
    cairo_matrix_init(&e.cell, sx, 0, 0, sy, -view.x0 * sx, -view.y0 * sy);
    // Content arrives in the interpreter's device space; the base maps it back to the cell.
    cairo_matrix_t inv = to_cairo(ctm);
    Target t{c, s, {}, true};
    if (usable && cairo_matrix_invert(&inv) == CAIRO_STATUS_SUCCESS)
      cairo_matrix_multiply(&t.base, &inv, &e.cell);
    else
      cairo_matrix_init_scale(&t.base, 0, 0), e.xstep = 0;
    targets.push_back(t);
    ++in_pattern_cell;
    stack.push_back(e);
  }

  void end_tile() {
    if (stack.empty() || stack.back().kind != EntryKind::Tile || targets.size() < 2) return;
    const Entry e = stack.back();
    stack.pop_back();
    --in_pattern_cell;
    Target t = targets.back();
    targets.pop_back();
    cairo_destroy(t.cr);
    if (e.xstep != 0 && e.ystep != 0) {
      cairo_pattern_t* p = cairo_pattern_create_for_surface(t.surface);
      cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
      cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
      // User space at paint time is the interpreter's device space.
      cairo_matrix_t inv = to_cairo(e.ctm), pm;
      if (cairo_matrix_invert(&inv) == CAIRO_STATUS_SUCCESS) {
        cairo_matrix_multiply(&pm, &inv, &e.cell);
        cairo_pattern_set_matrix(p, &pm);
        cairo_new_path(cr());
        if (set_matrix(e.ctm)) {
          cairo_rectangle(cr(), e.view.x0, e.view.y0, e.view.x1 - e.view.x0, e.view.y1 - e.view.y0);
          set_device_matrix();
          cairo_set_source(cr(), p);
          cairo_fill(cr());
        }
      }
      cairo_pattern_destroy(p);
    }
    cairo_surface_destroy(t.surface);
  }

  // Closes whatever a broken content stream left open, so the page surface is whole.
  void finish() {
    while (!stack.empty()) {
      const EntryKind kind = stack.back().kind;
      if (kind == EntryKind::Group || kind == EntryKind::Flat)
        end_group();
      else if (kind == EntryKind::Tile)
        end_tile();
      else
        pop_clip();
    }
    while (targets.size() > 1) {
      Target t = targets.back();
      targets.pop_back();
      cairo_destroy(t.cr);
      if (t.owned) cairo_surface_destroy(t.surface);
    }
  }
};

// The device's renderer.
Renderer& of(fz_device* dev) { return *reinterpret_cast<CairoDevice*>(dev)->renderer; }

// Every callback: once the cookie says stop, abort the reader (MuPDF disables the device and
// unwinds its interpreter, which checks no cookie inside forms, so a page that draws one form
// from another would otherwise run to its end); else run the renderer's operation and swallow
// whatever it throws. Nothing with a destructor is alive where the abort leaves.
template <class F>
void guarded(fz_context* ctx, fz_device* dev, F&& f) noexcept {
  if (reinterpret_cast<CairoDevice*>(dev)->control.stop())
    fz_throw(ctx, FZ_ERROR_ABORT, "render stopped");
  try {
    f();
  } catch (...) {}
}

void dev_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd,
                   fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                   fz_color_params params) {
  of(dev).painted = true;
  guarded(ctx, dev, [&] { of(dev).fill_path(path, even_odd != 0, ctm, cs, color, alpha, params); });
}
void dev_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path,
                     const fz_stroke_state* st, fz_matrix ctm, fz_colorspace* cs,
                     const float* color, float alpha, fz_color_params params) {
  of(dev).painted = true;
  guarded(ctx, dev, [&] { of(dev).stroke_path(path, st, ctm, cs, color, alpha, params, false); });
}
void dev_clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd,
                   fz_matrix ctm, fz_rect) {
  guarded(ctx, dev, [&] { of(dev).clip_path(path, even_odd != 0, ctm); });
}
void dev_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path,
                          const fz_stroke_state* st, fz_matrix ctm, fz_rect) {
  guarded(ctx, dev, [&] { of(dev).clip_stroke_path(path, st, ctm); });
}
void dev_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
                   fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
  of(dev).painted = true;
  guarded(ctx, dev, [&] { of(dev).fill_text(text, ctm, cs, color, alpha, params); });
}
void dev_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text,
                     const fz_stroke_state* st, fz_matrix ctm, fz_colorspace* cs,
                     const float* color, float alpha, fz_color_params params) {
  of(dev).painted = true;
  guarded(ctx, dev, [&] { of(dev).stroke_text(text, st, ctm, cs, color, alpha, params); });
}
void dev_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect) {
  guarded(ctx, dev, [&] { of(dev).clip_text(text, ctm); });
}
void dev_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text,
                          const fz_stroke_state* st, fz_matrix ctm, fz_rect) {
  guarded(ctx, dev, [&] { of(dev).clip_stroke_text(text, st, ctm); });
}
void dev_ignore_text(fz_context*, fz_device*, const fz_text*, fz_matrix) {}
void dev_fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha,
                    fz_color_params params) {
  of(dev).painted = true;
  guarded(ctx, dev, [&] { of(dev).fill_shade(shade, ctm, alpha, params); });
}
void dev_fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                    fz_color_params) {
  of(dev).painted = true;
  guarded(ctx, dev, [&] { of(dev).fill_image(image, ctm, alpha); });
}
void dev_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm,
                         fz_colorspace* cs, const float* color, float alpha,
                         fz_color_params params) {
  of(dev).painted = true;
  guarded(ctx, dev, [&] { of(dev).fill_image_mask(image, ctm, cs, color, alpha, params); });
}
void dev_clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect) {
  guarded(ctx, dev, [&] { of(dev).clip_image_mask(image, ctm); });
}
void dev_pop_clip(fz_context* ctx, fz_device* dev) {
  of(dev).painted = true;
  guarded(ctx, dev, [&] { of(dev).pop_clip(); });
}
void dev_begin_mask(fz_context* ctx, fz_device* dev, fz_rect, int luminosity, fz_colorspace* cs,
                    const float* bc, fz_color_params params) {
  of(dev).painted = true;
  guarded(ctx, dev, [&] { of(dev).begin_mask(luminosity != 0, cs, bc, params); });
}
void dev_end_mask(fz_context* ctx, fz_device* dev) {
  guarded(ctx, dev, [&] { of(dev).end_mask(); });
}
void dev_begin_group(fz_context* ctx, fz_device* dev, fz_rect, fz_colorspace*, int, int,
                     int blendmode, float alpha) {
  guarded(ctx, dev, [&] { of(dev).begin_group(blendmode, alpha); });
}
void dev_end_group(fz_context* ctx, fz_device* dev) {
  guarded(ctx, dev, [&] { of(dev).end_group(); });
}
int dev_begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep,
                   float ystep, fz_matrix ctm, int) {
  of(dev).painted = true;
  guarded(ctx, dev, [&] { of(dev).begin_tile(area, view, xstep, ystep, ctm); });
  return 0;
}
void dev_end_tile(fz_context* ctx, fz_device* dev) {
  guarded(ctx, dev, [&] { of(dev).end_tile(); });
}

// A device that owns its renderer and the cairo context over its surface.
struct CanvasDevice {
  CairoDevice base;
  Renderer* owned;
  cairo_t* cr;
};

void install(CairoDevice* dev, Renderer* renderer, Control control);

fz_device* new_device(fz_context* ctx, Renderer* renderer, Control control) {
  CairoDevice* dev = nullptr;
  fz_var(dev);
  fz_try(ctx) { dev = fz_new_derived_device(ctx, CairoDevice); }
  fz_catch(ctx) { return nullptr; }
  install(dev, renderer, control);
  return &dev->super;
}

void drop_canvas(fz_context*, fz_device* dev) {
  auto* canvas = reinterpret_cast<CanvasDevice*>(dev);
  if (canvas->owned != nullptr) {
    canvas->owned->finish();
    delete canvas->owned;
    canvas->owned = nullptr;
  }
  if (canvas->cr != nullptr) {
    cairo_destroy(canvas->cr);
    canvas->cr = nullptr;
  }
}

CanvasDevice* new_canvas(fz_context* ctx) {
  CanvasDevice* dev = nullptr;
  fz_var(dev);
  fz_try(ctx) { dev = fz_new_derived_device(ctx, CanvasDevice); }
  fz_catch(ctx) { return nullptr; }
  return dev;
}

void install(CairoDevice* dev, Renderer* renderer, Control control) {
  dev->renderer = renderer;
  dev->control = control;
  dev->super.fill_path = dev_fill_path;
  dev->super.stroke_path = dev_stroke_path;
  dev->super.clip_path = dev_clip_path;
  dev->super.clip_stroke_path = dev_clip_stroke_path;
  dev->super.fill_text = dev_fill_text;
  dev->super.stroke_text = dev_stroke_text;
  dev->super.clip_text = dev_clip_text;
  dev->super.clip_stroke_text = dev_clip_stroke_text;
  dev->super.ignore_text = dev_ignore_text;
  dev->super.fill_shade = dev_fill_shade;
  dev->super.fill_image = dev_fill_image;
  dev->super.fill_image_mask = dev_fill_image_mask;
  dev->super.clip_image_mask = dev_clip_image_mask;
  dev->super.pop_clip = dev_pop_clip;
  dev->super.begin_mask = dev_begin_mask;
  dev->super.end_mask = dev_end_mask;
  dev->super.begin_group = dev_begin_group;
  dev->super.end_group = dev_end_group;
  dev->super.begin_tile = dev_begin_tile;
  dev->super.end_tile = dev_end_tile;
}

// One annotation's normal appearance drawn into `dev` (MuPDF's walk is not used: hidden
// annotations and ones without a Rect are left out by this program's own rules).
void run_annotation(fz_context* ctx, pdf_document* doc, pdf_obj* annot, fz_device* dev,
                    fz_matrix page_ctm, fz_cookie* cookie) {
  pdf_processor* proc = nullptr;
  fz_var(proc);
  fz_try(ctx) {
    if ((pdf_dict_get_int(ctx, annot, PDF_NAME(F)) & 2) != 0) break;
    pdf_obj* ap = pdf_dict_getp(ctx, annot, "AP/N");
    if (ap != nullptr && !pdf_is_stream(ctx, ap)) {
      pdf_obj* state = pdf_dict_get(ctx, annot, PDF_NAME(AS));
      ap = state != nullptr ? pdf_dict_get(ctx, ap, state) : nullptr;
    }
    if (ap == nullptr || !pdf_is_stream(ctx, ap)) break;
    pdf_obj* rect_obj = pdf_dict_get(ctx, annot, PDF_NAME(Rect));
    if (!pdf_is_array(ctx, rect_obj)) break;
    const fz_rect r = pdf_to_rect(ctx, rect_obj);
    const fz_matrix fm = pdf_xobject_matrix(ctx, ap);
    const fz_rect b = fz_transform_rect(pdf_xobject_bbox(ctx, ap), fm);
    const float bw = b.x1 - b.x0, bh = b.y1 - b.y0;
    if (!(bw != 0 && bh != 0)) break;
    const float a = (r.x1 - r.x0) / bw, d = (r.y1 - r.y0) / bh;
    const fz_matrix placement = {a, 0, 0, d, r.x0 - b.x0 * a, r.y0 - b.y0 * d};
    const fz_matrix ctm = fz_concat(fz_concat(fm, placement), page_ctm);
    proc = pdf_new_run_processor(ctx, dev, ctm, "View", nullptr, nullptr, cookie);
    pdf_process_contents(ctx, proc, doc, pdf_xobject_resources(ctx, ap), ap, cookie);
    pdf_close_processor(ctx, proc);
  }
  fz_always(ctx) { pdf_drop_processor(ctx, proc); }
  fz_catch(ctx) {}
}

pdf_obj* annotation_at(fz_context* ctx, pdf_obj* annots, int i) {
  pdf_obj* annot = nullptr;
  fz_var(annot);
  fz_try(ctx) { annot = pdf_array_get(ctx, annots, i); }
  fz_catch(ctx) { annot = nullptr; }
  return annot;
}

}  // namespace

void run_page(fz_context* ctx, pdf_page* page, fz_device* dev, fz_matrix ctm, fz_cookie* cookie) {
  // MuPDF runs a page's contents under its own page transform first; ours already is one, so
  // that one is undone.
  fz_try(ctx) {
    fz_matrix page_ctm = fz_identity;
    pdf_page_transform(ctx, page, nullptr, &page_ctm);
    fz_run_page_contents(ctx, &page->super, dev, fz_concat(fz_invert_matrix(page_ctm), ctm),
                         cookie);
  }
  fz_catch(ctx) {}
  pdf_obj* annots = nullptr;
  int n = 0;
  fz_var(annots);
  fz_var(n);
  fz_try(ctx) {
    annots = pdf_dict_get(ctx, page->obj, PDF_NAME(Annots));
    n = pdf_is_array(ctx, annots) ? pdf_array_len(ctx, annots) : 0;
  }
  fz_catch(ctx) { n = 0; }
  for (int i = 0; i < n; ++i) {
    pdf_obj* annot = annotation_at(ctx, annots, i);
    if (!pdf_is_dict(ctx, annot)) break;
    run_annotation(ctx, page->doc, annot, dev, ctm, cookie);
  }
}

void close_device(fz_context* ctx, fz_device* dev) {
  if (dev == nullptr) return;
  fz_try(ctx) { fz_close_device(ctx, dev); }
  fz_always(ctx) { fz_drop_device(ctx, dev); }
  fz_catch(ctx) {}
}

fz_device* new_canvas_device(fz_context* ctx, cairo_t* cr, Control control, GlyphCache* glyphs) {
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return nullptr;
  CanvasDevice* dev = new_canvas(ctx);
  if (dev == nullptr) return nullptr;
  dev->cr = cairo_reference(cr);
  dev->owned = new Renderer{ctx, {}, {}, 0, {}, 0};
  if (glyphs != nullptr && !glyphs->parts().lent) {
    dev->owned->lent_glyphs = &glyphs->parts();
    dev->owned->lent_glyphs->lent = true;
    dev->owned->lent_glyphs->masks.begin_render();
  }
  dev->owned->targets.push_back({cr, cairo_get_target(cr), {1, 0, 0, 1, 0, 0}, false});
  install(&dev->base, dev->owned, control);
  dev->base.super.drop_device = drop_canvas;
  return &dev->base.super;
}

fz_display_list* record(fz_context* ctx, pdf_page* page, fz_cookie* cookie) {
  fz_display_list* list = nullptr;
  fz_device* dev = nullptr;
  fz_var(list);
  fz_var(dev);
  fz_try(ctx) {
    list = fz_new_display_list(ctx, fz_infinite_rect);
    dev = fz_new_list_device(ctx, list);
  }
  fz_catch(ctx) {
    fz_drop_display_list(ctx, list);
    return nullptr;
  }
  run_page(ctx, page, dev, fz_identity, cookie);
  close_device(ctx, dev);
  return list;
}

void draw(fz_context* ctx, pdf_page* page, fz_display_list* list, fz_matrix ctm,
          const double clip[8], cairo_surface_t* surface, Control control) {
  fz_cookie* cookie = control.reader;
  cairo_t* cr = cairo_create(surface);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return cairo_destroy(cr);
  // The page clip, non-zero rule.
  cairo_move_to(cr, clip[0], clip[1]);
  for (int i = 1; i < 4; ++i) cairo_line_to(cr, clip[2 * i], clip[2 * i + 1]);
  cairo_close_path(cr);
  cairo_clip(cr);
  Renderer renderer{ctx, {}, {}, 0, {}, 0};
  renderer.targets.push_back({cr, surface, {1, 0, 0, 1, 0, 0}, false});
  // The callers hand over new surfaces, all transparent.
  renderer.painted = false;
  fz_device* dev = new_device(ctx, &renderer, control);
  if (dev != nullptr) {
    if (list != nullptr) {
      fz_try(ctx) { fz_run_display_list(ctx, list, dev, ctm, fz_infinite_rect, cookie); }
      fz_catch(ctx) {}
    } else {
      run_page(ctx, page, dev, ctm, cookie);
    }
    close_device(ctx, dev);
  }
  renderer.finish();
  cairo_destroy(cr);
  cairo_surface_flush(surface);
}

}  // namespace corvanthel_io::pdf::render
