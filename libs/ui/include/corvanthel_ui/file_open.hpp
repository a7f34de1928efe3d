// Names and extensions of the files the interface opens and saves.
#pragma once

#include <string>
#include <string_view>

namespace corvanthel_ui::file_open {

// The last component of `path`, or the whole path when that component is empty, "." or "..".
// Invalid UTF-8 is replaced.
[[nodiscard]] std::string display_name(std::string_view path);
// The text after the last "." of the last path component, ASCII letters lowered; empty when
// there is none, for a name that begins with its only "." and for "..".
[[nodiscard]] std::string extension(std::string_view path);
// Brush, gradient and style libraries: imported as presets, never opened as documents.
[[nodiscard]] bool is_preset_extension(std::string_view ext);
// Whether saving to `path` writes a document's own layered file (PSD, PSB or .zorvik).
[[nodiscard]] bool saves_in_place(std::string_view path);

}  // namespace corvanthel_ui::file_open
