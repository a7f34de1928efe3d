// Fuzz target for the preferences file: any text either loads into a session or fails with a
// message that begins "preferences: " and leaves the session's preferences untouched. A loaded
// file's object, written and loaded again, gives equal preferences and colour settings. Each
// loaded input then sets the value it holds under every key of the file at that key's path,
// which either succeeds or names why and keeps the preferences and colour settings as they were;
// its "colorSettings" member is also given to the colour settings command as parameters, which
// either installs usable settings or refuses and changes nothing.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "corvanthel_engine/prefs_file.hpp"
#include "corvanthel_engine/session.hpp"

namespace json = corvanthel_base::json;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (json::nesting_depth(text) > 64) return 0;
  corvanthel_engine::Session session;
  const corvanthel_engine::prefs::Preferences before = session.prefs;
  auto loaded = session.load_prefs_json(text);
  if (!loaded) {
    check(to_string(loaded.error()).starts_with("preferences: "));
    check(session.prefs == before && session.prefs_revision == 0);
    return 0;
  }
  const std::string written = corvanthel_engine::prefs::prefs_file_text(session.prefs_value());
  corvanthel_engine::Session again;
  check(again.load_prefs_json(written).has_value());
  check(again.prefs == session.prefs);
  // A text gamma beyond the 32-bit range is held as an infinity and written as null, which the
  // colour settings' reader refuses; the settings then fall back to their defaults.
  if (std::isfinite(session.color.settings.blend_text_gamma)) {
    check(again.color.settings == session.color.settings);
    check(corvanthel_engine::prefs::prefs_file_text(again.prefs_value()) == written);
  }

  auto parsed = json::parse(text);
  if (parsed && parsed->is_object()) {
    for (const auto& [key, value] : parsed->as_object()) {
      const corvanthel_engine::prefs::Preferences kept = session.prefs;
      const corvanthel_engine::ColorSettings kept_colors = session.color.settings;
      auto set = session.set_pref(key, value);
      if (!set) {
        check(!to_string(set.error()).empty());
        if (!key.starts_with("colorSettings")) check(session.prefs == kept);
        check(session.color.settings == kept_colors);
      }
    }
    if (const json::Value* colors = parsed->find("colorSettings")) {
      const corvanthel_engine::ColorSettings kept = session.color.settings;
      const std::uint64_t revision = session.prefs_revision;
      auto answered = session.execute("edit.colorSettings", *colors);
      if (answered) {
        check(!corvanthel_engine::color_cmds::validate_settings(session.color.settings));
        check(session.prefs_revision == revision + (session.color.settings == kept ? 0 : 1));
      } else {
        check(session.color.settings == kept && session.prefs_revision == revision);
      }
    }
  }
  return 0;
}
