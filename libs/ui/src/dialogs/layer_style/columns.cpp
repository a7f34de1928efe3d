// The Layer Style dialog's effect list (select, switch, stack, move and delete rows), the
// settings of the selected row with its field tables, and the body that lays out the three
// columns.
#include <algorithm>
#include <cmath>
#include <string>

#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/layer_style.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "dialogs/layer_style/form_fields.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::layer_style {

namespace {

namespace uik = corvanthel_uikit;
using uik::Color32;
using uik::Rect;
using uik::Vec2;

// Draws and edits one json::Object form, which holds the whole dialog state under "selected",
// "rows:" plus a kind, and "on:", "p:" and "fx:" plus a row id. body reads the selection once per
// pass and hands that copy to both effect_list and settings_column, so a click on another row
// shows up in the settings on the next pass. effect_list writes selection and switches at once,
// but holds moves, adds and deletes back for row_action after drawing. settings_column looks up
// the kind's field table, lets draw_field edit a working copy of the row's parameters, and then
// stores that copy back.
constexpr std::size_t kMostRows = 10;
constexpr float kListWidth = 190.0f;
constexpr float kSettingsWidth = 330.0f;

using F = FieldType;
// The first string of a pair is stored in the form, the second is shown. draw_field falls back to
// the first entry when a row has no stored text, so the order matters: a bevel without a style
// shows "Inner Bevel".
constexpr ChoiceOption kBevelStyles[] = {{"inner", "Inner Bevel"},
                                         {"outer", "Outer Bevel"},
                                         {"emboss", "Emboss"},
                                         {"pillow", "Pillow Emboss"}};
constexpr ChoiceOption kDirections[] = {{"up", "Up"}, {"down", "Down"}};
constexpr ChoiceOption kPositions[] = {
    {"outside", "Outside"}, {"inside", "Inside"}, {"center", "Center"}};
constexpr ChoiceOption kSources[] = {{"edge", "Edge"}, {"center", "Center"}};
constexpr ChoiceOption kGradientStyles[] = {{"linear", "Linear"},
                                            {"radial", "Radial"},
                                            {"angle", "Angle"},
                                            {"reflected", "Reflected"},
                                            {"diamond", "Diamond"}};

// The limits also supply the fallback: a slider whose key is missing or not a number starts at
// min.
constexpr FieldSpec slider(std::string_view key, std::string_view label, float min, float max,
                           std::string_view unit) {
  return {key, label, F::Slider, min, max, unit, {}};
}
// The zero limits are placeholders, since draw_field reads min and max for sliders alone.
constexpr FieldSpec plain_field(std::string_view key, std::string_view label, F type) {
  return {key, label, type, 0.0f, 0.0f, {}, {}};
}
// The spec keeps a span, not a copy, so the options must outlive it; the arrays above have static
// storage. An empty span makes draw_field draw nothing.
constexpr FieldSpec choice(std::string_view key, std::string_view label,
                           std::span<const ChoiceOption> options) {
  return {key, label, F::Choice, 0.0f, 0.0f, {}, options};
}
// These shared specs appear in several tables, so changing one range changes it for each effect
// that uses it. kSizeField, for instance, serves the bevel, both shadows, both glows and satin.
constexpr FieldSpec kBlendField = plain_field("blend", "Blend Mode", F::BlendList);
constexpr FieldSpec kColorField = plain_field("color", "Color", F::Swatch);
constexpr FieldSpec kOpacityField = slider("opacity", "Opacity", 0, 100, "%");
constexpr FieldSpec kAngleField = slider("angle", "Angle", -180, 180, "°");
constexpr FieldSpec kGlobalField = plain_field("useGlobalLight", "Use Global Light", F::Toggle);
constexpr FieldSpec kSizeField = slider("size", "Size", 0, 250, "px");

// settings_column puts its section headings in front of the "blend" and "fillOpacity" keys, so
// renaming or reordering these entries moves or drops the headings.
constexpr FieldSpec kBlendingFields[] = {kBlendField, kOpacityField,
                                         slider("fillOpacity", "Fill Opacity", 0, 100, "%")};
constexpr FieldSpec kBevelFields[] = {choice("style", "Style", kBevelStyles),
                                      slider("depth", "Depth", 1, 1000, "%"),
                                      choice("direction", "Direction", kDirections),
                                      kSizeField,
                                      slider("soften", "Soften", 0, 16, "px"),
                                      kAngleField,
                                      kGlobalField,
                                      slider("altitude", "Altitude", 0, 90, "°")};
// Size starts at 1 here, which is why the stroke has its own entry instead of kSizeField with its
// minimum of 0.
constexpr FieldSpec kStrokeFields[] = {slider("size", "Size", 1, 250, "px"),
                                       choice("position", "Position", kPositions), kBlendField,
                                       kOpacityField, kColorField};
constexpr FieldSpec kInnerShadowFields[] = {kBlendField,
                                            kColorField,
                                            kOpacityField,
                                            kAngleField,
                                            kGlobalField,
                                            slider("distance", "Distance", 0, 300, "px"),
                                            slider("choke", "Choke", 0, 100, "%"),
                                            kSizeField};
constexpr FieldSpec kInnerGlowFields[] = {kBlendField,
                                          kOpacityField,
                                          kColorField,
                                          choice("source", "Source", kSources),
                                          slider("choke", "Choke", 0, 100, "%"),
                                          kSizeField};
constexpr FieldSpec kSatinFields[] = {kBlendField,
                                      kColorField,
                                      kOpacityField,
                                      kAngleField,
                                      slider("distance", "Distance", 0, 250, "px"),
                                      kSizeField,
                                      plain_field("invert", "Invert", F::Toggle)};
constexpr FieldSpec kColorOverlayFields[] = {kBlendField, kColorField, kOpacityField};
constexpr FieldSpec kGradientFields[] = {kBlendField,
                                         kOpacityField,
                                         plain_field("from", "From", F::Swatch),
                                         plain_field("to", "To", F::Swatch),
                                         plain_field("reverse", "Reverse", F::Toggle),
                                         choice("style", "Style", kGradientStyles),
                                         kAngleField,
                                         slider("scale", "Scale", 10, 150, "%")};
constexpr FieldSpec kPatternFields[] = {kBlendField,
                                        kOpacityField,
                                        plain_field("pattern", "Pattern", F::PatternPick),
                                        kAngleField,
                                        slider("scale", "Scale", 1, 1000, "%"),
                                        plain_field("link", "Link with Layer", F::Toggle)};
constexpr FieldSpec kOuterGlowFields[] = {kBlendField, kOpacityField,
                                          kColorField, slider("spread", "Spread", 0, 100, "%"),
                                          kSizeField,  slider("range", "Range", 1, 100, "%")};
constexpr FieldSpec kDropShadowFields[] = {
    kBlendField,
    kColorField,
    kOpacityField,
    kAngleField,
    kGlobalField,
    slider("distance", "Distance", 0, 300, "px"),
    slider("spread", "Spread", 0, 100, "%"),
    kSizeField,
    plain_field("knocksOut", "Layer Knocks Out Drop Shadow", F::Toggle)};

struct FieldTable {
  std::string_view kind;
  std::span<const FieldSpec> fields;
};
// Joins a kind id to its fields, in the order they are drawn. The ids must match what kind_of_row
// yields; a kind without an entry gets a settings column with no fields.
constexpr FieldTable kFieldTables[] = {{"blendingOptions", kBlendingFields},
                                       {"bevelEmboss", kBevelFields},
                                       {"stroke", kStrokeFields},
                                       {"innerShadow", kInnerShadowFields},
                                       {"innerGlow", kInnerGlowFields},
                                       {"satin", kSatinFields},
                                       {"colorOverlay", kColorOverlayFields},
                                       {"gradientOverlay", kGradientFields},
                                       {"patternOverlay", kPatternFields},
                                       {"outerGlow", kOuterGlowFields},
                                       {"dropShadow", kDropShadowFields}};

// The theme roles the columns draw with.
struct Roles {
  Color32 text, muted, faint, hover, selection, accent, field, border, error;
  float radius;
};
// The return list is positional and must follow the member order of Roles. Nine neighbours share
// the type Color32, so a swapped pair would still compile and simply draw in the wrong colour.
Roles roles_of(const uik::Ui& ui) {
  const Tokens t = paint_util::tokens_of(ui);
  return {t.text_strong,
          t.text_muted,
          t.text_muted.gamma_multiply(0.75f),
          t.control_hover,
          t.control_active,
          t.accent,
          t.field_bg,
          t.border,
          t.danger,
          std::round(t.radius_sm)};
}

// A missing key and a value that is not a bool both read as off.
bool flag_at(const json::Object& form, const std::string& key) {
  const json::Value* v = form.find(key);
  return v != nullptr && v->is_bool() && v->as_bool();
}

// Returns an owned string so that callers can join translations or keep them past the call.
std::string tr(std::string_view english) { return std::string(i18n::t(english)); }

json::Value row_ids(const std::vector<std::string>& list) {
  json::Array a;
  for (const std::string& id : list) a.emplace_back(id);
  return a;
}

// One effect row: 190 × 26, its check box, label and, when allowed, the add button.
void effect_row(uik::Ui& ui, json::Object& form, std::string_view selected, const KindRow& kind,
                const std::string& row, bool can_add, std::optional<RowAction>& action) {
  const Roles r = roles_of(ui);
  // The whole row is allocated first, and the check box and add button are then placed inside its
  // rectangle without taking more layout space.
  const auto [rect, resp] = ui.allocate_exact_size({kListWidth, 26.0f}, uik::Sense::click_());
  const bool on = flag_at(form, "on:" + row);
  const bool is_selected = row == selected;
  const uik::Painter& p = ui.painter();
  // Selection takes precedence over hover, so the selected row keeps its fill under the pointer;
  // other rows get the hover colour at half strength.
  if (is_selected)
    p.rect_filled(rect, uik::Rounding::same(r.radius), r.selection);
  else if (resp.hovered())
    p.rect_filled(rect, uik::Rounding::same(r.radius), paint_util::scaled(r.hover, 0.5f));
  // The 14 px box with a 6 px offset sits centred in the row: 6 + 14 + 6 = 26.
  const Rect box = Rect::from_min_size({rect.min.x + 6.0f, rect.min.y + 6.0f}, {14.0f, 14.0f});
  // The row id is part of the widget id, which keeps the boxes of stacked rows of the same kind
  // apart.
  const uik::Response box_resp =
      ui.interact(box, uik::Id::from("fxcb").with(row), uik::Sense::click_());
  if (on) {
    p.rect_filled(box, uik::Rounding::same(2.0f), r.accent);
    // The tick is two segments through three points. Measured from the box corner they are (3,
    // 7.5), (6, 10.5) and (11, 3.5).
    const uik::Stroke mark{1.8f, Color32::white()};
    const Vec2 a{box.min.x + 3.0f, box.center().y + 0.5f};
    const Vec2 b{box.center().x - 1.0f, box.max.y - 3.5f};
    const Vec2 c{box.max.x - 3.0f, box.min.y + 3.5f};
    p.line_segment(a, b, mark);
    p.line_segment(b, c, mark);
  } else {
    p.rect_stroke(box, uik::Rounding::same(2.0f), {1.5f, r.faint});
  }
  p.text({rect.min.x + 28.0f, rect.center().y}, uik::Align2::left_center(), tr(kind.label),
         {12.5f, uik::FontFamily::proportional()}, on || is_selected ? r.text : r.muted);
  bool added = false;
  if (can_add) {
    const Rect add = Rect::from_center_size({rect.max.x - 14.0f, rect.center().y}, {20.0f, 20.0f});
    const uik::Response add_resp =
        ui.interact(add, uik::Id::from("fxadd").with(row), uik::Sense::click_());
    if (add_resp.hovered()) p.rect_filled(add, uik::Rounding::same(r.radius), r.hover);
    icons::image(ui, "ui-plus", r.text, Rect::from_center_size(add.center(), {14.0f, 14.0f}));
    (void)add_resp.on_hover_text(tr("Add another") + " " + tr(kind.label));
    if (add_resp.clicked()) {
      // Add names the row whose button was pressed, which need not be the selected one. The
      // request is only noted here; effect_list carries it out after drawing.
      action = RowAction{RowAction::Kind::Add, row};
      added = true;
    }
  }
  // A press on the add button must not also count as a click on the row, which would select and
  // switch on the source row.
  if (added) return;
  // The box is tested before the row and excludes it. If both branches ran, switching an effect
  // off would be undone at once, because a click on the rest of the row always sets it on.
  if (box_resp.clicked()) {
    form.insert_or_assign("on:" + row, json::Value(!on));
    form.insert_or_assign("selected", json::Value(row));
  } else if (resp.clicked()) {
    form.insert_or_assign("selected", json::Value(row));
    form.insert_or_assign("on:" + row, json::Value(true));
  }
}

// What the move and delete buttons may do for the selected row.
struct Availability {
  bool up = false, down = false, remove = false;
};
// Works within the rows of the selected kind, as rows of different kinds never trade places. With
// three rows and the first selected, up is false while down and remove are true; a sole row allows
// nothing. The Blending Options page, an unknown kind and an id that is not in the list also allow
// nothing.
Availability availability(const json::Object& form, std::string_view selected) {
  const std::vector<std::string> list = rows(form, kind_of_row(selected));
  const auto it = std::ranges::find(list, selected);
  if (kind_row(kind_of_row(selected)) == nullptr || kind_of_row(selected) == "blendingOptions" ||
      it == list.end())
    return {};
  const auto i = static_cast<std::size_t>(it - list.begin());
  return {i > 0, i + 1 < list.size(), list.size() > 1};
}

// Accepts all three JSON number kinds, as a whole value may be held as an integer or a float.
// Anything else gives nullopt, which leaves the fallback to the caller.
std::optional<float> number_in(const json::Object& set, std::string_view key) {
  const json::Value* v = set.find(key);
  if (v == nullptr) return std::nullopt;
  switch (v->kind()) {
    case json::Kind::UInt: return static_cast<float>(v->as_uint());
    case json::Kind::Int: return static_cast<float>(v->as_int());
    case json::Kind::Float: return static_cast<float>(v->as_float());
    default: return std::nullopt;
  }
}

// The fallback covers both a missing key and a value of another type; a stored empty string is
// returned as it is.
std::string text_in(const json::Object& set, std::string_view key, std::string_view fallback) {
  const json::Value* v = set.find(key);
  return v != nullptr && v->is_string() ? v->as_string() : std::string(fallback);
}

// Returns -1 for a character that is not a hex digit; read_hex relies on that sign to tell failure
// from the digit 0.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes two lowercase digits per channel, high half first: 255, 128, 0 becomes "#ff8000", which
// read_hex turns back into the same bytes.
std::string hex_text(const std::array<std::uint8_t, 3>& rgb) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "#";
  for (const std::uint8_t b : rgb) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// A label in the muted colour, then the control on the same line.
template <class Control>
void labelled(uik::Ui& ui, std::string_view label, const Control& control) {
  const Roles r = roles_of(ui);
  ui.horizontal([&](uik::Ui& row) {
    const std::string text = tr(label);
    auto galley =
        row.painter().layout_no_wrap(text, {12.0f, uik::FontFamily::proportional()}, r.muted);
    // The 110 px minimum lines the controls up in a column. An 80 px label still takes 110, while
    // a 130 px translation takes 130 and pushes its own control to the right instead of being cut.
    const auto [cell, cr] =
        row.allocate_exact_size({std::max(galley->size().x, 110.0f), 22.0f}, uik::Sense::hover());
    (void)cr;
    row.painter().galley({cell.min.x, cell.center().y - galley->size().y / 2.0f}, galley, r.muted);
    control(row);
  });
}

// Appends id and name pairs from the form's pattern list. Entries that are not arrays, have fewer
// than two elements or do not start with two strings are skipped, so one bad entry does not hide
// the rest.
void patterns_in(const json::Object& form, std::vector<std::pair<std::string, std::string>>& out) {
  const widgets::FormRead read(form, form_fields::kPatternsFields);
  const json::Value* list = read->list;
  if (list == nullptr || !list->is_array()) return;
  for (const json::Value& e : list->as_array()) {
    if (!e.is_array() || e.as_array().size() < 2) continue;
    const auto& a = e.as_array();
    if (!a[0].is_string() || !a[1].is_string()) continue;
    out.emplace_back(a[0].as_string(), a[1].as_string());
  }
}

// One line of text in its own place; the place's response.
uik::Response text_line(uik::Ui& ui, std::string_view text, uik::FontId font, Color32 colour,
                        uik::Sense sense = uik::Sense::hover()) {
  auto galley = ui.painter().layout_no_wrap(text, font, colour);
  const auto [rect, resp] = ui.allocate_exact_size(galley->size(), sense);
  ui.painter().galley(rect.min, galley, colour);
  return resp;
}

// Maps 0..1 to 0..255, rounding to the nearest: 0.5 gives 127.5 + 0.5 = 128. The finite test comes
// first because clamp does not remove a NaN, and converting one to an integer is undefined;
// infinities become 0 as well.
std::uint8_t colour_byte(float c) {
  const float v = std::isfinite(c) ? std::clamp(c, 0.0f, 1.0f) : 0.0f;
  return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(v * 255.0f + 0.5f)));
}

// Edits go into set alone; form is read just for the pattern list. row goes into the dropdown ids,
// so that the same field on two rows has separate widget state.
void draw_field(uik::Ui& ui, const FieldSpec& f, json::Object& set, const std::string& row,
                const json::Object& form) {
  switch (f.type) {
    case F::Slider: {
      float value = number_in(set, f.key).value_or(f.min);
      const uik::Response resp = widgets::slider_row(ui, f.label, value, {f.min, f.max}, f.unit);
      if (resp.changed()) {
        // Parameters are stored as whole numbers, so dragging to 12.4 stores 12. A result that is
        // not finite is replaced by a default json::Value.
        const double rounded = std::round(static_cast<double>(value));
        set.insert_or_assign(f.key, std::isfinite(rounded) ? json::Value(rounded) : json::Value());
      }
      return;
    }
    case F::Toggle: {
      const json::Value* v = set.find(f.key);
      bool value = v != nullptr && v->is_bool() && v->as_bool();
      if (widgets::checkbox(ui, value, f.label).changed())
        set.insert_or_assign(f.key, json::Value(value));
      return;
    }
    case F::Swatch: {
      const auto rgb = read_hex(text_in(set, f.key, "#000000"));
      // The stored text has no alpha, so the colour is opaque here and the alpha is dropped again
      // on writing.
      uik::Rgba colour{rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1.0f};
      labelled(ui, f.label, [&](uik::Ui& line) {
        // Writing only on a change leaves the stored text as it was, even in a form that hex_text
        // would spell differently, such as capital digits.
        if (uik::color_edit_button(line, colour, false).changed())
          set.insert_or_assign(
              f.key, json::Value(hex_text(
                         {colour_byte(colour.r), colour_byte(colour.g), colour_byte(colour.b)})));
      });
      return;
    }
    case F::BlendList: {
      std::string value = text_in(set, f.key, "Normal");
      std::vector<std::pair<std::string, std::string_view>> options;
      // The blend label serves as both stored value and shown text, unlike Choice, which stores a
      // token.
      for (const std::string_view l : blend_labels()) options.emplace_back(std::string(l), l);
      labelled(ui, f.label, [&](uik::Ui& line) {
        if (widgets::dropdown(line, "fx-blend-" + row, value, options, 150.0f))
          set.insert_or_assign(f.key, json::Value(value));
      });
      return;
    }
    case F::Choice: {
      if (f.options.empty()) return;
      std::string value = text_in(set, f.key, f.options.front().token);
      std::vector<std::pair<std::string, std::string_view>> options;
      for (const ChoiceOption& o : f.options) options.emplace_back(std::string(o.token), o.label);
      labelled(ui, f.label, [&](uik::Ui& line) {
        if (widgets::dropdown(line, "fx-" + row + "-" + std::string(f.key), value, options, 150.0f))
          set.insert_or_assign(f.key, json::Value(value));
      });
      return;
    }
    case F::PatternPick: {
      std::vector<std::pair<std::string, std::string>> patterns;
      patterns_in(form, patterns);
      const std::string given = text_in(set, f.key, "");
      std::string value = !given.empty() ? given : !patterns.empty() ? patterns.front().first : "";
      // The names are views into the strings of patterns, so that vector must stay unchanged until
      // the dropdown has run. The loop below binds by reference for the same reason: a view into a
      // copied pair would dangle.
      std::vector<std::pair<std::string, std::string_view>> options;
      for (const auto& [id, name] : patterns) options.emplace_back(id, name);
      bool picked = false;
      labelled(ui, f.label, [&](uik::Ui& line) {
        picked =
            widgets::dropdown(line, "fx-" + row + "-" + std::string(f.key), value, options, 180.0f);
      });
      // With no id stored, the first pattern is shown and also written without a pick, so the form
      // agrees with what the user sees. An id that is stored but not in the list is kept until
      // another is picked.
      if (picked || given.empty()) set.insert_or_assign(f.key, json::Value(value));
      return;
    }
  }
}

}  // namespace

// Returns a view of a static table, valid for the life of the program, or an empty span for an
// unknown kind.
std::span<const FieldSpec> fields_of(std::string_view kind) {
  for (const FieldTable& t : kFieldTables)
    if (t.kind == kind) return t.fields;
  return {};
}

std::span<const std::string_view> blend_labels() {
  // Built once on the first call and kept static, because the function returns a span over it. The
  // first entry of kBlendModes is left out, hence the size of count - 1 and the index shift from i
  // to i - 1.
  static const std::array<std::string_view, corvanthel_color::blend::kBlendModeCount - 1> labels =
      [] {
        std::array<std::string_view, corvanthel_color::blend::kBlendModeCount - 1> out{};
        for (std::size_t i = 1; i < corvanthel_color::blend::kBlendModeCount; ++i)
          out[i - 1] = corvanthel_color::blend::label(corvanthel_color::blend::kBlendModes[i]);
        return out;
      }();
  return labels;
}

// Never fails: a channel that cannot be read stays 0, and text past the sixth digit is ignored.
// "#ff8000" gives 255, 128, 0, while "abc" gives 171, 0, 0, because the lone "c" does not make a
// pair.
std::array<std::uint8_t, 3> read_hex(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  std::array<std::uint8_t, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t at = i * 2;
    if (at + 2 > text.size()) continue;
    std::string_view pair = text.substr(at, 2);
    if (pair.front() == '+') {
      // A sign may lead the number: "+f" reads as one digit.
      const int d = hex_value(pair[1]);
      if (d >= 0) out[i] = static_cast<std::uint8_t>(d);
      continue;
    }
    const int hi = hex_value(pair[0]);
    const int lo = hex_value(pair[1]);
    // A bad first digit leaves the channel at 0, but a bad second one keeps the first as a single
    // digit: "fg" reads as 15, not 240.
    if (hi < 0) continue;
    out[i] = static_cast<std::uint8_t>(lo < 0 ? hi : hi * 16 + lo);
  }
  return out;
}

// Applies one request to the form. Add works on the row named in the action, the other kinds on
// the selected row. A request that cannot be met returns before anything is written, so the checks
// here hold even if a button's state was out of date.
void row_action(json::Object& form, std::string_view selected, const RowAction& action) {
  const std::string target =
      action.kind == RowAction::Kind::Add ? action.row : std::string(selected);
  const std::string_view kind = kind_of_row(target);
  std::vector<std::string> list = rows(form, kind);
  const auto it = std::ranges::find(list, target);
  if (it == list.end()) return;
  const auto i = static_cast<std::size_t>(it - list.begin());
  const std::string kind_id(kind);
  switch (action.kind) {
    case RowAction::Kind::Up:
      if (i == 0) return;
      std::swap(list[i - 1], list[i]);
      break;
    case RowAction::Kind::Down:
      if (i + 1 >= list.size()) return;
      std::swap(list[i], list[i + 1]);
      break;
    case RowAction::Kind::Delete: {
      // The last row of a kind cannot be deleted, so the kind keeps a place in the list.
      if (list.size() <= 1) return;
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      for (const char* prefix : {"on:", "p:", "fx:"}) form.erase(prefix + target);
      // After the erase, index i holds the row that followed, which becomes the selection.
      // Deleting the last of three rows gives i = 2 with two left, so min picks index 1, the new
      // last row.
      form.insert_or_assign("selected", json::Value(list[std::min(i, list.size() - 1)]));
      break;
    }
    case RowAction::Kind::Add: {
      const KindRow* row = kind_row(kind);
      // Repeats the limit that effect_list uses to hide the add button, so a kind cannot be added
      // to beyond kMostRows.
      if (row == nullptr || !row->stackable || list.size() >= kMostRows) return;
      std::uint64_t n = 0;
      bool any = false;
      // The new number is one above the highest in use, not the first gap: with 1 and 3 present
      // the new row gets 4. Filling the gap could be mistaken for nothing worse than order, but
      // ids must stay distinct since they key the row's entries. Rows without a number are passed
      // over, and if none has one the count starts at 1.
      for (const std::string& id : list)
        if (const auto k = instance_number(id)) {
          n = any ? std::max(n, *k) : *k;
          any = true;
        }
      n = !any ? 1 : (n == UINT64_MAX ? n : n + 1);
      const std::string id = kind_id + "#" + std::to_string(n);
      // The new row starts with the source row's parameters. If the source has none stored yet,
      // nothing is copied and settings_column fills in the defaults when the row is shown.
      if (const json::Value* p = form.find("p:" + target)) form.insert_or_assign("p:" + id, *p);
      if (const json::Value* fx = form.find("fx:" + target)) form.insert_or_assign("fx:" + id, *fx);
      form.insert_or_assign("on:" + id, json::Value(true));
      // Inserting at i puts the new row directly above its source, which moves down by one.
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), id);
      form.insert_or_assign("selected", json::Value(id));
      break;
    }
  }
  // Reached by successful actions alone; this is where the changed order gets back into the form,
  // since list is a copy.
  form.insert_or_assign("rows:" + kind_id, row_ids(list));
}

void effect_list(uik::Ui& ui, json::Object& form, std::string_view selected_in) {
  // Clicks below overwrite the form's "selected" while rows are still being compared with it. An
  // own copy keeps the pass consistent, even if the caller's view pointed into the form.
  const std::string selected(selected_in);
  const Roles r = roles_of(ui);
  std::optional<RowAction> action;
  ui.vertical([&](uik::Ui& col) {
    col.set_width(kListWidth);
    const uik::FontId body_font{13.0f, uik::FontFamily::proportional()};
    (void)text_line(col, tr("Styles"), body_font, r.faint);
    const bool page = selected == "blendingOptions";
    if (text_line(col, tr("Blending Options"), body_font, page ? r.text : r.muted,
                  uik::Sense::click_())
            .clicked())
      form.insert_or_assign("selected", json::Value("blendingOptions"));
    col.add_space(4.0f);
    uik::ScrollArea(uik::Id::from("fx-list-scroll"))
        .with_max_height(404.0f)
        .show(col, [&](uik::Ui& list) {
          for (const KindRow& kind : effect_kinds()) {
            const std::vector<std::string> ids = rows(form, kind.id);
            // Counted once per kind, so when a kind reaches the limit the add button disappears
            // from all of its rows together.
            const bool can_add = kind.stackable && ids.size() < kMostRows;
            for (const std::string& id : ids)
              effect_row(list, form, selected, kind, id, can_add, action);
          }
        });
    col.add_space(6.0f);
    const Availability can = availability(form, selected);
    col.horizontal([&](uik::Ui& buttons) {
      buttons.spacing_mut().item_spacing.x = 2.0f;
      const struct {
        std::string_view icon, tooltip;
        bool enabled;
        RowAction::Kind kind;
      } kButtons[] = {{"chevron-up", "Move Effect Up", can.up, RowAction::Kind::Up},
                      {"chevron-down", "Move Effect Down", can.down, RowAction::Kind::Down},
                      {"trash", "Delete Effect", can.remove, RowAction::Kind::Delete}};
      for (const auto& b : kButtons) {
        buttons.add_enabled_ui(b.enabled, [&](uik::Ui& one) {
          // The row is left empty because row_action takes the target of a move or delete from the
          // selection. The enabled test keeps a click on a greyed button from becoming a request.
          if (icons::button(one, b.icon, false, b.tooltip, 24.0f).clicked() && b.enabled)
            action = RowAction{b.kind, {}};
        });
      }
    });
  });
  // Runs after the column is drawn, so the rows and the button states of one pass come from the
  // same lists. There is one slot, so at most one request is carried out per pass.
  if (action) row_action(form, selected, *action);
}

void settings_column(uik::Ui& ui, json::Object& form, std::string_view selected,
                     const std::optional<std::string>& message) {
  const Roles r = roles_of(ui);
  const std::string row(selected);
  const std::string_view kind = kind_of_row(row);
  ui.vertical([&](uik::Ui& col) {
    col.set_width(kSettingsWidth);
    const KindRow* known = kind_row(kind);
    const std::string header = known ? tr(known->label) : std::string();
    (void)text_line(col, header, {14.0f, uik::FontFamily::named("semibold")}, r.text);
    col.add_space(6.0f);
    if (message) col.add(uik::Label(*message).text_color(r.error).wrap_mode(true));
    const std::string key = "p:" + row;
    // A copy is edited, not the entry inside the form, so draw_field can read the form while it
    // changes the parameters. A row without stored parameters starts from the defaults of its
    // kind.
    json::Value working = form.find(key) ? *form.find(key) : defaults(kind);
    // Parameters that are not an object are left in the form untouched, and no fields are drawn
    // for them.
    if (!working.is_object()) return;
    json::Object& set = working.as_object();
    const bool page = kind == "blendingOptions";
    for (const FieldSpec& f : fields_of(kind)) {
      // The page test is needed because most effects also have a "blend" field, which gets no
      // heading.
      if (page && f.key == "blend") {
        widgets::section_label(col, "General Blending");
        col.add_space(4.0f);
      }
      if (page && f.key == "fillOpacity") {
        col.add_space(6.0f);
        widgets::hairline(col);
        col.add_space(8.0f);
        widgets::section_label(col, "Advanced Blending");
        col.add_space(4.0f);
      }
      col.push_id(f.key, [&](uik::Ui& cell) { draw_field(cell, f, set, row, form); });
      col.add_space(2.0f);
    }
    if (page) advanced_blending(col, form, set);
    // Stored on every pass, changed or not, so viewing a row is enough to write its defaults into
    // the form. It has to come last: set refers into working, which is moved from here.
    form.insert_or_assign(key, std::move(working));
  });
}

void body(uik::Ui& ui, json::Object& form, std::span<const corvanthel_doc::Pattern> patterns,
          StyleChoices choices) {
  // Without a stored selection the dialog opens on "dropShadow".
  const std::string selected =
      widgets::read_form(form, form_fields::kStyleFields).selected.value_or("dropShadow");
  // Checked before the columns draw, so the message describes the form as it stood at the start of
  // the pass; an edit made below is judged on the next one.
  const std::optional<std::string> message = validate_params(form);
  const float top = ui.cursor().min.y;
  std::array<float, 2> gaps{};
  float bottom = top;
  ui.horizontal([&](uik::Ui& row) {
    row.set_min_height(500.0f);
    row.with_layout(uik::Layout::left_to_right(uik::Align::Min), [&](uik::Ui& cols) {
      effect_list(cols, form, selected);
      // A 17 px spacer between columns; its centre, 8.5 px in, is kept as the x of the dividing
      // line.
      auto [g1, r1] = cols.allocate_exact_size({17.0f, 1.0f}, uik::Sense::hover());
      (void)r1;
      gaps[0] = g1.center().x;
      settings_column(cols, form, selected, message);
      auto [g2, r2] = cols.allocate_exact_size({17.0f, 1.0f}, uik::Sense::hover());
      (void)r2;
      gaps[1] = g2.center().x;
      style_column(cols, form, patterns, choices);
    });
    // The height is known only once all three columns have been laid out, so the dividers are
    // drawn after the row. They reach at least 500 px down, matching the row's minimum height.
    bottom = row.min_rect().max.y;
  });
  const Tokens t = paint_util::tokens_of(ui);
  for (const float x : gaps)
    ui.painter().vline(x, top, std::max(bottom, top + 500.0f), {1.0f, t.hairline});
}

}  // namespace corvanthel_ui::layer_style
