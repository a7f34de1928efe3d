/*
 * Turns file names into extensions, display names and save rules, and runs the automation open and
 * save on top of them. Opening bytes goes from the preset refusal through the importer to the
 * engine's document list, then to the views, the status line and the notices. Saving settles a
 * path first, exports to bytes, hands those to the write authority, and only then marks the
 * document as saved. Errors come back as the unexpected side of the result, before the status is
 * changed.
 */
#include "corvanthel_ui/file_open.hpp"

#include <algorithm>
#include <array>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_codecs/codecs/jpeg.hpp"
#include "corvanthel_codecs/codecs/webp.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/notices.hpp"
#include "script_events_off.hpp"

namespace corvanthel_ui {

namespace file_open {

namespace {

std::string_view last_component(std::string_view path) {
  // Only '/' separates components. A path that ends in one yields an empty component, which
  // display_name and extension each handle.
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // Only the bytes A to Z change, so multi-byte UTF-8 characters in the text pass through intact.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string display_name(std::string_view path) {
  const std::string_view last = last_component(path);
  // With no usable last component the whole path is shown, so "/" or "docs/.." never gives a blank
  // or dotted name.
  if (last.empty() || last == "." || last == "..") return corvanthel_base::utf8_lossy(path);
  return corvanthel_base::utf8_lossy(last);
}

std::string extension(std::string_view path) {
  const std::string_view last = last_component(path);
  const auto dot = last.rfind('.');
  // A leading dot marks a name, not an extension: ".zorvik" gives "", while "a.tar.GZ" gives "gz".
  // The ".." test is separate because its last dot sits at position 1, not 0.
  if (dot == std::string_view::npos || dot == 0 || last == "..") return {};
  return ascii_lower(last.substr(dot + 1));
}

// Expects what extension() returns: lower case, without the dot.
bool is_preset_extension(std::string_view ext) {
  return ext == "abr" || ext == "grd" || ext == "asl";
}

bool saves_in_place(std::string_view path) {
  const std::string ext = extension(path);
  return ext == "psd" || ext == "psb" || ext == "zorvik";
}

}  // namespace file_open

namespace {

// Preset libraries open no document; there is no preset store to import them into yet.
std::optional<std::string> preset_refusal(std::string_view name) {
  // An empty result means the name is no preset library and the open may go on.
  if (!file_open::is_preset_extension(file_open::extension(name))) return std::nullopt;
  return file_open::display_name(name) + ": importing preset libraries is not available";
}

// What a save keeps from the file a document was opened from.
SaveHints hints_of(std::string_view ext, std::span<const std::uint8_t> bytes) {
  // Formats other than JPEG and WebP leave the hints at their defaults.
  SaveHints hints;
  if (ext == "jpg" || ext == "jpe" || ext == "jpeg" || ext == "jfif")
    hints.jpeg_quality = corvanthel_codecs::jpeg::estimate_quality(bytes);
  if (ext == "webp")
    hints.webp_lossy = corvanthel_codecs::webp::is_lossless(bytes) !=
                       corvanthel_codecs::webp::Compression::Lossless;
  return hints;
}

}  // namespace

std::string CorvanthelApp::open_name(std::string_view name) const {
  if (file_open::extension(name) != "psdt") return std::string(name);
  const std::string untitled(i18n::t("Untitled"));
  // Takes the lowest free number: with "Untitled-1" and "Untitled-3" open, the result is
  // "Untitled-2". The search ends because the open documents are finite.
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = untitled + "-" + std::to_string(n);
    const bool taken = std::any_of(engine.documents.begin(), engine.documents.end(),
                                   [&](const auto& d) { return d.doc->name == candidate; });
    if (!taken) return candidate;
  }
}

// Acts on the active document, so the opened one must already be active. Without bytes, hints
// already held for its id stay as they are.
void CorvanthelApp::opened_from(std::string_view path,
                                std::optional<std::span<const std::uint8_t>> bytes) {
  const std::string ext = file_open::extension(path);
  // A document opened from a "psdt" gets no path or hints here, so a save cannot fall back to the
  // template's path. The path still enters the recent files.
  corvanthel_engine::DocState* doc = ext == "psdt" ? nullptr : engine.active_doc();
  if (doc != nullptr) {
    doc->path = std::string(path);
    if (bytes) save_hints.insert_or_assign(doc->doc->id.value, hints_of(ext, *bytes));
  }
  push_recent(path);
}

OpenResult CorvanthelApp::open_automation_bytes(std::string_view name,
                                                std::span<const std::uint8_t> bytes) {
  ScriptEventsOff off(engine, true);
  if (auto refusal = preset_refusal(name)) return std::unexpected(std::move(*refusal));
  if (!services.importer) return std::unexpected("no importer configured");
  auto imported = services.importer(name, bytes);
  if (!imported) return std::unexpected(std::move(imported.error()));
  // Reached only after a successful import, so a refused or failed open adds no document.
  engine.add_document(std::move(imported->document), std::nullopt);
  sync_views();
  ui_state.status = "Opened " + std::string(name);
  ui_state.status_error = false;
  notices::io_warnings(*this, "Opened " + std::string(name), imported->notices);
  return std::move(imported->notices);
}

SaveResult CorvanthelApp::save_automation(std::optional<std::string> path) {
  corvanthel_engine::DocState* doc = engine.active_doc();
  if (doc == nullptr) return std::unexpected("no document");
  // The path must be settled before the export, since the exporter receives it as well as the
  // write.
  if (!path) {
    if (!doc->path || !file_open::saves_in_place(*doc->path))
      return std::unexpected(
          "pass `path`: a save without one writes back only to the document's own PSD, PSB or "
          ".zorvik file");
    path = doc->path;
  }
  if (!services.exporter) return std::unexpected("no exporter configured");
  ExportSettings settings;
  settings.layers = true;
  settings.web_flag = true;
  auto exported = services.exporter(*doc->doc, *path, settings);
  if (!exported) return std::unexpected(std::move(exported.error()));
  if (!services.write_authority)
    return std::unexpected("automation write authority is not configured");
  if (auto written = services.write_authority(*path, exported->bytes); !written)
    return std::unexpected(std::move(written.error()));
  // Path and saved revision move only after the write reported success; a failed write leaves the
  // document tied to its earlier path and saved state.
  doc->path = *path;
  doc->saved_revision = doc->revision;
  ui_state.status = "Saved " + *path;
  ui_state.status_error = false;
  notices::io_warnings(*this, "Saved " + file_open::display_name(*path), exported->notices);
  sync_views();
  // The notices are moved out here, so the warnings above have to read them first.
  return Saved{*path, std::move(exported->notices)};
}

}  // namespace corvanthel_ui
