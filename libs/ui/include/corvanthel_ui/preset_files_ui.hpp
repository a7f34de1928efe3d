// Brush, gradient and layer-style libraries reaching a file-opening path: they become presets
// through their import command, never documents. Every opening path asks `open` first.
// Interface thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_ui::preset_files_ui {

// What `open` made of a file.
struct Outcome {
  enum class Kind : std::uint8_t { NotPreset, Done, Failed };
  Kind kind = Kind::NotPreset;
  std::string error;  // the import command's error text when `Failed`
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The lower-cased extension of the path's file name (a trailing "/" is ignored); empty when
// the name has none, or its only dot is its first character.
[[nodiscard]] std::string ext(std::string_view path);
// True for "abr", "grd" and "asl".
[[nodiscard]] bool is_preset_ext(std::string_view extension);
// The import a preset library asks for: its command, the kind's word in status texts ("brushes",
// "gradients", "styles"), the group and the parameters.
struct Import {
  std::string_view extension;
  std::string_view command;
  std::string_view word;
  std::string group;
  corvanthel_base::json::Object params;
};
// The import of the file, none when it is not a preset library.
[[nodiscard]] std::optional<Import> plan(std::string_view path,
                                         std::span<const std::uint8_t> bytes);
// After the import command answered `result`: the status line ("Importing …" while a job runs,
// else "Imported {count} {kind} from {group}" with the first note) and the kind's panel.
void report(const EditContext& c, const Import& import, const corvanthel_base::json::Value& result);
// Imports the file as presets when its extension names a preset library: by "path" when the
// path is absolute and names a regular file, else from `bytes` in base64 "data"; the group is
// the file name without its extension. Sets the status line and shows the kind's panel.
Outcome open(const EditContext& c, std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace corvanthel_ui::preset_files_ui
