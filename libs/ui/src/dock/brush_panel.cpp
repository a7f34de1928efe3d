/*
 * Draws the floating brush window and its settings tab, where edits go to a copy of the engine's
 * brush. window() takes that copy twice, as before and after; settings_tab() lets the section
 * list, the open section's body and the reset button write into after; both copies then go to
 * brush_picker::commit_gesture(). One table gives each section its title, enable flag and lock,
 * and the UI state keeps an index into it as the open section. With the other tab chosen, window()
 * hands the body to brushes_tab::show() and takes no copies.
 */
#include "corvanthel_ui/brush_panel.hpp"

#include <optional>
#include <utility>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_engine/brush_patch.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/brush.hpp"
#include "corvanthel_ui/brush_picker.hpp"
#include "corvanthel_ui/brush_preview.hpp"
#include "corvanthel_ui/brush_sections.hpp"
#include "corvanthel_ui/brushes_tab.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"

namespace corvanthel_ui {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
using corvanthel_paint::brush::BrushSettings;

namespace {

void report_failure(const EditContext& c, const CommandResult& done) {
  if (done) return;
  c.ui.ui_state.status = done.error().message;
  c.ui.ui_state.status_error = true;
}

}  // namespace


namespace brush_panel {

namespace {

// Each accessor returns a pointer into the brush it is given, so a write goes straight to that
// brush. A null accessor means the section has no such flag: the tip shape has neither, smoothing
// has a lock but no enable flag.
struct SectionRow {
  std::string_view title;
  bool* (*enable)(BrushSettings&);
  bool* (*lock)(BrushSettings&);
};
// The lambda captures nothing, so it converts to a plain function pointer and the table can be
// constexpr.
#define CORVANTHEL_FIELD(expr) [](BrushSettings& b) -> bool* { return &b.expr; }
constexpr bool* (*kNone)(BrushSettings&) = nullptr;
// The sections in list order with the brush flag the row's box switches and the row's lock.
constexpr std::array<SectionRow, 13> kSectionRows = {{
    {"Brush Tip Shape", kNone, kNone},
    {"Shape Dynamics", CORVANTHEL_FIELD(shape_dynamics.enabled),
     CORVANTHEL_FIELD(locks.shape_dynamics)},
    {"Scattering", CORVANTHEL_FIELD(scattering.enabled), CORVANTHEL_FIELD(locks.scattering)},
    {"Texture", CORVANTHEL_FIELD(texture.enabled), CORVANTHEL_FIELD(locks.texture)},
    {"Dual Brush", CORVANTHEL_FIELD(dual_brush.enabled), CORVANTHEL_FIELD(locks.dual_brush)},
    {"Color Dynamics", CORVANTHEL_FIELD(color_dynamics.enabled),
     CORVANTHEL_FIELD(locks.color_dynamics)},
    {"Transfer", CORVANTHEL_FIELD(transfer.enabled), CORVANTHEL_FIELD(locks.transfer)},
    {"Brush Pose", CORVANTHEL_FIELD(pose.enabled), CORVANTHEL_FIELD(locks.pose)},
    {"Noise", CORVANTHEL_FIELD(noise), CORVANTHEL_FIELD(locks.noise)},
    {"Wet Edges", CORVANTHEL_FIELD(wet_edges), CORVANTHEL_FIELD(locks.wet_edges)},
    {"Build-up", CORVANTHEL_FIELD(build_up), CORVANTHEL_FIELD(locks.build_up)},
    {"Smoothing", kNone, CORVANTHEL_FIELD(locks.smoothing)},
    {"Protect Texture", CORVANTHEL_FIELD(protect_texture), CORVANTHEL_FIELD(locks.protect_texture)},
}};
#undef CORVANTHEL_FIELD

// The default is static because a reference is returned: without a brush in the engine the caller
// still gets an object that outlives the call.
const BrushSettings& engine_brush_of(const EditContext& c) {
  static const BrushSettings kDefault{};
  return c.docs.engine.brush ? *c.docs.engine.brush : kDefault;
}

uik::Rounding radius_of(float r) { return uik::Rounding::same(std::min(std::round(r), 255.0f)); }

std::array<std::uint8_t, 4> bytes_of(uik::Color32 c) { return {c.r, c.g, c.b, c.a}; }

// Clicks are handled before anything is painted, so the box, the highlight and the lock show their
// new state in the same frame. The row writes directly into brush and selected; enable and lock
// are null for sections without them.
void section_row(uik::Ui& ui, std::size_t i, std::uint64_t& selected, BrushSettings& brush) {
  const Tokens t = paint_util::tokens_of(ui);
  const auto [row, resp] = ui.allocate_exact_size({150.0f, 23.0f}, uik::Sense::click_());
  const bool is_selected = selected == i;
  const uik::Painter& p = ui.painter();
  const float cy = row.center().y;
  bool* enable = section_enable(brush, i);
  bool* lock = section_lock(brush, i);

  // The box and the lock are click targets of their own over the row.
  bool box_clicked = false, lock_clicked = false, lock_hovered = false;
  std::optional<uik::Response> lock_resp;
  if (enable) {
    const uik::Rect box = uik::Rect::from_center_size({row.min.x + 12.0f, cy}, {13.0f, 13.0f});
    // The index is part of the id: the rows share one parent Ui, so the fixed name alone would
    // give their boxes the same id.
    const uik::Response b =
        ui.interact(box, ui.id().with("brush-sec-box").with(std::uint64_t(i)), uik::Sense::click_());
    box_clicked = b.clicked();
    uik::Context(ui.ctx()).describe({b.id, box, "Enable " + std::string(kSectionRows[i].title), true});
  }
  if (lock) {
    const uik::Rect zone = uik::Rect::from_center_size({row.max.x - 11.0f, cy}, {18.0f, 18.0f});
    lock_resp = ui.interact(zone, ui.id().with("brush-sec-lock").with(std::uint64_t(i)),
                            uik::Sense::click_());
    lock_clicked = lock_resp->clicked();
    lock_hovered = lock_resp->hovered();
  }
  // A click on the box counts as one on the row too, so toggling a section also opens it.
  const bool row_clicked = resp.clicked() || box_clicked;
  if (box_clicked) {
    *enable = !*enable;
  } else if (resp.clicked() && enable && !lock_clicked) {
    // A click on the row itself can switch the section on but not off; that takes the box. The 22
    // points at the right end are left out because the lock sits there: in a row from 0 to 150 the
    // lock's zone spans 130 to 148, and a click beyond 128 leaves the enable flag alone. Without a
    // pointer position the click counts as one on the title.
    const auto pos = resp.interact_pointer_pos();
    if (!pos || pos->x <= row.max.x - 22.0f) *enable = true;
  }
  if (lock_clicked) *lock = !*lock;
  if (row_clicked && !lock_clicked) selected = i;

  const bool now_selected = selected == i;
  (void)is_selected;
  if (now_selected)
    p.rect_filled(row, radius_of(t.radius_sm), t.accent_soft);
  else if (resp.hovered())
    p.rect_filled(row, radius_of(t.radius_sm), t.control_hover);
  if (enable) {
    const uik::Rect box = uik::Rect::from_center_size({row.min.x + 12.0f, cy}, {13.0f, 13.0f});
    if (*enable) {
      p.rect_filled(box, uik::Rounding::same(2.0f), t.accent);
      const uik::Vec2 c = box.center();
      const uik::Stroke tick{1.6f, uik::Color32::white()};
      p.line_segment({box.min.x + 3.0f, c.y + 0.5f}, {c.x - 1.0f, box.max.y - 3.5f}, tick);
      p.line_segment({c.x - 1.0f, box.max.y - 3.5f}, {box.max.x - 3.0f, box.min.y + 3.5f}, tick);
    } else {
      p.rect_stroke(box, uik::Rounding::same(2.0f), {1.2f, t.text_muted});
    }
  }
  // Only the first title moves left into the space of the box. Smoothing has no box either but
  // keeps the indent of 26, so it lines up with its neighbours.
  const bool first = i == 0;
  const uik::FontId font{12.0f, uik::FontFamily::named(first ? "semibold" : "medium")};
  p.text({row.min.x + (first ? 6.0f : 26.0f), cy}, uik::Align2::left_center(),
         std::string(i18n::t(kSectionRows[i].title)), font,
         now_selected ? t.text_strong : t.text);
  if (lock) {
    const uik::Rect icon = uik::Rect::from_center_size({row.max.x - 11.0f, cy}, {12.0f, 12.0f});
    // A set lock is painted whether or not the pointer is near, an open one only under the
    // pointer, so locked sections stand out in the list.
    if (*lock)
      icons::image(ui, "lock", t.text_strong, icon);
    else if (resp.hovered() || lock_hovered)
      icons::image(ui, "lock-open", t.text_muted, icon);
    (void)lock_resp->on_hover_text(std::string(
        i18n::t(*lock ? "Unlock: picking a preset replaces these settings"
                      : "Lock: keep these settings when picking another preset")));
  }
  uik::Context(ui.ctx()).describe({resp.id, row, std::string(kSectionRows[i].title), true});
}

}  // namespace

// An index past the end gets the last row instead of reading outside the table, so 40 gives the
// title of row 12. section_enable() and section_lock() clamp alike, which keeps all three on the
// same section.
std::string_view section_title(std::size_t i) {
  return kSectionRows[std::min<std::size_t>(i, kSectionRows.size() - 1)].title;
}

bool* section_enable(BrushSettings& brush, std::size_t i) {
  const auto f = kSectionRows[std::min<std::size_t>(i, kSectionRows.size() - 1)].enable;
  return f ? f(brush) : nullptr;
}

bool* section_lock(BrushSettings& brush, std::size_t i) {
  const auto f = kSectionRows[std::min<std::size_t>(i, kSectionRows.size() - 1)].lock;
  return f ? f(brush) : nullptr;
}

void section_list(uik::Ui& ui, std::uint64_t& selected, BrushSettings& brush) {
  ui.vertical([&](uik::Ui& col) {
    col.set_width(150.0f);
    col.spacing_mut().item_spacing.y = 1.0f;
    for (std::size_t i = 0; i < kSectionRows.size(); ++i) {
      section_row(col, i, selected, brush);
      if (i == 0) col.add_space(4.0f);
    }
  });
}

void settings_tab(const EditContext& c, uik::Ui& ui, BrushSettings& after) {
  const Tokens t = paint_util::tokens_of(ui);
  UiState& state = c.ui.ui_state;
  const std::span<const corvanthel_paint::brush::BrushPreset> presets = brush_picker::presets_of(c);
  // 12 is the last index of the 13 rows. The page is read before the list handles clicks, so a
  // click on a row opens its section in the next frame, while the row's highlight moves at once.
  const std::size_t page = std::size_t(std::min<std::uint64_t>(state.brush_section, 12));
  ui.with_layout(uik::Layout::left_to_right(uik::Align::Min), [&](uik::Ui& row) {
    std::uint64_t selected = state.brush_section;
    section_list(row, selected, after);
    state.brush_section = std::uint32_t(std::min<std::uint64_t>(selected, 0xFFFFFFFFu));
    const auto [sep, sr] = row.allocate_exact_size({9.0f, 482.0f}, uik::Sense::hover());
    (void)sr;
    row.painter().vline(sep.center().x, sep.min.y, sep.max.y, {1.0f, t.divider});
    row.vertical([&](uik::Ui& col) {
      col.set_width(350.0f);
      const auto title = col.painter().layout_no_wrap(std::string(i18n::t(section_title(page))),
                                                      {12.5f, uik::FontFamily::named("semibold")},
                                                      t.text_strong);
      const auto [tr, tresp] = col.allocate_exact_size(title->size(), uik::Sense::hover());
      (void)tresp;
      col.painter().galley(tr.min, title, t.text_strong);
      col.add_space(6.0f);
      // Read after the list has run, so a box clicked for the page on show takes effect on the
      // body in this frame. A section without a flag counts as enabled.
      const bool* flag = section_enable(after, page);
      const bool enabled = !flag || *flag;
      uik::ScrollArea(col.id().with("brush-section").with(std::uint64_t(page)))
          .with_max_height(450.0f)
          .show(col, [&](uik::Ui& area) {
            area.set_min_size({64.0f, 64.0f});
            area.set_width(336.0f);
            brush_sections::enabled_if(area, enabled, [&](uik::Ui& body) {
              brush_sections::section_body(body, after, page, presets);
            });
          });
    });
  });
  ui.add_space(6.0f);
  widgets::hairline(ui);
  ui.add_space(6.0f);
  ui.horizontal([&](uik::Ui& row) {
    const auto [strip, sr] = row.allocate_exact_size({488.0f, 76.0f}, uik::Sense::hover());
    (void)sr;
    row.painter().rect_filled(strip, radius_of(t.radius_sm), t.field_bg);
    uik::Context ctx = row.ctx();
    // Asked for after the sections have run, so the sample follows this frame's edits, and at 488
    // by 76, the strip's own size in points.
    const uik::TextureHandle tex = brush_preview::stroke_texture(ctx, "settings-strip", after, 488,
                                                                 76, bytes_of(t.text_strong));
    row.painter().image(tex.id(), strip, {{0.0f, 0.0f}, {1.0f, 1.0f}}, uik::Color32::white());
    row.vertical([&](uik::Ui& col) {
      // The brush is sent along as JSON, so the preset gets the settings as edited in this frame,
      // before commit_gesture() has been given them.
      if (icons::button(col, "square-plus", false, "Create new brush from these settings", 24.0f)
              .clicked())
        report_failure(c, c.door.run("brush.presets.save",
                             json::Object{{"name", brush_picker::new_preset_name(presets)},
                                          {"brush", corvanthel_paint::brush::brush_to_json(after)}}));
      if (icons::button(col, "undo-2", false, "Reset the brush to the defaults", 24.0f)
              .clicked()) {
        // Colours, smoothing and locks are carried over from the edited brush; the other settings
        // fall back to their defaults. Only after changes here, so window() passes the reset on
        // like any other edit.
        BrushSettings fresh;
        fresh.color = after.color;
        fresh.background = after.background;
        fresh.smoothing = after.smoothing;
        fresh.locks = after.locks;
        after = std::move(fresh);
      }
    });
  });
}

void window(const EditContext& c, uik::Context& ctx, const std::function<void()>& open_file) {
  UiState& state = c.ui.ui_state;
  if (!state.panels.brush_settings) return;
  const Tokens t = Tokens::get(ctx);
  uik::Rect area = ctx.screen_rect();
  if (c.ui.canvas_rect)
    area = *c.ui.canvas_rect;
  else if (c.ui.central_rect)
    area = *c.ui.central_rect;
  // Places the window at the right of the canvas, or of the central area or the screen when those
  // are not known. 540 is the body's width, and 30 covers the frame's margins of 10 on each side
  // plus a gap: an area ending at 1000 gives 430. In an area too narrow for that the left edge
  // wins, 8 points in.
  const uik::Vec2 pos{std::max(area.max.x - 540.0f - 30.0f, area.min.x + 8.0f), area.min.y + 24.0f};
  uik::Frame frame;
  frame.fill = t.surface_bg;
  frame.stroke = {1.0f, t.border};
  frame.rounding = radius_of(t.radius_lg);
  frame.inner_margin = uik::Margin::same(10.0f);
  frame.shadow = {{0.0f, 10.0f}, 30.0f, 0.0f, t.shadow};
  // The close button only clears this local. The state changes after the area has been shown, so
  // the frame in which it is clicked is still drawn in full.
  bool open = true;
  // A floating area of its own without a title bar: the tab row carries the close button.
  uik::Area(uik::Id::from("brush-settings-window"))
      .with_default_pos(pos)
      .with_movable(!c.docs.engine.prefs.workspace_locked)
      .show(ctx, [&](uik::Ui& outer) {
        (void)frame.show(outer, [&](uik::Ui& body) {
            body.set_width(540.0f);
            body.horizontal([&](uik::Ui& tabs) {
              if (widgets::pill_tab(tabs, "Brush Settings", state.brush_tab != 1).clicked())
                state.brush_tab = 0;
              if (widgets::pill_tab(tabs, "Brushes", state.brush_tab == 1).clicked())
                state.brush_tab = 1;
              tabs.with_layout(uik::Layout::right_to_left(uik::Align::Center), [&](uik::Ui& end) {
                if (icons::button(end, "x", false, "Close", 20.0f).clicked()) open = false;
              });
            });
            body.add_space(6.0f);
            widgets::hairline(body);
            body.add_space(6.0f);
            if (state.brush_tab == 1) {
              brushes_tab::show(c, body, open_file);
              return;
            }
            // Two separate copies: before stays as the frame began while after takes the edits, so
            // the pair handed to commit_gesture() differs by this frame's edits.
            const BrushSettings before = engine_brush_of(c);
            BrushSettings after = before;
            settings_tab(c, body, after);
            uik::Context inner = body.ctx();
            brush_picker::commit_gesture(c, inner, before, after);
        });
      });
  if (!open) state.panels.brush_settings = false;
}

}  // namespace brush_panel

}  // namespace corvanthel_ui
