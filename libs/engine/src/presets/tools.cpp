// Tool presets and their five commands: listing (optionally for one tool), saving a tool with
// the current brush and colour, selecting (which applies the brush and the foreground colour),
// renaming and deleting, and the reset to the built-in five.
#include "corvanthel_engine/presets/tools.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "corvanthel_base/try.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/brush.hpp"
#include "paint/brush_cmds.hpp"
#include "presets/frame.hpp"
#include "presets/kinds.hpp"

namespace corvanthel_engine::presets::tools {

namespace {

constexpr std::span<const std::string_view> kNoToolMenu{};
constexpr std::string_view kToolList = "tool.presets.list";
constexpr std::string_view kToolNew = "tool.presets.new";
constexpr std::string_view kToolSelect = "tool.presets.select";
constexpr std::string_view kToolEdit = "tool.presets.edit";
constexpr std::string_view kToolReset = "tool.presets.reset";

// The tools whose presets carry the current brush unless they give their own.
constexpr std::array<std::string_view, 15> kPaintingTools = {
    "blur",       "burn",       "brush",       "dodge",        "pencil",
    "eraser",     "smudge",     "sponge",      "healing",      "sharpen",
    "clonestamp", "mixerbrush", "spothealing", "historybrush", "colorreplacement"};

// The keys of a preset's options that selecting it applies: the brush (as "tools.setBrush" takes
// it) and the foreground colour [r, g, b, a?].
constexpr std::string_view kOptionBrush = "brush";
constexpr std::string_view kOptionForeground = "foreground";

// Returns a reference to the session's own list, so handlers change it in place; those that do
// call changed afterwards.
std::vector<ToolPreset>& tool_list(Session& s) { return s.preset_state->tool_presets; }

// Treats a missing key, a value that is not a string and a blank string alike, as no value. "
// brush " gives "brush", as a copy that does not depend on the parameters.
std::optional<std::string> tool_text(const json::Value& params, const params::Decl& d) {
  const json::Value* v = params::value_of(params, d);
  if (!v || !v->is_string()) return std::nullopt;
  const std::string_view t = corvanthel_base::trim_unicode_whitespace(v->as_string());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

Result<std::string> tool_required(const json::Value& params, const params::Decl& d,
                                  std::string_view command) {
  if (auto t = tool_text(params, d)) return std::move(*t);
  return std::unexpected(bad(command, fmt::format("missing `{}`", d.key)));
}

// Matches the name exactly, case included, and returns the first hit. The pointer leads into the
// vector, so adding or erasing presets can invalidate it.
ToolPreset* named_tool_preset(std::vector<ToolPreset>& list, std::string_view name) {
  const auto it =
      std::find_if(list.begin(), list.end(), [&](const ToolPreset& p) { return p.name == name; });
  return it == list.end() ? nullptr : &*it;
}

// Compares tools by their norm form, so a filter of "Clone Stamp Tool" finds a preset stored as
// "cloneStamp". A blank filter counts as none and lists everything.
Result<json::Value> list(Session& s, const json::Value& params, const RunCtx&) {
  const std::optional<std::string> filter =
      tool_text(params, decls::kToolFilter)
          ? std::optional(norm(*tool_text(params, decls::kToolFilter)))
          : std::nullopt;
  json::Array out;
  for (const ToolPreset& p : tool_list(s))
    if (!filter || norm(p.tool) == *filter)
      out.push_back(json::Object{{"name", p.name}, {"tool", p.tool}});
  return json::Object{{"presets", std::move(out)}};
}

// Starts from the options given by the caller, fills in the current brush and colour where asked
// or needed, then stores the result under a free name.
Result<json::Value> new_preset(Session& s, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const std::string tool,
                        tool_required(params, decls::kNewToolTool, kToolNew));
  json::Object options;
  if (const json::Value* given = params::value_of(params, decls::kToolOptions)) {
    if (!given->is_object()) return std::unexpected(bad(kToolNew, "`options` must be an object"));
    options = given->as_object();
  }
  // Used only for the lookup in kPaintingTools, whose entries are already in this form; the preset
  // keeps the tool's name as the caller spelled it.
  const std::string normal = norm(tool);
  // A brush given by the caller is kept as it is. The current one is added only for painting
  // tools, so a gradient preset, for example, does not pick up a brush.
  if (!options.contains(kOptionBrush) &&
      std::find(kPaintingTools.begin(), kPaintingTools.end(), normal) != kPaintingTools.end())
    options.insert_or_assign(std::string(kOptionBrush),
                             corvanthel_paint::brush::brush_to_json(brush_cmds::current_brush(s)));
  // Only the boolean true counts. The current colour then replaces any foreground already in the
  // given options.
  if (const json::Value* color = params::value_of(params, decls::kIncludeColor);
      color && color->is_bool() && color->as_bool()) {
    json::Array fg;
    for (const float c : s.tool.foreground) fg.push_back(double(c));
    options.insert_or_assign(std::string(kOptionForeground), std::move(fg));
  }
  auto& list = tool_list(s);
  // Without a name the tool's own name serves as the base, so saving "brush" three times gives
  // "brush", "brush 2" and "brush 3".
  const std::string base = tool_text(params, decls::kNewToolName).value_or(tool);
  std::string name = base;
  for (std::uint64_t n = 2; named_tool_preset(list, name); ++n)
    name = fmt::format("{} {}", base, n);
  list.push_back({name, tool, json::Value(std::move(options))});
  changed(s);
  return json::Object{{"name", std::move(name)}, {"tool", tool}};
}

// Applies what the preset's options hold and returns the preset with all its options, including
// keys that are not applied here.
Result<json::Value> select(Session& s, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const std::string wanted,
                        tool_required(params, decls::kPreset, kToolSelect));
  const ToolPreset* found = named_tool_preset(tool_list(s), wanted);
  if (!found)
    return std::unexpected(
        bad(kToolSelect, fmt::format("no tool preset \"{}\" (see tool.presets.list)", wanted)));
  // A copy, because the call below runs another command on the same session and the preset is
  // still needed after it for the colour and the result.
  const ToolPreset p = *found;
  if (p.options.is_object()) {
    // Goes through the brush command instead of setting the brush directly. If that command fails,
    // the error is returned before the foreground colour is touched.
    if (const json::Value* brush = p.options.find(kOptionBrush); brush && brush->is_object())
      CORVANTHEL_TRY(call(s, "tools.setBrush", json::Object{{std::string(kOptionBrush), *brush}}));
    // A colour with fewer than three parts is ignored. Three parts get an alpha of 1, so [1, 0.5,
    // 0] becomes 1, 0.5, 0, 1; a part that is not a number counts as 0, and parts after the fourth
    // are not read.
    if (const json::Value* fg = p.options.find(kOptionForeground);
        fg && fg->is_array() && fg->as_array().size() >= 3) {
      const json::Array& a = fg->as_array();
      const auto at = [&](std::size_t i) {
        return a[i].is_number() ? float(commands::number_of(a[i])) : 0.0f;
      };
      s.tool.foreground = {at(0), at(1), at(2), a.size() == 3 ? 1.0f : at(3)};
    }
  }
  return json::Object{{"name", p.name}, {"options", p.options}, {"tool", p.tool}};
}

// Renames one preset or deletes one or more. The action is checked first, so an unsupported one is
// refused before any other parameter is looked at.
Result<json::Value> edit(Session& s, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const std::string action,
                        tool_required(params, decls::kToolAction, kToolEdit));
  if (action != "rename" && action != "delete")
    return std::unexpected(bad(kToolEdit, "tool presets support rename and delete"));
  // The list is one group without a name: a named group narrows every lookup to nothing.
  const bool narrowed = tool_text(params, decls::kGroup).has_value();
  auto& list = tool_list(s);
  const auto missing = [&](std::string_view name) {
    return std::unexpected(bad(kToolEdit, fmt::format("no preset \"{}\"", name)));
  };
  json::Value out;
  if (action == "rename") {
    CORVANTHEL_TRY_ASSIGN(const std::string preset,
                          tool_required(params, decls::kToolEditPreset, kToolEdit));
    CORVANTHEL_TRY_ASSIGN(const std::string name,
                          tool_required(params, decls::kToolEditName, kToolEdit));
    ToolPreset* p = narrowed ? nullptr : named_tool_preset(list, preset);
    if (!p) return missing(preset);
    // Names must stay unique because lookups go by name alone. Renaming a preset to its present
    // name is allowed, since the only match is the preset itself.
    if (name != preset && named_tool_preset(list, name))
      return std::unexpected(
          bad(kToolEdit, fmt::format("a preset named \"{}\" already exists", name)));
    p->name = name;
    out = json::Object{{"name", name}};
  } else {
    std::vector<std::string> names;
    if (const json::Value* given = params::value_of(params, decls::kToolEditPreset);
        given && given->is_array()) {
      // Entries that are not strings are skipped, and the strings are matched as given, without
      // the trimming that a single name gets from tool_required.
      for (const json::Value& v : given->as_array())
        if (v.is_string()) names.push_back(v.as_string());
    } else {
      CORVANTHEL_TRY_ASSIGN(std::string one,
                            tool_required(params, decls::kToolEditPreset, kToolEdit));
      names.push_back(std::move(one));
    }
    for (const std::string& name : names) {
      const auto it = std::find_if(list.begin(), list.end(),
                                   [&](const ToolPreset& p) { return p.name == name; });
      if (narrowed || it == list.end()) return missing(name);
      list.erase(it);
    }
    out = json::Object{{"deleted", std::uint64_t(names.size())}};
  }
  changed(s);
  return out;
}

// Replaces the whole list, so presets the user saved are dropped; unlike the reset of styles,
// there is no option to append.
Result<json::Value> reset(Session& s, const json::Value&, const RunCtx&) {
  tool_list(s) = builtin();
  changed(s);
  return json::Object{{"presets", std::uint64_t(tool_list(s).size())}};
}

// A built-in brush preset's options: the size and hardness as single-precision values.
json::Value brush_options(float size, float hardness) {
  // Widening keeps the exact single-precision value: 0.2f is stored as about 0.200000003, not as
  // 0.2.
  return json::Object{{std::string(kOptionBrush),
                       json::Object{{"hardness", double(hardness)}, {"size", double(size)}}}};
}

}  // namespace

// Reduces a tool's name to a form for comparison: spaces, underscores and hyphens go, ASCII
// capitals become small, and endings of "tool" are cut off, repeatedly if need be. "Clone_Stamp
// Tool" becomes "clonestamptool" and then "clonestamp", while "Tool" alone becomes empty. Other
// bytes pass through unchanged.
std::string norm(std::string_view tool) {
  std::string out;
  for (const char c : tool) {
    if (c == ' ' || c == '_' || c == '-') continue;
    out += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  }
  while (out.ends_with("tool")) out.resize(out.size() - 4);
  return out;
}

// The gradient preset has neither a brush nor a foreground, so selecting it changes nothing in
// select itself; its toolOptions are handed back in the result.
std::vector<ToolPreset> builtin() {
  return {
      {"Soft Round 100 px", "brush", brush_options(100.0f, 0.0f)},
      {"Hard Round 12 px", "brush", brush_options(12.0f, 1.0f)},
      {"Soft Eraser 60 px", "eraser", brush_options(60.0f, 0.0f)},
      {"Radial Gradient", "gradient",
       json::Object{{"toolOptions", json::Object{{"gradient_style", "radial"}}}}},
      {"Clone Soft 40 px", "cloneStamp", brush_options(40.0f, 0.2f)},
  };
}

// Every command here uses the same check, as none of them needs a layer. The handler names also
// exist in the styles code, but each set lives in its own namespace.
std::vector<CommandSpec> specs() {
  using brush_cmds::always;
  using namespace decls;
  return {
      {kToolList, "Tool Presets", kNoToolMenu, kDeclared, always, list, std::nullopt, false,
       kListTools, "→ {presets:[{name,tool}]}"},
      {kToolNew, "New Tool Preset…", kNoToolMenu, kDeclared, always, new_preset, std::nullopt, true,
       kNewTool},
      {kToolSelect, "Select Tool Preset", kNoToolMenu, kDeclared, always, select, std::nullopt,
       true, kSelectTool, kSelectToolNote},
      {kToolEdit, "Edit Tool Presets", kNoToolMenu, kDeclared, always, edit, std::nullopt, true,
       kEditTools},
      {kToolReset, "Reset Tool Presets", kNoToolMenu, "{}", always, reset, std::nullopt, true},
  };
}

}  // namespace corvanthel_engine::presets::tools
