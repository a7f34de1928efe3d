// The dispatch to each kind's editor and the controls every editor shares: the slider column
// with its rounding and commit rule, the colour reader and writer, the swatch and the gradient
// strip, the channel tables and picker.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "corvanthel_base/panic.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_ui/adjust_editors.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "dock/adjust_editors/declared.hpp"
#include "widgets/dropdown.hpp"

namespace corvanthel_ui::adjust_editors {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace pd = corvanthel_engine::params;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns a 0 to 1 component into a byte, with NaN and infinities becoming 0. 0.5 gives 127.5, which
// rounds to 128.
std::uint8_t byte_of(float v) {
  const float c = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
  return std::uint8_t(std::min(255.0f, std::round(c * 255.0f)));
}

// An empty key marks the composite channel, and the picker's index counts into these tables. The
// curves editor treats index 0 as the main view, so the first entry matters.
constexpr Channel kCmyk[] = {{"", "CMYK"},
                             {"cyan", "Cyan"},
                             {"magenta", "Magenta"},
                             {"yellow", "Yellow"},
                             {"black", "Black"}};
// No composite entry here: lightness comes first and has a real key.
constexpr Channel kLab[] = {{"lightness", "Lightness"}, {"a", "a"}, {"b", "b"}};
constexpr Channel kGray[] = {{"", "Gray"}};
constexpr Channel kRgbChannels[] = {
    {"", "RGB"}, {"red", "Red"}, {"green", "Green"}, {"blue", "Blue"}};

}  // namespace

namespace {

// One row per kind with an editor; every row adapts its editor to one signature.
struct EditorRow {
  std::string_view kind;
  Edit (*draw)(uik::Ui&, json::Object&, const EditorContext&);
};

// Both has_editor and editor search this table, so adding a row is enough to make a kind known to
// both. The rows pass on just the part of the context their editor takes.
constexpr EditorRow kEditorRows[] = {
    {"levels",
     [](uik::Ui& ui, json::Object& p, const EditorContext& c) { return levels(ui, p, c); }},
    {"brightnessContrast",
     [](uik::Ui& ui, json::Object& p, const EditorContext&) { return brightness_contrast(ui, p); }},
    {"exposure",
     [](uik::Ui& ui, json::Object& p, const EditorContext&) { return exposure(ui, p); }},
    {"posterize",
     [](uik::Ui& ui, json::Object& p, const EditorContext&) { return posterize(ui, p); }},
    {"threshold",
     [](uik::Ui& ui, json::Object& p, const EditorContext& c) { return threshold(ui, p, c); }},
    {"vibrance",
     [](uik::Ui& ui, json::Object& p, const EditorContext&) { return vibrance(ui, p); }},
    {"colorBalance", [](uik::Ui& ui, json::Object& p,
                        const EditorContext& c) { return color_balance(ui, p, c.id); }},
    {"blackWhite",
     [](uik::Ui& ui, json::Object& p, const EditorContext&) { return black_white(ui, p); }},
    {"photoFilter", [](uik::Ui& ui, json::Object& p,
                       const EditorContext& c) { return photo_filter(ui, p, c.id); }},
    {"channelMixer", [](uik::Ui& ui, json::Object& p,
                        const EditorContext& c) { return channel_mixer(ui, p, c.id); }},
    {"gradientMap",
     [](uik::Ui& ui, json::Object& p, const EditorContext& c) { return gradient_map(ui, p, c); }},
    {"curves",
     [](uik::Ui& ui, json::Object& p, const EditorContext& c) { return curves(ui, p, c); }},
    {"hueSaturation", [](uik::Ui& ui, json::Object& p,
                         const EditorContext& c) { return hue_saturation(ui, p, c.id); }},
};

}  // namespace

// Builds the command id from the kind: "curves" gives "image.adjustments.curves". An unknown
// command panics here, so a kind that an editor passes in has to match a registered command.
const pd::Decl& declared(std::string_view kind, std::string_view key) {
  const std::string id = "image.adjustments." + std::string(kind);
  const corvanthel_engine::CommandSpec* spec = corvanthel_engine::commands::find(id);
  if (spec == nullptr) corvanthel_base::panic("no adjustment command `" + id + "`");
  return pd::find(spec->decls, key);
}

bool has_editor(std::string_view kind) {
  return std::ranges::find(kEditorRows, kind, &EditorRow::kind) != std::end(kEditorRows);
}

// Params that are not an object are replaced by an empty one before the kind is looked up, so the
// editors can rely on having an object. A kind without a row draws nothing and returns an empty
// Edit.
Edit editor(uik::Ui& ui, std::string_view kind, json::Value& params, const EditorContext& context) {
  if (!params.is_object()) params = json::Value(json::Object{});
  const auto row = std::ranges::find(kEditorRows, kind, &EditorRow::kind);
  if (row == std::end(kEditorRows)) return {};
  return row->draw(ui, params.as_object(), context);
}

// Overwrites just the positions that hold a number, so the caller fills `values` with its
// fallbacks first. With {100, 0, 0, 0} and a stored list of 80 and a string, the result is {80, 0,
// 0, 0}. Extra list items are ignored.
void nums(const json::Object& params, std::string_view key, std::span<float> values) {
  const json::Value* v = params.find(key);
  if (v == nullptr || !v->is_array()) return;
  const json::Array& list = v->as_array();
  for (std::size_t i = 0; i < values.size() && i < list.size(); ++i)
    if (list[i].is_number())
      values[i] = float(list[i].kind() == json::Kind::Float ? list[i].as_float()
                        : list[i].kind() == json::Kind::Int ? double(list[i].as_int())
                                                            : double(list[i].as_uint()));
}

// Edits the caller's value and leaves saving to the caller, which suits numbers stored together in
// one list. A track of fewer than two colours gives the plain slider.
Edit track_row(uik::Ui& ui, std::string_view id, std::string_view label, float& value, float min,
               float max, std::string_view unit, std::span<const uik::Color32> track) {
  // NaN and infinities become min. `before` is taken after this, so clamping alone does not count
  // as an edit, though the caller keeps the clamped value.
  value = std::clamp(std::isfinite(value) ? value : min, min, max);
  const float before = value;
  const uik::Response r =
      ui.push_id(id, [&](uik::Ui& inner) {
          if (track.size() >= 2)
            return widgets::slider_row(inner, label, value, {min, max}, unit, track);
          return widgets::slider_row(inner, label, value, {min, max}, unit);
        }).inner;
  const bool changed = r.changed() && value != before;
  return flags_of(changed, r.dragged(), r.drag_stopped());
}

// Writes the flag when the box is clicked and not otherwise, so a default stays out of params
// until then. A click has no drag phase, so it is changed and committed at once.
Edit toggle_box(uik::Ui& ui, json::Object& params, const pd::Decl& flag, std::string_view label) {
  bool on = pd::read_flag(json::Value(params), flag);
  const bool before = on;
  (void)widgets::checkbox(ui, on, label);
  if (on == before) return {};
  params.insert_or_assign(flag.key, on);
  return {true, true};
}

// Ranges of up to 10 keep two decimals and wider ones keep whole numbers. Gamma, 0.01 to 9.99,
// stores 1.2345 as 1.23; brightness, -150 to 150, stores 12.6 as 13.
double rounded_for(double value, float min, float max) {
  if (double(max) - double(min) <= 10.0) return std::round(value / 0.01) * 0.01;
  return std::round(value);
}

// The commit rule shared by the slider rows: a drag gives changed without commit until it stops,
// while a change made without dragging commits at once. The stopping frame commits even if the
// value did not move in it.
Edit flags_of(bool changed, bool dragging, bool drag_stopped) {
  return {changed, drag_stopped || (changed && !dragging)};
}

// For rows that each have a key of their own. Every value is read through the command's
// declaration, so each row's key must be declared for `kind`. A stored value outside the row's
// range is shown clamped but is not rewritten until the slider moves.
Edit sliders(uik::Ui& ui, json::Object& params, std::string_view kind,
             std::span<const SliderSpec> rows) {
  Edit out;
  for (const SliderSpec& row : rows) {
    float v = std::clamp(pd::read_number(json::Value(params), declared(kind, row.key)), row.min,
                         row.max);
    const float before = v;
    const uik::Response r =
        ui.push_id(row.key, [&](uik::Ui& inner) {
            return widgets::slider_row(inner, row.label, v, {row.min, row.max}, row.unit);
          }).inner;
    const bool changed = r.changed() && v != before;
    if (changed)
      params.insert_or_assign(std::string(row.key), rounded_for(double(v), row.min, row.max));
    out |= flags_of(changed, r.dragged(), r.drag_stopped());
  }
  return out;
}

Rgb rgb_of(const json::Object& params, std::string_view key, const Rgb& fallback) {
  const json::Value* v = params.find(key);
  return v == nullptr ? fallback : rgb_of(*v, fallback);
}

// Accepts hex text or a list of numbers. Text needs six hex digits after any leading #, and
// further characters are ignored: "#ff8000cc" gives 1, about 0.502, and 0. One bad digit rejects
// the whole text. A list is taken as it stands, without scaling, and missing or non-numeric
// components keep the fallback's.
Rgb rgb_of(const json::Value& value, const Rgb& fallback) {
  const json::Value* v = &value;
  if (v->is_string()) {
    std::string_view text = v->as_string();
    while (text.starts_with('#')) text.remove_prefix(1);
    if (text.size() < 6) return fallback;
    Rgb out{};
    for (std::size_t i = 0; i < 3; ++i) {
      const int hi = hex_digit(text[2 * i]);
      const int lo = hex_digit(text[2 * i + 1]);
      if (hi < 0 || lo < 0) return fallback;
      out[i] = float(hi * 16 + lo) / 255.0f;
    }
    return out;
  }
  if (v->is_array()) {
    Rgb out = fallback;
    const json::Array& list = v->as_array();
    for (std::size_t i = 0; i < 3 && i < list.size(); ++i)
      if (list[i].is_number())
        out[i] = float(list[i].kind() == json::Kind::Float ? list[i].as_float()
                       : list[i].kind() == json::Kind::Int ? double(list[i].as_int())
                                                           : double(list[i].as_uint()));
    return out;
  }
  return fallback;
}

std::string hex_of(const Rgb& rgb) {
  return fmt::format("#{:02x}{:02x}{:02x}", byte_of(rgb[0]), byte_of(rgb[1]), byte_of(rgb[2]));
}

uik::Color32 color32_of(const Rgb& rgb) {
  return uik::Color32::from_rgb(byte_of(rgb[0]), byte_of(rgb[1]), byte_of(rgb[2]));
}

// Starts from the colour rounded to bytes, so `before` and the widget's value begin equal and a
// finer stored colour is left untouched unless a new one is picked. The pick is stored as whole
// bytes over 255, so hex_of gives back the same bytes.
Edit color_button(uik::Ui& ui, Rgb& rgb) {
  const uik::Color32 shown = color32_of(rgb);
  uik::Rgba c{float(shown.r) / 255.0f, float(shown.g) / 255.0f, float(shown.b) / 255.0f, 1.0f};
  const uik::Rgba before = c;
  (void)uik::color_edit_button(ui, c, false);
  if (c == before) return {};
  rgb = {float(byte_of(c.r)) / 255.0f, float(byte_of(c.g)) / 255.0f, float(byte_of(c.b)) / 255.0f};
  return {true, true};
}

void gradient_bar(const uik::Painter& painter, uik::Rect rect, uik::Color32 first,
                  uik::Color32 second, bool vertical) {
  auto mesh = std::make_shared<uik::Mesh>();
  const uik::Vec2 corners[4] = {rect.left_top(), rect.right_top(), rect.right_bottom(),
                                rect.left_bottom()};
  for (std::size_t i = 0; i < 4; ++i) {
    // Corners run clockwise from the top left. `first` goes to the bottom pair when vertical and
    // to the left pair otherwise, so both bars beside the curve start at its zero corner.
    const bool at_first = vertical ? (i >= 2) : (i == 0 || i == 3);
    mesh->vertices.push_back({corners[i], {0.0f, 0.0f}, at_first ? first : second});
  }
  mesh->add_triangle(0, 1, 2);
  mesh->add_triangle(0, 2, 3);
  painter.mesh(std::move(mesh));
}

// The keys present in params decide before single_channel does, so CMYK or Lab params win over a
// grey document. The spans point at static tables and stay valid while params are edited.
std::span<const Channel> channels_for(const json::Object& params, bool single_channel) {
  if (params.contains("cyan") || params.contains("black")) return kCmyk;
  if (params.contains("a")) return kLab;
  if (single_channel) return kGray;
  return kRgbChannels;
}

// The choice lives in the context's temporary data under `id`, not in params, so picking a channel
// is not an edit.
std::size_t channel_picker(uik::Ui& ui, uik::Id id, std::span<const Channel> channels,
                           std::string_view label) {
  uik::Context ctx = ui.ctx();
  std::size_t chosen = ctx.data().get_temp<std::size_t>(id).value_or(0);
  // The list can shrink between frames: Black, index 4 of CMYK, is out of range for the four RGB
  // entries and falls back to the first.
  if (chosen >= channels.size()) chosen = 0;
  ui.horizontal([&](uik::Ui& row) {
    row.add(uik::Label(std::string(i18n::t(label))));
    std::vector<widgets::DropdownEntry> entries;
    for (std::size_t i = 0; i < channels.size(); ++i)
      entries.push_back({channels[i].label, {}, i == chosen});
    if (const auto picked = widgets::dropdown_entries(
            row, fmt::format("adj-channel-{}", id.value()), entries, 110.0f))
      chosen = *picked;
  });
  ctx.data().insert_temp(id, chosen);
  return chosen;
}

// ---- the slider-column editors ----

Edit brightness_contrast(uik::Ui& ui, json::Object& params) {
  bool legacy = pd::read_flag(json::Value(params), declared("brightnessContrast", "legacy"));
  // The lower limit of contrast depends on the legacy flag as read before the checkbox is drawn,
  // so a click changes the slider's range on the next frame.
  const SliderSpec rows[] = {{"brightness", "Brightness", -150.0f, 150.0f, ""},
                             {"contrast", "Contrast", legacy ? -100.0f : -50.0f, 100.0f, ""}};
  Edit out = sliders(ui, params, "brightnessContrast", rows);
  const bool before = legacy;
  (void)widgets::checkbox(ui, legacy, "Use Legacy");
  if (legacy != before) {
    params.insert_or_assign("legacy", legacy);
    // Leaving legacy mode narrows the range, so a contrast of -80 is raised to -50. Entering it
    // widens the range and needs no adjustment.
    if (!legacy) {
      const pd::Decl& contrast = declared("brightnessContrast", "contrast");
      params.insert_or_assign(
          contrast.key, double(std::max(pd::read_number(json::Value(params), contrast), -50.0f)));
    }
    return {true, true};
  }
  return out;
}

Edit exposure(uik::Ui& ui, json::Object& params) {
  // Offset spans 1 and gamma 9.98, so rounded_for stores both in hundredths. Gamma starts at 0.01,
  // which keeps zero out of reach.
  static constexpr SliderSpec kRows[] = {{"exposure", "Exposure", -20.0f, 20.0f, ""},
                                         {"offset", "Offset", -0.5f, 0.5f, ""},
                                         {"gamma", "Gamma Correction", 0.01f, 9.99f, ""}};
  return sliders(ui, params, "exposure", kRows);
}

Edit posterize(uik::Ui& ui, json::Object& params) {
  // A span of 253 makes the stored level count a whole number, and the slider goes no lower than
  // 2.
  static constexpr SliderSpec kRows[] = {{"levels", "Levels", 2.0f, 255.0f, ""}};
  return sliders(ui, params, "posterize", kRows);
}

Edit vibrance(uik::Ui& ui, json::Object& params) {
  static constexpr SliderSpec kRows[] = {{"vibrance", "Vibrance", -100.0f, 100.0f, "%"},
                                         {"saturation", "Saturation", -100.0f, 100.0f, "%"}};
  return sliders(ui, params, "vibrance", kRows);
}

}  // namespace corvanthel_ui::adjust_editors
