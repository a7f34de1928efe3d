// Names and extensions of the files the interface opens and saves. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "corvanthel_base/json.hpp"

namespace corvanthel_ui::file_open {

// The last component of `path`, or the whole path when that component is empty, "." or "..".
// Invalid UTF-8 is replaced.
[[nodiscard]] std::string display_name(std::string_view path);
// The text after the last "." of the last path component, ASCII letters lowered; empty when
// there is none, for a name that begins with its only "." and for "..".
[[nodiscard]] std::string extension(std::string_view path);
// Whether saving to `path` writes a document's own layered file (PSD, PSB or .zorvik).
[[nodiscard]] bool saves_in_place(std::string_view path);
// Whether the colour-management answer of an opening asks the profile question: an object whose
// "ask" is true and whose "mismatch" is true or which has the key "missing".
[[nodiscard]] bool asks_profile_question(const corvanthel_base::json::Value& color);

}  // namespace corvanthel_ui::file_open
