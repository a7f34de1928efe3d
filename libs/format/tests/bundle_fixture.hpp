// A stand-in document for the container's tests and fuzz target: named surfaces, named blobs and
// a list of layer ids, written as a small document record and read back by a converter that
// fetches and checks every object it names.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_format/convert.hpp"
#include "corvanthel_format/store.hpp"
#include "corvanthel_raster/surface.hpp"

namespace fixture {

namespace json = corvanthel_base::json;
namespace store = corvanthel_format::store;
using corvanthel_format::FormatError;
using corvanthel_raster::Surface;

// Carries a small document through a bundle and back. The writer turns a Doc into a JSON record,
// handing tiles and blobs to the sink and storing the strings it returns as hashes. The converter
// validates that record, fetches the bytes behind each hash and rebuilds an equal Doc when stored
// ids are kept. Both sides must agree on key names, and array order matters because equality
// compares the vectors in order.
struct Doc {
  std::vector<std::pair<std::string, Surface>> surfaces;
  std::vector<std::pair<std::string, store::SharedBytes>> blobs;
  std::vector<std::uint64_t> layer_ids;
  std::uint64_t id = 1;

  friend bool operator==(const Doc& a, const Doc& b) {
    if (a.surfaces != b.surfaces || a.layer_ids != b.layer_ids || a.id != b.id) return false;
    if (a.blobs.size() != b.blobs.size()) return false;
    // Blobs are compared by content through their pointers, so separately allocated equal buffers
    // match. No pointer may be null, and the size check above keeps the index valid in both lists.
    for (std::size_t i = 0; i < a.blobs.size(); ++i) {
      if (a.blobs[i].first != b.blobs[i].first || *a.blobs[i].second != *b.blobs[i].second) {
        return false;
      }
    }
    return true;
  }
};

// Emits the pixel format, the default pixel as hex and one entry per stored tile; read_surface
// expects exactly these keys.
inline void write_surface(corvanthel_format::convert::Sink& sink, json::Writer& w,
                          const Surface& s) {
  w.begin_object();
  w.key("format").begin_object();
  w.key("mode").string(corvanthel_color::name(s.format().mode));
  w.key("sample").string(corvanthel_color::name(s.format().sample));
  w.key("alpha").boolean(s.format().alpha);
  w.end_object();
  w.key("default").string(corvanthel_format::convert::hex(s.default_bytes()));
  w.key("tiles").begin_array();
  for (const auto& [coord, tile] : s.tiles()) {
    // The record holds only the string the sink returns; the pixels themselves go to the sink.
    const std::string hash = sink.tile(s.format(), tile);
    w.begin_object().key("tx").integer(coord.tx).key("ty").integer(coord.ty).key("hash").string(
        hash);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

// The document record writer for `doc`.
inline store::DocumentWriter writer_for(const Doc& doc) {
  // The lambda holds doc by reference, so the Doc must outlive the returned writer and stay
  // unchanged until it has run.
  return [&doc](corvanthel_format::convert::Sink& sink, json::Writer& w) {
    w.begin_object();
    w.key("id").integer(doc.id);
    w.key("layer_ids").begin_array();
    for (std::uint64_t id : doc.layer_ids) w.integer(id);
    w.end_array();
    w.key("surfaces").begin_array();
    for (const auto& [name, s] : doc.surfaces) {
      w.begin_object().key("name").string(name).key("surface");
      write_surface(sink, w, s);
      w.end_object();
    }
    w.end_array();
    w.key("blobs").begin_array();
    for (const auto& [name, bytes] : doc.blobs) {
      w.begin_object().key("name").string(name).key("hash").string(sink.blob(bytes)).end_object();
    }
    w.end_array();
    w.end_object();
  };
}

// Every tile of the document's surfaces, for the writer to hash ahead.
inline std::vector<store::SharedTile> tiles_of(const Doc& doc) {
  // Tiles follow surface order and are not deduplicated, so one used by two surfaces appears
  // twice. Blobs are not included.
  std::vector<store::SharedTile> out;
  for (const auto& [name, s] : doc.surfaces) {
    for (const auto& [coord, tile] : s.tiles()) out.push_back(tile);
  }
  return out;
}

// Reads the stand-in record back. Shape errors of the record are reported as corrupt bundles.
class Converter final : public corvanthel_format::convert::ManifestConverter {
 public:
  Doc doc;
  // Counts calls to convert, including those that fail.
  int runs = 0;

  // Fills doc step by step and returns the highest stored id, or 0 when fresh ids are handed out.
  // After an error, doc may hold the part read so far.
  corvanthel_base::Expected<std::uint64_t, FormatError> convert(json::Value manifest,
                                                                store::Fetch& fetch,
                                                                bool keep_ids) override {
    ++runs;
    // Starting from an empty Doc keeps a second call from appending to the first call's results.
    doc = Doc{};
    const auto bad = [] { return std::unexpected(FormatError::corrupt("fixture record")); };
    // The record from writer_for is looked up under the manifest's "document" key.
    const json::Value* d = manifest.find("document");
    if (d == nullptr || !d->is_object()) return bad();
    const json::Value* id = d->find("id");
    const json::Value* ids = d->find("layer_ids");
    const json::Value* surfaces = d->find("surfaces");
    const json::Value* blobs = d->find("blobs");
    if (!id || id->kind() != json::Kind::UInt || !ids || !ids->is_array() || !surfaces ||
        !surfaces->is_array() || !blobs || !blobs->is_array()) {
      return bad();
    }
    std::uint64_t max_id = 0;
    // Each stored id passes through here. With keep_ids, layer ids 4 and 9 and document id 1 stay
    // as they are and max_id ends at 9; without it, each is replaced by a new id and max_id stays
    // 0.
    const auto give = [&](std::uint64_t stored) {
      if (!keep_ids) return corvanthel_doc::next_id();
      max_id = std::max(max_id, stored);
      return stored;
    };
    for (const json::Value& v : ids->as_array()) {
      if (v.kind() != json::Kind::UInt) return bad();
      doc.layer_ids.push_back(give(v.as_uint()));
    }
    doc.id = give(id->as_uint());
    for (const json::Value& entry : surfaces->as_array()) {
      const json::Value* name = entry.find("name");
      const json::Value* s = entry.find("surface");
      if (!name || !name->is_string() || !s) return bad();
      auto surface = read_surface(*s, fetch);
      if (!surface) return std::unexpected(surface.error());
      doc.surfaces.emplace_back(name->as_string(), std::move(*surface));
    }
    for (const json::Value& entry : blobs->as_array()) {
      const json::Value* name = entry.find("name");
      const json::Value* hash = entry.find("hash");
      if (!name || !name->is_string() || !hash || !hash->is_string()) return bad();
      // A fetch error is passed on unchanged, so callers can tell it from a malformed record.
      auto bytes = fetch.blob(hash->as_string());
      if (!bytes) return std::unexpected(bytes.error());
      doc.blobs.emplace_back(name->as_string(), *bytes);
    }
    return max_id;
  }

 private:
  // Checks the format and default pixel before building the surface, then adds tiles one by one;
  // the first bad entry ends the read with an error.
  static corvanthel_base::Expected<Surface, FormatError> read_surface(const json::Value& s,
                                                                      store::Fetch& fetch) {
    const auto bad = [] { return std::unexpected(FormatError::corrupt("fixture surface")); };
    const json::Value* format = s.find("format");
    const json::Value* def = s.find("default");
    const json::Value* tiles = s.find("tiles");
    if (!format || !def || !def->is_string() || !tiles || !tiles->is_array()) return bad();
    const json::Value* mode = format->find("mode");
    const json::Value* sample = format->find("sample");
    const json::Value* alpha = format->find("alpha");
    if (!mode || !mode->is_string() || !sample || !sample->is_string() || !alpha ||
        !alpha->is_bool()) {
      return bad();
    }
    auto m = corvanthel_color::parse_color_mode(mode->as_string());
    auto t = corvanthel_color::parse_sample_type(sample->as_string());
    if (!m || !t) return bad();
    const corvanthel_color::PixelFormat pf{*m, *t, alpha->as_bool()};
    auto default_bytes = corvanthel_format::convert::unhex(def->as_string());
    if (!default_bytes) return std::unexpected(default_bytes.error());
    // The default must be exactly one pixel of the parsed format, which has to hold before the
    // surface is built from these bytes.
    if (default_bytes->size() != pf.bytes_per_pixel()) {
      return std::unexpected(FormatError::corrupt("default pixel has wrong size for its format"));
    }
    Surface out = Surface::with_default_bytes(pf, *default_bytes);
    for (const json::Value& t_ref : tiles->as_array()) {
      const json::Value* tx = t_ref.find("tx");
      const json::Value* ty = t_ref.find("ty");
      const json::Value* hash = t_ref.find("hash");
      if (!tx || !tx->is_number() || !ty || !ty->is_number() || !hash || !hash->is_string()) {
        return bad();
      }
      // Narrows a JSON number without wrapping: a UInt of 2147483647 passes, while 2147483648
      // gives nullopt. Numbers that are neither UInt nor Int, such as fractions, also give nullopt
      // and make the record corrupt.
      const auto to_i32 = [](const json::Value& v) -> std::optional<std::int32_t> {
        if (v.kind() == json::Kind::UInt && v.as_uint() <= INT32_MAX) {
          return static_cast<std::int32_t>(v.as_uint());
        }
        if (v.kind() == json::Kind::Int && v.as_int() >= INT32_MIN) {
          return static_cast<std::int32_t>(v.as_int());
        }
        return std::nullopt;
      };
      const auto x = to_i32(*tx);
      const auto y = to_i32(*ty);
      if (!x || !y) return bad();
      const corvanthel_raster::TileCoord coord{*x, *y};
      // Without this check a repeated coordinate would silently overwrite the earlier tile, since
      // tile_mut would return the same one.
      if (out.tiles().contains(coord)) {
        return std::unexpected(
            FormatError::corrupt(fmt::format("duplicate tile ({}, {})", *x, *y)));
      }
      // The expected size, pixels per tile times bytes per pixel, goes along with the hash because
      // the copy below relies on the data fitting the tile.
      auto bytes =
          fetch.tile(hash->as_string(), corvanthel_raster::kTilePixels * pf.bytes_per_pixel());
      if (!bytes) return std::unexpected(bytes.error());
      auto& tile = out.tile_mut(coord);
      std::copy(bytes->begin(), bytes->end(), tile.data.begin());
    }
    return out;
  }
};

}  // namespace fixture
