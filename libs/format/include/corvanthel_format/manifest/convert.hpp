// Conversion between the document model and the manifest records: the saver's side builds the
// records from a `Document`, storing every tile and kept payload through a sink and keeping only
// their hashes; the loader's side turns read records back into a `Document`, fetching every
// tile and payload by its hash and translating the stored layer ids.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <unordered_map>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/comps.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_format/convert.hpp"
#include "corvanthel_format/error.hpp"
#include "corvanthel_format/manifest/document.hpp"
#include "corvanthel_format/manifest/layer.hpp"
#include "corvanthel_format/manifest/surface.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_format::store {
class Fetch;
}

namespace corvanthel_format::convert {

// The record of a surface: its format, its default pixel as hexadecimal text and one reference
// per tile in ascending tile order, each tile stored through `sink`. Nothing is checked or
// dropped: a tile equal to the default pixel is listed like any other.
[[nodiscard]] manifest::SurfaceM surface_m(const corvanthel_raster::Surface& surface, Sink& sink);
// The record of a layer, a group's children included (lowest first).
[[nodiscard]] manifest::LayerM layer_m(const corvanthel_doc::Layer& layer, Sink& sink);
// The record of a layer comp.
[[nodiscard]] manifest::LayerCompM comp_m(const corvanthel_doc::comps::LayerComp& comp, Sink& sink);
// The document record.
[[nodiscard]] manifest::DocM doc_m(const corvanthel_doc::Document& document, Sink& sink);

// Reads the version-checked manifest tree into the top record: the top-level layers and every
// group's children are taken out of the tree and read on their own, children before their
// group. A record reader's failure is a manifest-JSON error.
[[nodiscard]] std::expected<manifest::Manifest, FormatError> manifest_from_json(
    corvanthel_base::json::Value tree);
// Reads an array of layer values, each group's children taken out and read before the group.
[[nodiscard]] std::expected<std::vector<manifest::LayerM>, FormatError> layers_from_json(
    corvanthel_base::json::Value& layers);

// Turns records into the document model, fetching payloads and tiles through `fetch`. One
// loader serves one conversion: it keeps the table of stored layer ids to the ids given.
// Groups nested deeper than this may not hold layers, in a saved document or a loaded one.
inline constexpr std::size_t kMaxGroupNesting = check_nesting::kMaxGroupDepth;

class Loader {
 public:
  Loader(store::Fetch& fetch, bool keep_ids) : fetch_(fetch), keep_ids_(keep_ids) {}

  // The surface of a record: "bad hex `{}`", "default pixel has wrong size for its format",
  // "duplicate tile ({}, {})" and the fetcher's errors.
  [[nodiscard]] std::expected<corvanthel_raster::Surface, FormatError> surface(
      const manifest::SurfaceM& m);
  [[nodiscard]] std::expected<std::optional<corvanthel_raster::Surface>, FormatError> opt_surface(
      const std::optional<manifest::SurfaceM>& m);
  // A layer lying inside `depth` groups and everything inside it, children before their group;
  // records each pair (stored id, id given). "layer groups nested deeper than 100" for a layer
  // inside more than 100 groups.
  [[nodiscard]] std::expected<corvanthel_doc::Layer, FormatError> layer(const manifest::LayerM& m,
                                                                        std::size_t depth = 0);
  // A comp whose states name layers through the table of ids; a stored id that names no layer
  // becomes the complement of min(id, 2^63 - 1), an id with the top bit set.
  [[nodiscard]] std::expected<corvanthel_doc::comps::LayerComp, FormatError> comp(
      const manifest::LayerCompM& m);
  // The whole document: layers first, then everything that refers to them.
  [[nodiscard]] std::expected<corvanthel_doc::Document, FormatError> document(
      const manifest::DocM& m);

  // The largest stored id kept (0 when ids are not kept).
  [[nodiscard]] std::uint64_t largest_id() const { return largest_; }

 private:
  std::uint64_t give(std::uint64_t stored);
  std::expected<corvanthel_base::SharedBytes, FormatError> blob(const std::string& ref);
  std::expected<corvanthel_base::SharedBytes, FormatError> opt_blob(
      const std::optional<std::string>& ref);
  std::expected<corvanthel_doc::KeptBlock, FormatError> block(const manifest::BlockM& m);
  std::expected<corvanthel_doc::LayerMask, FormatError> mask(const manifest::MaskM& m);
  std::expected<corvanthel_doc::effects::Effects, FormatError> effects(const manifest::EffectsM& m);
  std::expected<corvanthel_doc::AlphaChannel, FormatError> channel(const manifest::ChannelM& m);
  std::expected<corvanthel_doc::LayerContent, FormatError> content(const manifest::ContentM& m,
                                                                   std::size_t depth);

  store::Fetch& fetch_;
  bool keep_ids_;
  std::uint64_t largest_ = 0;
  std::unordered_map<std::uint64_t, corvanthel_doc::LayerId> ids_;
};

}  // namespace corvanthel_format::convert
