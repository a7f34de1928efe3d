/*
 * Draws the Properties tab for the active layer and the grid that adds adjustment layers. Without
 * a layer, or on the background, the tab shows the document's properties; artboards and
 * adjustments get controls of their own, and other layers a header with sections. For plain layers
 * those sections sit in a kept scope, whose key gathers what they show, including enabled states
 * that are asked again only when the rules' revision moves. Data read from a layer is copied
 * before controls run that can send a command, because a command replaces the document.
 */
#include "corvanthel_ui/props_layout.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/adjust_editors.hpp"
#include "corvanthel_ui/artboard_ui.hpp"
#include "corvanthel_ui/dock_context.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/layers_panel.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/type_tool.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/kept.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"
#include "widgets/tab_strip.hpp"

namespace corvanthel_ui::props_layout {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;

namespace {

// Kinds in the order of `LayerContent::kind`: raster, group, adjustment, fill, text, shape,
// smart object.
constexpr QuickAction kRaster[] = {{"Remove Background", "layer.removeBackground"},
                                   {"Select Subject", "select.subject"}};
constexpr QuickAction kGroup[] = {
    {"Ungroup Layers", "layer.ungroupLayers"},
    {"Convert to Smart Object", "layer.smartObjects.convertToSmartObject"}};
constexpr QuickAction kFill[] = {{"Rasterize Fill Content", "layer.rasterize.fillContent"}};
constexpr QuickAction kText[] = {{"Convert to Shape", "type.convertToShape"},
                                 {"Convert to Paragraph Text", "type.convertToParagraphText"},
                                 {"Convert to Point Text", "type.convertToPointText"},
                                 {"Create Warped Text", "type.warpText"},
                                 {"Rasterize Type", "type.rasterizeTypeLayer"}};
constexpr QuickAction kShape[] = {
    {"Rasterize Shape", "layer.rasterize.shape"},
    {"Convert to Smart Object", "layer.smartObjects.convertToSmartObject"}};
constexpr QuickAction kSmart[] = {{"Edit Contents", "layer.smartObjects.editContents"},
                                  {"Convert to Layers", "layer.smartObjects.convertToLayers"},
                                  {"Rasterize Smart Object", "layer.rasterize.smartObject"}};

constexpr std::string_view kKindIcons[] = {
    "image", "folder", "sliders-horizontal", "paint-bucket", "type", "pentagon", "app-window"};
// Read by the index of the kind, like the icons. The adjustment's word is empty because
// `kind_label` returns the adjustment's own name before it gets here.
constexpr std::string_view kKindWords[] = {"Pixel", "Group",       "", "Fill", "Type",
                                           "Shape", "Smart Object"};

}  // namespace

std::span<const QuickAction> quick_action_candidates(const LayerContent& content) {
  switch (content.kind.index()) {
    case 0: return kRaster;
    case 1: return kGroup;
    case 3: return kFill;
    case 4: return kText;
    case 5: return kShape;
    case 6: return kSmart;
    // Index 2, the adjustment, ends here and gets no quick actions.
    default: return {};
  }
}

std::string_view kind_icon(const LayerContent& content) {
  // An index past the table takes the last icon instead of reading outside the array.
  return kKindIcons[std::min<std::size_t>(content.kind.index(), std::size(kKindIcons) - 1)];
}

std::string_view adjustment_label(std::size_t index) {
  // The table's last row, the kept kind, is named "Adjustment".
  const auto& rows = corvanthel_doc::adjust::kKindRows;
  return rows[std::min(index, rows.size() - 1)].name;
}

std::string kind_label(const Layer& layer) {
  const LayerContent& c = layer.content;
  // An artboard is a group with its `artboard` set, so this test must come before the table, which
  // would call it "Group Layer".
  if (const auto* g = c.as_group(); g && g->artboard) return "Artboard";
  if (const auto* a = std::get_if<corvanthel_doc::adjust::Adjustment>(&c.kind))
    return std::string(adjustment_label(a->kind.index()));
  // The 6 is the last index of `kKindWords` and has to move with the table when a kind is added.
  return std::string(kKindWords[std::min<std::size_t>(c.kind.index(), 6)]) + " Layer";
}

// Splits the actions into rows of one or two equal buttons with a gap of 8 between them. At width
// 360, three actions give one row of two buttons 176 wide, then one button 360 wide; below 360
// each button has its own row. No actions give no rows.
std::vector<ButtonRow> quick_action_rows(float width, std::size_t actions) {
  std::vector<ButtonRow> rows;
  for (std::size_t left = actions; left > 0;) {
    const std::size_t n = width >= 360.0f && left >= 2 ? 2 : 1;
    rows.push_back({n, std::floor((width - float(n - 1) * 8.0f) / float(n))});
    left -= n;
  }
  return rows;
}

void header(uik::Ui& ui, const Layer& layer) {
  const Tokens t = paint_util::tokens_of(ui);
  const auto [row, resp] =
      ui.allocate_exact_size({ui.available_width(), 24.0f}, uik::Sense::hover());
  const float cy = row.center().y;
  icons::image(ui, kind_icon(layer.content), t.text_strong,
               uik::Rect::from_center_size({row.min.x + 10.0f, cy}, {15.0f, 15.0f}));
  const std::string label(i18n::t(kind_label(layer)));
  const auto kind =
      ui.painter().layout_no_wrap(label, {11.0f, uik::FontFamily::proportional()}, t.text_muted);
  // The name starts 26 from the left, after the icon, and ends 8 before the kind's label. A row
  // 200 wide with a label 60 wide leaves 106.
  const float name_room = std::max(row.max.x - kind->size().x - 8.0f - (row.min.x + 26.0f), 0.0f);
  const auto name = tab_strip::elided(ui, layer.name, {12.5f, uik::FontFamily::named("medium")},
                                      t.text_strong, std::max(name_room, 1.0f));
  // The layout above is asked for at least 1 point of width, so the real room decides here whether
  // the name is painted at all.
  if (name_room > 0.0f)
    ui.painter().galley({row.min.x + 26.0f, cy - name->size().y * 0.5f}, name, t.text_strong);
  // In a row less than about 60 wider than the label, the kind is left out, though its width still
  // counts against the name.
  if (row.width() > kind->size().x + 60.0f)
    ui.painter().galley({row.max.x - 2.0f - kind->size().x, cy - kind->size().y * 0.5f}, kind,
                        t.text_muted);
  (void)resp;
}

// Keeps the order of the tables and drops the actions whose command is not enabled now, so
// disabled actions are hidden and not greyed.
std::vector<QuickAction> visible_quick_actions(const DockContext& c, const LayerContent& content) {
  std::vector<QuickAction> out;
  for (const QuickAction& a : quick_action_candidates(content))
    if (c.enabled(a.command)) out.push_back(a);
  return out;
}

std::optional<std::string_view> quick_actions_ui(const DockContext& c, uik::Ui& ui,
                                                 const LayerContent& content) {
  const std::vector<QuickAction> actions = visible_quick_actions(c, content);
  // The test for actions comes first, so a layer without any does not get an empty "Quick Actions"
  // heading. A closed section also answers nothing.
  if (actions.empty() || !section(ui, "quick", "Quick Actions")) return std::nullopt;
  const Tokens t = paint_util::tokens_of(ui);
  // Points at a command text from the constant tables, so it stays valid after `actions` is gone.
  std::optional<std::string_view> clicked;
  // Runs on across the rows. The counts from `quick_action_rows` add up to `actions.size()`, which
  // keeps this index inside the list.
  std::size_t next = 0;
  for (const ButtonRow& row : quick_action_rows(ui.available_width(), actions.size())) {
    ui.horizontal([&](uik::Ui& r) {
      r.spacing_mut().item_spacing.x = 8.0f;
      for (std::size_t k = 0; k < row.count; ++k, ++next)
        if (widgets::button_impl(r, actions[next].label, t.field_bg, t.text_strong, false,
                                 row.width)
                .clicked())
          clicked = actions[next].command;
    });
    ui.add_space(4.0f);
  }
  return clicked;
}

}  // namespace corvanthel_ui::props_layout

namespace corvanthel_ui::panels {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;

namespace {

// The cells of the grid: the listed kinds in the order of their places, with their keys, icons
// and names from the table of the kinds.
constexpr auto kCells = [] {
  std::array<AdjustmentCell, corvanthel_doc::adjust::kListedKinds> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    // `kListOrder` holds row numbers of `kKindRows`: if its first entry were 4, the first cell of
    // the grid would show row 4. Each entry must therefore be a valid row.
    const auto& row = corvanthel_doc::adjust::kKindRows[corvanthel_doc::adjust::kListOrder[i]];
    out[i] = {row.key, row.icon, row.name};
  }
  return out;
}();

}  // namespace

std::span<const AdjustmentCell> adjustment_cells() { return kCells; }

namespace {
// The sections' open states are kept under these keys (`props_layout::section`).
constexpr std::array<std::string_view, 3> kSectionKeys = {"transform", "align", "quick"};

// The align buttons' and the quick actions' enabled states as the rules gave them at the rules'
// revision `rules`: asked again only when it moves.
struct LayerEnables {
  // A new entry holds 0, so it is filled on the first call that finds another revision.
  std::uint64_t rules = 0;
  std::array<bool, 6> align{};
  std::vector<props_layout::QuickAction> quick;
};
const LayerEnables& layer_enables(const DockContext& c, uik::Context& ctx,
                                  const corvanthel_doc::LayerContent& content) {
  static const uik::Id kEnablesId = uik::Id::from("props-layer-enables");
  const std::uint64_t rules = c.rules_revision(ctx);
  // One entry serves the whole context and is not kept per layer. The states depend on the active
  // layer, so this relies on the revision moving when another layer becomes active.
  LayerEnables& e = ctx.data().get_temp_mut_or_default<LayerEnables>(kEnablesId);
  if (e.rules != rules) {
    e.align = c.align_enabled();
    e.quick = props_layout::visible_quick_actions(c, content);
    e.rules = rules;
  }
  return e;
}
}  // namespace

namespace {

// The active layer whose header and sections alone make the Properties tab: not the background,
// an artboard, an adjustment, nor a type, fill or shape layer, whose sections read more than
// their key holds.
const corvanthel_doc::Layer* sections_layer(const corvanthel_engine::DocState& state) {
  // A null answer has two effects that must agree: `properties` draws the layer afresh outside the
  // kept scope, and `layer_sections_key` gives no key.
  const corvanthel_doc::Document& doc = *state.doc;
  const auto active = state.active_layer();
  const corvanthel_doc::Layer* layer = active ? doc.layer(*active) : nullptr;
  if (layer == nullptr || is_background(doc, layer->id)) return nullptr;
  if (const auto* g = layer->content.as_group(); g && g->artboard) return nullptr;
  const auto& kind = layer->content.kind;
  if (std::holds_alternative<corvanthel_doc::adjust::Adjustment>(kind) ||
      std::holds_alternative<corvanthel_doc::text::TextLayer>(kind) ||
      std::holds_alternative<corvanthel_doc::Fill>(kind) ||
      std::holds_alternative<corvanthel_doc::vector::ShapeLayer>(kind))
    return nullptr;
  return layer;
}

// Gathers what the header and sections show. A value that they draw but the key lacks could change
// without the kept picture being drawn again, so a new input to the sections needs a field here
// too.
LayerSectionsKey sections_key(const DockContext& c, uik::Ui& ui,
                              const corvanthel_doc::Layer& layer) {
  uik::Context ctx = ui.ctx();
  const LayerEnables& enables = layer_enables(c, ctx, layer.content);
  // The values are matched to the fields by position, so their order must follow
  // `LayerSectionsKey`. The `std::nullopt` and the `{}` hold the places of the bounds and the open
  // states, filled in below.
  LayerSectionsKey key{paint_util::tokens_of(ui),
                       i18n::Lang::current(),
                       layer.id.value,
                       layer.name,
                       props_layout::kind_label(layer),
                       props_layout::kind_icon(layer.content),
                       std::nullopt,
                       c.size_linked(ui),
                       {},
                       enables.align,
                       enables.quick};
  // A layer without pixels keeps its bounds empty.
  if (const corvanthel_raster::Surface* pixels = layer.content.pixels())
    key.bounds = c.canvas.cached_bounds(layer.id.value, *pixels);
  // A section with no stored state counts as open.
  for (std::size_t i = 0; i < kSectionKeys.size(); ++i)
    key.open[i] = ctx.data()
                      .get_temp<bool>(uik::Id::from("props-section").with(kSectionKeys[i]))
                      .value_or(true);
  return key;
}

}  // namespace

// Builds the same key that `properties` hands to the kept scope, without drawing anything. It
// answers nothing when no document is open or when the active layer is one that is not kept.
std::optional<LayerSectionsKey> layer_sections_key(const DockContext& c, uik::Ui& ui) {
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  if (state == nullptr) return std::nullopt;
  const corvanthel_doc::Layer* layer = sections_layer(*state);
  if (layer == nullptr) return std::nullopt;
  return sections_key(c, ui, *layer);
}

void properties(const DockContext& c, uik::Ui& ui) {
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  if (state == nullptr) {
    empty(ui, i18n::t("No properties"));
    return;
  }
  const corvanthel_doc::Document& doc = *state->doc;
  const auto active = state->active_layer();
  const corvanthel_doc::Layer* layer = active ? doc.layer(*active) : nullptr;
  // An active id that no longer finds a layer is treated like having no layer: the document's
  // properties are shown.
  if (layer == nullptr || is_background(doc, layer->id)) {
    c.document_properties(ui);
    return;
  }
  if (const auto* g = layer->content.as_group(); g && g->artboard) {
    props_layout::header(ui, *layer);
    ui.add_space(4.0f);
    widgets::hairline(ui);
    ui.add_space(6.0f);
    // The section reads a copy: the change it sends replaces the document it was read from.
    const corvanthel_doc::Layer board = *layer;
    artboard_ui::properties(c.door, ui, board);
    return;
  }
  if (const auto* a = std::get_if<corvanthel_doc::adjust::Adjustment>(&layer->content.kind)) {
    props_layout::header(ui, *layer);
    ui.add_space(4.0f);
    widgets::hairline(ui);
    ui.add_space(6.0f);
    // `a` points into the document, which a change sent by the controls replaces. The copy keeps
    // the values alive for the whole call.
    const corvanthel_doc::adjust::Adjustment adjustment = *a;
    adjustment_controls(c, ui, layer->id, adjustment);
    return;
  }
  // A change the sections send replaces the document the layer was read from: the sections
  // take a copy.
  const auto sections = [&](uik::Ui& in) {
    props_layout::header(in, *layer);
    const corvanthel_doc::Layer copy = *layer;
    c.layer_properties(in, copy);
  };
  // Uses the same test as `layer_sections_key`, so both agree on which layers have a key. Type,
  // fill and shape layers are drawn here every time.
  if (sections_layer(*state) == nullptr) {
    sections(ui);
    return;
  }
  (void)uik::kept_scope(ui, uik::Id::from("layer-sections"), sections_key(c, ui, *layer), sections);
}

void adjustments(const EditContext& c, uik::Ui& ui) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.add(uik::Label(std::string(i18n::t("Add an adjustment"))).text_color(t.text));
  ui.add_space(4.0f);
  const float w = (ui.available_width() - 12.0f) / 5.0f;
  uik::Context ctx = ui.ctx();
  // Only noted while the grid is drawn; the command runs after the last row.
  std::optional<std::string_view> chosen;
  const auto radius = uik::Rounding::same(std::min(std::round(t.radius_md), 255.0f));
  // Goes through the cells five at a time, and the last row takes what is left: 12 cells would
  // make rows of 5, 5 and 2.
  for (std::size_t first = 0; first < std::size(kCells); first += 5) {
    ui.horizontal([&](uik::Ui& row) {
      row.spacing_mut().item_spacing = {4.0f, 4.0f};
      for (std::size_t k = first; k < std::min(first + 5, std::size(kCells)); ++k) {
        const AdjustmentCell& cell = kCells[k];
        const auto [rect, r] = row.allocate_exact_size({w, 88.0f}, uik::Sense::click_());
        if (r.hovered()) row.painter().rect_filled(rect, radius, t.control_hover);
        const uik::Color32 c = r.hovered() ? t.text_strong : t.text;
        icons::image(
            row, cell.icon, c,
            uik::Rect::from_center_size({rect.center().x, rect.min.y + 30.0f}, {26.0f, 26.0f}));
        const auto g = ctx.layout(i18n::t(cell.label), {11.0f, uik::FontFamily::proportional()}, c,
                                  std::max(w - 6.0f, 1.0f));
        // Placed by its bottom edge, 8 above the cell's, so a label of more than one line grows
        // upwards towards the icon.
        row.painter().galley(
            {rect.center().x - g->size().x * 0.5f, rect.max.y - 8.0f - g->size().y}, g, c);
        if (r.clicked()) chosen = cell.key;
      }
    });
  }
  // The cell's key is the last part of the command's name, so the keys in the table of kinds must
  // match the names of these commands.
  if (chosen) (void)c.door.run("layer.newAdjustmentLayer." + std::string(*chosen), json::Object{});
}

void adjustment_controls(const DockContext& c, uik::Ui& ui, corvanthel_doc::LayerId layer,
                         const corvanthel_doc::adjust::Adjustment& adjustment) {
  adjust_editors::layer_editor(c, ui, layer.value, adjustment);
  ui.add_space(6.0f);
  // Looked up again after the editor has run, because a change it sent would have replaced the
  // document and left an older pointer dangling. If the layer is gone, the two toggles are left
  // out but the reset button is still drawn.
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  const corvanthel_doc::Layer* found = state ? state->doc->layer(layer) : nullptr;
  std::optional<json::Value> change;
  if (found != nullptr) {
    // The toggles work on these copies. The document itself changes only through the command
    // below.
    bool visible = found->visible, clipped = found->clipped;
    ui.horizontal([&](uik::Ui& row) {
      if (widgets::toggle(row, visible, "Adjustment visible").changed())
        change = json::Object{{"layer", layer.value}, {"visible", visible}};
      if (widgets::toggle(row, clipped, "Clip to layer below").changed())
        change = json::Object{{"layer", layer.value}, {"clipped", clipped}};
    });
  }
  ui.add_space(6.0f);
  const Tokens t = paint_util::tokens_of(ui);
  const bool reset = widgets::button_impl(ui, "Reset to defaults", t.field_bg, t.text_strong, false,
                                          ui.available_width())
                         .clicked();
  // Both commands wait until the controls are drawn, since `found` must not be read after the
  // document is replaced. The properties go first, then the reset, which names the layer and
  // passes no values.
  if (change) (void)c.door.run("layer.setProps", *change);
  if (reset) (void)c.door.run("layer.setAdjustment", json::Object{{"layer", layer.value}});
}

}  // namespace corvanthel_ui::panels
