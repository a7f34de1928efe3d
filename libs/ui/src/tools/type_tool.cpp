// The type tool's open edit: the cached layout, hit tests, the pointer, commit, cancel and
// applying attributes.
#include "corvanthel_ui/type_tool.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/type_support.hpp"
#include "corvanthel_text/engine.hpp"
#include "corvanthel_text/layout.hpp"
#include "corvanthel_text/render.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/tool.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::type_tool {

namespace json = corvanthel_base::json;
namespace text = corvanthel_doc::text;
using corvanthel_text::layout::TextLayout;

namespace {

const text::TextLayer* text_layer_of(const corvanthel_doc::Layer* layer) {
  // A missing layer and a layer of another kind both give null, so callers need a single test.
  return layer != nullptr ? std::get_if<text::TextLayer>(&layer->content.kind) : nullptr;
}

// The pointer leads into the active document, so fetch it again after a command has run instead of
// keeping it.
const text::TextLayer* edited_text(const DocumentsView& view, std::uint64_t layer) {
  const corvanthel_engine::DocState* state = view.docs.engine.active_doc();
  if (state == nullptr) return nullptr;
  return text_layer_of(state->doc->layer(corvanthel_doc::LayerId{layer}));
}

// The canvas zoom, at least 0.01; 1 without a view.
double zoom_of(const DocumentsView& view) {
  const auto& active = view.docs.engine.active;
  const auto& views = view.ui.ui_state.views;
  if (!active || *active >= views.size()) return 1.0;
  // The floor keeps the tolerances that are divided by the zoom finite.
  return std::max(double(views[*active].zoom), 0.01);
}

// A document point in the text's own coordinates; unchanged for a degenerate transform.
std::array<double, 2> to_text(const corvanthel_geom::Affine& t, double x, double y) {
  const double* m = t.m;
  const double det = m[0] * m[3] - m[1] * m[2];
  // Written as a negated comparison so that a determinant of NaN counts as degenerate too.
  if (!(std::abs(det) >= 1e-12)) return {x, y};
  const double dx = x - m[4], dy = y - m[5];
  // The inverse of to_doc: with scale 2 and offset (10, 20), document point (30, 40) gives dx and
  // dy of 20, a determinant of 4, and text point (10, 10).
  return {(m[3] * dx - m[2] * dy) / det, (-m[1] * dx + m[0] * dy) / det};
}

std::array<double, 2> to_doc(const corvanthel_geom::Affine& t, double x, double y) {
  const double* m = t.m;
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

// A document point in the layout's line space (rotated for vertical text).
std::array<double, 2> to_line_space(const Laid& laid, double x, double y) {
  const auto p = to_text(laid.transform, x, y);
  if (laid.layout->vertical) return {p[1], -p[0]};
  return p;
}

// Counts the bytes that do not continue a UTF-8 sequence, that is, code points: "é" has two bytes
// and counts once. Caret and anchor are in this unit, not in bytes.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (const char ch : s)
    if ((static_cast<unsigned char>(ch) & 0xC0u) != 0x80u) ++n;
  return n;
}

bool blank(std::string_view s) {
  // True for an empty string as well, which is how commit catches a new layer whose text was
  // deleted. Only ASCII white space counts; a no-break space is text.
  return std::all_of(s.begin(), s.end(), [](char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
  });
}

std::int64_t rounded(double v) { return std::int64_t(std::round(v)); }

// The new layer's id from the answer of "type.create".
std::optional<std::uint64_t> created_layer(const json::Value& v) {
  const json::Value* layer = v.is_object() ? v.find("layer") : nullptr;
  if (layer == nullptr) return std::nullopt;
  if (layer->kind() == json::Kind::UInt) return layer->as_uint();
  // The number may arrive signed. A negative one is refused, since the cast would turn -1 into a
  // huge id.
  if (layer->kind() == json::Kind::Int && layer->as_int() >= 0)
    return std::uint64_t(layer->as_int());
  return std::nullopt;
}

// Replaces the whole edit state, so composed text and a box drag from an earlier edit do not carry
// over. The key has to be the one already sent with the commands that prepared this edit, or
// cancel will not recognise them.
void open(const EditContext& c, std::uint64_t layer, std::string key, std::size_t caret,
          std::size_t anchor, bool is_new, bool selecting) {
  TypeEdit edit;
  edit.key = std::move(key);
  edit.layer = layer;
  edit.caret = caret;
  edit.anchor = anchor;
  edit.is_new = is_new;
  edit.selecting = selecting;
  c.ui.ui_state.text_edit = std::move(edit);
}

}  // namespace

std::string antialias_key(text::AntiAlias a) {
  std::string key(text::name(a));
  // Only the first letter is lowered, and only if it is ASCII: a name "AbC" would become "abC".
  // The result is compared with the tool option in pointer_up.
  if (!key.empty() && key[0] >= 'A' && key[0] <= 'Z') key[0] = char(key[0] - 'A' + 'a');
  return key;
}

// Each call uses up a number, so the keys run "type-7", "type-8" and so on. All commands of one
// edit share one key, which ties them together in the history and tells them from the edit before.
std::string make_key(UiState& state) { return "type-" + std::to_string(state.coalesce_counter++); }

std::string srgb_hex(float r, float g, float b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (const float v : {r, g, b}) {
    // NaN and infinities become 0, and other values are clamped, so the digit lookups below stay
    // within the table. For example (1, 0.5, 0) gives "#ff8000", as 127.5 rounds up to 128.
    const float c = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    const int byte = std::min(255, int(std::round(c * 255.0f)));
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

std::string foreground_hex(const DocumentsView& view) {
  const auto& fg = view.docs.engine.tool.foreground;
  return srgb_hex(fg[0], fg[1], fg[2]);
}

// Gives the layout of a type layer in the active document, or nothing without a document, without
// such a layer or after a failure. The cache has a single entry, so asking for two layers in turn
// lays both out each time.
std::optional<Laid> layout(const DocumentsContext& c, std::uint64_t layer) {
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  if (state == nullptr) return std::nullopt;
  const text::TextLayer* t = text_layer_of(state->doc->layer(corvanthel_doc::LayerId{layer}));
  if (t == nullptr) return std::nullopt;
  TypeLayoutCache& cache = c.ui.ui_state.type_layout;
  // Any change of document, revision or layer makes the entry stale. The revision stands in for
  // the text and its attributes, which are not compared.
  if (!cache.layout || cache.doc != state->doc->id.value || cache.revision != state->revision ||
      cache.layer != layer) {
    try {
      // The fonts and the layouter are shared, so the lock is held for the layout and given back
      // before the cache is written.
      auto [lock, engine] = corvanthel_text::shared();
      auto made = std::make_shared<const TextLayout>(
          engine.layouter.layout(engine.fonts, *t, state->doc->resolution_dpi));
      lock.unlock();
      // Written only after the layout exists, so an exception above leaves the previous entry
      // whole.
      cache.doc = state->doc->id.value;
      cache.revision = state->revision;
      cache.layer = layer;
      cache.layout = std::move(made);
      ++cache.made;
    } catch (const std::exception&) {
      // A failed layout gives no answer, as a poisoned engine would.
      return std::nullopt;
    }
  }
  // The transform and the text come from the layer, not from the cache. The shared pointer keeps
  // this layout alive if the cache moves on to another layer.
  return Laid{cache.layout, t->transform, t->text};
}

std::optional<std::uint64_t> hit_layer(const DocumentsContext& c, double x, double y) {
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  if (state == nullptr) return std::nullopt;
  // Six screen pixels in document units: 3 at zoom 2, 12 at zoom 0.5.
  const double tol = 6.0 / zoom_of(c);
  const std::vector<corvanthel_doc::WalkEntry> walk = state->doc->walk();
  // Walks backwards, so where layers overlap the one latest in the walk wins.
  for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
    const corvanthel_doc::Layer& layer = *it->layer;
    const text::TextLayer* t = text_layer_of(&layer);
    if (t == nullptr || !layer.visible) continue;
    if (t->cache) {
      const corvanthel_geom::Rect r = t->cache->content_bounds();
      // Rendered bounds decide alone when they have an area, and a miss there moves on to the next
      // layer. Empty bounds, as text of nothing but spaces can give, fall through to the line
      // boxes below.
      if (r.x1 > r.x0 && r.y1 > r.y0) {
        if (x >= r.x0 - tol && x <= r.x1 + tol && y >= r.y0 - tol && y <= r.y1 + tol)
          return layer.id.value;
        continue;
      }
    }
    const std::optional<Laid> laid = layout(c, layer.id.value);
    if (!laid || laid->layout->lines.empty()) continue;
    // The union of the line boxes is in line space, so the point is converted before the
    // comparison, and the tolerance is then measured in the text's units.
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (const auto& line : laid->layout->lines) {
      x0 = std::min(x0, double(line.x0));
      x1 = std::max(x1, double(line.x1));
      y0 = std::min(y0, double(line.baseline - line.ascent));
      y1 = std::max(y1, double(line.baseline + line.descent));
    }
    const auto p = to_line_space(*laid, x, y);
    if (p[0] >= x0 - tol && p[0] <= x1 + tol && p[1] >= y0 - tol && p[1] <= y1 + tol)
      return layer.id.value;
  }
  return std::nullopt;
}

// Returns a character offset for the caret, or 0 when there is no layout.
std::size_t hit_offset(const DocumentsContext& c, std::uint64_t layer, double x, double y) {
  const std::optional<Laid> laid = layout(c, layer);
  if (!laid) return 0;
  const auto p = to_line_space(*laid, x, y);
  std::size_t b = std::min(laid->layout->hit_test_line(float(p[0]), float(p[1])), laid->text.size());
  // Steps back from the middle of a character to its first byte: in "aé", byte 2 becomes byte 1,
  // so the answer is 1. The end of the text is already a boundary and has no byte to read, hence
  // the size test.
  while (b > 0 && b < laid->text.size() &&
         (static_cast<unsigned char>(laid->text[b]) & 0xC0u) == 0x80u)
    --b;
  return char_count(std::string_view(laid->text).substr(0, b));
}

// Makes sure the stored pixels match what the engine draws now, before any typing changes them.
// Returns a message on failure; nothing means the edit may go on. It must run before open, with
// the key the edit will use.
std::optional<std::string> begin_edit(const EditContext& c, std::uint64_t layer,
                                      const std::string& key) {
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  if (state == nullptr) return "no document open";
  const text::TextLayer* t = text_layer_of(state->doc->layer(corvanthel_doc::LayerId{layer}));
  if (t == nullptr) return std::nullopt;
  bool render = !t->cache.has_value();
  if (!render) {
    corvanthel_geom::Rect fresh{};
    try {
      // A trial rendering that leaves the document untouched; only its bounds are kept for the
      // comparison.
      auto [lock, engine] = corvanthel_text::shared();
      const TextLayout laid =
          engine.layouter.layout(engine.fonts, *t, state->doc->resolution_dpi);
      const auto warp = corvanthel_text::render::layout_warp(laid, *t);
      const auto& m = t->transform.m;
      const corvanthel_text::render::Affine transform = {m[0], m[1], m[2], m[3], m[4], m[5]};
      const auto rendered = corvanthel_text::render::rasterize_warped(
          laid, transform, corvanthel_engine::type_cmds::text_format(*state->doc),
          std::uint8_t(t->antialias), warp ? &*warp : nullptr);
      lock.unlock();
      fresh = rendered.surface.content_bounds();
    } catch (const std::exception&) {
      // Without an answer from the engine the layer is rendered anew.
      fresh = {1, 1, 0, 0};
    }
    const corvanthel_geom::Rect stored = t->cache->content_bounds();
    // One pixel of difference is accepted on each side: a stored edge at 10 matches 9 to 11, while
    // 12 leads to a new rendering. Only the bounds are compared, not the pixels.
    const auto near = [](std::int32_t a, std::int32_t b) { return std::abs(a - b) <= 1; };
    render = !(near(fresh.x0, stored.x0) && near(fresh.y0, stored.y0) &&
               near(fresh.x1, stored.x1) && near(fresh.y1, stored.y1));
  }
  if (!render) return std::nullopt;
  // Sends no attribute, only the layer and the key, so this step belongs to the edit and shares
  // its history key.
  auto done = c.door.run("type.edit", json::Object{{"layer", layer}, {"coalesce", key}});
  if (!done) return done.error().message;
  return std::nullopt;
}

// Tries the box handles first, then the text, and otherwise closes the edit. False comes back only
// when no edit is open and no type layer was hit; otherwise the press is used up.
bool pointer_down(const EditContext& c, bool shift, double x, double y) {
  UiState& s = c.ui.ui_state;
  const DocumentsContext dc{c.docs, c.ui};
  const double tol = 6.0 / zoom_of(c);
  if (!s.text_edit) {
    const std::optional<std::uint64_t> hit = hit_layer(dc, x, y);
    if (!hit) return false;
    (void)c.docs.engine.select_layer(corvanthel_doc::LayerId{*hit});
    // Made before begin_edit, so a rendering done there carries the same key as the edit opened
    // afterwards.
    std::string key = make_key(s);
    if (begin_edit(c, *hit, key)) return true;
    const std::size_t at = hit_offset(dc, *hit, x, y);
    open(c, *hit, std::move(key), at, at, false, true);
    return true;
  }
  const std::uint64_t edited = s.text_edit->layer;
  if (const text::TextLayer* t = edited_text(c, edited)) {
    if (const auto* box = std::get_if<text::TextShape::Box>(&t->shape.value);
        box != nullptr && layout(dc, edited)) {
      const double bx = box->x, by = box->y, w = box->width, h = box->height;
      const std::array<std::array<double, 2>, 8> handles{{{bx, by},
                                                          {bx + w, by},
                                                          {bx + w, by + h},
                                                          {bx, by + h},
                                                          {bx + w / 2, by},
                                                          {bx + w, by + h / 2},
                                                          {bx + w / 2, by + h},
                                                          {bx, by + h / 2}}};
      // The index found here is stored as box_handle, and pointer_move reads the edges to move
      // from it, so the order of the array must not change alone. The test is a square around each
      // handle in document units.
      for (std::size_t i = 0; i < handles.size(); ++i) {
        const auto p = to_doc(t->transform, handles[i][0], handles[i][1]);
        if (std::abs(p[0] - x) <= tol && std::abs(p[1] - y) <= tol) {
          s.text_edit->box_drag = true;
          s.text_edit->box_handle = std::uint8_t(i);
          return true;
        }
      }
    }
  }
  // A miss or a hit on another layer is not equal to the edited id. The press then only commits;
  // opening the other layer takes a further press.
  if (hit_layer(dc, x, y) == edited) {
    const std::size_t at = hit_offset(dc, edited, x, y);
    if (!s.text_edit) return true;
    s.text_edit->caret = at;
    // With shift the anchor stays, so an anchor at 2 and a press at 7 select characters 2 to 7.
    if (!shift) s.text_edit->anchor = at;
    s.text_edit->selecting = true;
    return true;
  }
  commit(c);
  return true;
}

void pointer_move(const EditContext& c, double x, double y) {
  UiState& s = c.ui.ui_state;
  if (!s.text_edit) return;
  const DocumentsContext dc{c.docs, c.ui};
  TypeEdit& edit = *s.text_edit;
  if (edit.box_drag) {
    const text::TextLayer* t = edited_text(c, edit.layer);
    const auto* box = t != nullptr ? std::get_if<text::TextShape::Box>(&t->shape.value) : nullptr;
    if (box == nullptr || !layout(dc, edit.layer)) return;
    // The pointer is taken into the text's own coordinates, where the box is upright even if the
    // layer is rotated.
    const auto p = to_text(t->transform, x, y);
    double left = box->x, top = box->y, right = double(box->x) + box->width,
           bottom = double(box->y) + box->height;
    const std::uint8_t h = edit.box_handle;
    // Corners 0 to 3 move two edges, the middles 4 to 7 only one: handle 0 moves left and top,
    // handle 5 just the right edge.
    const bool moves_left = h == 0 || h == 3 || h == 7;
    const bool moves_right = h == 1 || h == 2 || h == 5;
    const bool moves_top = h == 0 || h == 1 || h == 4;
    const bool moves_bottom = h == 2 || h == 3 || h == 6;
    // The moving edge stops 4 units short of the opposite one, which stays put: with right at 100,
    // a pointer at 120 leaves left at 96. So the box never turns inside out.
    if (moves_left) left = std::min(p[0], right - 4.0);
    if (moves_right) right = std::max(p[0], left + 4.0);
    if (moves_top) top = std::min(p[1], bottom - 4.0);
    if (moves_bottom) bottom = std::max(p[1], top + 4.0);
    // The command gets the corner in document coordinates but the width and height in the text's
    // own units.
    const auto corner = to_doc(t->transform, left, top);
    (void)c.door.run("type.edit",
                     json::Object{{"layer", edit.layer},
                                  {"box", json::Array{corner[0], corner[1], right - left,
                                                      bottom - top}},
                                  {"coalesce", edit.key}});
    return;
  }
  if (edit.selecting) {
    const std::uint64_t layer = edit.layer;
    const std::size_t at = hit_offset(dc, layer, x, y);
    // Only the caret follows the pointer; the anchor set by the press holds the other end.
    if (s.text_edit) s.text_edit->caret = at;
  }
}

void pointer_up(const EditContext& c, std::array<double, 2> start, std::array<double, 2> end) {
  UiState& s = c.ui.ui_state;
  // With an edit open the release just ends the drag. Only a release without one goes on to create
  // a layer.
  if (s.text_edit) {
    s.text_edit->selecting = false;
    s.text_edit->box_drag = false;
    return;
  }
  if (c.docs.engine.active_doc() == nullptr) return;
  const ToolOptions& o = s.tool_options;
  const double zoom = zoom_of(c);
  json::Object params{
      {"text", std::string(kDefaultText)},
      {"orientation",
       tools::spec(s.tool).text == tools::TextKind::Vertical ? "vertical" : "horizontal"},
      {"font", o.type_font},
      {"fontStyle", o.type_style},
      {"size", double(o.type_size)},
      {"align", o.type_align},
      {"color", foreground_hex(c)}};
  const double w = std::abs(end[0] - start[0]), h = std::abs(end[1] - start[1]);
  // Both sides must measure at least 4 screen pixels, so a long but flat drag still makes point
  // text. From (50, 80) to (10, 20) the box is 10, 20, 40, 60, whatever the drag's direction.
  if (w >= 4.0 / zoom && h >= 4.0 / zoom) {
    params.insert_or_assign("box", json::Array{rounded(std::min(start[0], end[0])),
                                               rounded(std::min(start[1], end[1])), rounded(w),
                                               rounded(h)});
  } else {
    // Point text starts where the pointer was pressed, not where it was released.
    params.insert_or_assign("x", rounded(start[0]));
    params.insert_or_assign("y", rounded(start[1]));
  }
  std::string key = make_key(s);
  params.insert_or_assign("coalesce", key);
  auto made = c.door.run("type.create", params);
  if (!made) return;
  const std::optional<std::uint64_t> layer = created_layer(*made);
  if (!layer) return;
  // The new layer takes the option's anti-aliasing when the engine made it with another.
  const text::TextLayer* made_layer = edited_text(c, *layer);
  if (made_layer == nullptr || antialias_key(made_layer->antialias) != o.type_aa)
    (void)c.door.run("type.edit",
                     json::Object{{"layer", *layer}, {"antialias", o.type_aa}, {"coalesce", key}});
  // The caret at the end and the anchor at 0 leave the default text selected. is_new lets commit
  // rename or delete this layer later.
  open(c, *layer, std::move(key), char_count(kDefaultText), 0, true, false);
}

std::optional<std::string> edit_active(const EditContext& c) {
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  if (state == nullptr) return "no document open";
  if (!state->active_layer()) return "no active layer";
  const std::uint64_t layer = state->active_layer()->value;
  const text::TextLayer* t = text_layer_of(state->doc->layer(*state->active_layer()));
  if (t == nullptr) return "active layer is not a type layer";
  // Length and orientation are read before commit, whose commands may change the document that t
  // points into.
  const std::size_t n = char_count(t->text);
  const bool vertical = t->orientation == text::Orientation::Vertical;
  UiState& s = c.ui.ui_state;
  // When this layer is already being edited, the edit and its key are kept and all its text is
  // selected.
  if (s.text_edit && s.text_edit->layer == layer) {
    s.text_edit->caret = n;
    s.text_edit->anchor = 0;
  } else {
    commit(c);
    std::string key = make_key(s);
    if (auto failed = begin_edit(c, layer, key)) return failed;
    open(c, layer, std::move(key), n, 0, false, false);
  }
  // Reached only on success, so a failed start leaves the current tool as it was.
  s.tool = tools::tool_of(vertical ? tools::vertical_type_tool() : tools::type_tool());
  return std::nullopt;
}

void commit(const EditContext& c) {
  UiState& s = c.ui.ui_state;
  if (!s.text_edit) return;
  // The edit is taken out and closed before any command runs, so it is over whichever way this
  // function returns.
  const TypeEdit edit = std::move(*s.text_edit);
  s.text_edit.reset();
  const text::TextLayer* t = edited_text(c, edit.layer);
  // Changes to an existing layer are already in the document, so only a new layer needs finishing.
  if (t == nullptr || !edit.is_new) return;
  if (blank(t->text)) {
    (void)c.door.run("layer.delete", json::Object{{"layer", edit.layer}});
    return;
  }
  (void)c.door.run("type.edit",
                   json::Object{{"layer", edit.layer},
                                {"name", corvanthel_engine::type_cmds::layer_name(t->text)},
                                {"coalesce", edit.key}});
}

void cancel(const EditContext& c) {
  UiState& s = c.ui.ui_state;
  if (!s.text_edit) return;
  // Copied before the reset, which destroys the edit that holds it.
  const std::string key = s.text_edit->key;
  s.text_edit.reset();
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  // Undoes only if the last history key is this edit's own. Without the test, cancelling an edit
  // that changed nothing would take back an unrelated earlier step.
  if (state == nullptr || state->last_coalesce != key || state->history.past().empty()) return;
  (void)c.door.run("edit.undo", json::Object{});
}

// Adds the target to the patch: the open edit's layer, or else the active layer if it is a type
// layer. With neither, nothing happens. Values for layer, range or coalesce already in the patch
// are overwritten where set here.
void apply(const EditContext& c, json::Object patch, const std::optional<std::string>& drag_key) {
  UiState& s = c.ui.ui_state;
  if (s.text_edit) {
    const std::size_t lo = std::min(s.text_edit->caret, s.text_edit->anchor);
    const std::size_t hi = std::max(s.text_edit->caret, s.text_edit->anchor);
    patch.insert_or_assign("layer", s.text_edit->layer);
    // The range is in characters and in ascending order: caret 9 and anchor 4 send 4, 9. A bare
    // caret sends no range.
    if (lo != hi) patch.insert_or_assign("range", json::Array{std::uint64_t{lo}, std::uint64_t{hi}});
    // An open edit's own key takes precedence and drag_key is not used, so cancel can still
    // recognise the step.
    patch.insert_or_assign("coalesce", s.text_edit->key);
  } else {
    const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
    if (state == nullptr || !state->active_layer() ||
        text_layer_of(state->doc->layer(*state->active_layer())) == nullptr)
      return;
    patch.insert_or_assign("layer", state->active_layer()->value);
    if (drag_key) patch.insert_or_assign("coalesce", *drag_key);
  }
  (void)c.door.run("type.setStyle", patch);
}

float shown_scale(const DocumentsView& view) {
  const UiState& s = view.ui.ui_state;
  const corvanthel_engine::DocState* state = view.docs.engine.active_doc();
  if (state == nullptr) return 1.0f;
  const text::TextLayer* t = nullptr;
  if (s.text_edit) {
    // With characters selected the factor is 1, whatever the layer's transform.
    if (s.text_edit->caret != s.text_edit->anchor) return 1.0f;
    t = text_layer_of(state->doc->layer(corvanthel_doc::LayerId{s.text_edit->layer}));
  } else if (state->active_layer()) {
    t = text_layer_of(state->doc->layer(*state->active_layer()));
  }
  if (t == nullptr) return 1.0f;
  const double* m = t->transform.m;
  // The root of the area factor: scales of 2 and 8 give 4, and a rotation or mirroring alone
  // leaves 1.
  const double scale = std::sqrt(std::abs(m[0] * m[3] - m[1] * m[2]));
  // A collapsed or non-finite transform gives 1, so callers can divide by the result.
  if (!std::isfinite(scale) || !(scale > 0.001)) return 1.0f;
  return float(scale);
}

}  // namespace corvanthel_ui::type_tool
