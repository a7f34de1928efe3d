// The colour picker: opening, the colour derived from the form and stored back, confirmation,
// sampling from the canvas, and the body with its field, strip, swatches and numeric fields.
#include "corvanthel_ui/color_picker_ui.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "corvanthel_color/convert.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_ui/type_tool.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/dialog_fields.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::color_picker_ui {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace convert = corvanthel_color::convert;
namespace pd = corvanthel_engine::params;
using Rgb3 = std::array<float, 3>;

namespace {

// Also the height of the strip, so that the strip's marker and the field cover the same vertical
// range.
constexpr float kFieldSide = 256.0f;
constexpr float kStripWidth = 20.0f;
constexpr float kColumnWidth = 104.0f;
// The height reserved above the number fields in both right-hand columns. The swatches and the
// buttons share it so that the field rows line up.
constexpr float kColumnTop = 116.0f;
// Cells along one side of a colour mesh. It has 33 points a side, and field_rgb8 is asked for
// exactly that many.
constexpr int kCells = 32;

std::uint8_t picker_byte(float c) {
  const float v = std::clamp(std::isnan(c) ? 0.0f : c, 0.0f, 1.0f) * 255.0f;
  return static_cast<std::uint8_t>(std::min(255.0f, std::round(v)));
}

uik::Color32 opaque(const Rgb3& rgb) {
  return uik::Color32::from_rgb(picker_byte(rgb[0]), picker_byte(rgb[1]), picker_byte(rgb[2]));
}

// Returns -1 for anything but a hex digit, which parse_hex tests for.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `n` numbers from a JSON list of exactly that many numbers.
template <std::size_t N>
std::optional<std::array<float, N>> numbers(const json::Value* v) {
  // A missing value, a wrong length or a single entry that is not a number rejects the whole list,
  // so callers get all N numbers or none.
  if (v == nullptr || !v->is_array() || v->as_array().size() != N) return std::nullopt;
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const json::Value& e = v->as_array()[i];
    switch (e.kind()) {
      case json::Kind::UInt: out[i] = static_cast<float>(e.as_uint()); break;
      case json::Kind::Int: out[i] = static_cast<float>(e.as_int()); break;
      case json::Kind::Float: out[i] = static_cast<float>(e.as_float()); break;
      default: return std::nullopt;
    }
  }
  return out;
}

// A count below N stores only the leading values. The edits carry four numbers, of which HSB and
// Lab use three.
template <std::size_t N>
json::Value list_of(const std::array<float, N>& values, std::size_t count = N) {
  json::Array out;
  for (std::size_t i = 0; i < count; ++i) out.emplace_back(double(values[i]));
  return out;
}

// Lab covers colours that sRGB cannot show, so channels outside 0 to 1 are cut to the nearest
// limit.
Rgb3 lab_rgb(float l, float a, float b) {
  const auto c = convert::lab_to_srgb(l, a, b);
  return {std::clamp(c[0], 0.0f, 1.0f), std::clamp(c[1], 0.0f, 1.0f),
          std::clamp(c[2], 0.0f, 1.0f)};
}

// The picker's fields: the colour picked, the model whose axis the field shows, the colour the
// dialog opened with, the Only Web Colors switch, the numbers last typed in each model (kept
// while they still give the colour picked), which colour the picker sets, and for a picker that
// runs a command, that command's other parameters.
constexpr pd::Decl kColorDecl = pd::text("color");
constexpr pd::Decl kModeDecl = pd::text("__mode");
constexpr pd::Decl kOrigDecl = pd::text("__orig");
constexpr pd::Decl kWebOnlyDecl = pd::flag("__webOnly", false);
constexpr pd::Decl kHsvDecl = pd::json("__hsv");
constexpr pd::Decl kLabDecl = pd::json("__lab");
constexpr pd::Decl kCmykDecl = pd::json("__cmyk");
constexpr pd::Decl kOwnerDecl = pd::text("__colorPicker");
constexpr pd::Decl kParamsDecl = pd::json("__params");
// One reading of the dialog's form. The JSON pointers are not owned, so they should be used before
// set_rgb replaces or erases the entries they were read from.
struct PickerForm {
  std::optional<std::string> color;
  std::optional<std::string> mode;
  std::optional<std::string> orig;
  bool web_only = false;
  const json::Value* hsv = nullptr;
  const json::Value* lab = nullptr;
  const json::Value* cmyk = nullptr;
  std::optional<std::string> owner;
  std::optional<std::string> command;
  const json::Value* params = nullptr;
};
// Ties each form key to its member. A new field needs its declaration, its member and a row here,
// or it is not read.
constexpr pd::Field<PickerForm> kPickerFields[] = {
    pd::field<&PickerForm::color>(kColorDecl),
    pd::field<&PickerForm::mode>(kModeDecl),
    pd::field<&PickerForm::orig>(kOrigDecl),
    pd::field<&PickerForm::web_only>(kWebOnlyDecl),
    pd::field<&PickerForm::hsv>(kHsvDecl),
    pd::field<&PickerForm::lab>(kLabDecl),
    pd::field<&PickerForm::cmyk>(kCmykDecl),
    pd::field<&PickerForm::owner>(kOwnerDecl),
    pd::field<&PickerForm::command>(widgets::kCommandFieldDecl),
    pd::field<&PickerForm::params>(kParamsDecl)};

// A form without a mode counts as hue mode.
std::string mode_of(const json::Object& form) {
  return widgets::FormRead(form, kPickerFields)->mode.value_or("h");
}

bool lab_mode(std::string_view mode) { return mode.starts_with("lab"); }
// Any mode that is neither labA nor labB falls back to lightness, so the Lab branches need no
// error case.
std::string_view lab_axis(std::string_view mode) {
  if (mode == "labA" || mode == "labB") return mode;
  return "labL";
}

// Maps the a and b range of -128 to 127 onto 0 to 1, so a neutral 0 lands at 128/255, about 0.502.
// field_lab applies the reverse.
float unit_lab(float v) { return std::clamp((v + 128.0f) / 255.0f, 0.0f, 1.0f); }

// The strip value and the field point (x right, y down) of the colour in `mode`.
struct Place {
  // All three run from 0 to 1. The strip's 1 is at its top, while y counts downward, hence the
  // many 1 - v terms.
  float strip = 0.0f;
  float x = 0.0f;
  float y = 0.0f;
};
// The inverse of field_color and field_lab: it finds where the marks belong for a known colour.
// The axes must agree with those functions, or the ring would jump away from the point just
// picked. Pure red, HSB 0, 1, 1, in mode "v" gives strip 1, x 0 and y 0.
Place place_of(std::string_view mode, const PickerColor& c) {
  const float h = c.hsb[0] / 360.0f, s = c.hsb[1], v = c.hsb[2];
  const auto& rgb = c.rgb;
  if (mode == "s") return {s, h, 1.0f - v};
  if (mode == "v") return {v, h, 1.0f - s};
  if (mode == "r") return {rgb[0], rgb[2], 1.0f - rgb[1]};
  if (mode == "g") return {rgb[1], rgb[2], 1.0f - rgb[0]};
  if (mode == "b") return {rgb[2], rgb[0], 1.0f - rgb[1]};
  if (lab_mode(mode)) {
    const float l = std::clamp(c.lab[0] / 100.0f, 0.0f, 1.0f);
    const float a = unit_lab(c.lab[1]), b = unit_lab(c.lab[2]);
    const std::string_view axis = lab_axis(mode);
    if (axis == "labA") return {a, b, 1.0f - l};
    if (axis == "labB") return {b, a, 1.0f - l};
    return {l, a, 1.0f - b};
  }
  return {h, s, 1.0f - v};
}

// The Lab value at field point (x, y) with the strip at `strip`.
std::array<float, 3> field_lab(std::string_view mode, float strip, float x, float y) {
  // The axis named by the mode is on the strip and the other two span the field. x = 0 gives -128
  // and x = 1 gives 127, while lightness, or b in labL mode, grows upward.
  const std::string_view axis = lab_axis(mode);
  if (axis == "labA") return {100.0f * (1.0f - y), 255.0f * strip - 128.0f, 255.0f * x - 128.0f};
  if (axis == "labB") return {100.0f * (1.0f - y), 255.0f * x - 128.0f, 255.0f * strip - 128.0f};
  return {100.0f * strip, 255.0f * x - 128.0f, 255.0f * (1.0f - y) - 128.0f};
}

// The colour and edit of a pick at field point (x, y).
std::pair<Rgb3, PickerEdit> field_pick(std::string_view mode, float strip, float x, float y) {
  // The edit keeps the Lab numbers as picked while the colour is clamped to sRGB, so a pick
  // outside sRGB does not lose its position.
  if (lab_mode(mode)) {
    const auto lab = field_lab(mode, strip, x, y);
    return {lab_rgb(lab[0], lab[1], lab[2]), {EditSource::Lab, {lab[0], lab[1], lab[2], 0.0f}}};
  }
  const Rgb3 rgb = field_color(mode, strip, x, y);
  // RGB picks carry no extra numbers, since the stored colour already holds them.
  if (mode == "r" || mode == "g" || mode == "b") return {rgb, {EditSource::Rgb, {}}};
  // Starts with the layout of hue mode, with hue on the strip, and swaps the axes for "s" and "v".
  // The numbers are kept beside the colour because a grey or black RGB value no longer tells its
  // hue.
  std::array<float, 4> hsb{strip * 360.0f, x, 1.0f - y, 0.0f};
  if (mode == "s") hsb = {x * 360.0f, strip, 1.0f - y, 0.0f};
  if (mode == "v") hsb = {x * 360.0f, 1.0f - y, strip, 0.0f};
  return {rgb, {EditSource::Hsb, hsb}};
}

// The colour and edit of a pick on the strip at value `v`.
std::pair<Rgb3, PickerEdit> strip_pick(std::string_view mode, const PickerColor& c, float v) {
  if (lab_mode(mode)) {
    // Only the strip's axis changes. The other two come from the current colour, so the ring in
    // the field stays where it is.
    auto lab = c.lab;
    const std::string_view axis = lab_axis(mode);
    if (axis == "labA")
      lab[1] = 255.0f * v - 128.0f;
    else if (axis == "labB")
      lab[2] = 255.0f * v - 128.0f;
    else
      lab[0] = 100.0f * v;
    return {lab_rgb(lab[0], lab[1], lab[2]), {EditSource::Lab, {lab[0], lab[1], lab[2], 0.0f}}};
  }
  if (mode == "r" || mode == "g" || mode == "b") {
    Rgb3 rgb = c.rgb;
    rgb[mode == "r" ? 0 : mode == "g" ? 1 : 2] = v;
    return {rgb, {EditSource::Rgb, {}}};
  }
  // Starting from the HSB numbers rather than from RGB keeps hue and saturation when brightness is
  // dragged to 0, so dragging it up again brings the same colour back.
  auto hsb = c.hsb;
  if (mode == "s")
    hsb[1] = v;
  else if (mode == "v")
    hsb[2] = v;
  else
    hsb[0] = 360.0f * v;
  return {rgb_of_hsb(hsb), {EditSource::Hsb, {hsb[0], hsb[1], hsb[2], 0.0f}}};
}

// The strip's colour at value `t` (1 at the top).
Rgb3 strip_color(std::string_view mode, const PickerColor& c, float t) {
  // The colour at a height is the one strip_pick would give there, with the hue strip at the end
  // as the exception.
  if (lab_mode(mode)) {
    const std::string_view axis = lab_axis(mode);
    if (axis == "labA") return lab_rgb(c.lab[0], 255.0f * t - 128.0f, c.lab[2]);
    if (axis == "labB") return lab_rgb(c.lab[0], c.lab[1], 255.0f * t - 128.0f);
    return lab_rgb(100.0f * t, c.lab[1], c.lab[2]);
  }
  if (mode == "s") return rgb_of_hsb({c.hsb[0], t, c.hsb[2]});
  if (mode == "v") return rgb_of_hsb({c.hsb[0], c.hsb[1], t});
  if (mode == "r" || mode == "g" || mode == "b") {
    Rgb3 rgb = c.rgb;
    rgb[mode == "r" ? 0 : mode == "g" ? 1 : 2] = t;
    return rgb;
  }
  // The hue strip shows pure hues at full saturation and brightness, so it stays readable even
  // when the current colour is grey or black.
  return rgb_of_hsb({t * 360.0f, 1.0f, 1.0f});
}

// A (kCells + 1)² grid of colours over `rect`, blended across its cells.
std::shared_ptr<uik::Mesh> grid_mesh(uik::Rect rect, const std::function<Rgb3(float, float)>& at) {
  auto mesh = std::make_shared<uik::Mesh>();
  // One more point than cells along a side: 33 × 33 = 1089 vertices for 32 × 32 cells.
  constexpr int n = kCells + 1;
  mesh->vertices.resize(std::size_t(n * n));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const float x = float(i) / kCells, y = float(j) / kCells;
      mesh->vertices[std::size_t(j * n + i)] = {
          {rect.min.x + rect.width() * x, rect.min.y + rect.height() * y}, {}, opaque(at(x, y))};
    }
  mesh->indices.reserve(std::size_t(kCells * kCells * 6));
  for (int j = 0; j < kCells; ++j)
    for (int i = 0; i < kCells; ++i) {
      // The index of the cell's top left corner. Its right neighbour is a + 1 and the point below
      // is a + n. The two triangles share the diagonal from a to a + n + 1.
      const auto a = std::uint32_t(j * n + i);
      mesh->add_triangle(a, a + 1, a + n + 1);
      mesh->add_triangle(a, a + n + 1, a + n);
    }
  return mesh;
}

// The same grid with its colours given as 8-bit RGB triples, row by row.
std::shared_ptr<uik::Mesh> grid_mesh(uik::Rect rect, const std::vector<std::uint8_t>& rgb) {
  return grid_mesh(rect, [&](float x, float y) -> Rgb3 {
    // x and y arrive as i / kCells, so multiplying and rounding restores the whole-number indices.
    const auto i = std::size_t(std::lround(x * kCells)), j = std::size_t(std::lround(y * kCells));
    const std::size_t at = (j * (kCells + 1) + i) * 3;
    // A buffer that is too short yields black for the points it lacks instead of a read past its
    // end.
    if (at + 2 >= rgb.size()) return {0.0f, 0.0f, 0.0f};
    return {rgb[at] / 255.0f, rgb[at + 1] / 255.0f, rgb[at + 2] / 255.0f};
  });
}

// The pointer's position along one side of the widget, from 0 to 1, or nullopt when it is not
// pressed there. Clamping lets a drag that leaves the widget continue along its edge.
std::optional<float> pointer_fraction(const uik::Response& r, bool horizontal) {
  // Testing the button as well as the drag makes a plain press pick a colour before any movement.
  if (!r.is_pointer_button_down_on() && !r.dragged()) return std::nullopt;
  const auto pos = r.interact_pointer_pos();
  if (!pos) return std::nullopt;
  const float f = horizontal ? (pos->x - r.rect.min.x) / r.rect.width()
                             : (pos->y - r.rect.min.y) / r.rect.height();
  return std::clamp(f, 0.0f, 1.0f);
}

// Draws the saturation and brightness style field with its ring, then applies a press to the form.
// c and at were derived before this input, so the ring follows when body next runs.
void column_field(uik::Ui& ui, json::Object& form, const std::string& mode, const PickerColor& c,
                  const Place& at) {
  ui.vertical([&](uik::Ui& col) {
    const Tokens t = paint_util::tokens_of(col);
    const auto [rect, resp] =
        col.allocate_exact_size({kFieldSide, kFieldSide}, uik::Sense::click_and_drag());
    const uik::Painter& p = col.painter();
    if (lab_mode(mode)) {
      // Lab colours are computed point by point here because field_rgb8 treats Lab modes as hue
      // mode.
      p.mesh(grid_mesh(rect, [&](float x, float y) {
        const auto lab = field_lab(mode, at.strip, x, y);
        return lab_rgb(lab[0], lab[1], lab[2]);
      }));
    } else {
      constexpr std::size_t n = kCells + 1;
      std::vector<std::uint8_t> rgb(n * n * 3);
      // A step of 1 / kCells puts the samples exactly on the mesh's vertices.
      field_rgb8(mode, at.strip, {n, n}, 1.0f / kCells, rgb);
      p.mesh(grid_mesh(rect, rgb));
    }
    p.rect_stroke(rect, uik::Rounding{}, {1.0f, t.border});
    // A black ring for bright, weakly saturated colours and a white one otherwise: white has
    // brightness 1 and saturation 0 and gets black, pure yellow has saturation 1 and gets white.
    const bool light = c.hsb[2] > 0.6f && c.hsb[1] < 0.4f;
    // The ring may overlap the field's edge. Its radius of 5 plus half of the 1.5 stroke is 5.75,
    // which fits the 6 units of extra clip area.
    col.painter()
        .with_clip_rect(rect.expand(6.0f))
        .circle_stroke({rect.min.x + rect.width() * at.x, rect.min.y + rect.height() * at.y}, 5.0f,
                       {1.5f, light ? uik::Color32::black() : uik::Color32::white()});
    if (const auto x = pointer_fraction(resp, true)) {
      // The second call passes through the same checks as the first, so it has a value whenever x
      // has one.
      const float y = *pointer_fraction(resp, false);
      const auto [rgb, edit] = field_pick(mode, at.strip, *x, y);
      set_rgb(form, rgb, edit);
    }
    col.add_space(12.0f);
    bool on = widgets::read_form(form, kPickerFields).web_only;
    if (widgets::checkbox(col, on, i18n::t("Only Web Colors")).changed()) {
      // The switch must be in the form before set_rgb runs, because set_rgb reads it there to
      // decide on snapping. Switching it off keeps the snapped colour, as the earlier one is not
      // stored.
      form.insert_or_assign("__webOnly", on);
      set_rgb(form, c.rgb, {EditSource::Rgb, {}});
    }
  });
}

// Draws the strip for the axis that the field leaves out and applies a press to it. Its height
// equals the field's.
void column_strip(uik::Ui& ui, json::Object& form, const std::string& mode, const PickerColor& c,
                  const Place& at) {
  const Tokens t = paint_util::tokens_of(ui);
  const auto [rect, resp] =
      ui.allocate_exact_size({kStripWidth, kFieldSide}, uik::Sense::click_and_drag());
  const uik::Painter& p = ui.painter();
  // The colour depends on height alone, so x is ignored. 1 - y turns the downward screen axis into
  // a strip value that is 1 at the top.
  p.mesh(grid_mesh(rect, [&](float, float y) { return strip_color(mode, c, 1.0f - y); }));
  if (const auto y = pointer_fraction(resp, false)) {
    const auto [rgb, edit] = strip_pick(mode, c, 1.0f - *y);
    set_rgb(form, rgb, edit);
  }
  const float y = rect.min.y + kFieldSide * (1.0f - at.strip);
  // The arrows reach 7 units out to each side and 4 past the strip's ends, so the clip area is
  // widened by 10 and 6.
  const uik::Painter marks = ui.painter().with_clip_rect(rect.expand2({10.0f, 6.0f}));
  marks.path({{rect.min.x - 1.0f, y}, {rect.min.x - 7.0f, y - 4.0f}, {rect.min.x - 7.0f, y + 4.0f}},
             true, t.text, {});
  marks.path({{rect.max.x + 1.0f, y}, {rect.max.x + 7.0f, y - 4.0f}, {rect.max.x + 7.0f, y + 4.0f}},
             true, t.text, {});
}

// The new colour above the one the dialog opened with, followed by the HSB, RGB and hex fields.
void column_swatches(uik::Ui& ui, json::Object& form, const PickerColor& c) {
  ui.vertical([&](uik::Ui& col) {
    col.set_width(kColumnWidth);
    const Tokens t = paint_util::tokens_of(col);
    const auto [area, unused] =
        col.allocate_exact_size({kColumnWidth, kColumnTop}, uik::Sense::hover());
    (void)unused;
    // Starting 20 units down and 76 high, the swatch leaves 20 units below it within the 116 of
    // kColumnTop, which gives room for a label on either side.
    const uik::Rect swatch = uik::Rect::from_min_size(area.min + uik::Vec2{24.0f, 20.0f},
                                                      {64.0f, 76.0f});
    const uik::Rect upper{swatch.min, {swatch.max.x, swatch.center().y}};
    const uik::Rect lower{{swatch.min.x, swatch.center().y}, swatch.max};
    const std::optional<std::string> orig_text = widgets::read_form(form, kPickerFields).orig;
    // A missing or unreadable opening colour falls back to the current one, so both halves then
    // look the same.
    const Rgb3 orig = (orig_text ? parse_hex(*orig_text) : std::nullopt).value_or(c.rgb);
    const uik::Painter& p = col.painter();
    p.rect_filled(upper, uik::Rounding{}, opaque(c.rgb));
    p.rect_filled(lower, uik::Rounding{}, opaque(orig));
    p.rect_stroke(swatch, uik::Rounding{}, {1.0f, t.border});
    const uik::FontId font{12.0f, uik::FontFamily::proportional()};
    p.text({swatch.center().x, swatch.min.y - 4.0f},
           uik::Align2{uik::Align::Center, uik::Align::Max}, std::string(i18n::t("new")), font,
           t.text_muted);
    p.text({swatch.center().x, swatch.max.y + 4.0f},
           uik::Align2{uik::Align::Center, uik::Align::Min}, std::string(i18n::t("current")), font,
           t.text_muted);
    const uik::Response restore =
        col.interact(lower, col.id().with("restore"), uik::Sense::click_())
            .on_hover_text(std::string(i18n::t("Click to restore the current colour")));
    // Restoring goes through set_rgb as well, so with Only Web Colors on the restored colour is
    // snapped too.
    if (restore.clicked()) set_rgb(form, orig, {EditSource::Rgb, {}});
    fields(col, form, mode_of(form), c, 0);
  });
}

// The OK and Cancel buttons above the Lab and CMYK fields. A click is only recorded in the form as
// "__outcome", and the dialog is neither confirmed nor closed here.
void column_buttons(uik::Ui& ui, json::Object& form, const PickerColor& c) {
  ui.vertical([&](uik::Ui& col) {
    col.set_width(kColumnWidth);
    const Tokens t = paint_util::tokens_of(col);
    const float top = col.cursor().min.y;
    col.add_space(2.0f);
    if (widgets::button_impl(col, i18n::t("OK"), t.accent, t.primary_text, true, kColumnWidth)
            .clicked())
      form.insert_or_assign("__outcome", "ok");
    col.add_space(6.0f);
    if (widgets::secondary_button(col, i18n::t("Cancel"), kColumnWidth).clicked())
      form.insert_or_assign("__outcome", "cancel");
    const float used = col.cursor().min.y - top;
    // Fills up to kColumnTop whatever height the buttons took, so this column's first field row
    // sits level with the one beside the swatches.
    if (used < kColumnTop) col.add_space(kColumnTop - used);
    fields(col, form, mode_of(form), c, 1);
  });
}

// A mode button: a ring, filled with a dot when selected; true when clicked.
bool mode_button(uik::Ui& ui, bool selected) {
  const Tokens t = paint_util::tokens_of(ui);
  const auto [rect, resp] = ui.allocate_exact_size({16.0f, 16.0f}, uik::Sense::click_());
  const uik::Color32 dim = theme::mix(t.text_muted, t.surface_bg, 0.4f);
  const uik::Painter& p = ui.painter();
  p.circle_stroke(rect.center(), 6.0f, {1.2f, selected ? t.accent : dim});
  if (selected) p.circle_filled(rect.center(), 3.2f, t.accent);
  return resp.clicked();
}

}  // namespace

// The colour as "#" and six lower-case digits: {1, 0.5, 0} gives #ff8000. current compares these
// texts to decide whether two colours are the same, so equality there means equal 8-bit channels.
std::string color_text(const Rgb3& rgb) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (const float c : rgb) {
    const std::uint8_t b = picker_byte(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Returns hue in degrees with saturation and brightness from 0 to 1. Greys have no hue and get 0.
Rgb3 hsb_of(const Rgb3& rgb) {
  const auto [r, g, b] = rgb;
  const float max = std::max({r, g, b}), min = std::min({r, g, b}), d = max - min;
  float h = 0.0f;
  if (d > 0.0f) {
    if (max == r) {
      // Red hues on the magenta side come out negative, as fmod keeps the sign: {1, 0, 0.5} gives
      // -0.5, which becomes 5.5 and then 330 degrees.
      h = std::fmod((g - b) / d, 6.0f);
      if (h < 0.0f) h += 6.0f;
      h *= 60.0f;
    } else if (max == g) {
      h = 60.0f * ((b - r) / d + 2.0f);
    } else {
      h = 60.0f * ((r - g) / d + 4.0f);
    }
  }
  // The test for black avoids dividing by zero and gives it saturation 0.
  return {h, max <= 0.0f ? 0.0f : d / max, max};
}

// Splits the hue into six 60 degree sectors, each with one channel at its highest, one at its
// lowest and one between. Hue 90 at full saturation and brightness has hp 1.5, c 1 and x 0.5, so
// sector 1 gives {0.5, 1, 0}.
Rgb3 rgb_of_hsb(const Rgb3& hsb) {
  const float c = hsb[2] * hsb[1];
  float hue = hsb[0];
  // Wraps hues outside the circle: 360 becomes 0 and -30 becomes 330.
  if (!(hue >= 0.0f && hue < 360.0f)) {
    hue = std::fmod(hue, 360.0f);
    if (hue < 0.0f) hue += 360.0f;
  }
  const float hp = hue / 60.0f;
  // hp - 2 · floor(hp / 2) is hp modulo 2, which makes x rise and fall once over every two
  // sectors.
  const float x = c * (1.0f - std::fabs(hp - 2.0f * std::floor(hp * 0.5f) - 1.0f));
  const float m = hsb[2] - c;
  Rgb3 out;
  switch (static_cast<int>(hp)) {
    case 0: out = {c, x, 0}; break;
    case 1: out = {x, c, 0}; break;
    case 2: out = {0, c, x}; break;
    case 3: out = {0, x, c}; break;
    case 4: out = {x, 0, c}; break;
    // Covers sector 5 and also a sector of 6, which occurs when a tiny negative hue rounds up to
    // 360. x is 0 there, so the result is still red.
    default: out = {c, 0, x}; break;
  }
  return {out[0] + m, out[1] + m, out[2] + m};
}

namespace {

// The form every picker starts from. color and __orig begin equal. __hsv holds the HSB of the
// unrounded colour, which current keeps as long as it still gives the same hex text.
json::Object new_form(std::string owner, std::string label, const Rgb3& rgb) {
  const Rgb3 hsb = hsb_of(rgb);
  return json::Object{{"__colorPicker", std::move(owner)},
                      {"__label", std::move(label)},
                      {"color", color_text(rgb)},
                      {"__orig", color_text(rgb)},
                      {"__hsv", list_of(hsb)},
                      {"__mode", "h"},
                      {"__webOnly", false}};
}

}  // namespace

// Any owner other than "background" gets the foreground title, but the owner is stored as given
// and is what confirm passes on.
std::uint64_t open_at(UiState& ui, std::string_view owner, const Rgb3& rgb) {
  const bool background = owner == "background";
  return ui.open_dialog(
      DialogKind::Command,
      new_form(std::string(owner),
               background ? "Color Picker (Background Color)" : "Color Picker (Foreground Color)",
               rgb));
}

// Opens with the tool colour that belongs to the owner, dropping whatever the tool colour holds
// after its first three channels.
std::uint64_t open(const EditContext& c, std::string_view owner) {
  const auto& colour =
      owner == "background" ? c.docs.engine.tool.background : c.docs.engine.tool.foreground;
  return open_at(c.ui.ui_state, owner, {colour[0], colour[1], colour[2]});
}

// For a picker whose result goes into a command. Storing "__command" is what makes confirm run
// that command instead of setting a tool colour, with "__params" as its other arguments.
std::uint64_t open_for_command(UiState& ui, std::string title, const Rgb3& rgb,
                               std::string_view command, const json::Object& params) {
  json::Object form = new_form("command", std::move(title), rgb);
  form.insert_or_assign("__command", std::string(command));
  form.insert_or_assign("__params", params);
  return ui.open_dialog(DialogKind::Command, std::move(form));
}

// The key's presence alone marks a form as a picker, whatever its value.
bool owns(const json::Object& form) { return form.contains("__colorPicker"); }

// Only the last dialog counts: a picker beneath another dialog gives nullopt, so canvas samples do
// not reach it.
std::optional<std::uint64_t> top(const DocumentsView& c) {
  const auto& dialogs = c.ui.ui_state.dialogs;
  if (dialogs.empty() || !owns(dialogs.back().fields)) return std::nullopt;
  return dialogs.back().id;
}

// Derives all four colour models from the form. The hex colour is the authority, and numbers
// stored for another model are used only while they still convert to that same hex text. This
// keeps typed values from drifting through repeated conversion. A missing or unreadable colour
// counts as black.
PickerColor current(const json::Object& form) {
  PickerColor out;
  const widgets::FormRead read(form, kPickerFields);
  out.rgb = (read->color ? parse_hex(*read->color) : std::nullopt).value_or(Rgb3{0, 0, 0});
  const std::string shown = color_text(out.rgb);
  const auto hsv = numbers<3>(read->hsv);
  // HSB 200, 0.5, 0 is black, as is the stored colour, so hue 200 survives. Deriving it from RGB
  // would give hue 0.
  out.hsb = hsv && color_text(rgb_of_hsb(*hsv)) == shown ? *hsv : hsb_of(out.rgb);
  const auto lab = numbers<3>(read->lab);
  // The conversion is not clamped here, but color_text clamps each channel, so Lab values outside
  // sRGB still match the clamped colour that was stored for them.
  out.lab = lab && color_text(convert::lab_to_srgb((*lab)[0], (*lab)[1], (*lab)[2])) == shown
                ? *lab
                : convert::srgb_to_lab(out.rgb[0], out.rgb[1], out.rgb[2]);
  const auto cmyk = numbers<4>(read->cmyk);
  out.cmyk =
      cmyk && color_text(convert::cmyk_to_rgb((*cmyk)[0], (*cmyk)[1], (*cmyk)[2], (*cmyk)[3])) ==
                  shown
          ? *cmyk
          : convert::rgb_to_cmyk(out.rgb[0], out.rgb[1], out.rgb[2]);
  return out;
}

// The way edits enter the form. It writes the colour and leaves numbers for at most one model, the
// one edited, so that the others are derived afresh by current.
void set_rgb(json::Object& form, const Rgb3& given, const PickerEdit& edit) {
  Rgb3 rgb = given;
  PickerEdit e = edit;
  if (widgets::read_form(form, kPickerFields).web_only) {
    // Snaps each channel to a multiple of 0.2, or 51 in bytes: 0.5 becomes 2.5, rounds to 3 and
    // gives 0.6, which is 153. The edit's own numbers no longer describe that colour, so the
    // source is changed to RGB and they are not stored.
    for (float& c : rgb) c = std::round(5.0f * c) / 5.0f;
    e.source = EditSource::Rgb;
  }
  form.insert_or_assign("color", color_text(rgb));
  // All three are erased first, because numbers of an older edit could happen to give the same hex
  // text and would then be shown.
  form.erase("__hsv");
  form.erase("__lab");
  form.erase("__cmyk");
  switch (e.source) {
    case EditSource::Rgb: break;
    case EditSource::Hsb: form.insert_or_assign("__hsv", list_of(e.values, 3)); break;
    case EditSource::Lab: form.insert_or_assign("__lab", list_of(e.values, 3)); break;
    case EditSource::Cmyk: form.insert_or_assign("__cmyk", list_of(e.values, 4)); break;
  }
}

// Accepts surrounding white space and any number of leading "#" signs, then needs exactly six hex
// digits in either case. "#FF8000" gives {1, 128/255, 0}. Short forms such as "fff" are refused.
std::optional<Rgb3> parse_hex(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
                                         c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  while (text.starts_with('#')) text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  Rgb3 out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = float(hi * 16 + lo) / 255.0f;
  }
  return out;
}

// Carries out the picked colour: runs the stored command with the colour added to its parameters,
// or sets the tool colour named by the owner. A form without an owner sets the foreground, and one
// without a colour uses black.
CommandResult confirm(const EditContext& c, const json::Object& form) {
  const widgets::FormRead read(form, kPickerFields);
  const std::string owner = read->owner.value_or("foreground");
  const std::string color = read->color.value_or("#000000");
  if (const std::optional<std::string>& command = read->command) {
    const json::Value* given = read->params;
    // Parameters that are absent or not an object are replaced by an empty object, and a "color"
    // already among them is overwritten.
    json::Object params =
        given != nullptr && given->is_object() ? given->as_object() : json::Object{};
    params.insert_or_assign("color", color);
    return c.door.run(*command, json::Value(std::move(params)));
  }
  CommandResult set = c.door.run("tools.setColors", json::Object{{owner, color}});
  // The type tool is told only after the foreground was really set, so a failed command leaves it
  // alone.
  if (set && owner == "foreground") type_tool::foreground_changed(c);
  return set;
}

// Takes the composite colour at a canvas point into the picker. It does nothing when the picker is
// not the last dialog or the point has no colour.
void sample_at(const EditContext& c, double x, double y) {
  const auto id = top(c);
  if (!id) return;
  const auto rgb = canvas::composite_color(c.door, x, y);
  if (!rgb) return;
  // top has just confirmed that the last dialog is a picker, so back() refers to its form.
  set_rgb(c.ui.ui_state.dialogs.back().fields, *rgb, {EditSource::Rgb, {}});
}

// The field's colour for the HSB and RGB modes, the inverse of place_of. Modes longer than one
// character fall to the hue case, so callers must handle Lab modes before coming here.
Rgb3 field_color(std::string_view mode, float strip, float x, float y) {
  switch (mode.size() == 1 ? mode[0] : 'h') {
    case 's': return rgb_of_hsb({x * 360.0f, strip, 1.0f - y});
    case 'v': return rgb_of_hsb({x * 360.0f, 1.0f - y, strip});
    case 'r': return {strip, 1.0f - y, x};
    case 'g': return {1.0f - y, strip, x};
    case 'b': return {x, 1.0f - y, strip};
    default: return rgb_of_hsb({strip * 360.0f, x, 1.0f - y});
  }
}

// Fills out with RGB bytes row by row, with point (i, j) at (i · step, j · step). It should give
// the colours of field_color, with a shorter route for hue mode.
void field_rgb8(std::string_view mode, float strip, std::array<std::size_t, 2> size, float step,
                std::span<std::uint8_t> out) {
  const std::size_t columns = size[0];
  // Only whole rows that fit in out are written: 3267 bytes at 33 columns give 3267 / 3 / 33 = 33
  // rows. Zero columns are caught before the division.
  const std::size_t rows = columns > 0 ? std::min(size[1], out.size() / 3 / columns) : 0;
  // Rounds to the nearest byte; NaN gives 0.
  const auto byte = [](float c) {
    // Comparisons with NaN are false, which is what sends it to 0. Adding 0.5 before the cast
    // turns truncation into rounding.
    return std::uint8_t((c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f) * 255.0f + 0.5f);
  };
  const char m = mode.size() == 1 ? mode[0] : 'h';
  if (std::string_view("svrgb").find(m) == std::string_view::npos) {
    // At a fixed hue every channel is v - v·s·(1 - w), w the channel of the pure hue: the sector
    // is found once for the whole field instead of once a point.
    const Rgb3 pure = rgb_of_hsb({strip * 360.0f, 1.0f, 1.0f});
    const Rgb3 k{1.0f - pure[0], 1.0f - pure[1], 1.0f - pure[2]};
    for (std::size_t j = 0; j < rows; ++j) {
      const float v = 1.0f - float(j) * step;
      std::uint8_t* o = out.data() + j * columns * 3;
      for (std::size_t i = 0; i < columns; ++i, o += 3) {
        // For pure red, k is {0, 1, 1}. With v = 1 and s = 0.5, vs is 0.5 and the result is {1,
        // 0.5, 0.5}, the same as rgb_of_hsb gives.
        const float vs = v * (float(i) * step);
        o[0] = byte(v - vs * k[0]);
        o[1] = byte(v - vs * k[1]);
        o[2] = byte(v - vs * k[2]);
      }
    }
    return;
  }
  for (std::size_t j = 0; j < rows; ++j) {
    std::uint8_t* o = out.data() + j * columns * 3;
    for (std::size_t i = 0; i < columns; ++i, o += 3) {
      const Rgb3 c = field_color(mode, strip, float(i) * step, float(j) * step);
      o[0] = byte(c[0]);
      o[1] = byte(c[1]);
      o[2] = byte(c[2]);
    }
  }
}

// The number fields of one column: HSB, RGB and hex for column 0, Lab and CMYK otherwise. Input is
// collected while the rows are drawn and written to the form afterwards. The row order matters,
// because the edit is decoded from the row index.
void fields(uik::Ui& ui, json::Object& form, std::string_view mode, const PickerColor& c,
            int column) {
  struct FieldRow {
    std::string_view mode;  // empty: no mode button
    std::string_view label;
    float lo, hi;
    float shown;
    std::string_view unit;
  };
  std::vector<FieldRow> rows;
  if (column == 0) {
    rows = {{"h", "H:", 0, 360, c.hsb[0], "\u00b0"},       {"s", "S:", 0, 100, c.hsb[1] * 100, "%"},
            {"v", "B:", 0, 100, c.hsb[2] * 100, "%"},      {"r", "R:", 0, 255, c.rgb[0] * 255, ""},
            {"g", "G:", 0, 255, c.rgb[1] * 255, ""},       {"b", "B:", 0, 255, c.rgb[2] * 255, ""}};
  } else {
    rows = {{"labL", "L:", 0, 100, c.lab[0], ""},        {"labA", "a:", -128, 127, c.lab[1], ""},
            {"labB", "b:", -128, 127, c.lab[2], ""},     {"", "C:", 0, 100, c.cmyk[0] * 100, "%"},
            {"", "M:", 0, 100, c.cmyk[1] * 100, "%"},    {"", "Y:", 0, 100, c.cmyk[2] * 100, "%"},
            {"", "K:", 0, 100, c.cmyk[3] * 100, "%"}};
  }
  const Tokens t = paint_util::tokens_of(ui);
  const uik::Color32 dim = theme::mix(t.text_muted, t.surface_bg, 0.4f);
  std::optional<std::string> chosen_mode;
  std::optional<std::pair<std::size_t, float>> changed;
  std::optional<Rgb3> typed;
  ui.scope([&](uik::Ui& grid) {
    grid.spacing_mut().item_spacing = {4.0f, 2.0f};
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const FieldRow& r = rows[i];
      grid.horizontal([&](uik::Ui& row) {
        row.set_min_height(22.0f);
        // An empty space as large as a mode button keeps the labels of the CMYK rows in line with
        // the rest.
        if (r.mode.empty()) {
          (void)row.allocate_exact_size({16.0f, 16.0f}, uik::Sense::hover());
        } else if (mode_button(row, mode == r.mode)) {
          chosen_mode = std::string(r.mode);
        }
        const auto [cell, unused] = row.allocate_exact_size({16.0f, 22.0f}, uik::Sense::hover());
        (void)unused;
        row.painter().text({cell.min.x, cell.center().y}, uik::Align2::left_center(),
                           std::string(i18n::t(r.label)), {12.0f, uik::FontFamily::proportional()},
                           t.text_muted);
        // Fields show whole numbers, and the comparison below uses the rounded value. A hue of
        // 212.4 is shown as 212 and is not taken for an edit, so the exact value stays until the
        // user changes the field.
        float value = std::round(r.shown);
        const float before = value;
        // Both columns have rows with the same index, so the column is part of the id: 0 to 5 in
        // the first and 100 to 106 in the second.
        row.push_id(std::uint64_t(column * 100) + i, [&](uik::Ui& u) {
                      (void)widgets::value_field(u, value, {r.lo, r.hi}, "", 46.0f);
                    });
        if (value != before) changed = std::pair{i, value};
        if (!r.unit.empty())
          row.add(uik::Label(std::string(r.unit)).text_color(dim));
      });
    }
    if (column != 0) return;
    grid.horizontal([&](uik::Ui& row) {
      (void)row.allocate_exact_size({16.0f, 16.0f}, uik::Sense::hover());
      const auto [cell, unused] = row.allocate_exact_size({16.0f, 22.0f}, uik::Sense::hover());
      (void)unused;
      row.painter().text({cell.min.x, cell.center().y}, uik::Align2::left_center(), "#",
                         {12.0f, uik::FontFamily::proportional()}, t.text_muted);
      uik::Context ctx = row.ctx();
      const uik::Id id = row.id().with("picker-hex");
      const uik::Id memory = id.with("text");
      const bool focused = ctx.memory().has_focus(id);
      // While the field has focus its own text is kept between passes. A half-typed "ff8" is not a
      // colour yet and would otherwise be overwritten with the form's colour.
      std::string text = focused ? ctx.data().get_temp<std::string>(memory).value_or(
                                       color_text(c.rgb).substr(1))
                                 : color_text(c.rgb).substr(1);
      const std::string was = text;
      row.scope([&](uik::Ui& mono) {
        mono.style_mut().text_styles[uik::TextStyle::Monospace] = {
            12.0f, uik::FontFamily::monospace()};
        uik::TextEdit edit = uik::TextEdit::singleline(text);
        // Six digits are enough because the "#" is drawn as a label and is not part of the text.
        edit.char_limit = 6;
        (void)mono.add(edit.with_font(uik::TextStyle::Monospace)
                           .with_desired_width(58.0f)
                           .with_id(id));
      });
      // Dropping the text when focus leaves makes the field show the form's colour again, even if
      // the typing was unfinished.
      if (ctx.memory().has_focus(id))
        ctx.data().insert_temp(memory, text);
      else
        ctx.data().remove<std::string>(memory);
      // Only a changed text that parses in full counts as input, so merely focusing the field does
      // not reset the stored HSB, Lab or CMYK numbers.
      if (text != was)
        if (const auto parsed = parse_hex(text)) typed = *parsed;
    });
  });
  if (chosen_mode) form.insert_or_assign("__mode", *chosen_mode);
  // A number changed in the same pass is written after this and would replace the typed hex
  // colour.
  if (typed) set_rgb(form, *typed, {EditSource::Rgb, {}});
  if (!changed) return;
  const auto [i, v] = *changed;
  // Rows 0 to 2 are H, S and B. Hue is stored in degrees as shown, while the other two are
  // percentages brought back to 0 to 1.
  if (column == 0 && i < 3) {
    auto hsb = c.hsb;
    hsb[i] = i == 0 ? v : v / 100.0f;
    set_rgb(form, rgb_of_hsb(hsb), {EditSource::Hsb, {hsb[0], hsb[1], hsb[2], 0.0f}});
  } else if (column == 0) {
    // Rows 3 to 5 are R, G and B, so i - 3 is the channel. The other two channels keep their
    // unrounded values.
    Rgb3 rgb = c.rgb;
    rgb[i - 3] = v / 255.0f;
    set_rgb(form, rgb, {EditSource::Rgb, {}});
  } else if (i < 3) {
    // Rows 0 to 2 of the second column are L, a and b, stored in the units shown. The typed
    // numbers go into the edit unclamped, while the colour is limited to sRGB.
    auto lab = c.lab;
    lab[i] = v;
    set_rgb(form, lab_rgb(lab[0], lab[1], lab[2]), {EditSource::Lab, {lab[0], lab[1], lab[2], 0}});
  } else {
    // Rows 3 to 6 are C, M, Y and K in percent. Many ink mixes give the same RGB colour, so the
    // typed mix is stored with the edit and is shown again instead of a recomputed one.
    auto cmyk = c.cmyk;
    cmyk[i - 3] = v / 100.0f;
    const auto rgb = convert::cmyk_to_rgb(cmyk[0], cmyk[1], cmyk[2], cmyk[3]);
    set_rgb(form,
            {std::clamp(rgb[0], 0.0f, 1.0f), std::clamp(rgb[1], 0.0f, 1.0f),
             std::clamp(rgb[2], 0.0f, 1.0f)},
            {EditSource::Cmyk, cmyk});
  }
}

// Reads the form once and draws every column from that snapshot. Edits go into the form and show
// on the next call, so the parts agree with each other within one pass.
void body(uik::Ui& ui, json::Object& form) {
  const PickerColor c = current(form);
  std::string mode = mode_of(form);
  const Place at = place_of(mode, c);
  ui.with_layout(uik::Layout::left_to_right(uik::Align::Min), [&](uik::Ui& row) {
    // With automatic spacing off, the gaps between the columns are exactly the explicit ones
    // below.
    row.spacing_mut().item_spacing.x = 0.0f;
    column_field(row, form, mode, c, at);
    row.add_space(8.0f);
    column_strip(row, form, mode, c, at);
    row.add_space(16.0f);
    column_swatches(row, form, c);
    row.add_space(16.0f);
    column_buttons(row, form, c);
  });
}

}  // namespace corvanthel_ui::color_picker_ui
