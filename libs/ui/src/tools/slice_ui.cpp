/*
 * Handles pointer input, the options bar and the canvas overlay for the tools that carry the
 * kSlices trait. A press starts a drag in the shared SliceToolState, moves update the current
 * point, and the release turns the result into a slice command, so the document stays untouched
 * until then. The overlay reads the same state to preview the drag. The selection is held as a
 * slice number, which can shift when slices change, so code that needs a lasting handle looks up
 * the id by resolving the document again. Edits go through the command door or a command dialog,
 * not straight to the document.
 */
#include "corvanthel_ui/slice_ui.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_engine/slice_json.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::slice_ui {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
using corvanthel_doc::slices::ResolvedSlice;
using corvanthel_doc::slices::SliceOrigin;

namespace {

constexpr uik::Color32 kSliceOrange = uik::Color32::from_rgb(255, 176, 0);

// The test goes by trait, so a new tool row with kSlices is picked up here without a change.
bool is_slice_tool(Tool t) { return tools::spec(t).has(tools::kSlices); }

// A JSON value that is a non-negative integer, as unsigned.
std::optional<std::uint64_t> slice_uint(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  // Integers may arrive as signed or unsigned. A signed 5 is accepted, while -1, a fraction, a
  // string or a missing value gives nothing.
  if (v->kind() == json::Kind::UInt) return v->as_uint();
  if (v->kind() == json::Kind::Int && v->as_int() >= 0) return std::uint64_t(v->as_int());
  return std::nullopt;
}

// A failed command and a result that is not an object both come back empty, so callers need a
// single check.
std::optional<std::uint64_t> result_uint(const CommandResult& r, std::string_view key) {
  if (!r || !r->is_object()) return std::nullopt;
  return slice_uint(r->find(key));
}

// The sum is clamped while still 64 bits wide; narrowing first would wrap a far edge round to the
// other side.
std::int32_t saturate32(std::int64_t v) {
  return std::int32_t(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max()));
}

// Halves away from zero, within the 32-bit range.
std::int64_t slice_round(double v) {
  // A non-finite distance counts as no movement. The 4.0e9 bound lies beyond the 32-bit range but
  // makes the cast to 64 bits defined; saturate32 does the final narrowing once the distance is
  // added to an edge.
  if (!std::isfinite(v)) return 0;
  return std::int64_t(std::clamp(std::round(v), -4.0e9, 4.0e9));
}

// The moved slice's rectangle for the pointer at `to`: the press rectangle shifted by the
// rounded distance, each edge saturating.
std::array<std::int32_t, 4> moved_rect(const SliceToolState& s, std::array<double, 2> to) {
  // Rounding the distance and not the edges keeps the slice's size. A press at 10.2 dragged to
  // 14.9 moves 4.7, rounded to 5, so edges 0 and 100 become 5 and 105. The size can change just
  // where an edge saturates.
  const std::int64_t dx = slice_round(to[0] - s.press[0]);
  const std::int64_t dy = slice_round(to[1] - s.press[1]);
  const auto& r = s.start_rect;
  return {saturate32(r[0] + dx), saturate32(r[1] + dy), saturate32(r[2] + dx),
          saturate32(r[3] + dy)};
}

// The drawn box of `a` and `b`: floor of the minimum to ceil of the maximum, per axis.
std::array<double, 4> drawn_box(std::array<double, 2> a, std::array<double, 2> b) {
  // The box grows outward to cover each pixel touched: a drag from 10.4 to 20.2 gives 10 to 21, a
  // width of 11. The drag may run in either direction.
  return {std::floor(std::min(a[0], b[0])), std::floor(std::min(a[1], b[1])),
          std::ceil(std::max(a[0], b[0])), std::ceil(std::max(a[1], b[1]))};
}

// Numbers are given out by resolve, so the lookup must run on the document as it is after a
// command. An id that is gone gives nothing.
std::optional<std::uint64_t> number_of_id(const corvanthel_doc::Document& doc, std::uint32_t id) {
  for (const ResolvedSlice& s : corvanthel_doc::slices::resolve(doc))
    if (s.id == id) return s.number;
  return std::nullopt;
}

void slice_release(const EditContext& c, const corvanthel_doc::Document& doc,
                   std::array<double, 2> at) {
  SliceToolState& s = slice_ui::slice_tool(c.ui);
  // The drag is set to Idle before anything else, so each early return and failed command below
  // also ends it.
  const SliceDragKind kind = std::exchange(s.drag, SliceDragKind::Idle);
  if (kind == SliceDragKind::Draw) {
    const auto box = drawn_box(s.press, at);
    const double w = box[2] - box[0], h = box[3] - box[1];
    // A box of at most 2 by 2 counts as a click and selects what lies under the pointer, or clears
    // the selection over nothing. Pressing at 10.2 and releasing at 11.4 on both axes spans 10 to
    // 12, a click; a box 3 wide and 1 high still makes a slice.
    if (w <= 0 || h <= 0 || (w <= 2 && h <= 2)) {
      const auto hit = slice_at(doc, at[0], at[1]);
      s.selected = hit ? std::optional<std::uint64_t>(hit->number) : std::nullopt;
      return;
    }
    const auto num = [](double v) { return json::Value(std::int64_t(v)); };
    // The command takes x, y, width and height, not the two corners that drawn_box returns.
    const CommandResult r = c.door.run(
        "slice.new", json::Object{{"rect", json::Array{num(box[0]), num(box[1]), num(w), num(h)}}});
    // If the command fails, the earlier selection is kept.
    if (r) s.selected = result_uint(r, "number");
    return;
  }
  if (kind != SliceDragKind::Move) return;
  // A press and release on a slice with less than half a pixel of movement only selects it; no
  // command is sent.
  if (slice_round(at[0] - s.press[0]) == 0 && slice_round(at[1] - s.press[1]) == 0) return;
  const auto m = moved_rect(s, at);
  // The edges are subtracted in 64 bits, because the span between two 32-bit edges can be larger
  // than 32 bits hold. Saturated edges could also meet, hence the floor at 0.
  const auto width = std::max<std::int64_t>(std::int64_t(m[2]) - m[0], 0);
  const auto height = std::max<std::int64_t>(std::int64_t(m[3]) - m[1], 0);
  const CommandResult r = c.door.run(
      "slice.set", json::Object{{"slice", json::Value(std::uint64_t(s.moving_id))},
                                {"rect", json::Array{json::Value(std::int64_t(m[0])),
                                                     json::Value(std::int64_t(m[1])),
                                                     json::Value(width), json::Value(height)}}});
  if (!r) return;
  // The document passed in is the snapshot from before the command. The new one is fetched and the
  // slice found by its id, since its number may have changed.
  const corvanthel_engine::DocState* after = c.docs.engine.active_doc();
  s.selected = after != nullptr ? number_of_id(*after->doc, s.moving_id) : std::nullopt;
}

// A button of the bar, dimmed and inert unless `enabled`; true when clicked.
bool bar_button(uik::Ui& ui, bool enabled, std::string_view label) {
  // The click is combined with `enabled` once more, so callers can act on the result without
  // testing their condition again.
  bool clicked = false;
  ui.add_enabled_ui(enabled, [&](uik::Ui& u) {
    clicked = u.button(std::string(i18n::t(label))).clicked() && enabled;
  });
  return clicked;
}

// The text is translated here, so callers pass the untranslated string. Space is allocated from
// the laid-out size, then the text is painted at its corner.
void bar_text(uik::Ui& ui, std::string_view text, float size, uik::Color32 color) {
  const auto galley =
      ui.ctx().layout(std::string(i18n::t(text)), {size, uik::FontFamily::proportional()}, color);
  const auto [rect, r] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
  (void)r;
  ui.painter().galley(rect.min, galley, color);
}

// The corners are sorted again after the transform, so the rectangle keeps its minimum first even
// if the view flips an axis.
uik::Rect screen_rect(const canvas::ViewXform& xf, std::array<double, 4> r) {
  const uik::Vec2 a = xf.to_screen({float(r[0]), float(r[1])});
  const uik::Vec2 b = xf.to_screen({float(r[2]), float(r[3])});
  return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

// The first corner is repeated at the end; without it the dashed line would leave the left side
// open.
std::vector<uik::Vec2> closed_outline(uik::Rect r) {
  return {r.min, {r.max.x, r.min.y}, r.max, {r.min.x, r.max.y}, r.min};
}

}  // namespace

std::optional<ResolvedSlice> slice_at(const corvanthel_doc::Document& doc, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  // The point is reduced to its pixel and tested against half-open edges, so neighbours never both
  // claim a shared edge. A slice from 0 to 10 contains 9.99 but not 10.0.
  const double fx = std::floor(x), fy = std::floor(y);
  const auto& stored = doc.slices.list;
  // Rank follows the stored order: 1 for the first stored slice, 2 for the next, and 0 for slices
  // without an id or not in the list. Where slices overlap, the one stored last wins over those
  // beneath it.
  const auto rank = [&](const ResolvedSlice& s) -> std::size_t {
    if (!s.id) return 0;
    for (std::size_t i = 0; i < stored.size(); ++i)
      if (stored[i].id == *s.id) return i + 1;
    return 0;
  };
  std::optional<ResolvedSlice> best;
  std::size_t best_rank = 0;
  for (const ResolvedSlice& s : corvanthel_doc::slices::resolve(doc)) {
    if (fx < s.rect.x0 || fx >= s.rect.x1 || fy < s.rect.y0 || fy >= s.rect.y1) continue;
    const std::size_t r = rank(s);
    // With equal ranks the later resolved slice wins.
    if (!best || r >= best_rank) {
      best = s;
      best_rank = r;
    }
  }
  return best;
}

// Returns false just when another tool is active. With a slice tool the event counts as handled
// even if there is no document or nothing changes.
bool pointer(const EditContext& c, const canvas::ToolEvent& e) {
  const Tool tool = c.ui.ui_state.tool;
  if (!is_slice_tool(tool)) return false;
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  if (state == nullptr) return true;
  // The snapshot stays alive while a command replaces the document.
  const std::shared_ptr<const corvanthel_doc::Document> doc = state->doc;
  SliceToolState& s = slice_ui::slice_tool(c.ui);
  const bool locked = c.docs.engine.slices_locked;
  const std::array<double, 2> at = {e.x, e.y};
  switch (e.phase) {
    case canvas::Phase::Pressed:
      if (tools::spec(tool).has(tools::kDrawsSlices)) {
        // When slices are locked no drag is started, so the state stays Idle and the moves and
        // release that follow do nothing.
        if (!locked) {
          s.drag = SliceDragKind::Draw;
          s.press = s.current = at;
        }
        return true;
      }
      if (const auto hit = slice_at(*doc, e.x, e.y)) {
        s.selected = hit->number;
        // Locking stops the move but not the selection. Slices of other origins can be selected
        // too, but a drag does not move them.
        if (hit->id && !locked && hit->origin == SliceOrigin::user) {
          s.drag = SliceDragKind::Move;
          // The id and the rectangle at the press are kept for the whole drag: moved_rect always
          // shifts this start rectangle, so rounding does not build up from move to move.
          s.moving_id = *hit->id;
          s.start_rect = {hit->rect.x0, hit->rect.y0, hit->rect.x1, hit->rect.y1};
          s.press = s.current = at;
        }
      } else {
        s.selected.reset();
      }
      return true;
    case canvas::Phase::Dragged:
      // Only the current point is updated, for the overlay's preview; the release uses its own
      // position.
      if (s.drag != SliceDragKind::Idle) s.current = at;
      return true;
    case canvas::Phase::Released: slice_release(c, *doc, at); return true;
  }
  return true;
}

// Turns the selected number into a stored id. A slice without an id gives nothing unless `promote`
// is set; then slice.promote runs and the id is taken from its result. Callers that only want to
// look, as the bar does on each pass, must pass false, or drawing would change the document.
std::optional<std::uint32_t> selected_id(const EditContext& c, bool promote) {
  const SliceToolState& s = slice_ui::slice_tool(c.ui);
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  if (!s.selected || state == nullptr) return std::nullopt;
  const std::uint64_t number = *s.selected;
  std::optional<ResolvedSlice> found;
  for (const ResolvedSlice& r : corvanthel_doc::slices::resolve(*state->doc))
    if (r.number == number) found = r;
  if (!found) return std::nullopt;
  if (found->id) return found->id;
  if (!promote) return std::nullopt;
  const CommandResult r = c.door.run("slice.promote", json::Object{{"number", number}});
  const auto id = result_uint(r, "slice");
  // Ids are 32-bit, so a larger result is refused instead of being cut down to some other slice's
  // id.
  if (!id || *id > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return std::uint32_t(*id);
}

// Opens the slice.set form filled with the selected slice's present values and returns the
// dialog's id. Without a selection, a document or a matching slice, the error is a message and no
// dialog opens.
corvanthel_base::Expected<json::Value, std::string> open_options(const EditContext& c) {
  const SliceToolState& s = slice_ui::slice_tool(c.ui);
  if (!s.selected) return std::unexpected(std::string("select a slice with the Slice Select tool"));
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  if (state == nullptr) return std::unexpected(std::string("no document"));
  std::optional<ResolvedSlice> found;
  for (const ResolvedSlice& r : corvanthel_doc::slices::resolve(*state->doc))
    if (r.number == *s.selected) found = r;
  if (!found) return std::unexpected(std::string("no such slice"));
  const json::Value desc = corvanthel_engine::slice_cmds::resolved_json(state->doc->slices, *found);
  // A key that is absent becomes a null value, so the form has the same set of fields for each
  // slice.
  const auto copied = [&](std::string_view key) {
    const json::Value* v = desc.is_object() ? desc.find(key) : nullptr;
    return v != nullptr ? *v : json::Value();
  };
  json::Object fields{{"__command", "slice.set"},
                      {"__label", "Slice Options"},
                      {"__form", true},
                      {"__choices", json::Object{{"kind", json::Array{"image", "noImage"}}}},
                      {"number", *s.selected}};
  for (std::string_view key : {"kind", "name", "url", "target", "alt", "message", "cellText"})
    fields.insert_or_assign(std::string(key), copied(key));
  const json::Value bg = copied("background");
  // A background that is not a string is shown as "none".
  fields.insert_or_assign("background", bg.is_string() ? bg : json::Value("none"));
  const std::uint64_t id = c.ui.ui_state.open_dialog(DialogKind::Command, std::move(fields));
  return json::Value(json::Object{{"dialog", id}});
}

// Returns false without drawing anything if the tool is not a slice tool, so the caller can tell
// that the bar was not handled.
bool options_bar(const EditContext& c, uik::Ui& ui, Tool tool) {
  if (!is_slice_tool(tool)) return false;
  const Tokens t = Tokens::get(const_cast<uik::Context&>(ui.ctx()));
  const bool locked = c.docs.engine.slices_locked;
  const bool has_doc = c.docs.engine.active_doc() != nullptr;
  SliceToolState& s = slice_ui::slice_tool(c.ui);
  const bool selected = s.selected.has_value();
  if (tools::spec(tool).has(tools::kDrawsSlices)) {
    bar_text(ui, "Style: Normal", 12.0f, t.text);
    panels::separator(ui);
    if (bar_button(ui, has_doc && !locked, "Slices From Guides"))
      (void)c.door.run("slice.fromGuides", json::Object{});
  } else {
    if (bar_button(ui, selected && !locked, "Promote"))
      if (const auto id = selected_id(c, true))
        (void)c.door.run("slice.promote", json::Object{{"slice", std::uint64_t(*id)}});
    // `selected` was read before the buttons above ran, so the selection is tested again right
    // before it is dereferenced. The form starts with 2 horizontal and 1 vertical.
    if (bar_button(ui, selected && !locked, "Divide…") && s.selected)
      (void)c.ui.ui_state.open_dialog(
          DialogKind::Command, json::Object{{"__command", "slice.divide"},
                                            {"__label", "Divide Slice"},
                                            {"__form", true},
                                            {"__choices", json::Object{}},
                                            {"number", *s.selected},
                                            {"horizontal", 2},
                                            {"vertical", 1}});
    // Delete needs a stored id. Slices without one leave the button disabled, as does the lock.
    const std::optional<std::uint32_t> own = locked ? std::nullopt : selected_id(c, false);
    // The selection is cleared only if the deletion succeeds, so a failure leaves the slice
    // selected.
    if (bar_button(ui, own.has_value(), "Delete") && own)
      if (c.door.run("slice.delete", json::Object{{"slice", std::uint64_t(*own)}}))
        s.selected.reset();
    panels::separator(ui);
    (void)ui.checkbox(s.hide_auto, std::string(i18n::t("Hide Auto Slices")));
    panels::separator(ui);
    if (bar_button(ui, selected && !locked, "Slice Options…")) (void)open_options(c);
  }
  if (locked) bar_text(ui, "Slices are locked (View › Lock Slices)", 11.0f, t.warning);
  return true;
}

std::array<std::uint8_t, 3> slice_color(std::string_view text) {
  // Leading # signs are skipped, then exactly six hex digits of either case are needed: "#FFB000"
  // gives 255, 176, 0. Short forms such as "#fff" and other text fall back to the fixed blue at
  // the end.
  const std::size_t start = text.find_first_not_of('#');
  const std::string_view hex = start == std::string_view::npos ? "" : text.substr(start);
  const auto digit = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  };
  if (hex.size() == 6 && std::ranges::all_of(hex, [&](char ch) { return digit(ch) >= 0; }))
    return {std::uint8_t(digit(hex[0]) * 16 + digit(hex[1])),
            std::uint8_t(digit(hex[2]) * 16 + digit(hex[3])),
            std::uint8_t(digit(hex[4]) * 16 + digit(hex[5]))};
  return {0x38, 0xb5, 0xff};
}

std::string number_label(const ResolvedSlice& slice) {
  std::string text = std::to_string(slice.number);
  // Numbers are padded to two digits, so 7 reads "07" and 12 stays "12". Slices that come from a
  // layer get a small square after the number.
  if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
  if (slice.origin == SliceOrigin::layer) text += " \u25aa";
  return text;
}

const std::vector<ResolvedSlice>& ResolvedCache::get(
    const std::shared_ptr<const corvanthel_doc::Document>& doc) const {
  // The cache goes by the identity of the document object, so it relies on edits replacing the
  // document and not changing it in place. doc_ does not keep the document alive, and the expired
  // test also covers the first call. `doc` must not be null. The returned reference holds its
  // contents until a call with a different document.
  if (doc_.expired() || doc_.lock() != doc) {
    slices_ = corvanthel_doc::slices::resolve(*doc);
    doc_ = doc;
    ++resolves_;
  }
  return slices_;
}

void draw_overlay(const DocumentsView& view, uik::Context& ctx, const uik::Painter& painter,
                  const canvas::ViewXform& xf) {
  const corvanthel_engine::DocState* state = view.docs.engine.active_doc();
  if (state == nullptr) return;
  const Tool tool = view.ui.ui_state.tool;
  const bool tool_on = is_slice_tool(tool);
  const view_cmds::ViewOptions& options = view.ui.ui_state.view_options;
  // With another tool active, slices show only if extras and slices are switched on and the
  // document stores at least one slice. A slice tool shows them regardless.
  if (!tool_on &&
      !(options.extras && options.show.slices && !state->doc->slices.list.empty()))
    return;
  const auto& prefs = view.docs.engine.prefs.guides_grid_and_slices;
  const auto rgb = slice_color(prefs.slice_color);
  const uik::Color32 color = uik::Color32::from_rgb(rgb[0], rgb[1], rgb[2]);
  // Automatic slices use the chosen colour at 70% brightness and partly transparent, so a channel
  // of 200 becomes 140.
  const auto dim = [](std::uint8_t v) {
    return std::uint8_t(std::min(255.0f, std::round(float(v) * 0.7f)));
  };
  const uik::Color32 auto_color =
      uik::Color32::from_rgba_unmultiplied(dim(rgb[0]), dim(rgb[1]), dim(rgb[2]), 179);
  const SliceToolState& s = slice_ui::slice_tool(view.ui);
  const std::vector<ResolvedSlice>& slices = slice_ui::slice_cache(view.ui).get(state->doc);

  const auto draw_one = [&](const ResolvedSlice& slice) {
    const uik::Rect r = screen_rect(
        xf, {double(slice.rect.x0), double(slice.rect.y0), double(slice.rect.x1),
             double(slice.rect.y1)});
    const bool automatic = slice.origin == SliceOrigin::auto_;
    if (automatic)
      painter.dashed_line(closed_outline(r), {1.0f, auto_color}, 3.0f, 3.0f);
    else
      painter.rect_stroke(r, {}, {1.0f, color});
    // The selection is marked only while a slice tool is active, though the state keeps it when
    // the tool changes.
    const bool selected = tool_on && s.selected == slice.number;
    if (selected) {
      painter.rect_stroke(r, {}, {2.0f, kSliceOrange});
      // The eight squares at the corners and edge centres appear on user slices alone, the same
      // kind a drag can move.
      if (slice.origin == SliceOrigin::user) {
        const uik::Vec2 c = r.center();
        for (const uik::Vec2 p : {r.min, uik::Vec2{c.x, r.min.y}, uik::Vec2{r.max.x, r.min.y},
                                  uik::Vec2{r.max.x, c.y}, r.max, uik::Vec2{c.x, r.max.y},
                                  uik::Vec2{r.min.x, r.max.y}, uik::Vec2{r.min.x, c.y}})
          painter.rect_filled(uik::Rect::from_center_size(p, {5.0f, 5.0f}), {}, kSliceOrange);
      }
    }
    // The size is tested in screen units, so the tags vanish when zoomed out and do not cover
    // small slices.
    if (prefs.show_slice_numbers && r.width() > 18.0f && r.height() > 12.0f) {
      const auto galley = ctx.layout(number_label(slice), {10.0f, uik::FontFamily::proportional()},
                                     uik::Color32::white());
      const uik::Rect bg =
          uik::Rect::from_min_size(r.min + uik::Vec2{2.0f, 2.0f},
                                   galley->size() + uik::Vec2{6.0f, 2.0f});
      // The automatic grey comes before the selection colour, so a selected automatic slice shows
      // orange in its outline but not in its tag.
      const uik::Color32 fill = automatic ? uik::Color32::from_rgb(110, 110, 110)
                                : selected ? kSliceOrange
                                           : color;
      painter.rect_filled(bg, uik::Rounding::same(2.0f), fill);
      painter.galley(bg.min + uik::Vec2{3.0f, 1.0f}, galley, uik::Color32::white());
    }
  };
  // Automatic slices are drawn first, so the outlines and tags of the others lie on top where they
  // meet.
  if (tool_on && !s.hide_auto)
    for (const ResolvedSlice& slice : slices)
      if (slice.origin == SliceOrigin::auto_) draw_one(slice);
  for (const ResolvedSlice& slice : slices)
    if (slice.origin != SliceOrigin::auto_) draw_one(slice);

  if (s.drag == SliceDragKind::Move) {
    // The preview uses the same moved_rect as the release, so the outline shows where the slice
    // will land, whole-pixel steps included.
    const auto m = moved_rect(s, s.current);
    painter.rect_stroke(screen_rect(xf, {double(m[0]), double(m[1]), double(m[2]), double(m[3])}),
                        {}, {2.0f, kSliceOrange});
  } else if (s.drag == SliceDragKind::Draw) {
    const uik::Rect r = screen_rect(xf, drawn_box(s.press, s.current));
    // The solid white line under the coloured dashes fills their gaps, which keeps the box visible
    // on dark and light images.
    painter.rect_stroke(r, {}, {1.0f, uik::Color32::white()});
    painter.dashed_line(closed_outline(r), {1.0f, color}, 4.0f, 4.0f);
  }
}

// The state lives in the interface's rows under a string key. Both overloads must use the same key
// and type, since the overlay reads through the const one what the pointer code wrote through the
// other.
SliceToolState& slice_tool(AppInterface& ui) { return ui.rows.row<SliceToolState>("slice_tool"); }
const SliceToolState& slice_tool(const AppInterface& ui) {
  return ui.rows.row<SliceToolState>("slice_tool");
}
// Stored beside the tool state under its own key, so the resolved slices last from one drawing
// pass to the next.
ResolvedCache& slice_cache(AppInterface& ui) { return ui.rows.row<ResolvedCache>("slice_cache"); }
const ResolvedCache& slice_cache(const AppInterface& ui) {
  return ui.rows.row<ResolvedCache>("slice_cache");
}

}  // namespace corvanthel_ui::slice_ui
