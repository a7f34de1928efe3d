/*
 * Draws the layers panel: the kind filter, the active layer's blend and lock controls, the
 * scrolled rows and the footer. Widgets don't change the document; they append commands to one
 * PanelActions queue, which run_actions works off after drawing, so the layer pointers held by the
 * rows stay good until then. Gestures that last several frames, such as a row drag or an eye
 * sweep, live in the context's temporary data and are picked up by whichever row the pointer
 * meets. Regions are redrawn from kept output while their key compares equal, so a value that a
 * region draws from belongs in its key. On a frame that skips layers(), layers_kept does the
 * upkeep that cannot wait.
 */
#include "corvanthel_ui/layers_panel.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "corvanthel_color/blend.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/dock_context.hpp"
#include "corvanthel_ui/gradient_ui.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/layer_row_ui.hpp"
#include "corvanthel_ui/layer_transfer.hpp"
#include "corvanthel_ui/mask_thumbs_ui.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/smart_ui.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/button_menu.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/kept.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"
#include "widgets/shortcuts.hpp"
#include "widgets/tab_strip.hpp"

namespace corvanthel_ui::panels {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerId;

namespace {

// The keys must equal what kind_key returns: a click stores them in the filter, and shown_rows
// compares the two as plain strings.
constexpr ToggleRow kKindFilters[] = {
    {"pixel", "image", "Filter for pixel layers"},
    {"adjustment", "contrast", "Filter for adjustment layers"},
    {"type", "type", "Filter for type layers"},
    {"shape", "square", "Filter for shape layers"},
    {"smart", "app-window", "Filter for smart objects"},
};
// The keys serve twice: lock_flag reads the flag by them, and lock_row sends them as the property
// name inside "locks".
constexpr ToggleRow kLocks[] = {
    {"transparency", "tools-grid-4x4", "Lock transparent pixels"},
    {"pixels", "tools-brush", "Lock image pixels"},
    {"position", "tools-move", "Lock position"},
    {"artboard", "scan", "Prevent auto-nesting in and out of Artboards and Frames"},
    {"all", "lrs-lock", "Lock all"},
};
// A non-empty key is a command the button runs as it stands. An empty key marks a button that
// footer() tells apart by its icon name, so renaming such an icon also means changing footer().
constexpr ToggleRow kFooter[] = {
    {"layer.delete", "lrs-bin", "Delete layer"},
    {"layer.new.layer", "lrs-newlayer", "Create a new layer"},
    {"layer.new.group", "lrs-folder", "Create a new group"},
    {"", "lrs-adj", "Create new fill or adjustment layer"},
    {"", "lrs-mask", "Add a mask  (from the selection; {key} inverts)"},
    {"", "lrs-fx", "Add a layer style"},
    {"layer.linkLayers", "lrs-link", "Link layers"},
};
// The key is appended to "layer.layerStyle." to form the command, so it has to match the tail of
// that command's id.
constexpr std::pair<std::string_view, std::string_view> kStyles[] = {
    {"bevelEmboss", "Bevel & Emboss…"},
    {"stroke", "Stroke…"},
    {"innerShadow", "Inner Shadow…"},
    {"innerGlow", "Inner Glow…"},
    {"satin", "Satin…"},
    {"colorOverlay", "Color Overlay…"},
    {"gradientOverlay", "Gradient Overlay…"},
    {"patternOverlay", "Pattern Overlay…"},
    {"outerGlow", "Outer Glow…"},
    {"dropShadow", "Drop Shadow…"},
};

// Memory keys of the gestures between rows.
const uik::Id kDragKey = uik::Id::from("layer-drag");
const uik::Id kSweepKey = uik::Id::from("layer-eye-sweep");

// Returns a reference into the Locks passed in, so the argument must outlive its use. Any key not
// tested above the last line, not just "all", ends at the all flag.
bool& lock_flag(corvanthel_doc::Locks& l, std::string_view key) {
  if (key == "transparency") return l.transparency;
  if (key == "pixels") return l.pixels;
  if (key == "position") return l.position;
  if (key == "artboard") return l.artboard;
  return l.all;
}

// What one frame's rows share.
struct RowContext {
  // References to objects owned by layers() or its caller; the context must not be kept past the
  // call that built it.
  const DockContext& dock;
  const Document& doc;
  const Tokens& tokens;
  PanelActions& actions;
  std::vector<LayerId> collapsed_fx;  // the layers whose effect lists are shown collapsed
  // What is stored is the collapsed layers, so a layer missing from the list counts as expanded.
  [[nodiscard]] bool effects_expanded(const Layer& layer) const {
    return std::ranges::find(collapsed_fx, layer.id) == collapsed_fx.end();
  }
};

// Selected and current differ: several layers can be selected while one is active. The last flag
// speaks of the whole selection, so it can be true on a row that isn't selected.
struct RowState {
  bool selected = false;
  bool current = false;
  bool several = false;
};

// Picks the tile by content tag: an icon for groups, adjustments and text, a painted preview for
// fills, and a canvas texture for the rest. The border and badge go on last so that they lie over
// whichever was drawn.
void thumbnail(const RowContext& c, uik::Ui& ui, const Layer& layer, uik::Rect tile) {
  const Tokens& t = c.tokens;
  const uik::Painter& p = ui.painter();
  const std::string_view tag = corvanthel_doc::tag(layer.content);
  if (tag == "group" || tag == "adjustment") {
    p.rect_filled(tile, uik::Rounding::same(6.0f), t.field_bg);
    icons::image(ui, tag == "group" ? "folder" : "contrast", t.text_strong,
                 uik::Rect::from_center_size(tile.center(), {18.0f, 18.0f}));
  } else if (tag == "fill") {
    const auto* fill = std::get_if<corvanthel_doc::Fill>(&layer.content.kind);
    // Flat grey stands in when the gradient painter declines the fill.
    if (fill == nullptr || !gradient_ui::paint_thumbnail(ui, layer.id, *fill, tile))
      p.rect_filled(tile, uik::Rounding::same(6.0f), uik::Color32::from_gray(128));
  } else if (tag == "text") {
    p.rect_filled(tile, {}, uik::Color32::from_gray(222));
    icons::image(ui, "type", uik::Color32::from_gray(40),
                 uik::Rect::from_center_size(tile.center(), {20.0f, 20.0f}));
  } else if (ui.is_rect_visible(tile)) {
    // This branch is taken just for tiles in view, so scrolling a long list doesn't request
    // thumbnails for hidden rows. While the canvas returns an empty texture id, the checkerboard
    // alone is seen.
    widgets::checker(p, tile, 5.0f);
    uik::Context ctx = ui.ctx();
    const auto tex = c.dock.canvas.layer_thumb(ctx, c.doc, layer);
    if (tex.id() != uik::TextureId{})
      p.image(tex.id(), tile, uik::Rect{{0, 0}, {1, 1}}, uik::Color32::white());
  }
  p.rect_stroke(tile, {}, {1.0f, uik::Color32::from_gray(20)});
  smart_ui::thumb_badge(ui, layer, tile);
}

// Draws a row and turns the input on it into queued commands. The order matters: drag and eye
// gestures come first, since rows out of view need them too; painting then carries x from left to
// right; clicks come last because they depend on the rectangles and flags that painting returns.
void layer_row(const RowContext& c, uik::Ui& ui, const Layer& layer, std::size_t depth,
               RowState state) {
  uik::Context ctx = ui.ctx();
  const Tokens& t = c.tokens;
  const std::uint64_t id = layer.id.value;
  const float width = ui.available_width();
  const auto [row, r] =
      ui.allocate_exact_size({width, kLayerRowHeight}, uik::Sense::click_and_drag());
  const bool group = layer.is_group();
  const auto& in = ctx.input();
  const auto pointer = in.pointer.pos;

  // Dragging rows onto rows.
  if (r.drag_started()) {
    // The id is put in shared memory because the row that receives the drop is a different one and
    // is drawn by another call.
    ctx.data().insert_temp(kDragKey, id);
    // A row dragged onto another document's tab copies its layers there.
    (void)layer_transfer::begin(c.dock.docs.engine, ctx, layer.id, std::nullopt);
  }
  const auto dragged = ctx.data().get_temp<std::uint64_t>(kDragKey);
  std::optional<std::string_view> drop;
  // The row under the pointer handles the drop, and the dragged row is ruled out so that it can't
  // be its own target. The stored id is removed in layers() after the rows are built, so it can
  // still be read here in the frame of the release.
  if (dragged && *dragged != id && pointer && row.contains(*pointer)) {
    drop = drop_position(group, (pointer->y - row.min.y) / row.height());
    if (in.pointer.any_released())
      c.actions.emplace_back(
          "layer.moveTo",
          json::Object{{"layer", *dragged}, {"target", id}, {"position", std::string(*drop)}});
  }

  // The eye, which also starts and carries the sweep.
  const uik::Rect eye =
      uik::Rect::from_min_size({row.min.x + 6.0f, row.center().y - 11.0f}, {22.0f, 22.0f});
  const uik::Response eye_r =
      ui.interact(eye, ui.id().with("eye").with(id), uik::Sense::click_and_drag());
  // Called for each built row, not just for the pressed one: a row joins a running sweep through
  // its own call.
  eye_sweep(ctx, id, layer.visible, eye_r.drag_started(), row, c.actions);
  if (eye_r.clicked()) {
    if (in.modifiers.alt) {
      c.actions.emplace_back("layer.showOnly", json::Object{{"layer", id}});
    } else {
      c.actions.emplace_back("layer.setProps",
                             json::Object{{"layer", id}, {"visible", !layer.visible}});
    }
  }

  // Evaluated at once, since both the early return below and the name drawing further down need
  // the answer.
  const bool renaming = [&] {
    const auto rn = layer_row_ui::rename(ctx);
    return rn && rn->layer == layer.id;
  }();
  // Rows out of view stop here, after their gestures were handled. A row being renamed carries on,
  // because its field has to be drawn for the rename to stay open.
  if (!ui.is_rect_visible(row) && !group && !renaming) return;

  const uik::Painter& p = ui.painter();
  if (state.selected) {
    p.rect_filled(row, {}, t.control_active);
  } else if (r.hovered()) {
    p.rect_filled(row, {}, t.control_hover.gamma_multiply(0.5f));
  }
  // The label colour is chosen against the background the row has, selected or not, and fills just
  // the 30-pixel eye column, one pixel short so that the line below stays visible.
  if (const auto label =
          Tokens::label_color(state.selected ? t.control_active : t.surface_bg, layer.label))
    p.rect_filled(uik::Rect::from_min_max(row.min, {row.min.x + 30.0f, row.max.y - 1.0f}), {},
                  *label);
  p.vline(row.min.x + 30.0f, row.min.y, row.max.y, {1.0f, t.hairline});
  p.hline(row.min.x, row.max.x, row.max.y, {1.0f, t.hairline});
  if (layer.visible)
    icons::image(ui, "lrs-eye", t.text_strong,
                 uik::Rect::from_center_size(eye.center(), {15.0f, 15.0f}));

  const std::size_t mask_count = (layer.mask ? 1 : 0) + (layer.vector_mask ? 1 : 0);
  // Widths are settled before the contents are drawn, as the thumbnail size and indent depend on
  // how many masks and badges have to fit.
  const RowWidths w = row_widths(width, depth, mask_count, indicator_reserve(layer));
  // Contents begin 34 pixels in, past the margin and the eye column, plus the indent. At an indent
  // of 28 that is 62 pixels from the row's left edge.
  float x = row.min.x + 6.0f + 28.0f + w.indent;

  // Advances x for groups. The returned flag keeps a click on the triangle from also selecting the
  // layer further down.
  const bool disclosure_took = layer_tree_ui::disclosure(ui, row, x, layer, c.actions);
  if (layer.clipped) {
    p.text({x, row.center().y}, uik::Align2::left_center(), "\u21b3",
           {13.0f, uik::FontFamily::proportional()}, t.text_muted);
    x += 12.0f;
  }
  const uik::Rect tile =
      uik::Rect::from_min_size({x, row.center().y - w.thumb / 2.0f}, {w.thumb, w.thumb});
  thumbnail(c, ui, layer, tile);
  x = tile.max.x + 6.0f;
  // Ids stay at their defaults for a mask the layer lacks and for rows out of view, so no mask
  // texture is requested for those.
  mask_thumbs_ui::Textures textures;
  if (layer.mask && ui.is_rect_visible(row))
    textures.layer_mask = c.dock.canvas.mask_thumb(ctx, c.doc, id, layer.mask->surface).id();
  if (layer.vector_mask && ui.is_rect_visible(row))
    textures.vector_mask = c.dock.canvas.vector_mask_thumb(ctx, c.doc, layer).id();
  const mask_thumbs_ui::Painted masks =
      mask_thumbs_ui::paint(ui, layer, x, c.actions, row.center().y, w.thumb, textures);
  // The brackets mark what edits go to on the active layer: a mask or the layer's pixels.
  if (state.current) {
    // Starts from the layer's own tile and is replaced when a mask is the target. If the layer has
    // no thumbnail of the targeted kind, the lookup gives nothing and no brackets are drawn.
    std::optional<uik::Rect> target = tile;
    const auto kind_rect = [&](mask_thumbs_ui::MaskKind k) -> std::optional<uik::Rect> {
      for (const auto& [kind, rect] : masks.thumbs)
        if (kind == k) return rect;
      return std::nullopt;
    };
    if (c.dock.ui.ui_state.mask_target) target = kind_rect(mask_thumbs_ui::MaskKind::Layer);
    if (c.dock.ui.ui_state.vector_mask_target) target = kind_rect(mask_thumbs_ui::MaskKind::Vector);
    // With no mask thumbnails there is nothing to tell apart, so the tile is left unmarked.
    if (target && !masks.thumbs.empty()) mask_thumbs_ui::paint_brackets(ui, *target, t.text_strong);
  }
  // Laid out before the name, because the badges decide the right edge at which the name is cut
  // off.
  const layer_row_ui::Indicators badges =
      layer_row_ui::indicators(ui, row, layer, c.effects_expanded(layer), c.actions, x);
  const float name_right = badges.layout.name_right;
  const uik::FontId font{12.0f, uik::FontFamily::proportional()};
  std::optional<uik::Rect> name_rect;
  // The field stays at least 43 pixels wide, from x - 3 to x + 40, so a rename can be typed even
  // where the badges leave the name almost no room.
  const uik::Rect field =
      uik::Rect::from_min_max({x - 3.0f, row.center().y - 11.0f},
                              {std::max(name_right, x + 40.0f), row.center().y + 11.0f});
  if (renaming) {
    if (auto done = layer_row_ui::rename_field(ui, layer.id, field))
      c.actions.push_back(std::move(*done));
  } else if (const auto galley = layer_row_ui::truncated(
                 ui, layer.name, font, layer.visible ? t.text_strong : t.text_muted,
                 name_right - x)) {
    p.galley({x, row.center().y - galley->size().y / 2.0f}, galley,
             layer.visible ? t.text_strong : t.text_muted);
    // Covers the drawn text rather than the whole name area, so a double click to the right of a
    // short name opens the layer's options instead of a rename.
    name_rect =
        uik::Rect::from_min_max({x, row.min.y}, {x + galley->size().x, row.max.y}).expand(2.0f);
  }
  // If no name was drawn, as during a rename, the field's rectangle is recorded in its place.
  if (ui.is_rect_visible(row))
    layer_row_ui::record(ctx, {badges.layout, layer.id, row, name_rect.value_or(field)});

  // Drop marks.
  if (drop) {
    // A full outline means the layer goes inside the group; a line on the upper or lower edge
    // shows which side of the row it lands on.
    if (*drop == "into") {
      p.rect_stroke(row.shrink(1.0f), paint_util::small_radius(t), {2.0f, t.accent});
    } else {
      p.hline(row.min.x, row.max.x, *drop == "above" ? row.min.y : row.max.y, {2.0f, t.accent});
    }
  }

  // Clicks.
  const auto at = r.interact_pointer_pos();
  // Thumbnails accept clicks up to 2 pixels outside their edge; the mask test below uses the same
  // margin.
  const bool on_thumb = at && tile.expand(2.0f).contains(*at);
  const auto& mods = in.modifiers;
  const auto on_mask = [&]() -> std::optional<mask_thumbs_ui::MaskKind> {
    if (!at) return std::nullopt;
    for (const auto& [kind, rect] : masks.thumbs)
      if (rect.expand(2.0f).contains(*at)) return kind;
    return std::nullopt;
  }();
  const mask_thumbs_ui::Mods mask_mods{mods.alt, mods.shift, mods.command};
  // The row's response spans its whole area, so clicks already used by the triangle, the effects
  // arrow or a mask link are excluded by their flags. Otherwise one click would do two things.
  if (r.clicked() && !disclosure_took && !badges.disclosure_clicked && !masks.link_clicked &&
      on_mask) {
    // Command is tested first and loads the mask as a selection, with Shift and Alt passed along.
    // Next comes whatever click_command offers for the modifiers; an Alt or Shift click it has no
    // command for does nothing.
    if (mods.command) {
      c.actions.emplace_back("select.loadSelection",
                             mask_thumbs_ui::load_params(layer, *on_mask, mask_mods));
    } else if (auto cmd = mask_thumbs_ui::click_command(layer, *on_mask, mask_mods)) {
      c.actions.push_back(std::move(*cmd));
    } else if (!mods.alt && !mods.shift) {
      // Queue order counts: the layer is selected first, and then its mask is made the target of
      // edits.
      c.actions.emplace_back("layer.select", json::Object{{"layer", id}, {"mode", "replace"}});
      c.actions.emplace_back(
          *on_mask == mask_thumbs_ui::MaskKind::Layer ? "ui.maskTarget" : "ui.vectorMaskTarget",
          true);
    }
  } else if (r.clicked() && !disclosure_took && !badges.disclosure_clicked && !masks.link_clicked) {
    // Command means two things: on the thumbnail it loads the layer's transparency as a selection,
    // elsewhere on the row it toggles the layer in the selection.
    if (mods.command && on_thumb) {
      c.actions.emplace_back(
          "select.loadSelection",
          json::Object{{"channel", "transparency"},
                       {"layer", id},
                       {"operation", std::string(load_operation(mods.shift, mods.alt))}});
    } else {
      c.actions.emplace_back(
          "layer.select",
          json::Object{{"layer", id}, {"mode", std::string(click_mode(mods.command, mods.shift))}});
      // Adjustment and fill layers hold no painted pixels, so selecting one that has a mask aims
      // edits at the mask straight away.
      const bool adjustment_masked =
          layer.mask && (corvanthel_doc::tag(layer.content) == "adjustment" ||
                         corvanthel_doc::tag(layer.content) == "fill");
      if (adjustment_masked) {
        c.actions.emplace_back("ui.maskTarget", true);
      } else if (!(state.current && !on_thumb)) {
        // Sent when another layer is clicked or when the active layer's own thumbnail is; it
        // clears both mask targets. A click on the active layer's name skips this, so the mask
        // being edited stays the target.
        c.actions.emplace_back("ui.maskTarget", false);
      }
    }
  }
  if (r.double_clicked()) {
    // Tested before the name, so a double click anywhere on the background row converts it, even
    // on its text, and never starts a rename.
    if (is_background(c.doc, layer.id)) {
      c.actions.emplace_back("layer.new.layerFromBackground", json::Object{});
    } else if (name_rect && at && name_rect->contains({at->x, name_rect->center().y})) {
      // Starting a rename can hand back a command, which must join the queue or its effect would
      // be lost.
      if (auto done = layer_row_ui::start_rename(ctx, layer.id, layer.name))
        c.actions.push_back(std::move(*done));
    } else {
      const std::string_view tag = corvanthel_doc::tag(layer.content);
      // The fallback for the whole row; the special editors below replace it just when the
      // thumbnail itself was hit.
      std::string_view command = "layer.layerStyle.blendingOptions";
      if (on_thumb && tag == "text") command = "type.editText";
      if (on_thumb && tag == "smart") command = "layer.smartObjects.editContents";
      if (on_thumb && (tag == "adjustment" || tag == "fill")) command = "layer.layerContentOptions";
      // A disabled command is dropped silently here. The null parameters send an enabled one
      // through the branch of run_actions that reports failures in the status line.
      if (c.dock.docs.engine.is_enabled(command))
        c.actions.emplace_back(std::string(command), json::Value());
    }
  }
  r.context_menu([&](uik::Ui& menu) {
    // The menu addresses the whole selection only if the clicked row belongs to it; a right click
    // on an unselected row concerns that row alone.
    const bool multi = state.several && state.selected;
    if (c.dock.layer_menu(menu, layer, multi, c.actions))
      if (auto done = layer_row_ui::start_rename(ctx, layer.id, layer.name))
        c.actions.push_back(std::move(*done));
  });
}

// The filter is view state, so the buttons write to it directly instead of queueing a command. As
// layers() draws this row before it asks for the shown rows, a click takes effect in the same
// frame.
void kind_filter_row(const DockContext& c, uik::Ui& ui, const Tokens& t) {
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 2.0f;
    const auto [chip, cr] = row.allocate_exact_size({64.0f, 22.0f}, uik::Sense::hover());
    row.painter().rect_filled(chip, paint_util::small_radius(t), t.field_bg);
    row.painter().rect_stroke(chip.shrink(0.5f), paint_util::small_radius(t), {1.0f, t.border});
    icons::image(
        row, "search", t.text,
        uik::Rect::from_center_size({chip.min.x + 11.0f, chip.center().y}, {11.0f, 11.0f}));
    row.painter().text({chip.min.x + 22.0f, chip.center().y}, uik::Align2::left_center(),
                       std::string(i18n::t("Kind")), {11.5f, uik::FontFamily::proportional()},
                       t.text_muted);
    row.add_space(4.0f);
    // Used as a set: a click removes a key that is present and adds one that is absent, so no
    // duplicates arise here. An empty filter shows every kind.
    auto& filter = c.ui.ui_state.layer_filter;
    for (const ToggleRow& k : kKindFilters) {
      const bool on = std::ranges::find(filter, k.key) != filter.end();
      if (icons::button(row, k.icon, on, i18n::t(k.tooltip), 22.0f).clicked()) {
        if (on) {
          std::erase(filter, std::string(k.key));
        } else {
          filter.emplace_back(k.key);
        }
      }
    }
  });
}

void percent_control(uik::Ui& ui, std::string_view caption, std::string_view key, float value,
                     std::uint64_t id, PanelActions& actions) {
  // The document keeps a fraction while the field shows percent: 0.5 appears as 50, and entering
  // 35 sends 0.35. The field edits this local copy, and the layer changes once the command has
  // run.
  float shown = value * 100.0f;
  if (widgets::value_field(ui, shown, {0.0f, 100.0f}, "%", 66.0f).changed())
    actions.emplace_back("layer.setProps",
                         json::Object{{"layer", id}, {std::string(key), shown / 100.0f}});
  // Added after the field because the callers lay out from right to left, which puts the caption
  // on the field's left.
  hint(ui, i18n::t(caption));
}

// The whole row is disabled for a background layer, the opacity field included, since both
// controls sit inside the same enabled scope.
void blend_row(uik::Ui& ui, const Layer& layer, bool background, PanelActions& actions) {
  ui.add_enabled_ui(!background, [&](uik::Ui& u) {
    u.horizontal([&](uik::Ui& row) {
      using corvanthel_color::blend::BlendMode;
      std::vector<std::pair<BlendMode, std::string_view>> options;
      const std::size_t count = blend_choices(layer.is_group());
      // Modes are dropped from the front of the table: a group starts at index 0, any other layer
      // at index 1, so the first mode is offered to groups alone. Reordering the table would
      // change which mode that is.
      for (std::size_t i = corvanthel_color::blend::kBlendModeCount - count;
           i < corvanthel_color::blend::kBlendModeCount; ++i) {
        const BlendMode m = corvanthel_color::blend::kBlendModes[i];
        options.emplace_back(m, corvanthel_color::blend::label(m));
      }
      // The dropdown changes this copy. The choice goes out as the mode's label, the same text the
      // list shows, so the labels act as identifiers too.
      BlendMode mode = layer.blend;
      if (widgets::dropdown(row, "blend", mode, options,
                            std::max(row.available_width() - 150.0f, 100.0f)))
        actions.emplace_back(
            "layer.setProps",
            json::Object{{"layer", layer.id.value},
                         {"blend", std::string(corvanthel_color::blend::label(mode))}});
      // Takes what the dropdown left over; 150 pixels were held back for it unless the panel is so
      // narrow that the dropdown's minimum of 100 wins.
      uik::Ui rest = row.child_ui_with_id(row.available_rect_before_wrap(),
                                          uik::Layout::right_to_left(uik::Align::Center),
                                          row.id().with("opacity"));
      percent_control(rest, "Opacity:", "opacity", layer.opacity, layer.id.value, actions);
    });
  });
}

void lock_row(uik::Ui& ui, const Layer& layer, bool background, PanelActions& actions) {
  ui.horizontal([&](uik::Ui& row) {
    hint(row, i18n::t("Lock:"));
    row.spacing_mut().item_spacing.x = 0.0f;
    // A copy, because lock_flag needs a mutable Locks and the layer is const.
    corvanthel_doc::Locks locks = layer.locks;
    for (const ToggleRow& k : kLocks) {
      const bool on = lock_flag(locks, k.key);
      // Sends the clicked flag alone, flipped, and doesn't mention the others.
      if (icons::button(row, k.icon, on, i18n::t(k.tooltip), 20.0f).clicked())
        actions.emplace_back("layer.setProps",
                             json::Object{{"layer", layer.id.value},
                                          {"locks", json::Object{{std::string(k.key), !on}}}});
    }
    uik::Ui rest =
        row.child_ui_with_id(row.available_rect_before_wrap(),
                             uik::Layout::right_to_left(uik::Align::Center), row.id().with("fill"));
    // Only Fill is disabled on a background layer; the lock buttons stay usable because they lie
    // outside this scope.
    rest.add_enabled_ui(!background, [&](uik::Ui& u) {
      percent_control(u, "Fill:", "fill", layer.fill_opacity, layer.id.value, actions);
    });
  });
}

// What the footer draws from besides the theme and the language: whether Link Layers is enabled
// and the new layer button's tip with its shortcut.
struct FooterKey {
  Tokens tokens;
  i18n::Lang lang;
  bool link = false;
  std::string new_layer_tip;
  // Compares each field. Anything new that the footer draws from must become a field here, or the
  // kept output would go stale.
  bool operator==(const FooterKey&) const = default;
};

// Lays the buttons out from right to left, so the first entry of kFooter ends up at the right
// edge.
void footer(uik::Ui& ui, const Document& doc, const FooterKey& key, PanelActions& actions) {
  uik::Ui row = ui.child_ui_with_id(ui.available_rect_before_wrap(),
                                    uik::Layout::right_to_left(uik::Align::Center),
                                    ui.id().with("layers-footer"));
  row.spacing_mut().item_spacing.x = 2.0f;
  for (const ToggleRow& b : kFooter) {
    std::string tip(i18n::t(b.tooltip));
    // This tip comes ready-made from the key, so that a changed shortcut changes the key and gets
    // the footer redrawn.
    if (b.icon == "lrs-newlayer") tip = key.new_layer_tip;
    if (b.icon == "lrs-mask") tip = i18n::fmt(tip, {{"key", shortcuts::pretty("Alt")}});
    // Link Layers is the one button greyed out here; the others can be clicked whatever the
    // selection is.
    const bool enabled = b.key != "layer.linkLayers" || key.link;
    uik::Response r;
    row.add_enabled_ui(enabled,
                       [&](uik::Ui& u) { r = icons::button(u, b.icon, false, tip, 26.0f); });
    if (!b.key.empty()) {
      if (r.clicked()) actions.emplace_back(std::string(b.key), json::Object{});
    } else if (b.icon == "lrs-mask") {
      if (r.clicked())
        actions.emplace_back(
            std::string(mask_command(row.input().modifiers.alt, doc.selection.has_value())),
            json::Object{});
    } else if (b.icon == "lrs-adj") {
      uik::button_menu(row, r, [&](uik::Ui& menu) {
        menu.set_min_width(190.0f);
        // Runs inside the menu callback, so the command table isn't searched when the footer
        // itself is drawn.
        const auto entries = fill_adjustment_entries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
          // The two fill entries come last and are set apart. With 10 entries the separator
          // precedes index 8, and indices 8 and 9 count as fills; this relies on
          // fill_adjustment_entries appending exactly two.
          if (i + 2 == entries.size()) menu.separator();
          const bool fill = i + 2 >= entries.size();
          const std::string text =
              fill ? std::string(i18n::t(entries[i].second)) : entries[i].second;
          if (menu.button(text).clicked()) {
            actions.emplace_back(std::string(entries[i].first), json::Object{});
            menu.close_menu();
          }
        }
      });
    } else {
      uik::button_menu(row, r, [&](uik::Ui& menu) {
        menu.set_min_width(180.0f);
        // Each entry opens the Layer Style dialog on its page through the menu road, which
        // also refuses when no layer is active.
        if (menu.button(std::string(i18n::t("Blending Options…"))).clicked()) {
          actions.emplace_back("layer.layerStyle.blendingOptions", json::Value());
          menu.close_menu();
        }
        menu.separator();
        // The null parameters matter: they make run_actions show a refusal in the status line.
        for (const auto& [key, text] : kStyles)
          if (menu.button(std::string(text)).clicked()) {
            actions.emplace_back("layer.layerStyle." + std::string(key), json::Value());
            menu.close_menu();
          }
      });
    }
  }
}

// The rows isolation and the kind filter let through, kept while the document snapshot, the
// filter and the isolated layers are those they came from, so that a frame of a long list costs
// only the rows in its view. Holding the snapshot weakly keeps its address from being reused.
struct ShownRows {
  std::weak_ptr<const Document> doc;
  std::vector<std::string> filter;
  std::vector<LayerId> isolated;
  // These point into the snapshot's layers, which the weak pointer doesn't keep alive, so they may
  // be read only once shown_rows has matched them to the current document.
  std::vector<DisplayRow> rows;
  // Where each row starts below the list's top (one more entry: the list's height); a smart
  // object's filter rows follow its row.
  std::vector<float> starts;
};
const uik::Id kShownRowsKey = uik::Id::from("layer-shown-rows");

// The rows the list shows and where each starts, kept while the document, the kind filter and
// the isolation stay the same (the document is a snapshot: a change makes a new one).
const ShownRows& shown_rows(uik::Context ctx, const corvanthel_engine::DocState& state,
                            const std::vector<std::string>& filter) {
  ShownRows& kept = ctx.data().get_temp_mut_or_default<ShownRows>(kShownRowsKey);
  // An expired snapshot locks to null, which can't equal the current document, so rows of a freed
  // one are never returned.
  if (kept.doc.lock() == state.doc && kept.filter == filter && kept.isolated == state.isolated)
    return kept;
  const Document& doc = *state.doc;
  kept.rows.clear();
  // With a filter set, closed groups are walked as well, so a matching layer is found however
  // deeply it is folded away.
  for (const DisplayRow& row : display_rows(doc, !filter.empty())) {
    const Layer& layer = *row.layer;
    if (!corvanthel_engine::select_extra_cmds::isolation_shows(doc, state.isolated, layer.id))
      continue;
    if (!filter.empty()) {
      const auto key = kind_key(layer);
      // Groups have no kind and drop out under any filter. Their children keep their depth, so a
      // match stays indented though its parent isn't listed.
      if (!key || std::ranges::find(filter, *key) == filter.end()) continue;
    }
    kept.rows.push_back(row);
  }
  // Running sums of the heights. For three rows where the second has two filter rows, with row
  // height H and filter row height F, the entries are 0, H, 2H + 2F and 3H + 2F. An empty list
  // still gets one entry, 0.
  kept.starts.assign(kept.rows.size() + 1, 0.0f);
  for (std::size_t i = 0; i < kept.rows.size(); ++i)
    kept.starts[i + 1] = kept.starts[i] + kLayerRowHeight +
                         float(smart_ui::filter_row_count(*kept.rows[i].layer)) *
                             smart_ui::kFilterRowHeight;
  // Stored after the rows are rebuilt, and all three together, since the test at the top compares
  // exactly these.
  kept.doc = state.doc;
  kept.filter = filter;
  kept.isolated = state.isolated;
  return kept;
}

}  // namespace

// Depth starts at 0 for the top level. Pass true to walk closed groups too, as the kind filter
// does.
std::vector<DisplayRow> display_rows(const Document& doc, bool every_group) {
  std::vector<DisplayRow> out;
  layer_tree_ui::display_rows(doc.layers, 0, every_group, out);
  return out;
}

// Maps content tags to filter keys. Fill layers share the adjustment key, and groups return
// nothing because no filter button stands for them.
std::optional<std::string_view> kind_key(const Layer& layer) {
  const std::string_view tag = corvanthel_doc::tag(layer.content);
  if (tag == "group") return std::nullopt;
  if (tag == "raster") return "pixel";
  if (tag == "adjustment" || tag == "fill") return "adjustment";
  if (tag == "text") return "type";
  if (tag == "shape") return "shape";
  // Any tag not tested above counts as a smart object, so a new content type needs its own line
  // before this one.
  return "smart";
}

// Only the bottom layer, at index 0, can qualify. The empty test has to come first, as the index
// would otherwise be out of range.
bool is_background(const Document& doc, LayerId layer) {
  return !doc.layers.empty() && doc.layers[0].id == layer &&
         corvanthel_engine::extra_cmds::has_background_layer(doc);
}

std::span<const ToggleRow> kind_filters() { return kKindFilters; }
std::span<const ToggleRow> lock_buttons() { return kLocks; }
std::span<const ToggleRow> footer_buttons() { return kFooter; }
std::span<const std::pair<std::string_view, std::string_view>> style_entries() { return kStyles; }

// Takes the adjustments from the command table, so one registered there under this prefix shows up
// in the menu without a change here. The ids are returned as views, the labels as copies.
std::vector<std::pair<std::string_view, std::string>> fill_adjustment_entries() {
  std::vector<std::pair<std::string_view, std::string>> out;
  for (const auto& spec : corvanthel_engine::command_specs()) {
    if (!spec.id.starts_with("layer.newAdjustmentLayer.")) continue;
    std::string label(spec.label);
    // The ellipsis takes several bytes in UTF-8, so its length is measured; cutting one byte would
    // leave a broken character.
    if (label.ends_with("…")) label.resize(label.size() - std::string_view("…").size());
    out.emplace_back(spec.id, std::move(label));
  }
  // These must stay last and stay two: footer() finds the fills by counting from the end.
  out.emplace_back("layer.newFillLayer.solidColor", "Solid Color…");
  out.emplace_back("layer.newFillLayer.gradient", "Gradient…");
  return out;
}

// A selection decides between the selection commands and the whole-layer ones; Alt then swaps
// reveal for hide. Alt without a selection gives hideAll.
std::string_view mask_command(bool alt, bool has_selection) {
  if (has_selection)
    return alt ? "layer.layerMask.hideSelection" : "layer.layerMask.revealSelection";
  return alt ? "layer.layerMask.hideAll" : "layer.layerMask.revealAll";
}

// Groups get one mode more than other layers; blend_row leaves out the first table entry to match
// the smaller count.
std::size_t blend_choices(bool group) {
  return group ? corvanthel_color::blend::kBlendModeCount
               : corvanthel_color::blend::kBlendModeCount - 1;
}

// Estimates the width that the row's fixed parts and badges need. A plain layer with effects but
// no locks reserves 34 + 10 + 28 = 72 pixels. The extra for groups and clipped layers equals the
// 14 and 12 pixels that the triangle and the clip arrow add to x.
float indicator_reserve(const Layer& layer) {
  float r = layer.is_group() ? 48.0f : 34.0f;
  if (layer.clipped) r += 12.0f;
  r += (layer.locks.transparency || layer.locks.position || layer.locks.all) ? 28.0f : 10.0f;
  if (!layer.effects.items.empty()) r += 28.0f;
  if (layer.link_group) r += 18.0f;
  return r;
}

// Shares out the row's width, giving up indent before thumbnail size and keeping 64 pixels for the
// name. With one mask and a reserve of 44, a width of 160 overflows by 20; two thumbnails share
// that, so each shrinks from 24 to 14, and no room is left for indent.
RowWidths row_widths(float width, std::size_t depth, std::size_t masks, float reserve) {
  RowWidths w;
  w.reserve = reserve;
  const float n = float(masks);
  const float overflow = 24.0f + 6.0f + n * (24.0f + 18.0f) + 64.0f + reserve - width;
  // The loss is split over the layer's tile and its masks, hence n + 1, and stops at 14 pixels.
  // Past that point the name has to give way.
  if (overflow > 0.0f) w.thumb = std::max(14.0f, 24.0f - overflow / (n + 1.0f));
  const float room = width - (reserve + w.thumb + 6.0f + n * (w.thumb + 18.0f)) - 64.0f;
  // Deep nesting wants 14 pixels a level but gets no more than the room left: at depth 3 with 20
  // pixels free the indent is 20, not 42. The floor of 0 keeps it from going negative.
  w.indent = std::min(float(depth) * 14.0f, std::max(room, 0.0f));
  return w;
}

// The fraction runs from 0 at the row's top to 1 at its bottom. At 0.5 a group answers "into" and
// a plain layer "below"; at 0.2 both answer "above".
std::string_view drop_position(bool group, float fraction) {
  if (group && fraction >= 0.3f && fraction < 0.7f) return "into";
  return fraction < 0.5f ? "above" : "below";
}

// Command wins over Shift, so with both held the click toggles and doesn't extend a range.
std::string_view click_mode(bool command, bool shift) {
  if (command) return "toggle";
  return shift ? "range" : "replace";
}

// The combined case is tested first; after the single tests it could not be reached.
std::string_view load_operation(bool shift, bool alt) {
  if (shift && alt) return "intersect";
  if (shift) return "add";
  return alt ? "subtract" : "new";
}

// The first match in list order wins where grown rectangles overlap. A rectangle from 10 to 34
// takes x from 8 to 36, edges included, and 2 is the answer when nothing is hit.
std::uint8_t mask_target_at(std::span<const MaskTarget> targets, uik::Vec2 p) {
  for (const MaskTarget& t : targets) {
    const uik::Rect r = t.rect.expand(2.0f);
    if (p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y) return t.target;
  }
  return 2;
}

// Commands of one sweep carry the same coalesce text, made from the frame number in which it
// began: a sweep begun in frame 120 sends "layer-eye-sweep:120" for each layer it changes.
std::pair<std::string, json::Value> sweep_command(std::uint64_t layer, bool visible,
                                                  std::uint64_t pass) {
  return {"layer.setProps", json::Object{{"layer", layer},
                                         {"visible", visible},
                                         {"coalesce", "layer-eye-sweep:" + std::to_string(pass)}}};
}

// Called once per row. The pressed row starts the sweep and fixes the visibility it will hand out;
// other rows join when the pointer's path crosses them, and the first call after the button is up
// ends it.
void eye_sweep(uik::Context& ctx, std::uint64_t layer, bool visible, bool eye_pressed,
               uik::Rect row, PanelActions& actions) {
  const auto& pointer = ctx.input().pointer;
  if (eye_pressed) {
    // The wanted state is the opposite of what the pressed layer shows, and the other rows are set
    // to it rather than toggled. The layer is entered as visited, so its own row isn't handled
    // again.
    EyeSweep sweep{{layer}, !visible, ctx.frame_nr()};
    actions.push_back(sweep_command(layer, sweep.visible, sweep.pass));
    ctx.data().insert_temp(kSweepKey, std::move(sweep));
    return;
  }
  auto sweep = ctx.data().get_temp<EyeSweep>(kSweepKey);
  if (!sweep) return;
  if (!pointer.primary_down()) {
    ctx.data().remove<EyeSweep>(kSweepKey);
    return;
  }
  // A layer is treated once per sweep, so moving back over a row doesn't send a second command.
  if (!pointer.pos || std::ranges::find(sweep->visited, layer) != sweep->visited.end()) return;
  const float now = pointer.pos->y;
  // Tests the stretch covered since the last frame, not just the pointer's position. At y = 100
  // after a move of 60 the stretch is 40 to 100, so rows skipped by a fast drag still join.
  const float before = now - pointer.delta.y;
  const float lo = std::min(now, before), hi = std::max(now, before);
  if (hi < row.min.y || lo > row.max.y) return;
  // A layer already in the wanted state needs no command but is still marked as visited below.
  if (visible != sweep->visible)
    actions.push_back(sweep_command(layer, sweep->visible, sweep->pass));
  sweep->visited.push_back(layer);
  // The sweep was read as a copy, so it has to be written back for the next row to see this one as
  // visited.
  ctx.data().insert_temp(kSweepKey, std::move(*sweep));
}

namespace {
// What the kind filter, blend, opacity, lock and fill rows draw from: while it stays the same
// they are drawn again from their kept output.
struct ControlsKey {
  struct Shown {
    std::uint64_t layer = 0;
    bool group = false, background = false;
    corvanthel_color::blend::BlendMode blend{};
    float opacity = 0.0f, fill = 0.0f;
    corvanthel_doc::Locks locks;
    bool operator==(const Shown&) const = default;
  };
  Tokens tokens;
  i18n::Lang lang;
  std::vector<std::string> filter;
  // Stays empty when no layer is active, so gaining or losing the active layer changes the key.
  std::optional<Shown> layer;
  bool operator==(const ControlsKey&) const = default;
};
// What the rows in sight draw from besides the toolkit's state: while it stays the same they are
// drawn again from their kept output (the document is a snapshot: a change makes a new one).
struct RowsKey {
  // Compared by address. The key owns the snapshot, so the address can't be reused by another
  // document while the key is kept.
  std::shared_ptr<const Document> doc;
  std::size_t first = 0, last = 0;
  std::vector<std::string> filter;
  std::vector<LayerId> isolated, selected, collapsed_fx;
  std::optional<LayerId> current, renaming;
  bool mask_target = false, vector_mask_target = false;
  // Lets newly stored thumbnails appear: the count changes although the document does not.
  std::uint64_t thumbs_stored = 0;
  Tokens tokens;
  i18n::Lang lang;
  bool operator==(const RowsKey&) const = default;
};
const uik::Id kKeptRowsKey = uik::Id::from("layers-rows");
const uik::Id kListKey = uik::Id::from("layers-list");
// The rows' records the panel's last build made.
const uik::Id kBuiltRecordsKey = uik::Id::from("layers-built-records");
const std::string_view kNewLayerTip = "Create a new layer";

}  // namespace

// Gathers the state the panel depends on, so that a caller can compare two frames; without an open
// document there is no key.
std::optional<LayersTabKey> layers_key(const DockContext& c, uik::Ui& ui) {
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  if (state == nullptr) return std::nullopt;
  uik::Context ctx = ui.ctx();
  const auto rename = layer_row_ui::rename(ctx);
  const auto scroll = ctx.data().get_persisted<uik::ScrollState>(kListKey);
  return LayersTabKey{state->doc,
                      std::size_t(state - c.docs.engine.documents.data()),
                      c.ui.ui_state.layer_filter,
                      state->isolated,
                      state->selected_layers(),
                      corvanthel_engine::fx_view_cmds::collapsed_effects(state->doc->id),
                      state->active_layer(),
                      rename ? std::optional<LayerId>(rename->layer) : std::nullopt,
                      c.ui.ui_state.mask_target,
                      c.ui.ui_state.vector_mask_target,
                      c.canvas.thumbs_stored,
                      scroll ? scroll->offset : uik::Vec2{},
                      scroll ? scroll->content_size : uik::Vec2{},
                      c.engine_enabled(ctx, "layer.linkLayers"),
                      c.shell.tip_label(kNewLayerTip, "layer.new.layer"),
                      paint_util::tokens_of(ui),
                      i18n::Lang::current()};
}

// Stands in for layers() on a frame whose panel output is reused. It puts back the row records of
// the last build, then ends a rename whose row isn't drawn, drops a finished drag and runs the
// queue, in the same order as layers() does.
void layers_kept(const DockContext& c, uik::Context& ctx) {
  layer_row_ui::begin_with(ctx, ctx.data()
                                    .get_temp<std::vector<layer_row_ui::RowRects>>(kBuiltRecordsKey)
                                    .value_or(std::vector<layer_row_ui::RowRects>{}));
  PanelActions actions;
  if (auto done = layer_row_ui::end_undrawn_rename(ctx)) actions.push_back(std::move(*done));
  if (ctx.input().pointer.any_released()) ctx.data().remove<std::uint64_t>(kDragKey);
  run_actions(c, ctx, actions);
}

// Builds the whole panel for one frame. A layer passed as reveal is scrolled into view if the list
// shows it.
void layers(const DockContext& c, uik::Ui& ui, std::optional<LayerId> reveal) {
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr) {
    empty(ui, i18n::t("No document"));
    return;
  }
  const Tokens t = paint_util::tokens_of(ui);
  const Document& doc = *state->doc;
  PanelActions actions;
  const Layer* current = state->active_layer() ? doc.layer(*state->active_layer()) : nullptr;
  {
    ControlsKey key{t, i18n::Lang::current(), c.ui.ui_state.layer_filter, std::nullopt};
    // The key's layer is filled exactly when there is a current layer, so the callback may read it
    // once it has passed its own null test.
    if (current != nullptr)
      key.layer = ControlsKey::Shown{
          current->id.value, current->is_group(), is_background(doc, current->id),
          current->blend,    current->opacity,    current->fill_opacity,
          current->locks};
    (void)uik::kept_scope(ui, uik::Id::from("layers-controls"), key, [&](uik::Ui& controls) {
      kind_filter_row(c, controls, t);
      if (current == nullptr) return;
      controls.add_space(4.0f);
      const bool background = key.layer->background;
      blend_row(controls, *current, background, actions);
      // Tops the toolkit's spacing up to about 4 pixels, rounded to 1/32: a spacing of 1.5 adds
      // 2.5, and one of 4 or more adds nothing.
      controls.add_space(
          std::round(std::max(4.0f - controls.spacing().item_spacing.y, 0.0f) * 32.0f) / 32.0f);
      lock_row(controls, *current, background, actions);
    });
    // The space after the rows: outside the kept region, whose size ends at its last row.
    ui.add_space(current != nullptr ? 2.0f : 4.0f);
  }

  const auto& filter = c.ui.ui_state.layer_filter;
  // Asked for after the filter row was drawn, so the list already reflects a filter button clicked
  // in this frame.
  const ShownRows& shown = shown_rows(ui.ctx(), *state, filter);
  const std::vector<DisplayRow>& rows = shown.rows;
  const std::vector<float>& starts = shown.starts;
  const auto& selected = state->selected_layers();
  {
    uik::Context begin_ctx = ui.ctx();
    // Starts a new set of row records, so it has to come before the rows, which add to it.
    layer_row_ui::begin(begin_ctx);
  }
  const RowContext rc{c, doc, t, actions,
                      corvanthel_engine::fx_view_cmds::collapsed_effects(doc.id)};
  uik::ScrollArea list(kListKey);
  const float available = ui.available_height();
  // With enough height the list takes what is there less 38 pixels for the footer: 400 available
  // gives 362. At 98 or less it is left to size itself.
  if (available > 98.0f) {
    list.max_height = available - 38.0f;
    list.auto_shrink = false;
  }
  list.show(ui, [&](uik::Ui& body) {
    // The start offsets assume rows stacked without gaps; any spacing would shift the drawn rows
    // away from them.
    body.spacing_mut().item_spacing.y = 0.0f;
    if (available > 98.0f) body.set_min_height(available - 38.0f);
    const float floor_y = body.min_rect().max.y;
    const float top = body.cursor().min.y;
    const float width = body.available_width();
    const std::size_t n = rows.size();
    // Row i spans its start to the next row's, edges included as the clip test has them; the
    // range of rows meeting [lo, hi], one more each side.
    const auto rows_meeting = [&](float lo, float hi) {
      // Finds the row containing y as the one before the first start beyond it; a y above the list
      // gives row 0. With starts 0, 40, 80, 120 and a span from 50 to 70, the result is the
      // half-open range [0, 2).
      const auto index = [&](float y) {
        const auto after = std::upper_bound(starts.begin(), starts.end(), y - top);
        return after == starts.begin() ? 0.0f : float(after - starts.begin() - 1);
      };
      return std::pair{std::size_t(std::max(index(lo) - 1.0f, 0.0f)),
                       std::min(std::size_t(index(hi)) + 1, n)};
    };
    const auto row_rect = [&](std::size_t i) {
      // Covers the layer's own row without the filter rows beneath it, the same area layer_row
      // passes to the sweep.
      return uik::Rect::from_min_size({body.cursor().min.x, top + starts[i]},
                                      {width, kLayerRowHeight});
    };
    const uik::Rect clip = body.clip_rect();
    const auto [first, last] = rows_meeting(clip.min.y, clip.max.y);
    // A sweep follows the pointer's path past the view too: the rows it crosses there join it.
    // The sweep may begin on a row built in this frame, so each stretch looks for it anew.
    uik::Context ctx = body.ctx();
    const auto& pointer = ctx.input().pointer;
    const auto sweep_unbuilt = [&](std::size_t from, std::size_t to) {
      if (!pointer.pos || !pointer.primary_down() || !ctx.data().get_temp<EyeSweep>(kSweepKey))
        return;
      const float now = pointer.pos->y, before = now - pointer.delta.y;
      const auto path = rows_meeting(std::min(now, before), std::max(now, before));
      for (std::size_t i = std::max(from, path.first); i < std::min(to, path.second); ++i)
        eye_sweep(ctx, rows[i].layer->id.value, rows[i].layer->visible, false, row_rect(i),
                  actions);
    };
    // The stretch above the view, then the built rows, then the stretch below: together they cover
    // the list once and in order.
    sweep_unbuilt(0, first);
    // Blank space as tall as the skipped rows keeps the built ones in place and the scroll range
    // right; the same is done for the rows after the last.
    if (first > 0) body.allocate_space({width, starts[first]});
    const auto build_rows = [&](uik::Ui& in) {
      for (std::size_t i = first; i < last; ++i) {
        const Layer& layer = *rows[i].layer;
        RowState rs;
        rs.selected = std::ranges::find(selected, layer.id) != selected.end();
        // With no active layer the comparison is false for each row, so none is drawn as current.
        rs.current = state->active_layer() == layer.id;
        rs.several = selected.size() > 1;
        layer_row(rc, in, layer, rows[i].depth, rs);
        // Must take up the height that shown_rows counted for this layer, or the rows after it
        // would drift from their offsets.
        smart_ui::filter_rows(c, in, layer, rows[i].depth, actions);
      }
    };
    const auto rename = layer_row_ui::rename(ctx);
    const RowsKey key{state->doc,
                      first,
                      last,
                      filter,
                      state->isolated,
                      selected,
                      rc.collapsed_fx,
                      state->active_layer(),
                      rename ? std::optional<LayerId>(rename->layer) : std::nullopt,
                      c.ui.ui_state.mask_target,
                      c.ui.ui_state.vector_mask_target,
                      c.canvas.thumbs_stored,
                      t,
                      i18n::Lang::current()};
    // The rows' records (where each row's name and indicators lie) go with their kept output.
    using Records = std::vector<layer_row_ui::RowRects>;
    // Records made before this region aren't its own; the count lets them be cut off before the
    // rest is stored.
    const std::size_t recorded_before = layer_row_ui::recorded(ctx).size();
    // True means the rows were replayed and layer_row didn't run, so their records are put back
    // from the last build. Without them the name and badge positions would be missing for this
    // frame.
    if (uik::kept_scope(body, kKeptRowsKey, key, build_rows)) {
      for (const layer_row_ui::RowRects& r :
           ctx.data().get_temp<Records>(kKeptRowsKey).value_or(Records{}))
        layer_row_ui::record(ctx, r);
    } else {
      Records made = layer_row_ui::recorded(ctx);
      made.erase(made.begin(),
                 made.begin() + std::ptrdiff_t(std::min(recorded_before, made.size())));
      ctx.data().insert_temp(kKeptRowsKey, std::move(made));
    }
    sweep_unbuilt(last, n);
    if (last < n) body.allocate_space({width, starts[n] - starts[last]});
    if (!reveal) return;
    const auto at =
        std::ranges::find_if(rows, [&](const DisplayRow& r) { return r.layer->id == *reveal; });
    // The layer may be filtered out or inside a closed group; then the list stays where it is.
    if (at == rows.end()) return;
    const float row_top = top + starts[std::size_t(at - rows.begin())];
    const uik::Rect extent = uik::Rect::from_min_max(
        {body.min_rect().min.x, row_top},
        {body.min_rect().max.x, std::max(row_top + kLayerRowHeight, floor_y)});
    // Half a pixel of tolerance keeps rounding from setting off a scroll when the row is already
    // in view.
    if (extent.min.y < clip.min.y - 0.5f || extent.max.y > clip.max.y + 0.5f)
      body.scroll_to_rect(extent);
  });
  // A rename whose row was not drawn (scrolled away, filtered or gone) is committed.
  uik::Context ctx = ui.ctx();
  // Saved for layers_kept, which needs the records on frames where no row is built.
  ctx.data().insert_temp(kBuiltRecordsKey, layer_row_ui::recorded(ctx));
  if (auto done = layer_row_ui::end_undrawn_rename(ctx)) actions.push_back(std::move(*done));
  // The dragged layers' label follows the pointer while a row is dragged.
  if (const auto transfer = layer_transfer::get(ctx);
      transfer && ctx.data().get_temp<std::uint64_t>(kDragKey) &&
      ctx.input().pointer.primary_down() && ctx.input().pointer.pos)
    layer_transfer::ghost(ctx, transfer->label, ctx.input().pointer.pos->x,
                          ctx.input().pointer.pos->y);
  // Comes after the rows were built, because the row under the pointer needs the id to carry out
  // the drop in the frame of the release.
  if (ctx.input().pointer.any_released()) ctx.data().remove<std::uint64_t>(kDragKey);
  ui.add_space(4.0f);
  const uik::Rect hr = ui.available_rect_before_wrap();
  ui.painter().hline(hr.min.x, hr.max.x, hr.min.y, {1.0f, t.hairline});
  ui.add_space(2.0f);
  {
    const FooterKey key{t, i18n::Lang::current(), c.engine_enabled(ctx, "layer.linkLayers"),
                        c.shell.tip_label(kNewLayerTip, "layer.new.layer")};
    // The footer's row takes no room in the panel: the region holding it is not allocated.
    uik::Ui holder = ui.child_ui_with_id(ui.available_rect_before_wrap(), ui.layout(),
                                         ui.id().with("layers-footer-holder"));
    (void)uik::kept_scope(holder, uik::Id::from("layers-footer"), key,
                          [&](uik::Ui& in) { footer(in, doc, key, actions); });
  }
  // Runs last: a command may replace the document, while the rows, the current layer and the
  // footer above still refer to the present one.
  run_actions(c, ctx, actions);
}

// Works through the queue in order along three routes: mask targets set panel state directly, null
// parameters go through invoke with failures shown to the user, and the rest go to the door with
// the result dropped.
void run_actions(const DockContext& c, uik::Context& ctx, const PanelActions& actions) {
  for (const auto& [id, params] : actions) {
    if (id == "ui.maskTarget") {
      // Anything but a true boolean switches the target off. Either kind of target clears the
      // other, so at most one of the two flags is set afterwards.
      c.ui.ui_state.mask_target = params.is_bool() && params.as_bool();
      c.ui.ui_state.vector_mask_target = false;
    } else if (id == "ui.vectorMaskTarget") {
      c.ui.ui_state.vector_mask_target = params.is_bool() && params.as_bool();
      c.ui.ui_state.mask_target = false;
    } else if (params.is_null()) {
      // The null stands for "no arguments given" and is replaced by an empty object for the call.
      if (auto r = c.invoke(ctx, id, json::Object{}); !r) {
        c.ui.ui_state.status = r.error().message;
        c.ui.ui_state.status_error = true;
      }
    } else {
      (void)c.door.run(id, params);
    }
  }
}

}  // namespace corvanthel_ui::panels
