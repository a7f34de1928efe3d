// Layered PDF export through cairo's PDF surface: PDF blend modes are cairo operators, opacities
// and isolated groups are cairo groups painted with their alpha, clips are cairo clips with the
// mask's fill rule, and images are straight RGBA converted to premultiplied ARGB32.
#include "pdf/export.hpp"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "corvanthel_compose/compose.hpp"
#include "corvanthel_io/pdf.hpp"
#include "corvanthel_text/engine.hpp"
#include "corvanthel_compose/fill_layout.hpp"
#include "pdf/attach.hpp"
#include "pdf/gradient.hpp"

namespace corvanthel_io::pdf::exporter {

namespace {

using corvanthel_doc::Layer;

// Draws documents as PDF pages, keeping layers as live vector and text content where cairo can
// express them and rendering the others to images. Each page gets a Writer, which walks the layers
// from the bottom up, groups a base with the layers clipped to it, and sends each unit to native
// drawing or to the compositor. A layer that depends on what lies beneath it turns everything up
// to it into one image. Fonts come from a process-wide store, and each export holds its faces
// until the surface has finished. The bytes are complete only after that finish.
bool has_enabled_effect(const Layer& layer) {
  return layer.effects.enabled &&
         std::any_of(layer.effects.items.begin(), layer.effects.items.end(),
                     [](const auto& e) { return e.enabled(); });
}

// Diamond gradients and patterns have no counterpart in the cairo patterns made here, so
// drawn_natively turns away fills and shapes that use them.
bool is_diamond(const corvanthel_vector::Fill& fill) {
  const auto* g = std::get_if<corvanthel_vector::Fill::Gradient>(&fill.kind);
  return g != nullptr && g->style == corvanthel_vector::GradientStyle::Diamond;
}

bool is_pattern(const corvanthel_vector::Fill& fill) {
  return std::holds_alternative<corvanthel_vector::Fill::Pattern>(fill.kind);
}

// Channels are snapped to 8-bit steps, so 0.5 becomes 128 / 255, about 0.502. A value that is not
// finite becomes 0.
std::array<double, 4> rgba_of(const corvanthel_color::Color& c) {
  const auto rgb = c.to_rgb();
  const auto q = [](double v) {
    v = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
    return std::min(255.0, std::floor(v * 255.0 + 0.5)) / 255.0;
  };
  return {q(rgb[0]), q(rgb[1]), q(rgb[2]), q(c.alpha)};
}

// An opacity that is not finite counts as opaque, unlike a colour channel in rgba_of, which falls
// to 0.
double unit(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 1.0; }

// The farthest a pattern must reach from `centre` to cover `area` {x0, y0, x1, y1}.
double reach_of(const gradient::Point& centre, const std::array<double, 4>& area) {
  // The farthest corner decides: from centre (50, 50) to a 100 × 100 area it is about 70.7 away,
  // giving 72.7 with the margin of 2. The start of 1 keeps the reach positive for an empty area.
  double most = 1;
  for (double x : {area[0], area[2]})
    for (double y : {area[1], area[3]})
      most = std::max(most, std::hypot(x - centre[0], y - centre[1]));
  return std::isfinite(most) ? most + 2 : 1e6;
}

// Stop colours are bytes and are divided by 255 for cairo, while the opacity is already a
// fraction.
void add_stops(cairo_pattern_t* pattern, const std::vector<gradient::PdfStop>& stops) {
  for (const auto& s : stops)
    cairo_pattern_add_color_stop_rgba(pattern, s.offset, s.rgb[0] / 255.0, s.rgb[1] / 255.0,
                                      s.rgb[2] / 255.0, s.opacity);
}

// A sweep as a mesh of wedge patches around its centre, one per stop interval and at most 90°
// each, reaching `reach` pixels out; cairo writes it as a native patch shading.
cairo_pattern_t* sweep_mesh(const gradient::Sweep& sweep, double reach) {
  cairo_pattern_t* mesh = cairo_pattern_create_mesh();
  std::vector<gradient::PdfStop> stops = sweep.stops;
  // One transparent stop stands in for an empty list, because front and back are read next.
  if (stops.empty()) stops.push_back({0, {0, 0, 0}, 0});
  // Constant wedges before the first stop and after the last.
  if (stops.front().offset > 0) stops.insert(stops.begin(), stops.front()), stops.front().offset = 0;
  // Stops at 0.2 and 0.8 become 0, 0.2, 0.8 and 1, so the intervals below cover the whole sweep.
  if (stops.back().offset < 1) stops.push_back(stops.back()), stops.back().offset = 1;
  constexpr double kDegree = 3.14159265358979323846 / 180;
  // Angles arrive in degrees. The turn is signed, so a sweep whose end lies before its start runs
  // the other way, and the rotation shifts only the base angle.
  const double turn = (sweep.end - sweep.start) * kDegree;
  const double base = (sweep.start + sweep.rotation) * kDegree;
  const auto [cx, cy] = sweep.centre;
  const auto corner = [&](int index, const gradient::PdfStop& a, const gradient::PdfStop& b,
                          double f) {
    cairo_mesh_pattern_set_corner_color_rgba(
        mesh, static_cast<unsigned>(index), (a.rgb[0] + (b.rgb[0] - a.rgb[0]) * f) / 255.0,
        (a.rgb[1] + (b.rgb[1] - a.rgb[1]) * f) / 255.0,
        (a.rgb[2] + (b.rgb[2] - a.rgb[2]) * f) / 255.0, a.opacity + (b.opacity - a.opacity) * f);
  };
  for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
    const auto& a = stops[i];
    const auto& b = stops[i + 1];
    const double span = (b.offset - a.offset) * turn;
    // Two stops at the same offset make a hard colour edge and need no wedge. Written as a
    // negation, the test also skips a span that is not a number.
    if (!(std::abs(span) > 1e-9)) continue;
    // A span of 200° gives ceil(2.22) = 3 wedges of about 66.7° each. Short arcs are needed
    // because a single cubic curve follows a circle closely only over a limited angle.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(span) / (90 * kDegree))));
    for (int k = 0; k < pieces; ++k) {
      const double f0 = double(k) / pieces, f1 = double(k + 1) / pieces;
      const double t0 = base + (a.offset * turn) + span * f0;
      const double t1 = base + (a.offset * turn) + span * f1;
      // This is the usual handle length for a circular arc drawn as a cubic curve, about 0.552 ×
      // reach for 90°. It takes the sign of the angle, so the handles point along the arc in
      // either direction.
      const double h = 4.0 / 3.0 * std::tan((t1 - t0) / 4) * reach;
      const double x0 = cx + reach * std::cos(t0), y0 = cy + reach * std::sin(t0);
      const double x1 = cx + reach * std::cos(t1), y1 = cy + reach * std::sin(t1);
      cairo_mesh_pattern_begin_patch(mesh);
      // The patch has four corners but the first and the last both lie on the centre, which makes
      // it a wedge.
      cairo_mesh_pattern_move_to(mesh, cx, cy);
      cairo_mesh_pattern_line_to(mesh, x0, y0);
      cairo_mesh_pattern_curve_to(mesh, x0 - h * std::sin(t0), y0 + h * std::cos(t0),
                                  x1 + h * std::sin(t1), y1 - h * std::cos(t1), x1, y1);
      cairo_mesh_pattern_line_to(mesh, cx, cy);
      // Corners 0 and 1 take the colour at the wedge's start and corners 2 and 3 that at its end,
      // so the colour changes with the angle and not with the distance from the centre.
      corner(0, a, b, f0);
      corner(1, a, b, f0);
      corner(2, a, b, f1);
      corner(3, a, b, f1);
      cairo_mesh_pattern_end_patch(mesh);
    }
  }
  return mesh;
}

// The cairo pattern of a PDF gradient paint that covers `area`; null for a solid paint.
cairo_pattern_t* pattern_of(const gradient::PdfPaint& paint, const std::array<double, 4>& area) {
  // The caller owns the pattern and must destroy it.
  cairo_pattern_t* p = nullptr;
  if (const auto* l = std::get_if<gradient::Linear>(&paint)) {
    p = cairo_pattern_create_linear(l->start[0], l->start[1], l->end[0], l->end[1]);
    add_stops(p, l->stops);
  } else if (const auto* r = std::get_if<gradient::Radial>(&paint)) {
    // Both circles share the centre and the inner one has radius 0, so the colour depends only on
    // the distance from the centre.
    p = cairo_pattern_create_radial(r->centre[0], r->centre[1], 0, r->centre[0], r->centre[1],
                                    r->radius);
    add_stops(p, r->stops);
  } else if (const auto* w = std::get_if<gradient::Sweep>(&paint)) {
    // A mesh paints nothing outside its patches, so unlike the padded gradients below it has to be
    // built large enough for the area.
    return sweep_mesh(*w, reach_of(w->centre, area));
  } else {
    return nullptr;
  }
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  return p;
}

// Fills or strokes the path that `trace` makes with `paint` at `alpha`, a gradient at an alpha
// below 1 inside a group painted with that alpha.
template <class Trace>
void paint_path(cairo_t* cr, const gradient::PdfPaint& paint, double alpha,
                const std::array<double, 4>& area, bool stroke, Trace&& trace) {
  const auto draw = [&] { stroke ? cairo_stroke(cr) : cairo_fill(cr); };
  if (const auto* solid = std::get_if<gradient::Solid>(&paint)) {
    // A path with no segments draws nothing. The solid case needs no group, since its alpha goes
    // straight into the source colour.
    if (!trace()) return;
    cairo_set_source_rgba(cr, solid->rgb[0] / 255.0, solid->rgb[1] / 255.0, solid->rgb[2] / 255.0,
                          unit(alpha));
    return draw();
  }
  cairo_pattern_t* pattern = pattern_of(paint, area);
  if (pattern == nullptr) return;
  const bool faded = unit(alpha) < 1;
  // cairo can paint with an alpha but has no fill or stroke that takes one, and the gradient's
  // stops already carry their own opacities. The group is popped even when the path is empty, so
  // that pushes and pops stay balanced.
  if (faded) cairo_push_group(cr);
  if (trace()) {
    cairo_set_source(cr, pattern);
    draw();
  }
  if (faded) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, unit(alpha));
  }
  // cairo_set_source took its own reference, so this one is released whether or not the path was
  // drawn.
  cairo_pattern_destroy(pattern);
}

}  // namespace

// An empty result covers Normal and PassThrough as well as modes that have no operator here, so
// needs_backdrop tells those cases apart itself while wrapped paints them all with the plain over
// operator.
std::optional<cairo_operator_t> pdf_blend(BlendMode mode) {
  switch (mode) {
    case BlendMode::Darken: return CAIRO_OPERATOR_DARKEN;
    case BlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::ColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::Lighten: return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
    case BlendMode::ColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::Overlay: return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::SoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::Difference: return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::Exclusion: return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::Hue: return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::Saturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::Color: return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    default: return std::nullopt;
  }
}

EditingDataPlan editing_data_plan(const corvanthel_doc::Document& document) {
  // The side past which the editing data's layer data is a PSB file.
  constexpr std::uint32_t kMostPsdSide = 30000;
  EditingDataPlan plan;
  // One long side is enough: 30000 × 30000 is still a PSD, while 30001 × 10 is a PSB. The flag is
  // set even when the mode is refused below.
  plan.psb = document.size.width > kMostPsdSide || document.size.height > kMostPsdSide;
  using corvanthel_color::ColorMode;
  switch (document.mode) {
    case ColorMode::Grayscale:
    case ColorMode::Rgb:
    case ColorMode::Cmyk:
    case ColorMode::Lab: break;
    case ColorMode::Bitmap:
    case ColorMode::Indexed:
    case ColorMode::Multichannel:
    case ColorMode::Duotone:
      plan.refusal =
          IoError::unsupported(fmt::format("PDF: {} documents can't keep Duruzuvaz editing data",
                                           corvanthel_color::name(document.mode)));
      break;
  }
  return plan;
}

// Tells whether the layer's result depends on the pixels beneath it in a way PDF can't express.
// The search goes into groups, so one visible adjustment deep inside makes the whole top-level
// group answer true. The layer's own visibility is left to the caller.
bool needs_backdrop(const Layer& layer) {
  if (std::holds_alternative<corvanthel_doc::adjust::Adjustment>(layer.content.kind)) return true;
  if (layer.blend != BlendMode::Normal && layer.blend != BlendMode::PassThrough &&
      !pdf_blend(layer.blend))
    return true;
  if (const auto* g = layer.content.as_group())
    return std::any_of(g->children.begin(), g->children.end(),
                       [](const Layer& c) { return c.visible && needs_backdrop(c); });
  return false;
}

// Decides by what the layer carries, not by how it looks: an effect, a pixel mask, blend-if
// settings or excluded channels send it to the compositor. A true answer is not final for text,
// which content may still draw as an image when live_text declines.
bool drawn_natively(const Layer& layer) {
  if (has_enabled_effect(layer) || layer.mask) return false;
  if (layer.vector_mask && layer.vector_mask->enabled) {
    const auto& m = *layer.vector_mask;
    // Only a full, hard-edged and uninverted vector mask can become a cairo clip. The negated
    // comparison also refuses a density that is not a number.
    if (!(m.density >= 1) || m.feather > 0 || m.path.inverted) return false;
    for (const auto& s : m.path.subpaths)
      if (s.op != corvanthel_vector::PathOp::Combine) return false;
  }
  if (!layer.blend_if.is_default() || layer.excluded_channels != 0) return false;
  const auto& kind = layer.content.kind;
  // Pixels count as native because an image is their natural form in a PDF. A group is accepted
  // whatever it holds, since layers judges its children one by one when it gets to them.
  if (std::holds_alternative<corvanthel_raster::Surface>(kind) ||
      std::holds_alternative<corvanthel_doc::LayerContent::Group>(kind) ||
      std::holds_alternative<corvanthel_doc::text::TextLayer>(kind))
    return true;
  if (const auto* fill = std::get_if<corvanthel_vector::Fill>(&kind))
    return !is_diamond(*fill) && !is_pattern(*fill);
  if (const auto* shape = std::get_if<corvanthel_vector::ShapeLayer>(&kind)) {
    if (shape->fill && (is_diamond(*shape->fill) || is_pattern(*shape->fill))) return false;
    // cairo centres a stroke on its path, so inside and outside strokes are left to the
    // compositor.
    if (shape->stroke && (is_diamond(shape->stroke->paint) || is_pattern(shape->stroke->paint) ||
                          shape->stroke->align != corvanthel_vector::StrokeAlign::Center))
      return false;
    if (shape->path.inverted) return false;
    // Subpaths that subtract or intersect would need path geometry that a fill rule alone can't
    // give.
    return std::all_of(shape->path.subpaths.begin(), shape->path.subpaths.end(),
                       [](const auto& s) { return s.op == corvanthel_vector::PathOp::Combine; });
  }
  return false;
}

// Replaces the current path and returns whether it got at least one segment. On false a bare
// starting point may remain, and callers draw nothing.
bool trace_subpaths(cairo_t* cr, std::span<const corvanthel_vector::Subpath> subpaths) {
  cairo_new_path(cr);
  bool any = false;
  for (const auto& s : subpaths) {
    const std::size_t n = s.knots.size();
    if (n == 0) continue;
    cairo_move_to(cr, static_cast<float>(s.knots[0].anchor.x),
                  static_cast<float>(s.knots[0].anchor.y));
    // A closed subpath has one more segment, back to its first knot: 4 knots give 4 segments when
    // closed and 3 when open. The index wraps with % n for that last one. A single open knot gives
    // none.
    const std::size_t segments = s.closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
      const auto& a = s.knots[i];
      const auto& b = s.knots[(i + 1) % n];
      // A segment whose handles sit on its anchors is a line: written as one, the page content
      // is shorter and reads the same.
      if (a.out_ctrl == a.anchor && b.in_ctrl == b.anchor) {
        cairo_line_to(cr, static_cast<float>(b.anchor.x), static_cast<float>(b.anchor.y));
        any = true;
        continue;
      }
      cairo_curve_to(cr, static_cast<float>(a.out_ctrl.x), static_cast<float>(a.out_ctrl.y),
                     static_cast<float>(b.in_ctrl.x), static_cast<float>(b.in_ctrl.y),
                     static_cast<float>(b.anchor.x), static_cast<float>(b.anchor.y));
      any = true;
    }
    if (s.closed) cairo_close_path(cr);
  }
  return any;
}

namespace {

// cairo keeps font faces in its own caches after their last user lets go, so a FreeType face
// must live until cairo destroys the font face made from it: the face and the bytes it reads
// are freed by the font face's own destroy callback. The FreeType library is opened once and
// kept for the process; faces are opened and closed under one lock, as FreeType asks.
struct FaceKeep {
  FT_Face ft = nullptr;
  corvanthel_base::SharedBytes data;
};
// cairo identifies user data by the address of the key, so the contents do not matter but there
// must be only this one object.
const cairo_user_data_key_t kFaceKeepKey{};

std::mutex& freetype_lock() {
  static std::mutex lock;
  return lock;
}

// The result of the first call is kept, including a failure, so later calls do not try to start
// FreeType again.
FT_Library freetype_library() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    return FT_Init_FreeType(&lib) == 0 ? lib : nullptr;
  }();
  return library;
}

// cairo calls this when the last reference to the font face goes, which can happen inside
// cairo_font_face_destroy. The FreeType lock is not recursive, so no caller may hold it at that
// point. The face is closed before its bytes are freed, because FreeType reads a memory face from
// the bytes it was given.
void release_face(void* keep) {
  auto* k = static_cast<FaceKeep*>(keep);
  {
    const std::lock_guard hold(freetype_lock());
    FT_Done_Face(k->ft);
  }
  delete k;
}

}  // namespace

// One cached face with the three values it is found by. The entry owns one reference to the face.
struct FontStore::Entry {
  std::uint64_t data_id = 0;
  std::uint32_t index = 0;
  corvanthel_base::SharedBytes data;
  cairo_font_face_t* face = nullptr;
};

// Only the store's own references are dropped, so a face still used elsewhere lives on.
FontStore::~FontStore() {
  for (Entry* e : entries_) {
    if (e->face != nullptr) cairo_font_face_destroy(e->face);
    delete e;
  }
}

FontStore& FontStore::process() {
  // Never destroyed: the faces' destroy callbacks take the FreeType lock, which may be gone
  // at exit.
  static FontStore* store = new FontStore();
  return *store;
}

std::size_t FontStore::size() const {
  const std::lock_guard hold(lock_);
  return entries_.size();
}

// The entries run from the least to the most recently used. With A, B, C held, asking for B gives
// A, C, B, and a new face at a capacity of 3 then pushes out A. The caller receives a reference of
// its own and must destroy it. The result is null when the data is empty or can't be opened.
cairo_font_face_t* FontStore::face(std::uint64_t data_id, const corvanthel_base::SharedBytes& data,
                                   std::uint32_t index) {
  const std::lock_guard hold(lock_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    Entry* e = *it;
    if (e->data_id != data_id || e->index != index || e->data != data) continue;
    entries_.erase(it);
    entries_.push_back(e);
    return cairo_font_face_reference(e->face);
  }
  if (!data || data->empty()) return nullptr;
  FT_Library library = freetype_library();
  if (library == nullptr) return nullptr;
  auto keep = std::make_unique<FaceKeep>();
  keep->data = data;
  {
    // The FreeType lock covers only the opening and ends with this block, because the cairo calls
    // below may run release_face, which takes it again.
    const std::lock_guard ft(freetype_lock());
    if (FT_New_Memory_Face(library, data->data(), static_cast<FT_Long>(data->size()),
                           static_cast<FT_Long>(index), &keep->ft) != 0)
      return nullptr;
  }
  cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(keep->ft, 0);
  // From here the font face owns the keep. If that handover fails cairo will not call
  // release_face, so it is called by hand after the font face is gone.
  if (cairo_font_face_set_user_data(face, &kFaceKeepKey, keep.get(), release_face) !=
      CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    release_face(keep.release());
    return nullptr;
  }
  keep.release();
  // The face used longest ago goes; cairo keeps it for the exports that still draw with it.
  if (entries_.size() >= capacity_) {
    cairo_font_face_destroy(entries_.front()->face);
    delete entries_.front();
    entries_.erase(entries_.begin());
  }
  entries_.push_back(new Entry{data_id, index, data, face});
  // The store keeps the reference from creation and the caller gets a second one.
  return cairo_font_face_reference(face);
}

// Each face was taken from the store with one reference, which is given back here.
FontUse::~FontUse() {
  for (const Held& h : held_) cairo_font_face_destroy(h.face);
}

// The pointer returned is borrowed and stays valid as long as this object. Looking here first
// means that one export keeps to the same face even if the store has dropped it in the meantime. A
// failure is not remembered, so the next request asks the store again.
cairo_font_face_t* FontUse::face(std::uint64_t data_id, const corvanthel_base::SharedBytes& data,
                                 std::uint32_t index) {
  for (const Held& h : held_)
    if (h.data_id == data_id && h.index == index && h.data == data) return h.face;
  cairo_font_face_t* face = store_.face(data_id, data, index);
  if (face != nullptr) held_.push_back({data_id, index, data, face});
  return face;
}

// Returns false when the text must be drawn from pixels. Every such return comes before the first
// drawing call, so content can fall back to an image without leaving half the text on the page.
bool Writer::live_text(cairo_t* cr, const corvanthel_doc::text::TextLayer& text) {
  if (text.warp || text.path || text.orientation != corvanthel_doc::text::Orientation::Horizontal)
    return false;
  corvanthel_text::layout::TextLayout laid;
  {
    // The shared text engine stays locked for the font check and the layout and is released before
    // any drawing.
    auto [lock, engine] = corvanthel_text::shared();
    if (text.cache)
      for (const auto& [len, style] : text.char_runs()) {
        const std::optional<std::string_view> ps =
            style.postscript_name ? std::optional<std::string_view>(*style.postscript_name)
                                  : std::nullopt;
        if (!engine.fonts.renders_as_named(style.font_family, ps)) return false;
      }
    const float r = doc_.resolution_dpi;
    // The resolution is held at 1 or more, and one that is not finite counts as 1.
    laid = engine.layouter.layout(engine.fonts, text, std::isfinite(r) ? std::max(r, 1.0f) : 1.0f);
  }
  // Runs of one face and style on one baseline.
  struct Run {
    std::size_t begin, end;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < laid.glyphs.size();) {
    std::size_t j = i + 1;
    const auto& g0 = laid.glyphs[i];
    // Each glyph is compared with the first of its run, not with its neighbour, so small
    // differences in height can't add up along the line.
    while (j < laid.glyphs.size() && laid.glyphs[j].face == g0.face &&
           laid.glyphs[j].style == g0.style && std::abs(laid.glyphs[j].y - g0.y) < 0.01f)
      ++j;
    // A run whose face or style index lies outside the layout's lists is left out, so the lookups
    // below need no check.
    if (g0.face < laid.faces.size() && g0.style < laid.styles.size()) runs.push_back({i, j});
    i = j;
  }
  std::vector<cairo_font_face_t*> faces;
  // All faces are fetched before anything is drawn, and faces[r] belongs to runs[r].
  for (const Run& run : runs) {
    const auto& f = laid.faces[laid.glyphs[run.begin].face];
    cairo_font_face_t* face = fonts_.face(f.data_id, f.data, f.index);
    if (face == nullptr) return false;
    faces.push_back(face);
  }
  // The text range each glyph shows: its line by baseline, then the cluster under its x.
  const auto range_of =
      [&](const corvanthel_text::layout::PlacedGlyph& g) -> std::pair<std::size_t, std::size_t> {
    // The line is the first whose baseline lies within half a unit of the glyph. A zero-width
    // cluster is given a width of 0.01 so that it can still be matched. When nothing matches, the
    // empty range {0, 0} marks the glyph as having no text.
    for (std::size_t l = 0; l < laid.lines.size(); ++l) {
      if (std::abs(laid.lines[l].baseline - g.y) > 0.5f) continue;
      for (const auto& c : laid.clusters)
        if (c.line == l && c.x - 0.01f <= g.x && g.x < c.x + std::max(c.advance, 0.01f))
          return {c.start, c.end};
      break;
    }
    return {0, 0};
  };
  cairo_save(cr);
  const auto& m = text.transform.m;
  cairo_matrix_t placed{static_cast<float>(m[0]), static_cast<float>(m[1]),
                        static_cast<float>(m[2]), static_cast<float>(m[3]),
                        static_cast<float>(m[4]), static_cast<float>(m[5])};
  cairo_transform(cr, &placed);
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const Run& run = runs[r];
    const auto& f = laid.faces[laid.glyphs[run.begin].face];
    const auto& style = laid.styles[laid.glyphs[run.begin].style];
    cairo_set_font_face(cr, faces[r]);
    cairo_set_font_size(cr, std::max(f.size, 0.01f));
    const auto rgba = style.color.to_rgba8();
    // The layer's fill opacity is folded into the text colour: an alpha of 128 at a fill opacity
    // of 0.5 gives about 0.25. The layer's opacity is applied later by wrapped.
    cairo_set_source_rgba(cr, rgba[0] / 255.0, rgba[1] / 255.0, rgba[2] / 255.0,
                          unit(static_cast<double>(rgba[3]) / 255.0 * text_fill_opacity_));
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
    std::size_t first = std::string::npos, last = 0;
    bool ordered = true;
    std::pair<std::size_t, std::size_t> previous{0, 0};
    for (std::size_t i = run.begin; i < run.end; ++i) {
      const auto& g = laid.glyphs[i];
      glyphs.push_back({g.glyph, g.x, g.y});
      const auto range = range_of(g);
      // Neighbouring glyphs that show the same text, such as a letter and its separate accent,
      // share one cluster. Its text length must be counted once only, so just the glyph count
      // grows.
      if (i > run.begin && range == previous && !clusters.empty()) {
        ++clusters.back().num_glyphs;
        continue;
      }
      // cairo needs clusters that cover the text without gaps and in order. Ranges 0–1, 1–3 and
      // 3–4 qualify and give lengths 1, 2 and 1. A jump backwards, as in right-to-left text, or an
      // empty range does not.
      if (range.second <= range.first || (first != std::string::npos && range.first != last))
        ordered = false;
      if (first == std::string::npos) first = range.first;
      last = range.second;
      clusters.push_back({static_cast<int>(range.second - range.first), 1});
      previous = range;
    }
    // With ordered clusters the text goes along with the glyphs, which is what lets a PDF reader
    // select and search it. Otherwise only the glyphs are drawn and they look the same.
    if (ordered && first != std::string::npos && last <= text.text.size())
      cairo_show_text_glyphs(cr, text.text.data() + first, static_cast<int>(last - first),
                             glyphs.data(), static_cast<int>(glyphs.size()), clusters.data(),
                             static_cast<int>(clusters.size()), cairo_text_cluster_flags_t{});
    else
      cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
  }
  cairo_restore(cr);
  return true;
}

template <class F>
void Writer::wrapped(cairo_t* cr, const Layer& layer, F&& draw) {
  const auto op = pdf_blend(layer.blend);
  const bool faded = layer.opacity < 1;
  // Without a blend operator or a reduced opacity no group is needed, and the content is drawn
  // straight onto the target.
  if (!op && !faded) return draw();
  cairo_push_group(cr);
  draw();
  cairo_pop_group_to_source(cr);
  // The operator is set after the pop because popping a group restores the earlier drawing state.
  // It is put back to over afterwards, since the drawing code elsewhere sets no operator and
  // relies on that default.
  cairo_set_operator(cr, op.value_or(CAIRO_OPERATOR_OVER));
  cairo_paint_with_alpha(cr, faded ? unit(layer.opacity) : 1.0);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// The first layer is the base of the unit. Layers made of pixels pass false for counted, because
// becoming an image costs them nothing and needs no notice.
void Writer::as_image(cairo_t* cr, std::span<const Layer> unit_layers, bool counted) {
  if (unit_layers.empty()) return;
  if (counted) ++count_;
  std::vector<Layer> copies(unit_layers.begin(), unit_layers.end());
  // The wrapper applies the first layer's blend and opacity on the page.
  copies.front().blend =
      copies.front().content.as_group() != nullptr ? BlendMode::PassThrough : BlendMode::Normal;
  // Left in the copy, an opacity of 0.5 would be applied once by the compositor and again by
  // wrapped, ending at 0.25. Masks, effects and fill opacity stay in the copy and are rendered
  // into the image.
  copies.front().opacity = 1;
  wrapped(cr, unit_layers.front(), [&] { image_of(cr, copies); });
}

void Writer::image_of(cairo_t* cr, std::span<const Layer> layers) {
  // The copy keeps the document's size, mode and other settings, so the compositor renders these
  // layers as it would in the whole document.
  corvanthel_doc::Document copy = doc_;
  copy.layers = corvanthel_doc::LayerList(std::vector<Layer>(layers.begin(), layers.end()));
  const auto canvas = corvanthel_geom::Rect::from_size(0, 0, doc_.size.width, doc_.size.height);
  const auto buffer = corvanthel_compose::render_tiled(copy, canvas, 256);
  const auto rgba = buffer.to_rgba8();
  const auto w = static_cast<std::int64_t>(buffer.width());
  const auto h = static_cast<std::int64_t>(buffer.height());
  // The box starts inside out and grows around the pixels that are not fully transparent. If there
  // are none it stays inverted and nothing is drawn. In a 1000 × 800 document with content in
  // columns 100–299 and rows 50–149, the image is 200 × 100 and is placed at (100, 50).
  std::int64_t c0 = w, c1 = 0, r0 = h, r1 = 0;
  for (std::int64_t y = 0; y < h; ++y)
    for (std::int64_t x = 0; x < w; ++x)
      if (rgba[std::size_t((y * w + x) * 4 + 3)] != 0) {
        c0 = std::min(c0, x);
        c1 = std::max(c1, x + 1);
        r0 = std::min(r0, y);
        r1 = y + 1;
      }
  if (c1 <= c0 || r1 <= r0) return;
  const int iw = static_cast<int>(c1 - c0), ih = static_cast<int>(r1 - r0);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, iw, ih);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) return cairo_surface_destroy(image);
  cairo_surface_flush(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < ih; ++y) {
    // Rows are found by cairo's stride, which may be longer than the pixels of a row.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < iw; ++x) {
      const std::uint8_t* p = &rgba[std::size_t(((r0 + y) * w + c0 + x) * 4)];
      const std::uint32_t a = p[3];
      // The colour is multiplied by the alpha and rounded: 200 at alpha 128 gives (25600 + 127) /
      // 255 = 100. Packing whole 32-bit words gives the byte order cairo expects on any machine.
      const auto pre = [&](std::uint32_t c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
    }
  }
  // cairo must be told that the pixels were written behind its back, just as the flush above had
  // to come before touching them.
  cairo_surface_mark_dirty(image);
  cairo_save(cr);
  cairo_translate(cr, double(c0 + buffer.rect.x0), double(r0 + buffer.rect.y0));
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(image);
}

// A clipping base and the clipped layers right after it form one unit: A, clipped B, clipped C and
// D give {A, B, C} and {D}. The list runs from bottom to top, so drawing in order stacks the
// layers correctly.
void Writer::layers(cairo_t* cr, std::span<const Layer> list) {
  for (std::size_t i = 0; i < list.size();) {
    std::size_t end = i + 1;
    if (!list[i].clipped)
      while (end < list.size() && list[end].clipped) ++end;
    const auto unit_layers = list.subspan(i, end - i);
    i = end;
    const Layer& base = unit_layers.front();
    // A hidden base hides the layers clipped to it as well, since the whole unit is skipped.
    if (!base.visible) continue;
    // Clipping to another layer's pixels is left to the compositor, so one visible clipped layer
    // makes the unit a single image. If all clipped layers are hidden, the base is treated as if
    // it stood alone.
    if (std::any_of(unit_layers.begin() + 1, unit_layers.end(),
                    [](const Layer& l) { return l.visible; })) {
      as_image(cr, unit_layers, true);
      continue;
    }
    if (!drawn_natively(base)) {
      as_image(cr, unit_layers.first(1), true);
      continue;
    }
    if (base.vector_mask && base.vector_mask->enabled) {
      cairo_save(cr);
      // A vector mask with no segments lets nothing through, so the layer is not drawn.
      if (!trace_subpaths(cr, base.vector_mask->path.subpaths)) {
        cairo_restore(cr);
        continue;
      }
      cairo_set_fill_rule(cr,
                          base.vector_mask->path.fill_rule == corvanthel_vector::FillRule::EvenOdd
                              ? CAIRO_FILL_RULE_EVEN_ODD
                              : CAIRO_FILL_RULE_WINDING);
      // The clip holds until the restore below, so each save needs its restore on every way out,
      // including the early one above.
      cairo_clip(cr);
      content(cr, base);
      cairo_restore(cr);
    } else {
      content(cr, base);
    }
  }
}

// Draws one layer by its kind. Visibility, clipped layers and the vector mask have been dealt with
// by layers, and blend and opacity are applied here through wrapped.
void Writer::content(cairo_t* cr, const Layer& layer) {
  const auto& kind = layer.content.kind;
  if (std::holds_alternative<corvanthel_raster::Surface>(kind))
    return as_image(cr, std::span(&layer, 1), false);
  if (const auto* group = layer.content.as_group()) {
    const std::vector<Layer> children(group->children.begin(), group->children.end());
    const auto draw_children = [&] {
      if (!group->artboard) return layers(cr, children);
      const auto& r = group->artboard->rect;
      cairo_save(cr);
      cairo_rectangle(cr, float(r.x0), float(r.y0), float(std::max(r.x1 - r.x0, 0)),
                      float(std::max(r.y1 - r.y0, 0)));
      // The path is kept after clipping so that the same rectangle can be filled with the
      // background.
      cairo_clip_preserve(cr);
      const auto& bg = group->artboard->background.kind;
      std::optional<std::array<double, 4>> paint;
      if (std::holds_alternative<corvanthel_doc::comps::ArtboardBackground::White>(bg))
        paint = std::array<double, 4>{1, 1, 1, 1};
      else if (std::holds_alternative<corvanthel_doc::comps::ArtboardBackground::Black>(bg))
        paint = std::array<double, 4>{0, 0, 0, 1};
      else if (const auto* c = std::get_if<corvanthel_doc::comps::ArtboardBackground::Custom>(&bg))
        if (c->color.alpha > 0) paint = rgba_of(c->color);
      if (paint) {
        cairo_set_source_rgba(cr, (*paint)[0], (*paint)[1], (*paint)[2], (*paint)[3]);
        cairo_fill(cr);
      }
      // When the background is transparent there was no fill to use up the rectangle, and it would
      // otherwise join the next path.
      cairo_new_path(cr);
      layers(cr, children);
      cairo_restore(cr);
    };
    // The children of a pass-through group blend with what is already on the page, which works
    // only when they are drawn without a group of their own. A reduced opacity or an artboard
    // rules this out.
    if (!group->artboard && layer.blend == BlendMode::PassThrough && layer.opacity >= 1)
      return draw_children();
    return wrapped(cr, layer, [&] {
      // wrapped opens no group for a normal, opaque layer, so the isolation is made here. Without
      // it the children's blend modes would reach the page below.
      cairo_push_group(cr);
      draw_children();
      cairo_pop_group_to_source(cr);
      cairo_paint(cr);
    });
  }
  if (const auto* fill = std::get_if<corvanthel_vector::Fill>(&kind)) {
    const auto canvas = corvanthel_geom::Rect::from_size(0, 0, doc_.size.width, doc_.size.height);
    const std::array<double, 4> area{0, 0, double(doc_.size.width), double(doc_.size.height)};
    std::optional<gradient::PdfPaint> paint;
    double colour_alpha = 1;
    if (const auto* solid = std::get_if<corvanthel_vector::Fill::Solid>(&fill->kind)) {
      const auto c = rgba_of(solid->color);
      // rgba_of returns multiples of 1 / 255, so this gives back the exact bytes. The alpha is
      // carried separately in colour_alpha because the solid paint holds only a colour.
      paint = gradient::Solid{{static_cast<std::uint8_t>(std::lround(c[0] * 255)),
                               static_cast<std::uint8_t>(std::lround(c[1] * 255)),
                               static_cast<std::uint8_t>(std::lround(c[2] * 255))}};
      colour_alpha = c[3];
    } else {
      paint = gradient::fill_paint(*fill, corvanthel_compose::fill_frame(layer, canvas));
    }
    // Gradients PDF cannot reproduce are drawn from their pixels.
    if (!paint) return as_image(cr, std::span(&layer, 1), true);
    // An alpha of 0.5 at a fill opacity of 0.5 gives 0.25, and the layer's opacity then applies on
    // top of that in wrapped.
    const double alpha = colour_alpha * layer.fill_opacity;
    return wrapped(cr, layer, [&] {
      paint_path(cr, *paint, alpha, area, false, [&] {
        cairo_rectangle(cr, 0, 0, doc_.size.width, doc_.size.height);
        return true;
      });
    });
  }
  if (const auto* shape = std::get_if<corvanthel_vector::ShapeLayer>(&kind)) {
    const auto bounds = shape->path.control_bounds();
    // A shape without points has no bounds to place a gradient in and nothing to draw.
    if (!bounds) return;
    const auto paint_of = [&](const corvanthel_vector::Fill& f) {
      return gradient::pdf_paint(f, *bounds);
    };
    return wrapped(cr, layer, [&] {
      // The path is traced anew for the fill and the stroke, because cairo_fill uses it up. The
      // stroke comes second and so lies over the fill.
      const auto trace = [&] { return trace_subpaths(cr, shape->path.subpaths); };
      // A fill or stroke whose gradient has no PDF form is left undrawn.
      if (shape->fill)
        if (const auto p = paint_of(*shape->fill)) {
          cairo_set_fill_rule(cr, shape->path.fill_rule == corvanthel_vector::FillRule::EvenOdd
                                      ? CAIRO_FILL_RULE_EVEN_ODD
                                      : CAIRO_FILL_RULE_WINDING);
          paint_path(cr, p->paint, p->opacity * layer.fill_opacity, *bounds, false, trace);
        }
      if (shape->stroke && shape->stroke->width > 0)
        if (const auto p = paint_of(shape->stroke->paint)) {
          const auto& st = *shape->stroke;
          cairo_set_line_width(cr, st.width);
          cairo_set_line_cap(cr, st.cap == corvanthel_vector::LineCap::Round ? CAIRO_LINE_CAP_ROUND
                                 : st.cap == corvanthel_vector::LineCap::Square
                                     ? CAIRO_LINE_CAP_SQUARE
                                     : CAIRO_LINE_CAP_BUTT);
          cairo_set_line_join(
              cr, st.join == corvanthel_vector::LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                  : st.join == corvanthel_vector::LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                  : CAIRO_LINE_JOIN_MITER);
          cairo_set_miter_limit(cr, std::max(st.miter_limit, 1.0f));
          std::vector<double> dashes;
          // Dashes and their offset are stored as multiples of the stroke width: a dash of 2 on a
          // stroke of width 3 is 6 units long.
          for (float d : st.dashes) dashes.push_back(double{d} * st.width);
          cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()),
                         double{st.dash_offset} * st.width);
          const double w = st.width;
          // Half of the stroke lies outside the path, so the area that a sweep gradient has to
          // reach is widened by the full width on each side. The gradient itself is still placed
          // by the path's own bounds.
          const std::array<double, 4> area{(*bounds)[0] - w, (*bounds)[1] - w, (*bounds)[2] + w,
                                           (*bounds)[3] + w};
          paint_path(cr, p->paint, p->opacity * layer.fill_opacity * st.opacity, area, true, trace);
          // There may be no group or saved state around this drawing, so the dashes are cleared by
          // hand; otherwise later strokes could inherit them.
          cairo_set_dash(cr, nullptr, 0, 0);
        }
      cairo_new_path(cr);
    });
  }
  if (const auto* text = std::get_if<corvanthel_doc::text::TextLayer>(&kind)) {
    bool drawn = false;
    // live_text receives only the text, not its layer, so the fill opacity is passed through this
    // member and must be set before the call.
    text_fill_opacity_ = layer.fill_opacity;
    // When live_text declines, the group painted here is empty and leaves the page as it was, and
    // the image below takes its place.
    wrapped(cr, layer, [&] { drawn = live_text(cr, *text); });
    if (drawn) return;
  }
  // Adjustments, smart objects and text PDF cannot hold are drawn from their pixels.
  as_image(cr, std::span(&layer, 1), true);
}

}  // namespace corvanthel_io::pdf::exporter

namespace corvanthel_io::pdf {

namespace {

// cairo hands over the file in pieces as it writes; closure is the bytes vector given when the
// surface was made.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// Holds the output together with the cairo objects that write to it. The destructor's body runs
// before the members are destroyed, so both the bytes and the fonts are still there while the
// surface is closed.
struct PdfOut {
  std::vector<std::uint8_t> bytes;
  // Holds the faces until after the surface, which embeds the fonts when it finishes.
  exporter::FontUse fonts{exporter::FontStore::process()};
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;

  PdfOut() {
    // The size of 1 × 1 is only a start: draw_page sets the real size for each page.
    surface = cairo_pdf_surface_create_for_stream(append_bytes, &bytes, 1, 1);
    cr = cairo_create(surface);
  }
  // The surface keeps the address of bytes, so a copy would write into the first object's vector
  // and destroy the same surface twice.
  PdfOut(const PdfOut&) = delete;
  PdfOut& operator=(const PdfOut&) = delete;
  ~PdfOut() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

corvanthel_base::Expected<void, IoError> draw_page(PdfOut& pdf,
                                                   const corvanthel_doc::Document& document,
                                                   std::vector<std::string>& notices) {
  const float r = document.resolution_dpi;
  // A PDF unit is 1 / 72 inch: at 300 dpi the scale is 0.24 and 3000 pixels become 720 units.
  // Without a usable resolution one pixel is one unit.
  const float s = std::isfinite(r) && r > 0 ? 72.0f / r : 1.0f;
  const float w = static_cast<float>(std::max(document.size.width, 1u)) * s;
  const float h = static_cast<float>(std::max(document.size.height, 1u)) * s;
  if (!(std::isfinite(w) && w > 0 && std::isfinite(h) && h > 0))
    return std::unexpected(IoError::unsupported("PDF: the page has no size"));
  // The size applies to the current page and must be set before anything is drawn on it.
  cairo_pdf_surface_set_size(pdf.surface, w, h);
  cairo_save(pdf.cr);
  cairo_scale(pdf.cr, s, s);
  exporter::Writer writer(document, pdf.fonts);
  const std::vector<corvanthel_doc::Layer> layers(document.layers.begin(), document.layers.end());
  if (document.mode == corvanthel_color::ColorMode::Rgb) {
    std::size_t backdrop = layers.size();
    // The search runs from the top down, so it stops at the highest layer that needs its backdrop.
    // With five layers and an adjustment at index 2, layers 0 to 2 become one image and 3 and 4
    // are drawn on top of it.
    for (std::size_t i = layers.size(); i-- > 0;)
      if (layers[i].visible && exporter::needs_backdrop(layers[i])) {
        backdrop = i;
        break;
      }
    if (backdrop < layers.size()) {
      writer.image_of(pdf.cr, std::span(layers).first(backdrop + 1));
      writer.layers(pdf.cr, std::span(layers).subspan(backdrop + 1));
    } else {
      writer.layers(pdf.cr, layers);
    }
  } else {
    // Only RGB documents are drawn layer by layer. The compositor turns any other mode into RGBA
    // pixels for the whole page.
    writer.image_of(pdf.cr, layers);
    notices.push_back(
        fmt::format("PDF: a {} document is saved as one image (its layers are in the editing data)",
                    corvanthel_color::name(document.mode)));
  }
  cairo_restore(pdf.cr);
  // This ends the page and leaves a blank one for the next document.
  cairo_show_page(pdf.cr);
  // The writer is made anew for each page, so the count covers this document alone.
  if (writer.count() > 0)
    notices.push_back(fmt::format(
        "PDF: {} layer(s) with no PDF equivalent (effects, masks, gradients, adjustments, …) "
        "saved as images",
        writer.count()));
  return {};
}

corvanthel_base::Expected<std::vector<std::uint8_t>, IoError> finish(PdfOut& pdf,
                                                                     std::string_view name) {
  if (!name.empty())
    cairo_pdf_surface_set_metadata(pdf.surface, CAIRO_PDF_METADATA_TITLE,
                                   std::string(name).c_str());
  // Metadata has to be set before the surface is finished, because no more can be written after
  // that.
  cairo_pdf_surface_set_metadata(pdf.surface, CAIRO_PDF_METADATA_CREATOR, "Ondrel");
  cairo_surface_finish(pdf.surface);
  // A cairo surface keeps its first error, so one check after the finish also catches errors it
  // met while drawing.
  if (const auto status = cairo_surface_status(pdf.surface); status != CAIRO_STATUS_SUCCESS)
    return std::unexpected(IoError::unsupported(
        fmt::format("PDF: can't write the file ({})", cairo_status_to_string(status))));
  // The vector may be moved out because the finished surface writes nothing more when it is
  // destroyed.
  return std::move(pdf.bytes);
}

}  // namespace

// Writes one page. Failure to draw or finish it ends the export, but trouble with the editing data
// never does.
corvanthel_base::Expected<ExportResult, IoError> export_layered(
    const corvanthel_doc::Document& document, bool keep_editing_data) {
  PdfOut pdf;
  std::vector<std::string> notices;
  if (auto drawn = draw_page(pdf, document, notices); !drawn)
    return std::unexpected(std::move(drawn.error()));
  auto bytes = finish(pdf, document.name);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // The editing data follows the plain file as an incremental update; when it cannot be
  // written, the plain file is kept and says why.
  if (keep_editing_data) {
    // The updated file comes back as a new vector, so the plain bytes stay whole until the
    // assignment and are still there to return on failure.
    auto updated = duruzuvaz::attach(*bytes, document, notices);
    if (updated)
      *bytes = std::move(*updated);
    else
      notices.push_back(
          fmt::format("{}; saved without Duruzuvaz editing data", to_string(updated.error())));
  }
  return ExportResult{std::move(*bytes), std::move(notices)};
}

// Writes one page per document in the order given and adds no editing data. If one page fails, the
// whole export fails.
corvanthel_base::Expected<ExportResult, IoError> export_pages(
    std::span<const corvanthel_doc::Document> documents, std::string_view name) {
  if (documents.empty()) return std::unexpected(IoError::unsupported("PDF: no pages to write"));
  PdfOut pdf;
  std::vector<std::string> notices;
  for (const auto& document : documents)
    if (auto drawn = draw_page(pdf, document, notices); !drawn)
      return std::unexpected(std::move(drawn.error()));
  // Only equal notices next to each other are merged: A, A, B, A becomes A, B, A. Pages that
  // report the same thing in a row thus give one line.
  notices.erase(std::unique(notices.begin(), notices.end()), notices.end());
  auto bytes = finish(pdf, name);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return ExportResult{std::move(*bytes), std::move(notices)};
}

}  // namespace corvanthel_io::pdf
