// The body of a generated command form: one row per field of the grammar in its order, each
// reading its value from the dialog's map, drawing its widget and writing the value back, then
// the note and the Preview box.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "corvanthel_ui/filter_dialog.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/dialog_fields.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::filter_dialog {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

constexpr float kLogFieldWidth = 74.0f;
constexpr float kChoiceWidth = 170.0f;
constexpr float kIntWidth = 80.0f;
constexpr float kTextChoiceWidth = 260.0f;
constexpr float kTextWidth = 200.0f;
constexpr float kCellWidth = 44.0f;

// JSON may hold the same number as Int, UInt or Float, so all three are accepted. A missing key
// (null) or a value of another kind gives nullopt, and the callers turn that into their own
// default.
std::optional<double> number_in(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  switch (v->kind()) {
    case json::Kind::Int: return double(v->as_int());
    case json::Kind::UInt: return double(v->as_uint());
    case json::Kind::Float: return v->as_float();
    default: return std::nullopt;
  }
}

// The unit a range field shows after its number.
std::string_view suffix_of(std::string_view command, const Param& p) {
  // Tested first, so a pixel parameter that is also named amount or angle still shows px.
  if (is_pixel_param(command, p.name)) return "px";
  if (p.name == "amount" && p.max <= 500.0f) return "%";
  if (p.name == "angle") return "\u00b0";
  return {};
}

void form_label(uik::Ui& ui, const std::string& text) { ui.add(uik::Label(text)); }

// Writes `value` as the map's `key` unless it holds it already: a form drawn without input
// leaves its map as it was, without rewriting every field each frame.
void store(json::Object& map, const std::string& key, json::Value value) {
  if (const json::Value* now = map.find(key); now != nullptr && *now == value) return;
  map.insert_or_assign(key, std::move(value));
}

// The map's number wins over the parameter's fallback. The result is stored even when nothing was
// touched, so one drawing is enough to put the default into an empty map.
void range_row(uik::Ui& ui, std::string_view command, const Param& p, const std::string& name,
               json::Object& map) {
  const auto given = number_in(map.find(p.name));
  float v = given ? float(*given) : p.fallback;
  const std::string_view suffix = suffix_of(command, p);
  const widgets::ValueRange range{p.min, p.max};
  // With min 0.1 and max 1000 the ratio is 10000 and the slider is logarithmic; with 1 and 100 it
  // is 100 and stays linear. Testing min first keeps zero and negative limits away from both the
  // division and the logarithm.
  if (p.min > 0.0f && p.max / p.min > 500.0f) {
    // A range over several orders of magnitude: the slider moves along the logarithm.
    ui.horizontal([&](uik::Ui& row) {
      form_label(row, name);
      (void)widgets::value_field(row, v, range, suffix, kLogFieldWidth);
    });
    // The clamp keeps the logarithm finite when v is zero or negative. It affects only the
    // slider's position, not v itself.
    float position = std::log(std::clamp(v, p.min, p.max));
    const float before = position;
    (void)widgets::slider(ui, position, {std::log(p.min), std::log(p.max)});
    // Converted back only after the slider moved: exp(log(v)) can differ from v in the last bits,
    // and a clamped position would otherwise replace v merely by being drawn.
    if (position != before) v = std::exp(position);
    ui.add_space(4.0f);
  } else {
    (void)widgets::slider_row(ui, name, v, range, suffix);
  }
  store(map, p.name, held(double(v), p.decimals));
}

// A missing or non-string value falls back to the first option, or to an empty string when there
// are no options. A stored string that matches no option is kept, and no entry is marked as
// current.
void choice_row(uik::Ui& ui, std::string_view command, const Param& p, const std::string& name,
                json::Object& map) {
  const json::Value* given = map.find(p.name);
  std::string current = given != nullptr && given->is_string()
                            ? given->as_string()
                            : (p.options.empty() ? std::string() : p.options.front());
  // The entries refer to these strings, so labels is filled completely before the first entry is
  // made and must live until the dropdown has been drawn.
  std::vector<std::string> labels;
  labels.reserve(p.options.size());
  for (const std::string& o : p.options) labels.push_back(label(o));
  std::vector<widgets::DropdownEntry> entries;
  entries.reserve(p.options.size());
  for (std::size_t i = 0; i < p.options.size(); ++i)
    entries.push_back({labels[i], {}, p.options[i] == current});
  ui.horizontal([&](uik::Ui& row) {
    form_label(row, name);
    // The pick is an index into entries, which follow the order of p.options. The map therefore
    // receives the raw option, not its translated label.
    if (const auto picked = widgets::dropdown_entries(
            row, fmt::format("flt-{}-{}", command, p.name), entries, kChoiceWidth))
      current = p.options[*picked];
  });
  store(map, p.name, std::move(current));
}

// Edits the integer through a float, which is exact for whole numbers up to 16777216, far beyond
// the limits of the field.
void int_row(uik::Ui& ui, const Param& p, const std::string& name, json::Object& map) {
  const auto given = number_in(map.find(p.name));
  float v = given ? float(*given) : float(p.integer);
  ui.horizontal([&](uik::Ui& row) {
    form_label(row, name);
    (void)widgets::value_field(row, v, {-30000.0f, 30000.0f}, "", kIntWidth);
  });
  // Casting NaN or infinity to an integer is undefined, so these become 0. Halves round away from
  // zero: 2.5 gives 3 and -2.5 gives -3.
  const double kept = std::isfinite(v) ? std::round(double(v)) : 0.0;
  store(map, p.name, json::Value(std::int64_t(kept)));
}

// Draws a dropdown if the map's "__choices" object has an array under this parameter's name,
// otherwise a free text field. A current text that is not in the list stays until another entry is
// picked.
void text_row(uik::Ui& ui, std::string_view command, const Param& p, json::Object& map) {
  const json::Value* given = map.find(p.name);
  std::string text = given != nullptr && given->is_string() ? given->as_string() : std::string();
  const json::Value* choices = map.find("__choices");
  // This points into the map, so the map must not change before the row is drawn; the write comes
  // after it.
  const json::Value* list =
      choices != nullptr && choices->is_object() ? choices->as_object().find(p.name) : nullptr;
  ui.horizontal([&](uik::Ui& row) {
    form_label(row, label(p.name));
    if (list != nullptr && list->is_array()) {
      // Non-string items are dropped here, before the entries are built, so a picked index fits
      // values directly.
      std::vector<std::string> values;
      for (const json::Value& v : list->as_array())
        if (v.is_string()) values.push_back(v.as_string());
      std::vector<widgets::DropdownEntry> entries;
      for (const std::string& v : values)
        entries.push_back(
            {v.empty() ? std::string_view("\u2014") : std::string_view(v), {}, v == text});
      if (const auto picked = widgets::dropdown_entries(
              row, fmt::format("flt-{}-{}", command, p.name), entries, kTextChoiceWidth))
        text = values[*picked];
    } else {
      row.push_id(p.name, [&](uik::Ui& field) {
        field.add(uik::TextEdit::singleline(text).with_desired_width(kTextWidth));
      });
    }
  });
  // Empty text is represented by the absence of the key, and it is read back as an empty string on
  // the next drawing.
  if (text.empty())
    map.erase(p.name);
  else
    map.insert_or_assign(p.name, std::move(text));
}

// The map holds a zero-based document number, or -1 for none. Numbers are handled as strings while
// the row is drawn, so that finding the current entry is a plain comparison.
void doc_row(uik::Ui& ui, std::string_view command, const Param& p, json::Object& map) {
  const json::Value* given = map.find(p.name);
  std::string current = "-1";
  if (given != nullptr && given->kind() == json::Kind::Int)
    current = std::to_string(given->as_int());
  else if (given != nullptr && given->kind() == json::Kind::UInt)
    current = std::to_string(given->as_uint());
  // values and shown grow in step, with None in front. Picking the second document is entry 2,
  // whose value is "1", so 1 is stored.
  std::vector<std::string> values{"-1"};
  std::vector<std::string> shown{"None"};
  if (const json::Value* docs = map.find("__docs"); docs != nullptr && docs->is_array()) {
    std::size_t i = 0;
    for (const json::Value& d : docs->as_array()) {
      if (!d.is_string()) continue;
      values.push_back(std::to_string(i++));
      shown.push_back(d.as_string());
    }
  }
  std::vector<widgets::DropdownEntry> entries;
  for (std::size_t i = 0; i < values.size(); ++i)
    entries.push_back({shown[i], {}, values[i] == current});
  ui.horizontal([&](uik::Ui& row) {
    form_label(row, label(p.name));
    if (const auto picked = widgets::dropdown_entries(
            row, fmt::format("flt-{}-{}", command, p.name), entries, kChoiceWidth))
      current = values[*picked];
  });
  std::int64_t index = -1;
  const auto [end, ec] = std::from_chars(current.data(), current.data() + current.size(), index);
  // The whole string must parse. A number too large for int64 and any negative one end up as -1,
  // while an index past the last document is kept although no entry shows it.
  if (ec != std::errc() || end != current.data() + current.size() || index < 0) index = -1;
  map.insert_or_assign(p.name, json::Value(index));
}

// The stored array is fitted to p.count cells: missing or non-numeric items become 0 and surplus
// ones are dropped. It is written back as exactly p.count integers.
void grid_row(uik::Ui& ui, std::string_view command, const Param& p, json::Object& map) {
  std::vector<float> cells(p.count, 0.0f);
  if (const json::Value* given = map.find(p.name); given != nullptr && given->is_array()) {
    const json::Array& list = given->as_array();
    for (std::size_t i = 0; i < cells.size() && i < list.size(); ++i)
      cells[i] = float(number_in(&list[i]).value_or(0.0));
  }
  form_label(ui, label(p.name));
  // The row length is the rounded square root: 25 cells give 5 rows of 5, and 10 cells give rows
  // of 3, 3, 3 and 1. The minimum of 1 keeps the loop's step from being zero.
  const std::size_t side =
      std::max<std::size_t>(1, std::size_t(std::llround(std::sqrt(double(p.count)))));
  ui.push_id(fmt::format("flt-grid-{}-{}", command, p.name), [&](uik::Ui& grid) {
    for (std::size_t start = 0; start < cells.size(); start += side) {
      grid.horizontal([&](uik::Ui& row) {
        for (std::size_t i = start; i < std::min(cells.size(), start + side); ++i)
          row.push_id(std::uint64_t(i), [&](uik::Ui& cell) {
            (void)widgets::value_field(cell, cells[i], {-999.0f, 999.0f}, "", kCellWidth);
          });
      });
    }
  });
  json::Array out;
  out.reserve(cells.size());
  for (float c : cells)
    out.emplace_back(std::int64_t(std::isfinite(c) ? std::round(double(c)) : 0.0));
  map.insert_or_assign(p.name, std::move(out));
}

// Returns copies of the names, so the list stays valid while the rows change the map.
std::vector<std::string> skipped(json::Object& map) {
  std::vector<std::string> out;
  if (const json::Value* skip = widgets::read_form(map, widgets::kDialogFields).skip;
      skip != nullptr && skip->is_array())
    for (const json::Value& v : skip->as_array())
      if (v.is_string()) out.push_back(v.as_string());
  return out;
}

}  // namespace

void body(uik::Ui& ui, json::Object& map) {
  const FormFields& form = map_form(map);
  const json::Value* command_value = map.find("__command");
  // Copied, because the rows insert into and erase from the map while this is still needed.
  const std::string command = command_value != nullptr && command_value->is_string()
                                  ? command_value->as_string()
                                  : std::string();
  const std::vector<std::string> skip = skipped(map);
  const json::Value* lens_before = map.find("lens");
  // The lens as it was before any row ran, kept for the comparison after the loop. An absent lens
  // counts as empty.
  const std::string lens =
      lens_before != nullptr && lens_before->is_string() ? lens_before->as_string() : std::string();
  for (std::size_t i = 0; i < form.fields.size(); ++i) {
    const Param& p = form.fields[i];
    const std::string& name = form.labels[i];
    // A skipped field is neither drawn nor stored, so its value in the map stays untouched.
    if (std::ranges::find(skip, p.name) != skip.end()) continue;
    switch (p.kind) {
      case Kind::Range: range_row(ui, command, p, name, map); break;
      case Kind::Choice:
        // Such a choice is edited as text, so emptying it removes the key instead of falling back
        // to the first option.
        if (is_colour_text(p))
          text_row(ui, command, p, map);
        else
          choice_row(ui, command, p, name, map);
        break;
      case Kind::Bool: {
        const json::Value* given = map.find(p.name);
        bool on = given != nullptr && given->is_bool() ? given->as_bool() : p.flag;
        (void)widgets::checkbox(ui, on, name);
        store(map, p.name, on);
        break;
      }
      case Kind::Int: int_row(ui, p, name, map); break;
      case Kind::Text: text_row(ui, command, p, map); break;
      case Kind::Doc: doc_row(ui, command, p, map); break;
      case Kind::IntGrid: grid_row(ui, command, p, map); break;
      case Kind::Json: break;
    }
  }
  if (command == "filter.lensCorrection") {
    // Choosing a lens applies its measured profile.
    const json::Value* now = map.find("lens");
    // Going from lens A to B, or from none to A, sets the profile; an unchanged or cleared lens
    // leaves it alone. Running after the loop, this overrides a profile stored by a row in the
    // same frame.
    if (now != nullptr && now->is_string() && !now->as_string().empty() && now->as_string() != lens)
      map.insert_or_assign("profile", "measured");
  }
  if (const json::Value* note = map.find("__note"); note != nullptr && note->is_string()) {
    ui.add_space(4.0f);
    ui.add(uik::Label(note->as_string()));
  }
  // The box appears only if the map already holds a boolean under this key; without one, none is
  // drawn or added.
  if (const json::Value* preview = map.find("__preview");
      preview != nullptr && preview->is_bool()) {
    bool on = preview->as_bool();
    ui.add_space(4.0f);
    (void)widgets::checkbox(ui, on, "Preview");
    store(map, "__preview", on);
  }
}

}  // namespace corvanthel_ui::filter_dialog
