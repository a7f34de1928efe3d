// The colour picker dialog of a command.
#include "corvanthel_ui/color_picker_ui.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_ui/vector_ui.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"

namespace corvanthel_ui::color_picker_ui {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

namespace {

// Gives 0 to 15, or -1 for a character that is not a hex digit; `parse` takes -1 as a reason to
// reject the whole text.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#rrggbb" as 0..1 components; black for anything else.
uik::Rgba parse(const json::Value* v) {
  // Every failed check returns this untouched value, so a bad digit late in the text never leaves
  // a half-read colour.
  uik::Rgba out{0, 0, 0, 1};
  if (v == nullptr || !v->is_string()) return out;
  const std::string& t = v->as_string();
  if (t.size() != 7 || t[0] != '#') return out;
  float c[3];
  for (int i = 0; i < 3; ++i) {
    // Channel i has its two digits at 1 + 2i and 2 + 2i: in "#ff8000" green (i = 1) reads "80",
    // which is 8 * 16 + 0 = 128, or about 0.502.
    const int hi = hex_digit(t[std::size_t(1 + 2 * i)]), lo = hex_digit(t[std::size_t(2 + 2 * i)]);
    if (hi < 0 || lo < 0) return out;
    c[i] = float(hi * 16 + lo) / 255.0f;
  }
  return {c[0], c[1], c[2], 1};
}

}  // namespace

std::uint64_t open_for_command(UiState& ui, std::string title, const std::array<float, 3>& rgb,
                               std::string_view command, const json::Object& params) {
  // The dialog's keys go in after the copy, so they replace entries of the same name in `params`;
  // a "color" given there yields to `rgb`.
  json::Object fields = params;
  fields.insert_or_assign("__colorPicker", true);
  fields.insert_or_assign("__label", std::move(title));
  fields.insert_or_assign("__command", std::string(command));
  fields.insert_or_assign("color", vector_ui::hex({rgb[0], rgb[1], rgb[2], 1.0f}));
  return ui.open_dialog(DialogKind::Command, std::move(fields));
}

void body(uik::Ui& ui, json::Object& fields) {
  // The colour lives in the fields between frames as text and is read afresh each time; it is
  // written back only when the picker reports a change.
  uik::Rgba color = parse(fields.find("color"));
  if (uik::color_picker(ui, color, false))
    fields.insert_or_assign("color", vector_ui::hex({color.r, color.g, color.b, 1.0f}));
  ui.add_space(8.0f);
  ui.horizontal([&](uik::Ui& row) {
    // The buttons only record the outcome; neither runs the command here.
    if (widgets::secondary_button(row, i18n::t("OK"), 80.0f).clicked())
      fields.insert_or_assign("__outcome", "ok");
    if (widgets::secondary_button(row, i18n::t("Cancel"), 80.0f).clicked())
      fields.insert_or_assign("__outcome", "cancel");
  });
}

}  // namespace corvanthel_ui::color_picker_ui
