/*
 * Draws option controls for the retouching tools, turns finished strokes and drags into engine
 * commands, and supplies the live patch preview and the clone source marker. The controls write to
 * ToolOptions, and the stroke functions read those fields when they build a command's JSON
 * parameters for the door. tone_stroke and clone_stroke add their own parameters and end in
 * send_stroke, which remembers the clone offset from one stroke to the next. Patch preview and
 * patch commit share patch_offset, so both move by the same whole pixels. Preview state lives in
 * rows of AppInterface.
 */
#include "corvanthel_ui/retouch_ui.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_engine/patch_preview.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/brush.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/cpu_canvas.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/preset_browser.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "tools/tool_row.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/numbers.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::retouch_ui {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
using canvas::number;

namespace {

// Copies a failed command's message to the status line. Success leaves the status as it was, so an
// earlier message is not cleared here.
void retouch_failure(const EditContext& c, const CommandResult& done) {
  if (done) return;
  c.ui.ui_state.status = done.error().message;
  c.ui.ui_state.status_error = true;
}

json::Value rounded(double v) { return number(canvas::nearest(v)); }

}  // namespace

void opt(uik::Ui& ui, std::string_view text) {
  const Tokens t = paint_util::tokens_of(ui);
  const auto galley = ui.painter().layout_no_wrap(std::string(i18n::t(text)),
                                                  {12.0f, uik::FontFamily::proportional()}, t.text);
  const auto [r, resp] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
  (void)resp;
  ui.painter().galley(r.min, galley, t.text);
}

// Makes checkboxes act like radio buttons on one string field. Each box gets a temporary flag, and
// a click stores that box's value; clicking the box that is already on stores the same value
// again, so it can't be switched off.
void exclusive_boxes(uik::Ui& ui, std::string& field,
                     std::initializer_list<std::pair<std::string_view, std::string_view>> boxes) {
  for (const auto& [label, value] : boxes) {
    bool on = field == value;
    if (widgets::checkbox(ui, on, label).clicked()) field = std::string(value);
  }
}

void choice(uik::Ui& ui, std::string_view id, std::string& field, const Choices& choices,
            float width) {
  (void)widgets::dropdown(ui, id, field, choices, width);
}

// Edits a copy and writes back only after a change, clamped to the range. A stored value outside
// the range is therefore not altered just by being drawn.
void field(uik::Ui& ui, float& value, float lo, float hi, std::string_view suffix, float width) {
  float shown = value;
  if (widgets::value_field(ui, shown, {lo, hi}, suffix, width).changed())
    value = std::clamp(shown, lo, hi);
}

void sample_all(uik::Ui& ui, ToolOptions& o) {
  (void)widgets::checkbox(ui, o.sample_all_layers, "Sample All Layers");
}

void select_subject(const ToolMenuContext& c, uik::Ui& ui) {
  if (widgets::secondary_button(ui, "Select Subject", 0.0f).clicked())
    (void)c.door.run("select.subject", json::Object{});
}

void alt_label(uik::Ui& ui, std::string_view text) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.add(
      uik::Label(i18n::fmt(i18n::t(text), {{"key", shortcuts::pretty("Alt")}})).text_color(t.text));
}

void clone_bar(const ToolMenuContext& c, uik::Ui& ui) {
  ToolOptions& o = c.ui.ui_state.tool_options;
  (void)widgets::checkbox(ui, o.clone_aligned, "Aligned");
  opt(ui, "Sample:");
  choice(
      ui, "clone-sample", o.clone_sample,
      {{"current", "Current Layer"}, {"currentAndBelow", "Current & Below"}, {"all", "All Layers"}},
      130.0f);
  // The hint shows only while the UI holds no source point, and disappears once set_source has
  // stored one.
  if (!c.ui.ui_state.clone_source) {
    panels::separator(ui);
    alt_label(ui, "{key}-click to set the source");
  }
}

void strength_bar(uik::Ui& ui, ToolOptions& o) {
  opt(ui, "Strength:");
  field(ui, o.strength, 1.0f, 100.0f, "%", 58.0f);
  sample_all(ui, o);
}

void tone_bar(uik::Ui& ui, ToolOptions& o) {
  opt(ui, "Range:");
  choice(ui, "tone-range", o.tone_range,
         {{"shadows", "Shadows"}, {"midtones", "Midtones"}, {"highlights", "Highlights"}}, 100.0f);
  opt(ui, "Exposure:");
  field(ui, o.exposure, 1.0f, 100.0f, "%", 58.0f);
  (void)widgets::checkbox(ui, o.protect_tones, "Protect Tones");
}

// Keeps the source rounded by canvas::nearest, both in the UI state and in the command sent to the
// engine.
void set_source(const EditContext& c, double x, double y) {
  const double rx = canvas::nearest(x), ry = canvas::nearest(y);
  UiState& s = c.ui.ui_state;
  s.clone_source = std::array<double, 2>{rx, ry};
  // An offset left from an earlier aligned stroke would win over the new point in send_stroke, so
  // it has to be dropped here.
  s.clone_offset.reset();
  (void)c.door.run("cloneSource.set", json::Object{{"source", json::Array{number(rx), number(ry)}}});
  s.status = fmt::format("Clone source set at {:.0f}, {:.0f}", x, y);
  s.status_error = false;
}

void run_reporting(const EditContext& c, std::string_view command, json::Value params) {
  retouch_failure(c, c.door.run(command, params));
}

// Sends the stroke as a selection command. Alt subtracts and anything else adds; there is no mode
// that replaces the selection.
void quick_select(const EditContext& c, const json::Array& points, canvas::Mods mods) {
  const ToolOptions& o = c.ui.ui_state.tool_options;
  json::Array pairs;
  // Points may carry more than a position, such as pressure, so each is cut down to x and y. An
  // entry that is not an array or has fewer than two items is skipped.
  for (const json::Value& p : points)
    if (p.is_array() && p.as_array().size() >= 2)
      pairs.emplace_back(json::Array{p.as_array()[0], p.as_array()[1]});
  // Falls back to a size of 20 when the engine has no brush.
  const double size = c.docs.engine.brush ? double(c.docs.engine.brush->size) : 20.0;
  (void)c.door.run("select.quick", json::Object{{"points", std::move(pairs)},
                                                {"size", size},
                                                {"mode", mods.alt ? "subtract" : "add"},
                                                {"enhanceEdge", o.enhance_edge},
                                                {"sampleAllLayers", o.sample_all_layers}});
}

void tone_stroke(const EditContext& c, std::string_view command, const json::Array& points) {
  const ToolOptions& o = c.ui.ui_state.tool_options;
  json::Object params{{"points", json::Value(points)}};
  params.insert_or_assign("range", o.tone_range);
  params.insert_or_assign("exposure", double(o.exposure));
  params.insert_or_assign("protectTones", o.protect_tones);
  send_stroke(c, command, std::move(params), false);
}

void clone_stroke(const EditContext& c, std::string_view command, const json::Array& points) {
  const ToolOptions& o = c.ui.ui_state.tool_options;
  json::Object params{{"points", json::Value(points)}};
  params.insert_or_assign("aligned", o.clone_aligned);
  params.insert_or_assign("sampleLayer", o.clone_sample);
  send_stroke(c, command, std::move(params), true);
}

// Common last step of tone and clone strokes: adds the paint target, resolves the clone source if
// needed, runs the command and reports a failure.
void send_stroke(const EditContext& c, std::string_view command, json::Object params,
                 bool cloning) {
  const ToolOptions& o = c.ui.ui_state.tool_options;
  UiState& s = c.ui.ui_state;
  params.insert_or_assign("target", canvas::paint_target(c));
  if (cloning) {
    bool slot_has_source = false;
    // If the engine's active slot has its own source, neither offset nor source is sent. The index
    // is capped at 4, and without preset state the UI's own source is used.
    if (const auto& presets = c.docs.engine.preset_state) {
      const std::size_t slot = std::min<std::size_t>(presets->active_clone, 4);
      slot_has_source = presets->clone_sources[slot].source.has_value();
    }
    if (!slot_has_source) {
      // An aligned stroke continues with the remembered offset, so the distance between brush and
      // source stays the same across strokes. Otherwise the stroke starts from the source point,
      // and with neither of them it is refused with a status message.
      if (s.clone_offset && o.clone_aligned) {
        params.insert_or_assign("offset", json::Array{number((*s.clone_offset)[0]),
                                                      number((*s.clone_offset)[1])});
      } else if (s.clone_source) {
        params.insert_or_assign("source", json::Array{number((*s.clone_source)[0]),
                                                      number((*s.clone_source)[1])});
      } else {
        s.status = std::string(i18n::t("Option-click to define a source point to clone from"));
        s.status_error = true;
        return;
      }
    }
  }
  const CommandResult done = c.door.run(command, params);
  // A failed stroke returns before the offset is touched, so the next aligned stroke can still
  // continue from the previous one.
  if (!done) {
    retouch_failure(c, done);
    return;
  }
  if (cloning) {
    // The old offset is dropped first and replaced only if the option is on and the reply holds
    // two numbers. With Aligned off, the next stroke thus starts from the source point again.
    s.clone_offset.reset();
    const json::Value* offset = done->find("offset");
    if (o.clone_aligned && offset && offset->is_array() && offset->as_array().size() == 2) {
      const auto ox = widgets::json_number(&offset->as_array()[0]);
      const auto oy = widgets::json_number(&offset->as_array()[1]);
      if (ox && oy) s.clone_offset = std::array<double, 2>{*ox, *oy};
    }
  }
}

// Turns a drag into a whole-pixel offset that keeps the selected area inside the document. With no
// active document or selection, only the general limit applies.
std::array<std::int32_t, 2> patch_offset(const DocumentsView& c, Point press, Point release) {
  double dx = canvas::nearest(release[0] - press[0]);
  double dy = canvas::nearest(release[1] - press[1]);
  // If either difference is not finite, both become 0, which the callers treat as no movement.
  if (!std::isfinite(dx) || !std::isfinite(dy)) dx = dy = 0.0;
  // The limit of ten million lies well within 32 bits, so the integer casts at the end can't
  // overflow even when no selection narrows the range.
  dx = std::clamp(dx, -10000000.0, 10000000.0);
  dy = std::clamp(dy, -10000000.0, 10000000.0);
  if (const auto* state = c.docs.engine.active_doc(); state && state->doc->selection) {
    const double w = state->doc->size.width, h = state->doc->size.height;
    const auto b = state->doc->selection->content_bounds();
    const double x0 = std::max<double>(b.x0, 0.0), y0 = std::max<double>(b.y0, 0.0);
    const double x1 = std::min<double>(b.x1, w), y1 = std::min<double>(b.y1, h);
    // Limits the move by the selection's visible part. In a document 100 wide with a selection
    // from 10 to 30, dx is held to -10 through 70, so a drag of 90 gives 70. A selection wholly
    // outside skips this, since the limits could then be reversed.
    if (x0 < x1 && y0 < y1) {
      dx = std::clamp(dx, -x0, w - x1);
      dy = std::clamp(dy, -y0, h - y1);
    }
  }
  return {std::int32_t(dx), std::int32_t(dy)};
}

// Commits the drag with the same offset the preview used. A drag that rounds or clamps to zero
// runs no command, so a plain click changes nothing.
void finish_patch(const EditContext& c, Point press, Point release) {
  const auto [dx, dy] = patch_offset(c, press, release);
  if (dx == 0 && dy == 0) return;
  const CommandResult done = c.door.run(
      "paint.patch", json::Object{{"offset", json::Array{std::int64_t(dx), std::int64_t(dy)}},
                                  {"mode", c.ui.ui_state.tool_options.patch_mode},
                                  {"target", canvas::paint_target(c)}});
  retouch_failure(c, done);
}

void finish_content_aware_move(const EditContext& c, Point press, Point release) {
  const auto [dx, dy] = patch_offset(c, press, release);
  if (dx == 0 && dy == 0) return;
  const ToolOptions& o = c.ui.ui_state.tool_options;
  // Rounds an option and holds it to its range before the integer cast. A value that is not finite
  // becomes the lower limit, because casting it to an integer would be undefined.
  const auto held = [](float v, double lo, double hi) {
    const double n = canvas::nearest(double(v));
    return std::isfinite(n) ? std::clamp(n, lo, hi) : lo;
  };
  const CommandResult done = c.door.run(
      "paint.contentAwareMove",
      json::Object{{"offset", json::Array{std::int64_t(dx), std::int64_t(dy)}},
                   {"mode", o.cam_mode},
                   {"structure", std::int64_t(held(o.cam_structure, 1.0, 7.0))},
                   {"color", std::int64_t(held(o.cam_color, 0.0, 10.0))},
                   {"sampleAllLayers", o.sample_all_layers},
                   {"target", canvas::paint_target(c)}});
  retouch_failure(c, done);
}

void finish_object_selection(const EditContext& c, Point press, Point release, canvas::Mods mods) {
  const double w = std::abs(release[0] - press[0]), h = std::abs(release[1] - press[1]);
  // Written as a negated test so that a NaN size is refused too. A box under 2 pixels in either
  // direction counts as a click and selects nothing.
  if (!(w >= 2.0 && h >= 2.0)) return;
  const double x = std::min(press[0], release[0]), y = std::min(press[1], release[1]);
  (void)c.door.run("select.object",
                   json::Object{{"rect", json::Array{rounded(x), rounded(y), rounded(w), rounded(h)}},
                                {"mode", mods.alt ? "subtract" : mods.shift ? "add" : "replace"},
                                {"sampleAllLayers", c.ui.ui_state.tool_options.sample_all_layers}});
}

// Returns the document to display during a patch drag, with a key naming that preview, or null and
// 0 when the normal document should be shown. The null cases include another document tab, no
// patch drag, no movement and a failed preview.
std::pair<std::shared_ptr<const corvanthel_doc::Document>, std::uint64_t> patch_display_doc(
    AppInterface& ui, const AppDocuments& docs, std::size_t index) {
  const corvanthel_engine::Session& engine = docs.engine;
  const auto* state = engine.active_doc();
  if (state == nullptr || !engine.active || *engine.active != index) return {nullptr, 0};
  std::optional<PatchPreview>& cache = retouch_ui::patch_preview(ui);
  const UiState& s = ui.ui_state;
  // Leaving the tool or ending the drag throws the cached preview away. The count of previews made
  // is kept in a separate row and survives this.
  if (!tools::spec(s.tool).has(tools::kPatchPreview) || !s.patch_press || !s.patch_at) {
    cache.reset();
    return {nullptr, 0};
  }
  const DocumentsView view(docs, ui);
  const std::string& mode = s.tool_options.patch_mode;
  const std::uint64_t doc_id = state->doc->id.value;
  // A new mode, document or revision starts a fresh cache. Its base is the running count, so keys
  // go on from the earlier ones instead of repeating: after 5 previews the next is number 6.
  if (!cache || cache->mode != mode || cache->doc != doc_id || cache->revision != state->revision)
    cache = PatchPreview{
        mode, {}, doc_id, state->revision, nullptr, retouch_ui::patch_previews_made(ui)};
  const auto [dx, dy] = patch_offset(view, *s.patch_press, *s.patch_at);
  if (dx == 0 && dy == 0) return {nullptr, 0};
  // Packs both offsets into one number for comparison. The cast to 32 unsigned bits comes first,
  // since a negative dy would otherwise spread its sign bits over dx in the upper half.
  const std::uint64_t packed =
      (std::uint64_t(std::uint32_t(dx)) << 32) | std::uint64_t(std::uint32_t(dy));
  // A repeated call with an unchanged offset gets the finished preview and the same key, without
  // running the engine again.
  if (cache->preview && !cache->previews.empty() && cache->previews.back().first == packed)
    return {cache->preview, patch_preview_key(cache->base + cache->previews.size())};
  // The coarse grid never needs to be finer than a screen pixel: at 25 % zoom it samples every
  // fourth document pixel at least.
  double zoom = tools::active_zoom(view);
  // Also catches a NaN zoom, which fails the comparison, and avoids a division by zero.
  if (!(zoom >= 0.001)) zoom = 0.001;
  // Zoom 0.25 gives a step of 4, and zoom 2 gives floor(0.5) = 0, raised to 1. At very small zooms
  // the step stops at 64.
  const auto step = std::uint32_t(std::clamp(std::floor(1.0 / zoom), 1.0, 64.0));
  const json::Value params =
      json::Object{{"offset", json::Array{std::int64_t(dx), std::int64_t(dy)}},
                   {"mode", mode},
                   {"target", canvas::paint_target(view)}};
  auto done = corvanthel_engine::retouch_cmds::patch::preview(engine, params, 16384, step);
  if (!done) {
    // Clearing the preview makes the next call try again even at the same offset, while the
    // recorded list stays so that its numbering still holds.
    cache->preview.reset();
    return {nullptr, 0};
  }
  cache->preview = std::make_shared<const corvanthel_doc::Document>(std::move(done->first));
  // The list and the count must grow together: the key comes from the count, and patch_changed
  // finds the rectangle by its position in the list.
  cache->previews.emplace_back(packed, done->second);
  retouch_ui::patch_previews_made(ui) = cache->base + cache->previews.size();
  return {cache->preview, patch_preview_key(retouch_ui::patch_previews_made(ui))};
}

// Returns a lookup from preview key to changed rectangle, or an empty function without a preview.
// The rectangles are copied into the lookup, so it stays usable after the cache is reset.
std::function<std::optional<corvanthel_geom::Rect>(std::uint64_t)> patch_changed(
    const AppInterface& ui) {
  const std::optional<PatchPreview>& cache = retouch_ui::patch_preview(ui);
  if (!cache || !cache->preview) return {};
  std::vector<corvanthel_geom::Rect> changed;
  const std::int32_t reach = canvas::effect_reach(cache->preview->layers);
  for (const auto& [offset, r] : cache->previews) {
    using corvanthel_geom::saturating_add;
    // Grows each rectangle by the reach of the layers' effects, which can alter pixels beyond the
    // patch. An empty one is left alone, as growing it would make it cover an area.
    changed.push_back(r.is_empty() ? r
                                   : corvanthel_geom::Rect{
                                         saturating_add(r.x0, -reach), saturating_add(r.y0, -reach),
                                         saturating_add(r.x1, reach), saturating_add(r.y1, reach)});
  }
  return [first = patch_preview_key(cache->base + 1),
          changed = std::move(changed)](std::uint64_t key) -> std::optional<corvanthel_geom::Rect> {
    // With a base of 5 and three previews, the keys for 6, 7 and 8 map to entries 0, 1 and 2. This
    // relies on patch_preview_key turning consecutive counts into consecutive keys. Other keys
    // give nullopt.
    if (key < first || key - first >= changed.size()) return std::nullopt;
    return changed[key - first];
  };
}

// Tells whether a press lands on selected pixels and so drags the selection. Alt or Shift rules
// this out. Partly selected pixels count, since any value above 0 is enough.
bool patch_drags_selection(const EditContext& c, Point p, canvas::Mods mods) {
  if (mods.alt || mods.shift) return false;
  const auto* state = c.docs.engine.active_doc();
  if (!state || !state->doc->selection) return false;
  if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return false;
  // floor puts -0.5 in pixel -1, where a plain cast would give 0. The range test comes before the
  // cast because converting a double that does not fit is undefined.
  const double fx = std::floor(p[0]), fy = std::floor(p[1]);
  if (fx < INT32_MIN || fx > INT32_MAX || fy < INT32_MIN || fy > INT32_MAX) return false;
  float v[1] = {0.0f};
  state->doc->selection->read_pixel(std::int32_t(fx), std::int32_t(fy), v);
  return v[0] > 0.0f;
}

// Looks for the marker's position in the order engine slot, remembered offset, source point. An
// offset is relative to the cursor, so without a cursor there is no marker, even if a source point
// exists.
std::optional<Point> marker_point(const DocumentsView& view, std::optional<Point> cursor) {
  // The engine's active clone slot, with its transform, when it has a source point.
  if (const auto sampled = preset_panels::clone_sample_point(view, cursor)) return *sampled;
  const UiState& s = view.ui.ui_state;
  if (s.clone_offset) {
    if (!cursor) return std::nullopt;
    return Point{(*cursor)[0] + (*s.clone_offset)[0], (*cursor)[1] + (*s.clone_offset)[1]};
  }
  if (s.clone_source) return *s.clone_source;
  return std::nullopt;
}

void draw_source_marker(const DocumentsContext& c, const uik::Painter& painter,
                        const canvas::ViewXform& xf) {
  // Drawn by the row of a tool that clones, while it is current.
  std::optional<Point> cursor;
  const auto& drag = c.ui.gestures.drag;
  // During a cloning drag the last recorded point stands for the cursor; otherwise the hovering
  // pointer does, if there is one.
  if (drag && tools::spec(drag->tool).has(tools::kClonesSource) && !drag->points.empty())
    cursor = Point{drag->points.back()[0], drag->points.back()[1]};
  else if (c.ui.pointer_doc)
    cursor = *c.ui.pointer_doc;
  const auto at = marker_point(DocumentsView(c), cursor);
  if (!at) return;
  const uik::Vec2 p = xf.to_screen({float((*at)[0]), float((*at)[1])});
  // The wide dark cross is drawn first and the thin white one over it, so the marker stands out on
  // light and dark images alike.
  for (const uik::Stroke stroke : {uik::Stroke{3.0f, uik::Color32::from_rgba_unmultiplied(0, 0, 0, 160)},
                                   uik::Stroke{1.0f, uik::Color32::white()}}) {
    painter.line_segment({p.x - 7.0f, p.y}, {p.x + 7.0f, p.y}, stroke);
    painter.line_segment({p.x, p.y - 7.0f}, {p.x, p.y + 7.0f}, stroke);
  }
}

std::optional<PatchPreview>& patch_preview(AppInterface& ui) {
  return ui.rows.row<std::optional<PatchPreview>>("patch_preview");
}
const std::optional<PatchPreview>& patch_preview(const AppInterface& ui) {
  return ui.rows.row<std::optional<PatchPreview>>("patch_preview");
}
std::uint64_t& patch_previews_made(AppInterface& ui) {
  return ui.rows.row<std::uint64_t>("patch_previews_made");
}
const std::uint64_t& patch_previews_made(const AppInterface& ui) {
  return ui.rows.row<std::uint64_t>("patch_previews_made");
}

}  // namespace corvanthel_ui::retouch_ui
