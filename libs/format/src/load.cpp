// The reading side of the bundle: entry sources, the verifying fetcher, the manifest reader and
// the common body of every load.
#include <atomic>
#include <cerrno>
#include <optional>

#include <mutex>

#include <tbb/task_group.h>

#include <sys/stat.h>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_format/format.hpp"
#include "corvanthel_format/read.hpp"
#include "corvanthel_format/store.hpp"
#include "corvanthel_format/zip.hpp"
#include "corvanthel_raster/surface.hpp"
#include "out_of_memory.hpp"
#include "zstd_frames.hpp"

namespace corvanthel_format::store {
namespace {

namespace json = corvanthel_base::json;

bool is_hash(std::string_view hash) {
  if (hash.size() != 64) return false;
  for (char c : hash) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

FormatError missing(std::string_view name) {
  return FormatError::corrupt(fmt::format("missing `{}`", name));
}

// Whether a relative entry name stays inside the bundle: no root, no "..", no empty part.
bool stays_inside(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string_view::npos) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

void raise_to(std::atomic<std::uint64_t>& counter, std::uint64_t value) {
  std::uint64_t cur = counter.load(std::memory_order_relaxed);
  while (cur < value && !counter.compare_exchange_weak(cur, value, std::memory_order_relaxed)) {}
}

// The bytes of the entry `name` (at most `max`) where the source holds them as they are, so that
// a stored entry is decoded where it lies; otherwise read into `owned`.
corvanthel_base::Expected<std::span<const std::uint8_t>, FormatError> entry_bytes(
    Source& source, std::string_view name, std::uint64_t max, Bytes& owned) {
  if (auto in_place = source.view(name, max)) return *in_place;
  auto data = source.get(name, max);
  if (!data) return std::unexpected(data.error());
  owned = std::move(*data);
  return std::span<const std::uint8_t>(owned);
}

}  // namespace

ZipSource::ZipSource(const zip::ZipReader& reader) : reader_(reader) {
  const auto& entries = reader_.entries();
  index_.reserve(entries.size());
  // emplace keeps the first entry of a repeated name.
  for (std::size_t i = 0; i < entries.size(); ++i) index_.emplace(entries[i].name, i);
}

corvanthel_base::Expected<Bytes, FormatError> ZipSource::get(std::string_view name,
                                                             std::uint64_t max) {
  const auto it = index_.find(name);
  if (it == index_.end()) return std::unexpected(missing(name));
  return reader_.read(reader_.entries()[it->second], max);
}

std::optional<corvanthel_base::Expected<std::span<const std::uint8_t>, FormatError>>
ZipSource::view(std::string_view name, std::uint64_t max) {
  const auto it = index_.find(name);
  using Viewed = corvanthel_base::Expected<std::span<const std::uint8_t>, FormatError>;
  if (it == index_.end()) return Viewed(std::unexpected(missing(name)));
  const zip::Entry& entry = reader_.entries()[it->second];
  // Compressed entries must be inflated into bytes of their own.
  if (entry.method != 0) return std::nullopt;
  return reader_.view(entry, max);
}

corvanthel_base::Expected<Bytes, FormatError> DirSource::get(std::string_view name,
                                                             std::uint64_t max) {
  // Entry names come from the manifest's checked hashes; anything that could leave the folder
  // is not an entry of this bundle.
  if (!stays_inside(name)) return std::unexpected(missing(name));
  const std::filesystem::path path = dir_ / std::filesystem::path(std::string(name));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(missing(name));
  const auto len = static_cast<std::uint64_t>(st.st_size);
  if (len > max) {
    return std::unexpected(
        FormatError::limit(fmt::format("`{}` is {} bytes (max {})", name, len, max)));
  }
  auto bytes = read::read_file_with(path, read::kReadPiece);
  if (!bytes) return std::unexpected(FormatError::io(bytes.error()));
  return std::move(*bytes);
}

corvanthel_base::Expected<std::vector<SharedTile>, FormatError> Fetch::tiles(
    std::span<const TileRequest> requests) {
  std::vector<SharedTile> out;
  out.reserve(requests.size());
  for (const TileRequest& request : requests) {
    auto bytes = tile(request.hash, request.raw_len);
    if (!bytes) return std::unexpected(bytes.error());
    auto made = std::make_shared<corvanthel_raster::Tile>();
    made->data = corvanthel_raster::TileData::for_overwrite(bytes->size());
    std::copy(bytes->begin(), bytes->end(), made->data.data());
    out.push_back(std::move(made));
  }
  return out;
}

// The batches of tiles still being decoded, each tile numbered in the order it was asked for.
struct LoadFetch::Deferred {
  tbb::task_group group;
  // Tiles asked for so far.
  std::size_t asked = 0;
  // The lowest number of a failed tile, and its error; later tiles need no decoding.
  std::atomic<std::size_t> first_failed{SIZE_MAX};
  std::mutex mutex;
  std::optional<FormatError> error;

  void failed(std::size_t n, FormatError e) {
    const std::lock_guard lock(mutex);
    if (n < first_failed.load(std::memory_order_relaxed)) {
      first_failed.store(n, std::memory_order_relaxed);
      error = std::move(e);
    }
  }
};

LoadFetch::LoadFetch(Source& source, const LoadOptions& options)
    : source_(source), options_(options) {}

LoadFetch::~LoadFetch() {
  // The decoding tasks refer to this fetcher and its source.
  if (deferred_) {
    try {
      deferred_->group.wait();
    } catch (...) {}
  }
}

corvanthel_base::Expected<void, FormatError> LoadFetch::finish() {
  if (!deferred_) return {};
  deferred_->group.wait();
  if (deferred_->error) return std::unexpected(std::move(*deferred_->error));
  return {};
}

corvanthel_base::Expected<void, FormatError> LoadFetch::account(std::uint64_t n) {
  // Saturating: a forged size can never wrap the total back under the budget.
  expanded_ = n > UINT64_MAX - expanded_ ? UINT64_MAX : expanded_ + n;
  if (expanded_ > options_.max_total_bytes) {
    return std::unexpected(FormatError::limit(
        fmt::format("bundle expands beyond {} bytes", options_.max_total_bytes)));
  }
  return {};
}

corvanthel_base::Expected<SharedBytes, FormatError> LoadFetch::blob(std::string_view hash) {
  if (auto it = cache_.find(std::string(hash)); it != cache_.end()) return it->second;
  if (!is_hash(hash)) {
    return std::unexpected(FormatError::corrupt(fmt::format("invalid blob hash `{}`", hash)));
  }
  const std::string name = fmt::format("blobs/{}.zst", hash);
  Bytes owned;
  auto frame = entry_bytes(source_, name, options_.max_blob_bytes, owned);
  if (!frame) return std::unexpected(frame.error());
  auto out = detail::decode_blob(*frame, options_.max_blob_bytes, name);
  if (!out) return std::unexpected(out.error());
  if (auto r = account(out->size()); !r) return std::unexpected(r.error());
  if (hash_bytes(*out) != hash) {
    return std::unexpected(
        FormatError::corrupt(fmt::format("{}: content does not match its hash", name)));
  }
  auto shared = std::make_shared<const Bytes>(std::move(*out));
  cache_.emplace(std::string(hash), shared);
  return shared;
}

corvanthel_base::Expected<void, FormatError> LoadFetch::claim_tile(std::string_view hash,
                                                                   std::size_t raw_len) {
  if (!is_hash(hash)) {
    return std::unexpected(FormatError::corrupt(fmt::format("invalid tile hash `{}`", hash)));
  }
  return account(raw_len);
}

corvanthel_base::Expected<void, FormatError> LoadFetch::read_tile(std::string_view hash,
                                                                  std::span<std::uint8_t> out) {
  const std::string name = fmt::format("tiles/{}.zst", hash);
  const std::uint64_t max = std::uint64_t{out.size()} + out.size() / 8 + 4096;
  Bytes owned;
  auto frame = entry_bytes(source_, name, max, owned);
  if (!frame) return std::unexpected(frame.error());
  if (auto r = decompress_into(*frame, out, name); !r) return r;
  if (hash_bytes(out) != hash) {
    return std::unexpected(
        FormatError::corrupt(fmt::format("{}: content does not match its hash", name)));
  }
  return {};
}

corvanthel_base::Expected<Bytes, FormatError> LoadFetch::tile(std::string_view hash,
                                                              std::size_t raw_len) {
  if (auto r = claim_tile(hash, raw_len); !r) return std::unexpected(r.error());
  Bytes out(raw_len);
  if (auto r = read_tile(hash, out); !r) return std::unexpected(r.error());
  return out;
}

corvanthel_base::Expected<std::vector<SharedTile>, FormatError> LoadFetch::tiles(
    std::span<const TileRequest> requests) {
  // Names and the budget first, in order: the tiles decoded are exactly those a load one after
  // another would decode before its first refusal, so the budget bounds the memory as before.
  std::optional<FormatError> refused;
  std::size_t count = requests.size();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (auto r = claim_tile(requests[i].hash, requests[i].raw_len); !r) {
      refused = r.error();
      count = i;
      break;
    }
  }
  if (defer_ && source_.concurrent()) {
    // Every tile claimed gets its memory now and its bytes later on the pool; a refusal is still
    // reported at once, and `finish` puts any failure of an earlier tile before it.
    if (!deferred_) deferred_ = std::make_unique<Deferred>();
    Deferred& d = *deferred_;
    // The memory is taken on the pool's threads, from their own heaps, as the decoding there
    // would take it; only its first writes are left to the decoding.
    std::vector<SharedTile> out(count);
    corvanthel_base::pool_for_runs(0, count, 16, [&](std::size_t first, std::size_t last) {
      for (std::size_t i = first; i != last; ++i) {
        out[i] = std::make_shared<corvanthel_raster::Tile>();
        out[i]->data = corvanthel_raster::TileData::for_overwrite(requests[i].raw_len);
      }
    });
    const std::size_t first = d.asked;
    d.asked += count;
    // The hashes are views of the caller's requests: they are kept as strings for the tasks.
    auto batch = std::make_shared<std::vector<std::pair<std::string, SharedTile>>>();
    batch->reserve(count);
    for (std::size_t i = 0; i < count; ++i) batch->emplace_back(requests[i].hash, out[i]);
    d.group.run([this, &d, batch, first] {
      corvanthel_base::pool_for_runs(
          0, batch->size(), 1, [&](std::size_t r_begin, std::size_t r_end) {
            for (std::size_t i = r_begin; i != r_end; ++i) {
              if (first + i > d.first_failed.load(std::memory_order_relaxed)) return;
              auto& [hash, tile] = (*batch)[i];
              if (auto e = read_tile(hash, tile->data); !e) d.failed(first + i, e.error());
            }
          });
    });
    if (refused) return std::unexpected(std::move(*refused));
    return out;
  }
  std::vector<SharedTile> out(count);
  std::vector<std::optional<FormatError>> errors(count);
  // The lowest failed index so far: later tiles cannot change the outcome and are skipped.
  std::atomic<std::size_t> first_failed{count};
  const auto one = [&](std::size_t i) {
    if (i > first_failed.load(std::memory_order_relaxed)) return;
    auto tile = std::make_shared<corvanthel_raster::Tile>();
    tile->data = corvanthel_raster::TileData::for_overwrite(requests[i].raw_len);
    if (auto r = read_tile(requests[i].hash, tile->data); !r) {
      errors[i] = r.error();
      std::size_t cur = first_failed.load(std::memory_order_relaxed);
      while (i < cur && !first_failed.compare_exchange_weak(cur, i, std::memory_order_relaxed)) {}
      return;
    }
    out[i] = std::move(tile);
  };
  if (source_.concurrent() && count > 1) {
    corvanthel_base::pool_for_runs(0, count, 1, [&](std::size_t first, std::size_t last) {
      for (std::size_t i = first; i != last; ++i) one(i);
    });
  } else {
    for (std::size_t i = 0; i < count && first_failed.load() == count; ++i) one(i);
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (errors[i]) return std::unexpected(std::move(*errors[i]));
  }
  if (refused) return std::unexpected(std::move(*refused));
  return out;
}

corvanthel_base::Expected<json::Value, FormatError> read_manifest(Source& source,
                                                                  std::uint64_t max) {
  auto bytes = source.get("manifest.json", max);
  if (!bytes) return std::unexpected(bytes.error());
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (manifest_too_deep(text)) {
    return std::unexpected(FormatError::limit(
        fmt::format("manifest JSON nested deeper than {} levels", kMaxManifestDepth)));
  }
  auto tree = json::parse(text);
  if (!tree) return std::unexpected(FormatError::json(tree.error()));

  const json::Value* version = tree->is_object() ? tree->find("format_version") : nullptr;
  if (version == nullptr || version->kind() != json::Kind::UInt) {
    return std::unexpected(FormatError::corrupt("manifest has no format_version"));
  }
  const std::uint64_t v = version->as_uint();
  if (v > UINT32_MAX) return std::unexpected(FormatError::corrupt("format_version out of range"));
  if (v == 0) return std::unexpected(FormatError::corrupt("format_version 0 is invalid"));
  if (v != 1) {
    return std::unexpected(FormatError::newer_version(static_cast<std::uint32_t>(v), 1));
  }
  return std::move(*tree);
}

corvanthel_base::Expected<void, FormatError> load(Source& source, const LoadOptions& options,
                                                  convert::ManifestConverter& converter) {
  bool keep_ids = options.keep_ids;
  for (;;) {
    auto manifest = read_manifest(source, options.max_manifest_bytes);
    if (!manifest) return std::unexpected(manifest.error());
    LoadFetch fetch(source, options);
    fetch.defer_tiles();
    auto largest = converter.convert(std::move(*manifest), fetch, keep_ids);
    // The manifest's records are read whole before any object they name counts: a record of the
    // wrong shape is reported before a tile that failed. Otherwise a tile that failed was asked
    // for before whatever the conversion met afterwards.
    if (!largest && std::holds_alternative<FormatError::Json>(largest.error().value))
      return std::unexpected(largest.error());
    if (auto decoded = fetch.finish(); !decoded) return std::unexpected(decoded.error());
    if (!largest) return std::unexpected(largest.error());
    if (!keep_ids) return {};
    const std::uint64_t next = corvanthel_doc::NEXT_ID.fetch_add(1, std::memory_order_relaxed);
    if (*largest < next) return {};
    if (*largest - next <= 10'000'000) {
      raise_to(corvanthel_doc::NEXT_ID, *largest == UINT64_MAX ? UINT64_MAX : *largest + 1);
      return {};
    }
    // The stored ids lie far ahead of this process's counter: convert again with fresh ids.
    keep_ids = false;
  }
}

}  // namespace corvanthel_format::store

namespace corvanthel_format {

bool is_zorvik(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return false;
  if (!(bytes[0] == 0x50 && bytes[1] == 0x4B && bytes[2] == 0x03 && bytes[3] == 0x04)) return false;
  constexpr std::string_view kManifest = "manifest.json";
  if (bytes.size() >= 30) {
    const std::size_t n = bytes[26] | (bytes[27] << 8);
    if (n == kManifest.size() && 30 + n <= bytes.size() &&
        std::string_view(reinterpret_cast<const char*>(bytes.data() + 30), n) == kManifest) {
      return true;
    }
  }
  auto reader = zip::ZipReader::create(bytes);
  if (!reader) return false;
  for (const auto& e : reader->entries()) {
    if (e.name == kManifest) return true;
  }
  return false;
}

corvanthel_base::Expected<void, FormatError> load_from_bytes_with(
    std::span<const std::uint8_t> bytes, const LoadOptions& options,
    convert::ManifestConverter& converter) {
  return detail::or_out_of_memory([&]() -> corvanthel_base::Expected<void, FormatError> {
    auto reader = zip::ZipReader::create(bytes);
    if (!reader) return std::unexpected(reader.error());
    store::ZipSource source(*reader);
    return store::load(source, options, converter);
  });
}

corvanthel_base::Expected<void, FormatError> load_path_with(const std::filesystem::path& path,
                                                            const LoadOptions& options,
                                                            convert::ManifestConverter& converter) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return detail::or_out_of_memory([&] {
      store::DirSource source(path);
      return store::load(source, options, converter);
    });
  }
  auto bytes = read::read_file_with(path, read::kReadPiece);
  if (!bytes) return std::unexpected(FormatError::io(bytes.error()));
  return load_from_bytes_with(*bytes, options, converter);
}

}  // namespace corvanthel_format
