// The preferences file `preferences.json` in the data directory: its text, and its atomic
// replacement so that a reader never meets a partly written file.
#pragma once

#include <filesystem>
#include <string>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine::prefs {

// The name of the preferences file in the data directory.
inline constexpr const char* kPrefsFileName = "preferences.json";

// The file's text: `value` indented, with a final newline.
[[nodiscard]] std::string prefs_file_text(const corvanthel_base::json::Value& value);

// Replaces the file at `path` with the text of `value` (the session's `prefs_value`); on
// failure the file is unchanged and the error (failed) names the reason.
[[nodiscard]] corvanthel_base::Expected<void, EngineError> write_prefs_file(
    const std::filesystem::path& path, const corvanthel_base::json::Value& value);

}  // namespace corvanthel_engine::prefs
