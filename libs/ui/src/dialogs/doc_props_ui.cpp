/*
 * Draws the properties panel for the active document and runs the commands its controls ask for.
 * Row helpers read document or UI state, paint their controls and append a command id with JSON
 * parameters to one action list shared by the whole pass, rather than running commands themselves.
 * Once the sections are laid out, that list is run in order through the context's invoke, and
 * failures are reported in the status line. The link toggle lives between frames in the UI
 * context's temporary store. Canvas size arithmetic and the resolution text are plain functions
 * that need no UI.
 */
#include "corvanthel_ui/doc_props_ui.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/layers_panel.hpp"
#include "corvanthel_ui/props_layout.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"

namespace corvanthel_ui::doc_props_ui {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;

namespace {

// Rows stand in display order, and the number is what the document's mode casts to, so position
// and value differ: Duotone is listed third but has value 7. Look rows up by value, never by
// index.
constexpr ModeRow kModes[] = {
    {"Bitmap", 0, "image.mode.bitmap", ""},   {"Grayscale", 1, "image.mode.grayscale", ""},
    {"Duotone", 7, "image.mode.duotone", ""}, {"Indexed Color", 2, "image.mode.indexedColor", ""},
    {"RGB Color", 3, "image.mode.rgb", ""},   {"CMYK Color", 4, "image.mode.cmyk", ""},
    {"Lab Color", 5, "image.mode.lab", ""},   {"Multichannel", 6, "image.mode.multichannel", ""},
};
// The numbers must match the cast of the document's depth. The last column is the tooltip the
// depth dropdown shows.
constexpr ModeRow kDepths[] = {
    {"8 Bits/Channel", 0, "image.mode.bits8", "Integer"},
    {"16 Bits/Channel", 1, "image.mode.bits16", "Integer"},
    {"32 Bits/Channel", 2, "image.mode.bits32", "Floating point"},
};
// Each pair is the stored preference value and its visible label. rulers_row indexes this table
// with the ruler unit preference cast to a number, so the order must follow that enumeration.
constexpr std::pair<std::string_view, std::string_view> kUnits[] = {
    {"pixels", "Pixels"}, {"inches", "Inches"}, {"cm", "Centimeters"},  {"mm", "Millimeters"},
    {"points", "Points"}, {"picas", "Picas"},   {"percent", "Percent"},
};
// Width of the label cells. Rows without a label indent by this plus a gap, so that their controls
// line up with the labelled rows.
constexpr float kLabelColumn = 44.0f;

using Actions = std::vector<std::pair<std::string, json::Value>>;

float round_half_away(float v) { return std::round(v); }

// A cell of `size` holding its translated text right-aligned 4 points inside.
void label_cell(uik::Ui& ui, std::string_view text, uik::Vec2 size, const Tokens& t) {
  const auto [cell, r] = ui.allocate_exact_size(size, uik::Sense::hover());
  (void)r;
  const auto g =
      ui.painter().layout_no_wrap(i18n::t(text), {12.0f, uik::FontFamily::proportional()}, t.text);
  ui.painter().galley({cell.max.x - 4.0f - g->size().x, cell.center().y - g->size().y * 0.5f}, g,
                      t.text);
}

// Space before a row's first item, in whole 1/32 points.
void indent(uik::Ui& row, float points) {
  // The row's item spacing is taken off the requested indent, so set the spacing before calling
  // this. With a spacing of 2, indent(row, 50) adds 48; a spacing larger than the indent adds 0
  // instead of a negative space.
  row.add_space(std::round(std::max(points - row.spacing().item_spacing.x, 0.0f) * 32.0f) / 32.0f);
}

// Lays out the link button beside the W and H fields, each followed by a read-only origin cell. A
// committed edit queues one canvas resize.
void size_block(uik::Ui& ui, const corvanthel_doc::Document& doc, Actions& actions,
                const Tokens& t) {
  uik::Context ctx = ui.ctx();
  const uik::Id link_key = uik::Id::from("doc-props-link");
  // Unlinked until first toggled. The key holds no document id, so the toggle is shared by every
  // document shown in this context.
  bool linked = ctx.data().get_temp<bool>(link_key).value_or(false);
  const std::uint32_t w = doc.size.width, h = doc.size.height;
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 4.0f;
    row.vertical([&](uik::Ui& col) {
      col.add_space(14.0f);
      if (icons::button(col, linked ? "link" : "unlink", linked, "Link width and height", 22.0f)
              .clicked()) {
        // The fields below read the same variable, so a click already applies to an edit committed
        // in this frame.
        linked = !linked;
        ctx.data().insert_temp(link_key, linked);
      }
    });
    row.vertical([&](uik::Ui& col) {
      for (const bool is_width : {true, false}) {
        col.horizontal([&](uik::Ui& line) {
          label_cell(line, is_width ? "W" : "H", {18.0f, 22.0f}, t);
          const auto [done, value] =
              committed_field(line, is_width ? "w" : "h", float(is_width ? w : h));
          label_cell(line, is_width ? "X" : "Y", {22.0f, 22.0f}, t);
          dim_field(line);
          // Leaves only this line's lambda; the loop still draws the other field.
          if (!done) return;
          // The value is passed for both sides, but only the side flagged as edited is read. No
          // result means the size would not change, and nothing is queued.
          if (auto p = canvas_resize_params(w, h, is_width, !is_width, linked, value, value))
            actions.emplace_back("image.canvasSize", std::move(*p));
        });
      }
    });
  });
}

// Swaps the canvas sides through a centred canvas resize. A square canvas shows Landscape as
// selected, and neither button queues anything for it because both conditions compare strictly.
void orientation_row(uik::Ui& ui, const corvanthel_doc::Document& doc, Actions& actions) {
  const std::uint32_t w = doc.size.width, h = doc.size.height;
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 2.0f;
    indent(row, kLabelColumn + 6.0f);
    // Width and height are exchanged here: 300 by 200 becomes 200 by 300. Both buttons can share
    // this value because each acts only when the other orientation is current.
    const json::Value swapped = json::Object{{"width", h}, {"height", w}, {"anchor", "center"}};
    if (icons::button(row, "rectangle-vertical", h > w, "Portrait", 26.0f).clicked() && w > h)
      actions.emplace_back("image.canvasSize", swapped);
    if (icons::button(row, "rectangle-horizontal", h <= w, "Landscape", 26.0f).clicked() && h > w)
      actions.emplace_back("image.canvasSize", swapped);
  });
}

void mode_rows(uik::Ui& ui, const corvanthel_doc::Document& doc, Actions& actions,
               const Tokens& t) {
  ui.horizontal([&](uik::Ui& row) {
    label_cell(row, "Mode", {kLabelColumn, 22.0f}, t);
    std::uint8_t mode = std::uint8_t(doc.mode);
    std::vector<std::pair<std::uint8_t, std::string_view>> options;
    for (const ModeRow& m : kModes) options.emplace_back(m.value, m.label);
    // The dropdown writes the choice into the variable it was given, so the old value is kept to
    // tell a real change from picking the current entry again.
    const std::uint8_t before = mode;
    if (widgets::dropdown(row, "doc-props-mode", mode, options, 150.0f) && mode != before)
      for (const ModeRow& m : kModes)
        if (m.value == mode) actions.emplace_back(std::string(m.command), json::Value());
  });
  // The depth row has no label of its own and is indented to sit under the mode dropdown. It
  // follows the same compare-then-look-up steps.
  ui.horizontal([&](uik::Ui& row) {
    indent(row, kLabelColumn + 8.0f);
    std::uint8_t depth = std::uint8_t(doc.depth);
    std::vector<widgets::TooltipOption<std::uint8_t>> options;
    for (const ModeRow& d : kDepths) options.push_back({d.label, d.value, d.tooltip});
    const std::uint8_t before = depth;
    if (widgets::dropdown_with_tooltips(row, "doc-props-depth", depth, options, 150.0f) &&
        depth != before)
      for (const ModeRow& d : kDepths)
        if (d.value == depth) actions.emplace_back(std::string(d.command), json::Value());
  });
}

void fill_row(uik::Ui& ui, const corvanthel_doc::Document& doc, const Tokens& t) {
  // The emptiness test must come first, since front() needs at least one layer.
  const bool background = !doc.layers.empty() && panels::is_background(doc, doc.layers.front().id);
  ui.horizontal([&](uik::Ui& row) {
    label_cell(row, "Fill", {kLabelColumn, 22.0f}, t);
    const auto [swatch, r] = row.allocate_exact_size({22.0f, 22.0f}, uik::Sense::hover());
    (void)r;
    row.painter().rect_stroke(swatch.shrink(0.5f), {}, {1.0f, t.border});
    std::uint8_t fill = 0;
    const std::pair<std::uint8_t, std::string_view> options[] = {{0, "Background Color"}};
    row.add_enabled_ui(!background, [&](uik::Ui& area) {
      (void)widgets::dropdown(area, "doc-props-fill", fill, options, 124.0f);
    });
  });
}

void rulers_row(const DocPropsContext& c, uik::Ui& ui, Actions& actions) {
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 6.0f;
    indent(row, 8.0f);
    // Unlike the rulers and grid flags, which sit in the UI state, this one is asked for by
    // command id. No answer counts as off.
    const bool pixel_grid = c.checked("view.show.pixelGrid").value_or(false);
    const struct {
      std::string_view icon, label, command;
      bool selected;
    } buttons[] = {{"ruler", "Rulers", "view.rulers", c.ui.ui_state.rulers},
                   {"grid-3x3", "Grid", "view.show.grid", c.ui.ui_state.grid},
                   {"grid-2x2", "Pixel Grid", "view.show.pixelGrid", pixel_grid}};
    // Clicks queue the command with null parameters, which properties later turns into an empty
    // object.
    for (const auto& b : buttons)
      if (icons::button(row, b.icon, b.selected, c.shell.tip_label(b.label, b.command), 26.0f)
              .clicked())
        actions.emplace_back(std::string(b.command), json::Value());
    row.add_space(8.0f);
    const auto unit = std::size_t(c.docs.engine.prefs.units_and_rulers.rulers);
    // A preference outside the table falls back to pixels instead of reading past its end; the
    // valid indexes are 0 to 6.
    std::string_view value = unit < std::size(kUnits) ? kUnits[unit].first : kUnits[0].first;
    const std::string_view before = value;
    if (widgets::dropdown(row, "doc-props-units", value, kUnits, 96.0f) && value != before)
      actions.emplace_back("prefs.set", json::Object{{"path", "unitsAndRulers.rulers"},
                                                     {"value", std::string(value)}});
  });
}

void guides_row(const DocPropsContext& c, uik::Ui& ui, Actions& actions, const Tokens& t) {
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 6.0f;
    indent(row, 8.0f);
    if (icons::button(row, "eye", c.ui.ui_state.guides,
                      c.shell.tip_label("Show Guides", "view.show.guides"), 26.0f)
            .clicked())
      actions.emplace_back("view.show.guides", json::Value());
    if (icons::button(row, "lock", c.ui.ui_state.lock_guides,
                      c.shell.tip_label("Lock Guides", "view.lockGuides"), 26.0f)
            .clicked())
      actions.emplace_back("view.lockGuides", json::Value());
    // The enabled test short-circuits, so a button whose command is unavailable is not drawn at
    // all, rather than drawn greyed out.
    if (c.enabled("view.newGuide") &&
        widgets::button_impl(row, "New Guide…", t.field_bg, t.text_strong, false, 0.0f).clicked())
      actions.emplace_back("view.newGuide", json::Value());
    if (c.enabled("view.clearGuides") &&
        widgets::button_impl(row, "Clear", t.field_bg, t.text_strong, false, 0.0f).clicked())
      actions.emplace_back("view.clearGuides", json::Value());
  });
}

}  // namespace

// These spans point at constant tables with static storage, so callers may keep them for the whole
// run.
std::span<const ModeRow> color_modes() { return kModes; }
std::span<const ModeRow> bit_depths() { return kDepths; }
std::span<const std::pair<std::string_view, std::string_view>> ruler_units() { return kUnits; }

// Works out the new canvas size after an edit, or nothing if it equals the current one. Sides are
// rounded to whole pixels and kept at 1 or more. With linked sides, the unedited one follows the
// old ratio: 300 by 200 with width set to 150 gives a height of 150 * 200 / 300 = 100.
std::optional<json::Value> canvas_resize_params(std::uint32_t width, std::uint32_t height,
                                                bool width_edited, bool height_edited, bool linked,
                                                float new_width, float new_height) {
  const float w0 = float(width), h0 = float(height);
  float W = width_edited ? std::max(round_half_away(new_width), 1.0f) : std::max(w0, 1.0f);
  float H = h0;
  if (height_edited) {
    H = std::max(round_half_away(new_height), 1.0f);
    // The width follows only if it was not edited too; when both flags are set, both given values
    // stand and the link is ignored.
    if (linked && !width_edited) W = std::max(round_half_away(H * w0 / h0), 1.0f);
  } else if (width_edited && linked) {
    H = std::max(round_half_away(W * h0 / w0), 1.0f);
  }
  // Compared after rounding, so typing 300.4 for a width of 300 queues no command and leaves no
  // needless resize.
  if (W == w0 && H == h0) return std::nullopt;
  return json::Object{{"width", double(W)}, {"height", double(H)}, {"anchor", "center"}};
}

// Rounds to one decimal and drops it when it is zero: 118.11 shows as 118.1, while 72.04 shows as
// 72.
std::string resolution_text(float ppi) {
  const double r = std::round(double(ppi) * 10.0) / 10.0;
  const std::string dpi = std::abs(r - std::round(r)) < 1e-9
                              ? fmt::format("{}", std::int64_t(std::round(r)))
                              : corvanthel_base::json::number_text(r);
  return i18n::fmt(i18n::t("Resolution: {dpi} pixels/inch"), {{"dpi", dpi}});
}

bool section(uik::Ui& ui, std::string_view key, std::string_view title) {
  return props_layout::section_strip(ui, uik::Id::from("doc-props-section").with(key), title,
                                     22.0f);
}

// The result pairs whether an edit was committed with the value. The range is 1 to 300000, and the
// width of 74 matches dim_field so that the columns align.
std::pair<bool, float> committed_field(uik::Ui& ui, std::string_view key, float current) {
  return widgets::committed_value(ui, uik::Id::from("doc-props-field").with(key), current,
                                  {1.0f, 300000.0f}, 74.0f);
}

void dim_field(uik::Ui& ui) {
  const Tokens t = paint_util::tokens_of(ui);
  const auto [box, r] = ui.allocate_exact_size({74.0f, 24.0f}, uik::Sense::hover());
  (void)r;
  // Filled, not outlined: the origin reads as a value that cannot be edited.
  ui.painter().rect_filled(box, paint_util::small_radius(t), paint_util::scaled(t.border, 0.6f));
  const auto g =
      ui.painter().layout_no_wrap("0 px", {12.0f, uik::FontFamily::proportional()}, t.text_muted);
  ui.painter().galley({box.min.x + 6.0f, box.center().y - g->size().y * 0.5f}, g, t.text_muted);
}

// Must run inside a frame: it draws every section, collecting actions on the way, and only then
// runs them. With no active document it draws nothing.
void properties(const DocPropsContext& c, uik::Ui& ui) {
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  if (state == nullptr) return;
  // Sharing ownership keeps the document alive for the whole call, since the rows work through a
  // plain reference to it.
  const std::shared_ptr<const corvanthel_doc::Document> snapshot = state->doc;
  const corvanthel_doc::Document& doc = *snapshot;
  const Tokens t = paint_util::tokens_of(ui);
  Actions actions;

  ui.horizontal([&](uik::Ui& row) {
    const auto [square, r] = row.allocate_exact_size({24.0f, 24.0f}, uik::Sense::hover());
    (void)r;
    row.painter().rect_stroke(square.shrink(0.5f), paint_util::small_radius(t), {1.0f, t.border});
    icons::image(row, "file", t.text_strong,
                 uik::Rect::from_center_size(square.center(), {15.0f, 15.0f}));
    row.add(uik::Label(std::string(i18n::t("Document"))).text_color(t.text_strong));
  });
  ui.add_space(4.0f);
  widgets::hairline(ui);
  ui.add_space(2.0f);
  // A section's rows are drawn only when its strip returns true, so a closed section can queue no
  // actions.
  if (section(ui, "canvas", "Canvas")) {
    size_block(ui, doc, actions, t);
    orientation_row(ui, doc, actions);
    ui.add_space(2.0f);
    ui.horizontal([&](uik::Ui& row) {
      indent(row, kLabelColumn + 6.0f);
      row.add(uik::Label(resolution_text(doc.resolution_dpi)).text_color(t.text_strong));
    });
    ui.add_space(2.0f);
    mode_rows(ui, doc, actions, t);
    fill_row(ui, doc, t);
    ui.add_space(4.0f);
  }
  widgets::hairline(ui);
  ui.add_space(2.0f);
  if (section(ui, "rulers", "Rulers & Grids")) {
    rulers_row(c, ui, actions);
    ui.add_space(4.0f);
  }
  widgets::hairline(ui);
  ui.add_space(2.0f);
  if (section(ui, "guides", "Guides")) guides_row(c, ui, actions, t);

  uik::Context ctx = ui.ctx();
  // Running commands after the layout means all rows in a frame saw the same document. A failure
  // does not stop the later actions, and the last failure's message is the one left in the status.
  // Success leaves the status to the command.
  for (const auto& [id, params] : actions)
    if (auto r = c.invoke(ctx, id, params.is_null() ? json::Value(json::Object{}) : params); !r) {
      c.ui.ui_state.status = r.error().message;
      c.ui.ui_state.status_error = true;
    }
}

}  // namespace corvanthel_ui::doc_props_ui
