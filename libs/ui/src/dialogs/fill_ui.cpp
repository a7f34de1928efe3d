// The Fill dialog: its form, the remembered settings, the rows and the command's parameters.
#include "corvanthel_ui/fill_ui.hpp"
#include "corvanthel_ui/contexts.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "corvanthel_color/blend.hpp"
#include "corvanthel_doc/pattern.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/adjust_editors.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::fill_ui {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace blend = corvanthel_color::blend;

// This one name picks the remembered settings, the declaration that opacity is read by, and the
// command that is run at the end, so the three stay in step.
constexpr std::string_view kCommand = "edit.fill";
// The keys that are saved on confirm and restored when the form is built. A key added here also
// needs a branch in valid(), which refuses names it doesn't know, so its saved value would never
// come back.
constexpr std::string_view kRemembered[] = {
    "contents", "color", "pattern", "colorAdaptation", "mode", "opacity", "preserveTransparency"};

// The first text of each pair is what the form and the command carry, the second is what the user
// reads. body() and params() compare against "color", "pattern" and "contentAware" literally, so a
// renamed value must change there too.
constexpr Choice kContents[] = {{"foreground", "Foreground Color"},
                                {"background", "Background Color"},
                                {"color", "Color…"},
                                {"contentAware", "Content-Aware"},
                                {"pattern", "Pattern"},
                                {"history", "History"},
                                {"black", "Black"},
                                {"gray", "50% Gray"},
                                {"white", "White"}};

// The value names of the modes, kept beside their labels for the life of the program.
struct ModeTable {
  // One shorter than the list of blend modes because the loops start at 1: mode i sits at i - 1,
  // and the mode at index 0 is not offered.
  std::array<std::string, blend::kBlendModeCount - 1> values;
  std::array<Choice, blend::kBlendModeCount - 1> choices;
  ModeTable() {
    for (std::size_t i = 1; i < blend::kBlendModeCount; ++i) {
      const auto mode = blend::kBlendModes[i];
      std::string value(blend::name(mode));
      // Only the first letter is lowered, which gives the form's spelling, such as "normal". The
      // cast matters because tolower is undefined for negative characters.
      value[0] = char(std::tolower(static_cast<unsigned char>(value[0])));
      values[i - 1] = std::move(value);
    }
    // A second pass, since each choice views the text held in `values`. Those strings must be
    // final and stay where they are, so a copied table would still point into the first one.
    for (std::size_t i = 1; i < blend::kBlendModeCount; ++i)
      choices[i - 1] = {values[i - 1], blend::label(blend::kBlendModes[i])};
  }
};
const ModeTable& mode_table() {
  // Built once on first use and kept until the program ends, so the span that modes() hands out
  // stays valid.
  static const ModeTable table;
  return table;
}

const std::string* text_at(const json::Object& form, std::string_view key) {
  // Gives null for a missing key as well as for a value of another type. The pointer looks into
  // the form, so it must not be used after that entry is replaced.
  const json::Value* v = form.find(key);
  return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

bool is_hex_colour(std::string_view text) {
  // Exactly seven characters, so "#12ab9F" passes and "#abc" does not. The size is tested first,
  // which keeps text[0] in range for empty text.
  return text.size() == 7 && text[0] == '#' &&
         std::all_of(text.begin() + 1, text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::span<const corvanthel_doc::Pattern> session_patterns(const DocumentsView& c) {
  return corvanthel_engine::edit_menu_cmds::library_patterns(c.docs.engine);
}

// Whether a remembered value may replace the default of `key`.
bool valid(const DocumentsView& c, std::string_view key, const json::Value& v) {
  if (key == "contents")
    return v.is_string() && std::ranges::any_of(kContents, [&](const Choice& c) {
             return c.value == v.as_string();
           });
  if (key == "color") return v.is_string() && is_hex_colour(v.as_string());
  if (key == "pattern") {
    if (!v.is_string()) return false;
    // A remembered id counts only while the library still has that pattern. Otherwise the form
    // keeps its default, the first pattern.
    return std::ranges::any_of(session_patterns(c), [&](const corvanthel_doc::Pattern& p) {
      return p.id == v.as_string();
    });
  }
  if (key == "colorAdaptation" || key == "preserveTransparency") return v.is_bool();
  if (key == "mode") {
    if (!v.is_string()) return false;
    const auto mode = corvanthel_engine::commands::blend_from_str(v.as_string());
    // Text that names no mode and text that names pass-through are both refused.
    return mode && *mode != blend::BlendMode::PassThrough;
  }
  if (key == "opacity") {
    if (!v.is_number()) return false;
    const double x = v.kind() == json::Kind::Float ? v.as_float()
                     : v.kind() == json::Kind::Int ? double(v.as_int())
                                                   : double(v.as_uint());
    // Both ends are allowed. NaN fails the comparisons and is refused as well.
    return x >= 0.0 && x <= 100.0;
  }
  return false;
}

int hex_pair(std::string_view text, std::size_t at) {
  // Text too short for both digits gives 0, as does any character that is not a hex digit, so a
  // malformed colour still yields a drawable channel.
  if (text.size() < at + 2) return 0;
  int out = 0;
  for (std::size_t i = at; i < at + 2; ++i) {
    const char c = text[i];
    int d = 0;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return 0;
    // For "#1a2B3c", position 1 gives 1 * 16 + 10 = 26 and position 3 gives 2 * 16 + 11 = 43.
    out = out * 16 + d;
  }
  return out;
}

bool flag_or(const json::Object& form, std::string_view key, bool fallback) {
  const json::Value* v = form.find(key);
  return v != nullptr && v->is_bool() ? v->as_bool() : fallback;
}

// A drop-down of `choices` with `current` selected; the value chosen this frame.
std::optional<std::string_view> choose(uik::Ui& ui, std::string_view id,
                                       std::span<const Choice> choices, std::string_view current) {
  std::vector<widgets::DropdownEntry> entries;
  // If `current` matches no choice, no entry is marked as selected.
  for (const Choice& c : choices) entries.push_back({c.label, {}, c.value == current});
  // Entries are in the order of `choices`, so the picked index serves for both. The result views
  // the text behind the choice, and callers copy it into the form.
  if (const auto picked = widgets::dropdown_entries(ui, id, entries, 200.0f))
    return choices[*picked].value;
  return std::nullopt;
}

}  // namespace

std::span<const Choice> contents() { return kContents; }
std::span<const Choice> modes() { return mode_table().choices; }

// Only the presence of the marker set by fields() is tested, not its value.
bool owns(const json::Object& form) { return form.contains("__fill"); }

json::Object fields(const DocumentsView& c) {
  const auto& fg = c.docs.engine.tool.foreground;
  json::Object form{{"__fill", true},
                    {"__command", std::string(kCommand)},
                    {"__label", "Fill"},
                    {"contents", "foreground"},
                    {"color", adjust_editors::hex_of({fg[0], fg[1], fg[2]})},
                    {"colorAdaptation", true},
                    {"mode", "normal"},
                    {"opacity", 100.0},
                    {"preserveTransparency", false}};
  // With an empty library the form has no "pattern" key at all, and its readers allow for that.
  if (const auto patterns = session_patterns(c); !patterns.empty())
    form.insert_or_assign("pattern", patterns.front().id);
  const auto& kept = c.docs.engine.prefs.dialogs;
  // Runs after the defaults are in place, so each remembered value that passes valid() replaces
  // its default, and one bad value does not discard the others.
  if (const auto it = kept.find(kCommand); it != kept.end() && it->second.is_object())
    for (const std::string_view key : kRemembered)
      if (const json::Value* v = it->second.as_object().find(key); v && valid(c, key, *v))
        form.insert_or_assign(std::string(key), *v);
  return form;
}

std::uint64_t open(const EditContext& c) {
  return c.ui.ui_state.open_dialog(DialogKind::Command, fields(c));
}

void label(uik::Ui& ui, std::string_view text) {
  // Each label takes the same width, so the controls after it line up. Rows with a lone checkbox
  // pass empty text just to keep that column.
  const auto [rect, response] = ui.allocate_exact_size({112.0f, 22.0f}, uik::Sense::hover());
  (void)response;
  const Tokens t = paint_util::tokens_of(ui);
  ui.painter().text({rect.max.x - 6.0f, rect.center().y}, uik::Align2::right_center(),
                    std::string(text), uik::FontId{12.0f, uik::FontFamily::proportional()}, t.text);
}

void body(const EditContext& c, uik::Ui& ui, json::Object& form) {
  const std::string* contents_text = text_at(form, "contents");
  // A copy, because a pick below replaces the string in the form. The rest of this call still
  // follows the old choice, and the matching row appears on the next one.
  const std::string contents = contents_text ? *contents_text : "foreground";
  ui.spacing_mut().item_spacing.y = 6.0f;
  ui.horizontal([&](uik::Ui& row) {
    label(row, "Contents:");
    if (auto picked = choose(row, "fill-contents", kContents, contents))
      form.insert_or_assign("contents", std::string(*picked));
  });
  if (contents == "color") {
    ui.horizontal([&](uik::Ui& row) {
      label(row, "Color:");
      const std::string* text = text_at(form, "color");
      const std::string hex = text ? *text : "#000000";
      // Positions 1, 3 and 5 skip the "#". "#ff8000" becomes 1.0, about 0.502 and 0.0.
      adjust_editors::Rgb rgb{float(hex_pair(hex, 1)) / 255.0f, float(hex_pair(hex, 3)) / 255.0f,
                              float(hex_pair(hex, 5)) / 255.0f};
      if (adjust_editors::color_button(row, rgb).changed)
        form.insert_or_assign("color", adjust_editors::hex_of(rgb));
    });
  } else if (contents == "pattern") {
    ui.horizontal([&](uik::Ui& row) {
      label(row, "Custom Pattern:");
      const auto patterns = session_patterns(c);
      // The return leaves only this row's lambda; the blending rows below are still drawn.
      if (patterns.empty()) {
        const Tokens t = paint_util::tokens_of(row);
        row.add(uik::Label("No patterns").text_color(t.text_muted));
        return;
      }
      // All names are collected before any choice views them, because a growing vector moves its
      // strings and would leave earlier views dangling.
      std::vector<std::string> names;
      for (const auto& p : patterns) names.emplace_back(corvanthel_doc::display_name(p.name));
      std::vector<Choice> choices;
      for (std::size_t i = 0; i < patterns.size(); ++i)
        choices.push_back({patterns[i].id, names[i]});
      const std::string* current = text_at(form, "pattern");
      if (auto picked = choose(row, "fill-pattern", choices, current ? *current : ""))
        form.insert_or_assign("pattern", std::string(*picked));
    });
  } else if (contents == "contentAware") {
    ui.horizontal([&](uik::Ui& row) {
      label(row, "");
      bool adapt = flag_or(form, "colorAdaptation", true);
      if (widgets::checkbox(row, adapt, "Color Adaptation").changed())
        form.insert_or_assign("colorAdaptation", adapt);
    });
  }
  ui.add_space(4.0f);
  widgets::section_label(ui, "Blending");
  widgets::hairline(ui);
  ui.horizontal([&](uik::Ui& row) {
    label(row, "Mode:");
    const std::string* mode = text_at(form, "mode");
    if (auto picked = choose(row, "fill-mode", modes(), mode ? *mode : "normal"))
      form.insert_or_assign("mode", std::string(*picked));
  });
  ui.horizontal([&](uik::Ui& row) {
    label(row, "Opacity:");
    // As written, unclamped: the field shows what the form holds.
    float opacity = widgets::read_lent(form, [](const json::Value& given) {
      return corvanthel_engine::params::read_number(given,
                                                    widgets::command_decl(kCommand, "opacity"));
    });
    if (widgets::value_field(row, opacity, {0.0f, 100.0f}, "%", 70.0f).changed()) {
      // Stored as a whole percentage, so 49.6 becomes 50. A result that is not finite is stored as
      // null, which valid() refuses when the dialog is next opened.
      const double rounded = std::round(double(opacity));
      form.insert_or_assign("opacity",
                            std::isfinite(rounded) ? json::Value(rounded) : json::Value());
    }
  });
  ui.horizontal([&](uik::Ui& row) {
    label(row, "");
    bool keep = flag_or(form, "preserveTransparency", false);
    if (widgets::checkbox(row, keep, "Preserve Transparency").changed())
      form.insert_or_assign("preserveTransparency", keep);
  });
}

json::Object params(const json::Object& form) {
  const std::string* contents_text = text_at(form, "contents");
  const std::string contents = contents_text ? *contents_text : "foreground";
  json::Object out{{"contents", contents}};
  // A key the form lacks is left out of the parameters rather than filled with a default.
  const auto copy = [&](std::string_view key) {
    if (const json::Value* v = form.find(key)) out.insert_or_assign(std::string(key), *v);
  };
  for (const std::string_view key : {"mode", "opacity", "preserveTransparency"}) copy(key);
  // The form may hold values for rows that are not showing. With "gray" chosen, a colour kept in
  // the form is not sent.
  if (contents == "contentAware") copy("colorAdaptation");
  if (contents == "pattern") copy("pattern");
  if (contents == "color") copy("color");
  return out;
}

CommandResult confirm(const EditContext& c, const json::Object& form) {
  json::Object kept;
  // Unlike params(), this keeps the keys of hidden rows too, so a colour chosen earlier survives a
  // fill with a pattern. Nothing is checked here, since fields() does that on reading.
  for (const std::string_view key : kRemembered)
    if (const json::Value* v = form.find(key)) kept.insert_or_assign(std::string(key), *v);
  c.docs.engine.prefs.dialogs.insert_or_assign(std::string(kCommand), json::Value(std::move(kept)));
  // Changing the map does not move the revision by itself, so the two steps belong together.
  ++c.docs.engine.prefs_revision;
  // The settings are stored before the command runs, so they are remembered whatever result it
  // returns.
  return c.door.run(kCommand, json::Value(params(form)));
}

}  // namespace corvanthel_ui::fill_ui
