// The bundle writer and reader together: round trips, determinism, deduplication, the manifest's
// form, and archives that other ZIP programs accept.
#include "corvanthel_format/store.hpp"

#include <gtest/gtest.h>

#include "bundle_fixture.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_format/format.hpp"
#include "corvanthel_format/zip.hpp"
#include "test_util.hpp"

namespace store = corvanthel_format::store;
namespace zip = corvanthel_format::zip;
using corvanthel_format::FormatError;
using corvanthel_format::LoadOptions;

namespace {

// Sample content shared by the tests below. With 256-pixel tiles the 600 × 300 photo spans 3
// columns and 2 rows, and its right and bottom tiles are only partly covered, so edges are tested
// along with whole tiles.
fixture::Doc sample_doc() {
  fixture::Doc doc;
  doc.surfaces.emplace_back("photo", test_util::photo_surface(600, 300, 1));
  // A 16-bit grey surface with a non-zero default and a tile at negative coordinates.
  const corvanthel_color::PixelFormat grey{corvanthel_color::ColorMode::Grayscale,
                                           corvanthel_color::SampleType::U16, false};
  // Half grey is neither 0 nor 1, so a load that lost the default and filled the unpainted area
  // with black or white would compare unequal.
  const float half[] = {0.5f};
  auto s = corvanthel_raster::Surface::with_default(grey, half);
  const float dark[] = {0.125f};
  // The numbers are corners, x from -300 to -200 and y from -10 to 20. The area crosses the tile
  // edges at x = -256 and y = 0, so it touches four tiles, with negative and zero tile positions
  // among them.
  s.fill_rect({-300, -10, -200, 20}, dark);
  doc.surfaces.emplace_back("mask", std::move(s));
  doc.blobs.emplace_back("icc", std::make_shared<const store::Bytes>(store::Bytes{1, 2, 3, 4}));
  // A payload of zero bytes has to come back as an empty payload, not as a missing one.
  doc.blobs.emplace_back("empty", std::make_shared<const store::Bytes>());
  doc.layer_ids = {3, 4, 5};
  doc.id = 2;
  return doc;
}

// Names keep the reader's order and any duplicates, because the callers index them by position.
std::vector<std::string> entry_names(const store::Bytes& bundle) {
  auto reader = zip::ZipReader::create(bundle);
  EXPECT_TRUE(reader.has_value());
  std::vector<std::string> names;
  for (const auto& e : reader->entries()) names.push_back(e.name);
  return names;
}

// Takes the first entry whatever its name, so it relies on the writer putting the manifest first,
// which ManifestFormAndEntryOrder checks. UINT64_MAX sets no practical limit on the read.
std::string manifest_of(const store::Bytes& bundle) {
  auto reader = zip::ZipReader::create(bundle);
  auto bytes = reader->read(reader->entries().at(0), UINT64_MAX);
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

// One saved bundle is loaded by three routes, from memory, from an unpacked folder and from a
// file, and each must give a document equal to the one that was saved.
TEST(Store, RoundTripGivesTheSameDocument) {
  const fixture::Doc doc = sample_doc();
  store::ZorvikWriter writer;
  auto saved = writer.save_zip_with(fixture::writer_for(doc), {});
  ASSERT_TRUE(saved.has_value()) << to_string(saved.error());
  EXPECT_TRUE(corvanthel_format::is_zorvik(saved->first));

  fixture::Converter conv;
  LoadOptions options;
  options.keep_ids = true;
  auto loaded = corvanthel_format::load_from_bytes_with(saved->first, options, conv);
  ASSERT_TRUE(loaded.has_value()) << to_string(loaded.error());
  EXPECT_EQ(conv.doc, doc);

  // The same through a bundle folder holding the same entries.
  test_util::TempDir dir;
  auto reader = zip::ZipReader::create(saved->first);
  for (const auto& e : reader->entries()) {
    // Entry names such as those under "tiles/" contain a slash, so the folder part has to exist
    // before the file can be opened for writing.
    std::filesystem::create_directories((dir.path() / e.name).parent_path());
    test_util::write_file(dir.path() / e.name, *reader->read(e, UINT64_MAX));
  }
  // Each route gets a converter of its own, so a result left by an earlier load cannot make a
  // later comparison pass.
  fixture::Converter from_dir;
  ASSERT_TRUE(corvanthel_format::load_path_with(dir.path(), options, from_dir).has_value());
  EXPECT_EQ(from_dir.doc, doc);
  // And from the bundle file.
  test_util::write_file(dir.path() / "doc.zorvik", saved->first);
  fixture::Converter from_file;
  ASSERT_TRUE(corvanthel_format::load_path_with(dir.path() / "doc.zorvik", options, from_file));
  EXPECT_EQ(from_file.doc, doc);
}

// One writer saves the same document twice. The second save must reuse what the first produced,
// while its archive still holds every object and equals the first byte for byte.
TEST(Store, SavesAreDeterministicAndIncremental) {
  const fixture::Doc doc = sample_doc();
  store::ZorvikWriter writer;
  auto first = writer.save_zip_with(fixture::writer_for(doc), {});
  auto second = writer.save_zip_with(fixture::writer_for(doc), {});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->first, second->first);
  // A new writer has nothing to reuse, so each distinct tile counts as written. On the second save
  // the same tiles all move to the reused count.
  EXPECT_EQ(first->second.tiles_written, first->second.tiles);
  EXPECT_EQ(second->second.tiles_written, 0u);
  EXPECT_EQ(second->second.tiles_reused, second->second.tiles);
  EXPECT_EQ(second->second.blobs_written, 0u);

  // A fresh writer, one worker or many, tiles hashed ahead or not: the same bytes.
  for (std::size_t workers : {1u, 3u, 8u, 32u}) {
    // The writer is new for each worker count. One that had already saved this document would
    // reuse its tiles, and the workers would have nothing to compress.
    store::ZorvikWriter w;
    w.set_workers(workers);
    const auto tiles = fixture::tiles_of(doc);
    // Odd counts (1 and 3) pass the tiles ahead and even ones (8 and 32) pass an empty list, so
    // both ways are tried with fewer and with more workers.
    auto bytes = w.save_zip_with(fixture::writer_for(doc), {}, workers % 2 ? tiles : decltype(tiles){});
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->first, first->first) << workers << " workers";
  }
}

// An archive large enough for its room to be readied while its frames are made (tiles known
// ahead, many workers) has the bytes of one built after them (no tiles known, one worker), and
// loads back.
TEST(Store, LargeSavesAreTheSameWhicheverWayTheArchiveIsBuilt) {
  fixture::Doc doc;
  // 4096 × 4096 pixels make 16 × 16 = 256 tiles and 64 MiB of raw pixels.
  doc.surfaces.emplace_back("photo", test_util::photo_surface(4096, 4096, 5));
  doc.blobs.emplace_back("icc", std::make_shared<const store::Bytes>(store::Bytes(3000, 9)));
  const auto tiles = fixture::tiles_of(doc);
  store::ZorvikWriter ahead;
  ahead.set_workers(8);
  auto a = ahead.save_zip_with(fixture::writer_for(doc), {}, tiles);
  // A second writer is needed here, since the first would reuse the frames it has just made
  // instead of building them the other way.
  store::ZorvikWriter after;
  after.set_workers(1);
  auto b = after.save_zip_with(fixture::writer_for(doc), {});
  ASSERT_TRUE(a && b);
  // The sizes are compared on their own so that a failure shows whether the archives differ in
  // length or only in content.
  EXPECT_EQ(a->first.size(), b->first.size());
  EXPECT_TRUE(a->first == b->first);
  fixture::Converter back;
  ASSERT_TRUE(corvanthel_format::load_from_bytes_with(a->first, LoadOptions{}, back));
  EXPECT_EQ(back.doc, doc);
}

// Equality has to be found by content. The tiles of `a` are separate objects with equal pixels,
// and the two blobs are separate allocations with equal bytes, so comparing addresses would not be
// enough.
TEST(Store, EqualTilesAndPayloadsAreStoredOnce) {
  fixture::Doc doc;
  // 64 tiles of one colour written separately, so they are distinct tile objects in memory.
  const corvanthel_color::PixelFormat f{corvanthel_color::ColorMode::Rgb,
                                        corvanthel_color::SampleType::U8, true};
  corvanthel_raster::Surface a(f);
  const float red[] = {1, 0, 0, 1};
  a.fill_rect({0, 0, 256 * 8, 256 * 8}, red);
  corvanthel_raster::Surface b = a;  // shares every tile
  doc.surfaces = {{"a", a}, {"b", b}};
  auto bytes = std::make_shared<const store::Bytes>(store::Bytes(1000, 7));
  // "y" holds its own copy of the 1000 bytes, while "x" holds the original pointer.
  doc.blobs = {{"x", bytes}, {"y", std::make_shared<const store::Bytes>(*bytes)}};

  store::ZorvikWriter writer;
  auto saved = writer.save_zip_with(fixture::writer_for(doc), {});
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->second.tiles, 1u);
  EXPECT_EQ(saved->second.blobs, 1u);
  const auto names = entry_names(saved->first);
  // The three entries are the manifest, one blob and one tile. Blobs come before tiles because the
  // objects are sorted by name.
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "manifest.json");
  EXPECT_TRUE(names[1].starts_with("blobs/") && names[1].ends_with(".zst"));
  EXPECT_TRUE(names[2].starts_with("tiles/") && names[2].ends_with(".zst"));
  // Every tile object of the manifest names the one stored tile.
  const std::string manifest = manifest_of(saved->first);
  // "tiles/" takes 6 characters and the hash the next 64, which leaves out the ".zst" ending.
  const std::string hash = names[2].substr(6, 64);
  std::size_t count = 0;
  for (std::size_t p = manifest.find(hash); p != std::string::npos; p = manifest.find(hash, p + 1)) {
    ++count;
  }
  // Two surfaces of 8 × 8 tiles give 2 × 64 = 128 references to the single stored tile.
  EXPECT_EQ(count, 128u);

  fixture::Converter conv;
  ASSERT_TRUE(corvanthel_format::load_from_bytes_with(saved->first, LoadOptions{}, conv));
  EXPECT_EQ(conv.doc, doc);
}

// Pins the manifest's exact text for an empty document, including key order, two-space indents and
// no newline after the last brace. A change to the generator string or to the layout fails here.
TEST(Store, ManifestFormAndEntryOrder) {
  fixture::Doc empty;
  store::ZorvikWriter writer;
  auto saved = writer.save_zip_with(fixture::writer_for(empty), {});
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(entry_names(saved->first), std::vector<std::string>{"manifest.json"});
  EXPECT_EQ(manifest_of(saved->first),
            "{\n"
            "  \"format_version\": 1,\n"
            "  \"generator\": \"corvanthel-format 1.1.2\",\n"
            "  \"document\": {\n"
            "    \"id\": 1,\n"
            "    \"layer_ids\": [],\n"
            "    \"surfaces\": [],\n"
            "    \"blobs\": []\n"
            "  },\n"
            "  \"thumbnail\": null,\n"
            "  \"composite\": null\n"
            "}");

  const fixture::Doc doc = sample_doc();
  auto full = writer.save_zip_with(fixture::writer_for(doc), {});
  const auto names = entry_names(full->first);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "manifest.json");
  // The sort check starts after the manifest, which would otherwise belong between "blobs/" and
  // "tiles/".
  EXPECT_TRUE(std::is_sorted(names.begin() + 1, names.end()));
  EXPECT_EQ(full->second.manifest_bytes, manifest_of(full->first).size());
}

// Checks the stored objects with outside programs, so an error shared by this library's own writer
// and reader cannot hide.
TEST(Store, ObjectsAreZstdFramesOfTheirBytesNamedByHash) {
  const fixture::Doc doc = sample_doc();
  store::ZorvikWriter writer;
  auto saved = writer.save_zip_with(fixture::writer_for(doc), {});
  auto reader = zip::ZipReader::create(saved->first);
  for (const auto& e : reader->entries()) {
    // Method 0 means stored: the objects are already zstd frames, and the ZIP layer does not
    // compress them again.
    EXPECT_EQ(e.method, 0);
    if (e.name == "manifest.json") continue;
    auto frame = reader->read(e, UINT64_MAX);
    ASSERT_TRUE(frame.has_value());
    // "blobs/" and "tiles/" are both 6 characters long, so one offset finds the hash in either
    // kind of name.
    const std::string hash = e.name.substr(6, 64);
    // Decoded independently by the zstd program: the hash names the bytes it gives.
    if (test_util::run("command -v zstd").first != 0) GTEST_SKIP() << "no zstd program";
    test_util::TempDir dir;
    test_util::write_file(dir.path() / "o.zst", *frame);
    // The shell returns the status of the last command, b3sum. A frame that zstd cannot decode
    // therefore shows up as a different hash rather than as a status.
    auto [status, out] = test_util::run("zstd -q -d -c '" + (dir.path() / "o.zst").string() +
                                        "' | b3sum --no-names");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.substr(0, 64), hash) << e.name;
  }
}

TEST(Store, OtherZipProgramsAcceptEveryBundle) {
  test_util::TempDir dir;
  const fixture::Doc docs[] = {fixture::Doc{}, sample_doc()};
  int i = 0;
  for (const auto& doc : docs) {
    store::ZorvikWriter writer;
    auto saved = writer.save_zip_with(fixture::writer_for(doc), {});
    ASSERT_TRUE(saved.has_value());
    const auto path = dir.path() / ("b" + std::to_string(i++) + ".zorvik");
    test_util::write_file(path, saved->first);
    // `run` captures standard output only, so 2>&1 brings the program's complaints into the
    // failure message.
    auto [unzip_status, unzip_out] = test_util::run("unzip -t '" + path.string() + "' 2>&1");
    EXPECT_EQ(unzip_status, 0) << unzip_out;
    EXPECT_NE(unzip_out.find("No errors detected"), std::string::npos) << unzip_out;
    auto [py_status, py_out] = test_util::run("python3 -m zipfile -l '" + path.string() + "' 2>&1");
    EXPECT_EQ(py_status, 0) << py_out;
    for (const auto& name : entry_names(saved->first)) {
      EXPECT_NE(py_out.find(name), std::string::npos) << name;
    }
  }
}

TEST(Store, ManifestNestedTooDeepIsRefusedOnSave) {
  // An array depth of 366 plus the top record makes 367 levels, exactly the limit. A depth of 367
  // makes 368 and is refused.
  for (const auto& [depth, ok] : std::vector<std::pair<int, bool>>{{366, true}, {367, false}}) {
    // The top record takes one level of its own.
    store::ZorvikWriter writer;
    // The callback leaves the sink alone and writes only empty nested arrays, so depth is the one
    // thing that varies. The error comes back from the save itself.
    auto saved = writer.save_zip_with([depth](corvanthel_format::convert::Sink&,
                                              corvanthel_base::json::Writer& w) {
      for (int i = 0; i < depth; ++i) w.begin_array();
      for (int i = 0; i < depth; ++i) w.end_array();
    }, {});
    EXPECT_EQ(saved.has_value(), ok) << depth;
    if (!ok) {
      EXPECT_EQ(to_string(saved.error()),
                "limit exceeded: manifest JSON nested deeper than 367 levels");
    }
  }
}

// Tests the limit on group depth from both sides, counting the root layer as the first level.
TEST(Store, GroupNestingWalk) {
  using corvanthel_doc::Layer;
  using corvanthel_doc::LayerContent;
  // A chain of `levels` nested groups, the innermost holding `inner` layers.
  const auto chain = [](int levels, bool inner) {
    std::vector<Layer> children;
    // The leaf is itself a group without children, so it adds one level to the chain.
    if (inner) children.emplace_back("leaf", LayerContent::group());
    Layer g("g", LayerContent::group(std::move(children)));
    // Counting starts at 1 because `g` is already one group. Each pass puts the chain built so far
    // inside a new outer group.
    for (int i = 1; i < levels; ++i) {
      std::vector<Layer> one;
      one.push_back(std::move(g));
      g = Layer("g", LayerContent::group(std::move(one)));
    }
    return g;
  };
  namespace cn = corvanthel_format::convert::check_nesting;
  // 101 levels pass, either as 101 groups or as 100 groups and a leaf. 101 groups and a leaf make
  // 102 levels and are too deep.
  EXPECT_FALSE(cn::too_deep_at(0, chain(101, false)));
  EXPECT_TRUE(cn::too_deep_at(0, chain(101, true)));
  EXPECT_FALSE(cn::too_deep_at(0, chain(100, true)));
  EXPECT_FALSE(cn::too_deep_at(0, Layer("r", LayerContent::group())));
}

TEST(Store, PreviewsArePngEntriesAfterTheManifest) {
  corvanthel_format::SaveOptions options;
  corvanthel_format::RgbaImage thumb{16, 8, {}};
  // The four channels follow different patterns. Blue wraps past 255 (i = 127 gives 381, stored as
  // 125) and alpha runs from 128 to 191, so swapped channels or a lost alpha would change the
  // bytes.
  for (std::uint32_t i = 0; i < 16 * 8; ++i) {
    thumb.pixels.insert(thumb.pixels.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                             static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(128 + i / 2)});
  }
  options.thumbnail = thumb;
  options.composite = corvanthel_format::RgbaImage{4, 4, std::vector<std::uint8_t>(64, 200)};
  const fixture::Doc doc = sample_doc();
  store::ZorvikWriter writer;
  auto saved = writer.save_zip_with(fixture::writer_for(doc), options);
  ASSERT_TRUE(saved.has_value()) << to_string(saved.error());
  // Saving again with the same writer must repeat the previews' bytes as well as those of the
  // objects.
  EXPECT_EQ(writer.save_zip_with(fixture::writer_for(doc), options)->first, saved->first);
  const auto names = entry_names(saved->first);
  ASSERT_GE(names.size(), 4u);
  // The previews have fixed places right after the manifest and stay outside the sorted objects:
  // by name, "composite/preview.png" would come before "thumb.png".
  EXPECT_EQ(names[1], "thumb.png");
  EXPECT_EQ(names[2], "composite/preview.png");
  EXPECT_TRUE(names[3].starts_with("blobs/"));
  const std::string manifest = manifest_of(saved->first);
  // The match includes the closing brace, so it also shows that these two keys end the manifest.
  EXPECT_NE(manifest.find("  \"thumbnail\": \"thumb.png\",\n  \"composite\": \"composite/preview.png\"\n}"),
            std::string::npos);
  // ImageMagick reads the thumbnail back to the same pixels.
  test_util::TempDir dir;
  auto reader = zip::ZipReader::create(saved->first);
  test_util::write_file(dir.path() / "thumb.png", *reader->read(reader->entries()[1], UINT64_MAX));
  const auto [status, raw] = test_util::run("convert '" + (dir.path() / "thumb.png").string() + "' -depth 8 rgba:-");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(raw.begin(), raw.end()), thumb.pixels);
  // The bundle still loads, and other ZIP programs accept it.
  fixture::Converter conv;
  ASSERT_TRUE(corvanthel_format::load_from_bytes_with(saved->first, LoadOptions{}, conv));
  EXPECT_EQ(conv.doc, doc);
  test_util::write_file(dir.path() / "p.zorvik", saved->first);
  EXPECT_EQ(test_util::run("unzip -tq '" + (dir.path() / "p.zorvik").string() + "'").first, 0);

  // A preview whose pixels do not fit its size stops the save.
  corvanthel_format::SaveOptions bad;
  // A 4 × 4 RGBA image needs 4 × 4 × 4 = 64 bytes, and this one is a byte short.
  bad.composite = corvanthel_format::RgbaImage{4, 4, std::vector<std::uint8_t>(63, 0)};
  auto refused = writer.save_zip_with(fixture::writer_for(doc), bad);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(to_string(refused.error()).starts_with("unsupported .zorvik feature: preview: "))
      << to_string(refused.error());
}
