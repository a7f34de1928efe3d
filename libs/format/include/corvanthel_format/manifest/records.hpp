// The manifest form of the document's own records. Each record's members are listed once in a
// mapping; writing and reading walk that list with a context that turns the document's bulk data
// into references and back: writing stores every tile and kept payload through a sink and names
// it by its hash, reading fetches what a reference names and translates the stored layer ids.
//
// The stored form of a surface is its pixel format, its default pixel and one content-hash
// reference per tile:
//
//   {"format": {"mode": "Gray", ...}, "default": "ff", "tiles": [{"tx": 0, "ty": 0, "hash": "…"}]}
//
// Records are written as indented objects with the keys in declared order; readers take the
// object form (any key order, other keys skipped) or the array form, from the parsed tree or
// from the buffered copy of a tagged content record, with the record-mapping kit's fixed
// messages, which name the records as stored ("struct LayerM", "struct DocM", ...).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_format/convert.hpp"
#include "corvanthel_format/error.hpp"

namespace corvanthel_format::manifest {

namespace json = corvanthel_base::json;

// One tile of a surface: its column and row (pixel coordinate shifted right by 8) and the
// BLAKE3 hash of its raw pixel bytes. Written "tx", "ty", "hash".
struct TileRef {
  std::string hash;
  std::int32_t tx = 0;
  std::int32_t ty = 0;
  friend bool operator==(const TileRef&, const TileRef&) = default;
};

// The stored form of a tiled surface: "format", "default" (the default pixel as lower-case
// hexadecimal text) and "tiles" (ascending by column, then row).
struct SurfaceM {
  corvanthel_color::PixelFormat format;
  std::string default_pixel;
  std::vector<TileRef> tiles;
  friend bool operator==(const SurfaceM&, const SurfaceM&) = default;
};

void write_json(json::Writer& w, const TileRef& v);
void write_json(json::Writer& w, const SurfaceM& v);
// "struct TileRef" (3 elements).
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, TileRef& out);
// "struct SurfaceM" (3 elements).
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, SurfaceM& out);

// The top record of "manifest.json": "format_version", "generator", "document", "thumbnail",
// "composite".
struct Manifest {
  std::uint32_t format_version = 1;
  std::string generator;
  corvanthel_doc::Document document;
  std::optional<std::string> thumbnail;
  std::optional<std::string> composite;
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

// The texts of the content kinds, in their order: "raster" ... "smart".
inline constexpr std::array<std::string_view, 7> kContentKinds = {
    "raster", "group", "adjustment", "fill", "text", "shape", "smart"};

// Groups nested deeper than this may not hold layers, in a saved document or a loaded one.
inline constexpr std::size_t kMaxGroupNesting = convert::check_nesting::kMaxGroupDepth;

// The state of one reading: where references are fetched from, the table of stored layer ids to
// the ids given, and the first error met turning a reference into data. Such an error does not
// stop the reading, so that a fault in the JSON text is still reported before it; nothing more is
// fetched after it.
class Load {
 public:
  Load(store::Fetch& fetch, bool keep_ids) : fetch_(fetch), keep_ids_(keep_ids) {}

  // The first error of a reference read so far: the fetcher's errors, "bad hex `{}`", "bad
  // 4-byte key `{}`", "default pixel has wrong size for its format", "duplicate tile ({}, {})",
  // "layer groups nested deeper than 100".
  [[nodiscard]] const std::optional<FormatError>& error() const { return error_; }
  // The largest stored id kept (0 when ids are not kept).
  [[nodiscard]] std::uint64_t largest_id() const { return largest_; }
  [[nodiscard]] bool keep_ids() const { return keep_ids_; }

  // The id given to the layer stored under `stored`: its own when ids are kept, else a fresh
  // one. Records the pair for the records that refer to layers.
  corvanthel_doc::LayerId give_layer(std::uint64_t stored);
  // The id given to the layer stored under `stored`, if a layer was read with it.
  [[nodiscard]] std::optional<corvanthel_doc::LayerId> given(std::uint64_t stored) const;
  // The id given for a stored reference to a layer: the layer's, or for an id that no layer
  // carries the complement of min(id, 2^63 - 1), an id with the top bit set.
  [[nodiscard]] corvanthel_doc::LayerId layer_named(std::uint64_t stored) const;
  // The id given to the document stored under `stored`.
  corvanthel_doc::DocId give_document(std::uint64_t stored);

  // A reading beside this one that fetches nothing and whose ids count for nothing: for records
  // that are read for their faults only and then dropped.
  [[nodiscard]] Load aside() const;

  // Keeps the first error.
  void fail(FormatError error);
  // Whether references are still turned into data: not after an error, nor aside.
  [[nodiscard]] bool fetches() const { return !error_ && !aside_; }
  [[nodiscard]] store::Fetch& fetch() { return fetch_; }

  // How many groups enclose the layers being read.
  std::size_t depth = 0;

 private:
  store::Fetch& fetch_;
  bool keep_ids_;
  bool aside_ = false;
  std::uint64_t largest_ = 0;
  std::unordered_map<std::uint64_t, corvanthel_doc::LayerId> ids_;
  std::optional<FormatError> error_;
};

// The manifest form of a record of the document: a layer, its content, a mask, a style, a
// channel, a fill cache, a pattern, video frames, a smart object's source, a comp with its
// states, a saved path, the metadata, a surface, the document, the top record. Bulk data goes
// to `sink`; a kept payload that a record must name is stored even when absent, as empty bytes.
template <typename T>
void write_record(json::Writer& w, const T& v, convert::Sink& sink);

// Reads the manifest form of a record into `out`: a fault in the JSON text is the returned
// failure; a reference that cannot be turned into data is kept in `load` (see `Load`). A layer
// is given its id after everything inside it. The layer ids in comp states and slices are left
// as stored.
template <typename T>
[[nodiscard]] json::Status read_record(const json::Value& v, json::Source source, Load& load,
                                       T& out);

// The value a record read starts from (a layer, a document and a content have no default).
template <typename T>
[[nodiscard]] T initial();

// Reads the version-checked manifest tree into the top record. The document is converted in a
// fixed order, which is not the order its fields are written in: first the top-level layers
// (every group's children are taken out of the tree and read on their own, children before
// their group), then its channels, quick mask, metadata, paths, patterns, comps, last document
// state, profile and selection, so that the first reference that cannot be turned into data is
// the first in that order. The comps and slices then follow their layers to the ids given, and
// the document draws its fresh id after its layers. A record reader's failure is a
// manifest-JSON error (one outside the layers first), and comes before the first error of a
// reference.
[[nodiscard]] corvanthel_base::Expected<Manifest, FormatError> read_manifest(json::Value tree,
                                                                             Load& load);

}  // namespace corvanthel_format::manifest

namespace corvanthel_doc {

// A smart filter: "command", "params" (any JSON value, kept as its tree), "blend", "opacity",
// "visible"; every key required ("struct SmartFilter", 5 elements).
void write_json(corvanthel_base::json::Writer& w, const SmartFilter& v);
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      SmartFilter& out);

}  // namespace corvanthel_doc
