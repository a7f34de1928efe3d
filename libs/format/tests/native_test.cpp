// Documents saved as bundles and loaded back: every layer kind and document record round trips
// equal, saves are byte-identical, equal tiles are stored once, layer ids are kept or renewed
// with the comps following them, and the manifest's version and nesting rules hold.
#include "corvanthel_format/native.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "corvanthel_format/manifest/records.hpp"
#include "corvanthel_format/store.hpp"
#include "corvanthel_format/zip.hpp"
#include "document_sample.hpp"
#include "test_util.hpp"

namespace {

namespace doc = corvanthel_doc;
namespace convert = corvanthel_format::convert;
namespace store = corvanthel_format::store;
using corvanthel_format::FormatError;
using corvanthel_format::LoadOptions;
using corvanthel_raster::Surface;
using corvanthel_raster::TileCoord;

namespace manifest = corvanthel_format::manifest;
namespace json = corvanthel_base::json;

std::string text(const FormatError& e) { return corvanthel_format::to_string(e); }

// The manifest form of a record, parsed.
template <typename T>
json::Value written(const T& record, convert::Sink& sink) {
  // The record goes out as text and comes back through the parser, so tests that pass the result
  // to read_record exercise the same text form a manifest has. Hash collection and similar side
  // effects are left to the given sink.
  std::string out;
  json::Writer w(out);
  manifest::write_record(w, record, sink);
  return json::parse(out).value();
}

// The stored form of a surface as the saver writes it.
manifest::SurfaceM stored(const Surface& s, convert::Sink& sink) {
  // Two steps: the surface is written as a record, then that JSON is read as the plain stored
  // struct. No tile payload is fetched on the way, so a test can look at the tile list and the
  // default pixel exactly as they stand in the manifest.
  return json::read<manifest::SurfaceM>(written(s, sink)).value();
}

// Each call uses a fresh writer, so nothing remembered from an earlier save can influence the
// bytes. The saver returns a pair: the bundle first, the tile counts second.
store::Bytes save(const doc::Document& d) {
  store::ZorvikWriter writer;
  auto saved = corvanthel_format::save_to_bytes(writer, d);
  EXPECT_TRUE(saved) << (saved ? "" : text(saved.error()));
  // ASSERT macros need a function that returns void, so a failed save is recorded by the EXPECT
  // above and the caller goes on with an empty bundle, which then fails in its own checks.
  return saved ? saved->first : store::Bytes{};
}

// The names are copied into strings because the reader that owns the entries ends with this
// function.
std::vector<std::string> entries(const store::Bytes& bundle) {
  auto reader = corvanthel_format::zip::ZipReader::create(bundle);
  EXPECT_TRUE(reader);
  std::vector<std::string> names;
  for (const auto& e : reader->entries()) names.push_back(e.name);
  return names;
}

TEST(Native, EveryLayerKindSavesAndLoadsBackEqual) {
  const doc::Document d = document_sample::make();
  const store::Bytes bundle = save(d);
  auto loaded = corvanthel_format::load_document_from_bytes(bundle);
  // GoogleTest evaluates the streamed message only when the assertion fails, so error() is not
  // called on a successful load here or in the similar lines below.
  ASSERT_TRUE(loaded) << text(loaded.error());
  EXPECT_TRUE(*loaded == d);
  EXPECT_EQ(loaded->layer_count(), d.layer_count());

  // Two saves of the same document, by fresh writers or by one writer twice, are identical.
  EXPECT_EQ(save(d), bundle);
  store::ZorvikWriter writer;
  auto first = corvanthel_format::save_to_bytes(writer, d);
  // The second save takes the loaded copy, whose tiles were rebuilt from the bundle and share no
  // memory with those of d. Reuse therefore has to come from equal content, not from the same tile
  // object.
  auto second = corvanthel_format::save_to_bytes(writer, *loaded);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->first, bundle);
  EXPECT_EQ(second->first, bundle);
  // On the second save the writer already knows every tile, so the reused count equals the total,
  // while the check above shows that reuse leaves the output unchanged.
  EXPECT_EQ(second->second.tiles_reused, second->second.tiles);
}

// Needs the unzip and python3 commands on the machine that runs the tests; without them the exit
// status checks fail.
TEST(Native, OtherZipProgramsAcceptTheBundleOfEveryLayerKind) {
  test_util::TempDir dir;
  const store::Bytes bundle = save(document_sample::make(true));
  const auto path = dir.path() / "every.zorvik";
  test_util::write_file(path, bundle);
  // The path is quoted for the shell, and stderr is joined to stdout so that the tool's complaint
  // appears in the failure message.
  auto [unzip_status, unzip_out] = test_util::run("unzip -t '" + path.string() + "' 2>&1");
  EXPECT_EQ(unzip_status, 0) << unzip_out;
  EXPECT_NE(unzip_out.find("No errors detected"), std::string::npos) << unzip_out;
  auto [py_status, py_out] = test_util::run("python3 -m zipfile -l '" + path.string() + "' 2>&1");
  EXPECT_EQ(py_status, 0) << py_out;
  for (const std::string& name : entries(bundle))
    EXPECT_NE(py_out.find(name), std::string::npos) << name;
  // The file loads as the same document as the bytes.
  auto from_file = corvanthel_format::load_document_path(path);
  ASSERT_TRUE(from_file) << text(from_file.error());
  EXPECT_TRUE(*from_file == *corvanthel_format::load_document_from_bytes(bundle));
}

TEST(Native, EqualTilesAreStoredOnce) {
  doc::Document d("Tiles", 1024, 1024, doc::ColorMode::Rgb, doc::SampleType::U8);
  Surface s = document_sample::surface(document_sample::kRgba8, {{0, 0}}, 1);
  // Taken by value before the loop, because set_tile changes the very surface this tile is read
  // from.
  const auto tile = s.tiles().begin()->second;
  // Adds the tile at (1, 2), (2, 2) and (3, 2). With the one at (0, 0) the surface has four equal
  // tiles, and two layers use it, so eight references must end in a single stored entry.
  for (std::int32_t x = 1; x < 4; ++x) s.set_tile(TileCoord{x, 2}, tile);
  d.layers.emplace_back("A", doc::LayerContent::raster(s));
  d.layers.emplace_back("B", doc::LayerContent::raster(s));
  const store::Bytes bundle = save(d);
  std::size_t tiles = 0;
  for (const std::string& name : entries(bundle)) tiles += name.starts_with("tiles/") ? 1 : 0;
  EXPECT_EQ(tiles, 1u);
  auto loaded = corvanthel_format::load_document_from_bytes(bundle);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(*loaded == d);
}

TEST(Native, SparseHugeSurfaceListsOnlyItsTiles) {
  doc::Document d("Huge", 100'000, 100'000, doc::ColorMode::Grayscale, doc::SampleType::U8);
  // The coordinates are given out of order, and one lies left of the canvas at x = -1, to show
  // that the list is sorted on writing and that negative positions are kept.
  Surface s = document_sample::surface(document_sample::kGray8, {{390, 390}, {0, 0}, {-1, 5}}, 3);
  store::TileHashes hashes;
  store::Collect collect(hashes);
  const auto m = stored(s, collect);
  ASSERT_EQ(m.tiles.size(), 3u);
  // The order is by x first: (-1, 5) comes before (0, 0), which would lead if y were compared
  // first.
  EXPECT_EQ((std::pair{m.tiles[0].tx, m.tiles[0].ty}), (std::pair{-1, 5}));
  EXPECT_EQ((std::pair{m.tiles[1].tx, m.tiles[1].ty}), (std::pair{0, 0}));
  EXPECT_EQ((std::pair{m.tiles[2].tx, m.tiles[2].ty}), (std::pair{390, 390}));
  EXPECT_EQ(m.default_pixel, "00");

  d.layers.emplace_back("Sparse", doc::LayerContent::raster(s));
  auto loaded = corvanthel_format::load_document_from_bytes(save(d));
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(*loaded == d);
}

TEST(Native, DefaultPixelsInTheirEncoding) {
  store::TileHashes hashes;
  store::Collect collect(hashes);
  // 1.0f has the bit pattern 0x3f800000. The expected text lists its bytes from the lowest address
  // on a little-endian machine, 00 00 80 3f, not the number as one would write it.
  const float one = 1.0f;
  EXPECT_EQ(stored(Surface::with_default({doc::ColorMode::Grayscale, doc::SampleType::F32, false},
                                         std::span(&one, 1)),
                   collect)
                .default_pixel,
            "0000803f");
  // These are the two bytes of 0x1234 in little-endian order. The hex text keeps the byte order
  // given, so it reads 3412.
  const std::uint8_t u16[] = {0x34, 0x12};
  EXPECT_EQ(stored(Surface::with_default_bytes(
                       {doc::ColorMode::Grayscale, doc::SampleType::U16, false}, u16),
                   collect)
                .default_pixel,
            "3412");
  // A surface made without a default pixel is filled with zeros: four channels of one byte each
  // give eight hex digits.
  EXPECT_EQ(stored(Surface(document_sample::kRgba8), collect).default_pixel, "00000000");
}

TEST(Native, LayerIdsKeptOrRenewedWithTheCompsFollowing) {
  const doc::Document d = document_sample::make(true);
  const store::Bytes bundle = save(d);

  auto kept = corvanthel_format::load_document_from_bytes(bundle);
  ASSERT_TRUE(kept);
  const auto& states = kept->layer_comps[0].states;
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[0].layer, doc::LayerId{1001});
  // The comp's state of a layer that no record carries names no layer.
  EXPECT_EQ(states[2].layer, doc::LayerId{~std::uint64_t{999}});
  // missing_layers compares the states with the layers of the document passed in, so just the one
  // state without a layer is listed although the comp has three.
  EXPECT_EQ(kept->layer_comps[0].missing_layers(*kept),
            std::vector<doc::LayerId>{doc::LayerId{~std::uint64_t{999}}});

  LoadOptions fresh;
  // With keep_ids off, the loader gives the layers and the document new ids, and whatever refers
  // to a layer by id has to be changed along with them.
  fresh.keep_ids = false;
  auto renewed = corvanthel_format::load_document_from_bytes(bundle, fresh);
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed->layers[0].id, doc::LayerId{1001});
  EXPECT_NE(renewed->id, d.id);
  EXPECT_EQ(renewed->layer_comps[0].states[0].layer, renewed->layers[0].id);
  const doc::Layer* text_layer = &renewed->layers[6];
  // The last document state is a comp of its own outside layer_comps, so its references have to be
  // renewed separately from that list.
  EXPECT_EQ(renewed->last_document_state->states[0].layer, text_layer->id);
  // A state that matches no layer has the same id as in the load that kept ids: the complement of
  // 999, which is 18446744073709550616. Renewal leaves it alone instead of attaching it to some
  // new layer.
  EXPECT_EQ(renewed->layer_comps[0].states[2].layer, doc::LayerId{~std::uint64_t{999}});
}

TEST(Native, AMissingObjectIsReportedInTheOrderOfConversion) {
  // A document whose layer, channel, quick mask and selection hold a tile each and whose
  // profile and EXIF data are blobs; with two of those objects gone from the bundle, the load
  // reports the one whose field is converted first: the layers, the channels, the quick mask, the
  // metadata, then the profile and the selection (not the order they are written in).
  using document_sample::kGray8;
  using document_sample::kRgba8;
  using document_sample::surface;
  doc::Document d("Order", 300, 200, doc::ColorMode::Rgb, doc::SampleType::U8);
  // The last argument differs for each of the four surfaces, because the test needs four different
  // tiles. Equal ones would share one entry, and removing it would take away two objects at once.
  d.layers.emplace_back("Pixels", doc::LayerContent::raster(surface(kRgba8, {{0, 0}}, 1)));
  d.channels.push_back(doc::AlphaChannel{"Alpha", surface(kGray8, {{0, 0}}, 2), std::nullopt,
                                         document_sample::red()});
  d.quick_mask = doc::AlphaChannel{"Quick Mask", surface(kGray8, {{0, 0}}, 3), std::nullopt,
                                   document_sample::red()};
  d.selection = surface(kGray8, {{0, 0}}, 4);
  d.icc_profile = document_sample::bytes("profile");
  d.metadata.exif = document_sample::bytes("exif");
  const store::Bytes bundle = save(d);
  auto reader = corvanthel_format::zip::ZipReader::create(bundle);
  ASSERT_TRUE(reader);
  json::Value top;
  for (const auto& e : reader->entries()) {
    if (e.name == "manifest.json") {
      const auto bytes = reader->read(e, UINT64_MAX).value();
      top = json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
                .value();
    }
  }
  // A reference into top, which must therefore outlive it and stay unchanged while the names below
  // are looked up.
  const json::Value& document = *top.find("document");
  // Builds the entry name from the hash of the surface's first tile: tiles/, the hash, then .zst.
  // Blobs follow the same pattern under blobs/.
  const auto tile_of = [](const json::Value& stored) {
    return "tiles/" + stored.find("tiles")->as_array()[0].find("hash")->as_string() + ".zst";
  };
  const std::map<std::string, std::string> entry = {
      {"layer", tile_of(*document.find("layers")->as_array()[0].find("content")->find("surface"))},
      {"channel", tile_of(*document.find("channels")->as_array()[0].find("surface"))},
      {"quick mask", tile_of(*document.find("quick_mask")->find("surface"))},
      {"selection", tile_of(*document.find("selection"))},
      {"profile", "blobs/" + document.find("icc_profile")->as_string() + ".zst"},
      {"exif", "blobs/" + document.find("metadata")->find("exif")->as_string() + ".zst"},
  };
  struct Case {
    const char* first;
    const char* second;  // reported: `first`
  };
  // The pairs form two chains: layer before channel before profile before selection, and quick
  // mask before EXIF before selection. A change to the order in which the loader converts fields
  // shows up here.
  const Case cases[] = {
      {"layer", "profile"},   {"layer", "channel"},  {"channel", "profile"},
      {"quick mask", "exif"}, {"exif", "selection"}, {"profile", "selection"},
  };
  for (const Case& c : cases) {
    const std::set<std::string> gone = {entry.at(c.first), entry.at(c.second)};
    corvanthel_format::zip::ZipWriter without;
    // Removing entries means building a new archive from the ones that stay; the manifest is
    // copied unchanged and so still names both missing objects.
    for (const auto& e : reader->entries()) {
      if (gone.contains(e.name)) continue;
      ASSERT_TRUE(without.add(e.name, reader->read(e, UINT64_MAX).value()));
    }
    // finish consumes the writer, hence the move; a new writer is made for each case.
    auto loaded = corvanthel_format::load_document_from_bytes(std::move(without).finish().value());
    ASSERT_FALSE(loaded) << c.first << ", " << c.second;
    EXPECT_EQ(text(loaded.error()),
              fmt::format("corrupt .zorvik bundle: missing `{}`", entry.at(c.first)))
        << c.first << " and " << c.second << " missing";
  }
}

// A manifest record that lacks a required field is reported as such, the error the manifest
// reader meets first, also when a tile the manifest names is missing from the bundle as well.
TEST(Native, AManifestRecordOfTheWrongShapeIsReportedBeforeAMissingTile) {
  using document_sample::kRgba8;
  using document_sample::surface;
  doc::Document d("Shape", 300, 200, doc::ColorMode::Rgb, doc::SampleType::U8);
  d.layers.emplace_back("Pixels", doc::LayerContent::raster(surface(kRgba8, {{0, 0}}, 1)));
  const store::Bytes bundle = save(d);
  auto reader = corvanthel_format::zip::ZipReader::create(bundle);
  ASSERT_TRUE(reader);
  json::Value top;
  for (const auto& e : reader->entries())
    if (e.name == "manifest.json") {
      const auto bytes = reader->read(e, UINT64_MAX).value();
      top = json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
                .value();
    }
  const std::string tile = "tiles/" +
                           top.find("document")
                               ->find("layers")
                               ->as_array()[0]
                               .find("content")
                               ->find("surface")
                               ->find("tiles")
                               ->as_array()[0]
                               .find("hash")
                               ->as_string() +
                           ".zst";
  // The bundle with its manifest changed by `change`, and with or without the tile.
  const auto variant = [&](const std::function<void(json::Value&)>& change, bool with_tile) {
    // A copy, so that each variant starts from the manifest as saved and no earlier change carries
    // over.
    json::Value changed = top;
    change(changed);
    const std::string manifest_text = json::write_compact(changed);
    corvanthel_format::zip::ZipWriter out;
    for (const auto& e : reader->entries()) {
      if (e.name == tile && !with_tile) continue;
      if (e.name == "manifest.json") {
        EXPECT_TRUE(
            out.add(e.name, std::span(reinterpret_cast<const std::uint8_t*>(manifest_text.data()),
                                      manifest_text.size())));
      } else {
        EXPECT_TRUE(out.add(e.name, reader->read(e, UINT64_MAX).value()));
      }
    }
    auto loaded = corvanthel_format::load_document_from_bytes(std::move(out).finish().value());
    return loaded ? std::string("ok") : text(loaded.error());
  };
  // Returns a change for variant that walks to the parent of the named field and erases the field
  // there. For document, layers, 0, name it steps into the document, its layers and the first
  // layer, then erases name. The path must not be empty, and its last part must be an object key.
  const auto drop = [](std::vector<std::string> path) {
    // The path is moved into the returned lambda, which outlives the parameter.
    return [path = std::move(path)](json::Value& v) {
      json::Value* at = &v;
      for (std::size_t i = 0; i + 1 < path.size(); ++i)
        at = path[i] == "0" ? &at->as_array()[0] : at->as_object().find(path[i]);
      at->as_object().erase(path.back());
    };
  };
  struct Case {
    const char* name;
    std::vector<std::string> path;  // the field removed
  };
  const Case cases[] = {
      {"the document's mode", {"document", "mode"}},
      {"the document's size", {"document", "size"}},
      {"the layer's name", {"document", "layers", "0", "name"}},
      {"the layer's surface format", {"document", "layers", "0", "content", "surface", "format"}},
  };
  // The control case: with the manifest unchanged, the absent tile alone is an error. This proves
  // that the cases below do have two faults to choose between.
  EXPECT_EQ(variant([](json::Value&) {}, false),
            fmt::format("corrupt .zorvik bundle: missing `{}`", tile));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The error with the tile present serves as the reference; taking the tile away as well must
    // give exactly the same text.
    const std::string alone = variant(drop(c.path), true);
    ASSERT_TRUE(alone.starts_with("manifest JSON: ")) << alone;
    EXPECT_EQ(variant(drop(c.path), false), alone);
  }
}

// A bundle holding only `manifest` as its "manifest.json".
store::Bytes bundle_of(std::string_view manifest) {
  corvanthel_format::zip::ZipWriter zw;
  EXPECT_TRUE(
      zw.add("manifest.json",
             std::span(reinterpret_cast<const std::uint8_t*>(manifest.data()), manifest.size())));
  return std::move(zw).finish().value();
}

std::string load_error(std::string_view manifest) {
  auto loaded = corvanthel_format::load_document_from_bytes(bundle_of(manifest));
  return loaded ? "ok" : text(loaded.error());
}

// Not valid JSON until with_version has replaced the bare word VERSION. It can then be an integer,
// a zero, a number out of range or a fraction. Fields that are left out here, such as patterns or
// the profile, are optional, since version 1 of this text loads.
constexpr std::string_view kMinimal =
    R"({"format_version": VERSION, "generator": "", "document": {"id": 1,
    "name": "D", "size": {"width": 2, "height": 3}, "resolution_dpi": 72, "mode": "Rgb", "depth": "U8",
    "layers": [], "channels": [], "guides": {"horizontal": [], "vertical": []},
    "metadata": {"xmp": null, "exif": null, "psd_resources": [], "psd_global_blocks": []},
    "global_light": {"angle": 120, "altitude": 30}}})";

std::string with_version(std::string_view version) {
  std::string out(kMinimal);
  // 7 is the length of the word VERSION.
  out.replace(out.find("VERSION"), 7, version);
  return out;
}

TEST(Native, ManifestVersions) {
  EXPECT_EQ(load_error(with_version("1")), "ok");
  EXPECT_EQ(load_error(with_version("2")),
            "bundle written by a newer version (format 2, this build reads up to 1)");
  EXPECT_EQ(load_error(with_version("0")), "corrupt .zorvik bundle: format_version 0 is invalid");
  // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit number can hold. It gets
  // its own message instead of being wrapped to 0 or reported as a newer version.
  EXPECT_EQ(load_error(with_version("4294967296")),
            "corrupt .zorvik bundle: format_version out of range");
  // 1.0 is a JSON number but not written as an integer, and is treated as if the field were
  // absent.
  EXPECT_EQ(load_error(with_version("1.0")),
            "corrupt .zorvik bundle: manifest has no format_version");
  // The record readers' failures are manifest errors without a position.
  std::string broken = with_version("1");
  // Erases the 12 characters of the name field with its trailing comma, so the rest is still valid
  // JSON and the failure comes from the record reader, not from the parser.
  broken.replace(broken.find("\"name\": \"D\","), 12, "");
  EXPECT_EQ(load_error(broken), "manifest JSON: missing field `name`");
}

// Wraps one leaf layer in the given number of groups, so nested(100) is a chain of 101 layers;
// with 0 the bare leaf comes back.
doc::Layer nested(int groups) {
  doc::Layer layer("Leaf", doc::LayerContent::raster(Surface(document_sample::kRgba8)));
  for (int i = 0; i < groups; ++i) layer = doc::Layer("Group", doc::LayerContent::group({layer}));
  return layer;
}

TEST(Native, NestingBeyondTheLimitsIsRefused) {
  // A layer inside 100 groups saves and loads; inside 101 the save is refused.
  doc::Document d("Deep", 1, 1, doc::ColorMode::Rgb, doc::SampleType::U8);
  d.layers.push_back(nested(100));
  auto loaded = corvanthel_format::load_document_from_bytes(save(d));
  ASSERT_TRUE(loaded) << text(loaded.error());
  EXPECT_TRUE(*loaded == d);
  d.layers.mut(0) = nested(101);
  store::ZorvikWriter writer;
  auto saved = corvanthel_format::save_to_bytes(writer, d);
  ASSERT_FALSE(saved);
  EXPECT_EQ(text(saved.error()), "limit exceeded: layer groups nested deeper than 100");

  // The loader refuses the same: records of a layer inside 101 groups.
  store::TileHashes hashes;
  store::Collect collect(hashes);
  // Writing the record directly goes past the refusal that save_to_bytes gives, which is the way
  // to get a record this deep for the loader.
  const json::Value record = written(nested(101), collect);
  // The leaf has no tiles, so no payload should be requested. If one were, the error would read
  // none and the text check below would fail.
  class NoFetch final : public store::Fetch {
    corvanthel_base::Expected<store::Bytes, FormatError> tile(std::string_view,
                                                              std::size_t) override {
      return std::unexpected(FormatError::corrupt("none"));
    }
    corvanthel_base::Expected<store::SharedBytes, FormatError> blob(std::string_view) override {
      return std::unexpected(FormatError::corrupt("none"));
    }
  } fetch;
  manifest::Load load(fetch, true);
  doc::Layer layer = manifest::initial<doc::Layer>();
  // Errors travel on two paths. The return value of read_record tells whether the JSON had the
  // right shape, while a failure in converting it, such as this limit, is kept in load. A caller
  // has to check both.
  ASSERT_TRUE(manifest::read_record(record, json::Source::Tree, load, layer).has_value());
  ASSERT_TRUE(load.error());
  EXPECT_EQ(text(*load.error()), "limit exceeded: layer groups nested deeper than 100");

  // Smart-filter parameters nested past the manifest's limit refuse the save after writing.
  doc::Document params_doc("Params", 1, 1, doc::ColorMode::Rgb, doc::SampleType::U8);
  corvanthel_base::json::Value deep = corvanthel_base::json::Array{};
  // Starting from an empty array, 370 wrappings give 371 levels, which is past the limit of 367
  // even before the levels of the surrounding manifest are added.
  for (int i = 0; i < 370; ++i) deep = corvanthel_base::json::Array{std::move(deep)};
  doc::LayerContent::Smart smart;
  smart.source.kind = doc::SmartSource::Linked{"a.psb"};
  smart.smart_filters.push_back(
      doc::SmartFilter{"filter.x", std::move(deep), doc::BlendMode::Normal, 1.0f, true});
  params_doc.layers.emplace_back("Smart", doc::LayerContent{smart});
  // The writer is the one whose previous save was refused, so this also uses a writer again after
  // a failure.
  auto refused = corvanthel_format::save_to_bytes(writer, params_doc);
  ASSERT_FALSE(refused);
  EXPECT_EQ(text(refused.error()), "limit exceeded: manifest JSON nested deeper than 367 levels");

  std::string deep_text = with_version("1");
  // Replaces the 12 characters of the empty layers field. The 366 arrays plus the manifest object
  // and the document object make 368 levels, one too many. The limit is reported although arrays
  // are no layer records, so depth is judged before shape.
  deep_text.replace(deep_text.find("\"layers\": []"), 12,
                    "\"layers\": " + std::string(366, '[') + std::string(366, ']'));
  EXPECT_EQ(load_error(deep_text), "limit exceeded: manifest JSON nested deeper than 367 levels");
}

// Payloads by hash, for the loader's own checks.
class MapFetch final : public store::Fetch {
 public:
  // The transparent comparison lets find take the string_view of a hash without building a string.
  std::map<std::string, store::Bytes, std::less<>> tiles;
  corvanthel_base::Expected<store::Bytes, FormatError> tile(std::string_view hash,
                                                            std::size_t raw_len) override {
    auto it = tiles.find(hash);
    if (it == tiles.end()) return std::unexpected(FormatError::corrupt("missing tile"));
    // raw_len is the length the loader expects of the unpacked tile, so test payloads must be
    // stored here uncompressed and at full size.
    EXPECT_EQ(it->second.size(), raw_len);
    return it->second;
  }
  corvanthel_base::Expected<store::SharedBytes, FormatError> blob(std::string_view) override {
    return std::unexpected(FormatError::corrupt("no blobs"));
  }
};

TEST(Native, PatternSizesAreTakenAsStored) {
  // A pattern whose stored size is far larger than its pixels loads at once, size unchanged.
  MapFetch fetch;
  doc::Document record("P", 1, 1, doc::ColorMode::Rgb, doc::SampleType::U8);
  doc::Pattern pattern("Huge", Surface(document_sample::kRgba8), 0, 0);
  pattern.id = "id-9";
  // Four billion fits an unsigned 32-bit number, whose largest value is 4294967295, but not a
  // signed one. The pattern's surface has no tiles, so nothing of that size may be allocated from
  // these fields.
  pattern.width = 4'000'000'000u;
  pattern.height = 4'000'000'000u;
  record.patterns.push_back(pattern);
  store::TileHashes hashes;
  store::Collect collect(hashes);
  manifest::Load load(fetch, true);
  doc::Document d = manifest::initial<doc::Document>();
  // The document record is read without a bundle around it. The fetch is empty, so a request for
  // any tile or blob would leave an error in load.
  ASSERT_TRUE(
      manifest::read_record(written(record, collect), json::Source::Tree, load, d).has_value());
  ASSERT_FALSE(load.error()) << text(*load.error());
  EXPECT_EQ(d.patterns[0].id, "id-9");
  EXPECT_EQ(d.patterns[0].width, 4'000'000'000u);
}

TEST(Native, SurfaceRecordsThatCannotBecomeSurfaces) {
  MapFetch fetch;
  // One byte for each pixel, the full length of an 8-bit gray tile. The key h is no real hash; it
  // works because this fetch looks names up without checking content.
  fetch.tiles["h"] = store::Bytes(corvanthel_raster::kTilePixels, 7);
  namespace m = corvanthel_format::manifest;
  // The surface a stored form reads as, or the error of the load.
  const auto surface =
      [&](const m::SurfaceM& record) -> corvanthel_base::Expected<Surface, FormatError> {
    std::string out;
    json::Writer w(out);
    // The stored struct is written as it is, not made from a Surface, since a Surface could not
    // produce a repeated tile or a default pixel of the wrong size.
    write_json(w, record);
    m::Load load(fetch, true);
    Surface s = m::initial<Surface>();
    // The faulty records still have the right shape, so reading succeeds and the fault appears in
    // load.error().
    EXPECT_TRUE(m::read_record(json::parse(out).value(), json::Source::Tree, load, s));
    if (load.error()) return std::unexpected(*load.error());
    return s;
  };
  const corvanthel_color::PixelFormat gray = document_sample::kGray8;
  struct Case {
    m::SurfaceM surface;
    const char* error;
  };
  // In order: characters that are not hex, an odd number of digits, two bytes where the format has
  // one, the same position listed twice, and a hash the fetch does not have.
  for (const Case& c :
       {Case{{gray, "zz", {}}, "corrupt .zorvik bundle: bad hex `zz`"},
        Case{{gray, "0", {}}, "corrupt .zorvik bundle: bad hex `0`"},
        Case{{gray, "0000", {}},
             "corrupt .zorvik bundle: default pixel has wrong size for its format"},
        Case{{gray, "00", {{"h", 0, 0}, {"h", 0, 0}}},
             "corrupt .zorvik bundle: duplicate tile (0, 0)"},
        Case{{gray, "00", {{"x", 0, 0}}}, "corrupt .zorvik bundle: missing tile"}}) {
    auto s = surface(c.surface);
    ASSERT_FALSE(s);
    EXPECT_EQ(text(s.error()), c.error);
  }
  // Upper-case hex is accepted on reading, although the writer produces lower case.
  auto s = surface(m::SurfaceM{gray, "FF", {{"h", 2, -1}}});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->default_bytes()[0], 0xff);
  EXPECT_EQ(s->tiles().size(), 1u);
  EXPECT_EQ(s->tiles().begin()->first, (TileCoord{2, -1}));
}

TEST(Native, SlicesFollowTheirLayersAndSmartObjectsDropBrokenPlacements) {
  doc::Document d = document_sample::make();
  d.slices.list[0].origin = doc::slices::SliceOrigin::layer;
  d.slices.list[0].layer = doc::LayerId{1010};
  // Copied after the two changes above, so the orphan also has the layer origin. It then gets the
  // id 999, which no layer carries.
  doc::slices::Slice orphan = d.slices.list[0];
  orphan.id = 2;
  orphan.layer = doc::LayerId{999};
  d.slices.list.push_back(orphan);
  LoadOptions fresh;
  fresh.keep_ids = false;
  auto loaded = corvanthel_format::load_document_from_bytes(save(d), fresh);
  ASSERT_TRUE(loaded);
  // The slice followed layer 1010, the sixth in the sample, to its new id.
  EXPECT_EQ(loaded->slices.list[0].layer, loaded->layers[5].id);
  EXPECT_EQ(loaded->slices.list[0].origin, doc::slices::SliceOrigin::layer);
  // A slice whose layer cannot be found is kept but turned into a user slice, so no slice claims
  // to come from a layer that is not there.
  EXPECT_FALSE(loaded->slices.list[1].layer);
  EXPECT_EQ(loaded->slices.list[1].origin, doc::slices::SliceOrigin::user);
  // Ids are drawn children first, the document last.
  const auto& group = *loaded->layers[1].children();
  // New ids grow in the order they are drawn, so a smaller id means an earlier draw: a child
  // before its group, and the last layer before the document.
  EXPECT_LT(group[0].id, loaded->layers[1].id);
  EXPECT_LT(loaded->layers.back().id.value, loaded->id.value);

  // A mesh that is not a grid from 0 to 1 is dropped silently, the rest of the layer kept.
  doc::LayerContent::Smart smart;
  smart.source.kind = doc::SmartSource::Linked{"a.psb"};
  corvanthel_geom::warp::Warp warp;
  // The first axis ends at 0.5 instead of 1 and the point list is empty, so this mesh cannot be
  // used.
  warp.mesh = corvanthel_geom::warp::BezierMesh{{0.0, 0.5}, {0.0, 1.0}, {}};
  smart.warp = warp;
  smart.perspective = std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1};
  doc::Layer record("S", doc::LayerContent{smart});
  MapFetch fetch;
  store::TileHashes hashes;
  store::Collect collect(hashes);
  // Each call has its own Load, so no error carries over, and the check on load.error() is what
  // proves that dropping the mesh is silent.
  const auto read = [&](const doc::Layer& l) {
    manifest::Load load(fetch, true);
    doc::Layer out = manifest::initial<doc::Layer>();
    EXPECT_TRUE(manifest::read_record(written(l, collect), json::Source::Tree, load, out));
    EXPECT_FALSE(load.error());
    return out;
  };
  const doc::Layer layer = read(record);
  const auto* s = std::get_if<doc::LayerContent::Smart>(&layer.content.kind);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->warp);
  EXPECT_TRUE(s->perspective);
  // Both axes now run from 0 to 1 with a single patch between them, and one bicubic patch needs 4
  // by 4 control points, hence 16.
  warp.mesh = corvanthel_geom::warp::BezierMesh{
      {0.0, 1.0}, {0.0, 1.0}, std::vector<corvanthel_geom::Point>(16)};
  std::get<doc::LayerContent::Smart>(record.content.kind).warp = warp;
  const doc::Layer kept = read(record);
  EXPECT_TRUE(std::get<doc::LayerContent::Smart>(kept.content.kind).warp);
  EXPECT_TRUE(std::get<doc::LayerContent::Smart>(kept.content.kind).perspective);
}

}  // namespace
