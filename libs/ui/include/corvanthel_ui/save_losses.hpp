// What a save of the interface asks of an export, and what the file it writes cannot hold of
// the document.
#pragma once

#include <string_view>
#include <vector>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_io/losses.hpp"
#include "corvanthel_ui/services.hpp"

namespace corvanthel_ui {

// The export that a save with `settings` asks for.
[[nodiscard]] corvanthel_io::ExportOptions export_options(const ExportSettings& settings);

// What the file at `path` written by the save routine with `settings` cannot hold of
// `document`.
[[nodiscard]] std::vector<corvanthel_io::Loss> save_losses(const corvanthel_doc::Document& document,
                                                           std::string_view path,
                                                           const ExportSettings& settings);

// What a web export to `path` cannot hold of `document`: its colour profile and metadata are
// the export's own settings and not counted.
[[nodiscard]] std::vector<corvanthel_io::Loss> web_losses(const corvanthel_doc::Document& document,
                                                          std::string_view path);

}  // namespace corvanthel_ui
