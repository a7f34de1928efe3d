// The kerning entry of the type panels (a text field with the preset list beside it), the
// reading of kerning text, and the labelled numeric rows of the Character and Paragraph sections.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/type_tool.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"

namespace corvanthel_ui::type_tool {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

namespace {

// Each preset goes through parse_kerning when picked, so a new entry must be text which that
// function accepts.
constexpr std::string_view kKerningPresets[] = {"Metrics", "Optical", "0",  "-100", "-75", "-50",
                                                "-25",     "-10",     "-5", "5",    "10",  "25",
                                                "50",      "75",      "100", "200"};

// A decimal number in the usual syntax (sign, digits with a point, exponent), the words for
// infinity and not-a-number included; nothing for any other text, hexadecimal forms among them.
std::optional<double> decimal(const std::string& s) {
  if (s.empty()) return std::nullopt;
  // Looks past a sign, so that "-0x10" is refused as well as "0x10"; strtod would read both.
  const std::size_t at = s[0] == '+' || s[0] == '-' ? 1 : 0;
  if (s.size() > at + 1 && s[at] == '0' && (s[at + 1] == 'x' || s[at + 1] == 'X'))
    return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // The whole text must be used up: "12pt" stops at the "p" and yields nothing.
  if (end != s.c_str() + s.size() || end == s.c_str()) return std::nullopt;
  return v;
}

}  // namespace

// Gives the lower-case word for the two automatic modes, a whole number for numeric text, and
// nothing for the rest. " Optical " becomes "optical" and "-12.5" becomes -13, as halves round
// away from zero.
std::optional<json::Value> parse_kerning(std::string_view text) {
  const std::string trimmed(corvanthel_base::trim_unicode_whitespace(text));
  std::string folded = trimmed;
  for (char& ch : folded)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  if (folded == "metrics" || folded == "optical") return json::Value(folded);
  const std::optional<double> v = decimal(trimmed);
  // Infinity and NaN pass decimal() and are stopped here. The range is tested before rounding, so
  // -1000.4 is refused and not rounded to -1000.
  if (!v || !std::isfinite(*v) || *v < -1000.0 || *v > 10000.0) return std::nullopt;
  return json::Value(std::round(*v));
}

// Returns a value only in the frame where a text is committed or a preset is clicked. Text that
// does not parse gives no result, and the field shows `current` again in the next frame.
std::optional<json::Value> kerning_field(uik::Ui& ui, const std::string& current, float width) {
  uik::Context ctx = ui.ctx();
  const uik::Id id = ui.id().with("type-kerning-field");
  // Typed text is kept in the context's data while the field has focus; without that, `current`
  // would overwrite it in each frame.
  std::string buffer = ctx.data().get_temp<std::string>(id).value_or(current);
  std::optional<json::Value> result;
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 0.0f;
    const uik::Response field = row.add(
        uik::TextEdit::singleline(buffer).with_desired_width(std::max(width - 40.0f, 24.0f)));
    if (field.has_focus()) {
      ctx.data().insert_temp(id, buffer);
    } else {
      ctx.data().remove<std::string>(id);
    }
    // The kept text is already removed when focus is lost, but the local buffer still holds it.
    // Unchanged text is skipped, so just leaving the field reports nothing.
    if (field.lost_focus() &&
        corvanthel_base::trim_unicode_whitespace(buffer) != std::string_view(current))
      result = parse_kerning(buffer);
    uik::ComboBox(id.with("presets"), std::string())
        .with_width(16.0f)
        .with_height(420.0f)
        .show_ui(row, [&](uik::Ui& popup) {
          for (const std::string_view preset : kKerningPresets) {
            // Runs after the text commit, so a clicked preset replaces a result from the same
            // frame.
            if (popup.selectable_label(preset == current, std::string(preset)).clicked()) {
              result = parse_kerning(preset);
              popup.close_menu();
            }
          }
        });
  });
  return result;
}

std::optional<float> num_field(uik::Ui& ui, std::string_view glyph, std::string_view tooltip,
                               float value, std::array<float, 2> range, std::string_view suffix,
                               float width) {
  std::optional<float> changed;
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 4.0f;
    const auto [cell, response] = row.allocate_exact_size({22.0f, 22.0f}, uik::Sense::hover());
    uik::Context ctx = row.ctx();
    const Tokens tokens = Tokens::get(ctx);
    row.painter().text(cell.center(), uik::Align2::center_center(), std::string(glyph),
                       uik::FontId{10.0f, uik::FontFamily::named("semibold")}, tokens.text);
    if (!tooltip.empty()) (void)response.on_hover_text(std::string(tooltip));
    // The edit is made on a local copy; the caller has to store the returned value for it to last.
    float edited = value;
    if (widgets::value_field(row, edited, {range[0], range[1]}, suffix, width).changed())
      changed = edited;
  });
  return changed;
}

}  // namespace corvanthel_ui::type_tool
