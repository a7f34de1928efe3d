/*
 * Draws the brushes tab: a size slider, a search line, the grouped presets as list or grid, and a
 * bar of buttons. While the list is drawn, clicks, drops and deletions only put Action values in a
 * queue, which show() gives to apply() afterwards, because a command could change the presets the
 * rows still refer to. A ListModel kept in the context remembers the filtered groups and each
 * preset's textures, ids and laid-out texts between frames. Drags travel as a payload in the
 * context, from the row or header where they start to the one they are dropped on.
 */
#include "corvanthel_ui/brushes_tab.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "corvanthel_base/json.hpp"
#include "corvanthel_paint/brush.hpp"
#include "corvanthel_ui/brush_panel.hpp"
#include "corvanthel_ui/brush_picker.hpp"
#include "corvanthel_ui/brush_preview.hpp"
#include "corvanthel_ui/brush_sections.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"

namespace corvanthel_ui::brushes_tab {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
using corvanthel_paint::brush::BrushSettings;

namespace {

constexpr float kLogMax = 8.517193f;  // ln 5000

void tab_failure(const EditContext& c, const CommandResult& done) {
  if (done) return;
  c.ui.ui_state.status = done.error().message;
  c.ui.ui_state.status_error = true;
}

uik::Rounding tab_radius(float r) { return uik::Rounding::same(std::min(std::round(r), 255.0f)); }

std::array<std::uint8_t, 4> tab_colour(uik::Color32 c) { return {c.r, c.g, c.b, c.a}; }

// The reference may point into the engine, so it must not be held across a command that could
// replace the brush.
const BrushSettings& tab_engine_brush(const EditContext& c) {
  static const BrushSettings kDefault{};
  return c.docs.engine.brush ? *c.docs.engine.brush : kDefault;
}

// The payload is kept in hold and the result points there, so the caller's hold must live as long
// as the pointer is used. Null means no brush drag is under way.
const BrushDrag* drag_payload(const uik::Context& ctx, std::optional<BrushDrag>& hold) {
  hold = ctx.dragged_payload<BrushDrag>();
  return hold ? &*hold : nullptr;
}

bool released_over(const uik::Ui& ui, const uik::Response& r) {
  return r.contains_pointer && ui.ctx().input().pointer.any_released();
}

// The slider runs over the logarithm of the size, which gives small brushes finer travel than
// large ones: its middle, 4.26, stands for about 71 px, not 2500. Sizes below 1 enter as 1,
// because the logarithm of 0 is not finite. Both controls write only on a change, so a size such
// as 12.4 is not rounded merely by being shown.
void size_row(uik::Ui& ui, BrushSettings& after) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.horizontal([&](uik::Ui& row) {
    row.add(uik::Label(std::string(i18n::t("Size"))).text_color(t.text));
    float v = std::log(std::max(after.size, 1.0f));
    row.scope([&](uik::Ui& box) {
      box.set_width(400.0f);
      if (widgets::slider(box, v, {0.0f, kLogMax}).changed())
        after.size = std::clamp(std::round(std::exp(v)), 1.0f, 5000.0f);
    });
    // Taken from after once the slider has run, so the field shows the slider's new value in the
    // same frame.
    float shown = after.size;
    if (widgets::value_field(row, shown, {1.0f, 5000.0f}, "px", 74.0f).changed())
      after.size = std::clamp(std::round(shown), 1.0f, 5000.0f);
  });
}

void search_row(uik::Ui& ui, BrushesPanelState& state) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.horizontal([&](uik::Ui& row) {
    // The icon is painted straight onto the free space without reserving any, so the 20 points
    // added below keep the text field clear of it.
    const uik::Rect at = row.available_rect_before_wrap();
    icons::image(row, "search", t.text_muted,
                 uik::Rect::from_center_size({at.min.x + 8.0f, at.min.y + 11.0f}, {14.0f, 14.0f}));
    row.add_space(20.0f);
    row.add(uik::TextEdit::singleline(state.search)
                .with_desired_width(420.0f)
                .with_hint_text(std::string(i18n::t("Search Brushes")))
                .with_id(uik::Id::from("brushes-tab-search")));
    row.with_layout(uik::Layout::right_to_left(uik::Align::Center), [&](uik::Ui& end) {
      if (icons::button(end, "grid-2x2", state.view == BrushesView::Grid, "Grid view", 24.0f)
              .clicked())
        state.view = BrushesView::Grid;
      if (icons::button(end, "align-justify", state.view == BrushesView::List, "List view", 24.0f)
              .clicked())
        state.view = BrushesView::List;
    });
  });
}

// key names the group in queued actions, while label is what the user sees and what the collapsed
// list holds; the two can differ for presets without a group. shown counts the members that pass
// the search, not the whole group.
void header_row(uik::Ui& ui, std::string_view label, std::string_view key, bool open,
                std::size_t shown, BrushesPanelState& state, std::vector<Action>& queue) {
  const Tokens t = paint_util::tokens_of(ui);
  const auto [r, resp] = ui.allocate_exact_size({std::max(ui.available_width(), 60.0f), 24.0f},
                                                uik::Sense::click_and_drag());
  // A header scrolled out of the list's view paints nothing (its shapes would all be clipped
  // away) but still answers the pointer and the context menu as one in view does.
  if (ui.is_rect_visible(r)) {
    const uik::Painter& p = ui.painter();
    if (resp.hovered()) p.rect_filled(r, tab_radius(t.radius_sm), t.control_hover);
    const float cy = r.center().y;
    icons::image(ui, open ? "chevron-down" : "chevron-right", t.text,
                 uik::Rect::from_center_size({r.min.x + 11.0f, cy}, {12.0f, 12.0f}));
    icons::image(ui, open ? "folder-open" : "folder", t.text,
                 uik::Rect::from_center_size({r.min.x + 30.0f, cy}, {14.0f, 14.0f}));
    p.text({r.min.x + 44.0f, cy}, uik::Align2::left_center(), std::string(label),
           {12.0f, uik::FontFamily::named("semibold")}, t.text_strong);
    p.text({r.max.x - 8.0f, cy}, uik::Align2::right_center(), std::to_string(shown),
           {11.0f, uik::FontFamily::named("medium")}, t.text_muted);
  }
  uik::Context(ui.ctx()).describe({resp.id, r, std::string(label), true});
  group_header(ui, resp, label, key, state, queue);
}

// A line of text a row or tile keeps laid out with the colour it was laid out in: the same
// text in the same font and colour from the same fonts lays out alike.
struct KeptLabel {
  uik::Color32 colour;
  std::shared_ptr<const uik::Galley> galley;
};

// Paints `text` as `Painter::text` does, laying it out only when `kept` holds none in `colour`.
void kept_text(const uik::Painter& p, uik::Vec2 pos, uik::Align2 anchor, const std::string& text,
               const uik::FontId& font, uik::Color32 colour, KeptLabel& kept) {
  // Only the colour is compared, not the text or the font. Each KeptLabel must therefore belong to
  // one text in one font: current_model() replaces them when the presets change, and preset_list()
  // empties them when the fonts do.
  if (!kept.galley || kept.colour != colour) {
    kept.galley = p.layout_no_wrap(text, font, colour);
    kept.colour = colour;
  }
  p.galley(anchor.anchor_size(pos, kept.galley->size()).min, kept.galley, colour);
}

// What a preset's row or tile was last drawn with: the tip's and stroke sample's signatures
// (made once: a sampled tip hashes every sample) and the textures the preview cache gave for
// them in the colour they were asked in. While the preset lists stay, the same colour gives the
// same textures, so a frame of many tiles neither hashes nor looks up each texture by name.
struct KeptPreviews {
  std::optional<std::uint64_t> tip_sig, stroke_sig;
  std::array<std::uint8_t, 4> tip_colour{}, stroke_colour{};
  uik::TextureHandle tip, stroke;
  // The row's or tile's id and the id it was made under.
  uik::Id parent, id;
  // The texts of the grid's tile and the list's row, laid out by the fonts the model holds.
  KeptLabel tile_size, row_size, row_name;
};

// The id of the preset's row or tile under `parent` (`parent` names the kind of row).
uik::Id kept_id(uik::Id parent, const BrushPreset& preset, KeptPreviews& kept) {
  // Built from the preset's name rather than its position, so a row keeps its id when a search
  // moves it. List and grid pass different parents, so the id is made anew after a switch of view.
  if (kept.id.is_null() || kept.parent != parent) {
    kept.parent = parent;
    kept.id = parent.with(preset.name);
  }
  return kept.id;
}

std::uint64_t kept_tip_sig(const BrushSettings& b, KeptPreviews& kept) {
  if (!kept.tip_sig)
    kept.tip_sig = brush_preview::tip_sig(b.tip, b.hardness, b.angle, b.roundness, false, false);
  return *kept.tip_sig;
}

// The 36-pixel tip of the preset in `colour`, through the cache the first time and for each
// new colour.
const uik::TextureHandle& kept_tip(uik::Context& ctx, const BrushPreset& preset,
                                   std::array<std::uint8_t, 4> colour, KeptPreviews& kept) {
  // The colour is part of the texture, so a new theme colour asks the cache again, while the same
  // colour goes no further than this test. The returned reference points into kept and must not
  // outlive a rebuild of the model.
  if (!kept.tip || kept.tip_colour != colour) {
    const BrushSettings& b = preset.brush;
    kept.tip = brush_preview::tip_texture(ctx, "brushes-tip:" + preset.name, b.tip, b.hardness,
                                          b.angle, b.roundness, 36, colour, kept_tip_sig(b, kept));
    kept.tip_colour = colour;
  }
  return kept.tip;
}

void list_row(uik::Ui& ui, const Tokens& t, const uik::Rect& r, const BrushPreset& preset,
              KeptPreviews& kept, const BrushSettings& current,
              std::span<const BrushPreset> presets, BrushesPanelState& state,
              std::vector<Action>& queue) {
  const uik::Response resp = ui.interact(r, kept_id(ui.id().with("brush-row"), preset, kept),
                                         uik::Sense::click_and_drag());
  const uik::Painter& p = ui.painter();
  const BrushSettings& b = preset.brush;
  if (brush_picker::is_current(b, current))
    p.rect_filled(r, tab_radius(t.radius_sm), t.accent_soft);
  else if (resp.hovered())
    p.rect_filled(r, tab_radius(t.radius_sm), t.control_hover);
  uik::Context ctx = ui.ctx();
  const std::array<std::uint8_t, 4> colour = tab_colour(t.text_strong);
  const uik::TextureHandle& tip = kept_tip(ctx, preset, colour, kept);
  const float side = brush_picker::thumb_side(b.size, 30.0f);
  p.image(tip.id(), uik::Rect::from_center_size({r.min.x + 40.0f, r.min.y + 17.0f}, {side, side}),
          {{0.0f, 0.0f}, {1.0f, 1.0f}}, uik::Color32::white());
  kept_text(p, {r.min.x + 40.0f, r.max.y - 1.0f}, uik::Align2{uik::Align::Center, uik::Align::Max},
            std::to_string(std::llround(double(b.size))), {9.0f, uik::FontFamily::proportional()},
            t.text_muted, kept.row_size);
  // Strokes are asked for here and not in the grid, so tiles do not pay for them. The 170 by 36
  // texture matches the rectangle below, 66 to 236 across and 4 to 40 down.
  if (!kept.stroke || kept.stroke_colour != colour) {
    if (!kept.stroke_sig) kept.stroke_sig = brush_preview::preview_sig(b);
    kept.stroke = brush_preview::stroke_texture(ctx, "brushes-stroke:" + preset.name, b, 170, 36,
                                                colour, kept.stroke_sig);
    kept.stroke_colour = colour;
  }
  p.image(kept.stroke.id(),
          {{r.min.x + 66.0f, r.min.y + 4.0f}, {r.min.x + 236.0f, r.min.y + 40.0f}},
          {{0.0f, 0.0f}, {1.0f, 1.0f}}, uik::Color32::white());
  kept_text(p, {r.min.x + 248.0f, r.center().y}, uik::Align2::left_center(), preset.name,
            {12.0f, uik::FontFamily::proportional()}, t.text, kept.row_name);
  uik::Context(ui.ctx()).describe({resp.id, r, preset.name, true});
  preset_interactions(ui, resp, preset, presets, false, state, queue);
}

// The grid's counterpart of list_row(), sharing the kept tip texture with it. The size label is
// kept apart, in tile_size, because the list lays out the same number in another font size and
// colour.
void grid_tile(uik::Ui& ui, const Tokens& t, uik::Id tile_parent, const uik::Rect& r,
               const BrushPreset& preset, KeptPreviews& kept, const BrushSettings& current,
               std::span<const BrushPreset> presets, BrushesPanelState& state,
               std::vector<Action>& queue) {
  const uik::Response resp =
      ui.interact(r, kept_id(tile_parent, preset, kept), uik::Sense::click_and_drag());
  const uik::Painter& p = ui.painter();
  const BrushSettings& b = preset.brush;
  const auto r3 = uik::Rounding::same(3.0f);
  if (brush_picker::is_current(b, current))
    p.rect(r, r3, t.accent_soft, {1.0f, t.accent});
  else if (resp.hovered())
    p.rect_filled(r, r3, t.control_hover);
  uik::Context ctx = ui.ctx();
  const uik::TextureHandle& tip = kept_tip(ctx, preset, tab_colour(t.text_strong), kept);
  const float side = brush_picker::thumb_side(b.size, 38.0f);
  p.image(tip.id(), uik::Rect::from_center_size({r.center().x, r.min.y + 23.0f}, {side, side}),
          {{0.0f, 0.0f}, {1.0f, 1.0f}}, uik::Color32::white());
  kept_text(p, {r.center().x, r.max.y - 7.0f}, uik::Align2::center_center(),
            std::to_string(std::llround(double(b.size))), {9.5f, uik::FontFamily::proportional()},
            t.text, kept.tile_size);
  (void)resp.on_hover_text(preset.name);
  uik::Context(ui.ctx()).describe({resp.id, r, preset.name, true});
  preset_interactions(ui, resp, preset, presets, true, state, queue);
}

// What the list shows of the session's presets: the groups in order with the members the search
// lets through, and each group's key. It is made again only when the preset lists or the search
// change, so that a frame costs what the rows in view cost, not what the whole library does.
struct ListModel {
  struct Group {
    std::string label;
    std::string key;
    std::vector<std::size_t> shown;
  };
  // Held so that a later list cannot take the same address while this one is remembered.
  std::shared_ptr<const corvanthel_engine::edit_menu_cmds::Presets> source;
  std::string query;
  // Needed for the first frame: a fresh model has a null source and an empty query, which could
  // match a session without preset lists and pass for up to date.
  bool built = false;
  std::vector<Group> groups;
  // Each preset's previews by index, once a row or tile in view has asked, and the fonts that
  // laid out their texts.
  std::vector<KeptPreviews> kept;
  std::shared_ptr<uik::Fonts> fonts;
  // The lists the preview cache was last pruned against.
  std::shared_ptr<const corvanthel_engine::edit_menu_cmds::Presets> pruned;
  bool ever_pruned = false;
};

ListModel& list_model(uik::Context& ctx) {
  return ctx.data().get_temp_mut_or_default<ListModel>(uik::Id::from("brushes-tab-model"));
}

ListModel& current_model(const EditContext& c, uik::Context& ctx,
                               std::span<const BrushPreset> presets, const std::string& query) {
  ListModel& m = list_model(ctx);
  // The lists are compared by pointer, which costs nothing per preset but relies on changed
  // presets arriving as a new object.
  if (m.built && m.source == c.docs.engine.edit_presets && m.query == query) return m;
  m.source = c.docs.engine.edit_presets;
  m.query = query;
  m.built = true;
  m.groups.clear();
  // Indexed by the preset's place in presets, not by its place in a group, so filtered-out presets
  // have an entry too. A rebuild drops all kept previews, since the same index may now mean
  // another preset.
  m.kept.assign(presets.size(), KeptPreviews{});
  for (auto& [label, indices] : brush_picker::grouped_presets(presets)) {
    ListModel::Group g{label, group_key(presets, label), {}};
    // The query has already been through filter_text(); the name is case-folded here to be
    // searched for it. An empty query lets all names through, and indices outside presets are
    // passed over.
    for (std::size_t i : indices)
      if (i < presets.size() &&
          (query.empty() ||
           brush_picker::fold_case(presets[i].name).find(query) != std::string::npos))
        g.shown.push_back(i);
    // A group without a match is left out altogether, header included, so preset_list() can count
    // on at least one member in each group it draws.
    if (!g.shown.empty()) m.groups.push_back(std::move(g));
  }
  return m;
}

// The first and one past the last of `count` rows of `pitch` (the last without its gap) starting
// at `top` that meet the clip rectangle.
std::pair<std::size_t, std::size_t> rows_in_view(const uik::Ui& ui, float top, float pitch,
                                                 std::size_t count) {
  const uik::Rect clip = ui.clip_rect();
  // With rows of pitch 45 starting at 100 and a clip from 200 to 400, first is floor(2.2) = 2 and
  // last is ceil(6.7) = 7, so rows 2 to 6 are drawn, the partly visible ones included.
  const float first = std::floor((clip.min.y - top) / pitch);
  const float last = std::ceil((clip.max.y - top) / pitch);
  // Clamped while still floats: a block that starts below the clip gives negative values, and
  // converting a float of -1 or less to std::size_t is undefined.
  const auto lo = std::size_t(std::clamp(first, 0.0f, float(count)));
  const auto hi = std::size_t(std::clamp(last, 0.0f, float(count)));
  return {lo, std::max(lo, hi)};
}

void preset_list(const EditContext& c, uik::Ui& ui, std::span<const BrushPreset> presets,
                 const BrushSettings& current, BrushesPanelState& state,
                 std::vector<Action>& queue) {
  const std::string query = brush_picker::filter_text(state.search);
  uik::Context ctx = ui.ctx();
  ListModel& model = current_model(c, ctx, presets, query);
  // Texts laid out by replaced fonts cannot be painted any more, so the three kept labels are
  // emptied. Textures and ids do not depend on the fonts and stay.
  if (std::shared_ptr<uik::Fonts> fonts = ctx.fonts(); fonts != model.fonts) {
    for (KeptPreviews& k : model.kept) k.tile_size = k.row_size = k.row_name = {};
    model.fonts = std::move(fonts);
  }
  const Tokens t = paint_util::tokens_of(ui);
  ui.spacing_mut().item_spacing.y = 1.0f;
  for (const ListModel::Group& group : model.groups) {
    const std::vector<std::size_t>& shown = group.shown;
    // A search opens each group that has a match, whatever collapsed says, so no hit stays hidden.
    // The collapsed list itself is not changed and counts again once the search is empty.
    const bool open = !query.empty() || std::ranges::find(state.collapsed, group.label) ==
                                            state.collapsed.end();
    header_row(ui, group.label, group.key, open, shown.size(), state, queue);
    if (!open) continue;
    const std::size_t n = shown.size();
    if (state.view == BrushesView::List) {
      // Rows of 44 points one point apart; only those in view are laid out.
      constexpr float kRow = 44.0f, kGap = 1.0f;
      const float width = std::max(ui.available_width(), 60.0f);
      // The block is reserved at its full height even when few of its rows are drawn, so that the
      // scroll range covers the whole group. Three rows take 3 * 45 - 1 = 134 points.
      const uik::Rect block =
          ui.allocate_space({width, float(n) * (kRow + kGap) - kGap});
      const auto [lo, hi] = rows_in_view(ui, block.min.y, kRow + kGap, n);
      for (std::size_t k = lo; k < hi; ++k)
        list_row(ui, t,
                 uik::Rect::from_min_size({block.min.x, block.min.y + float(k) * (kRow + kGap)},
                                          {width, kRow}),
                 presets[shown[k]], model.kept[shown[k]], current, presets, state, queue);
    } else {
      // Tiles of 52 x 58 points three apart, each row indented by 20; only rows in view are
      // laid out.
      constexpr float kIndent = 20.0f, kTileW = 52.0f, kTileH = 58.0f, kGap = 3.0f;
      const float width = ui.available_width();
      // The first tile needs the indent plus 52 points, each further one 55. A width of 336 gives
      // floor(264 / 55) + 1 = 5 columns. A width too small for even one tile still gives 1, which
      // keeps the divisions by columns valid.
      const auto columns = std::size_t(
          std::max(1.0f, std::floor((width - kIndent - kTileW) / (kTileW + kGap)) + 1.0f));
      // Rounds up: 12 tiles in 5 columns make (12 + 4) / 5 = 3 rows.
      const std::size_t rows = (n + columns - 1) / columns;
      const uik::Rect block =
          ui.allocate_space({width, float(rows) * (kTileH + kGap) - kGap});
      const auto [lo, hi] = rows_in_view(ui, block.min.y, kTileH + kGap, rows);
      const uik::Id tile_parent = ui.id().with("brush-tile");
      // The last row may be short, hence the limit n. With 5 columns, tile 7 falls in column 2 of
      // row 1, which puts it 20 + 2 * 55 = 130 points from the block's left edge and 61 from its
      // top.
      for (std::size_t k = lo * columns; k < std::min(n, hi * columns); ++k)
        grid_tile(
            ui, t, tile_parent,
            uik::Rect::from_min_size({block.min.x + kIndent + float(k % columns) * (kTileW + kGap),
                                      block.min.y + float(k / columns) * (kTileH + kGap)},
                                     {kTileW, kTileH}),
            presets[shown[k]], model.kept[shown[k]], current, presets, state, queue);
    }
    ui.add_space(2.0f);
  }
}

void drag_ghost(uik::Ui& ui) {
  std::optional<BrushDrag> hold;
  const uik::Context& ctx = ui.ctx();
  const BrushDrag* drag = drag_payload(ctx, hold);
  const auto pos = ctx.input().pointer.pos;
  if (!drag || !pos) return;
  uik::Context c = ctx;
  c.set_cursor_icon(uik::CursorIcon::Grabbing);
  // An empty group key stands for the presets without a group, which go by the label My Brushes.
  std::string label;
  if (const auto* p = std::get_if<DragPreset>(drag))
    label = p->name;
  else
    label = std::get<DragGroup>(*drag).key.empty() ? "My Brushes" : std::get<DragGroup>(*drag).key;
  // The offset of 12 and 8 points keeps the label off the pointer, and making it non-interactable
  // keeps it from getting in the way of the row beneath that should take the drop.
  uik::Area(uik::Id::from("brushes-drag-ghost"))
      .with_order(uik::Order::Tooltip)
      .with_fixed_pos({pos->x + 12.0f, pos->y + 8.0f})
      .with_interactable(false)
      .show(c, [&](uik::Ui& area) {
        (void)uik::Frame::popup(area.style()).show(area, [&](uik::Ui& inner) {
          inner.label(label);
        });
      });
}

void bottom_bar(const EditContext& c, uik::Ui& ui, std::span<const BrushPreset> presets,
                const BrushSettings& current, const std::function<void()>& open_file) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.horizontal([&](uik::Ui& row) {
    row.add(uik::Label(i18n::fmt(i18n::t("{n} presets"), {{"n", std::to_string(presets.size())}}))
                .text_color(t.text_muted));
    row.with_layout(uik::Layout::right_to_left(uik::Align::Center), [&](uik::Ui& end) {
      // The delete button has no selection of its own: it acts on the first preset that
      // is_current() matches with the engine's brush, and is disabled when there is none.
      const auto it = std::ranges::find_if(presets, [&](const BrushPreset& p) {
        return brush_picker::is_current(p.brush, current);
      });
      const bool can_delete = it != presets.end();
      brush_sections::enabled_if(end, can_delete, [&](uik::Ui& inner) {
        if (icons::button(inner, "trash", false, "Delete brush", 24.0f).clicked() && can_delete)
          tab_failure(c, c.door.run("brush.presets.delete", json::Object{{"name", it->name}}));
      });
      if (icons::button(end, "square-plus", false, "Create new brush from the current settings",
                        24.0f)
              .clicked())
        tab_failure(c, c.door.run("brush.presets.save",
                                  json::Object{{"name", brush_picker::new_preset_name(presets)}}));
      if (icons::button(end, "folder-open", false, "Import Brushes\u2026 (.abr)", 24.0f).clicked())
        open_file();
    });
  });
}

}  // namespace

// The label My Brushes has two meanings: a real group of that name, or the caption for presets
// without a group. If a preset carries the name literally, the key is that name; otherwise the key
// is empty, matching the empty group of those presets. Other labels are their own key.
std::string group_key(std::span<const BrushPreset> presets, std::string_view label) {
  if (label != "My Brushes") return std::string(label);
  const bool literal =
      std::ranges::any_of(presets, [](const BrushPreset& p) { return p.group == "My Brushes"; });
  return literal ? std::string("My Brushes") : std::string();
}

// The index counts places in the target's group as it will be once the dragged preset has been
// taken out. In A, B, C, D, dropping A after C starts at 3 and, as A stood before that place,
// becomes 2, giving B, C, A, D. Dropping D before B stays at 1. A preset from another group shifts
// nothing, and an unknown target gives no result.
std::optional<std::pair<std::string, std::size_t>> drop_target(
    std::span<const BrushPreset> presets, std::string_view dragged, std::string_view target,
    bool after) {
  const auto it = std::ranges::find_if(presets, [&](const BrushPreset& p) { return p.name == target; });
  if (it == presets.end()) return std::nullopt;
  const std::string group = it->group;
  std::vector<std::string_view> members;
  for (const BrushPreset& p : presets)
    if (p.group == group) members.push_back(p.name);
  const std::size_t t = std::size_t(std::ranges::find(members, target) - members.begin());
  std::size_t index = after ? t + 1 : t;
  const auto k = std::ranges::find(members, dragged);
  if (k != members.end() && std::size_t(k - members.begin()) < index) --index;
  return std::pair{group, index};
}

// Shared by rows and tiles; grid decides whether the pointer's half is judged across or down.
// Changes to the presets go into queue instead of running here, because the caller is still
// drawing from presets.
void preset_interactions(uik::Ui& ui, const uik::Response& r, const BrushPreset& preset,
                         std::span<const BrushPreset> presets, bool grid,
                         BrushesPanelState& state, std::vector<Action>& queue) {
  uik::Context ctx = ui.ctx();
  if (r.drag_started()) ctx.set_dragged_payload(BrushDrag{DragPreset{preset.name}});
  // A drop lands on the row under the pointer: the others need not read the payload.
  std::optional<BrushDrag> hold;
  const BrushDrag* drag = r.contains_pointer ? drag_payload(ctx, hold) : nullptr;
  const auto* dragged = drag ? std::get_if<DragPreset>(drag) : nullptr;
  if (dragged && dragged->name != preset.name) {
    const Tokens t = paint_util::tokens_of(ui);
    const auto pos = ctx.input().pointer.pos;
    const uik::Rect& a = r.rect;
    // The right half of a tile or the lower half of a row means after, and the line is drawn at
    // that same edge. Without a pointer position the drop counts as before.
    const bool after = pos && (grid ? pos->x > a.center().x : pos->y > a.center().y);
    const uik::Stroke line{2.0f, t.accent};
    if (grid) {
      const float x = after ? a.max.x : a.min.x;
      ui.painter().line_segment({x, a.min.y + 2.0f}, {x, a.max.y - 2.0f}, line);
    } else {
      const float y = after ? a.max.y : a.min.y;
      ui.painter().line_segment({a.min.x + 4.0f, y}, {a.max.x - 4.0f, y}, line);
    }
    if (released_over(ui, r))
      if (auto target = drop_target(presets, dragged->name, preset.name, after))
        queue.push_back(MovePreset{dragged->name, target->first, target->second});
  }
  if (r.clicked()) queue.push_back(ApplyPreset{preset.name});
  r.context_menu([&](uik::Ui& menu) {
    if (menu.button(std::string(i18n::t("Rename Brush\u2026"))).clicked()) {
      // The text starts empty and show() fills it with the target's name in the next frame, since
      // the rename bar's turn in this frame has already passed.
      state.rename = RenameState{preset.name, "", false};
      menu.close_menu();
    }
    if (menu.button(std::string(i18n::t("Delete Brush"))).clicked()) {
      queue.push_back(DeletePreset{preset.name});
      menu.close_menu();
    }
  });
}

void group_header(uik::Ui& ui, const uik::Response& r, std::string_view label,
                  std::string_view key, BrushesPanelState& state, std::vector<Action>& queue) {
  const Tokens t = paint_util::tokens_of(ui);
  uik::Context ctx = ui.ctx();
  if (r.drag_started()) ctx.set_dragged_payload(BrushDrag{DragGroup{std::string(key)}});
  std::optional<BrushDrag> hold;
  const BrushDrag* drag = r.contains_pointer ? drag_payload(ctx, hold) : nullptr;
  if (drag) {
    const uik::Rect& a = r.rect;
    // A dragged group goes before this one, so its line is drawn along the top edge. A dragged
    // preset goes into this group, which is marked by an outline around the header and queued
    // without an index.
    if (const auto* g = std::get_if<DragGroup>(drag)) {
      if (g->key != key) {
        ui.painter().line_segment({a.min.x + 4.0f, a.min.y}, {a.max.x - 4.0f, a.min.y},
                                  {2.0f, t.accent});
        if (released_over(ui, r)) queue.push_back(MoveGroup{g->key, std::string(key)});
      }
    } else {
      ui.painter().rect_stroke(a, tab_radius(t.radius_sm), {1.5f, t.accent});
      if (released_over(ui, r))
        queue.push_back(
            MovePreset{std::get<DragPreset>(*drag).name, std::string(key), std::nullopt});
    }
  }
  // Toggles by label because preset_list() looks groups up in collapsed by label, while the other
  // actions queued here carry the key.
  if (r.clicked()) queue.push_back(ToggleGroup{std::string(label)});
  r.context_menu([&](uik::Ui& menu) {
    if (menu.button(std::string(i18n::t("Rename Group\u2026"))).clicked()) {
      state.rename = RenameState{std::string(key), "", true};
      menu.close_menu();
    }
    if (menu.button(std::string(i18n::t("Delete Group"))).clicked()) {
      queue.push_back(DeleteGroup{std::string(key)});
      menu.close_menu();
    }
  });
}

// The return value reports a cancel only. On OK or Enter a Rename is queued and the bar is closed
// by apply(), which resets state.rename; until then the queued copy of the text does not depend on
// it.
bool rename_bar(uik::Ui& ui, BrushesPanelState& state, std::vector<Action>& queue) {
  if (!state.rename) return false;
  RenameState& rename = *state.rename;
  const Tokens t = paint_util::tokens_of(ui);
  bool close = false;
  ui.horizontal([&](uik::Ui& row) {
    row.add(uik::Label(std::string(i18n::t(rename.is_group ? "Group name" : "Brush name")))
                .text_color(t.text));
    const uik::Response field = row.add(uik::TextEdit::singleline(rename.text)
                                            .with_desired_width(310.0f)
                                            .with_id(uik::Id::from("brushes-tab-rename")));
    // Puts the focus in the field when the bar opens and brings it back later. The frame in which
    // the focus is lost is left out, as that is the frame where Enter counts as a submit.
    if (!field.has_focus() && !field.lost_focus()) field.request_focus();
    const bool submit = field.lost_focus() && row.ctx().input().key_pressed(uik::Key::Enter);
    const widgets::DialogButton buttons[] = {{"OK", 52.0f, widgets::ButtonRole::Primary, true},
                                             {"Cancel", 60.0f, widgets::ButtonRole::Cancel, true}};
    const auto role = widgets::dialog_buttons(row, buttons);
    if (submit || role == widgets::ButtonRole::Primary)
      queue.push_back(Rename{rename.target, rename.text, rename.is_group});
    else if (role == widgets::ButtonRole::Cancel)
      close = true;
    if (row.ctx().input().key_pressed(uik::Key::Escape)) close = true;
  });
  return close;
}

// Actions run in the order they were queued, and one that fails does not hold back the next; the
// status then shows the last failure. This must run after the list is drawn, since commands may
// replace the presets.
void apply(const EditContext& c, BrushesPanelState& state, std::vector<Action> queue) {
  for (Action& action : queue) {
    std::visit(
        [&](auto& a) {
          using A = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<A, ApplyPreset>) {
            tab_failure(c, c.door.run("tools.setBrush", json::Object{{"preset", a.name}}));
          } else if constexpr (std::is_same_v<A, ToggleGroup>) {
            const auto it = std::ranges::find(state.collapsed, a.label);
            if (it != state.collapsed.end())
              state.collapsed.erase(it);
            else
              state.collapsed.push_back(a.label);
          } else if constexpr (std::is_same_v<A, MovePreset>) {
            json::Object params{{"name", a.name}, {"group", a.group}};
            // Without an index, as after a drop on a group's header, the key is not sent at all.
            if (a.index) params.insert_or_assign("index", std::uint64_t(*a.index));
            tab_failure(c, c.door.run("brush.presets.move", params));
          } else if constexpr (std::is_same_v<A, MoveGroup>) {
            tab_failure(c, c.door.run("brush.presets.moveGroup",
                                      json::Object{{"group", a.group}, {"before", a.before}}));
          } else if constexpr (std::is_same_v<A, Rename>) {
            std::string_view text = a.text;
            // The cast matters: std::isspace is undefined for negative values other than EOF,
            // which a plain char of UTF-8 text can have.
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
              text.remove_prefix(1);
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
              text.remove_suffix(1);
            if (!text.empty() && text != a.target) {
              if (a.is_group)
                tab_failure(c, c.door.run("brush.presets.renameGroup",
                                          json::Object{{"group", a.target}, {"newName", text}}));
              else
                tab_failure(c, c.door.run("brush.presets.rename",
                                          json::Object{{"name", a.target}, {"newName", text}}));
            }
            // The bar closes in each case, also when the name was blank or unchanged and no
            // command ran, or when the command failed.
            state.rename.reset();
          } else if constexpr (std::is_same_v<A, DeletePreset>) {
            tab_failure(c, c.door.run("brush.presets.delete", json::Object{{"name", a.name}}));
          } else {
            tab_failure(c, c.door.run("brush.presets.deleteGroup",
                                      json::Object{{"group", a.group}}));
          }
        },
        action);
  }
}

void show(const EditContext& c, uik::Ui& ui, const std::function<void()>& open_file) {
  BrushesPanelState& state = c.ui.ui_state.brushes;
  const BrushSettings before = tab_engine_brush(c);
  BrushSettings after = before;
  size_row(ui, after);
  uik::Context ctx = ui.ctx();
  brush_picker::commit_gesture(c, ctx, before, after);
  ui.add_space(4.0f);
  search_row(ui, state);
  ui.add_space(6.0f);
  std::vector<Action> queue;
  if (state.rename) {
    if (state.rename->text.empty()) state.rename->text = state.rename->target;
    if (rename_bar(ui, state, queue)) state.rename.reset();
    ui.add_space(4.0f);
  }
  // The list is drawn from the session's presets as they are now: the commands it queues run
  // only after it is drawn.
  const std::span<const BrushPreset> listed = brush_picker::presets_of(c);
  // No command runs while the list is drawn, so the session's brush stays where it is.
  const BrushSettings& current = tab_engine_brush(c);
  uik::ScrollArea(uik::Id::from("brushes-tab-list"))
      .with_max_height(400.0f)
      .show(ui, [&](uik::Ui& area) { preset_list(c, area, listed, current, state, queue); });
  drag_ghost(ui);
  // listed and current must not be used beyond this point, because a command may have replaced the
  // presets and the brush they refer to.
  apply(c, state, std::move(queue));
  ui.add_space(4.0f);
  widgets::hairline(ui);
  ui.add_space(4.0f);
  // Fetched again now that the queue has run, so the count and the delete button follow the new
  // lists.
  const std::span<const BrushPreset> now = brush_picker::presets_of(c);
  bottom_bar(c, ui, now, tab_engine_brush(c), open_file);
  // The preview cache loses the textures of presets that are gone; the names change only with
  // the lists, so it is walked only when they do.
  ListModel& model = list_model(ctx);
  if (!model.ever_pruned || model.pruned != c.docs.engine.edit_presets) {
    brush_preview::prune(ctx, brush_picker::presets_of(c));
    model.pruned = c.docs.engine.edit_presets;
    model.ever_pruned = true;
  }
}

}  // namespace corvanthel_ui::brushes_tab
