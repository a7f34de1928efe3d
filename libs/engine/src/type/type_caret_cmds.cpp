// "type.hitTest", "type.caret" and "type.navigate".
#include "type/type_caret_cmds.hpp"

#include <fmt/format.h>

#include <cmath>
#include <variant>

#include "core/typed_run.hpp"
#include "corvanthel_base/debug_text.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "type/type_cmds.hpp"
#include "type/type_extra_cmds.hpp"

namespace corvanthel_engine::type_caret_cmds {

namespace {

namespace text = corvanthel_doc::text;
namespace layout = corvanthel_text::layout;
using type_cmds::chars_before;

// Answers three read-only questions about the geometry of type layers. A field table turns the
// JSON parameters into one CaretArgs, where a bad value is kept as a message inside its member, so
// the command body decides which error comes first. The body then builds a Frame, which joins a
// fresh layout to the layer's transform, and works between document pixels, text space and the
// layout's inline and block axes. Indices in parameters and results count characters, while hit
// offsets and line ranges count bytes, so positions are converted on the way in or out.
constexpr std::string_view kHitTest = "type.hitTest";
constexpr std::string_view kCaret = "type.caret";
constexpr std::string_view kNavigate = "type.navigate";

// The commands' keys: a type layer (default the active layer), a point in document pixels, a
// character index and a caret move.
constexpr params::Decl kLayer = params::typed("layer", "id").opt();
constexpr params::Decl kX = params::typed("x", "px").after_spaced_comma();
constexpr params::Decl kY = params::typed("y", "px").after_spaced_comma();
constexpr params::Decl kIndex = params::typed("index", "char").after_spaced_comma();
constexpr std::string_view kMoves[] = {"wordPrev",  "wordNext", "linePrev", "lineNext",
                                       "lineStart", "lineEnd",  "start",    "end"};
constexpr params::Decl kMove = params::choice("move", kMoves).after_spaced_comma();
constexpr params::Decl kHitTestParams[] = {kLayer, kX, kY};
constexpr params::Decl kCaretParams[] = {kLayer, kIndex.noted("(0..=length; empty text is 0)")};
constexpr params::Decl kNavigateParams[] = {kLayer, kIndex, kMove, kX.opt()};

EngineError bad(std::string_view id, std::string message) {
  return type_cmds::bad(id, std::move(message));
}

using params::Checked;
using params::checked;

// What the caret commands read, each checked in the order the command checks it.
struct CaretArgs {
  // A Checked member ends up as a value, as none, or as a message. The message becomes an error of
  // the command only when the body unwraps it with `checked`.
  Checked<double> x;
  Checked<double> y;
  Checked<std::uint64_t> index;
  // Not a Checked member: navigate itself reports a missing move and a word it doesn't know.
  std::optional<std::string_view> move;
  // None for the active layer.
  Checked<LayerId> layer;
};

// A required character index: an unsigned integer as written.
std::optional<std::string> read_char_index(CaretArgs& out, const json::Value& p,
                                           const params::Decl& d) {
  // The reader returns nullopt even for bad input, because the message is parked in `out.index`
  // for the command to raise in its own order. A null is rejected like any other value whose kind
  // is not UInt.
  const json::Value* v = params::value_of(p, d);
  if (v == nullptr)
    out.index = std::unexpected(fmt::format("missing `{}`", d.key));
  else if (v->kind() != json::Kind::UInt)
    out.index = std::unexpected(fmt::format("`{}` must be a character index", d.key));
  else
    out.index = std::optional(v->as_uint());
  return std::nullopt;
}

// A finite number, required unless d's key is optional (then none when absent or null).
template <Checked<double> CaretArgs::*Member>
std::optional<std::string> read_finite(CaretArgs& out, const json::Value& p,
                                       const params::Decl& d) {
  // One reader serves both uses of "x": required in a hit test, optional in navigate. What differs
  // is `d.optional`, so a null is "none" for the optional key but "must be a finite number" for
  // the required one.
  const json::Value* v = params::value_of(p, d);
  if (d.optional && (v == nullptr || v->is_null())) return std::nullopt;
  if (v == nullptr)
    out.*Member = std::unexpected(fmt::format("missing `{}`", d.key));
  else if (!v->is_number() || !std::isfinite(commands::number_of(*v)))
    out.*Member = std::unexpected(fmt::format("`{}` must be a finite number", d.key));
  else
    out.*Member = std::optional(commands::number_of(*v));
  return std::nullopt;
}

// A layer id; none when absent or null.
std::optional<std::string> read_layer_id(CaretArgs& out, const json::Value& p,
                                         const params::Decl& d) {
  // Leaving `out.layer` untouched is what later selects the active layer or, in a hit test, the
  // search through all visible type layers.
  const json::Value* v = params::value_of(p, d);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (v->kind() == json::Kind::UInt)
    out.layer = std::optional(LayerId{v->as_uint()});
  else
    out.layer = std::unexpected(fmt::format("`{}` must be a layer id", d.key));
  return std::nullopt;
}

// The rows follow the order in which hit_test unwraps the members: x, y, then the layer.
const params::Field<CaretArgs> kHitTestFields[] = {params::field(kX, read_finite<&CaretArgs::x>),
                                                   params::field(kY, read_finite<&CaretArgs::y>),
                                                   params::field(kLayer, read_layer_id)};
const params::Field<CaretArgs> kCaretFields[] = {params::field(kIndex, read_char_index),
                                                 params::field(kLayer, read_layer_id)};
// The optional form of "x". With plain kX in the table, read_finite would park a "missing" message
// whenever the key is left out, and navigate would fail instead of using the caret's own column.
constexpr params::Decl kColumn = kX.opt();
const params::Field<CaretArgs> kNavigateFields[] = {
    params::field(kIndex, read_char_index), params::field<&CaretArgs::move>(kMove),
    params::field(kColumn, read_finite<&CaretArgs::x>), params::field(kLayer, read_layer_id)};

// The layer given, else the active layer.
Result<LayerId> resolve_layer(const Session& session, const Checked<LayerId>& given,
                              std::string_view id) {
  // Raises a parked layer message first. A given id is returned without looking at the document,
  // so the callers still have to test for an open document and let `frame` test the id. With
  // neither an id nor a document the answer is "no active layer".
  CORVANTHEL_TRY_ASSIGN(const auto layer, checked(given, id));
  if (layer) return *layer;
  const DocState* d = session.active_doc();
  if (!d || !d->active_layer()) return std::unexpected(EngineError::failed("no active layer"));
  return *d->active_layer();
}

// An index equal to the character count is valid, since it is the caret after the last character.
// "abc" accepts 0 to 3 and rejects 4; empty text accepts only 0.
Result<void> check_index(std::string_view text, std::uint64_t index, std::string_view id) {
  const std::size_t n = chars_before(text, text.size());
  if (index <= n) return {};
  return std::unexpected(
      bad(id, fmt::format("index {} is past the end of the text ({} characters)", index, n)));
}

// Applies the affine matrix: m[0..3] is the linear part and m[4], m[5] the offset. With {2, 0, 0,
// 2, 10, 20} the point (3, 4) becomes (16, 28). A result that overflows or is NaN is refused, so
// no such number reaches the JSON segment.
Result<std::array<double, 2>> doc_point(const Frame& f, float x, float y) {
  const double* m = f.transform.m;
  const double dx = m[0] * x + m[2] * y + m[4];
  const double dy = m[1] * x + m[3] * y + m[5];
  if (!std::isfinite(dx) || !std::isfinite(dy))
    return std::unexpected(bad(kCaret, "the caret is not a finite point"));
  return std::array<double, 2>{dx, dy};
}

// The inline position to keep across line moves: the caret's own, or the one on the middle of
// the caret's line whose document x is `x`.
float column(const layout::TextLayout& laid, const corvanthel_geom::Affine& transform,
             std::string_view text, std::uint64_t index, std::optional<double> x) {
  // Solves x = a*X + c*Y + e for the inline position, holding the block position at the line's
  // middle m. Horizontal type has X = col and Y = m; vertical type has X = -m and Y = col, hence
  // the swapped s and t. With a = 2, c = 1, e = 10, m = -5 and x = 50, col is (5 + 40) / 2 = 22.5,
  // and 2 * 22.5 - 5 + 10 gives 50 again.
  const layout::Caret caret = laid.caret(layout::byte_index(text, index));
  if (!x) return caret.x;
  const double a = transform.m[0], c = transform.m[2], e = transform.m[4];
  const double s = laid.vertical ? c : a;
  const double t = laid.vertical ? a : -c;
  // When the line runs straight up or down the document, x is the same all along it and can't
  // choose a position. Upright vertical type (c = 0) is such a case, so the caret's own position
  // is used and the division by almost zero is avoided.
  if (std::abs(s) < 1e-8) return caret.x;
  const double m = static_cast<double>(caret.top + caret.bottom) * 0.5;
  const double col = (m * t + (*x - e)) / s;
  if (!std::isfinite(col)) return caret.x;
  return static_cast<float>(col);
}

// A text-space point in the layout's own coordinates (inline, block).
std::array<float, 2> to_layout(const layout::TextLayout& laid, std::array<float, 2> p) {
  // In vertical type the inline axis runs down the text's y and the block axis runs against its x,
  // so (3, 7) becomes (7, -3). `column` and `Frame::contains` rely on the same mapping and must
  // change with it.
  return laid.vertical ? std::array<float, 2>{p[1], -p[0]} : p;
}

// Finds the layer in one of two ways, then maps the point through text space into layout
// coordinates and asks the layout for the nearest offset. Errors come in the order x, y, document,
// layer.
Result<json::Value> hit_test(Session& session, const CaretArgs& args, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const auto x, checked(args.x, kHitTest));
  CORVANTHEL_TRY_ASSIGN(const auto y, checked(args.y, kHitTest));
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Document& doc = *d->doc;
  std::optional<Frame> found;
  bool searched = false;
  CORVANTHEL_TRY_ASSIGN(const auto layer, checked(args.layer, kHitTest));
  if (layer) {
    // A named layer is used even when it is hidden or the point misses it; the miss is reported
    // through "inside" in the result.
    auto f = frame(doc, *layer, kHitTest);
    if (!f) return std::unexpected(std::move(f.error()));
    found = std::move(*f);
  } else {
    searched = true;
    // Collected in walk order and then tried from the back, so the topmost layer under the point
    // wins. Every candidate tried is laid out afresh, and the loop stops at the first hit. A layer
    // whose frame fails is passed over.
    std::vector<LayerId> shown;
    for (const auto& e : doc.walk())
      if (e.layer->visible && std::holds_alternative<text::TextLayer>(e.layer->content.kind))
        shown.push_back(e.layer->id);
    for (auto it = shown.rbegin(); it != shown.rend() && !found; ++it) {
      auto f = frame(doc, *it, kHitTest);
      if (f && f->contains(*x, *y)) found = std::move(*f);
    }
    if (!found) return std::unexpected(bad(kHitTest, "no type layer under the point"));
  }
  const auto local = to_layout(found->layout, found->to_text(*x, *y));
  const std::size_t offset = found->layout.hit_test_line(local[0], local[1]);
  const std::string& t = found->text;
  // Clamps the offset to the text and steps back over UTF-8 continuation bytes (10xxxxxx) to the
  // start of a character. In a text starting with a two-byte letter, offset 1 becomes 0. An offset
  // at the very end is left alone, as there is no byte to look at.
  std::size_t b = std::min(offset, t.size());
  while (b > 0 && b < t.size() && (static_cast<unsigned char>(t[b]) & 0xC0) == 0x80) --b;
  // A search has already tested `contains` on the layer it found, so the test is repeated only for
  // a named layer.
  return json::Object{{"index", chars_before(t, b)},
                      {"inside", searched || found->contains(*x, *y)},
                      {"layer", found->layer.value},
                      {"line", line_of(found->layout, offset)}};
}

Result<json::Value> caret(Session& session, const CaretArgs& args, const RunCtx&) {
  // read_char_index stores either a value or a message, so once this line has passed, `*index`
  // holds a value.
  CORVANTHEL_TRY_ASSIGN(const auto index, checked(args.index, kCaret));
  const auto id = resolve_layer(session, args.layer, kCaret);
  if (!id) return std::unexpected(id.error());
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  auto f = frame(*d->doc, *id, kCaret);
  if (!f) return std::unexpected(std::move(f.error()));
  if (auto ok = check_index(f->text, *index, kCaret); !ok) return std::unexpected(ok.error());
  // The layout wants a byte offset, so the character index is converted after check_index has
  // bounded it. Both ends of the segment are then mapped one by one, which keeps the caret's slant
  // under rotation or skew.
  const std::size_t b = layout::byte_index(f->text, *index);
  const layout::Rect seg = f->layout.caret_segment(b);
  const auto p0 = doc_point(*f, seg[0], seg[1]);
  if (!p0) return std::unexpected(p0.error());
  const auto p1 = doc_point(*f, seg[2], seg[3]);
  if (!p1) return std::unexpected(p1.error());
  return json::Object{
      {"index", *index},
      {"line", line_of(f->layout, b)},
      {"segment", json::Array{json::Array{(*p0)[0], (*p0)[1]}, json::Array{(*p1)[0], (*p1)[1]}}}};
}

Result<json::Value> navigate(Session& session, const CaretArgs& args, const RunCtx&) {
  // Errors come in the order index, move, x, layer, document, and last an index past the end,
  // which can be judged only once the text is known.
  CORVANTHEL_TRY_ASSIGN(const auto index, checked(args.index, kNavigate));
  const auto& move = args.move;
  if (!move) return std::unexpected(bad(kNavigate, "missing `move`"));
  CORVANTHEL_TRY_ASSIGN(const std::optional<double> x, checked(args.x, kNavigate));
  const auto id = resolve_layer(session, args.layer, kNavigate);
  if (!id) return std::unexpected(id.error());
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  auto f = frame(*d->doc, *id, kNavigate);
  if (!f) return std::unexpected(std::move(f.error()));
  if (auto ok = check_index(f->text, *index, kNavigate); !ok) return std::unexpected(ok.error());
  const std::string& t = f->text;
  const std::string_view m = *move;
  // check_index has just limited the index to the character count, so the narrowing can't lose
  // bits. The layout functions below take this character index, not a byte offset.
  const std::size_t i = static_cast<std::size_t>(*index);
  std::size_t to = 0;
  if (m == "start") {
    to = 0;
  } else if (m == "end") {
    to = chars_before(t, t.size());
  } else if (m == "lineStart" || m == "lineEnd") {
    to = layout::line_edge(f->layout, t, i, m == "lineEnd");
  } else if (m == "wordPrev" || m == "wordNext") {
    to = layout::word_boundary(t, i, m == "wordNext");
  } else if (m == "linePrev" || m == "lineNext") {
    to = layout::line_step(f->layout, t, i, m == "linePrev" ? -1 : 1,
                           column(f->layout, f->transform, t, i, x));
  } else {
    // A new move needs an entry in kMoves, a branch above and its word in this message; an entry
    // in kMoves alone ends here.
    return std::unexpected(
        bad(kNavigate, fmt::format("move {} must be wordPrev, wordNext, linePrev, lineNext, "
                                   "lineStart, lineEnd, start or end",
                                   corvanthel_base::debug_quote(m))));
  }
  return json::Object{{"index", to}};
}

}  // namespace

// Inverts the affine transform: subtracts the offset, then applies the inverse of the linear part.
// With {2, 0, 0, 2, 10, 20} the determinant is 4 and (16, 28) goes back to (3, 4).
std::array<float, 2> Frame::to_text(double x, double y) const {
  const double* m = transform.m;
  const double det = m[0] * m[3] - m[1] * m[2];
  if (std::abs(det) < 1e-12) return {static_cast<float>(x), static_cast<float>(y)};
  const double lx = (m[3] * (x - m[4]) - m[2] * (y - m[5])) / det;
  const double ly = (m[0] * (y - m[5]) - m[1] * (x - m[4])) / det;
  return {static_cast<float>(lx), static_cast<float>(ly)};
}

// Tests two areas in different spaces: one box around all lines, compared in text space, and then
// the rendered pixels' bounds, compared in document space with the untransformed point. The second
// catches pixels that lie outside the line box.
bool Frame::contains(double x, double y) const {
  const auto [lx, ly] = to_text(x, y);
  if (!layout.lines.empty()) {
    // Starting from inverted infinities means that a bound which was NaN on every line stays
    // infinite and the comparison below fails.
    float left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
    // std::fmin and std::fmax pass over a NaN.
    for (const layout::LineInfo& l : layout.lines) {
      left = std::fmin(left, l.x0);
      right = std::fmax(right, l.x1);
      top = std::fmin(top, l.baseline - l.ascent);
      bottom = std::fmax(bottom, l.baseline + l.descent);
    }
    // Top and bottom are block positions, and in vertical type the block position is -lx. So top
    // <= -lx <= bottom is written as -bottom <= lx <= -top.
    const bool inside = layout.vertical ? (-bottom <= lx && lx <= -top && left <= ly && ly <= right)
                                        : (left <= lx && lx <= right && top <= ly && ly <= bottom);
    if (inside) return true;
  }
  if (pixels) return pixels->x0 <= x && x <= pixels->x1 && pixels->y0 <= y && y <= pixels->y1;
  return false;
}

Result<Frame> frame(const Document& doc, LayerId id, std::string_view command) {
  const Layer* layer = doc.layer(id);
  if (!layer) return std::unexpected(EngineError::no_such_layer(id));
  const auto* t = std::get_if<text::TextLayer>(&layer->content.kind);
  if (!t)
    return std::unexpected(bad(command, fmt::format("layer {} is a {} layer, not a type layer",
                                                    id.value, kind_name(*layer))));
  // The layout starts empty and is filled last, after the cheap checks. The frame copies the text
  // and the transform, so it doesn't point into the document.
  Frame f{t->text, {}, t->transform, id, std::nullopt};
  if (t->cache) {
    const Rect b = t->cache->content_bounds();
    if (b.x0 < b.x1 && b.y0 < b.y1) f.pixels = b;
  }
  f.layout = type_extra_cmds::layout(*t, doc.resolution_dpi);
  return f;
}

std::size_t line_of(const layout::TextLayout& laid, std::size_t offset) {
  const auto& lines = laid.lines;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].start <= offset && offset <= lines[i].end) return i;
  return lines.empty() ? 0 : lines.size() - 1;
}

// Each record names a field table, which reads the keys, and a Decl table, which describes them. A
// key that is added or renamed has to change in both.
std::vector<CommandSpec> specs() {
  static constexpr std::span<const std::string_view> kNone{};
  return {
      {kHitTest, "Hit-Test Type", kNone, kDeclared, color_cmds::has_doc,
       params::typed_run<kHitTestFields, hit_test>, std::nullopt, false, kHitTestParams,
       R"(→ {"layer","index":char,"line","inside":bool}. No layer: the topmost visible type layer whose laid-out text or rendered pixels contain the point (same order as the Type tool); a miss is an error. With a layer, index is the nearest caret even when inside is false)"},
      {kCaret, "Type Caret", kNone, kDeclared, color_cmds::has_doc,
       params::typed_run<kCaretFields, caret>, std::nullopt, false, kCaretParams,
       R"(→ {"index","line","segment":[[x,y],[x,y]]} caret segment in document pixels, for rotated and vertical type too)"},
      {kNavigate, "Navigate Type", kNone, kDeclared, color_cmds::has_doc,
       params::typed_run<kNavigateFields, navigate>, std::nullopt, false, kNavigateParams,
       R"(→ {"index"}. Words are alphanumeric runs. x is the document x to keep across linePrev/lineNext (a caret segment's x); omitted uses the caret's own column. Empty text returns index 0)"},
  };
}

}  // namespace corvanthel_engine::type_caret_cmds
