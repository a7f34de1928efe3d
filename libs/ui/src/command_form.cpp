// The body of a plain command form: one row per field of the dialog's parameters, a label and
// an editor chosen by the field's JSON kind, each edit written back in that kind.
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "arrange.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "dropdown.hpp"

namespace corvanthel_ui::view_cmds {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

constexpr float kColumnGap = 12.0f;
constexpr float kRowGap = 6.0f;
constexpr float kChoiceWidth = 200.0f;

void append_utf8(std::string& out, const icu::UnicodeString& s) { s.toUTF8String(out); }

// The texts of `choices` (other items skipped).
std::vector<std::string> choice_texts(const json::Value& choices) {
  std::vector<std::string> texts;
  if (!choices.is_array()) return texts;
  for (const json::Value& v : choices.as_array())
    if (v.is_string()) texts.push_back(v.as_string());
  return texts;
}

// One field's editor; the edited value in the field's kind.
json::Value field_editor(uik::Ui& ui, std::string_view key, const json::Value& value,
                         const json::Value* choices) {
  switch (value.kind()) {
    case json::Kind::Bool: {
      bool on = value.as_bool();
      ui.checkbox(on, label_of(key));
      return json::Value(on);
    }
    case json::Kind::Float:
    case json::Kind::UInt:
      if (value.kind() == json::Kind::Float ||
          value.as_uint() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        // A whole number past the signed range is edited as a float from here on.
        double v = value.kind() == json::Kind::Float ? value.as_float() : double(value.as_uint());
        ui.add(uik::DragValue(v).with_speed(0.5));
        return json::Value(v);
      }
      [[fallthrough]];
    case json::Kind::Int: {
      // Edited through a double, as the drag field holds one, and rounded back to a whole
      // number within the signed range.
      double v = value.kind() == json::Kind::Int ? double(value.as_int()) : double(value.as_uint());
      ui.add(uik::DragValue(v).with_decimals(0));
      constexpr double kLimit = 9.2e18;
      const double kept = std::isfinite(v) ? std::clamp(std::round(v), -kLimit, kLimit) : 0.0;
      return json::Value(std::int64_t(kept));
    }
    case json::Kind::String: {
      std::string text = value.as_string();
      if (choices != nullptr && choices->is_array()) {
        const std::vector<std::string> texts = choice_texts(*choices);
        std::vector<widgets::DropdownEntry> entries;
        for (const std::string& t : texts) entries.push_back({t, {}, t == text});
        if (const auto picked = widgets::dropdown_entries(
                ui, std::string("form-") + std::string(key), entries, kChoiceWidth))
          text = texts[*picked];
      } else {
        ui.push_id(key, [&](uik::Ui& field) { field.text_edit_singleline(text); });
      }
      return json::Value(std::move(text));
    }
    default: return value;
  }
}

}  // namespace

std::string label_of(std::string_view key) {
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(key.data(), std::int32_t(key.size())));
  std::string english;
  for (std::int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    const std::int32_t next = text.moveIndex32(i, 1);
    if (i == 0) {
      // The full mapping: one character may become several.
      icu::UnicodeString first(text, 0, next);
      append_utf8(english, first.toUpper(icu::Locale::getRoot()));
    } else if (u_isUUppercase(c)) {
      english += ' ';
      append_utf8(english, icu::UnicodeString(u_tolower(c)));
    } else {
      append_utf8(english, icu::UnicodeString(c));
    }
    i = next;
  }
  return std::string(i18n::t(english));
}

void form_body(uik::Ui& ui, json::Object& params) {
  const json::Value* found = params.find("__choices");
  const json::Value choices = found != nullptr ? *found : json::Value();
  std::vector<std::string> keys;
  for (const auto& [key, value] : params)
    if (!key.starts_with("__")) keys.push_back(key);
  std::ranges::sort(keys);
  // The label column is as wide as its widest label.
  const uik::FontId font = ui.text_style_font(uik::TextStyle::Body);
  std::vector<std::string> labels;
  float column = 0.0f;
  for (const std::string& key : keys) {
    const json::Value* v = params.find(key);
    const bool labelled = v->is_number() || v->is_string();
    labels.push_back(labelled ? label_of(key) : std::string());
    if (labelled)
      column =
          std::max(column, ui.ctx().layout(labels.back(), font, uik::Color32::white())->size().x);
  }
  ui.scope([&](uik::Ui& grid) {
    grid.spacing_mut().item_spacing.y = kRowGap;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const json::Value value = *params.find(keys[i]);
      if (value.is_null() || value.is_array() || value.is_object()) continue;
      const json::Value* field_choices =
          choices.is_object() ? choices.as_object().find(keys[i]) : nullptr;
      json::Value edited;
      grid.horizontal([&](uik::Ui& row) {
        row.spacing_mut().item_spacing.x = kColumnGap;
        const auto [cell, response] =
            row.allocate_exact_size({column, row.spacing().interact_size.y}, uik::Sense::hover());
        (void)response;
        if (!labels[i].empty())
          row.painter().text({cell.min.x, cell.center().y}, uik::Align2::left_center(), labels[i],
                             font, row.visuals().text_color());
        edited = field_editor(row, keys[i], value, field_choices);
      });
      params.insert_or_assign(keys[i], std::move(edited));
    }
  });
}

}  // namespace corvanthel_ui::view_cmds
