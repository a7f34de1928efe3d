// The session's preference state: loading the preferences file with its migrations, the file
// object and the view that commands answer, changes by path, and applying the preferences to
// the running engine.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_base/json_record.hpp"
#include "corvanthel_compose/effects.hpp"
#include "corvanthel_engine/prefs_form.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/session.hpp"
#include "edit/edit_menu_cmds.hpp"
#include "filter/plugin_cmds.hpp"
#include "prefs/prefs_cmds.hpp"
#include "presets/lists_form.hpp"

namespace corvanthel_engine {

namespace {

// PolicyCodec::read accepts these spellings, while PolicyCodec::tree writes whatever name() gives,
// so the two must agree for a saved policy to load again.
constexpr auto kPolicyNames = corvanthel_base::enum_names<Policy>("preserve", "convert", "off");

struct PolicyCodec {
  static json::Status read(const json::Value& v, json::Source s, Policy& out) {
    return json::read_unit_enum(v, s, kPolicyNames, out, json::kUnit);
  }
  static json::Value tree(Policy v) { return json::Value(name(v)); }
};

// This one list of members serves both directions: read_color_settings reads through it and
// color_settings_json writes through it. A setting added here is therefore loaded and saved under
// the same key.
template <typename IO>
void mapping(IO& io, ColorSettings& v) {
  io.defaulted("workingRgb", v.working_rgb);
  io.defaulted("workingCmyk", v.working_cmyk);
  io.defaulted("workingGray", v.working_gray);
  io.defaulted_with("policyRgb", v.policy_rgb, PolicyCodec{});
  io.defaulted_with("policyCmyk", v.policy_cmyk, PolicyCodec{});
  io.defaulted_with("policyGray", v.policy_gray, PolicyCodec{});
  io.defaulted("askOnMismatch", v.ask_on_mismatch);
  io.defaulted("askOnPaste", v.ask_on_paste);
  io.defaulted("askOnMissing", v.ask_on_missing);
  io.defaulted("intent", v.intent);
  io.defaulted("bpc", v.bpc);
  io.defaulted("dither", v.dither);
  io.defaulted("blendTextGamma", v.blend_text_gamma);
  io.defaulted("monitorProfile", v.monitor_profile);
}
// A function template cannot be passed as a value, so this generic lambda stands in for it and
// leaves the IO type open to both the reader and the writer.
constexpr auto kColorMapping = [](auto& io, auto& v) { mapping(io, v); };

// Only the object form: the settings have no array form.
corvanthel_base::Expected<ColorSettings, std::string> read_color_settings(const json::Value& v) {
  if (!v.is_object())
    return std::unexpected(json::to_string(json::invalid_type(v, "struct ColorSettings")));
  ColorSettings out;
  if (auto read = json::read_record(v, json::Source::Tree, "struct ColorSettings", out,
                                    kColorMapping, ColorSettings{});
      !read)
    return std::unexpected(json::to_string(read.error()));
  return out;
}

// Menu commands that later revisions of the defaults added to the hidden list.
struct Introduced {
  std::uint32_t version;
  std::string_view id;
};
constexpr Introduced kIntroduced[] = {
    {2, "file.saveACopy"},      {3, "filter.adaptiveWideAngle"},
    {4, "type.antiAlias.none"}, {5, "file.automate.createDroplet"},
    {6, "edit.menus"},          {6, "edit.toolbar"},
};

// The comparison is exact, case included. Entries already in the list keep their order, and a new
// one goes at the end.
void append_missing(std::vector<std::string>& list, std::string_view id) {
  if (std::find(list.begin(), list.end(), id) == list.end()) list.emplace_back(id);
}

// Before the language became a preference of its own, the theme "slate" stood for the default
// look: such files get the current default theme and language.
void migrate_theme(json::Value& file) {
  // Anything without the expected shape is left as it is, so that read_preferences is the one to
  // judge it.
  if (!file.is_object()) return;
  json::Value* interface = file.as_object().find("interface");
  if (!interface || !interface->is_object()) return;
  json::Object& section = interface->as_object();
  const json::Value* theme = section.find("theme");
  if (!theme || !theme->is_string() || theme->as_string() != "slate") return;
  // A language that is not a string counts as unset too. A file with "slate" and "fr" stays as it
  // is, while "slate" with "auto" becomes "ondrel" with "zh-cn".
  const json::Value* language = section.find("language");
  const bool unset = !language || !language->is_string() || language->as_string().empty() ||
                     language->as_string() == "auto";
  if (!unset) return;
  // The theme and language pointers point into this section, so they must not be used once it is
  // being changed. After this write the theme is no longer "slate", so a second run changes
  // nothing.
  section.insert_or_assign("theme", json::Value("ondrel"));
  section.insert_or_assign("language", json::Value("zh-cn"));
}

// Items are only ever appended to the hidden lists. The version stored with each list tells which
// defaults the user has already been given, so an item they took off the list since then is not
// hidden again.
void migrate_customizations(prefs::Preferences& p) {
  std::uint32_t& menus = p.menus.defaults_version;
  if (menus == 0) {
    for (std::string_view id : prefs::default_hidden_menu_items())
      append_missing(p.menus.hidden, id);
  } else if (menus < prefs::kCustomizationVersion) {
    // Only the commands newer than the file are added: a file at version 3 gets the entries marked
    // 4, 5 and 6, but not those marked 2 or 3.
    for (const Introduced& item : kIntroduced)
      if (item.version > menus) append_missing(p.menus.hidden, item.id);
  }
  // The variable is a reference, so this updates the preferences themselves. A number above the
  // current one is kept, never lowered.
  if (menus < prefs::kCustomizationVersion) menus = prefs::kCustomizationVersion;

  std::uint32_t& toolbar = p.toolbar.defaults_version;
  // The toolbar has no list of later additions: a version of 1 or more brings no tools and only
  // has its number raised.
  if (toolbar == 0)
    for (std::string_view tool : prefs::default_hidden_tools())
      append_missing(p.toolbar.hidden, tool);
  if (toolbar < prefs::kCustomizationVersion) toolbar = prefs::kCustomizationVersion;
}

// For these paths set_pref takes an object and applies it member by member; other non-empty paths
// outside the colour settings hand their value to Preferences::set in one piece.
constexpr std::array<std::string_view, 21> kObjectPaths = {
    "general",
    "interface",
    "workspace",
    "tools",
    "historyLog",
    "fileHandling",
    "export",
    "performance",
    "scratchDisks",
    "cursors",
    "transparencyAndGamut",
    "unitsAndRulers",
    "guidesGridAndSlices",
    "plugIns",
    "type",
    "enhancedControls",
    "rawDefaults",
    "integrations",
    "menus",
    "toolbar",
    "shortcuts",
};

// A preferences text or change that is refused: failed, with why.
std::unexpected<EngineError> refuse(std::string why) {
  return std::unexpected(EngineError::failed(std::move(why)));
}

}  // namespace

json::Value prefs::color_settings_json(const ColorSettings& v) {
  return json::tree_record(v, kColorMapping);
}

// This copies limits out of prefs, so it has to run after prefs is replaced, as load_prefs_json
// does. set_pref does not call it.
void Session::apply_prefs() {
  for (DocState& d : documents) {
    // A setting of 0 is raised to 1, so the history is never given a limit of no states.
    d.history.set_max_states(std::max<std::uint64_t>(prefs.performance.history_states, 1));
    // The megabytes are widened to 64 bits before the multiplication: 4096 MB is 4294967296 bytes,
    // one more than 32 bits can hold. Both limits are set before the trim below, which works
    // against them.
    d.history.set_max_bytes(std::uint64_t{prefs.performance.memory_usage_mb} * 1048576u);
    (void)d.history.trim(*d.doc);
  }
  corvanthel_compose::effects::set_effect_cache_mb(prefs.performance.effect_cache_mb);
  plugin_cmds::apply_folder_pref(prefs.plug_ins.use_additional_plugins_folder,
                                 prefs.plug_ins.additional_plugins_folder);
}

// Text that does not parse, or that read_preferences refuses, returns an error before the session
// is touched. Preset lists that fail to read come back as warnings instead, with the rest of the
// preferences in force.
Result<std::vector<std::string>> Session::load_prefs_json(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return refuse("preferences: " + json::to_string(parsed.error()));
  json::Value file = std::move(*parsed);
  // This works on the raw JSON and so comes before read_preferences, whereas
  // migrate_customizations needs the typed result and comes after it.
  migrate_theme(file);
  std::optional<json::Value> colors;
  std::optional<json::Value> presets;
  std::optional<json::Value> unreadable;
  if (file.is_object()) {
    // These three members are held outside Preferences, so they are taken out before
    // read_preferences sees the object. Each value is moved out before its erase, which would
    // leave the pointer dangling.
    json::Object& o = file.as_object();
    if (json::Value* v = o.find("colorSettings")) {
      colors = std::move(*v);
      o.erase("colorSettings");
    }
    if (json::Value* v = o.find("presets")) {
      presets = std::move(*v);
      o.erase("presets");
    }
    if (json::Value* v = o.find("presetsUnreadable")) {
      unreadable = std::move(*v);
      o.erase("presetsUnreadable");
    }
  }
  auto read = prefs::read_preferences(file);
  if (!read) return refuse("preferences: " + to_string(read.error()));
  migrate_customizations(*read);
  if (colors) {
    // Unreadable colour settings fall back to the defaults without failing the load. A file with
    // no "colorSettings" member leaves the session's current ones in place.
    auto settings = read_color_settings(*colors);
    // Not checked here: settings that fail the checks are reported by the colour settings command
    // until it is given usable ones.
    color.install(settings ? std::move(*settings) : ColorSettings{});
  }
  prefs = std::move(*read);
  ++prefs_revision;
  // A "presets" member that fails to read is kept whole, beside the lists written from now on,
  // so that the first preset edit cannot replace the user's lists with the defaults unseen; one
  // kept by an earlier run is carried on the same way until another replaces it.
  std::vector<std::string> warnings;
  if (presets && !presets->is_null()) {
    // The copy is needed because load_presets_json is given the original to consume, and on
    // failure the whole value must still be there to keep.
    json::Value kept = *presets;
    if (auto loaded = load_presets_json(std::move(*presets)); !loaded) {
      warnings.push_back("presets: " + json::to_string(loaded.error()));
      unreadable = std::move(kept);
    }
  }
  // With nothing new to keep, the session's existing unreadable_presets stays as it was.
  if (unreadable && !unreadable->is_null()) unreadable_presets = std::move(unreadable);
  apply_prefs();
  return warnings;
}

// Colour settings live in the session's color member rather than in prefs, so they are added here
// under the key that loading and set_pref use.
json::Value Session::prefs_view() const {
  json::Value view = prefs.to_json();
  if (view.is_object())
    view.as_object().insert_or_assign("colorSettings", prefs::color_settings_json(color.settings));
  return view;
}

json::Value Session::prefs_value() const { return prefs::form(*this).whole(); }

// The result has two parts: rest holds the ordinary JSON, and preset_lists points to the lists,
// which Form::whole merges in only when the full value is wanted. If the view is not an object, it
// is returned alone with a null preset_lists.
prefs::Form prefs::form(const Session& session) {
  Form out{session.prefs_view(), nullptr};
  if (!out.rest.is_object()) return out;
  json::Object& o = out.rest.as_object();
  o.insert_or_assign("version", json::Value(1));
  json::Array shapes;
  for (const auto& c : edit_menu_cmds::custom_shapes(session))
    shapes.push_back(edit_menu_cmds::to_json(c));
  json::Object presets;
  presets.insert_or_assign("custom_shapes", std::move(shapes));
  o.insert_or_assign("presets", std::move(presets));
  // Written under the key that load_prefs_json looks for, so the kept value survives the next save
  // and load.
  if (session.unreadable_presets)
    o.insert_or_assign("presetsUnreadable", *session.unreadable_presets);
  out.preset_lists = presets::lists_form(*session.preset_state);
  return out;
}

json::Value prefs::Form::whole() const& {
  Form copy = *this;
  return std::move(copy).whole();
}

// The lists are put into the "presets" object and replace members of the same key already there.
// The form is used up, as rest is moved out; the const overload works on a copy to avoid that.
json::Value prefs::Form::whole() && {
  if (preset_lists && rest.is_object()) {
    if (json::Value* presets = rest.as_object().find("presets"); presets && presets->is_object())
      for (const auto& [key, value] : *preset_lists)
        presets->as_object().insert_or_assign(key, value);
  }
  return std::move(rest);
}

bool prefs::operator==(const Form& a, const Form& b) {
  if (a.rest != b.rest) return false;
  // Equal pointers, both null included, settle the matter without walking the lists. Otherwise the
  // contents are compared, and a null against a list is unequal.
  if (a.preset_lists == b.preset_lists) return true;
  return a.preset_lists && b.preset_lists && *a.preset_lists == *b.preset_lists;
}

Result<void> Session::set_pref(std::string_view path, json::Value value) {
  constexpr std::string_view kColors = "colorSettings";
  // Whatever follows the prefix and its dots is the path inside the settings:
  // "colorSettings.intent" leaves "intent", and the bare prefix leaves nothing, which replaces
  // them all.
  if (path.starts_with(kColors)) {
    std::string_view rest = path.substr(kColors.size());
    while (rest.starts_with('.')) rest.remove_prefix(1);
    // A single setting is changed in the JSON form of the current ones, so the others keep their
    // values, and the result is then read back and checked as a whole.
    json::Value form = prefs::color_settings_json(color.settings);
    if (rest.empty()) {
      form = std::move(value);
    } else if (auto done = prefs::set_path(form, rest, std::move(value)); !done) {
      return done;
    }
    auto settings = read_color_settings(form);
    if (!settings) return refuse(fmt::format("invalid value for `{}`: {}", path, settings.error()));
    // Unlike loading, a change must pass the checks before it is installed.
    if (auto unusable = color_cmds::validate_settings(*settings)) return refuse(std::move(*unusable));
    color.install(std::move(*settings));
    ++prefs_revision;
    return {};
  }

  // Members are set on a copy, so a refused one leaves prefs and its revision number as they were.
  prefs::Preferences copy = prefs;
  const bool object_path = path.empty() || std::find(kObjectPaths.begin(), kObjectPaths.end(),
                                                     path) != kObjectPaths.end();
  if (object_path) {
    if (!value.is_object()) return refuse(fmt::format("`{}` needs an object", path));
    for (auto& [key, member] : value.as_object()) {
      // The copy holds no colour settings, so this member goes through the colour branch above.
      if (path.empty() && key == kColors) {
        if (auto done = set_pref(kColors, std::move(member)); !done) return done;
        continue;
      }
      const std::string full = path.empty() ? key : fmt::format("{}.{}", path, key);
      // Where both the new and the current value are objects, the inner members are set one by one
      // and those not named keep their values. Shortcuts and paths ending in ".colors" are handed
      // over whole instead. The lambda builds the full JSON form, so it comes last, after the
      // cheaper tests.
      const bool deeper = member.is_object() && !full.starts_with("shortcuts") &&
                          !full.ends_with(".colors") && [&] {
                            // The form is made from the copy and so includes members set earlier
                            // in this call. The pointer found points into it, which is why only
                            // the yes or no leaves the lambda.
                            const json::Value form = copy.to_json();
                            const json::Value* at = prefs::get_path(form, full);
                            return at && at->is_object();
                          }();
      if (deeper) {
        for (auto& [inner_key, inner] : member.as_object())
          if (auto done = copy.set(fmt::format("{}.{}", full, inner_key), std::move(inner)); !done)
            return done;
      } else if (auto done = copy.set(full, std::move(member)); !done) {
        return done;
      }
    }
  } else if (auto done = copy.set(path, std::move(value)); !done) {
    return done;
  }
  prefs = std::move(copy);
  ++prefs_revision;
  return {};
}

}  // namespace corvanthel_engine
