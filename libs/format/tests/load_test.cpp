// Reading bundles: recognition, the manifest checks, the load limits, object verification and
// hostile archives.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <zstd.h>

#include "bundle_fixture.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_format/format.hpp"
#include "corvanthel_format/store.hpp"
#include "corvanthel_format/zip.hpp"
#include "test_util.hpp"

namespace store = corvanthel_format::store;
namespace zip = corvanthel_format::zip;
using corvanthel_format::FormatError;
using corvanthel_format::LoadOptions;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes load_bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

fixture::Doc small_doc() {
  fixture::Doc doc;
  doc.surfaces.emplace_back("photo", test_util::photo_surface(300, 40, 5));
  doc.blobs.emplace_back("icc", std::make_shared<const Bytes>(Bytes(5000, 3)));
  doc.layer_ids = {10, 11};
  doc.id = 9;
  return doc;
}

Bytes save(const fixture::Doc& doc) {
  store::ZorvikWriter writer;
  return writer.save_zip_with(fixture::writer_for(doc), {})->first;
}

// The entries of a ZIP in order.
std::vector<std::pair<std::string, Bytes>> entries_of(const Bytes& bundle) {
  auto reader = zip::ZipReader::create(bundle);
  std::vector<std::pair<std::string, Bytes>> out;
  for (const auto& e : reader->entries()) out.emplace_back(e.name, *reader->read(e, UINT64_MAX));
  return out;
}

Bytes write_zip(const std::vector<std::pair<std::string, Bytes>>& entries) {
  zip::ZipWriter w;
  for (const auto& [name, data] : entries) EXPECT_TRUE(w.add(name, data).has_value());
  return *std::move(w).finish();
}

// A copy of `bundle` with each entry passed through `change` (nothing drops it).
Bytes rewrite(const Bytes& bundle,
              const std::function<std::optional<Bytes>(const std::string&, const Bytes&)>& change) {
  std::vector<std::pair<std::string, Bytes>> out;
  for (auto& [name, data] : entries_of(bundle)) {
    if (auto d = change(name, data)) out.emplace_back(name, std::move(*d));
  }
  return write_zip(out);
}

std::string first_named(const Bytes& bundle, std::string_view prefix) {
  for (const auto& [name, data] : entries_of(bundle)) {
    if (name.starts_with(prefix)) return name;
  }
  return {};
}

// The load's error text, or "ok".
std::string load_text(const Bytes& bundle, const LoadOptions& options = {}) {
  fixture::Converter conv;
  auto r = corvanthel_format::load_from_bytes_with(bundle, options, conv);
  return r ? "ok" : to_string(r.error());
}

Bytes manifest_bundle(std::string_view manifest) {
  return write_zip({{"manifest.json", load_bytes_of(manifest)}});
}

constexpr std::string_view kEmptyDoc =
    R"("document": {"id": 1, "layer_ids": [], "surfaces": [], "blobs": []})";

// A Source that counts its reads, to show that refused names never reach it.
class CountingSource final : public store::Source {
 public:
  explicit CountingSource(store::Source& inner) : inner_(inner) {}
  corvanthel_base::Expected<Bytes, FormatError> get(std::string_view name,
                                                    std::uint64_t max) override {
    ++reads;
    return inner_.get(name, max);
  }
  int reads = 0;

 private:
  store::Source& inner_;
};

// `n` zero bytes as one zstd frame made by the zstd library, with or without the content size in
// its header.
Bytes zstd_zeros(std::size_t n, bool declare_size) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
  if (declare_size) {
    ZSTD_CCtx_setPledgedSrcSize(c, n);
  } else {
    ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0);
  }
  const Bytes zeros(1 << 20, 0);
  Bytes out;
  Bytes buf(ZSTD_CStreamOutSize());
  std::size_t done = 0;
  for (;;) {
    const std::size_t k = std::min(zeros.size(), n - done);
    const ZSTD_EndDirective mode = done + k == n ? ZSTD_e_end : ZSTD_e_continue;
    ZSTD_inBuffer in{zeros.data(), k, 0};
    std::size_t left = 0;
    do {
      ZSTD_outBuffer ob{buf.data(), buf.size(), 0};
      left = ZSTD_compressStream2(c, &ob, &in, mode);
      out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(ob.pos));
    } while (mode == ZSTD_e_end ? left != 0 : in.pos < in.size);
    done += k;
    if (mode == ZSTD_e_end) break;
  }
  ZSTD_freeCCtx(c);
  return out;
}

}  // namespace

TEST(Load, RecognisesBundles) {
  const Bytes bundle = save(small_doc());
  EXPECT_TRUE(corvanthel_format::is_zorvik(bundle));
  EXPECT_FALSE(corvanthel_format::is_zorvik(Bytes{0x50, 0x4B, 0x03}));
  EXPECT_FALSE(corvanthel_format::is_zorvik(Bytes{}));
  // "manifest.json" as a later entry is found through the directory.
  auto later = write_zip({{"other", load_bytes_of("x")}, {"manifest.json", load_bytes_of("{}")}});
  EXPECT_TRUE(corvanthel_format::is_zorvik(later));
  EXPECT_FALSE(corvanthel_format::is_zorvik(write_zip({{"other", load_bytes_of("x")}})));
  // The fast path needs only the first local header.
  EXPECT_TRUE(corvanthel_format::is_zorvik(std::span(bundle).first(60)));
  EXPECT_EQ(load_text(Bytes(10, 0)), "corrupt .zorvik bundle: not a zip archive (too short)");
  EXPECT_EQ(load_text(write_zip({{"other", {}}})),
            "corrupt .zorvik bundle: missing `manifest.json`");
}

TEST(Load, ManifestVersionChecks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1", "ok"},
      {"2", "bundle written by a newer version (format 2, this build reads up to 1)"},
      {"4294967295",
       "bundle written by a newer version (format 4294967295, this build reads up to 1)"},
      {"0", "corrupt .zorvik bundle: format_version 0 is invalid"},
      {"4294967296", "corrupt .zorvik bundle: format_version out of range"},
      {"\"1\"", "corrupt .zorvik bundle: manifest has no format_version"},
      {"1.0", "corrupt .zorvik bundle: manifest has no format_version"},
      {"-1", "corrupt .zorvik bundle: manifest has no format_version"},
  };
  for (const auto& [version, text] : cases) {
    const std::string m = "{\"format_version\": " + version + ", " + std::string(kEmptyDoc) + "}";
    EXPECT_EQ(load_text(manifest_bundle(m)), text) << version;
  }
  EXPECT_EQ(load_text(manifest_bundle("[1]")),
            "corrupt .zorvik bundle: manifest has no format_version");
  EXPECT_EQ(load_text(manifest_bundle(std::string("{") + std::string(kEmptyDoc) + "}")),
            "corrupt .zorvik bundle: manifest has no format_version");
}

TEST(Load, ManifestTextChecks) {
  const std::string ok = "{\"format_version\": 1, " + std::string(kEmptyDoc) + "}";
  EXPECT_EQ(load_text(manifest_bundle(ok + "\n \t\r")), "ok");
  EXPECT_TRUE(
      load_text(manifest_bundle(ok + "x")).starts_with("manifest JSON: trailing characters"));
  EXPECT_TRUE(load_text(manifest_bundle("{\"format_version\": 1,")).starts_with("manifest JSON: "));

  // Nesting: 367 levels pass the scan, 368 are refused before parsing; brackets inside strings
  // (also after an escaped quote) do not count.
  const auto nested = [](int levels, std::string_view inner) {
    std::string s = "{\"format_version\": 1, \"pad\": \"" + std::string(inner) + "\", \"deep\": ";
    for (int i = 1; i < levels; ++i) s += '[';
    for (int i = 1; i < levels; ++i) s += ']';
    return s + ", " + std::string(kEmptyDoc) + "}";
  };
  EXPECT_EQ(load_text(manifest_bundle(nested(367, "[[["))), "ok");
  EXPECT_EQ(load_text(manifest_bundle(nested(367, "\\\"[[[{"))), "ok");
  EXPECT_EQ(load_text(manifest_bundle(nested(368, ""))),
            "limit exceeded: manifest JSON nested deeper than 367 levels");
  // A manifest larger than its limit is refused before it is read.
  LoadOptions small;
  small.max_manifest_bytes = ok.size() - 1;
  EXPECT_EQ(load_text(manifest_bundle(ok), small),
            fmt::format("limit exceeded: zip entry `manifest.json` is {} bytes (max {})", ok.size(),
                        ok.size() - 1));
}

TEST(Load, RefusedHashesNeverReachTheSource) {
  const Bytes bundle = save(small_doc());
  auto reader = zip::ZipReader::create(bundle);
  store::ZipSource zip_source(*reader);
  CountingSource source(zip_source);
  store::LoadFetch fetch(source, LoadOptions{});
  const std::string good(64, 'a');
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), "A" + good.substr(1),
                                 "../" + good.substr(3), "g" + good.substr(1)}) {
    EXPECT_EQ(to_string(fetch.blob(bad).error()),
              fmt::format("corrupt .zorvik bundle: invalid blob hash `{}`", bad));
    EXPECT_EQ(to_string(fetch.tile(bad, 100).error()),
              fmt::format("corrupt .zorvik bundle: invalid tile hash `{}`", bad));
  }
  EXPECT_EQ(source.reads, 0);
  EXPECT_EQ(fetch.expanded(), 0u);
  EXPECT_EQ(to_string(fetch.blob(good).error()),
            fmt::format("corrupt .zorvik bundle: missing `blobs/{}.zst`", good));
}

TEST(Load, DamagedObjects) {
  const Bytes bundle = save(small_doc());
  const std::string tile = first_named(bundle, "tiles/");
  const std::string blob = first_named(bundle, "blobs/");
  const auto replace = [&](const std::string& target, Bytes content) {
    return rewrite(bundle, [&](const std::string& name, const Bytes& data) -> std::optional<Bytes> {
      return name == target ? content : data;
    });
  };
  const std::size_t raw = 65536 * 4;
  Bytes tile_plain(raw, 1);
  // A frame of other bytes of the right length: decodes, but does not match its name.
  EXPECT_EQ(load_text(replace(tile, store::compress(tile_plain))),
            fmt::format("corrupt .zorvik bundle: {}: content does not match its hash", tile));
  EXPECT_EQ(load_text(replace(blob, store::compress(Bytes(5000, 4)))),
            fmt::format("corrupt .zorvik bundle: {}: content does not match its hash", blob));
  // One byte more or less than a tile holds.
  EXPECT_EQ(
      load_text(replace(tile, store::compress(Bytes(raw + 1, 1)))),
      fmt::format("corrupt .zorvik bundle: {}: expected {} bytes, got {}", tile, raw, raw + 1));
  EXPECT_EQ(
      load_text(replace(tile, store::compress(Bytes(raw - 1, 1)))),
      fmt::format("corrupt .zorvik bundle: {}: expected {} bytes, got {}", tile, raw, raw - 1));
  // Not zstd at all, and a frame cut short.
  EXPECT_TRUE(load_text(replace(tile, load_bytes_of("not zstd")))
                  .starts_with(fmt::format("corrupt .zorvik bundle: {}: zstd: ", tile)));
  const Bytes whole = store::compress(tile_plain);
  const Bytes cut(whole.begin(), whole.end() - 3);
  EXPECT_TRUE(load_text(replace(blob, cut))
                  .starts_with(fmt::format("corrupt .zorvik bundle: {}: zstd: ", blob)));
  // Missing objects.
  EXPECT_EQ(load_text(rewrite(bundle,
                              [&](const std::string& name, const Bytes& data) {
                                return name == tile ? std::nullopt : std::optional<Bytes>(data);
                              })),
            fmt::format("corrupt .zorvik bundle: missing `{}`", tile));
  // A flipped byte in the stored bytes of a tile: caught by the archive's CRC.
  const std::string flipped = [&] {
    Bytes b = bundle;
    auto reader = zip::ZipReader::create(b);
    for (const auto& e : reader->entries()) {
      if (e.name == tile) b[e.data_offset + e.compressed_size / 2] ^= 0x40;
    }
    return load_text(b);
  }();
  EXPECT_EQ(flipped,
            fmt::format("corrupt .zorvik bundle: zip entry `{}` failed its CRC check", tile));
}

TEST(Load, DuplicateAndForeignEntries) {
  const Bytes bundle = save(small_doc());
  const std::string tile = first_named(bundle, "tiles/");
  auto entries = entries_of(bundle);
  // The first entry of a name is the one used: a damaged copy in front fails, behind is ignored.
  Bytes tile_frame;
  for (const auto& [n, d] : entries) {
    if (n == tile) tile_frame = d;
  }
  auto front = entries;
  front.insert(front.begin() + 1, {tile, store::compress(Bytes(65536 * 4, 0))});
  EXPECT_EQ(load_text(write_zip(front)),
            fmt::format("corrupt .zorvik bundle: {}: content does not match its hash", tile));
  auto back = entries;
  back.emplace_back(tile, load_bytes_of("junk"));
  back.emplace_back("manifest.json", load_bytes_of("junk"));
  EXPECT_EQ(load_text(write_zip(back)), "ok");
  // Entries whose names climb out of the bundle or are absolute are never used, and nothing is
  // written anywhere.
  test_util::TempDir dir;
  const auto outside = dir.path() / "escaped";
  auto foreign = entries;
  foreign.emplace_back("../../../../../../" + outside.string(), load_bytes_of("x"));
  foreign.emplace_back(outside.string(), load_bytes_of("x"));
  foreign.emplace_back("tiles/../../escaped", load_bytes_of("x"));
  fixture::Converter conv;
  ASSERT_TRUE(corvanthel_format::load_from_bytes_with(write_zip(foreign), LoadOptions{}, conv));
  EXPECT_EQ(conv.doc, small_doc());
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Load, ZipBombs) {
  const Bytes bundle = save(small_doc());
  const std::string tile = first_named(bundle, "tiles/");
  // A tile entry that declares 4 GiB - 1 bytes: refused by its declared size before decoding.
  Bytes declared = bundle;
  {
    auto reader = zip::ZipReader::create(declared);
    const auto& e = *std::find_if(reader->entries().begin(), reader->entries().end(),
                                  [&](const zip::Entry& x) { return x.name == tile; });
    // Find the central record of the entry (its name follows the 46-byte record).
    const std::string_view all(reinterpret_cast<const char*>(declared.data()), declared.size());
    const std::size_t name_at = all.rfind(tile);
    const std::size_t rec = name_at - 46;
    for (int i = 0; i < 4; ++i) declared[rec + 24 + i] = 0xFF;
    (void)e;
  }
  const std::size_t raw = 65536 * 4;
  EXPECT_EQ(load_text(declared),
            fmt::format("limit exceeded: zip entry `{}` is 4294967295 bytes (max {})", tile,
                        raw + raw / 8 + 4096));
  // A zstd frame that expands far past the tile size: decoding stops one byte past it.
  const Bytes huge(32 << 20, 1);
  const Bytes bomb_frame = store::compress(huge);
  ASSERT_LT(bomb_frame.size(), raw);
  Bytes bomb = rewrite(bundle, [&](const std::string& name, const Bytes& data) {
    return name == tile ? bomb_frame : data;
  });
  EXPECT_EQ(load_text(bomb), fmt::format("corrupt .zorvik bundle: {}: expected {} bytes, got {}",
                                         tile, raw, raw + 1));
  // The same frame as a blob: refused past max_blob_bytes.
  const std::string blob = first_named(bundle, "blobs/");
  Bytes blob_bomb = rewrite(bundle, [&](const std::string& name, const Bytes& data) {
    return name == blob ? bomb_frame : data;
  });
  LoadOptions opts;
  opts.max_blob_bytes = 1 << 20;
  EXPECT_EQ(load_text(blob_bomb, opts),
            fmt::format("limit exceeded: {} exceeds max_blob_bytes", blob));
  // The untouched bundle loads under the same limits.
  EXPECT_EQ(load_text(bundle, opts), "ok");
}

// A payload that expands past its limit costs at most the limit, whether its frame declares its
// size or not, and a payload within the limit costs its own size once: each case runs in a child
// whose address space may grow by the limit and a little more.
TEST(Load, PayloadsCostAtMostTheirLimit) {
  if (!test_util::kAddressSpaceLimits) GTEST_SKIP() << "address-space limits do not hold here";
  constexpr std::size_t kMiB = 1 << 20;
  constexpr std::size_t kLimit = 128 * kMiB;
  // A payload larger than the 64 MiB heap of a malloc arena: its buffer is a fresh mapping, which
  // the limit bounds.
  fixture::Doc doc;
  doc.blobs.emplace_back("big", std::make_shared<const Bytes>(Bytes(80 * kMiB, 0)));
  const Bytes bundle = save(doc);
  const std::string blob = first_named(bundle, "blobs/");
  const auto with_blob = [&](const Bytes& frame) {
    return rewrite(bundle, [&](const std::string& name, const Bytes& data) {
      return name == blob ? frame : data;
    });
  };
  // A blob within the limit whose frame declares its size.
  fixture::Doc small;
  small.blobs.emplace_back("small", std::make_shared<const Bytes>(Bytes(32 * kMiB, 0)));
  const Bytes small_bundle = save(small);
  const std::string small_blob = first_named(small_bundle, "blobs/");
  const Bytes declared_small =
      rewrite(small_bundle, [&](const std::string& name, const Bytes& data) {
        return name == small_blob ? zstd_zeros(32 * kMiB, true) : data;
      });
  // A frame written by hand whose header claims 100 MiB for one raw byte of content: magic, a
  // descriptor with an 8-byte content size, a 1 KiB window, the size, one last raw block.
  Bytes forged = {0x28, 0xB5, 0x2F, 0xFD, 0xC0, 0x00};
  for (int i = 0; i < 8; ++i) forged.push_back(static_cast<std::uint8_t>((100 * kMiB) >> (8 * i)));
  forged.insert(forged.end(), {0x09, 0x00, 0x00, 0x07});
  // A blob of 800 bytes in a frame written by hand as 800 raw blocks of one byte under a 128 KiB
  // window: its block headers bound it at 100 MiB, a bound not believed for 3 KiB of frame.
  fixture::Doc tiny;
  tiny.blobs.emplace_back("tiny", std::make_shared<const Bytes>(Bytes(800, 7)));
  const Bytes tiny_bundle = save(tiny);
  const std::string tiny_blob = first_named(tiny_bundle, "blobs/");
  Bytes tiny_blocks = {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x38};
  for (int i = 0; i < 800; ++i) {
    const std::uint8_t header = i == 799 ? 0x09 : 0x08;  // one raw byte, the last block
    tiny_blocks.insert(tiny_blocks.end(), {header, 0, 0, 7});
  }
  const Bytes tiny_blocks_bundle =
      rewrite(tiny_bundle, [&](const std::string& name, const Bytes& data) {
        return name == tiny_blob ? tiny_blocks : data;
      });
  // Bundles whose JSON tree cannot be held: 24 MiB of small numbers.
  std::string numbers = R"({"format_version": 1, "numbers": [0)";
  while (numbers.size() < 24 * kMiB) numbers += ",0";
  numbers += "]}";
  const std::string over = fmt::format("limit exceeded: {} exceeds max_blob_bytes", blob);
  struct Case {
    const char* what;
    Bytes bundle;
    std::size_t headroom;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"bomb", with_blob(zstd_zeros(192 * kMiB, false)), kLimit + 16 * kMiB, over},
      {"declared bomb", with_blob(zstd_zeros(192 * kMiB, true)), kLimit + 16 * kMiB, over},
      {"payload", bundle, kLimit + 16 * kMiB, "ok"},
      {"declared payload", with_blob(zstd_zeros(80 * kMiB, true)), kLimit + 16 * kMiB, "ok"},
      {"declared small payload", declared_small, 40 * kMiB, "ok"},
      {"many tiny blocks", tiny_blocks_bundle, 16 * kMiB, "ok"},
      // A forged size costs nothing before the data shows it false.
      {"forged size", with_blob(forged), 16 * kMiB,
       fmt::format("corrupt .zorvik bundle: {}: zstd: Data corruption detected", blob)},
      // Too little memory for a payload within the limit: an error, not an abort.
      {"no room", bundle, 24 * kMiB, "I/O: not enough memory to read the whole file (83.89 MB)"},
      {"no room declared", with_blob(zstd_zeros(80 * kMiB, true)), 24 * kMiB,
       "I/O: not enough memory to read the whole file (83.89 MB)"},
      {"no room for the tree", manifest_bundle(numbers), 48 * kMiB,
       "I/O: Cannot allocate memory (os error 12)"},
  };
  LoadOptions options;
  options.max_blob_bytes = kLimit;
  for (const Case& c : cases) {
    EXPECT_EQ(
        test_util::run_with_headroom(c.headroom, [&] { return load_text(c.bundle, options); }),
        c.text)
        << c.what;
  }
}

TEST(Load, BlobAndTotalLimitsAreExact) {
  fixture::Doc doc;
  doc.blobs = {{"a", std::make_shared<const Bytes>(Bytes(1000, 1))},
               {"again", std::make_shared<const Bytes>(Bytes(1000, 1))}};
  const corvanthel_color::PixelFormat grey{corvanthel_color::ColorMode::Grayscale,
                                           corvanthel_color::SampleType::U8, false};
  corvanthel_raster::Surface s(grey);
  const float v[] = {0.5f};
  s.fill_rect({0, 0, 10, 10}, v);
  doc.surfaces = {{"s", s}, {"same", s}};
  const Bytes bundle = save(doc);
  // Two uses of one tile count twice, two uses of one blob once.
  const std::uint64_t total = 2 * 65536 + 1000;
  LoadOptions opts;
  opts.max_total_bytes = total;
  EXPECT_EQ(load_text(bundle, opts), "ok");
  opts.max_total_bytes = total - 1;
  EXPECT_EQ(load_text(bundle, opts),
            fmt::format("limit exceeded: bundle expands beyond {} bytes", total - 1));
  opts = {};
  opts.max_blob_bytes = 1000;
  EXPECT_EQ(load_text(bundle, opts), "ok");
  opts.max_blob_bytes = 999;
  EXPECT_TRUE(load_text(bundle, opts).starts_with("limit exceeded: ")) << load_text(bundle, opts);
}

TEST(Load, TruncatedBundlesFailCleanly) {
  const Bytes bundle = save(small_doc());
  for (std::size_t n = 0; n < bundle.size(); n += 1 + n / 64) {
    EXPECT_NE(load_text(Bytes(bundle.begin(), bundle.begin() + static_cast<std::ptrdiff_t>(n))),
              "ok")
        << n;
  }
}

TEST(Load, FolderBundles) {
  const Bytes bundle = save(small_doc());
  test_util::TempDir dir;
  for (const auto& [name, data] : entries_of(bundle)) {
    std::filesystem::create_directories((dir.path() / name).parent_path());
    test_util::write_file(dir.path() / name, data);
  }
  fixture::Converter conv;
  ASSERT_TRUE(corvanthel_format::load_path_with(dir.path(), LoadOptions{}, conv));
  EXPECT_EQ(conv.doc, small_doc());

  const std::string tile = first_named(bundle, "tiles/");
  LoadOptions opts;
  opts.max_manifest_bytes = 10;
  const auto manifest_size = std::filesystem::file_size(dir.path() / "manifest.json");
  auto r = corvanthel_format::load_path_with(dir.path(), opts, conv);
  EXPECT_EQ(to_string(r.error()),
            fmt::format("limit exceeded: `manifest.json` is {} bytes (max 10)", manifest_size));
  // A flipped byte of a stored object (no CRC in a folder) is caught by its hash.
  Bytes frame = test_util::read_file(dir.path() / tile);
  frame[frame.size() / 2] ^= 1;
  test_util::write_file(dir.path() / tile, frame);
  r = corvanthel_format::load_path_with(dir.path(), LoadOptions{}, conv);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(to_string(r.error()).starts_with(fmt::format("corrupt .zorvik bundle: {}: ", tile)));
  // "manifest.json" as a folder is an I/O error; a missing one is a missing entry.
  std::filesystem::remove(dir.path() / "manifest.json");
  EXPECT_EQ(to_string(corvanthel_format::load_path_with(dir.path(), LoadOptions{}, conv).error()),
            "corrupt .zorvik bundle: missing `manifest.json`");
  std::filesystem::create_directory(dir.path() / "manifest.json");
  r = corvanthel_format::load_path_with(dir.path(), LoadOptions{}, conv);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(std::holds_alternative<FormatError::Io>(r.error().value)) << to_string(r.error());
  // A missing file is the file system's error.
  r = corvanthel_format::load_path_with(dir.path() / "none.zorvik", LoadOptions{}, conv);
  EXPECT_EQ(to_string(r.error()), "I/O: No such file or directory (os error 2)");
}

TEST(Load, LayerIdsKeptOrRenewed) {
  // Ids just ahead of the counter stay, and the counter moves past them.
  const std::uint64_t base = corvanthel_doc::NEXT_ID.load() + 1000;
  fixture::Doc doc = small_doc();
  doc.layer_ids = {base, base + 5};
  doc.id = base + 2;
  fixture::Converter conv;
  ASSERT_TRUE(corvanthel_format::load_from_bytes_with(save(doc), LoadOptions{}, conv));
  EXPECT_EQ(conv.doc.layer_ids, doc.layer_ids);
  EXPECT_EQ(conv.runs, 1);
  EXPECT_GT(corvanthel_doc::NEXT_ID.load(), base + 5);

  // Ids far ahead are given up: every layer and the document get fresh ids.
  doc.layer_ids = {base + 50'000'000, 7};
  doc.id = 3;
  fixture::Converter far;
  const std::uint64_t before = corvanthel_doc::NEXT_ID.load();
  ASSERT_TRUE(corvanthel_format::load_from_bytes_with(save(doc), LoadOptions{}, far));
  EXPECT_EQ(far.runs, 2);
  for (std::uint64_t id : far.doc.layer_ids) EXPECT_GE(id, before);
  EXPECT_GE(far.doc.id, before);
  EXPECT_LT(corvanthel_doc::NEXT_ID.load(), before + 100);

  // Without keeping ids nothing is compared.
  LoadOptions fresh;
  fresh.keep_ids = false;
  fixture::Converter f;
  ASSERT_TRUE(corvanthel_format::load_from_bytes_with(save(doc), fresh, f));
  EXPECT_EQ(f.runs, 1);
  EXPECT_NE(f.doc.layer_ids[1], 7u);
}
