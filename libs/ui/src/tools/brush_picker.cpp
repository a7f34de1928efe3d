/*
 * Draws the brush picker and turns what the user does in it into engine commands. body edits the
 * settings it is handed and returns at most one Pick; canvas_popup gives it a copy, then sends the
 * edits through commit_gesture and the pick through apply, in that order. The search text, the
 * collapsed groups and the gesture counter live in the context's temporary data, so they last from
 * frame to frame. A failed command ends up as an error in the status line.
 */
#include "corvanthel_ui/brush_picker.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include <unicode/unistr.h>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/brush_patch.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/brush.hpp"
#include "corvanthel_ui/brush_preview.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"

namespace corvanthel_ui::brush_picker {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
using corvanthel_paint::brush::BrushPreset;
using corvanthel_paint::brush::BrushSettings;

namespace {

uik::Id picker_view_key() { return uik::Id::from("brush-picker-view"); }

// The slider works on the logarithm of the size, so its upper end must match the 5000 px limit of
// the number field in body.
constexpr float kLogMaxSize = 8.517193f;  // ln 5000

// Success leaves the status alone, so a message that is already there is not cleared.
void picker_failure(const EditContext& c, const CommandResult& done) {
  if (done) return;
  c.ui.ui_state.status = done.error().message;
  c.ui.ui_state.status_error = true;
}

uik::Rounding picker_radius(float r) {
  return uik::Rounding::same(std::min(std::round(r), 255.0f));
}

// One preset's tile: its tip, its size and the preset's name as a tooltip; true when clicked.
bool preset_tile(uik::Ui& ui, const BrushPreset& preset, const BrushSettings& editing) {
  // Space and clicks are claimed for the tile even when it is scrolled out of sight, which keeps
  // the layout and the scroll height steady.
  const auto [r, resp] = ui.allocate_exact_size({44.0f, 50.0f}, uik::Sense::click_());
  (void)named(resp, preset.name);
  // Texture lookup and painting are skipped for hidden tiles, so a long list does not render every
  // tip at once.
  if (ui.is_rect_visible(r)) {
    const Tokens t = paint_util::tokens_of(ui);
    const bool current = is_current(preset.brush, editing);
    const uik::Painter& p = ui.painter();
    const auto r3 = uik::Rounding::same(3.0f);
    if (current)
      p.rect(r, r3, t.accent_soft, {1.0f, t.accent});
    else if (resp.hovered())
      p.rect_filled(r, r3, t.control_hover);
    else
      p.rect_filled(r, r3, t.field_bg);
    uik::Context ctx = ui.ctx();
    const BrushSettings& b = preset.brush;
    // The part of the key after the colon must be the preset's name, because brush_preview::prune
    // compares it with the preset list. The text colour is part of the signature, so a theme
    // change renders the tip again.
    const uik::TextureHandle tex = brush_preview::tip_texture(
        ctx, "brushes-tip:" + preset.name, b.tip, b.hardness, b.angle, b.roundness, 36,
        {t.text_strong.r, t.text_strong.g, t.text_strong.b, t.text_strong.a});
    const float side = thumb_side(b.size, 32.0f);
    p.image(tex.id(), uik::Rect::from_center_size({r.center().x, r.min.y + 20.0f}, {side, side}),
            {{0.0f, 0.0f}, {1.0f, 1.0f}}, uik::Color32::white());
    p.text({r.center().x, r.max.y - 7.0f}, uik::Align2::center_center(),
           std::to_string(std::llround(double(b.size))), {9.5f, uik::FontFamily::proportional()},
           t.text);
    (void)resp.on_hover_text(preset.name);
  }
  return resp.clicked();
}

// A group's header row; true when clicked.
bool group_header(uik::Ui& ui, std::string_view name, bool open, std::size_t shown) {
  const Tokens t = paint_util::tokens_of(ui);
  const auto [r, resp] =
      ui.allocate_exact_size({std::max(ui.available_width(), 60.0f), 22.0f}, uik::Sense::click_());
  const uik::Painter& p = ui.painter();
  if (resp.hovered()) p.rect_filled(r, picker_radius(t.radius_sm), t.control_hover);
  const float cy = r.center().y;
  icons::image(ui, open ? "chevron-down" : "chevron-right", t.text,
               uik::Rect::from_center_size({r.min.x + 9.0f, cy}, {12.0f, 12.0f}));
  icons::image(ui, open ? "folder-open" : "folder", t.text,
               uik::Rect::from_center_size({r.min.x + 26.0f, cy}, {14.0f, 14.0f}));
  p.text({r.min.x + 39.0f, cy}, uik::Align2::left_center(), std::string(i18n::t(name)),
         {12.0f, uik::FontFamily::named("semibold")}, t.text_strong);
  p.text({r.max.x - 6.0f, cy}, uik::Align2::right_center(), std::to_string(shown),
         {11.0f, uik::FontFamily::named("medium")}, t.text_muted);
  // The description carries the raw group name, while the painted text goes through i18n::t.
  uik::Context(ui.ctx()).describe({resp.id, r, std::string(name), true});
  return resp.clicked();
}


// The gesture counter every caller of `commit_gesture` shares: the key of the gesture and the
// frame in which a press last advanced it.
struct GestureCounter {
  std::uint64_t counter = 0;
  std::uint64_t pass = 0;
  // Tells a counter that has never been advanced from one advanced in frame 0, since pass starts
  // at 0 too.
  bool seen = false;
};
uik::Id gesture_key() { return uik::Id::from("brush-panel-gesture"); }

// Folds only A to Z; other bytes, such as those of accented UTF-8 letters, must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char ch) {
             return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch;
           };
           return lower(x) == lower(y);
         });
}

bool same_tile(const corvanthel_paint::brush::TipShape& a,
               const corvanthel_paint::brush::TipShape& b) {
  const auto* ta = std::get_if<corvanthel_paint::brush::GrayTile>(&a);
  const auto* tb = std::get_if<corvanthel_paint::brush::GrayTile>(&b);
  // Two tips without a tile count as equal here, and a tile never equals a tip without one.
  // is_current goes on to compare the full settings.
  if (!ta || !tb) return !ta && !tb;
  return ta->width == tb->width && ta->height == tb->height && ta->samples == tb->samples;
}

}  // namespace

std::span<const BrushPreset> presets_of(const EditContext& c) {
  return corvanthel_engine::edit_menu_cmds::brush_presets(c.docs.engine);
}

// Sends the difference between two brush states as one command, tagged so that the edits of one
// drag share a key. Call it each frame, even without a change, so that it notices every press.
void commit_gesture(const EditContext& c, uik::Context& ctx, const BrushSettings& before,
                    const BrushSettings& after) {
  GestureCounter& g = ctx.data().get_temp_mut_or_default<GestureCounter>(gesture_key());
  const std::uint64_t pass = ctx.frame_nr();
  // A press advances the counter once per frame: the first caller records the frame number, and
  // later callers in the same frame see it and leave the counter alone. This comes before the
  // return for unchanged settings, so a press that changes nothing yet still starts a new gesture.
  if (ctx.input().pointer.any_pressed() && (!g.seen || g.pass != pass)) {
    ++g.counter;
    g.pass = pass;
    g.seen = true;
  }
  // If a press moves the counter from 4 to 5, each change during that drag is sent as
  // "brush-ui:5".
  const std::string key = "brush-ui:" + std::to_string(g.counter);
  if (after == before) return;
  json::Value patch = corvanthel_engine::brush_cmds::brush_patch(before, after);
  // Settings can differ and still give an empty patch; then there is nothing to send.
  if (patch.is_object() && patch.as_object().empty()) return;
  picker_failure(c, c.door.run("tools.setBrush",
                       json::Object{{"brush", std::move(patch)}, {"coalesce", key}}));
  // With no button held, as after typing or in the frame of the release, the gesture is over, so
  // the next edit gets a new key. The counter is looked up again because a command has run since g
  // was obtained.
  if (!ctx.input().pointer.any_down())
    ++ctx.data().get_temp_mut_or_default<GestureCounter>(gesture_key()).counter;
}

// Decides whether a preset is highlighted as the one in use.
bool is_current(const BrushSettings& candidate, const BrushSettings& current) {
  // These comparisons and the tile check come before the copy, so most mismatches need not pay for
  // it.
  if (candidate.hardness != current.hardness || candidate.spacing != current.spacing) return false;
  if (!same_tile(candidate.tip, current.tip)) return false;
  BrushSettings c = candidate;
  // Fields taken over from the current brush no longer count as differences: a 30 px preset stays
  // highlighted after the user resizes the brush to 80 px or picks another colour.
  c.size = current.size;
  c.color = current.color;
  c.background = current.background;
  c.smoothing = current.smoothing;
  c.locks = current.locks;
  return c == current;
}

// Groups come out in the order in which they first appear, and each holds indices into presets in
// ascending order. The indices are valid only for that same span.
std::vector<std::pair<std::string, std::vector<std::size_t>>> grouped_presets(
    std::span<const BrushPreset> presets) {
  std::vector<std::pair<std::string, std::vector<std::size_t>>> groups;
  for (std::size_t i = 0; i < presets.size(); ++i) {
    // Presets without a group share one entry with those whose group is literally "My Brushes".
    const std::string name = presets[i].group.empty() ? "My Brushes" : presets[i].group;
    auto it = std::ranges::find_if(groups, [&](const auto& g) { return g.first == name; });
    if (it == groups.end()) {
      groups.emplace_back(name, std::vector<std::size_t>{});
      it = groups.end() - 1;
    }
    it->second.push_back(i);
  }
  return groups;
}

// Returns the lowest free number: with "Brush 1" and "brush 3" present the result is "Brush 2".
// The list is finite, so the loop ends.
std::string new_preset_name(std::span<const BrushPreset> presets) {
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = "Brush " + std::to_string(n);
    if (std::ranges::none_of(presets, [&](const auto& p) { return ascii_iequal(p.name, candidate); }))
      return candidate;
  }
}

// Lowercases through ICU so that letters outside ASCII fold too. Preset names and the search text
// both pass through here, which makes the search ignore case.
std::string fold_case(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())))
      .toLower()
      .toUTF8String(out);
  return out;
}

// A query of nothing but white space becomes empty, and body then shows every preset.
std::string filter_text(std::string_view query) {
  const auto space = [](char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
  };
  std::size_t a = 0, b = query.size();
  while (a < b && space(query[a])) ++a;
  while (b > a && space(query[b - 1])) --b;
  return fold_case(query.substr(a, b - a));
}

// Full size is reached at 40 px. With full at 32, a 20 px brush gives 16, while a 10 px brush
// would give 8 but is held at 30 percent, 9.6, so it can still be seen.
float thumb_side(float size, float full) { return full * std::clamp(size / 40.0f, 0.3f, 1.0f); }

// Returns a copy, or a default View on first use; changes last only if they are handed to
// set_view.
View view(uik::Context& ctx) {
  return ctx.data().get_temp<View>(picker_view_key()).value_or(View{});
}

void set_view(uik::Context& ctx, View v) { ctx.data().insert_temp(picker_view_key(), std::move(v)); }

// Hands the response back so that a call such as clicked() can follow directly.
uik::Response named(const uik::Response& r, std::string_view name) {
  uik::Context(r.ctx).describe({r.id, r.rect, std::string(name), r.enabled});
  return r;
}

// Slider and field edits go straight into brush, while clicks on tiles and buttons come back as
// the Pick. Nothing is sent to the engine from here.
std::optional<Pick> body(uik::Ui& ui, BrushSettings& brush, std::span<const BrushPreset> presets) {
  const Tokens t = paint_util::tokens_of(ui);
  std::optional<Pick> pick;
  ui.set_width(300.0f);
  ui.horizontal([&](uik::Ui& row) {
    row.add(uik::Label(std::string(i18n::t("Size"))).text_color(t.text));
    row.with_layout(uik::Layout::right_to_left(uik::Align::Center), [&](uik::Ui& end) {
      // The field edits a local copy that is written back only on a change, so a size of 12.4 is
      // not rounded just by being shown.
      float shown = brush.size;
      if (widgets::value_field(end, shown, {1.0f, 5000.0f}, "px", 72.0f).changed())
        brush.size = std::clamp(std::round(shown), 1.0f, 5000.0f);
    });
  });
  // Sizes below 1 are raised first, which keeps the logarithm at 0 or above. The middle of the
  // slider is about 4.26, which gives 71 px, so small sizes get much more of the travel than on a
  // linear scale.
  float log_size = std::log(std::max(brush.size, 1.0f));
  if (widgets::slider(ui, log_size, {0.0f, kLogMaxSize}).changed())
    brush.size = std::clamp(std::round(std::exp(log_size)), 1.0f, 5000.0f);
  float hardness = brush.hardness * 100.0f;
  if (widgets::slider_row(ui, "Hardness", hardness, {0.0f, 100.0f}, "%").changed())
    brush.hardness = std::clamp(hardness / 100.0f, 0.0f, 1.0f);
  ui.add_space(6.0f);
  widgets::hairline(ui);
  ui.add_space(6.0f);

  uik::Context ctx = ui.ctx();
  // The search field and the group headers change this copy, which is stored once at the end of
  // the function.
  View v = view(ctx);
  ui.horizontal([&](uik::Ui& row) {
    const uik::Rect at = row.available_rect_before_wrap();
    icons::image(row, "search", t.text_muted,
                 uik::Rect::from_center_size({at.min.x + 8.0f, at.min.y + 11.0f}, {14.0f, 14.0f}));
    row.add_space(20.0f);
    row.add(uik::TextEdit::singleline(v.query)
                .with_desired_width(210.0f)
                .with_hint_text(std::string(i18n::t("Search Brushes")))
                .with_id(uik::Id::from("brush-picker-search")));
    // The layout fills from the right, so the button added first sits at the outer edge.
    row.with_layout(uik::Layout::right_to_left(uik::Align::Center), [&](uik::Ui& end) {
      if (named(icons::button(end, "square-plus", false,
                              "Create new brush preset from the current settings", 24.0f),
                "New Brush Preset")
              .clicked())
        pick = SaveNew{};
      if (named(icons::button(end, "sliders-horizontal", false,
                              "Brush Settings\u2026  (F5): every option of this brush", 24.0f),
                "Brush Settings\u2026")
              .clicked())
        pick = OpenSettings{};
    });
  });
  ui.add_space(4.0f);
  const std::string filter = filter_text(v.query);
  uik::ScrollArea(uik::Id::from("brush-picker-list"))
      .with_max_height(300.0f)
      .show(ui, [&](uik::Ui& list) {
        list.set_min_size({64.0f, 64.0f});
        list.spacing_mut().item_spacing.y = 1.0f;
        if (presets.empty()) {
          list.add(uik::Label(std::string(i18n::t("No brush presets"))).text_color(t.text_muted));
          // Leaves only the list's lambda; the view is still stored afterwards.
          return;
        }
        for (const auto& [group, indices] : grouped_presets(presets)) {
          std::vector<std::size_t> shown;
          for (std::size_t i : indices)
            if (filter.empty() || fold_case(presets[i].name).find(filter) != std::string::npos)
              shown.push_back(i);
          if (shown.empty()) continue;
          // A search opens every group that has a match. Clicking a header meanwhile still flips
          // the stored state, which shows once the search is cleared.
          const bool open = !filter.empty() || !v.collapsed.contains(group);
          if (group_header(list, group, open, shown.size())) {
            // erase returns 0 when the group was not collapsed, and then it is inserted. Since
            // open was computed before the click, the list follows in the next frame.
            if (!v.collapsed.erase(group)) v.collapsed.insert(group);
          }
          if (!open) continue;
          list.horizontal_wrapped([&](uik::Ui& flow) {
            flow.spacing_mut().item_spacing = {3.0f, 3.0f};
            flow.add_space(4.0f);
            // The highlight compares with brush after this frame's slider edits.
            for (std::size_t i : shown)
              if (preset_tile(flow, presets[i], brush)) pick = Preset{presets[i].name};
          });
          list.add_space(3.0f);
        }
      });
  set_view(ctx, std::move(v));
  return pick;
}

// Carries out what body returned; an empty pick does nothing.
void apply(const ToolMenuContext& c, uik::Context& ctx, const std::optional<Pick>& pick) {
  if (!pick) return;
  if (std::holds_alternative<OpenSettings>(*pick)) {
    // The command toggles the panel, as the tooltip in settings_toggle says, so running it with
    // the panel open would close it. The panel is sent to its first tab instead.
    if (c.ui.ui_state.panels.brush_settings) {
      c.ui.ui_state.brush_tab = 0;
      return;
    }
    picker_failure(c, c.invoke(ctx, "window.panel.brushSettings"));
    return;
  }
  if (std::holds_alternative<SaveNew>(*pick)) {
    picker_failure(c, c.door.run("brush.presets.save",
                                 json::Object{{"name", new_preset_name(
                                                           presets_of(c))}}));
    return;
  }
  // Preset is the remaining alternative; std::get would throw if another kind were added to Pick
  // without a branch above.
  picker_failure(c, c.door.run("tools.setBrush",
                               json::Object{{"preset", std::get<Preset>(*pick).name}}));
}

// Shows the picker at brush_popup_at for as long as that holds a position; resetting it closes the
// popup.
void canvas_popup(const ToolMenuContext& c, uik::Context& ctx) {
  auto& at = c.ui.ui_state.brush_popup_at;
  if (!at) return;
  static const BrushSettings kDefault{};
  // Without an engine brush the picker starts from default settings. The untouched copy is what
  // commit_gesture compares with.
  const BrushSettings before = c.docs.engine.brush ? *c.docs.engine.brush : kDefault;
  BrushSettings after = before;
  std::optional<Pick> pick;
  const auto shown = uik::Area(uik::Id::from("canvas-brush-picker"))
                         .with_order(uik::Order::Foreground)
                         .with_fixed_pos({(*at)[0], (*at)[1]})
                         .show(ctx, [&](uik::Ui& ui) {
                           (void)uik::Frame::popup(ui.style()).show(ui, [&](uik::Ui& inner) {
                             pick = body(inner, after, presets_of(c));
                           });
                         });
  // Edits go out before the pick, so a preset clicked in the same frame is applied on top of them.
  commit_gesture(c, ctx, before, after);
  apply(c, ctx, pick);
  const auto& pointer = ctx.input().pointer;
  // Uses the area's rectangle from this frame, and a press without a known position does not count
  // as outside.
  const bool outside = pointer.primary_pressed() && pointer.pos &&
                       !shown.response.rect.contains(*pointer.pos);
  // Choosing a preset closes the popup; saving a new one or opening the settings leaves it up.
  if (outside || ctx.input().key_pressed(uik::Key::Escape) ||
      (pick && std::holds_alternative<Preset>(*pick)))
    at.reset();
}

void settings_toggle(const ToolMenuContext& c, uik::Ui& ui) {
  const uik::Response r = named(
      icons::button(ui, "sliders-horizontal", c.ui.ui_state.panels.brush_settings,
                    "Toggle the Brush Settings panel  (F5)", 24.0f),
      "Toggle the Brush Settings panel");
  if (r.clicked()) {
    uik::Context ctx = ui.ctx();
    picker_failure(c, c.invoke(ctx, "window.panel.brushSettings"));
  }
}

}  // namespace corvanthel_ui::brush_picker
