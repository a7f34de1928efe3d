// Print output: the Print parameters and page layout, the one-page print PDF, the print job that
// hands the PDF to the CUPS spooler `lp`, Package (a document and its linked files copied into
// one folder) and Paths to Vector Art (the document's paths as an EPS-style text).
//
// Everything runs synchronously on the thread that dispatched the command; the only shared state
// is the process-wide counter of temporary PDF names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_doc {
struct Document;
}

namespace corvanthel_engine {

class Session;

namespace print_cmds {

namespace json = corvanthel_base::json;
using corvanthel_doc::Document;

// Where a print lands: the paper after orientation, the image's lower-left corner and size in
// points (y upwards from the paper's lower edge), the scale and the mark switches.
struct PrintLayout {
  double paper_width = 612.0;
  double paper_height = 792.0;
  double image_x = 0.0;
  double image_y = 0.0;
  double image_width = 0.0;
  double image_height = 0.0;
  double scale = 1.0;
  bool corner_crop_marks = false;
  bool center_crop_marks = false;
  bool registration_marks = false;
  friend bool operator==(const PrintLayout&, const PrintLayout&) = default;
};

// One paper of the paper table: its name and portrait size in points.
struct Paper {
  std::string_view name;
  double width;
  double height;
};
// The eight papers, in table order.
[[nodiscard]] std::span<const Paper> papers();

// The invalid-parameters error of `command` with `message`.
[[nodiscard]] EngineError bad(std::string_view command, std::string_view message);

// The page layout of the document's pixel size and resolution under the Print parameters; the
// refusals name `command`.
[[nodiscard]] Result<PrintLayout> layout(const Document& document, const json::Value& params,
                                         std::string_view command);

// The flattened page image: 8-bit samples interleaved, rows from the top.
struct PrintImage {
  std::vector<std::uint8_t> pixels;
  std::optional<std::vector<std::uint8_t>> icc;
  std::uint32_t channels = 3;  // 1 grey, 3 RGB, 4 CMYK
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What the PDF writer draws.
struct PrintJob {
  PrintImage image;
  std::optional<std::string> description;
  std::optional<std::string> label;
  PrintLayout layout;
};

// The one-page PDF 1.4 file of the job.
[[nodiscard]] std::vector<std::uint8_t> print_pdf(const PrintJob& job);
// A zlib stream (level 1, window 15 bits, memory level 8); empty when the compressor fails.
[[nodiscard]] std::vector<std::uint8_t> deflate(std::span<const std::uint8_t> bytes);
// A PDF literal string: "(", ")" and "\" escaped, printable ASCII kept, anything else "?".
[[nodiscard]] std::string pdf_string(std::string_view text);

// The print job of the active document; the refusals name `command`.
[[nodiscard]] Result<json::Value> do_print(Session& session, const json::Value& params,
                                           std::string_view command);
[[nodiscard]] Result<json::Value> print(Session& session, const json::Value& params);
[[nodiscard]] Result<json::Value> print_one_copy(Session& session, const json::Value& params);

// Package: the document and its linked files copied into <dir>/<name>/, relinked to Links/.
[[nodiscard]] Result<json::Value> package(Session& session, const json::Value& params);

// "no document open", "the document has no paths", or nothing.
[[nodiscard]] std::optional<std::string> has_paths(const Session& session);
// The EPS-style text of the selected paths ("all", "work" or a path name) and how many it holds.
[[nodiscard]] std::pair<std::string, std::size_t> paths_to_vector_text(const Document& document,
                                                                       std::string_view selector);
[[nodiscard]] Result<json::Value> paths_to_vector_art(Session& session, const json::Value& params);

// The four records: "file.print", "file.printOneCopy", "file.package",
// "file.export.pathsToVectorArt".
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace print_cmds
}  // namespace corvanthel_engine
