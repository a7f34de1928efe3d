/*
 * Draws the tool column at the window's left edge: tool slots with fly-outs, colour chips, and the
 * quick mask and screen mode buttons. In a frame, toolbar() fetches the sections built by
 * visible_sections, decides whether the column scrolls, and passes a ToolbarKey to kept_scope with
 * toolbar_body as the builder; toolbar_body lays out the column and reaches draw_slot through
 * slot_grid. A chosen tool is written by reference straight into the UI state, while the buttons
 * below the slots run commands. The open fly-out, the long-press mark and a slot's last tool live
 * in the context's temporary data, which carries them from one frame to the next.
 */
#include "corvanthel_ui/toolbar.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_ui/dock_context.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/lang.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/button_menu.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/kept.hpp"
#include "corvanthel_uikit/panel.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::panels {

namespace uik = corvanthel_uikit;
using uik::Color32;

namespace {

// The open fly-out: the slot it belongs to and the slot button where it opened.
struct OpenFlyout {
  uik::Id slot;
  // Taken when the fly-out opens and used to place it in later frames, so the list stays put even
  // if the slot button moves.
  uik::Rect anchor;
};

constexpr float kFlyoutRow = 26.0f;
// Serves both to measure the labels and to draw them; with two different fonts the row width would
// no longer fit the text.
const uik::FontId kFlyoutFont{12.5f, uik::FontFamily::proportional()};
const uik::FontId kFlyoutKeyFont{12.0f, uik::FontFamily::proportional()};

bool holds(const Slot& slot, Tool tool) { return std::ranges::find(slot, tool) != slot.end(); }

// The fly-out of a slot: one row per tool; true when a tool was chosen.
bool flyout(uik::Ui& ui, const SlotGrid& grid, const Slot& slot, Tool shown, Tool& current) {
  // A first pass measures every label so that all rows share one width; the second pass draws
  // them.
  float widest = 0.0f;
  for (const Tool t : slot) {
    const auto galley = ui.painter().layout_no_wrap(i18n::t(label(t)), kFlyoutFont, grid.text);
    widest = std::max(widest, galley->size().x);
  }
  // 42 is where the label starts in the row, and 40 leaves space on the right for the key letter.
  // A widest label of 120 gives 202 points; one of 60 gives 142, which is raised to 180.
  const float width = std::max(widest + 42.0f + 40.0f, 180.0f);
  bool chosen = false;
  // Without spacing the rows touch, so the pointer is over one row or the next as it moves down
  // the list.
  ui.spacing_mut().item_spacing.y = 0.0f;
  for (const Tool t : slot) {
    const auto [row, r] = ui.allocate_exact_size({width, kFlyoutRow}, uik::Sense::click_());
    const float cy = row.center().y;
    if (r.hovered()) ui.painter().rect_filled(row, uik::Rounding::same(3.0f), grid.hover);
    // The dot marks the tool the slot shows, which is not the current tool when that one belongs
    // to another slot.
    if (t == shown)
      ui.painter().rect_filled(uik::Rect::from_center_size({row.min.x + 8.0f, cy}, {4.0f, 4.0f}),
                               {}, grid.text);
    icons::image(ui, icons::tool_icon(std::size_t(t)), grid.icon,
                 uik::Rect::from_center_size({row.min.x + 26.0f, cy}, {14.0f, 14.0f}));
    ui.painter().text({row.min.x + 42.0f, cy}, uik::Align2::left_center(),
                      std::string(i18n::t(label(t))), kFlyoutFont, grid.text);
    if (key(t) != 0)
      ui.painter().text({row.max.x - 8.0f, cy}, uik::Align2::right_center(), std::string(1, key(t)),
                        kFlyoutKeyFont, grid.secondary);
    // The loop goes on after a click, so the remaining rows are still drawn in this frame.
    if (r.clicked()) {
      current = t;
      chosen = true;
    }
  }
  return chosen;
}

// Shows one slot button and runs its fly-out. A click selects the shown tool; a long press, a long
// touch or a secondary click opens the list when the slot has several tools. The slot must not be
// empty, since its first tool is read at once; visible_sections leaves empty slots out.
void draw_slot(uik::Ui& ui, const SlotGrid& grid, const Slot& slot, std::size_t& counter,
               Tool& current) {
  uik::Context ctx = ui.ctx();
  const uik::Id id = slot_id(counter++);
  // The tool the slot shows: the current one, else the one it showed last, else its first.
  Tool shown = slot.front();
  // The current tool is remembered under the slot's id, so the button keeps showing it after a
  // tool of another slot is picked. Ids count positions, not tools, so after a change of hidden
  // tools the remembered one may belong elsewhere; the holds test then drops it in favour of the
  // first.
  if (holds(slot, current)) {
    shown = current;
    ctx.data().insert_temp(id, current);
  } else if (const auto kept = ctx.data().get_temp<Tool>(id); kept && holds(slot, *kept)) {
    shown = *kept;
  }
  const bool several = slot.size() > 1;
  uik::Response r;
  ui.push_id(id.value(), [&](uik::Ui& inner) {
    r = icons::button(inner, icons::tool_icon(std::size_t(shown)), holds(slot, current), {},
                      grid.size);
  });
  // The tooltip's text is made only while it shows.
  r = r.on_hover_ui(
      [shown](uik::Ui& tip) { tip.label(std::string(i18n::t(slot_tooltip(shown)))); });
  const uik::Rect b = r.rect;
  // A small triangle in the lower right corner marks a slot with more tools. For a button ending
  // at (40, 40) its points are (38, 38), (34, 38) and (38, 34).
  if (several)
    ui.painter().path({{b.max.x - 2.0f, b.max.y - 2.0f},
                       {b.max.x - 6.0f, b.max.y - 2.0f},
                       {b.max.x - 2.0f, b.max.y - 6.0f}},
                      true, grid.tertiary, {});
  // Letting go after a long press also counts as a click on the button. The mark left by the long
  // press makes that click do nothing, so the tool stays as it was while the list is open.
  const bool after_long_press = ctx.data().get_temp<uik::Id>(grid.long_press_key) == id;
  if (r.clicked() && !after_long_press) current = shown;
  if (!several) return;

  bool long_press = false;
  // While the button is held but not yet long enough, a repaint is requested for the moment the
  // limit is reached; a still pointer sends no input that would otherwise bring a frame then.
  if (const auto started = r.press_started()) {
    const double held = ctx.input().time - *started;
    if (held < kLongPressSeconds) {
      ctx.request_repaint_after(kLongPressSeconds - held);
    } else if (ctx.data().get_temp<OpenFlyout>(grid.flyout_key).value_or(OpenFlyout{}).slot != id) {
      // The mark is already set if this same hold has opened the list, so closing it with Escape
      // while still holding does not open it again.
      long_press = !after_long_press;
    }
  }
  if (r.long_touched() || r.secondary_clicked() || long_press) {
    // One key serves all slots, so opening a fly-out replaces the one of another slot and at most
    // one is open.
    ctx.data().insert_temp(grid.flyout_key, OpenFlyout{id, b});
    if (long_press) {
      ctx.data().insert_temp(grid.long_press_key, id);
      ctx.request_repaint();
    }
  }

  // Read again after the write above, so that a list opened in this frame is also drawn in it.
  const auto open = ctx.data().get_temp<OpenFlyout>(grid.flyout_key);
  if (!open || open->slot != id) return;
  bool chosen = false;
  const auto area = uik::foreground_area(
      ctx, id.with("flyout"), {open->anchor.max.x + 6.0f, open->anchor.min.y},
      [&](uik::Ui& list) { chosen = flyout(list, grid, slot, shown, current); });
  const auto& in = ctx.input();
  const auto pointer = in.pointer.pos;
  // The slot button counts as inside, so pressing it leaves its own list open. A press without a
  // known pointer position counts as outside.
  const bool over = pointer && (area.response.rect.contains(*pointer) || b.contains(*pointer));
  const bool click_outside = in.pointer.any_pressed() && !over;
  if (chosen || in.key_pressed(uik::Key::Escape) || click_outside)
    ctx.data().remove<OpenFlyout>(grid.flyout_key);
}

struct ChipIds {
  static constexpr std::string_view kBackground = "chip-background";
  static constexpr std::string_view kForeground = "chip-foreground";
};

// The two colour chips and their swap and reset buttons in a side × side square.
void colour_chips(const DockContext& c, uik::Ui& ui, const Tokens& t) {
  // With a side of 28 the chips are round(17.92) = 18 points wide, set in opposite corners, and
  // overlap by 8. The free corners are 28 - 18 = 10 points square and take the swap and reset
  // buttons.
  const float side = std::max(ui.available_width(), 20.0f);
  const auto [area, hover] = ui.allocate_exact_size({side, side}, uik::Sense::hover());
  const float chip = std::round(side * 0.64f);
  const auto& colours = c.docs.engine.tool;
  const uik::Rect back = uik::Rect::from_min_max(area.max - uik::Vec2{chip, chip}, area.max);
  const uik::Rect fore = uik::Rect::from_min_max(area.min, area.min + uik::Vec2{chip, chip});
  const uik::Painter& p = ui.painter();
  p.rect_filled(back, uik::Rounding::same(4.0f), display_color(colours.background));
  p.rect_stroke(back.shrink(0.5f), uik::Rounding::same(4.0f), {1.0f, t.border});
  p.rect_filled(fore, uik::Rounding::same(4.0f), display_color(colours.foreground));
  // This ring in the panel's colour runs from the chip's edge to 1.5 points outside it and sets
  // the foreground chip off from the one behind. The border after it is drawn half a point inside,
  // so it stays within the chip.
  p.rect_stroke(fore.expand(0.75f), uik::Rounding::same(4.75f), {1.5f, t.panel_bg});
  p.rect_stroke(fore.shrink(0.5f), uik::Rounding::same(4.0f), {1.0f, t.border});
  // The foreground chip is made second, so that it takes a click where the two overlap.
  const uik::Response rb =
      ui.interact(back, ui.id().with(ChipIds::kBackground), uik::Sense::click_())
          .on_hover_text(std::string(i18n::t("Set background color")));
  const uik::Response rf =
      ui.interact(fore, ui.id().with(ChipIds::kForeground), uik::Sense::click_())
          .on_hover_text(std::string(i18n::t("Set foreground color")));
  // A chip opens the colour picker of its colour.
  for (const auto& [r, owner, rgba] : {std::tuple{rb, "background", colours.background},
                                       std::tuple{rf, "foreground", colours.foreground}})
    if (r.clicked()) c.open_color_picker(owner, {rgba[0], rgba[1], rgba[2]});

  const float small = side - chip;
  struct Corner {
    uik::Rect rect;
    std::string_view icon, tip, command;
  };
  const Corner corners[] = {
      {uik::Rect::from_min_max({area.min.x + chip, area.min.y},
                               {area.min.x + side, area.min.y + small}),
       "arrow-left-right", "Swap colours (X)", "tools.swapColors"},
      {uik::Rect::from_min_max({area.min.x, area.min.y + chip},
                               {area.min.x + small, area.min.y + side}),
       "contrast", "Default colours (D)", "tools.defaultColors"},
  };
  for (const Corner& k : corners) {
    const uik::Response r = ui.interact(k.rect, ui.id().with(k.command), uik::Sense::click_())
                                .on_hover_text(std::string(i18n::t(k.tip)));
    icons::image(ui, k.icon, r.hovered() ? t.text_strong : t.text_strong.gamma_multiply(0.9f),
                 k.rect);
    // The command's result is dropped, so a refusal shows nothing from here.
    if (r.clicked()) (void)c.door.run(k.command, corvanthel_base::json::Object{});
  }
}

// The command `id` is run when the entry is picked; `mode` is compared with the screen mode in the
// view options to mark the active entry.
struct ScreenMode {
  std::string_view label, id, mode;
};
constexpr ScreenMode kScreenModes[] = {
    {"Standard Screen Mode", "view.screenMode.standard", "standard"},
    {"Full Screen Mode With Menu Bar", "view.screenMode.fullScreenWithMenuBar",
     "fullScreenWithMenuBar"},
    {"Full Screen Mode", "view.screenMode.fullScreen", "fullScreen"},
};

}  // namespace

// Builds one slot per table row from the tools of that row's group, less the hidden names. Rows
// that follow each other with the same section number share a Section, and a row left without
// tools adds nothing, so no slot or section in the result is empty.
std::vector<Section> visible_sections(std::span<const std::string> hidden) {
  std::vector<Section> out;
  std::uint8_t section = 0;
  for (const SlotRow& row : TOOLBAR_SECTIONS) {
    Slot slot;
    // The table's order is the tools' own.
    const auto specs = tools::table();
    // The index is cast to Tool, so the order of the tool table and the values of the enum must
    // stay in step.
    for (std::size_t i = 0; i < specs.size(); ++i) {
      if (specs[i]->group != row.group) continue;
      if (std::ranges::find(hidden, specs[i]->name) != hidden.end()) continue;
      slot.push_back(static_cast<Tool>(i));
    }
    // Being stable, the sort keeps tools with equal slot_place in table order.
    std::ranges::stable_sort(slot, {}, [](Tool t) { return tools::spec(t).slot_place; });
    if (slot.empty()) continue;
    // The test for an empty result is needed because `section` starts at 0, which may also be the
    // number of the first row.
    if (out.empty() || row.section != section) out.emplace_back();
    section = row.section;
    out.back().push_back(std::move(slot));
  }
  return out;
}

std::size_t slot_count(std::span<const Section> sections) {
  std::size_t n = 0;
  for (const Section& s : sections) n += s.size();
  return n;
}

// With 20 slots the column needs 21 * 29 + 125 = 734 points: it stands still at a height of 734
// and scrolls at 733.
bool toolbar_scrolls(std::size_t slots, float available) {
  return float(slots + 1) * 29.0f + 125.0f > available;
}

std::string slot_tooltip(Tool tool) {
  std::string tip(i18n::t(label(tool)));
  if (key(tool) != 0) tip += std::string("  (") + key(tool) + ")";
  return tip;
}

// Turns float channels into a premultiplied 8-bit colour. Fully opaque and fully clear colours
// take a short way out, where no multiplication is needed.
Color32 display_color(const std::array<float, 4>& rgba) {
  const auto byte = [](float v) -> std::uint8_t {
    // Written as a negated comparison so that NaN, like zero and negative values, becomes 0.
    if (!(v > 0.0f)) return 0;
    return std::uint8_t(std::min(255.0f, std::trunc(v * 255.0f)));
  };
  const std::uint8_t a = byte(rgba[3]);
  const std::uint8_t r = byte(rgba[0]), g = byte(rgba[1]), b = byte(rgba[2]);
  if (a == 255) return Color32::from_rgb(r, g, b);
  if (a == 0) return Color32::transparent();
  const auto pre = [a](std::uint8_t ch) {
    // Divides by 255 with rounding, using only shifts. Channel 204 at alpha 127 gives t = 26036,
    // then (26036 + 101) >> 8 = 102, the rounded value of 101.6.
    const unsigned t = unsigned(ch) * a + 128;
    return std::uint8_t((t + (t >> 8)) >> 8);
  };
  return Color32::from_rgba_premultiplied(pre(r), pre(g), pre(b), a);
}

uik::Id flyout_key() { return uik::Id::from("toolbar-flyout"); }
uik::Id long_press_key() { return uik::Id::from("toolbar-long-press"); }
uik::Id slot_id(std::size_t n) { return uik::Id::from("tool-slot").with(std::uint64_t(n)); }

// The counter runs on across sections, so slots are numbered through the whole grid. With two
// columns, five slots make rows starting at 0, 2 and 4, the last holding a single slot.
void slot_grid(uik::Ui& ui, const SlotGrid& grid, std::size_t& counter, Tool& current) {
  for (const Section& section : grid.sections) {
    const std::size_t per_row = grid.two_columns ? 2 : 1;
    for (std::size_t i = 0; i < section.size(); i += per_row) {
      ui.horizontal([&](uik::Ui& row) {
        for (std::size_t j = i; j < std::min(section.size(), i + per_row); ++j)
          draw_slot(row, grid, section[j], counter, current);
      });
    }
  }
}

namespace {
// The slots of the last customisation seen, made again only when it changes.
struct KeptSections {
  std::vector<std::string> hidden;
  std::vector<Section> sections;
  // Tells a fresh entry from a built one: with nothing hidden the default list already equals the
  // wanted one, and the sections would stay empty without this flag.
  bool made = false;
};
const std::vector<Section>& kept_sections(uik::Context& ctx,
                                          const std::vector<std::string>& hidden) {
  auto& kept = ctx.data().get_temp_mut_or_default<KeptSections>(uik::Id::from("toolbar-sections"));
  if (!kept.made || kept.hidden != hidden) kept = {hidden, visible_sections(hidden), true};
  return kept.sections;
}
}  // namespace

namespace {
// What the toolbar draws from besides the toolkit's state: while it stays the same, the toolbar
// is drawn again from its kept output. (A slot's last shown tool follows the current one; an
// open fly-out paints on its own layer, so the toolbar is built while one is open.)
struct ToolbarKey {
  Tokens tokens;
  std::vector<std::string> hidden;
  Tool tool;
  std::array<float, 4> foreground, background;
  bool quick_mask = false, scrolls = false;
  i18n::Lang lang;
  // Compares every field, so anything new that toolbar_body draws from needs a field here, or the
  // kept output will not follow its changes.
  bool operator==(const ToolbarKey&) const = default;
};
void toolbar_body(const DockContext& c, uik::Context& ctx, uik::Ui& ui, const Tokens& t,
                  const std::vector<Section>& sections, bool scrolls);
}  // namespace

void toolbar(const DockContext& c, uik::Context& ctx) {
  const Tokens t = Tokens::get(ctx);
  const std::vector<Section>& sections = kept_sections(ctx, c.docs.engine.prefs.toolbar.hidden);
  const bool scrolls = toolbar_scrolls(slot_count(sections), ctx.available_rect().height());
  // A new press ends the effect of the last long press. This has to run before the slots are
  // drawn, since they read the mark; a release is not a press, so the mark lasts through it.
  if (ctx.input().pointer.any_pressed()) ctx.data().remove<uik::Id>(long_press_key());
  uik::Frame frame;
  frame.fill = t.panel_bg;
  frame.inner_margin = {6.0f, 6.0f, 8.0f, 8.0f};
  // A scrolling column is wider by its scroll bar, which stands beside the slots instead of
  // over them.
  const uik::ScrollStyle& bar = ctx.style().spacing.scroll;
  const float width =
      scrolls ? kToolbarWidth + bar.bar_width + bar.bar_inner_margin : kToolbarWidth;
  uik::SidePanel::left(uik::Id::from("toolbar"))
      .with_default_size(width)
      .with_size_range(width, width)
      .with_frame(frame)
      .show(ctx, [&](uik::Ui& panel) {
        const auto* doc = c.docs.engine.active_doc();
        const bool quick_mask = doc != nullptr && doc->doc->quick_mask.has_value();
        const ToolbarKey key{t,
                             c.docs.engine.prefs.toolbar.hidden,
                             c.ui.ui_state.tool,
                             c.docs.engine.tool.foreground,
                             c.docs.engine.tool.background,
                             quick_mask,
                             scrolls,
                             i18n::Lang::current()};
        (void)uik::kept_scope(panel, uik::Id::from("toolbar-kept"), key,
                              [&](uik::Ui& ui) { toolbar_body(c, ctx, ui, t, sections, scrolls); });
      });
}

namespace {

void toolbar_body(const DockContext& c, uik::Context& ctx, uik::Ui& ui, const Tokens& t,
                  const std::vector<Section>& sections, bool scrolls) {
  const uik::Rect content = ui.max_rect();
  // The offsets of 6 and 8 undo the frame's inner margins set in toolbar(), which puts the line on
  // the panel's edge over its full height. Change both together.
  ui.painter().vline(content.max.x + 6.0f, content.min.y - 8.0f, content.max.y + 8.0f,
                     {1.0f, t.hairline});
  const auto [header, hr] = ui.allocate_exact_size({kSlotSize, 14.0f}, uik::Sense::hover());
  icons::image(ui, "chevrons-right", t.text_muted,
               uik::Rect::from_center_size(header.center(), {11.0f, 11.0f}));
  ui.add_space(4.0f);
  ui.spacing_mut().item_spacing = {2.0f, 1.0f};
  uik::ScrollArea slots(uik::Id::from("toolbar-slots"));
  slots.vertical = scrolls;
  // The room left for the slots: the buttons and chips below them take 125 points.
  slots.max_height = std::max(0.0f, ui.available_height() - 110.0f);
  slots.show(ui, [&](uik::Ui& area) {
    // Starts from zero in each build, so a slot gets the same id as long as the list of slots is
    // unchanged.
    std::size_t counter = 0;
    // The members are filled by position, so a change in the order of SlotGrid's fields must be
    // repeated here.
    const SlotGrid grid{sections, false,        kSlotSize,     t.control_hover, t.text_strong,
                        t.text,   t.text_muted, t.text_strong, flyout_key(),    long_press_key()};
    slot_grid(area, grid, counter, c.ui.ui_state.tool);
  });
  if (icons::button(ui, "ellipsis", false, i18n::t("Edit Toolbar…"), kSlotSize).clicked())
    (void)c.invoke(ctx, "edit.toolbar", corvanthel_base::json::Object{});
  colour_chips(c, ui, t);
  ui.add_space(2.0f);
  const auto* doc = c.docs.engine.active_doc();
  const bool quick_mask = doc != nullptr && doc->doc->quick_mask.has_value();
  // The tip names the mode a click leads to, not the one that is on.
  const std::string_view qm_tip =
      quick_mask ? "Edit in Standard Mode  (Q)" : "Edit in Quick Mask Mode  (Q)";
  if (icons::button(ui, "square-dashed", quick_mask, i18n::t(qm_tip), kSlotSize).clicked())
    (void)c.invoke(ctx, "select.editInQuickMaskMode", corvanthel_base::json::Object{});
  const uik::Response screen =
      icons::button(ui, "app-window", false, i18n::t("Change Screen Mode  (F)"), kSlotSize);
  if (screen.clicked())
    (void)c.invoke(ctx, "view.screenMode.cycle", corvanthel_base::json::Object{});
  // A plain click steps to the next mode, while this menu picks one directly.
  screen.context_menu([&](uik::Ui& menu) {
    menu.set_min_width(220.0f);
    for (const ScreenMode& m : kScreenModes) {
      const bool on = c.ui.ui_state.view_options.screen_mode == m.mode;
      if (menu.selectable_label(on, std::string(i18n::t(m.label))).clicked()) {
        (void)c.invoke(ctx, m.id, corvanthel_base::json::Object{});
        menu.close_menu();
      }
    }
  });
}

}  // namespace

}  // namespace corvanthel_ui::panels
