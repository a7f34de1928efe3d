// The native bundle's objects and both sides of the bundle: the writer that turns a document's
// manifest and bulk data into a deterministic ZIP archive of content-addressed zstd objects, and
// the reading side that fetches every object within the load limits and checks it against its
// hash.
//
// Bundle entries: "manifest.json", then "blobs/{hash}.zst" and "tiles/{hash}.zst", one per
// distinct object, each one zstd frame of the object's bytes named by their BLAKE3 hash.
//
// `compress`, `decompress` and `hash_bytes` keep no state and may run on any thread. A
// ZorvikWriter belongs to one thread at a time; a load runs on its caller's thread and
// decodes and verifies the tiles of each surface on the TBB pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_format/convert.hpp"
#include "corvanthel_format/error.hpp"
#include "corvanthel_format/options.hpp"

namespace corvanthel_base::json {
class Writer;
}
namespace corvanthel_format::zip {
class ZipReader;
}

namespace corvanthel_format::store {

using Bytes = std::vector<std::uint8_t>;
using SharedBytes = std::shared_ptr<const Bytes>;
using SharedTile = std::shared_ptr<corvanthel_raster::Tile>;

// The text of the manifest's "generator".
inline constexpr std::string_view kGenerator = "corvanthel-format 1.1.2";
// Deepest nesting of "{" and "[" a manifest may have.
inline constexpr std::size_t kMaxManifestDepth = 367;

// ---- Objects ----

// One zstd frame of `bytes` at the fastest regular level, with a content checksum and without
// the content size. The same bytes always give the same frame.
[[nodiscard]] Bytes compress(std::span<const std::uint8_t> bytes);
// The BLAKE3 digest of `bytes` as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string hash_bytes(std::span<const std::uint8_t> bytes);
// The PNG file of a preview image; "preview: {}" with the codec's message when it cannot be
// encoded.
[[nodiscard]] corvanthel_base::Expected<Bytes, FormatError> png(const RgbaImage& image);
// Exactly `expected` bytes decoded from the zstd data of the entry `name`; output past `expected`
// is refused (reported as "expected {n} bytes, got {n + 1}") rather than produced.
[[nodiscard]] corvanthel_base::Expected<Bytes, FormatError> decompress(
    std::span<const std::uint8_t> data, std::size_t expected, std::string_view name);

// Decodes the zstd data of the entry `name` into `out`, which it must fill exactly; the same
// errors as `decompress`. Nothing is written past the end of `out`.
[[nodiscard]] corvanthel_base::Expected<void, FormatError> decompress_into(
    std::span<const std::uint8_t> data, std::span<std::uint8_t> out, std::string_view name);

// A content-addressed object: a surface tile or a byte payload.
struct Object {
  struct Tile {
    SharedTile tile;
  };
  struct Blob {
    SharedBytes bytes;
  };
  std::variant<Tile, Blob> value;

  // The object's uncompressed bytes.
  std::span<const std::uint8_t> bytes() const;
};

// An object as a bundle archive stores it: its zstd frame and the CRC-32 of the frame.
struct Frame {
  SharedBytes bytes;
  std::uint32_t crc = 0;
};

// Counters of one save.
struct SaveStats {
  std::uint64_t tiles = 0;
  std::uint64_t tiles_written = 0;
  std::uint64_t tiles_reused = 0;
  std::uint64_t blobs = 0;
  std::uint64_t blobs_written = 0;
  std::uint64_t removed = 0;
  std::uint64_t manifest_bytes = 0;

  friend bool operator==(const SaveStats&, const SaveStats&) = default;
};

// The outcome of preparing a save.
struct Prepared {
  // The manifest text.
  std::string manifest;
  // Entries written after the manifest and before the objects, in order.
  std::vector<std::pair<std::string, Bytes>> extra;
  // The objects by entry name: every "blobs/" entry, then every "tiles/" entry, by hash.
  std::map<std::string, Object> objects;
  SaveStats stats;
};

// Writes the manifest's "document" value through the JSON writer, storing every tile and payload
// through the sink. This is where the document conversion plugs in.
using DocumentWriter =
    std::function<void(convert::Sink& sink, corvanthel_base::json::Writer& writer)>;

// Identity of a shared tile → (weak reference, hash text).
using TileHashes =
    std::unordered_map<const corvanthel_raster::Tile*,
                       std::pair<std::weak_ptr<corvanthel_raster::Tile>, std::string>>;

// The object collector of a save: tiles and blobs by hash, the first of equal bytes kept.
class Collect final : public convert::Sink {
 public:
  explicit Collect(TileHashes& tile_hashes) : tile_hashes_(tile_hashes) {}

  std::string tile(const corvanthel_color::PixelFormat& format, const SharedTile& tile) override;
  std::string blob(const SharedBytes& bytes) override;

  std::map<std::string, SharedTile> tiles;
  std::map<std::string, SharedBytes> blobs;

 private:
  TileHashes& tile_hashes_;
};

// Compresses the objects (entry name, object) on up to `workers` scoped threads (at least 1, at
// most 32) sharing one atomic index; the frames by entry name. A worker that fails makes the
// result the I/O error "compression worker panicked".
[[nodiscard]] corvanthel_base::Expected<std::map<std::string, SharedBytes>, FormatError>
par_compress_with(const std::vector<std::pair<std::string, const Object*>>& objects,
                  std::size_t workers);
// As `par_compress_with`, with one worker per processor the process may run on.
[[nodiscard]] corvanthel_base::Expected<std::map<std::string, SharedBytes>, FormatError>
par_compress(const std::vector<std::pair<std::string, const Object*>>& objects);

class ArchiveRoom;

// Saves documents as bundles, remembering tile hashes and the compressed objects of its last ZIP
// save so that the next save hashes and compresses only what changed.
class ZorvikWriter {
 public:
  ZorvikWriter() = default;

  // The manifest text, the previews and the object set of a document whose record `write`
  // produces. The tiles of `known_tiles` (any that the record will name) are hashed first on the
  // worker threads.
  [[nodiscard]] corvanthel_base::Expected<Prepared, FormatError> prepare_with(
      const DocumentWriter& write, const SaveOptions& options,
      std::span<const SharedTile> known_tiles = {});

  // The ZIP bundle of that document and the counters of the save.
  [[nodiscard]] corvanthel_base::Expected<std::pair<Bytes, SaveStats>, FormatError> save_zip_with(
      const DocumentWriter& write, const SaveOptions& options,
      std::span<const SharedTile> known_tiles = {});

  // Worker threads of later saves (0: one per online processor), so that tests can compare
  // saves on one and on many threads.
  void set_workers(std::size_t workers) { workers_ = workers; }

 private:
  // `prepare_with`; with `ahead`, each tile hashed on the workers whose frame the writer does
  // not hold yet is also compressed there, while its bytes are still in cache, into `ahead` by
  // entry name, and `room` is readied for the frames meanwhile.
  [[nodiscard]] corvanthel_base::Expected<Prepared, FormatError> prepare(
      const DocumentWriter& write, const SaveOptions& options,
      std::span<const SharedTile> known_tiles, std::unordered_map<std::string, Frame>* ahead,
      ArchiveRoom* room);

  TileHashes tile_hashes_;
  std::unordered_map<std::string, Frame> compressed_;
  std::size_t workers_ = 0;
};

// Whether the manifest text nests "{" and "[" deeper than 367 levels outside strings.
[[nodiscard]] bool manifest_too_deep(std::string_view text);

// ---- Reading ----

// Where the entries of a bundle are read from.
class Source {
 public:
  virtual ~Source() = default;
  // The whole content of the entry `name` ("manifest.json", "tiles/....zst"), refusing an
  // entry larger than `max`.
  [[nodiscard]] virtual corvanthel_base::Expected<Bytes, FormatError> get(std::string_view name,
                                                                          std::uint64_t max) = 0;
  // The content of `name` where the source already holds it in memory as it is (a stored entry
  // of an archive in memory), with the checks of `get`; std::nullopt when it must be read
  // through `get`.
  [[nodiscard]] virtual std::optional<
      corvanthel_base::Expected<std::span<const std::uint8_t>, FormatError>>
  view(std::string_view /*name*/, std::uint64_t /*max*/) {
    return std::nullopt;
  }
  // Whether `get` and `view` may run on several threads at once.
  [[nodiscard]] virtual bool concurrent() const { return false; }
};

// The entries of a ZIP bundle held in memory; the first entry of a name is used.
class ZipSource final : public Source {
 public:
  // Indexes the entries by name once, so that a bundle of many objects finds each in constant
  // time rather than by a scan of the whole directory.
  explicit ZipSource(const zip::ZipReader& reader);
  corvanthel_base::Expected<Bytes, FormatError> get(std::string_view name,
                                                    std::uint64_t max) override;
  std::optional<corvanthel_base::Expected<std::span<const std::uint8_t>, FormatError>> view(
      std::string_view name, std::uint64_t max) override;
  bool concurrent() const override { return true; }

 private:
  const zip::ZipReader& reader_;
  // Entry name (viewing the reader's own strings) to the index of its first entry.
  std::unordered_map<std::string_view, std::size_t> index_;
};

// The files of a bundle folder.
class DirSource final : public Source {
 public:
  explicit DirSource(std::filesystem::path dir) : dir_(std::move(dir)) {}
  corvanthel_base::Expected<Bytes, FormatError> get(std::string_view name,
                                                    std::uint64_t max) override;
  bool concurrent() const override { return true; }

 private:
  std::filesystem::path dir_;
};

// One tile a surface asks for: its hash and its exact raw length.
struct TileRequest {
  std::string_view hash;
  std::size_t raw_len = 0;
};

// How the converter asks for payloads.
class Fetch {
 public:
  virtual ~Fetch() = default;
  // The raw bytes of one tile, exactly `raw_len` long.
  [[nodiscard]] virtual corvanthel_base::Expected<Bytes, FormatError> tile(std::string_view hash,
                                                                           std::size_t raw_len) = 0;
  // The tiles of `requests` in order, each holding what `tile` gives for it; on failure the
  // error `tile` would give first, taking the requests one after another (which this default
  // does).
  [[nodiscard]] virtual corvanthel_base::Expected<std::vector<SharedTile>, FormatError> tiles(
      std::span<const TileRequest> requests);
  // The bytes of one blob, shared.
  [[nodiscard]] virtual corvanthel_base::Expected<SharedBytes, FormatError> blob(
      std::string_view hash) = 0;
};

// The fetcher of one load: checks names, decompresses within the limits, charges the expansion
// budget and verifies every object against its hash. Blobs are cached by hash; tiles are not.
class LoadFetch final : public Fetch {
 public:
  LoadFetch(Source& source, const LoadOptions& options);
  ~LoadFetch() override;
  LoadFetch(const LoadFetch&) = delete;
  LoadFetch& operator=(const LoadFetch&) = delete;

  // From now on `tiles` returns each batch's tiles at once and decodes and verifies them on the
  // pool while the caller goes on (when the source allows concurrent reads), so that the tiles
  // of one surface are decoded beside the next surface's: their bytes may be read only after
  // `finish`. The load's own fetcher works this way.
  void defer_tiles() { defer_ = true; }
  // Waits for the tiles still being decoded; the error of the first of them (in the order they
  // were asked for) that failed, which comes before anything the caller met after asking.
  [[nodiscard]] corvanthel_base::Expected<void, FormatError> finish();

  corvanthel_base::Expected<Bytes, FormatError> tile(std::string_view hash,
                                                     std::size_t raw_len) override;
  corvanthel_base::Expected<SharedBytes, FormatError> blob(std::string_view hash) override;
  // Charges the budget for every request in order up front, then decodes and verifies the tiles
  // on the pool when the source allows concurrent reads; the error is the one a load of the
  // tiles one after another would give.
  corvanthel_base::Expected<std::vector<SharedTile>, FormatError> tiles(
      std::span<const TileRequest> requests) override;
  // Adds `n` to the decompressed total; "bundle expands beyond {} bytes" past the budget.
  [[nodiscard]] corvanthel_base::Expected<void, FormatError> account(std::uint64_t n);

  std::uint64_t expanded() const { return expanded_; }

 private:
  // The name check and the budget charge of one tile, made in manifest order.
  corvanthel_base::Expected<void, FormatError> claim_tile(std::string_view hash,
                                                          std::size_t raw_len);
  // Reads, decodes and verifies one claimed tile into `out`; safe on several threads when the
  // source is.
  corvanthel_base::Expected<void, FormatError> read_tile(std::string_view hash,
                                                         std::span<std::uint8_t> out);

  struct Deferred;

  Source& source_;
  LoadOptions options_;
  std::unordered_map<std::string, SharedBytes> cache_;
  std::uint64_t expanded_ = 0;
  bool defer_ = false;
  std::unique_ptr<Deferred> deferred_;
};

// Reads "manifest.json" (at most `max` bytes), bounds its nesting before parsing, parses it and
// checks its format version. The whole JSON tree.
[[nodiscard]] corvanthel_base::Expected<corvanthel_base::json::Value, FormatError> read_manifest(
    Source& source, std::uint64_t max);

// The common body of every load: reads the manifest, converts it through `converter` with a
// fetcher over `source`, and moves the layer-id counter past the ids kept (converting again with
// fresh ids when they lie far ahead of it).
[[nodiscard]] corvanthel_base::Expected<void, FormatError> load(
    Source& source, const LoadOptions& options, convert::ManifestConverter& converter);

}  // namespace corvanthel_format::store
