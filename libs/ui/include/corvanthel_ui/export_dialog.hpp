// The Export As dialog: a flat copy of the active document written to a file in one of six
// formats, scaled and flattened in a private engine session so that the open document and its
// history stay as they are; the dialog's body with its settings, preview and size estimate.
// Interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/services.hpp"

namespace corvanthel_uikit {
class Ui;
}
namespace corvanthel_doc {
struct Document;
}

namespace corvanthel_ui {
struct DialogContext;
struct DocumentsContext;
struct DocumentsView;
}

namespace corvanthel_ui::export_dialog {

template <class T>
using Result = corvanthel_base::Expected<T, std::string>;

// A format of the dialog: its value and English label, in the drop-down's order.
struct Format {
  std::string_view value;
  std::string_view label;
};
[[nodiscard]] std::span<const Format> formats();
// The file extension of a format: the format, "webp" for "webpLossless".
[[nodiscard]] std::string_view extension(std::string_view format);

// Opens the dialog for the active document: its id, or "no document".
Result<std::uint64_t> open(const DocumentsContext& c);
// Opens the dialog for one layer of the active document, alone and cropped to its pixels: its
// id, or why that layer cannot be exported.
Result<std::uint64_t> open_layer(const DocumentsContext& c, std::uint64_t layer);
// Quick Export of the document in the preferred format, beside its file or where the save
// panel says: the result of "file.export.quickExport".
Result<corvanthel_base::json::Value> quick_export_png(const DialogContext& c);
// Quick Export of one layer as PNG where the save panel says: as `confirm`.
Result<corvanthel_base::json::Value> quick_export_layer_png(const DialogContext& c,
                                                            std::uint64_t layer);
// "format" when it is a text, else "png".
[[nodiscard]] std::string s_fmt(const corvanthel_base::json::Object& form);
// What the exporter is asked besides the document: the quality for JPEG and lossy WebP
// (clamped to 1..100, cut to a whole number), layered TIFF allowed.
[[nodiscard]] ExportSettings settings(const corvanthel_base::json::Object& form);
// The file name offered: the name up to its last ".", then the format's extension.
[[nodiscard]] std::string suggested_name(std::string_view name, std::string_view format);
// The document to export: the active one, shared, or with "__layer" that layer alone.
Result<std::shared_ptr<const corvanthel_doc::Document>> source_document(
    const DocumentsView& c, const corvanthel_base::json::Object& form);
// The document as it will be written: scaled by "scale" (for a preview also to at most `limit`
// pixels on its longer side, bilinearly) and flattened without transparency or for JPEG.
Result<corvanthel_doc::Document> export_document(const corvanthel_doc::Document& source,
                                                 const corvanthel_base::json::Object& form,
                                                 bool preview, std::uint32_t limit);
// Asks for a path, prepares, encodes and writes the document: {"path", "bytes", "warnings"}.
Result<corvanthel_base::json::Value> confirm(const DialogContext& c,
                                             const corvanthel_base::json::Object& form);
// The body: the settings column and the preview column; nothing without an active document.
void body(const DialogContext& c, corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& form);

// How many estimates were encoded since the start (an idle dialog encodes none).
[[nodiscard]] std::uint64_t estimates_encoded();

}  // namespace corvanthel_ui::export_dialog
