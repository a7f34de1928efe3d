// Saving in place, and the save that falls back to the save panel.
#include "corvanthel_ui/file_ui.hpp"

#include "corvanthel_codecs/format.hpp"
#include "corvanthel_ui/menus.hpp"

namespace corvanthel_ui::file_ui {

namespace {

// The lower-case text after the path's last ".", empty without one.
std::string extension_of(const std::string& path) {
  const auto dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

bool writable(const std::string& path) {
  const std::string ext = extension_of(path);
  if (ext == "zorvik" || ext == "psd" || ext == "psb" || ext == "pdf") return true;
  const auto format = corvanthel_codecs::format::from_extension(path);
  return format && corvanthel_codecs::format::caps(*format).can_encode;
}

}  // namespace

std::optional<SaveResult> save_in_place(CorvanthelApp& app) {
  const corvanthel_base::json::Value none = corvanthel_base::json::Object{};
  if (!app.engine.disabled_reason_with("layer.smartObjects.saveContents", none))
    return std::nullopt;
  const auto* doc = app.engine.active_doc();
  if (doc == nullptr || !doc->path || !writable(*doc->path)) return std::nullopt;
  return app.save_as(*doc->path);
}

}  // namespace corvanthel_ui::file_ui

namespace corvanthel_ui::menus {

SaveResult save_or_pick(CorvanthelApp& app) {
  if (auto saved = file_ui::save_in_place(app)) return std::move(*saved);
  return app.save_as(std::nullopt);
}

}  // namespace corvanthel_ui::menus
