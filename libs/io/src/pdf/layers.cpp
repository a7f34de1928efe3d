// The layer reconstruction device. MuPDF's interpreter calls the device callbacks at the end of
// this file; each one runs a builder operation and swallows whatever it throws, so that no C++
// exception unwinds through MuPDF. Calls painted into pixels go unchanged to a page renderer
// device over the open segment, through its callbacks, which never throw either.
#include "pdf/layers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <tbb/task_group.h>

#include "corvanthel_compose/fill_layout.hpp"
#include "corvanthel_compose/gradient_fill.hpp"
#include "corvanthel_raster/fresh_tiles.hpp"
#include "corvanthel_text/engine.hpp"
#include "corvanthel_vector/compiled_shape.hpp"
#include "pdf/sizes.hpp"

namespace corvanthel_io::pdf::layers {

namespace {

using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_vector::Knot;
using corvanthel_vector::PathOp;
using corvanthel_vector::Subpath;

// Rebuilds a PDF page as document layers by acting as the device that MuPDF draws to. The builder
// gathers neighbouring calls into one open item at a time, a text, a shape or a segment of plain
// pixels, and starting one flushes the others, which keeps the stacking order. Clips and groups
// are mirrored on stacks; a group becomes a frame whose layers are wrapped or spliced into the
// frame below when it ends. Shape renders run as background tasks and text tiles are handed out in
// batches, so settle has to run before layers leave their frame. Pages::rebuild_layers gives the
// order of calls: fonts, page clip, page content, then finish.
constexpr corvanthel_color::PixelFormat kLayerFormat{corvanthel_color::ColorMode::Rgb,
                                                     corvanthel_color::SampleType::U8, true};

// --- device paths ---------------------------------------------------------------------------

struct Walk {
  // State handed through MuPDF's void pointer while a path is walked. The matrix takes points to
  // device pixels, and `finite` turns false for good at the first point that overflows or is NaN.
  fz_matrix m;
  DevicePath* out;
  bool finite = true;

  // Takes the coordinates as x, y pairs, from none for a close up to three for a cubic, and
  // appends a single element.
  void add(Op op, std::initializer_list<float> xy) {
    Element e{op, {}};
    std::size_t i = 0;
    for (auto it = xy.begin(); it != xy.end(); it += 2, i += 2) {
      const double x = it[0], y = it[1];
      // The product is taken in double so that large page coordinates don't lose the fraction of a
      // pixel.
      e.p[i] = double{m.a} * x + double{m.c} * y + double{m.e};
      e.p[i + 1] = double{m.b} * x + double{m.d} * y + double{m.f};
      finite = finite && std::isfinite(e.p[i]) && std::isfinite(e.p[i + 1]);
    }
    out->push_back(e);
  }
};

void walk_move(fz_context*, void* arg, float x, float y) {
  static_cast<Walk*>(arg)->add(Op::Move, {x, y});
}
void walk_line(fz_context*, void* arg, float x, float y) {
  static_cast<Walk*>(arg)->add(Op::Line, {x, y});
}
void walk_curve(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3,
                float y3) {
  static_cast<Walk*>(arg)->add(Op::Cubic, {x1, y1, x2, y2, x3, y3});
}
void walk_quad(fz_context*, void* arg, float x1, float y1, float x2, float y2) {
  static_cast<Walk*>(arg)->add(Op::Quad, {x1, y1, x2, y2});
}
void walk_close(fz_context*, void* arg) { static_cast<Walk*>(arg)->add(Op::Close, {}); }

// `path` under `ctm` in device pixels; none when it cannot be read or holds a point that is not
// finite. Nothing that can throw lives across the `fz_try`.
bool walk_into(fz_context* ctx, const fz_path* path, Walk* walk) {
  // The null entries are optional in MuPDF, which then reports those segments through the
  // callbacks that are set. A rectangle therefore arrives as a move, three lines and a close, the
  // form that covers() looks for.
  static const fz_path_walker kWalker = {walk_move, walk_line, walk_curve, walk_close,
                                         walk_quad, nullptr,   nullptr,    nullptr};
  int ok = 1;
  fz_var(ok);
  fz_try(ctx) { fz_walk_path(ctx, path, &kWalker, walk); }
  fz_catch(ctx) { ok = 0; }
  return ok != 0;
}

std::optional<DevicePath> device_path(fz_context* ctx, const fz_path* path, fz_matrix ctm) {
  DevicePath out;
  Walk walk{ctm, &out};
  // One bad point rejects the whole path, as cairo and the layer geometry both need finite
  // coordinates.
  if (!walk_into(ctx, path, &walk) || !walk.finite) return std::nullopt;
  return out;
}

// Replaces the context's current path with this one; the caller then clips to it.
void trace(cairo_t* cr, const DevicePath& path) {
  cairo_new_path(cr);
  for (const Element& e : path) {
    switch (e.op) {
      case Op::Move: cairo_move_to(cr, e.p[0], e.p[1]); break;
      case Op::Line: cairo_line_to(cr, e.p[0], e.p[1]); break;
      case Op::Quad: {
        double x0 = e.p[0], y0 = e.p[1];
        // A quadratic with no point before it starts at its own control point.
        if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x0, &y0);
        // Cairo has only cubics, so the quadratic is raised in degree: each cubic control lies two
        // thirds of the way from an end to the quadratic's control. On one axis, from 0 over 3 to
        // 6, the controls become 2 and 4.
        cairo_curve_to(cr, x0 + (e.p[0] - x0) * 2 / 3, y0 + (e.p[1] - y0) * 2 / 3,
                       e.p[2] + (e.p[0] - e.p[2]) * 2 / 3, e.p[3] + (e.p[1] - e.p[3]) * 2 / 3,
                       e.p[2], e.p[3]);
        break;
      }
      case Op::Cubic: cairo_curve_to(cr, e.p[0], e.p[1], e.p[2], e.p[3], e.p[4], e.p[5]); break;
      case Op::Close: cairo_close_path(cr); break;
    }
  }
}

// Clips `cr` to each entry, in order.
void apply_clips(cairo_t* cr, std::span<const ClipEntry> clips) {
  for (const ClipEntry& c : clips) {
    // cairo_clip intersects with the clip already set and consumes the path, so the entries narrow
    // one another. An entry with an empty path hides everything.
    trace(cr, c.path);
    cairo_set_fill_rule(cr, c.even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
  }
}

// The patch of a finished ARGB32 context at page position (x, y): its premultiplied pixels read
// as straight RGBA, trimmed to those with alpha (none when every pixel is clear), so that a
// small drawing on a large page costs a small copy.
std::optional<PixelPatch> finish_pixels(cairo_surface_t* surface, std::int32_t x, std::int32_t y) {
  // Cairo may hold back drawing, so the surface must be flushed before its memory is read
  // directly.
  cairo_surface_flush(surface);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  if (data == nullptr || w <= 0 || h <= 0) return std::nullopt;
  // Rows are found through the stride, which is in bytes and may be larger than the width needs.
  const auto row = [&](int r) {
    return reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(r) * stride);
  };
  // The box starts inside out with exclusive far edges, so it stays reversed when no pixel has
  // alpha.
  int c0 = w, c1 = 0, r0 = h, r1 = 0;
  for (int r = 0; r < h; ++r) {
    const std::uint32_t* p = row(r);
    for (int c = 0; c < w; ++c)
      if ((p[c] >> 24) != 0) {
        c0 = std::min(c0, c);
        c1 = std::max(c1, c + 1);
        r0 = std::min(r0, r);
        r1 = r + 1;
      }
  }
  if (c1 <= c0 || r1 <= r0) return std::nullopt;
  PixelPatch out;
  // Page position plus offset is added in 64 bits and then limited to the range of the patch's
  // edges.
  const auto sat = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  out.x0 = sat(std::int64_t{x} + c0);
  out.y0 = sat(std::int64_t{y} + r0);
  out.x1 = sat(std::int64_t{x} + c1);
  out.y1 = sat(std::int64_t{y} + r1);
  out.rgba.resize(std::size_t(c1 - c0) * std::size_t(r1 - r0) * 4);
  std::uint8_t* d = out.rgba.data();
  for (int r = r0; r < r1; ++r) {
    const std::uint32_t* p = row(r);
    for (int c = c0; c < c1; ++c, d += 4) {
      const std::uint32_t v = p[c];
      d[0] = static_cast<std::uint8_t>(v >> 16);
      d[1] = static_cast<std::uint8_t>(v >> 8);
      d[2] = static_cast<std::uint8_t>(v);
      d[3] = static_cast<std::uint8_t>(v >> 24);
    }
  }
  // Cairo stores colours multiplied by alpha, while patches and layers hold straight ones. The
  // division comes after the trim, so only the kept pixels pay for it.
  unpremultiply(out.rgba);
  return out;
}

// Gives a colour as the 8-bit sRGB that layers store. Colours are compared in this form when calls
// are merged, so two that differ by less than a step count as the same.
std::array<std::uint8_t, 4> quantised(fz_context* ctx, fz_colorspace* cs, const float* color,
                                      float alpha, fz_color_params params) {
  float rgb[3];
  render::rgb_of(ctx, cs, color, params, rgb);
  // An alpha that isn't a number paints opaque instead of vanishing.
  const float a = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 1.0f;
  const auto q = [](float v) {
    // Rounds half up: 0.5 becomes 127.5, then 128.
    return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(v * 255.0f + 0.5f)));
  };
  return {q(rgb[0]), q(rgb[1]), q(rgb[2]), q(a)};
}

corvanthel_color::Color color_of(std::array<std::uint8_t, 4> rgba) {
  corvanthel_color::Color c;
  c.mode = corvanthel_color::ColorMode::Rgb;
  c.c = {rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, 0.0f};
  c.alpha = rgba[3] / 255.0f;
  return c;
}

corvanthel_vector::Fill solid(std::array<std::uint8_t, 4> rgba) {
  return corvanthel_vector::Fill{corvanthel_vector::Fill::Solid{color_of(rgba)}};
}

// Converts MuPDF's stroke, given in user space, into a layer stroke in device pixels.
corvanthel_vector::ShapeStroke stroke_of(const fz_stroke_state* st, fz_matrix ctm,
                                         std::array<std::uint8_t, 4> rgba) {
  using corvanthel_vector::LineCap;
  using corvanthel_vector::LineJoin;
  corvanthel_vector::ShapeStroke out;
  const double det = std::abs(double{ctm.a} * ctm.d - double{ctm.b} * ctm.c);
  const double w = std::isfinite(st->linewidth) ? st->linewidth : 1.0;
  const double width = w * std::sqrt(det);
  // No stroke is thinner than a pixel. This also covers PDF's zero width, which means the thinnest
  // line the device can draw.
  out.width = static_cast<float>(std::isfinite(width) ? std::max(1.0, width) : 1.0);
  out.paint = solid(rgba);
  // PDF has one cap style for a whole stroke, so the start cap speaks for both ends. Styles
  // without a counterpart here fall back to butt caps and mitred joins.
  out.cap = st->start_cap == FZ_LINECAP_ROUND    ? LineCap::Round
            : st->start_cap == FZ_LINECAP_SQUARE ? LineCap::Square
                                                 : LineCap::Butt;
  out.join = st->linejoin == FZ_LINEJOIN_ROUND   ? LineJoin::Round
             : st->linejoin == FZ_LINEJOIN_BEVEL ? LineJoin::Bevel
                                                 : LineJoin::Miter;
  out.miter_limit = st->miterlimit;
  // Dashes are stored as multiples of the line width: width 2 with dashes 6 and 3 gives 3 and 1.5.
  // The tiny minimum keeps a zero width from dividing by zero.
  const double unit = std::max(w, std::ldexp(1.0, -23));
  for (int i = 0; i < st->dash_len; ++i)
    out.dashes.push_back(static_cast<float>(st->dash_list[i] / unit));
  out.dash_offset = static_cast<float>(st->dash_phase / unit);
  return out;
}

}  // namespace

BlendMode blend_of(int pdf_mode) {
  // Indexed by MuPDF's blend mode number, so the order of the table carries meaning: 0 is Normal,
  // 1 is Multiply and 15 is Luminosity. A number outside the table reads as Normal.
  static constexpr BlendMode kModes[] = {
      BlendMode::Normal,    BlendMode::Multiply,   BlendMode::Screen,     BlendMode::Overlay,
      BlendMode::Darken,    BlendMode::Lighten,    BlendMode::ColorDodge, BlendMode::ColorBurn,
      BlendMode::HardLight, BlendMode::SoftLight,  BlendMode::Difference, BlendMode::Exclusion,
      BlendMode::Hue,       BlendMode::Saturation, BlendMode::Color,      BlendMode::Luminosity};
  return pdf_mode >= 0 && pdf_mode < 16 ? kModes[pdf_mode] : BlendMode::Normal;
}

// Rewrites drawing elements as knots with handles. A curve sets the outgoing handle of the knot
// before it and adds a knot with the incoming one, so segments need an open subpath and are
// skipped without one.
corvanthel_vector::Path bez_to_path(std::span<const Element> path) {
  corvanthel_vector::Path out;
  std::optional<Subpath> current;
  // Stores the subpath gathered so far; it runs at each move and once at the end, as nothing else
  // marks where an open subpath stops.
  const auto finish = [&] {
    if (!current || current->knots.empty()) return current.reset();
    auto& k = current->knots;
    // Many paths draw back to their start before closing, which would leave two knots on one spot.
    // The last is dropped and its incoming handle goes to the first, so the closing curve keeps
    // its shape.
    if (current->closed && k.size() >= 2 &&
        std::abs(k.front().anchor.x - k.back().anchor.x) < 1e-6 &&
        std::abs(k.front().anchor.y - k.back().anchor.y) < 1e-6) {
      k.front().in_ctrl = k.back().in_ctrl;
      k.pop_back();
    }
    // The first subpath opens the shape and the later ones join it, so that holes and outlines are
    // filled together. Callers rely on this when they change only the first subpath's operation.
    current->op = out.subpaths.empty() ? PathOp::Combine : PathOp::Join;
    out.subpaths.push_back(std::move(*current));
    current.reset();
  };
  for (const Element& e : path) {
    const corvanthel_geom::Point p0{e.p[0], e.p[1]};
    switch (e.op) {
      case Op::Move:
        finish();
        current = Subpath{};
        current->knots.push_back(Knot::corner(p0));
        break;
      case Op::Line:
        if (current) current->knots.push_back(Knot::corner(p0));
        break;
      case Op::Quad:
        if (current && !current->knots.empty()) {
          Knot& last = current->knots.back();
          const corvanthel_geom::Point p{e.p[2], e.p[3]};
          const corvanthel_geom::Point l = last.anchor;
          // The same two-thirds step as in trace() turns the quadratic's single control into a
          // handle on each side.
          last.out_ctrl = {l.x + (p0.x - l.x) * 2.0 / 3.0, l.y + (p0.y - l.y) * 2.0 / 3.0};
          current->knots.push_back(
              {p, {p.x + (p0.x - p.x) * 2.0 / 3.0, p.y + (p0.y - p.y) * 2.0 / 3.0}, p, false});
        }
        break;
      case Op::Cubic:
        if (current && !current->knots.empty()) {
          current->knots.back().out_ctrl = p0;
          const corvanthel_geom::Point p{e.p[4], e.p[5]};
          // The outgoing handle rests on the anchor until a following curve moves it, so a line
          // after a curve stays straight.
          current->knots.push_back({p, {e.p[2], e.p[3]}, p, false});
        }
        break;
      case Op::Close:
        if (current) current->closed = true;
        break;
    }
  }
  finish();
  return out;
}

// Tells whether a path is an upright rectangle around the given box. Such a clip hides nothing,
// and the caller then gives it no mask.
bool covers(std::span<const Element> path, double x0, double y0, double x1, double y1) {
  std::size_t moves = 0;
  std::vector<std::pair<double, double>> points;
  for (const Element& e : path) {
    if (e.op == Op::Quad || e.op == Op::Cubic) return false;
    if (e.op == Op::Move) ++moves;
    if (e.op == Op::Move || e.op == Op::Line) points.emplace_back(e.p[0], e.p[1]);
  }
  // Four points, or five when the path draws back to its start before closing.
  if (moves != 1 || points.size() < 4 || points.size() > 5) return false;
  double bx0 = points[0].first, by0 = points[0].second, bx1 = bx0, by1 = by0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const auto [px, py] = points[i - 1];
    const auto [qx, qy] = points[i];
    // Consecutive points must share an x or a y to within a thousandth of a pixel; a slanted edge
    // rejects the path.
    if (!(std::abs(qx - px) < 0.001 || std::abs(qy - py) < 0.001)) return false;
    bx0 = std::min(bx0, qx);
    by0 = std::min(by0, qy);
    bx1 = std::max(bx1, qx);
    by1 = std::max(by1, qy);
  }
  // Half a pixel of slack on each side. With the half-pixel inset that clip_path passes, a clip
  // from 1 to 99 still covers a page 100 wide.
  return bx0 - 0.5 <= x0 && by0 - 0.5 <= y0 && bx1 + 0.5 >= x1 && by1 + 0.5 >= y1;
}

// Builds one mask from all clips in force, outermost first, so it must be called while the clip
// stack still matches the layer. None means that no mask is needed.
std::optional<corvanthel_vector::VectorMask> vector_mask(std::span<const ClipEntry> clips) {
  corvanthel_vector::VectorMask mask;
  bool any = false;
  for (const ClipEntry& c : clips) {
    // Id 0 marks clips that cover the page, the page's own among them; they would only add idle
    // geometry.
    if (c.id == 0) continue;
    auto path = bez_to_path(c.path);
    // Only the leading subpath of each clip takes the intersecting operation; the rest of that
    // clip joins it, so a clip with a hole cuts as one outline.
    if (!path.subpaths.empty())
      path.subpaths.front().op = any ? PathOp::Intersect : PathOp::Combine;
    for (auto& s : path.subpaths) mask.path.subpaths.push_back(std::move(s));
    mask.path.fill_rule =
        c.even_odd ? corvanthel_vector::FillRule::EvenOdd : corvanthel_vector::FillRule::NonZero;
    any = true;
  }
  if (!any) return std::nullopt;
  return mask;
}

// Trims a patch to its painted pixels and to the page, then makes a layer of what is left. None is
// returned for an empty or short patch and for one wholly off the page.
std::optional<Layer> pixel_layer(const std::string& name, const PixelPatch& patch,
                                 std::uint32_t width, std::uint32_t height) {
  // The differences are taken in 64 bits because the edges may lie anywhere in the 32-bit range.
  const std::int64_t w = std::max<std::int64_t>(0, std::int64_t{patch.x1} - patch.x0);
  const std::int64_t h = std::max<std::int64_t>(0, std::int64_t{patch.y1} - patch.y0);
  if (w == 0 || h == 0 || patch.rgba.size() < std::size_t(w * h * 4)) return std::nullopt;
  std::int64_t c0 = w, c1 = 0, r0 = h, r1 = 0;
  for (std::int64_t r = 0; r < h; ++r)
    for (std::int64_t c = 0; c < w; ++c)
      if (patch.rgba[std::size_t((r * w + c) * 4 + 3)] != 0) {
        c0 = std::min(c0, c);
        c1 = std::max(c1, c + 1);
        r0 = std::min(r0, r);
        r1 = r + 1;
      }
  if (c1 <= c0) return std::nullopt;
  // The painted box moves to page coordinates and is cut to the page. A patch at x0 = -10 painted
  // in columns 4 to 50 spans -6 to 40 and keeps 0 to 40.
  const std::int64_t lx = std::max<std::int64_t>(0, patch.x0 + c0);
  const std::int64_t ly = std::max<std::int64_t>(0, patch.y0 + r0);
  const std::int64_t hx = std::min<std::int64_t>(width, patch.x0 + c1);
  const std::int64_t hy = std::min<std::int64_t>(height, patch.y0 + r1);
  if (hx <= lx || hy <= ly) return std::nullopt;
  std::vector<std::uint8_t> box(std::size_t((hx - lx) * (hy - ly) * 4));
  for (std::int64_t y = ly; y < hy; ++y) {
    // Index of the first kept pixel in this patch row. In the example above, page column 0 is
    // patch column 10.
    const std::size_t from = std::size_t(((y - patch.y0) * w + (lx - patch.x0)) * 4);
    std::copy_n(patch.rgba.begin() + std::ptrdiff_t(from), (hx - lx) * 4,
                box.begin() + std::ptrdiff_t((y - ly) * (hx - lx) * 4));
  }
  const corvanthel_geom::Rect rect{static_cast<std::int32_t>(lx), static_cast<std::int32_t>(ly),
                                   static_cast<std::int32_t>(hx), static_cast<std::int32_t>(hy)};
  auto surface = corvanthel_raster::Surface::from_interleaved(kLayerFormat, rect, box);
  return Layer(name, LayerContent::raster(std::move(surface)));
}

// --- the builder ----------------------------------------------------------------------------

struct LayerBuilder::ShapeRender {
  // Shared by the pending entry and the background task: the task writes the cache here and settle
  // moves the finished shape into its layer.
  corvanthel_vector::ShapeLayer shape;
};

struct LayerBuilder::Renders {
  // Runs the shape renders. A task group has to be waited for before it is destroyed, which the
  // builder's destructor does.
  tbb::task_group group;
};

// A zero side becomes 1 and an unusable resolution 72, so later divisions and surface sizes are
// valid.
LayerBuilder::LayerBuilder(fz_context* ctx, std::uint32_t width, std::uint32_t height,
                           float resolution)
    : ctx_(ctx),
      width_(std::max(width, 1u)),
      height_(std::max(height, 1u)),
      resolution_(std::isfinite(resolution) && resolution > 0 ? resolution : 72.0f),
      renders_(std::make_unique<Renders>()),
      glyphs_(ctx) {
  // The bottom frame stands for the page itself and collects the layers that belong to no group;
  // finish hands them out.
  frames_.emplace_back();
}

LayerBuilder::~LayerBuilder() {
  // Tasks may still be running if finish was never reached, and the group must be idle before it
  // goes.
  renders_->group.wait();
  // The device draws through the cairo context, which draws on the surface, so they are released
  // in that order.
  render::close_device(ctx_, segment_dev_);
  if (segment_cr_ != nullptr) cairo_destroy(segment_cr_);
  if (segment_surface_ != nullptr) cairo_surface_destroy(segment_surface_);
  // Gives back the references that walk_fonts took on its dictionary keys.
  for (const auto& [dict, id] : dictionary_ids_) pdf_drop_obj(ctx_, const_cast<pdf_obj*>(dict));
}

// Adds a layer on top of the innermost frame. False means that there was no frame to take it;
// callers must then not record a pending entry for it.
bool LayerBuilder::add_layer(Layer layer) {
  // Counts every layer made, groups included and nested ones too; finish compares the total with
  // the layer limit.
  ++layers_made_;
  if (frames_.empty()) return false;
  frames_.back().layers.push_back(std::move(layer));
  return true;
}

// Puts the outstanding pixels into their layers: rendered shapes first, then the glyph tiles of
// texts. Entries name a layer by frame and index, so this has to happen before that frame's layers
// are moved or wrapped.
void LayerBuilder::settle() {
  if (pending_.empty()) return;
  std::vector<PendingPixels> pending = std::move(pending_);
  pending_.clear();
  // The layer is looked up afresh by position, as a pointer kept from earlier would dangle once
  // the layer list grew.
  const auto layer_at = [&](const PendingPixels& p) -> Layer* {
    if (p.frame >= frames_.size() || p.index >= frames_[p.frame].layers.size()) return nullptr;
    return &frames_[p.frame].layers[p.index];
  };
  if (std::any_of(pending.begin(), pending.end(), [](const PendingPixels& p) { return p.shape; })) {
    // Waiting makes the tasks' results visible to this thread; without a shape in the list there
    // is nothing to wait for.
    renders_->group.wait();
    for (PendingPixels& p : pending)
      if (Layer* layer = layer_at(p); p.shape && layer != nullptr) {
        // The layer held an empty shape until now, so the whole content is replaced, path and
        // cache together.
        if (auto* shape = std::get_if<corvanthel_vector::ShapeLayer>(&layer->content.kind))
          *shape = std::move(p.shape->shape);
      }
  }
  std::size_t count = 0;
  for (const PendingPixels& p : pending) count += p.glyphs.tile_count();
  // One batch of tiles for every cache: mostly fresh pages, of which only the rows that glyphs
  // reached are ever touched.
  std::vector<bool> zeroed;
  const auto tiles = corvanthel_raster::fresh_tiles(
      count, corvanthel_raster::kTilePixels * kLayerFormat.bytes_per_pixel(), zeroed);
  // A vector of bool packs its bits and cannot be viewed as a span, so the flags are copied to
  // bytes.
  const std::vector<std::uint8_t> clear(zeroed.begin(), zeroed.end());
  std::size_t next = 0;
  for (const PendingPixels& p : pending) {
    const std::size_t n = p.glyphs.tile_count();
    if (Layer* layer = layer_at(p); layer != nullptr && n != 0)
      if (auto* text = std::get_if<corvanthel_doc::text::TextLayer>(&layer->content.kind);
          text != nullptr && text->cache)
        p.glyphs.place(*text->cache, std::span(tiles).subspan(next, n),
                       std::span(clear).subspan(next, n));
    // Moves on even when a layer was skipped, so that each text keeps its own slice. Tile counts
    // 2, 0 and 3 start at 0, 2 and 2.
    next += n;
  }
}

// Page-covering clips are passed over, so a redundant clip does not keep two calls from merging.
std::optional<std::uint64_t> LayerBuilder::innermost_clip() const {
  for (auto it = clips_.rbegin(); it != clips_.rend(); ++it)
    if (it->id != 0) return it->id;
  return std::nullopt;
}

// Returns the device for plain pixels and opens a segment if none is open. Calls that follow go to
// the same surface and end up in one layer.
fz_device* LayerBuilder::segment() {
  if (segment_dev_ != nullptr) return segment_dev_;
  // Text and shape drawn before the pixels must become layers first, or they would end up above
  // them.
  flush_text();
  flush_shape();
  const int w = static_cast<int>(std::min<std::uint32_t>(width_, render::kMaxSurfaceSide));
  const int h = static_cast<int>(std::min<std::uint32_t>(height_, render::kMaxSurfaceSide));
  segment_surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  segment_cr_ = cairo_create(segment_surface_);
  // The page clip at the bottom is the segment's own extent.
  if (clips_.size() > 1) apply_clips(segment_cr_, std::span(clips_).subspan(1));
  segment_dev_ = render::new_canvas_device(ctx_, segment_cr_, control_, &glyphs_);
  // Counts only clips pushed into the segment after it opened; at zero, the next clip to end is
  // one applied here.
  segment_clips_ = 0;
  return segment_dev_;
}

// Ends the open segment and turns what it painted into a layer; without one it does nothing.
void LayerBuilder::flush_segment() {
  if (segment_surface_ == nullptr) return;
  // The device goes first because it still draws through the context. The surface survives the
  // context's end, so its pixels can be read after that.
  render::close_device(ctx_, segment_dev_);
  segment_dev_ = nullptr;
  cairo_destroy(segment_cr_);
  segment_cr_ = nullptr;
  auto patch = finish_pixels(segment_surface_, 0, 0);
  cairo_surface_destroy(segment_surface_);
  segment_surface_ = nullptr;
  segment_clips_ = 0;
  // A segment that painted nothing visible leaves no layer.
  if (!patch) return;
  if (auto layer = pixel_layer("Pixels", *patch, width_, height_)) add_layer(std::move(*layer));
}

// Turns the gathered shape into a layer at once, to keep its place in the stack, and leaves the
// drawing of its pixels to a background task.
void LayerBuilder::flush_shape() {
  if (!shape_) return;
  ShapeAcc acc = std::move(*shape_);
  shape_.reset();
  // Read now, because the shape is moved into the render below.
  const bool filled = acc.shape.fill.has_value();
  // The layer holds an empty shape until the render gives the content back with its cache.
  Layer layer(filled ? "Shape" : "Stroke", LayerContent(corvanthel_vector::ShapeLayer{}));
  layer.blend = acc.blend;
  // The mask is read from the clip stack, so the flush must come before the shape's clip is
  // popped; pop_clip sees to that.
  if (acc.clip) layer.vector_mask = vector_mask(clips_);
  auto render = std::make_shared<ShapeRender>(ShapeRender{std::move(acc.shape)});
  if (!add_layer(std::move(layer))) return;
  // Records where the layer sits. The task never touches the layer itself, which may move in
  // memory while the render runs.
  pending_.push_back({frames_.size() - 1, frames_.back().layers.size() - 1, {}, render});
  const auto page = corvanthel_geom::Rect::from_size(0, 0, width_, height_);
  // The task holds its own share of the render, so the shape stays alive however long it takes.
  renders_->group.run([render, page] {
    // A render that fails (out of memory) leaves the shape without a cache.
    try {
      render->shape.cache = corvanthel_vector::render_shape(render->shape, kLayerFormat, page);
    } catch (...) {}
  });
}

// Ends the innermost frame and passes its layers down: as they are, as one layer with the group's
// blend mode, or wrapped in a group.
void LayerBuilder::close_frame() {
  // At most one of the three is open, since starting one flushes the others, so the order of these
  // calls does not affect the stacking.
  flush_text();
  flush_shape();
  flush_segment();
  // Must come before the layers are moved out, because pending entries refer to their places in
  // this frame.
  settle();
  if (frames_.empty()) return;
  Frame frame = std::move(frames_.back());
  frames_.pop_back();
  // A blend mode set around a single painting call needs no group. If the call gave exactly one
  // Normal layer, that layer takes the mode itself.
  if (frame.one_call && frame.blend && frame.layers.size() == 1 &&
      frame.layers.front().blend == BlendMode::Normal) {
    frame.layers.front().blend = *frame.blend;
    if (!frames_.empty()) frames_.back().layers.push_back(std::move(frame.layers.front()));
    return;
  }
  // Only a frame that changes the look becomes a group; an empty one leaves nothing behind.
  if (frame.blend && !frame.layers.empty()) {
    corvanthel_doc::LayerList children;
    for (auto& l : frame.layers) children.push_back(std::move(l));
    Layer group("Group", LayerContent::group(std::move(children)));
    group.opacity = std::clamp(frame.opacity, 0.0f, 1.0f);
    group.blend = *frame.blend;
    add_layer(std::move(group));
    return;
  }
  if (frames_.empty()) return;
  // A frame without a blend mode or opacity of its own looks the same ungrouped, so its layers
  // join the frame below in order.
  for (auto& l : frame.layers) frames_.back().layers.push_back(std::move(l));
}

// Sets the page's four corners as the bottom clip, before any content is drawn. Its id 0 keeps it
// out of vector masks, and the matching pop is the one in finish.
void LayerBuilder::push_page_clip(const double corners[8]) {
  DevicePath path;
  path.push_back({Op::Move, {corners[0], corners[1]}});
  for (int i = 1; i < 4; ++i) path.push_back({Op::Line, {corners[2 * i], corners[2 * i + 1]}});
  path.push_back({Op::Close, {}});
  clips_.push_back({std::move(path), false, 0});
  pops_.push_back(Pop::Clip);
}

// Ends the build and hands over the layers and notices; call it once, after the page has run.
LayerBuilder::Result LayerBuilder::finish() {
  // Pairs with push_page_clip. Popping may itself flush the open segment, and the flushes below
  // find whatever is left.
  pop_clip();
  flush_text();
  flush_shape();
  flush_segment();
  while (frames_.size() > 1) close_frame();
  // Layers added straight to the bottom frame may still wait for their pixels.
  settle();
  Result out;
  out.layers_made = layers_made_;
  out.fallbacks = fallbacks_;
  if (layers_made_ >= kLayerLimit)
    out.notices.push_back(fmt::format(
        "PDF: more than {} layers; the rest of the page came in as pixels", kLayerLimit));
  if (fallbacks_ != 0)
    out.notices.push_back(fmt::format(
        "PDF: {} item(s) with no editable equivalent (patterns, soft masks, …) came in as pixels",
        fallbacks_));
  // The bottom frame is the page, so its layers are the result.
  if (!frames_.empty()) out.layers = std::move(frames_.front().layers);
  return out;
}

// Starts a shape from a filled path or adds the path to the one being gathered.
void LayerBuilder::shape_fill(DevicePath path, bool even_odd, std::array<std::uint8_t, 4> rgba,
                              BlendMode blend) {
  const auto clip = innermost_clip();
  flush_text();
  flush_segment();
  // Opaque fills of the same colour, blend mode and clip look the same whether they are one shape
  // or several. Translucent ones would darken where they overlap, and under the even-odd rule
  // overlaps would cancel out, so neither is merged.
  if (shape_ && shape_->mergeable && shape_->rgba == rgba && shape_->blend == blend &&
      shape_->clip == clip && !shape_->shape.stroke && !even_odd) {
    auto more = bez_to_path(path);
    // Each added path begins with a combining subpath, so it unites with the shape so far.
    for (auto& s : more.subpaths) shape_->shape.path.subpaths.push_back(std::move(s));
    shape_->device_path = std::move(path);
    // A stroke attaches only while the count is 1, because it would outline just the last of
    // several paths.
    ++shape_->fills;
    return;
  }
  flush_shape();
  ShapeAcc acc;
  acc.clip = clip;
  acc.shape.path = bez_to_path(path);
  acc.shape.path.fill_rule =
      even_odd ? corvanthel_vector::FillRule::EvenOdd : corvanthel_vector::FillRule::NonZero;
  acc.shape.fill = solid(rgba);
  acc.device_path = std::move(path);
  // Decides whether later fills may join this one.
  acc.mergeable = !even_odd && rgba[3] == 255;
  acc.rgba = rgba;
  acc.blend = blend;
  shape_ = std::move(acc);
}

// A stroke that follows the fill of exactly the same path becomes part of that shape, as PDF's
// fill-and-stroke operators send the two as separate calls. Any other stroke starts a shape of its
// own.
void LayerBuilder::shape_stroke(DevicePath path, corvanthel_vector::ShapeStroke stroke,
                                std::array<std::uint8_t, 4> rgba, BlendMode blend) {
  const auto clip = innermost_clip();
  flush_text();
  flush_segment();
  if (shape_ && shape_->fills == 1 && !shape_->shape.stroke && shape_->blend == blend &&
      shape_->clip == clip && shape_->device_path == path) {
    shape_->shape.stroke = std::move(stroke);
    // The stroke lies above the fill, so a fill added afterwards would wrongly go beneath it.
    shape_->mergeable = false;
    return;
  }
  flush_shape();
  ShapeAcc acc;
  acc.clip = clip;
  acc.shape.path = bez_to_path(path);
  acc.shape.stroke = std::move(stroke);
  acc.device_path = std::move(path);
  acc.rgba = rgba;
  acc.blend = blend;
  shape_ = std::move(acc);
}

// Draws into the pixel segment in pixel mode and gathers an editable shape otherwise.
void LayerBuilder::fill_path(const fz_path* path, bool even_odd, fz_matrix ctm, fz_colorspace* cs,
                             const float* color, float alpha, fz_color_params params) {
  if (pixel_mode())
    return to_pixels(Push::None, [&](fz_device* dev) {
      dev->fill_path(ctx_, dev, path, even_odd ? 1 : 0, ctm, cs, color, alpha, params);
    });
  auto device = device_path(ctx_, path, ctm);
  // A path that cannot be read or has no finite position paints nothing.
  if (!device) return;
  shape_fill(std::move(*device), even_odd, quantised(ctx_, cs, color, alpha, params),
             BlendMode::Normal);
}

void LayerBuilder::stroke_path(const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                               fz_colorspace* cs, const float* color, float alpha,
                               fz_color_params params) {
  if (pixel_mode())
    return to_pixels(Push::None, [&](fz_device* dev) {
      dev->stroke_path(ctx_, dev, path, stroke, ctm, cs, color, alpha, params);
    });
  auto device = device_path(ctx_, path, ctm);
  if (!device || stroke == nullptr) return;
  const auto rgba = quantised(ctx_, cs, color, alpha, params);
  // The stroke's paint and the colour kept for comparison both come from the same quantised value.
  shape_stroke(std::move(*device), stroke_of(stroke, ctm, rgba), rgba, BlendMode::Normal);
}

// Records a clip and, when a segment is open, sets it there too, so that painting into pixels can
// go on without a new segment.
void LayerBuilder::clip_path(const fz_path* path, bool even_odd, fz_matrix ctm, fz_rect scissor) {
  auto device = device_path(ctx_, path, ctm);
  if (segment_dev_ != nullptr) {
    segment_dev_->clip_path(ctx_, segment_dev_, path, even_odd ? 1 : 0, ctm, scissor);
    // Remembered so that the matching pop is passed on to the segment and does not end it.
    ++segment_clips_;
  }
  // A clip that cannot be read clips everything: an empty path, never covering the page.
  DevicePath p = device ? std::move(*device) : DevicePath{};
  // A clip around the whole page gets id 0 and no mask. It is pushed all the same, because every
  // clip on the page will be popped.
  const bool whole = clips_.empty() || covers(p, 0.5, 0.5, width_ - 0.5, height_ - 0.5);
  const std::uint64_t id = whole ? 0 : ++next_clip_id_;
  clips_.push_back({std::move(p), even_odd, id});
  pops_.push_back(Pop::Clip);
}

// Ends the latest clip or pixel-only group. `pops_` records what kind each one was, since MuPDF
// ends them all with the same call.
void LayerBuilder::pop_clip() {
  if (pops_.empty()) return;
  const Pop pop = pops_.back();
  pops_.pop_back();
  if (pop != Pop::Clip) {
    // The end of a pixel-only clip or of a soft mask: the group painted into pixels ends.
    if (pixel_groups_ > 0) --pixel_groups_;
    count();
    if (segment_dev_ != nullptr) segment_dev_->pop_clip(ctx_, segment_dev_);
    return;
  }
  if (segment_dev_ != nullptr) {
    // Clips end in reverse order, so those set inside the segment go first and the segment lives
    // on.
    if (segment_clips_ > 0) {
      segment_dev_->pop_clip(ctx_, segment_dev_);
      --segment_clips_;
    } else if (pixel_groups_ == 0) {
      // The clip ending was applied to the whole segment when it opened: the segment ends too.
      flush_segment();
    }
  }
  if (clips_.empty()) return;
  if (const std::uint64_t id = clips_.back().id; id != 0) {
    // Text or a shape made under this clip takes its mask from the clip stack, so it must become a
    // layer while the clip is still there.
    if (text_ && text_->clip == id) flush_text();
    if (shape_ && shape_->clip == id) flush_shape();
  }
  clips_.pop_back();
}

// Draws an image, or a stencil painted in one colour, into a surface just big enough for it and
// makes that a layer of its own.
void LayerBuilder::image(fz_image* image, fz_matrix ctm, float alpha, fz_color_params params,
                         fz_colorspace* mask_cs, const float* mask_color) {
  // Only a stencil comes with a colour, so its presence selects the call to forward.
  const bool stencil = mask_color != nullptr;
  const auto forward = [&](fz_device* dev) {
    if (stencil)
      dev->fill_image_mask(ctx_, dev, image, ctm, mask_cs, mask_color, alpha, params);
    else
      dev->fill_image(ctx_, dev, image, ctm, alpha, params);
  };
  if (pixel_mode()) return to_pixels(Push::None, forward);
  // Everything drawn so far must become layers first, so that the image lands above it.
  flush_text();
  flush_shape();
  flush_segment();
  // The unit square the image fills, on the device.
  double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
  // PDF images fill the unit square, so its four transformed corners bound the image even when it
  // is rotated or skewed.
  for (const auto& [u, v] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}) {
    const double x = ctm.a * u + ctm.c * v + ctm.e, y = ctm.b * u + ctm.d * v + ctm.f;
    lx = std::min(lx, x);
    ly = std::min(ly, y);
    hx = std::max(hx, x);
    hy = std::max(hy, y);
  }
  // Checked before the limits below, which would turn an infinite edge into a page edge and hide
  // it.
  if (!(std::isfinite(lx) && std::isfinite(ly) && std::isfinite(hx) && std::isfinite(hy))) return;
  lx = std::max(0.0, lx);
  ly = std::max(0.0, ly);
  // The far edges never fall below the near ones, so an image off the page gives an empty box and
  // is dropped.
  hx = std::max(lx, std::min<double>(hx, width_));
  hy = std::max(ly, std::min<double>(hy, height_));
  if (!(hx > lx && hy > ly)) return;
  // Rounded outwards to whole pixels, so that soft edges are kept: 10.3 to 20.2 becomes 10 to 21.
  const double x0 = std::floor(lx), y0 = std::floor(ly);
  const double x1 = std::min<double>(std::ceil(hx), width_),
               y1 = std::min<double>(std::ceil(hy), height_);
  const double pw = x1 - x0, ph = y1 - y0;
  if (!(pw >= 1 && ph >= 1 && pw <= render::kMaxSurfaceSide && ph <= render::kMaxSurfaceSide))
    return;
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(pw), static_cast<int>(ph));
  // Shifts page coordinates into the small surface, so clips and image are drawn with their page
  // positions unchanged.
  cairo_surface_set_device_offset(surface, -x0, -y0);
  cairo_t* cr = cairo_create(surface);
  // The clips must be set before the device draws, as cairo applies a clip only to later drawing.
  apply_clips(cr, clips_);
  fz_device* dev = render::new_canvas_device(ctx_, cr, control_, &glyphs_);
  if (dev != nullptr) forward(dev);
  // The device is closed before the context it draws through, and the pixels are read only after
  // both.
  render::close_device(ctx_, dev);
  cairo_destroy(cr);
  auto patch = finish_pixels(surface, static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0));
  cairo_surface_destroy(surface);
  if (!patch) return;
  // The clips are in the image's pixels already, so an image layer carries no vector mask.
  if (auto layer = pixel_layer("Image", *patch, width_, height_)) add_layer(std::move(*layer));
}

// Opens a frame for the group's layers, or passes the group on when the content is already being
// painted into pixels.
void LayerBuilder::begin_group(fz_rect area, fz_colorspace* cs, bool isolated, bool knockout,
                               int blend, float alpha) {
  // True when a soft mask's definition has just ended. The flag is taken and cleared here so that
  // it reaches only the group right after the mask.
  const bool masked = after_mask_;
  after_mask_ = false;
  // A group within pixels cannot hold layers. It is recorded as a pixel group, so that end_group
  // ends it on the segment.
  if (pixel_groups_ > 0) {
    if (!masked) count();
    ++pixel_groups_;
    groups_.push_back(masked ? Group::MaskedPixels : Group::Pixels);
    if (fz_device* dev = segment(); dev != nullptr)
      dev->begin_group(ctx_, dev, area, cs, isolated ? 1 : 0, knockout ? 1 : 0, blend, alpha);
    return;
  }
  flush_text();
  flush_shape();
  flush_segment();
  Frame frame;
  // An opacity that isn't a number counts as full.
  frame.opacity = std::isfinite(alpha) ? alpha : 1.0f;
  const int mode = blend & FZ_BLEND_MODEMASK;
  // A normal group that is fully opaque, to within a thousandth, gets no blend mode; close_frame
  // then dissolves it.
  if (!(mode == FZ_BLEND_NORMAL && frame.opacity >= 0.999f)) frame.blend = blend_of(mode);
  // These are the arguments MuPDF's interpreter passes when it wraps painting operators because of
  // a blend mode. Real transparency groups differ in at least one of them or blend normally.
  frame.one_call =
      cs == nullptr && !isolated && !knockout && alpha == 1.0f && mode != FZ_BLEND_NORMAL;
  frames_.push_back(std::move(frame));
  groups_.push_back(Group::Frame);
}

// Ends the latest group in the way it began: a frame is closed, a pixel group ends on the segment.
void LayerBuilder::end_group() {
  if (groups_.empty()) return;
  const Group group = groups_.back();
  groups_.pop_back();
  if (group == Group::Frame) return close_frame();
  if (pixel_groups_ > 0) --pixel_groups_;
  if (group == Group::Pixels) count();
  if (fz_device* dev = segment(); dev != nullptr) dev->end_group(ctx_, dev);
}

// The mask's content is complete; the flag set here tells begin_group that what follows is the
// masked content.
void LayerBuilder::end_mask_definition() {
  if (quiet_ > 0) --quiet_;
  if (segment_dev_ != nullptr) segment_dev_->end_mask(ctx_, segment_dev_);
  after_mask_ = true;
}

// Undoes what the start of a pattern tile set up, so that normal drawing can go on after the
// pattern.
void LayerBuilder::end_tile() {
  if (quiet_ > 0) --quiet_;
  if (pixel_groups_ > 0) --pixel_groups_;
  if (segment_dev_ != nullptr) segment_dev_->end_tile(ctx_, segment_dev_);
}

// --- gradient fills -------------------------------------------------------------------------

namespace {

// The colour in sRGB, unquantised (gradient stops keep full precision); false when it cannot
// convert.
bool rgb_exact(fz_context* ctx, fz_colorspace* cs, const float* color, float out[3]) {
  int ok = 1;
  fz_var(ok);
  // Zeroed first, so that a conversion that fails leaves black instead of unset values.
  out[0] = out[1] = out[2] = 0;
  fz_try(ctx) {
    fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), out, nullptr, fz_default_color_params);
  }
  fz_catch(ctx) { ok = 0; }
  for (int i = 0; i < 3; ++i)
    out[i] = std::isfinite(out[i]) ? std::clamp(out[i], 0.0f, 1.0f) : 0.0f;
  return ok != 0;
}

}  // namespace

// Thins evenly spaced samples to the stops needed for straight lines between them. It is greedy: a
// stop reaches as far as every sample in between stays within the tolerance. Red values 0, 0.5, 1,
// 1, 1 keep the stops at 0, 0.5 and 1.
std::vector<corvanthel_vector::ColorStop> fewest_stops(
    std::span<const std::array<float, 4>> samples, float tolerance) {
  std::vector<corvanthel_vector::ColorStop> out;
  const std::size_t n = samples.size();
  if (n == 0) return out;
  const auto stop = [&](std::size_t i) {
    corvanthel_color::Color c;
    c.mode = corvanthel_color::ColorMode::Rgb;
    c.c = {samples[i][0], samples[i][1], samples[i][2], 0.0f};
    c.alpha = samples[i][3];
    // Positions run from 0 to 1; a single sample sits at 0, which avoids a division by zero.
    const float at = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
    return corvanthel_vector::ColorStop{at, c};
  };
  // Each kept stop reaches as far as the samples in between stay within `tolerance` of the
  // straight line between the two.
  std::size_t i = 0;
  out.push_back(stop(0));
  while (i + 1 < n) {
    // The next sample always fits, as nothing lies between, so each round moves on by at least one
    // and the last sample is always kept.
    std::size_t j = i + 1;
    while (j + 1 < n) {
      const std::size_t k = j + 1;
      bool fits = true;
      for (std::size_t m = i + 1; m < k && fits; ++m) {
        // How far sample m lies from i to k; all four channels, alpha included, have to match the
        // line there.
        const float t = static_cast<float>(m - i) / static_cast<float>(k - i);
        for (int c = 0; c < 4 && fits; ++c)
          fits = std::abs(samples[i][c] + (samples[k][c] - samples[i][c]) * t - samples[m][c]) <=
                 tolerance;
      }
      if (!fits) break;
      // Remembers the farthest sample that worked; the first failure ends the search.
      j = k;
    }
    out.push_back(stop(j));
    i = j;
  }
  return out;
}

// Turns an axial or radial shading into an editable gradient layer. Every refusal comes before the
// flushes, so on false the builder is unchanged and the shading can still be painted as pixels.
bool LayerBuilder::gradient_fill(fz_shade* shade, fz_matrix ctm, float alpha) {
  // Only shadings with a sampled colour function and no bounding box of their own qualify; a box
  // would be a further clip that the layer does not carry.
  if (shade == nullptr || (shade->type != FZ_LINEAR && shade->type != FZ_RADIAL) ||
      !shade->use_function || !fz_is_infinite_rect(shade->bbox))
    return false;
  // The path it fills is the innermost clip; a page-covering one gives no vector mask, and the
  // clips of a mask must share one fill rule.
  if (clips_.empty()) return false;
  std::optional<bool> rule;
  for (const ClipEntry& c : clips_) {
    if (c.id == 0) continue;
    // One mask has one fill rule, so nested clips that mix the two cannot be expressed.
    if (rule && *rule != c.even_odd) return false;
    rule = c.even_odd;
  }
  // The box it paints, within the page.
  double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
  for (const ClipEntry& c : clips_) {
    // Bounds of one clip over all its points, control points included, so the box may be larger
    // than the curve but never smaller. An empty path leaves it reversed, which the test below
    // refuses.
    double bx0 = INFINITY, by0 = INFINITY, bx1 = -INFINITY, by1 = -INFINITY;
    for (const Element& e : c.path) {
      // Points each element holds: none for a close, one for a move or line, two for a quadratic,
      // three for a cubic.
      const int points = e.op == Op::Close ? 0 : e.op == Op::Cubic ? 3 : e.op == Op::Quad ? 2 : 1;
      for (int p = 0; p < points; ++p) {
        bx0 = std::min(bx0, e.p[2 * p]);
        by0 = std::min(by0, e.p[2 * p + 1]);
        bx1 = std::max(bx1, e.p[2 * p]);
        by1 = std::max(by1, e.p[2 * p + 1]);
      }
    }
    if (&c == &clips_.front()) {
      lx = bx0, ly = by0, hx = bx1, hy = by1;
    } else {
      // Clips narrow one another, so their boxes are intersected.
      lx = std::max(lx, bx0), ly = std::max(ly, by0), hx = std::min(hx, bx1),
      hy = std::min(hy, by1);
    }
  }
  lx = std::max(0.0, lx);
  ly = std::max(0.0, ly);
  hx = std::min<double>(hx, width_);
  hy = std::min<double>(hy, height_);
  if (!(hx > lx && hy > ly)) return false;
  // The stops: the interpreter's 256 samples of the shading's function.
  const int n = fz_colorspace_n(ctx_, shade->colorspace);
  // The component count comes from the document's colour space and is used as an index below, so
  // it has to be within MuPDF's limit.
  if (n <= 0 || n > FZ_MAX_COLORS) return false;
  const float a = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 1.0f;
  std::vector<std::array<float, 4>> samples(256);
  for (int i = 0; i < 256; ++i) {
    float rgb[3];
    if (!rgb_exact(ctx_, shade->colorspace, shade->function[i], rgb)) return false;
    // Each sample stores its alpha right after the n colour components.
    const float sa = shade->function[i][n];
    samples[std::size_t(i)] = {rgb[0], rgb[1], rgb[2],
                               a * (std::isfinite(sa) ? std::clamp(sa, 0.0f, 1.0f) : 1.0f)};
  }
  // The geometry, through the shading's own transform.
  const fz_matrix t = fz_concat(shade->matrix, ctm);
  const auto& k = shade->u.l_or_r.coords;
  const auto map = [&](float x, float y) {
    return std::array<double, 2>{double{t.a} * x + double{t.c} * y + t.e,
                                 double{t.b} * x + double{t.d} * y + t.f};
  };
  corvanthel_vector::GradientStyle style = corvanthel_vector::GradientStyle::Linear;
  std::array<double, 2> start{}, end{};
  if (shade->type == FZ_LINEAR) {
    start = map(k[0][0], k[0][1]);
    end = map(k[1][0], k[1][1]);
  } else {
    // Lengths of the transformed axes, which is how far the matrix stretches x and y.
    const double s1 = std::hypot(double{t.a}, double{t.b}),
                 s2 = std::hypot(double{t.c}, double{t.d});
    const auto focal = map(k[0][0], k[0][1]);
    const auto centre = map(k[1][0], k[1][1]);
    // A circle stays a circle only if both axes scale alike, within a thousandth, and remain at
    // right angles.
    const bool uniform = std::abs(s1 - s2) <= 0.001 * std::max(s1, s2) &&
                         std::abs(double{t.a} * t.c + double{t.b} * t.d) <= 0.001 * s1 * s2;
    // The layer's radial style grows from a point at the centre. The two circles must therefore
    // share a centre to half a pixel, and the inner one must be no more than half a pixel across
    // its radius.
    const bool concentric = std::hypot(centre[0] - focal[0], centre[1] - focal[1]) <= 0.5 &&
                            s1 * k[0][2] <= 0.5 && s1 * k[1][2] > 0.5;
    if (!uniform || !concentric) return false;
    style = corvanthel_vector::GradientStyle::Radial;
    start = focal;
    // A radial gradient's end handle lies one radius from the centre: radius 30 at scale 2 puts it
    // 60 pixels to the right.
    end = {focal[0] + s1 * k[1][2], focal[1]};
  }
  for (double v : {start[0], start[1], end[0], end[1]})
    if (!std::isfinite(v)) return false;
  // From here on the layer is certain, so what came before it is finished first.
  flush_text();
  flush_shape();
  flush_segment();
  Layer layer("Gradient Fill",
              LayerContent(corvanthel_vector::Fill{corvanthel_vector::Fill::Solid{}}));
  // The frame below is computed from the layer, so the mask has to be in place before that.
  layer.vector_mask = vector_mask(clips_);
  const auto page = corvanthel_geom::Rect::from_size(0, 0, width_, height_);
  const auto frame = corvanthel_compose::fill_frame(layer, page);
  corvanthel_vector::Fill::Gradient g;
  // The tolerance is about one step of an 8-bit channel (1/255 is roughly 0.0039), so dropped
  // stops change a colour by no more than that.
  g.stops = fewest_stops(samples, 0.004f);
  g.style = style;
  g.align = true;
  // Gradients are stored as angle, scale and offset relative to the frame, so the two end points
  // are converted back to those.
  const auto laid = corvanthel_compose::gradient_fill::from_handles(
      style, {static_cast<float>(start[0]), static_cast<float>(start[1])},
      {static_cast<float>(end[0]), static_cast<float>(end[1])}, frame, 0.0f);
  g.angle = laid.angle;
  g.scale = laid.scale;
  g.offset = laid.offset;
  // The real gradient replaces the placeholder fill that the layer was made with.
  layer.content = LayerContent(corvanthel_vector::Fill{std::move(g)});
  add_layer(std::move(layer));
  return true;
}

// --- text ---------------------------------------------------------------------------------

namespace {

// Appends one character as UTF-8. Negative values, surrogates and values beyond Unicode's range
// are dropped, so the text stays valid.
void append_utf8(std::string& out, int cp) {
  if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return;
  const auto u = static_cast<std::uint32_t>(cp);
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

bool is_white(char32_t c) {
  return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code points of UTF-8 text; a malformed byte reads as U+FFFD.
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence's length; a continuation byte in that place, or a byte that
    // cannot lead, gives 0.
    const std::size_t n = b < 0x80         ? 1
                          : (b >> 5) == 6  ? 2
                          : (b >> 4) == 14 ? 3
                          : (b >> 3) == 30 ? 4
                                           : 0;
    // Moving on by a single byte lets decoding pick up again at the next valid character.
    if (n == 0 || i + n > s.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // Keeps the payload bits of the lead byte: for three bytes the mask is 0x7F >> 3, or 0x0F.
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k)
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(c);
    i += n;
  }
  return out;
}

bool ends_white(std::string_view s) {
  // Four bytes always hold the last character whole. A character cut at the front reads as U+FFFD
  // and does not disturb the last one.
  const auto cps = code_points(s.substr(s.size() >= 4 ? s.size() - 4 : 0));
  return !cps.empty() && is_white(cps.back());
}
bool starts_white(std::string_view s) {
  const auto cps = code_points(s.substr(0, 4));
  return !cps.empty() && is_white(cps.front());
}

// The glyph's advance as a fraction of the font size. A font that fails or reports none gets half
// an em, so the pen still moves and the gap tests keep working.
float advance_of(fz_context* ctx, fz_font* font, int gid, int wmode) {
  float adv = 0.5f;
  fz_var(adv);
  fz_try(ctx) { adv = fz_advance_glyph(ctx, font, gid, wmode); }
  fz_catch(ctx) { adv = 0.5f; }
  return std::isfinite(adv) && adv > 0 ? adv : 0.5f;
}

// A text that cannot be measured gets the empty box, which glyph_patch takes as nothing to draw.
fz_rect text_box(fz_context* ctx, const fz_text* text, fz_matrix ctm) {
  fz_rect box = fz_empty_rect;
  fz_var(box);
  fz_try(ctx) { box = fz_bound_text(ctx, text, nullptr, ctm); }
  fz_catch(ctx) { box = fz_empty_rect; }
  return box;
}

// The caller owns the returned reference and must drop it.
pdf_font_desc* load_font(fz_context* ctx, pdf_document* doc, pdf_obj* resources, pdf_obj* dict) {
  pdf_font_desc* desc = nullptr;
  fz_var(desc);
  fz_try(ctx) { desc = pdf_load_font(ctx, doc, resources, dict); }
  fz_catch(ctx) { desc = nullptr; }
  return desc;
}

// The facts of one font dictionary; false when it cannot be read.
bool font_facts(fz_context* ctx, pdf_obj* dict, FontFacts* out) {
  int ok = 1;
  fz_var(ok);
  fz_try(ctx) {
    const char* name = pdf_to_name(ctx, pdf_dict_get(ctx, dict, PDF_NAME(BaseFont)));
    out->base_font = name != nullptr ? name : "";
    pdf_obj* desc = pdf_dict_get(ctx, dict, PDF_NAME(FontDescriptor));
    // Composite fonts keep their descriptor on the descendant font, not on the dictionary the page
    // names.
    if (desc == nullptr) {
      pdf_obj* kids = pdf_dict_get(ctx, dict, PDF_NAME(DescendantFonts));
      desc = pdf_dict_get(ctx, pdf_array_get(ctx, kids, 0), PDF_NAME(FontDescriptor));
    }
    if (pdf_is_dict(ctx, desc)) {
      // Type 1, TrueType and newer font programs are stored under different keys; any of them
      // means the font is embedded.
      out->embedded = pdf_dict_get(ctx, desc, PDF_NAME(FontFile)) != nullptr ||
                      pdf_dict_get(ctx, desc, PDF_NAME(FontFile2)) != nullptr ||
                      pdf_dict_get(ctx, desc, PDF_NAME(FontFile3)) != nullptr;
      pdf_obj* weight = pdf_dict_gets(ctx, desc, "FontWeight");
      // The weight stays unset when the descriptor has none, which lets resolve() tell unknown
      // from regular.
      if (pdf_is_number(ctx, weight))
        out->weight =
            static_cast<std::uint16_t>(std::clamp(pdf_to_real(ctx, weight), 100.0f, 900.0f));
      // In a PDF font descriptor, the flag with value 64 marks an italic face.
      out->italic = (pdf_dict_get_int(ctx, desc, PDF_NAME(Flags)) & 64) != 0;
    }
  }
  fz_catch(ctx) { ok = 0; }
  return ok != 0;
}

// Anything that isn't a dictionary has length 0, so the loops over fonts and forms simply do not
// run.
int dict_len(fz_context* ctx, pdf_obj* dict) {
  int n = 0;
  fz_var(n);
  fz_try(ctx) { n = pdf_is_dict(ctx, dict) ? pdf_dict_len(ctx, dict) : 0; }
  fz_catch(ctx) { n = 0; }
  return n;
}
// The value is borrowed from the dictionary and must not be dropped; the same holds for the two
// lookups below.
pdf_obj* dict_value(fz_context* ctx, pdf_obj* dict, int i) {
  pdf_obj* v = nullptr;
  fz_var(v);
  fz_try(ctx) { v = pdf_dict_get_val(ctx, dict, i); }
  fz_catch(ctx) { v = nullptr; }
  return v;
}
pdf_obj* dict_get(fz_context* ctx, pdf_obj* dict, const char* key) {
  pdf_obj* v = nullptr;
  fz_var(v);
  fz_try(ctx) { v = pdf_is_dict(ctx, dict) ? pdf_dict_gets(ctx, dict, key) : nullptr; }
  fz_catch(ctx) { v = nullptr; }
  return v;
}
// Follows a reference to its object, so that one font named on several resource lists leads to one
// pointer.
pdf_obj* resolved(fz_context* ctx, pdf_obj* obj) {
  pdf_obj* r = nullptr;
  fz_var(r);
  fz_try(ctx) { r = pdf_resolve_indirect(ctx, obj); }
  fz_catch(ctx) { r = nullptr; }
  return r;
}
// Among a page's external objects, form content and images are both streams; what matters here is
// only that the entry can have resources.
bool is_form(fz_context* ctx, pdf_obj* obj) {
  int yes = 0;
  fz_var(yes);
  fz_try(ctx) { yes = pdf_is_stream(ctx, obj); }
  fz_catch(ctx) { yes = 0; }
  return yes != 0;
}

// Type 3 glyphs are little drawings without a font program, so they cannot become text and are
// painted as pixels.
bool has_type3(const fz_text* text) {
  for (const fz_text_span* span = text->head; span != nullptr; span = span->next)
    if (span->font != nullptr && span->font->t3procs != nullptr) return true;
  return false;
}

}  // namespace

// Strips the tag of six capitals that marks an embedded subset: "ABCDEF+Name" becomes "Name",
// while "Abcdef+Name" stays as it is.
std::optional<std::string> without_subset_tag(std::string_view name) {
  if (name.size() > 6 && name[6] == '+' &&
      std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }) &&
      name.find('+') == 6)
    name.remove_prefix(7);
  // A name that is empty, or was nothing but the tag, counts as no name.
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

// Names a layer after the first line of its text, cut to 40 characters and not bytes, so that no
// character is split.
std::string text_layer_name(std::string_view text) {
  const std::string_view line = text.substr(0, text.find('\r'));
  const auto cps = code_points(line);
  std::string out;
  for (std::size_t i = 0; i < cps.size() && i < 40; ++i) append_utf8(out, static_cast<int>(cps[i]));
  // An empty line counts as all white too, so no layer gets a blank name.
  if (std::all_of(cps.begin(), cps.end(), is_white)) return "Text";
  return out;
}

namespace {

// Feeds what MuPDF prints into a hasher, stopping the print once it passes the limit.
struct PrintHash {
  corvanthel_base::SipHasher hasher{0, 0, 1, 3, corvanthel_base::SipHasher::Output::Bits128};
  std::size_t length = 0;
  // MuPDF calls this for each full buffer and once more on closing.
  static void write(fz_context* ctx, void* state, const void* data, std::size_t n) {
    auto* self = static_cast<PrintHash*>(state);
    self->length += n;
    // The error jumps out of the print into the caller's fz_catch, so a huge dictionary costs no
    // more than the limit.
    if (self->length > kMaxFontDictionaryPrint)
      fz_throw(ctx, FZ_ERROR_GENERIC, "font dictionary too large");
    self->hasher.write(std::span(static_cast<const std::uint8_t*>(data), n));
  }
};

}  // namespace

// Hashes the printed form of a font dictionary, so that equal dictionaries get the same identity.
// References inside it are printed as object numbers and not followed, so an identity means
// something only within one document.
std::optional<corvanthel_base::Hash128> font_dictionary_identity(fz_context* ctx, pdf_obj* dict) {
  PrintHash hash;
  fz_output* out = nullptr;
  int ok = 1;
  fz_var(out);
  fz_var(ok);
  fz_try(ctx) {
    out = fz_new_output(ctx, 4096, &hash, PrintHash::write, nullptr, nullptr);
    pdf_print_obj(ctx, out, pdf_resolve_indirect(ctx, dict), 1, 0);
    // Closing flushes the buffered rest into the hasher; without it the end of the dictionary
    // would be missing from the hash.
    fz_close_output(ctx, out);
  }
  fz_always(ctx) { fz_drop_output(ctx, out); }
  fz_catch(ctx) { ok = 0; }
  // A print that stopped early has hashed only a part, so its value is thrown away.
  if (ok == 0) return std::nullopt;
  return hash.hasher.finish128();
}

// Collects the facts of every font the page and its forms name. It must run before the page's
// content, because glyph runs look up their fonts by the identities set here.
void LayerBuilder::walk_fonts(pdf_document* doc, pdf_obj* resources, int depth) {
  pdf_obj* fonts = dict_get(ctx_, resources, "Font");
  for (int i = 0, n = dict_len(ctx_, fonts); i < n; ++i) {
    pdf_obj* dict = dict_value(ctx_, fonts, i);
    FontFacts facts;
    // Fonts that cannot be read or loaded are skipped; text in them later falls back to the name
    // in the font itself.
    if (!font_facts(ctx_, dict, &facts)) continue;
    pdf_font_desc* desc = load_font(ctx_, doc, resources, dict);
    if (desc == nullptr) continue;
    if (desc->font != nullptr) {
      // A dictionary that cannot be printed leaves the font the identity of its own that a font
      // met only in glyph runs gets.
      const auto [known, added] = dictionary_ids_.try_emplace(resolved(ctx_, dict));
      if (added) {
        // The map is keyed by address. The kept reference stops the object from being freed, after
        // which its address could stand for another dictionary.
        pdf_keep_obj(ctx_, const_cast<pdf_obj*>(known->first));
        known->second = font_dictionary_identity(ctx_, dict);
      }
      const std::optional<corvanthel_base::Hash128> printed = known->second;
      if (printed) glyphs_.identify(desc->font, *printed);
      // Stored under the same identity that postscript_name and resolve ask for.
      fonts_[printed ? *printed : font_identity(desc->font)] = std::move(facts);
    }
    pdf_drop_font(ctx_, desc);
  }
  // Forms can name one another in a circle, so the descent stops at a fixed depth.
  if (depth > 7) return;
  pdf_obj* xobjects = dict_get(ctx_, resources, "XObject");
  for (int i = 0, n = dict_len(ctx_, xobjects); i < n; ++i) {
    pdf_obj* x = dict_value(ctx_, xobjects, i);
    if (!is_form(ctx_, x)) continue;
    pdf_obj* inner = dict_get(ctx_, x, "Resources");
    // A form that shares its parent's resources would only repeat the same fonts.
    if (inner != nullptr && inner != resources) walk_fonts(doc, inner, depth + 1);
  }
}

// The name in the document's dictionary comes first, and the one MuPDF gives the font is the
// fallback; both lose their subset tag.
std::optional<std::string> LayerBuilder::postscript_name(fz_font* font) {
  if (auto it = fonts_.find(font_identity(font));
      it != fonts_.end() && !it->second.base_font.empty())
    return without_subset_tag(it->second.base_font);
  return without_subset_tag(fz_font_name(ctx_, font));
}

// Finds an installed family for a PDF font: by its name if that is known, else by registering the
// embedded program, else by the nearest substitute.
std::optional<ResolvedFont> LayerBuilder::resolve(fz_font* font) {
  const corvanthel_base::Hash128 id = font_identity(font);
  // Failures are kept too, so each font is looked up once however many runs use it.
  if (auto it = font_cache_.find(id); it != font_cache_.end()) return it->second;
  const auto ps = postscript_name(font);
  const auto facts = fonts_.find(id);
  std::optional<ResolvedFont> out;
  {
    // The text engine is shared, so it is held only for this block and released before the cache
    // is written.
    auto [lock, engine] = corvanthel_text::shared();
    std::optional<corvanthel_text::fonts::ResolvedFont> r;
    bool accepted = false;
    if (ps) {
      r = engine.fonts.resolve_postscript(*ps);
      // A mere substitute is not accepted yet, because the embedded font would match the page
      // better.
      accepted = r->exact || engine.fonts.has_family(r->family);
    }
    if (!accepted && facts != fonts_.end() && facts->second.embedded && font->buffer != nullptr) {
      unsigned char* data = nullptr;
      const std::size_t len = fz_buffer_storage(ctx_, font->buffer, &data);
      // The bytes are copied, as MuPDF's buffer goes away with the font.
      auto families = engine.fonts.register_font_data(std::vector<std::uint8_t>(data, data + len));
      if (!families.empty()) {
        ResolvedFont f{families.front(), 400, facts->second.italic};
        // The weight comes from the descriptor if it has one, then from the name's match, and
        // otherwise stays at 400.
        if (facts->second.weight)
          f.weight = *facts->second.weight;
        else if (r)
          f.weight = r->weight;
        if (!facts->second.italic && r) f.italic = r->italic;
        out = f;
      }
    }
    // Without a usable embedded program, the substitute found by name is better than none.
    if (!out && r) out = ResolvedFont{r->family, r->weight, r->italic};
  }
  font_cache_[id] = out;
  return out;
}

// Draws one run through the page renderer, under the current clips, to give the text layer the
// look it has in the PDF. None means that nothing of it is visible on the page.
std::optional<PixelPatch> LayerBuilder::glyph_patch(const fz_text* text, fz_matrix ctm,
                                                    fz_colorspace* cs, const float* color,
                                                    float alpha, fz_color_params params) {
  const fz_rect box = text_box(ctx_, text, ctm);
  if (fz_is_empty_rect(box) || !std::isfinite(box.x0) || !std::isfinite(box.y0) ||
      !std::isfinite(box.x1) || !std::isfinite(box.y1))
    return std::nullopt;
  // Two pixels are added on each side, so that smoothed edges reaching past the measured box are
  // not cut off.
  const double lx = std::max(0.0, double{box.x0} - 2), ly = std::max(0.0, double{box.y0} - 2);
  const double hx = std::max(lx, std::min<double>(double{box.x1} + 2, width_));
  const double hy = std::max(ly, std::min<double>(double{box.y1} + 2, height_));
  if (!(hx > lx && hy > ly)) return std::nullopt;
  const double x0 = std::floor(lx), y0 = std::floor(ly);
  const double pw = std::min<double>(std::ceil(hx), width_) - x0;
  const double ph = std::min<double>(std::ceil(hy), height_) - y0;
  if (!(pw >= 1 && ph >= 1 && pw <= render::kMaxSurfaceSide && ph <= render::kMaxSurfaceSide))
    return std::nullopt;
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(pw), static_cast<int>(ph));
  // The text is drawn at its page position, which this offset moves into the small surface.
  cairo_surface_set_device_offset(surface, -x0, -y0);
  cairo_t* cr = cairo_create(surface);
  apply_clips(cr, clips_);
  fz_device* dev = render::new_canvas_device(ctx_, cr, control_, &glyphs_);
  if (dev != nullptr) dev->fill_text(ctx_, dev, text, ctm, cs, color, alpha, params);
  render::close_device(ctx_, dev);
  cairo_destroy(cr);
  auto patch = finish_pixels(surface, static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0));
  cairo_surface_destroy(surface);
  return patch;
}

namespace {

// Source-over of the straight-alpha pixel `s` onto `d`. A clear source leaves the destination
// as it is, and an opaque one, or one over a clear destination, is the result itself (the
// blend gives exactly its bytes); the others blend.
void over(const std::uint8_t* s, std::uint8_t* d) {
  if (s[3] == 0) return;
  if (s[3] == 255 || d[3] == 0) {
    std::copy_n(s, 4, d);
    return;
  }
  const double sa = s[3] / 255.0, da = d[3] / 255.0;
  // The resulting alpha. Two pixels of alpha 51 (0.2) give 0.2 + 0.2 × 0.8 = 0.36, stored as 92.
  const double oa = sa + da * (1 - sa);
  for (std::size_t c = 0; c < 3; ++c) {
    // Colours are weighted by their share of that alpha. With red 255 over 0 in the same example,
    // 0.2 × 255 / 0.36 rounds to 142.
    const double v = (sa * s[c] + da * (1 - sa) * d[c]) / oa;
    d[c] = static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
  }
  d[3] = static_cast<std::uint8_t>(std::min(255.0, std::round(oa * 255)));
}

// One tile row: 256 pixels of 4 bytes. Bands always span a tile's full width and save memory only
// in height.
constexpr std::size_t kTileRowBytes = 256 * 4;

}  // namespace

// Returns the rows gathered for a tile, made or enlarged so that they include y0 up to y1, counted
// from the tile's top. The reference holds only until the next call, which may move the list.
GlyphPixels::Band& GlyphPixels::band(std::int32_t tx, std::int32_t ty, std::int32_t y0,
                                     std::int32_t y1) {
  const auto [it, fresh] = index_.try_emplace({tx, ty}, bands_.size());
  if (fresh) {
    Band b;
    b.tile = {tx, ty};
    b.y0 = y0;
    b.y1 = y1;
    // New rows start clear, so the first glyph drawn on them is simply copied.
    b.rgba.assign(std::size_t(y1 - y0) * kTileRowBytes, 0);
    bands_.push_back(std::move(b));
    return bands_.back();
  }
  Band& b = bands_[it->second];
  if (y0 < b.y0 || y1 > b.y1) {
    // Takes the smallest range that holds both. Rows 10 to 20 extended by 30 to 40 become 10 to
    // 40, with 20 to 30 left clear.
    const std::int32_t n0 = std::min(y0, b.y0), n1 = std::max(y1, b.y1);
    std::vector<std::uint8_t> rows(std::size_t(n1 - n0) * kTileRowBytes, 0);
    std::copy(b.rgba.begin(), b.rgba.end(),
              rows.begin() + std::ptrdiff_t(std::size_t(b.y0 - n0) * kTileRowBytes));
    b.rgba = std::move(rows);
    b.y0 = n0;
    b.y1 = n1;
  }
  return b;
}

// Draws a run's pixels over those already gathered for the same text layer.
void GlyphPixels::composite(const PixelPatch& patch) {
  const std::int64_t w = std::int64_t{patch.x1} - patch.x0, h = std::int64_t{patch.y1} - patch.y0;
  // The size must match exactly, because the loops below index the pixels by the rectangle alone.
  if (w <= 0 || h <= 0 || patch.rgba.size() != std::size_t(w * h * 4)) return;
  // Every tile the patch's rectangle reaches is written, as a surface writing the rectangle
  // would make it, whether or not a pixel of it changes.
  for (std::int64_t ty = patch.y0 >> 8; ty * 256 < patch.y1; ++ty) {
    // Rows of the patch within this tile, in page coordinates. A patch from 250 to 260 gives rows
    // 250 to 256 of tile 0 and 0 to 4 of tile 1.
    const std::int64_t r0 = std::max<std::int64_t>(patch.y0, ty * 256);
    const std::int64_t r1 = std::min<std::int64_t>(patch.y1, ty * 256 + 256);
    for (std::int64_t tx = patch.x0 >> 8; tx * 256 < patch.x1; ++tx) {
      const std::int64_t c0 = std::max<std::int64_t>(patch.x0, tx * 256);
      const std::int64_t c1 = std::min<std::int64_t>(patch.x1, tx * 256 + 256);
      Band& b =
          band(static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty),
               static_cast<std::int32_t>(r0 - ty * 256), static_cast<std::int32_t>(r1 - ty * 256));
      for (std::int64_t y = r0; y < r1; ++y) {
        // Source and target share the page row y: the source counts from the patch's corner, the
        // target from the tile and then from the band's first row.
        const std::uint8_t* s =
            patch.rgba.data() + std::size_t(((y - patch.y0) * w + (c0 - patch.x0)) * 4);
        std::uint8_t* d = b.rgba.data() + std::size_t(y - ty * 256 - b.y0) * kTileRowBytes +
                          std::size_t(c0 - tx * 256) * 4;
        for (std::int64_t x = c0; x < c1; ++x, s += 4, d += 4) over(s, d);
      }
    }
  }
}

// Copies the bands into tiles handed in by the caller, one for each band in order, and gives them
// to the layer's cache.
void GlyphPixels::place(corvanthel_raster::Surface& cache,
                        std::span<const std::shared_ptr<corvanthel_raster::Tile>> tiles,
                        std::span<const std::uint8_t> zeroed) const {
  std::vector<std::pair<corvanthel_geom::TileCoord, std::shared_ptr<corvanthel_raster::Tile>>>
      placed;
  placed.reserve(bands_.size());
  for (std::size_t i = 0; i < bands_.size() && i < tiles.size(); ++i) {
    const Band& b = bands_[i];
    std::uint8_t* bytes = tiles[i]->data.data();
    // A tile that may hold old bytes is cleared above and below the band; the copy overwrites the
    // rest. Fresh zeroed memory is left untouched.
    if (zeroed[i] == 0) {
      std::fill_n(bytes, std::size_t(b.y0) * kTileRowBytes, std::uint8_t{0});
      std::fill_n(bytes + std::size_t(b.y1) * kTileRowBytes,
                  std::size_t(256 - b.y1) * kTileRowBytes, std::uint8_t{0});
    }
    std::copy(b.rgba.begin(), b.rgba.end(), bytes + std::size_t(b.y0) * kTileRowBytes);
    placed.emplace_back(b.tile, tiles[i]);
  }
  cache.set_tiles(std::move(placed));
}

namespace {

// The glyphs of a text object split into runs of one font and size along one baseline each: the
// interpreter hands over everything shown between two state changes at once, several lines of a
// paragraph included, and a line ends where a glyph leaves the baseline or jumps back or far
// ahead.
struct RunSplit {
  // The runs belong to the caller, who must drop them even when `ok` is false.
  std::vector<fz_text*> runs;
  bool ok = true;
};

// Copies one glyph into a run with its span's settings.
bool add_glyph(fz_context* ctx, fz_text* text, const fz_text_span* span, const fz_text_item& item) {
  int ok = 1;
  fz_var(ok);
  fz_try(ctx) {
    // A span shares one matrix without a position, so the glyph's own place has to be filled in.
    // The same is done wherever a glyph's matrix is needed.
    fz_matrix trm = span->trm;
    trm.e = item.x;
    trm.f = item.y;
    fz_show_glyph(ctx, text, span->font, trm, item.gid, item.ucs, span->wmode, span->bidi_level,
                  static_cast<fz_bidi_direction>(span->markup_dir),
                  static_cast<fz_text_language>(span->language));
  }
  fz_catch(ctx) { ok = 0; }
  return ok != 0;
}

fz_text* new_text(fz_context* ctx) {
  fz_text* text = nullptr;
  fz_var(text);
  fz_try(ctx) { text = fz_new_text(ctx); }
  fz_catch(ctx) { text = nullptr; }
  return text;
}

// Walks the glyphs while tracking the pen along the current baseline, and starts a new run when a
// glyph does not continue it.
RunSplit split_runs(fz_context* ctx, const fz_text* text, fz_matrix ctm) {
  RunSplit out;
  fz_text* current = nullptr;
  // The run's origin, the cosine and sine of its baseline, its font size in pixels, and how far
  // along the baseline the pen has come.
  double lx = 0, ly = 0, cs = 1, sn = 0, size = 0, end = 0;
  for (const fz_text_span* span = text->head; span != nullptr; span = span->next) {
    for (int i = 0; i < span->len; ++i) {
      const fz_text_item& item = span->items[i];
      // A span is one font at one size and direction: each starts a run of its own.
      bool breaks = current == nullptr || i == 0;
      // A negative glyph number marks a further character of the glyph before it. It has no place
      // of its own and stays in that glyph's run.
      if (!breaks && item.gid >= 0) {
        fz_matrix trm = span->trm;
        trm.e = item.x;
        trm.f = item.y;
        const fz_matrix g = fz_concat(trm, ctm);
        const double dx = g.e - lx, dy = g.f - ly;
        // The offset from the run's origin split into parts along and across the baseline, so
        // rotated text is judged like level text.
        const double along = dx * cs + dy * sn, perp = dy * cs - dx * sn;
        // With size 10 and the pen at 50, a glyph continues the run if it is less than 2 off the
        // baseline and lies between 44 and 90 along it.
        breaks =
            !(std::abs(perp) < 0.2 * size && along > end - 0.6 * size && along < end + 4 * size);
      }
      if (breaks && item.gid >= 0) {
        current = new_text(ctx);
        if (current == nullptr) {
          out.ok = false;
          return out;
        }
        out.runs.push_back(current);
        fz_matrix trm = span->trm;
        trm.e = item.x;
        trm.f = item.y;
        const fz_matrix g = fz_concat(trm, ctm);
        lx = g.e;
        ly = g.f;
        // The length of the matrix's vertical axis is the font size; its horizontal axis may be
        // stretched and gives the direction.
        size = std::hypot(double{g.c}, double{g.d});
        const double angle = std::atan2(double{g.b}, double{g.a});
        cs = std::cos(angle);
        sn = std::sin(angle);
        // Distances are measured from the new origin, so the pen starts at 0.
        end = 0;
      }
      // A further character with no glyph before it has no run to go to.
      if (current == nullptr) continue;
      if (!add_glyph(ctx, current, span, item)) {
        out.ok = false;
        return out;
      }
      if (item.gid >= 0) {
        fz_matrix trm = span->trm;
        trm.e = item.x;
        trm.f = item.y;
        const fz_matrix g = fz_concat(trm, ctm);
        // Horizontal stretch: advances are in ems, so a condensed or widened font needs this
        // factor on top of the size.
        const double ratio = size > 0 ? std::hypot(double{g.a}, double{g.b}) / size : 1;
        end = (g.e - lx) * cs + (g.f - ly) * sn +
              advance_of(ctx, span->font, item.gid, span->wmode) * size * ratio;
      }
    }
  }
  return out;
}

}  // namespace

// Splits the text into baseline runs and gathers each as editable text. Type 3 fonts, pixel mode
// and a failed split send the text to pixels instead.
void LayerBuilder::fill_text(const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                             const float* color, float alpha, fz_color_params params) {
  if (text == nullptr) return;
  const auto forward = [&](fz_device* dev) {
    dev->fill_text(ctx_, dev, text, ctm, cs, color, alpha, params);
  };
  if (pixel_mode() || has_type3(text)) return to_pixels(Push::None, forward);
  RunSplit split = split_runs(ctx_, text, ctm);
  if (!split.ok) {
    // The runs made before the failure are dropped, and the whole text is painted, so that no part
    // appears twice.
    for (fz_text* run : split.runs) fz_drop_text(ctx_, run);
    return to_pixels(Push::None, forward);
  }
  for (fz_text* run : split.runs) {
    // The layer limit holds within one text object too: a run of a million glyphs each on a
    // line of its own makes 4000 layers, and the rest is painted.
    if (pixel_mode())
      to_pixels(Push::None, [&](fz_device* dev) {
        dev->fill_text(ctx_, dev, run, ctm, cs, color, alpha, params);
      });
    else
      add_run(run, ctm, cs, color, alpha, params);
    // split_runs made a reference for each run; it ends here, after the run has been used.
    fz_drop_text(ctx_, run);
  }
}

// Appends one run to the pending text or starts a new text with it. The run's characters feed the
// editable layer, and its pixels feed the layer's cache.
void LayerBuilder::add_run(const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                           const float* color, float alpha, fz_color_params params) {
  // 1. The colour; an empty run is dropped.
  const fz_text_span* first = text->head;
  while (first != nullptr && first->len <= 0) first = first->next;
  if (first == nullptr) return;
  const auto rgba = quantised(ctx_, cs, color, alpha, params);
  // 2. The geometry of the first glyph.
  const auto glyph_matrix = [&](const fz_text_span* span, const fz_text_item& item) {
    fz_matrix trm = span->trm;
    trm.e = item.x;
    trm.f = item.y;
    return fz_concat(trm, ctm);
  };
  const fz_matrix m = glyph_matrix(first, first->items[0]);
  const double ox = m.e, oy = m.f;
  const double size_px = std::hypot(double{m.c}, double{m.d});
  // Text of almost no size, or placed nowhere, cannot be edited in any useful way and is dropped.
  if (!(std::isfinite(size_px) && size_px > 0.05) || !std::isfinite(ox) || !std::isfinite(oy))
    return;
  const double angle = std::atan2(double{m.b}, double{m.a});
  const double ratio = std::hypot(double{m.a}, double{m.b}) / size_px;
  // A stretch within one percent is taken as none, so rounding in the matrix does not split texts
  // by style.
  const float hscale = std::abs(ratio - 1) > 0.01 ? static_cast<float>(ratio) : 1.0f;
  // 3, 4. The font and the style.
  const auto font = resolve(first->font);
  corvanthel_doc::text::CharStyle style;
  if (font) {
    style.font_family = font->family;
    style.weight = font->weight;
    style.italic = font->italic;
  }
  style.postscript_name = postscript_name(first->font);
  // The layer stores points at the document's resolution: 50 pixels at 300 ppi are 12 points.
  style.size_pt = static_cast<float>(size_px * 72.0 / resolution_);
  style.color = color_of(rgba);
  style.horizontal_scale = hscale;
  // 5, 6.
  const auto clip = innermost_clip();
  // A shape or segment drawn earlier becomes a layer first, so that the text lies above it.
  flush_shape();
  flush_segment();
  // 7. How the run continues the pending text.
  const double cs_a = std::cos(angle), sn_a = std::sin(angle);
  bool same_line = false;
  if (text_) {
    const TextAcc& t = *text_;
    // Runs join only if font, colour, stretch and clip are equal and size and angle are nearly so,
    // since a text layer gets one style and one mask.
    const bool same_style = t.style.font_family == style.font_family &&
                            t.style.postscript_name == style.postscript_name &&
                            t.style.color.to_rgba8() == style.color.to_rgba8() &&
                            t.style.horizontal_scale == style.horizontal_scale &&
                            std::abs(t.size_px - size_px) < 0.02 * size_px &&
                            std::abs(t.angle - angle) < 0.01 && t.clip == clip;
    bool next_line = false;
    if (same_style) {
      const double dx = ox - t.line_x, dy = oy - t.line_y;
      // Position relative to the start of the pending line, along and across the baseline; the
      // page's y axis points down, so a line further down has a positive `perp`.
      const double along = dx * cs_a + dy * sn_a, perp = dy * cs_a - dx * sn_a;
      if (std::abs(perp) < 0.2 * size_px && t.line_end - 0.6 * size_px < along &&
          along < t.line_end + 4 * size_px) {
        same_line = true;
      } else if (0.8 * size_px < perp && perp < 2.5 * size_px &&
                 std::abs((ox - t.para_x) * cs_a + (oy - t.para_y) * sn_a) < 0.5 * size_px &&
                 (!t.line_pitch || std::abs(perp - *t.line_pitch) < 0.05 * *t.line_pitch)) {
        // At size 10, a new line lies 8 to 25 below the last and starts within 5 of the
        // paragraph's left edge. Once two lines have set a pitch of 12, the next has to keep it
        // within 0.6.
        next_line = true;
        // Lines are separated by a carriage return, which text_layer_name also looks for.
        text_->text += '\r';
        text_->line_x = ox;
        text_->line_y = oy;
        // The pen is measured from the line's own start, so it begins again at 0.
        text_->line_end = 0;
        text_->line_pitch = perp;
      }
    }
    // The run belongs to another text, so the pending one becomes a layer before it.
    if (!same_line && !next_line) flush_text();
  }
  // Origin for the pen: that of the pending line if the run continues the text, which for a new
  // line was just set to the run's start, and otherwise the run's own start.
  const double px = same_line ? text_->line_x : text_ ? text_->line_x : ox;
  const double py = same_line ? text_->line_y : text_ ? text_->line_y : oy;
  double end = same_line ? text_->line_end : 0.0;
  // True at the start of a line, whether in a new text or the next line of the pending one.
  const bool first_run = !same_line;
  // 8. The characters.
  std::string run;
  bool first_glyph = true;
  for (const fz_text_span* span = text->head; span != nullptr; span = span->next) {
    for (int i = 0; i < span->len; ++i) {
      const fz_text_item& item = span->items[i];
      std::string glyph;
      append_utf8(glyph, item.ucs);
      if (item.gid < 0) {
        // One glyph mapped to several characters: the further ones, at the same place.
        run += glyph;
        continue;
      }
      const fz_matrix g = glyph_matrix(span, item);
      const double s = (g.e - px) * cs_a + (g.f - py) * sn_a;
      // The first glyph of a line never gets a space before it; the first of a run that continues
      // a line may.
      if (!(first_glyph && first_run)) {
        const std::string_view before = !run.empty() ? std::string_view(run)
                                        : text_      ? std::string_view(text_->text)
                                                     : "";
        // PDFs often move the pen between words without a space character. A gap above a quarter
        // of the size, 5 pixels at size 20, becomes a space unless there is white space on either
        // side already.
        if (s - end > 0.25 * size_px && !ends_white(before) && !starts_white(glyph) &&
            !glyph.empty())
          run += ' ';
      }
      first_glyph = false;
      run += glyph;
      // Where the pen stands after this glyph, stretch included; the next gap is measured from
      // here.
      end = s + advance_of(ctx_, span->font, item.gid, span->wmode) * size_px * ratio;
    }
  }
  // 9, 10.
  const auto patch = glyph_patch(text, ctm, cs, color, alpha, params);
  if (!text_) {
    TextAcc acc;
    acc.style = style;
    acc.clip = clip;
    // The paragraph's start stays put while the line's start moves, so later lines can be checked
    // against the left edge.
    acc.para_x = acc.line_x = ox;
    acc.para_y = acc.line_y = oy;
    acc.angle = angle;
    acc.size_px = size_px;
    text_ = std::move(acc);
  }
  text_->text += run;
  text_->line_end = end;
  // Runs are drawn over one another in page order, so the cache shows overlaps as the page does.
  if (patch) text_->glyphs.composite(*patch);
}

// Turns the pending text into a layer, with its pixels to follow from settle.
void LayerBuilder::flush_text() {
  if (!text_) return;
  TextAcc acc = std::move(*text_);
  text_.reset();
  corvanthel_doc::text::CharStyle style = acc.style;
  style.size_pt = static_cast<float>(acc.size_px * 72.0 / resolution_);
  // The leading comes from the measured distance between lines; a single line has none and keeps
  // the style's default.
  if (acc.line_pitch) style.leading_pt = static_cast<float>(*acc.line_pitch * 72.0 / resolution_);
  corvanthel_doc::text::TextLayer layer;
  layer.text = acc.text;
  // A single run covers the entire text, and its length is in bytes.
  layer.runs.push_back({acc.text.size(), style});
  layer.sync_summary();
  const double c = std::cos(acc.angle), s = std::sin(acc.angle);
  // A rotation by the baseline's angle, followed by a move to the first glyph's origin. The text
  // itself is thus laid out level from 0, 0.
  layer.transform = corvanthel_geom::Affine{{c, s, -s, c, acc.para_x, acc.para_y}};
  layer.shape = corvanthel_doc::text::TextShape{corvanthel_doc::text::TextShape::Point{}};
  layer.orientation = corvanthel_doc::text::Orientation::Horizontal;
  layer.antialias = corvanthel_doc::text::AntiAlias::Smooth;
  // An empty cache is made now because settle only places tiles in a cache that exists.
  layer.cache.emplace(kLayerFormat);
  Layer out(text_layer_name(acc.text), LayerContent(std::move(layer)));
  // Read while the text's clip is still on the stack, as with shapes.
  if (acc.clip) out.vector_mask = vector_mask(clips_);
  // The cache's tiles come later, with those of the other texts.
  if (add_layer(std::move(out)) && acc.glyphs.tile_count() != 0)
    pending_.push_back(
        {frames_.size() - 1, frames_.back().layers.size() - 1, std::move(acc.glyphs), nullptr});
}

// --- the device -----------------------------------------------------------------------------

namespace {

// MuPDF hands callbacks a pointer to `super`, which is cast back to this type, so it has to stay
// the first member.
struct BuilderDevice {
  fz_device super;
  LayerBuilder* builder;
  render::Control control;
};

LayerBuilder& builder_of(fz_device* dev) {
  auto* d = reinterpret_cast<BuilderDevice*>(dev);
  (void)d->control.stop();
  return *d->builder;
}

// Runs its argument at once, so the callbacks' lambdas can capture arguments by reference. A call
// that throws is dropped and the page goes on with the next.
template <class F>
void shielded(F&& f) noexcept {
  try {
    f();
  } catch (...) {}
}

using Push = LayerBuilder::Push;

void b_fill_path(fz_context*, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
                 fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
  shielded([&] {
    auto& b = builder_of(dev);
    b.other_call();
    b.fill_path(path, even_odd != 0, ctm, cs, color, alpha, params);
  });
}
void b_stroke_path(fz_context*, fz_device* dev, const fz_path* path, const fz_stroke_state* st,
                   fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                   fz_color_params params) {
  shielded([&] {
    auto& b = builder_of(dev);
    b.other_call();
    b.stroke_path(path, st, ctm, cs, color, alpha, params);
  });
}
void b_clip_path(fz_context*, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
                 fz_rect scissor) {
  shielded([&] {
    auto& b = builder_of(dev);
    b.other_call();
    b.clip_path(path, even_odd != 0, ctm, scissor);
  });
}
// An outline used as a clip has no vector form here. Push::Clip marks it so that the matching
// pop_clip ends a pixel group and not a path clip; text and image mask clips do the same.
void b_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path,
                        const fz_stroke_state* st, fz_matrix ctm, fz_rect scissor) {
  shielded([&] {
    auto& b = builder_of(dev);
    b.other_call();
    b.to_pixels(Push::Clip,
                [&](fz_device* d) { d->clip_stroke_path(ctx, d, path, st, ctm, scissor); });
  });
}
void b_fill_text(fz_context*, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                 const float* color, float alpha, fz_color_params params) {
  shielded([&] {
    auto& b = builder_of(dev);
    b.other_call();
    b.fill_text(text, ctm, cs, color, alpha, params);
  });
}
void b_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* st,
                   fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                   fz_color_params params) {
  shielded([&] {
    auto& b = builder_of(dev);
    b.other_call();
    b.to_pixels(Push::None, [&](fz_device* d) {
      d->stroke_text(ctx, d, text, st, ctm, cs, color, alpha, params);
    });
  });
}
void b_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
                 fz_rect scissor) {
  shielded([&] {
    auto& b = builder_of(dev);
    b.other_call();
    b.to_pixels(Push::Clip, [&](fz_device* d) { d->clip_text(ctx, d, text, ctm, scissor); });
  });
}
void b_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text,
                        const fz_stroke_state* st, fz_matrix ctm, fz_rect scissor) {
  shielded([&] {
    auto& b = builder_of(dev);
    b.other_call();
    b.to_pixels(Push::Clip,
                [&](fz_device* d) { d->clip_stroke_text(ctx, d, text, st, ctm, scissor); });
  });
}
// Invisible text paints nothing, so it leaves no layer.
void b_ignore_text(fz_context*, fz_device*, const fz_text*, fz_matrix) {}
void b_fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha,
                  fz_color_params params) {
  shielded([&] {
    auto& b = builder_of(dev);
    b.other_call();
    // A shading with no editable form is painted as pixels, which is possible because a refusal
    // has changed nothing.
    if (!b.shade(shade, ctm, alpha))
      b.to_pixels(Push::None,
                  [&](fz_device* d) { d->fill_shade(ctx, d, shade, ctm, alpha, params); });
  });
}
void b_fill_image(fz_context*, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                  fz_color_params params) {
  shielded([&] {
    auto& b = builder_of(dev);
    b.other_call();
    // The null colour tells image() that this is a full image and not a stencil.
    b.image(image, ctm, alpha, params, nullptr, nullptr);
  });
}
void b_fill_image_mask(fz_context*, fz_device* dev, fz_image* image, fz_matrix ctm,
                       fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
  shielded([&] {
    auto& b = builder_of(dev);
    b.other_call();
    b.image(image, ctm, alpha, params, cs, color);
  });
}
void b_clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm,
                       fz_rect scissor) {
  shielded([&] {
    auto& b = builder_of(dev);
    b.other_call();
    b.to_pixels(Push::Clip, [&](fz_device* d) { d->clip_image_mask(ctx, d, image, ctm, scissor); });
  });
}
void b_pop_clip(fz_context*, fz_device* dev) {
  shielded([&] {
    auto& b = builder_of(dev);
    b.other_call();
    b.pop_clip();
  });
}
void b_begin_mask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs,
                  const float* bc, fz_color_params params) {
  shielded([&] {
    auto& b = builder_of(dev);
    b.other_call();
    b.to_pixels(Push::Mask,
                [&](fz_device* d) { d->begin_mask(ctx, d, area, luminosity, cs, bc, params); });
  });
}
void b_end_mask(fz_context*, fz_device* dev) {
  // The mask flag is set here for the begin_group that follows; that callback does not go through
  // other_call either.
  shielded([&] { builder_of(dev).end_mask_definition(); });
}
void b_begin_group(fz_context*, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated,
                   int knockout, int blendmode, float alpha) {
  shielded([&] {
    builder_of(dev).begin_group(area, cs, isolated != 0, knockout != 0, blendmode, alpha);
  });
}
void b_end_group(fz_context*, fz_device* dev) {
  shielded([&] {
    auto& b = builder_of(dev);
    b.other_call();
    b.end_group();
  });
}
int b_begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep,
                 float ystep, fz_matrix ctm, int id) {
  shielded([&] {
    auto& b = builder_of(dev);
    b.other_call();
    b.to_pixels(Push::Tile, [&](fz_device* d) {
      (void)d->begin_tile(ctx, d, area, view, xstep, ystep, ctm, id);
    });
  });
  // Zero tells MuPDF that the tile was not found in a cache, so it goes on to draw the tile's
  // content.
  return 0;
}
void b_end_tile(fz_context*, fz_device* dev) {
  shielded([&] {
    auto& b = builder_of(dev);
    b.other_call();
    b.end_tile();
  });
}

// MuPDF allocates the larger struct and fills in its base; the rest is set by the caller. The
// allocation error is caught here, so none of it reaches C++ frames.
BuilderDevice* new_builder_device(fz_context* ctx) {
  BuilderDevice* dev = nullptr;
  fz_var(dev);
  fz_try(ctx) { dev = fz_new_derived_device(ctx, BuilderDevice); }
  fz_catch(ctx) { return nullptr; }
  return dev;
}

}  // namespace

// Makes the device that feeds this builder. It keeps a plain pointer back, so the builder has to
// outlive it, and the caller closes it.
fz_device* LayerBuilder::device(render::Control control) {
  // Kept for the page renderer devices that the builder opens later for segments, images and
  // glyphs.
  control_ = control;
  BuilderDevice* dev = new_builder_device(ctx_);
  if (dev == nullptr) return nullptr;
  dev->builder = this;
  dev->control = control;
  // Callbacks left unset stay null, and MuPDF skips a device call without one.
  dev->super.fill_path = b_fill_path;
  dev->super.stroke_path = b_stroke_path;
  dev->super.clip_path = b_clip_path;
  dev->super.clip_stroke_path = b_clip_stroke_path;
  dev->super.fill_text = b_fill_text;
  dev->super.stroke_text = b_stroke_text;
  dev->super.clip_text = b_clip_text;
  dev->super.clip_stroke_text = b_clip_stroke_text;
  dev->super.ignore_text = b_ignore_text;
  dev->super.fill_shade = b_fill_shade;
  dev->super.fill_image = b_fill_image;
  dev->super.fill_image_mask = b_fill_image_mask;
  dev->super.clip_image_mask = b_clip_image_mask;
  dev->super.pop_clip = b_pop_clip;
  dev->super.begin_mask = b_begin_mask;
  dev->super.end_mask = b_end_mask;
  dev->super.begin_group = b_begin_group;
  dev->super.end_group = b_end_group;
  dev->super.begin_tile = b_begin_tile;
  dev->super.end_tile = b_end_tile;
  return &dev->super;
}

}  // namespace corvanthel_io::pdf::layers

namespace corvanthel_io::pdf {

namespace {

pdf_obj* page_resources(fz_context* ctx, pdf_page* page) {
  pdf_obj* res = nullptr;
  fz_var(res);
  // Resources may be inherited from a parent in the page tree, which this call takes into account.
  fz_try(ctx) { res = pdf_page_resources(ctx, page); }
  fz_catch(ctx) { res = nullptr; }
  return res;
}

}  // namespace

// Rebuilds one page's layers in the request's pixel space. A page that cannot be loaded gives no
// layers and no notices.
RebuiltLayers Pages::rebuild_layers(std::size_t page, const RenderRequest& request,
                                    float resolution, RenderCookie* cookie) const {
  RebuiltLayers out;
  const render::PageWalk walk(*state_, page, request, cookie);
  if (walk.page == nullptr) return out;
  fz_context* ctx = walk.ctx;
  layers::LayerBuilder builder(ctx, walk.width, walk.height, resolution);
  // Fonts come first, so that each glyph run finds its font's identity and facts ready.
  builder.walk_fonts(state_->doc, page_resources(ctx, walk.page));
  // Must precede the content: it fills the bottom place of the clip stack, which segment() skips
  // and gradient_fill reads as the page's box.
  builder.push_page_clip(walk.corners);
  if (fz_device* dev = builder.device(walk.control); dev != nullptr) {
    render::run_page(ctx, walk.page, dev, walk.ctm, walk.control.reader);
    // The device is closed before finish, so no callback can arrive once the layers are being
    // collected.
    render::close_device(ctx, dev);
  }
  // Runs even without a device, and then returns an empty list.
  auto done = builder.finish();
  out.layers = std::move(done.layers);
  out.notices = std::move(done.notices);
  return out;
}

}  // namespace corvanthel_io::pdf
