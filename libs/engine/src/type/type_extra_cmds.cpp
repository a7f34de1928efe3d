// The Type menu's further commands and their records.
#include "type/type_extra_cmds.hpp"

#include <fmt/format.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include "core/common_params.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/records/text.hpp"
#include "corvanthel_text/engine.hpp"
#include "corvanthel_text/render.hpp"
#include "corvanthel_text/warp.hpp"
#include "corvanthel_vector/compiled_shape.hpp"
#include "type/type_cmds.hpp"

namespace corvanthel_engine::type_extra_cmds {

// The keys of the Type menu's further commands.
namespace decls {

using namespace params;

// Turns Type menu actions into edits of the document. Most commands go through in_frame, whose
// body changes only the working layer's text data, while the frame renders it and commits one undo
// step. Commands that replace the layer's content, set the work path or touch many layers call
// Session::edit themselves and must do their own rendering. Rasterizing and creating a placeholder
// layer are passed on to other commands through forward. The predicates near the end say when a
// command is enabled, and `specs` binds them to run functions and grammars.
constexpr Decl kLayerOnly[] = {common::kLayer};
// Three states matter: true, false and absent. Absent makes toggle_opentype flip the current
// state, so this flag must not get a default value.
constexpr Decl kOn = flag("on").opt().noted("(default: toggle)");
constexpr Decl kRange = common::kRange.noted("(default all)");
constexpr Decl kToggle[] = {common::kLayer, kOn, kRange};
// Every word here must also be known to corvanthel_text::warp::psd_style, or warp_text rejects it
// as an unknown style.
constexpr std::string_view kWarpStyles[] = {
    "none", "arc",  "arcLower", "arcUpper", "arch",    "bulge",   "shellLower", "shellUpper",
    "flag", "wave", "fish",     "rise",     "fisheye", "inflate", "squeeze",    "twist"};
constexpr Decl kWarpStyle = choice("style", kWarpStyles, "arc");
// The numbers are the lower limit, the upper limit and the fallback. warp_text clamps a given bend
// to -100..100 and takes 50 when none is given.
constexpr Decl kBend = number("bend", -100, 100, 50);
constexpr Decl kHorizontal = number("horizontalDistortion", -100, 100, 0);
constexpr Decl kVertical = number("verticalDistortion", -100, 100, 0);
constexpr std::string_view kOrientations[] = {"horizontal", "vertical"};
constexpr Decl kOrientation = choice("orientation", kOrientations, "horizontal");
constexpr Decl kWarp[] = {common::kLayer, kWarpStyle, kBend, kHorizontal, kVertical, kOrientation};
constexpr Decl kMap = typed("map", R"({"Missing Family":"Installed Family"})").opt();
constexpr Decl kResolve[] = {kMap};
constexpr std::string_view kResolveNote = "(no map: list the missing families)";
constexpr Decl kAt = typed("at", "char").opt().noted("(default end)");
constexpr Decl kNew = flag("new", false).noted("(new paragraph text layer)");
constexpr Decl kLorem[] = {common::kLayer, kAt, kNew};
// The type size of a new placeholder layer: read, but left out of the grammar.
constexpr Decl kLoremSize = typed("size", "pt");

}  // namespace decls

namespace {

namespace vec = corvanthel_doc::vector;
using corvanthel_geom::Point;
using type_cmds::Frame;

// JSON has no NaN or infinity, so such a number is written as null.
json::Value number_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// The frame of these commands: the layer from "layer", no changed-region hint.
Result<json::Value> in_frame(Session& session, const RunCtx& run, const json::Value& params,
                             std::string_view label, const type_cmds::Body& body) {
  // The final `false` drops the changed-region hint, so the whole document counts as changed after
  // each of these commands.
  return type_cmds::with_text_layer(session, run, params, label, body, false);
}

// Runs another command through the dispatch, waiting for it when it started a job.
Result<json::Value> forward(Session& session, std::string_view id, const json::Value& params) {
  // Makes a command that may run as a job look synchronous: a Job is waited for and its result
  // returned, and anything else is taken to be Done. The caller's RunCtx is not handed on.
  auto r = session.dispatch(id, params, false);
  if (!r) return std::unexpected(std::move(r.error()));
  if (const auto* job = std::get_if<Job>(&*r)) return session.wait_job(job->id);
  return std::get<Done>(std::move(*r)).value;
}

// The ids of the type layers of `doc` in walk order.
std::vector<LayerId> text_layer_ids(const Document& doc) {
  // Returns ids rather than pointers, because an edit works on another copy of the document, where
  // a layer has to be looked up again.
  std::vector<LayerId> out;
  for (const auto& entry : doc.walk())
    if (std::holds_alternative<text::TextLayer>(entry.layer->content.kind))
      out.push_back(entry.layer->id);
  return out;
}

// Null both when the layer doesn't exist and when it isn't a type layer, so callers need a single
// test.
text::TextLayer* text_in(Document& doc, LayerId id) {
  corvanthel_doc::Layer* l = doc.layer_mut(id);
  return l ? std::get_if<text::TextLayer>(&l->content.kind) : nullptr;
}

// ---- anti-alias, orientation and OpenType ----

constexpr std::pair<text::AntiAlias, std::string_view> kAntiAlias[] = {
    {text::AntiAlias::None, "none"},       {text::AntiAlias::Sharp, "sharp"},
    {text::AntiAlias::Crisp, "crisp"},     {text::AntiAlias::Strong, "strong"},
    {text::AntiAlias::Smooth, "smooth"},   {text::AntiAlias::WindowsLcd, "windowsLcd"},
    {text::AntiAlias::Windows, "windows"},
};

// The index is a template argument so that each menu entry gets a plain function of its own. It
// selects a row of kAntiAlias: index 2 sets Crisp and reports "crisp". Reordering that table
// changes what the entries in `specs` do.
template <std::size_t I>
Result<json::Value> set_antialias(Session& session, const json::Value& params, const RunCtx& run) {
  return in_frame(session, run, params, "Anti-Alias", [](Frame& f) -> Result<json::Value> {
    f.text.antialias = kAntiAlias[I].first;
    return json::Object{{"antialias", kAntiAlias[I].second}};
  });
}

// Only the orientation value is set; the frame lays the text out anew afterwards. The position and
// the shape of the layer are left as they are.
template <bool Vertical>
Result<json::Value> set_orientation(Session& session, const json::Value& params,
                                    const RunCtx& run) {
  return in_frame(
      session, run, params, "Change Text Orientation", [](Frame& f) -> Result<json::Value> {
        f.text.orientation = Vertical ? text::Orientation::Vertical : text::Orientation::Horizontal;
        return json::Object{{"orientation", Vertical ? "vertical" : "horizontal"}};
      });
}

// The position in this list is the template argument of `toggle`, so index 2 is "dlig". New tags
// belong at the end, or the entries in `specs` have to be renumbered.
constexpr std::string_view kFeatureTags[] = {"liga", "calt", "dlig", "swsh", "onum",
                                             "salt", "titl", "ornm", "ordn", "frac"};

// The byte range of a toggle's "range": elements that are not non-negative integers count as 0.
std::pair<std::size_t, std::size_t> toggle_range(std::string_view t, const json::Value& params) {
  // Anything but an array of exactly two elements selects the whole text. The two ends may come in
  // either order: [5, 2] on "abcdefg" gives bytes 2 to 5. Indices past the end become the text's
  // length.
  const json::Value* r = params::value_of(params, decls::kRange);
  if (!r || !r->is_array() || r->as_array().size() != 2) return {0, t.size()};
  std::size_t b[2];
  for (std::size_t i = 0; i < 2; ++i) {
    const json::Value& v = r->as_array()[i];
    b[i] = type_cmds::byte_of_char(t, v.kind() == json::Kind::UInt ? v.as_uint() : 0);
  }
  return {std::min(b[0], b[1]), std::max(b[0], b[1])};
}

Result<json::Value> toggle_opentype(Session& session, const json::Value& params, const RunCtx& run,
                                    std::string_view tag) {
  // Without "on", the new state is the opposite of what the first character run of the active
  // layer has. The whole range then gets that one state, so mixed text becomes uniform instead of
  // each run being flipped. Text without runs switches the feature on.
  bool on = true;
  if (auto active = active_text(session)) {
    const auto runs = (*active)->char_runs();
    if (!runs.empty()) on = !feature_on(runs.front().second, tag);
  }
  on = params::given_flag(params, decls::kOn).value_or(on);
  return in_frame(
      session, run, params, "Change OpenType Feature", [&](Frame& f) -> Result<json::Value> {
        const auto [s, e] = toggle_range(f.text.text, params);
        type_cmds::style_range(f.text, s, e, [&](text::CharStyle& style) {
          // These two ligature features have flags of their own in the style; the other tags live
          // in the feature list. feature_on reads the same split, so both must change together.
          if (tag == "liga") {
            style.ligatures = on;
          } else if (tag == "dlig") {
            style.discretionary_ligatures = on;
          } else {
            // Removing the tag first keeps at most one entry for it, however often it is switched
            // on. Switching off leaves no entry at all rather than one with value 0.
            std::erase_if(style.features, [&](const text::FontFeature& x) { return x.tag == tag; });
            if (on) style.features.push_back({std::string(tag), 1});
          }
        });
        return json::Object{{"feature", tag}, {"on", on}};
      });
}

template <std::size_t I>
Result<json::Value> toggle(Session& session, const json::Value& params, const RunCtx& run) {
  return toggle_opentype(session, params, run, kFeatureTags[I]);
}

Result<json::Value> rasterize_type_layer(Session& session, const json::Value& params,
                                         const RunCtx&) {
  // Passes the parameters on unchanged, so the layer is chosen and checked by "type.rasterize".
  return forward(session, "type.rasterize", params);
}

// ---- point and paragraph conversion ----

bool is_center(text::TextAlign a) {
  return a == text::TextAlign::Center || a == text::TextAlign::JustifyCenter;
}
bool is_right(text::TextAlign a) {
  return a == text::TextAlign::Right || a == text::TextAlign::JustifyRight;
}
// The share of the box's size that lies before the alignment point: 0 for left, 0.5 for centre and
// 1 for right. The justified variants count by the side their name gives, and everything else
// counts as left.
double align_share(text::TextAlign a) { return is_center(a) ? 0.5 : is_right(a) ? 1.0 : 0.0; }

// Moves the origin by a distance in text space. The distance goes through the linear part first,
// so the move follows the layer's rotation and scale: with {2, 0, 0, 2, 10, 20}, a shift of (3, 4)
// moves the offset to (16, 28).
void shift_anchor(text::TextLayer& t, double dx, double dy) {
  auto& m = t.transform.m;
  m[4] += m[0] * dx + m[2] * dy;
  m[5] += m[1] * dx + m[3] * dy;
}

// Measures the point text, makes a box slightly larger than it, and moves the anchor so that the
// first line stays where it was. All the measuring is done before the layer's shape is changed.
Result<json::Value> to_paragraph(Session& session, const json::Value& params, const RunCtx& run) {
  return in_frame(
      session, run, params, "Convert to Paragraph Text", [](Frame& f) -> Result<json::Value> {
        text::TextLayer& t = f.text;
        if (t.path)
          return std::unexpected(EngineError::failed("type on a path can't be converted"));
        const float res = f.doc.resolution_dpi;
        const auto laid = layout(t, res);
        // The largest size in use sets the slack of the box. Starting from the layer's own size
        // covers text without runs.
        float size = t.size_pt;
        for (const auto& [len, style] : t.char_runs()) size = std::max(size, style.size_pt);
        const auto paras = t.paragraph_runs();
        const text::TextAlign align =
            paras.empty() ? text::TextAlign::Left : paras.front().second.align;
        // The first paragraph's indents take room inside the box, so their sum is added to its
        // length along the line; otherwise the text could wrap. A negative sum counts as 0.
        const double indent = paras.empty()
                                  ? 0.0
                                  : std::max(0.0, double(paras.front().second.start_indent_pt) +
                                                      paras.front().second.end_indent_pt);
        // Points become pixels at 72 points to the inch: 24 pt at 144 dpi gives 48.
        const double s = double(res) * size / 72.0, i = double(res) * indent / 72.0;
        double dx = 0, dy = 0, w = 0, h = 0;
        if (!laid.vertical) {
          // A layout without bounds, as for empty text, is given a square of the type size
          // standing on the baseline, so that the box still gets a usable size.
          const auto b = laid.bounds().value_or(
              corvanthel_text::layout::Rect{0.0f, -t.size_pt, t.size_pt, 0.0f});
          // Half the type size, but at least 4 pixels, is added as slack so that rounding doesn't
          // wrap a line that fitted exactly. With s = 48, no indent and text 100 wide, w is 24 +
          // 100 = 124.
          w = std::max(s / 2, 4.0) + i + std::max(double(b[2]) - b[0], 1.0);
          h = s / 2 + std::max(double(b[3]) - b[1], 1.0);
          // Puts the box's alignment point on the old anchor: a centred box 124 wide starts at
          // -62.
          dx = -w * align_share(align);
          // A trial layout on a copy finds where the first baseline falls inside such a box. If
          // the box top is at -30 and the baseline comes out at 5, dy is -35; the final box has
          // its baseline 35 below its top, which is back at the old anchor.
          text::TextLayer boxed = t;
          boxed.shape.value = text::TextShape::Box{float(dx), b[1], float(w), float(h)};
          const auto again = layout(boxed, res);
          const double first = again.lines.empty() ? 0.0 : again.lines.front().baseline;
          dy = b[1] - first;
        } else {
          // The bounds are in inline and block coordinates, so the first axis gives the height and
          // the second the width. Columns advance to the left, and dx puts the right edge of the
          // box (dx + w) at -b[1], the outer edge of the first column.
          const auto b = laid.line_bounds().value_or(
              corvanthel_text::layout::Rect{0.0f, float(-s / 2), float(s), float(s / 2)});
          h = std::max(s / 2, 4.0) + i + std::max(double(b[2]) - b[0], 1.0);
          w = s / 2 + std::max(double(b[3]) - b[1], 1.0);
          dy = -h * align_share(align);
          dx = -double(b[1]) - w;
        }
        // The box itself starts at (0, 0); its offset is put into the transform instead. The
        // returned "box" gives that offset relative to the old anchor, in text space.
        t.shape.value = text::TextShape::Box{0.0f, 0.0f, float(w), float(h)};
        shift_anchor(t, dx, dy);
        return json::Object{{"box", json::Array{number_or_null(dx), number_or_null(dy),
                                                number_or_null(w), number_or_null(h)}}};
      });
}

// Keeps the look of boxed text without the box: every automatic wrap becomes a real line break,
// and the anchor moves to where point text with the same alignment has its origin.
Result<json::Value> to_point(Session& session, const json::Value& params, const RunCtx& run) {
  return in_frame(
      session, run, params, "Convert to Point Text", [](Frame& f) -> Result<json::Value> {
        text::TextLayer& t = f.text;
        if (t.path)
          return std::unexpected(EngineError::failed("type on a path can't be converted"));
        const auto* box = std::get_if<text::TextShape::Box>(&t.shape.value);
        if (!box) return std::unexpected(EngineError::failed("already point text"));
        // A copy is needed, because setting the shape to Point below destroys the box that `box`
        // points to.
        const text::TextShape::Box frame = *box;
        const auto laid = layout(t, f.doc.resolution_dpi);
        // Where the first line sits, taken from the layout made before any change: a y position in
        // horizontal type and a block position in vertical type.
        const double g = laid.lines.empty() ? 0.0 : laid.lines.front().baseline;
        // A line that continues the paragraph of the line before it began at an automatic wrap.
        // With lines starting at 0, 12 and 20 in paragraphs 0, 0 and 1, only 12 gets a break,
        // since the text already has one before 20.
        std::vector<std::size_t> breaks;
        for (std::size_t k = 1; k < laid.lines.size(); ++k)
          if (laid.lines[k].paragraph == laid.lines[k - 1].paragraph)
            breaks.push_back(laid.lines[k].start);
        // Sorted and unique, so that no position gets two breaks and the loop below can run
        // strictly from the last to the first.
        std::sort(breaks.begin(), breaks.end());
        breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
        // Inserting from the end keeps the earlier byte offsets valid, as each insertion moves
        // only the text after it.
        for (auto it = breaks.rbegin(); it != breaks.rend(); ++it)
          type_cmds::replace_text(t, *it, *it, "\n");
        const auto paras = t.paragraph_runs();
        const text::TextAlign align =
            paras.empty() ? text::TextAlign::Left : paras.front().second.align;
        t.shape.value = text::TextShape::Point{};
        // The reverse of the shift in to_paragraph: a centred box at x = 0 and 124 wide moves the
        // anchor by 62. In vertical type the block position becomes a negative x.
        if (!laid.vertical)
          shift_anchor(t, frame.x + frame.width * align_share(align), g);
        else
          shift_anchor(t, -g, frame.y + frame.height * align_share(align));
        return json::Object{{"inserted", breaks.size()}};
      });
}

// ---- warp ----

Result<json::Value> warp_text(Session& session, const json::Value& params, const RunCtx& run) {
  const std::string name(params::read_word(params, decls::kWarpStyle));
  // Translates the parameter's word into the name stored in the layer. An unknown word fails
  // before any edit is started.
  const auto id = corvanthel_text::warp::psd_style(name);
  if (!id)
    return std::unexpected(
        type_cmds::bad("type.warpText", fmt::format("unknown warp style \"{}\"", name)));
  // Stays empty for "warpNone", and storing the empty value is how an existing warp is removed.
  std::optional<text::TextWarp> warp;
  if (*id != "warpNone") {
    // A given number is clamped to the limits of its declaration, and a missing one takes the
    // declaration's fallback.
    const auto amount = [&](const params::Decl& d) {
      return params::given_clamped(params, d).value_or(d.fallback);
    };
    warp = text::TextWarp{std::string(*id), amount(decls::kBend), amount(decls::kHorizontal),
                          amount(decls::kVertical),
                          params::read_word(params, decls::kOrientation) != "vertical"};
  }
  json::Value result = json::Object{{"warp", records::to_json(warp)}};
  // The body has nothing to report, so only a failure of the frame is passed on; on success the
  // warp described above is the result.
  auto done = in_frame(session, run, params, "Warp Text", [&](Frame& f) -> Result<json::Value> {
    f.text.warp = warp;
    return json::Value{};
  });
  if (!done) return done;
  return result;
}

// ---- type to path and shape ----

// Glyph outlines turned into contours of corner knots, quadratic controls raised to cubic ones.
class Contours {
 public:
  // Finishes the previous contour first, because an outline may start a new one without having
  // closed the last.
  void move(Point p) {
    finish();
    current_.push_back(vec::Knot::corner(p));
  }
  void line(Point p) { current_.push_back(vec::Knot::corner(p)); }
  // Raises the curve's degree by placing each cubic control two thirds of the way from its end
  // point to the quadratic one. From 0 to 6 with the control at 3, the new controls are at 2 and
  // 4. The first belongs to the knot before and the second to the new knot, so without an open
  // contour the segment is dropped.
  void quad(Point c, Point p) {
    if (current_.empty()) return;
    vec::Knot& k = current_.back();
    k.out_ctrl = {k.anchor.x + (c.x - k.anchor.x) * 2.0 / 3.0,
                  k.anchor.y + (c.y - k.anchor.y) * 2.0 / 3.0};
    current_.push_back(
        {p, {p.x + (c.x - p.x) * 2.0 / 3.0, p.y + (c.y - p.y) * 2.0 / 3.0}, p, false});
  }
  // The first control is stored on the previous knot and the second on the new one. The new knot's
  // outgoing control stays on its anchor until another curve follows.
  void cubic(Point c1, Point c2, Point p) {
    if (current_.empty()) return;
    current_.back().out_ctrl = c1;
    current_.push_back({p, c2, p, false});
  }
  // Closes the open contour: a last knot on the first one folds into it.
  void finish() {
    // Takes the knots out and leaves the builder empty, so a second call in a row adds nothing.
    // Contours of fewer than two knots are dropped.
    std::vector<vec::Knot> knots = std::move(current_);
    current_.clear();
    if (knots.size() < 2) return;
    const Point a = knots.front().anchor, b = knots.back().anchor;
    // Outlines often return to their start explicitly. The last knot's incoming control is moved
    // to the first before the last is removed, so a curved closing segment keeps its form. A
    // contour A, B, C, A becomes A, B, C.
    if (std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) < 1e-9) {
      knots.front().in_ctrl = knots.back().in_ctrl;
      knots.pop_back();
      if (knots.size() < 2) return;
    }
    done.push_back(std::move(knots));
  }
  std::vector<std::vector<vec::Knot>> done;

 private:
  std::vector<vec::Knot> current_;
};

// The shoelace formula over the anchors, with the modulo joining the last to the first. The
// controls are ignored, so the size is approximate for curved contours. The square (0,0), (1,0),
// (1,1), (0,1) gives 1, and the same points in reverse order give -1; text_path uses the sign as
// the contour's direction.
double signed_area(const std::vector<vec::Knot>& knots) {
  double sum = 0;
  for (std::size_t i = 0; i < knots.size(); ++i) {
    const Point p = knots[i].anchor, q = knots[(i + 1) % knots.size()].anchor;
    sum += p.x * q.y - p.y * q.x;
  }
  return sum / 2;
}

Result<json::Value> create_work_path(Session& session, const json::Value& params,
                                     const RunCtx& run) {
  // The layer is looked up and its path built before the edit begins, so a wrong layer fails
  // without starting one.
  auto id = commands::layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const corvanthel_doc::Layer* layer = d->doc->layer(*id);
  const auto* t = layer ? std::get_if<text::TextLayer>(&layer->content.kind) : nullptr;
  if (!t) return std::unexpected(EngineError::failed("not a type layer"));
  vec::Path path = text_path(*d->doc, *t);
  // Counted before the body below moves the path into the document. The new path replaces whatever
  // work path was there.
  const std::size_t count = path.subpaths.size();
  return session.edit(run, "Create Work Path",
                      [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                        doc.work_path = std::move(path);
                        return json::Object{{"subpaths", count}};
                      });
}

// Replaces the type layer's content by its outlines within the same layer, which keeps its id. The
// text can't be edited afterwards, except by undoing.
Result<json::Value> convert_to_shape(Session& session, const json::Value& params,
                                     const RunCtx& run) {
  auto id = commands::layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  return session.edit(
      run, "Convert to Shape", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        corvanthel_doc::Layer* layer = doc.layer_mut(*id);
        if (!layer) return std::unexpected(EngineError::no_such_layer(*id));
        const auto* t = std::get_if<text::TextLayer>(&layer->content.kind);
        if (!t) return std::unexpected(EngineError::failed("not a type layer"));
        // A shape has a single fill, so text in several colours takes the colour of its first run.
        // Text without runs uses the layer's own colour.
        const auto runs = t->char_runs();
        const corvanthel_color::Color color = runs.empty() ? t->color : runs.front().second.color;
        vec::ShapeLayer shape;
        shape.path = text_path(doc, *t);
        shape.fill = corvanthel_doc::Fill{corvanthel_doc::Fill::Solid{color}};
        const std::size_t count = shape.path.subpaths.size();
        // Session::edit is called directly here, so the pixel cache has to be rendered by this
        // code. The area passed is the whole document.
        shape.cache =
            corvanthel_vector::render_shape(shape, type_cmds::text_format(doc),
                                            Rect::from_size(0, 0, doc.size.width, doc.size.height));
        // Destroys the text layer that `t` points to. Everything taken from it, the colour and the
        // path, must be read before this line.
        layer->content = std::move(shape);
        // The kept TySh block is the PSD description of the type. If it stayed, the layer would
        // carry text data next to its new shape content.
        std::erase_if(layer->psd_blocks, [](const corvanthel_doc::KeptBlock& b) {
          return b.key == corvanthel_doc::BlockKey{'T', 'y', 'S', 'h'};
        });
        return json::Object{{"layer", id->value}, {"subpaths", count}};
      });
}

// ---- missing fonts and updating ----

std::string lower(std::string_view s) {
  // ICU is used because family names aren't limited to ASCII: a capital with an accent has to
  // match its small form as well.
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())))
      .toLower()
      .toUTF8String(out);
  return out;
}

// Shared by the two font commands. A text entry in `map` under the missing family's name wins;
// otherwise the default family is used if `use_default` is set, and if it isn't, the run is left
// alone.
Result<json::Value> replace_fonts(Session& session, RunCtx run, const json::Value* map,
                                  bool use_default) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const std::vector<std::string> missing = missing_fonts(*d->doc);
  json::Array listed;
  for (const std::string& m : missing) listed.emplace_back(m);
  // Nothing is missing, so it answers without starting an edit and no undo step appears.
  if (missing.empty()) return json::Object{{"missing", std::move(listed)}, {"replaced", 0u}};
  // Collected from the current document, and looked up again by id in the copy that the edit
  // changes.
  const std::vector<LayerId> ids = text_layer_ids(*d->doc);
  return session.edit(
      run, "Replace Missing Fonts",
      [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        std::size_t replaced = 0;
        for (LayerId id : ids) {
          text::TextLayer* t = text_in(doc, id);
          if (!t) continue;
          bool changed = false;
          std::size_t at = 0;
          for (const auto& [len, style] : t->char_runs()) {
            // The position is advanced before any `continue`, so that runs which are skipped still
            // count towards the byte offsets of later ones.
            const std::size_t from = at;
            at += len;
            if (std::find(missing.begin(), missing.end(), style.font_family) == missing.end())
              continue;
            std::optional<std::string> with;
            const json::Value* v = map ? map->find(style.font_family) : nullptr;
            if (v && v->is_string())
              with = v->as_string();
            else if (use_default)
              with = "Inter";
            if (!with) continue;
            // The PostScript name is cleared too, because it names a face of the old family and
            // would contradict the new one.
            type_cmds::style_range(*t, from, at, [&](text::CharStyle& s) {
              s.font_family = *with;
              s.postscript_name.reset();
            });
            changed = true;
          }
          // Layers without a replacement aren't rendered again. "replaced" therefore counts
          // layers, not runs.
          if (!changed) continue;
          type_cmds::refresh(doc, *t);
          ++replaced;
        }
        return json::Object{{"missing", listed}, {"replaced", replaced}};
      });
}

Result<json::Value> replace_all_missing(Session& session, const json::Value&, const RunCtx& run) {
  return replace_fonts(session, run, nullptr, true);
}

Result<json::Value> resolve_missing(Session& session, const json::Value& params,
                                    const RunCtx& run) {
  // Works in two ways: an object given as "map" replaces fonts, and any other value, or none, only
  // lists the missing families and changes nothing.
  const json::Value* map = params::value_of(params, decls::kMap);
  if (map && map->is_object()) return replace_fonts(session, run, map, false);
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  json::Array listed;
  for (std::string& m : missing_fonts(*d->doc)) listed.emplace_back(std::move(m));
  return json::Object{{"missing", std::move(listed)}};
}

Result<json::Value> update_all(Session& session, const json::Value&, const RunCtx& run) {
  // Lays out and renders every type layer again in one undo step. The ids can be collected from
  // the working document itself, since refreshing changes a layer's content but not the layer
  // tree.
  return session.edit(run, "Update All Text Layers",
                      [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                        std::size_t updated = 0;
                        for (LayerId id : text_layer_ids(doc))
                          if (text::TextLayer* t = text_in(doc, id)) {
                            type_cmds::refresh(doc, *t);
                            ++updated;
                          }
                        return json::Object{{"updated", updated}};
                      });
}

// ---- placeholder text and default styles ----

// Five capital letters and four ideographs: 9 characters, 17 bytes.
constexpr std::string_view kPlaceholder = "LOREM\u6587\u5B57\u7BC4\u4F8B";
// Five one-byte letters and four three-byte ideographs make 5 + 12 = 17. The check stops the build
// if the source is read in an encoding that stores them otherwise.
static_assert(kPlaceholder.size() == 17);

Result<json::Value> paste_lorem(Session& session, const json::Value& params, const RunCtx& run) {
  // Inserts into existing text when the active layer is a type layer and "new" isn't set;
  // otherwise a new paragraph layer is created below.
  if (active_text(session) && !params::read_flag(params, decls::kNew)) {
    return in_frame(
        session, run, params, "Paste Lorem Ipsum", [&](Frame& f) -> Result<json::Value> {
          const json::Value* at = params::value_of(params, decls::kAt);
          // An "at" that is absent or not an unsigned integer means the end of the text. An index
          // past the end is limited by byte_of_char.
          const std::size_t pos = at && at->kind() == json::Kind::UInt
                                      ? type_cmds::byte_of_char(f.text.text, at->as_uint())
                                      : f.text.text.size();
          type_cmds::replace_text(f.text, pos, pos, kPlaceholder);
          // The caret goes after the inserted text, converted from bytes to characters: inserting
          // at the very start returns 9, not 17.
          return json::Object{
              {"caret", type_cmds::chars_before(f.text.text, pos + kPlaceholder.size())}};
        });
  }
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const double w = d->doc->size.width, h = d->doc->size.height, res = d->doc->resolution_dpi;
  const json::Value* given = params::value_of(params, decls::kLoremSize);
  // The default size is a twentieth of the document's height, converted from pixels to points and
  // kept between 6 and 72. A height of 3000 at 300 dpi gives 150 pixels, or 36 pt; 2000 at 72 dpi
  // would give 100 and is cut to 72.
  const double size = given && given->is_number() ? commands::number_of(*given)
                                                  : std::clamp(h / 20 * 72 / res, 6.0, 72.0);
  // The box leaves a tenth of the document free on every side.
  const json::Value create = json::Object{{"box", json::Array{w * 0.1, h * 0.1, w * 0.8, h * 0.8}},
                                          {"text", kPlaceholder},
                                          {"size", size}};
  auto r = forward(session, "type.create", create);
  if (!r) return r;
  const json::Value* layer = r->find("layer");
  return json::Object{{"layer", layer ? *layer : json::Value()}};
}

Result<json::Value> save_defaults(Session& session, const json::Value&, const RunCtx&) {
  auto active = active_text(session);
  if (!active) return std::unexpected(EngineError::failed(active.error()));
  const auto chars = (*active)->char_runs();
  const auto paras = (*active)->paragraph_runs();
  // Takes the styles of the first character run and the first paragraph, or default ones if there
  // are none. They are kept in the session and not in the document, so no edit is made and no undo
  // step appears. The stored object is const: saving again replaces it as a whole.
  session.default_type_styles = std::make_shared<const DefaultTypeStyles>(
      DefaultTypeStyles{chars.empty() ? text::CharStyle{} : chars.front().second,
                        paras.empty() ? text::ParagraphStyle{} : paras.front().second});
  const text::CharStyle& c = session.default_type_styles->character;
  return json::Object{{"font", c.font_family}, {"size", number_or_null(c.size_pt)}};
}

Result<json::Value> load_defaults(Session& session, const json::Value& params, const RunCtx& run) {
  if (!session.default_type_styles)
    return std::unexpected(EngineError::failed("no default type styles have been saved"));
  // Copied out of the session, so the body works on a value of its own and doesn't depend on the
  // session's pointer.
  const auto saved = *session.default_type_styles;
  return in_frame(
      session, run, params, "Load Default Type Styles", [&](Frame& f) -> Result<json::Value> {
        // The whole text gets both styles, which overwrites every difference between its runs and
        // paragraphs.
        const std::size_t len = f.text.text.size();
        type_cmds::style_range(f.text, 0, len, [&](text::CharStyle& s) { s = saved.character; });
        type_cmds::style_paragraphs(f.text, 0, len,
                                    [&](text::ParagraphStyle& p) { p = saved.paragraph; });
        return json::Object{{"font", saved.character.font_family},
                            {"size", number_or_null(saved.character.size_pt)}};
      });
}

}  // namespace

// The pointer leads into the active document, so it is meant for reading before an edit, not for
// keeping across one. The error texts are also shown as the reason why a command is disabled.
std::expected<const text::TextLayer*, std::string> active_text(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected("no document open");
  const corvanthel_doc::Layer* l = d->active_layer() ? d->doc->layer(*d->active_layer()) : nullptr;
  const auto* t = l ? std::get_if<text::TextLayer>(&l->content.kind) : nullptr;
  if (!t) return std::unexpected("the active layer is not a type layer");
  return t;
}

// Follows the convention of the enabling functions: nullopt means enabled, and a text is the
// reason why not.
std::optional<std::string> has_text(const Session& session) {
  auto t = active_text(session);
  if (!t) return t.error();
  return std::nullopt;
}

// For commands that work on the whole document: one type layer anywhere is enough, and it needn't
// be the active one.
std::optional<std::string> any_text(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return "no document open";
  if (text_layer_ids(*d->doc).empty()) return "the document has no type layers";
  return std::nullopt;
}

namespace {

// `want_point` names the kind of text the command starts from, so converting to paragraph text
// passes true. Type on a path is refused first, as both conversions refuse it too.
std::optional<std::string> convertible(const Session& session, bool want_point) {
  auto t = active_text(session);
  if (!t) return t.error();
  if ((*t)->path) return "type on a path can't be converted";
  const bool point = std::holds_alternative<text::TextShape::Point>((*t)->shape.value);
  if (want_point && !point) return "the type layer is already paragraph text";
  if (!want_point && point) return "the type layer is already point text";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> has_point_text(const Session& session) {
  return convertible(session, true);
}
std::optional<std::string> has_box_text(const Session& session) {
  return convertible(session, false);
}

std::optional<std::string> has_defaults(const Session& session) {
  // The text test comes first, so without a type layer the reason speaks of the layer even when no
  // styles have been saved.
  if (auto reason = has_text(session)) return reason;
  if (!session.default_type_styles) return "no default type styles have been saved";
  return std::nullopt;
}

// Must read each tag from where toggle_opentype writes it. A list entry with value 0 counts as
// off, just like a missing one.
bool feature_on(const text::CharStyle& style, std::string_view tag) {
  if (tag == "liga") return style.ligatures;
  if (tag == "dlig") return style.discretionary_ligatures;
  return std::any_of(style.features.begin(), style.features.end(),
                     [&](const text::FontFeature& f) { return f.tag == tag && f.value != 0; });
}

corvanthel_text::layout::TextLayout layout(const text::TextLayer& layer, float resolution) {
  // The binding holds the lock until the function returns, so the shared engine stays locked for
  // the whole layout. The result is returned by value, and callers work on it after the lock is
  // gone.
  auto [lock, engine] = corvanthel_text::shared();
  return engine.layouter.layout(engine.fonts, layer, resolution);
}

// Lays the text out, takes the glyph outlines with the layer's transform and warp applied, and
// turns them into closed subpaths glyph by glyph. Within a glyph, contours are sorted into filled
// areas and holes by their direction.
vec::Path text_path(const Document& doc, const text::TextLayer& layer) {
  const auto laid = layout(layer, doc.resolution_dpi);
  const auto warp = corvanthel_text::render::layout_warp(laid, layer);
  const auto& m = layer.transform.m;
  const auto outlines = corvanthel_text::render::outlines(
      laid, {m[0], m[1], m[2], m[3], m[4], m[5]}, warp ? &*warp : nullptr);
  vec::Path path;
  using Kind = corvanthel_text::render::PathEl::Kind;
  for (const auto& glyph : outlines) {
    // One builder for each glyph, so the choice between areas and holes never mixes contours of
    // neighbouring glyphs.
    Contours c;
    for (const auto& el : glyph) {
      switch (el.kind) {
        case Kind::MoveTo: c.move(el.p[0]); break;
        case Kind::LineTo: c.line(el.p[0]); break;
        case Kind::QuadTo: c.quad(el.p[0], el.p[1]); break;
        case Kind::CurveTo: c.cubic(el.p[0], el.p[1], el.p[2]); break;
        case Kind::ClosePath: c.finish(); break;
      }
    }
    // Catches a last contour that the outline didn't close. After a ClosePath it does nothing.
    c.finish();
    if (c.done.empty()) continue;
    // The contour with the largest area is taken as an outer one, and its direction becomes the
    // reference. A fixed direction wouldn't do, because a mirroring transform reverses every
    // contour.
    std::size_t ref = 0;
    for (std::size_t i = 1; i < c.done.size(); ++i)
      if (std::abs(signed_area(c.done[i])) >= std::abs(signed_area(c.done[ref]))) ref = i;
    const bool ref_sign = std::signbit(signed_area(c.done[ref]));
    // Two passes put the filled areas before the holes, since a hole can only be cut from what is
    // already there. For an "O" with areas 100 and -40, the first is added with Combine and then
    // the second with Subtract.
    for (const bool outer : {true, false})
      for (auto& knots : c.done)
        if ((std::signbit(signed_area(knots)) == ref_sign) == outer)
          path.subpaths.push_back(
              {true, knots, outer ? vec::PathOp::Combine : vec::PathOp::Subtract});
  }
  return path;
}

std::vector<std::string> missing_fonts(const Document& doc) {
  std::vector<std::string> installed;
  {
    // The inner scope releases the engine's lock before it is taken again below. Names are stored
    // in lower case, so that comparing them ignores case.
    auto [lock, engine] = corvanthel_text::shared();
    for (const std::string& f : engine.fonts.families()) installed.push_back(lower(f));
  }
  std::vector<std::string> out;
  auto [lock, engine] = corvanthel_text::shared();
  for (const auto& entry : doc.walk()) {
    const auto* t = std::get_if<text::TextLayer>(&entry.layer->content.kind);
    if (!t) continue;
    for (const auto& [len, style] : t->char_runs()) {
      const std::string& f = style.font_family;
      // Skips runs without a family, families that are installed, and those already listed. The
      // costlier question to the engine is therefore asked only about the rest.
      if (f.empty() || std::find(installed.begin(), installed.end(), lower(f)) != installed.end() ||
          std::find(out.begin(), out.end(), f) != out.end())
        continue;
      std::optional<std::string_view> ps;
      if (style.postscript_name) ps = *style.postscript_name;
      // A family that isn't in the installed list may still render as named, for example through
      // the run's PostScript name, and then it isn't missing.
      if (!engine.fonts.renders_as_named(f, ps)) out.push_back(f);
    }
  }
  return out;
}

std::vector<CommandSpec> specs() {
  // The menu arrays are static, so spans that point to them stay valid after this function has
  // returned.
  static constexpr std::string_view kAntiAliasMenu[] = {"Type", "Anti-Alias"};
  static constexpr std::string_view kOrientationMenu[] = {"Type", "Orientation"};
  static constexpr std::string_view kOpenTypeMenu[] = {"Type", "OpenType"};
  static constexpr std::string_view kType[] = {"Type"};
  const std::span<const params::Decl> kA = decls::kLayerOnly;
  const std::span<const params::Decl> kB = decls::kToggle;
  const std::span<const params::Decl> kC = decls::kWarp;
  // An empty span for commands without declared keys. Their rows have to write the grammar out, as
  // "{}" or "{}" with a remark.
  const std::span<const params::Decl> kNone;
  // A row whose grammar `decls` write, followed by `note`; or, without declarations, `grammar`.
  const auto row = [](std::string_view id, std::string_view label,
                      std::span<const std::string_view> menu, std::span<const params::Decl> decls,
                      EnabledFn enabled, RunFn run, std::string_view grammar = kDeclared,
                      std::string_view note = {}) {
    return CommandSpec{id, label, menu, grammar, enabled, run, std::nullopt, true, decls, note};
  };
  // The template arguments are positions in kAntiAlias and kFeatureTags: set_antialias<3> is
  // "strong" and toggle<3> is "swsh". An entry's label and its index have to be kept in step by
  // hand, since nothing checks that they agree.
  return {
      row("type.antiAlias.none", "None", kAntiAliasMenu, kA, has_text, set_antialias<0>),
      row("type.antiAlias.sharp", "Sharp", kAntiAliasMenu, kA, has_text, set_antialias<1>),
      row("type.antiAlias.crisp", "Crisp", kAntiAliasMenu, kA, has_text, set_antialias<2>),
      row("type.antiAlias.strong", "Strong", kAntiAliasMenu, kA, has_text, set_antialias<3>),
      row("type.antiAlias.smooth", "Smooth", kAntiAliasMenu, kA, has_text, set_antialias<4>),
      row("type.antiAlias.windowsLcd", "Windows LCD", kAntiAliasMenu, kA, has_text,
          set_antialias<5>),
      row("type.antiAlias.windows", "Windows", kAntiAliasMenu, kA, has_text, set_antialias<6>),
      row("type.orientation.horizontal", "Horizontal", kOrientationMenu, kA, has_text,
          set_orientation<false>),
      row("type.orientation.vertical", "Vertical", kOrientationMenu, kA, has_text,
          set_orientation<true>),
      row("type.openType.standardLigatures", "Standard Ligatures", kOpenTypeMenu, kB, has_text,
          toggle<0>),
      row("type.openType.contextualAlternates", "Contextual Alternates", kOpenTypeMenu, kB,
          has_text, toggle<1>),
      row("type.openType.discretionaryLigatures", "Discretionary Ligatures", kOpenTypeMenu, kB,
          has_text, toggle<2>),
      row("type.openType.swash", "Swash", kOpenTypeMenu, kB, has_text, toggle<3>),
      row("type.openType.oldstyle", "Oldstyle", kOpenTypeMenu, kB, has_text, toggle<4>),
      row("type.openType.stylisticAlternates", "Stylistic Alternates", kOpenTypeMenu, kB, has_text,
          toggle<5>),
      row("type.openType.titlingAlternates", "Titling Alternates", kOpenTypeMenu, kB, has_text,
          toggle<6>),
      row("type.openType.ornaments", "Ornaments", kOpenTypeMenu, kB, has_text, toggle<7>),
      row("type.openType.ordinals", "Ordinals", kOpenTypeMenu, kB, has_text, toggle<8>),
      row("type.openType.fractions", "Fractions", kOpenTypeMenu, kB, has_text, toggle<9>),
      row("type.createWorkPath", "Create Work Path", kType, kA, has_text, create_work_path),
      row("type.convertToShape", "Convert to Shape", kType, kA, has_text, convert_to_shape),
      row("type.rasterizeTypeLayer", "Rasterize Type Layer", kType, kA, has_text,
          rasterize_type_layer),
      row("type.convertToParagraphText", "Convert to Paragraph Text", kType, kA, has_point_text,
          to_paragraph),
      row("type.convertToPointText", "Convert to Point Text", kType, kA, has_box_text, to_point),
      row("type.warpText", "Warp Text…", kType, kC, has_text, warp_text),
      row("type.updateAllTextLayers", "Update All Text Layers", kType, kNone, any_text, update_all,
          "{}"),
      row("type.replaceAllMissingFonts", "Replace All Missing Fonts", kType, kNone, any_text,
          replace_all_missing, "{} (with the default family)"),
      row("type.resolveMissingFonts", "Resolve Missing Fonts…", kType, decls::kResolve, any_text,
          resolve_missing, kDeclared, decls::kResolveNote),
      row("type.pasteLoremIpsum", "Paste Lorem Ipsum", kType, decls::kLorem, color_cmds::has_doc,
          paste_lorem),
      row("type.saveDefaultTypeStyles", "Save Default Type Styles", kType, kNone, has_text,
          save_defaults, "{} (from the active type layer; new type layers start from them)"),
      row("type.loadDefaultTypeStyles", "Load Default Type Styles", kType, kA, has_defaults,
          load_defaults),
  };
}

}  // namespace corvanthel_engine::type_extra_cmds
