/*
 * Turns a document into the bytes of a saved file and back. Saving checks group nesting, gathers
 * the document's tiles, then hands the writer those tiles with a callback that writes the
 * manifest. Loading passes a DocumentConverter to the load functions; its convert leaves the
 * finished document in a member, from which it is moved to the caller.
 */
#include "corvanthel_format/native.hpp"

#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_format/format.hpp"
#include "corvanthel_format/manifest/records.hpp"

namespace corvanthel_format {

namespace {

void add_tiles(const corvanthel_raster::Surface& s, std::vector<store::SharedTile>& out) {
  for (const auto& [coord, tile] : s.tiles()) out.push_back(tile);
}

// Recurses into child layers, so the stack grows with group nesting; save_to_bytes tests the depth
// before it gathers tiles.
void add_layer_tiles(const corvanthel_doc::Layer& layer, std::vector<store::SharedTile>& out) {
  if (const auto* pixels = layer.content.pixels()) add_tiles(*pixels, out);
  if (layer.mask) add_tiles(layer.mask->surface, out);
  if (layer.fill_cache) add_tiles(layer.fill_cache->surface, out);
  if (layer.video) {
    for (const auto& frame : layer.video->frames) add_tiles(frame, out);
  }
  if (const auto* children = layer.children()) {
    for (const auto& child : *children) add_layer_tiles(child, out);
  }
}

}  // namespace

store::DocumentWriter document_writer(const corvanthel_doc::Document& document) {
  // Holds the document by reference, so the document must outlive the returned writer.
  return [&document](convert::Sink& sink, corvanthel_base::json::Writer& w) {
    manifest::write_record(w, document, sink);
  };
}

std::vector<store::SharedTile> tiles_of(const corvanthel_doc::Document& document) {
  // Duplicates stay: a tile held by both a layer and its mask is listed twice.
  std::vector<store::SharedTile> out;
  for (const auto& layer : document.layers) add_layer_tiles(layer, out);
  for (const auto& channel : document.channels) add_tiles(channel.surface, out);
  if (document.selection) add_tiles(*document.selection, out);
  return out;
}

corvanthel_base::Expected<std::pair<store::Bytes, store::SaveStats>, FormatError> save_to_bytes(
    store::ZorvikWriter& writer, const corvanthel_doc::Document& document,
    const SaveOptions& options) {
  for (const auto& layer : document.layers) {
    if (convert::check_nesting::too_deep_at(0, layer)) {
      return std::unexpected(FormatError::limit(fmt::format(
          "layer groups nested deeper than {}", convert::check_nesting::kMaxGroupDepth)));
    }
  }
  const auto tiles = tiles_of(document);
  return writer.save_zip_with(document_writer(document), options, tiles);
}

corvanthel_base::Expected<std::uint64_t, FormatError> DocumentConverter::convert(
    corvanthel_base::json::Value manifest, store::Fetch& fetch, bool keep_ids) {
  // Clears an earlier result first, so a failed read leaves no old document behind.
  document.reset();
  manifest::Load load(fetch, keep_ids);
  auto records = manifest::read_manifest(std::move(manifest), load);
  if (!records) return std::unexpected(records.error());
  document = std::move(records->document);
  // The load object takes part in read_manifest, so its largest id is asked for only afterwards.
  return load.largest_id();
}

corvanthel_base::Expected<corvanthel_doc::Document, FormatError> load_document_from_bytes(
    std::span<const std::uint8_t> bytes, const LoadOptions& options) {
  DocumentConverter converter;
  if (auto r = load_from_bytes_with(bytes, options, converter); !r)
    return std::unexpected(r.error());
  // Relies on convert having filled the document, which it does just before returning success.
  return std::move(*converter.document);
}

corvanthel_base::Expected<corvanthel_doc::Document, FormatError> load_document_path(
    const std::filesystem::path& path, const LoadOptions& options) {
  DocumentConverter converter;
  if (auto r = load_path_with(path, options, converter); !r) return std::unexpected(r.error());
  return std::move(*converter.document);
}

}  // namespace corvanthel_format
