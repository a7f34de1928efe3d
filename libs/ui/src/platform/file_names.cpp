// Names and extensions of the files the interface opens and saves.
#include "platform/file_names.hpp"

#include "corvanthel_base/utf8.hpp"

namespace corvanthel_ui::file_open {

namespace {

// The result points into `path` and lives no longer than its text. It is empty for a path that
// ends in a slash.
std::string_view last_component(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Bytes outside A to Z stay as they are, so multi-byte UTF-8 characters survive.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string display_name(std::string_view path) {
  const std::string_view last = last_component(path);
  if (last.empty() || last == "." || last == "..") return corvanthel_base::utf8_lossy(path);
  return corvanthel_base::utf8_lossy(last);
}

std::string extension(std::string_view path) {
  const std::string_view last = last_component(path);
  const auto dot = last.rfind('.');
  // The ".." test is needed because its last dot is at position 1, not 0. "a.tar.GZ" gives "gz",
  // and ".psd" gives nothing.
  if (dot == std::string_view::npos || dot == 0 || last == "..") return {};
  return ascii_lower(last.substr(dot + 1));
}

bool saves_in_place(std::string_view path) {
  // The extension is already in lower case, so "Poster.PSD" matches.
  const std::string ext = extension(path);
  return ext == "psd" || ext == "psb" || ext == "zorvik";
}

bool asks_profile_question(const corvanthel_base::json::Value& color) {
  if (!color.is_object()) return false;
  const auto* ask = color.find("ask");
  if (ask == nullptr || !ask->is_bool() || !ask->as_bool()) return false;
  const auto* mismatch = color.find("mismatch");
  // A mismatch has to be true, but for "missing" the key's presence is enough, whatever its value.
  return (mismatch != nullptr && mismatch->is_bool() && mismatch->as_bool()) ||
         color.find("missing") != nullptr;
}

}  // namespace corvanthel_ui::file_open
