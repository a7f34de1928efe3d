// The bundle writer: object collection, parallel compression and the ZIP form.
#include <atomic>
#include <exception>
#include <thread>

#include <unistd.h>

#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_format/store.hpp"
#include "corvanthel_format/zip.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_format::store {
namespace {

constexpr std::size_t kMaxWorkers = 32;

// Runs `body(i)` for i in [0, n) on `workers` scoped threads sharing one atomic index; false when
// a worker failed.
template <typename Body>
bool run_workers(std::size_t n, std::size_t workers, Body&& body) {
  workers = std::clamp<std::size_t>(workers, 1, kMaxWorkers);
  workers = std::min(workers, n);
  if (workers <= 1) {
    try {
      for (std::size_t i = 0; i < n; ++i) body(i, 0);
    } catch (...) {
      return false;
    }
    return true;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
      threads.emplace_back([&, w] {
        try {
          for (;;) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n || failed.load(std::memory_order_relaxed)) break;
            body(i, w);
          }
        } catch (...) {
          failed.store(true, std::memory_order_relaxed);
        }
      });
    }
  }
  return !failed.load();
}

}  // namespace

std::size_t online_processors() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

std::string Collect::tile(const corvanthel_color::PixelFormat&, const SharedTile& tile) {
  std::string hash;
  auto it = tile_hashes_.find(tile.get());
  if (it != tile_hashes_.end() && it->second.first.lock() == tile) {
    hash = it->second.second;
  } else {
    hash = hash_bytes(tile->data);
    tile_hashes_.insert_or_assign(tile.get(), std::pair{std::weak_ptr(tile), hash});
  }
  tiles.try_emplace(hash, tile);
  return hash;
}

std::string Collect::blob(const SharedBytes& bytes) {
  std::string hash = hash_bytes(*bytes);
  blobs.try_emplace(hash, bytes);
  return hash;
}

corvanthel_base::Expected<std::map<std::string, SharedBytes>, FormatError> par_compress_with(
    const std::vector<std::pair<std::string, const Object*>>& objects, std::size_t workers) {
  std::vector<SharedBytes> frames(objects.size());
  const bool ok = run_workers(objects.size(), workers, [&](std::size_t i, std::size_t) {
    frames[i] = std::make_shared<const Bytes>(compress(objects[i].second->bytes()));
  });
  if (!ok) {
    return std::unexpected(
        FormatError::io(IoError::with_message(IoErrorKind::Other, "compression worker panicked")));
  }
  std::map<std::string, SharedBytes> out;
  for (std::size_t i = 0; i < objects.size(); ++i)
    out.emplace(objects[i].first, std::move(frames[i]));
  return out;
}

corvanthel_base::Expected<std::map<std::string, SharedBytes>, FormatError> par_compress(
    const std::vector<std::pair<std::string, const Object*>>& objects) {
  return par_compress_with(objects, online_processors());
}

bool manifest_too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxManifestDepth) return true;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return false;
}

corvanthel_base::Expected<Prepared, FormatError> ZorvikWriter::prepare_with(
    const DocumentWriter& write, const SaveOptions& options,
    std::span<const SharedTile> known_tiles) {
  // 1. Forget tiles that died since the last save.
  std::erase_if(tile_hashes_, [](const auto& e) { return e.second.first.expired(); });

  // Hash the tiles known in advance on the workers, so that the collector finds them cached.
  {
    std::vector<SharedTile> todo;
    for (const SharedTile& t : known_tiles) {
      auto it = tile_hashes_.find(t.get());
      if (it == tile_hashes_.end() || it->second.first.lock() != t) todo.push_back(t);
    }
    std::sort(todo.begin(), todo.end());
    todo.erase(std::unique(todo.begin(), todo.end()), todo.end());
    std::vector<std::string> hashes(todo.size());
    const std::size_t workers = workers_ == 0 ? online_processors() : workers_;
    if (!run_workers(todo.size(), workers,
                     [&](std::size_t i, std::size_t) { hashes[i] = hash_bytes(todo[i]->data); })) {
      return std::unexpected(FormatError::io(
          IoError::with_message(IoErrorKind::Other, "compression worker panicked")));
    }
    for (std::size_t i = 0; i < todo.size(); ++i) {
      tile_hashes_.insert_or_assign(todo[i].get(),
                                    std::pair{std::weak_ptr(todo[i]), std::move(hashes[i])});
    }
  }

  // 3. The document record through the collector, inside the top record.
  Collect collect(tile_hashes_);
  Prepared prepared;
  {
    corvanthel_base::json::Writer w(prepared.manifest,
                                    corvanthel_base::json::Writer::Layout::Pretty);
    w.begin_object();
    w.key("format_version").integer(1);
    w.key("generator").string(kGenerator);
    w.key("document");
    write(collect, w);
    w.key("thumbnail");
    options.thumbnail ? w.string("thumb.png") : w.null();
    w.key("composite");
    options.composite ? w.string("composite/preview.png") : w.null();
    w.end_object();
  }
  // 4. Previews.
  if (options.thumbnail) {
    auto bytes = png(*options.thumbnail);
    if (!bytes) return std::unexpected(bytes.error());
    prepared.extra.emplace_back("thumb.png", std::move(*bytes));
  }
  if (options.composite) {
    auto bytes = png(*options.composite);
    if (!bytes) return std::unexpected(bytes.error());
    prepared.extra.emplace_back("composite/preview.png", std::move(*bytes));
  }
  // 6. The reader refuses manifests nested deeper than it scans.
  if (manifest_too_deep(prepared.manifest)) {
    return std::unexpected(FormatError::limit(
        fmt::format("manifest JSON nested deeper than {} levels", kMaxManifestDepth)));
  }
  // 7-8. Objects by entry name; "blobs/" sorts before "tiles/".
  for (auto& [hash, bytes] : collect.blobs) {
    prepared.objects.emplace("blobs/" + hash + ".zst", Object{Object::Blob{bytes}});
  }
  for (auto& [hash, tile] : collect.tiles) {
    prepared.objects.emplace("tiles/" + hash + ".zst", Object{Object::Tile{tile}});
  }
  prepared.stats.tiles = collect.tiles.size();
  prepared.stats.blobs = collect.blobs.size();
  prepared.stats.manifest_bytes = prepared.manifest.size();
  return prepared;
}

corvanthel_base::Expected<std::pair<Bytes, SaveStats>, FormatError> ZorvikWriter::save_zip_with(
    const DocumentWriter& write, const SaveOptions& options,
    std::span<const SharedTile> known_tiles) {
  auto prepared = prepare_with(write, options, known_tiles);
  if (!prepared) return std::unexpected(prepared.error());
  SaveStats stats = prepared->stats;

  zip::ZipWriter zw;
  const auto* manifest = reinterpret_cast<const std::uint8_t*>(prepared->manifest.data());
  if (auto r = zw.add("manifest.json", {manifest, prepared->manifest.size()}); !r) {
    return std::unexpected(r.error());
  }
  for (const auto& [name, bytes] : prepared->extra) {
    if (auto r = zw.add(name, bytes); !r) return std::unexpected(r.error());
  }

  std::vector<std::pair<std::string, const Object*>> todo;
  for (const auto& [name, object] : prepared->objects) {
    if (!compressed_.contains(name)) todo.emplace_back(name, &object);
  }
  auto fresh = par_compress_with(todo, workers_ == 0 ? online_processors() : workers_);
  if (!fresh) return std::unexpected(fresh.error());

  {
    std::size_t bytes = 0;
    std::size_t names = 0;
    for (const auto& [name, object] : prepared->objects) {
      names += name.size();
      auto it = compressed_.find(name);
      const SharedBytes* frame = it != compressed_.end() ? &it->second : nullptr;
      if (frame == nullptr) {
        if (auto f = fresh->find(name); f != fresh->end()) frame = &f->second;
      }
      bytes += name.size() + (frame != nullptr ? (*frame)->size() : 0);
    }
    zw.reserve(bytes, prepared->objects.size(), names);
  }
  std::unordered_map<std::string, SharedBytes> kept;
  kept.reserve(prepared->objects.size());
  for (const auto& [name, object] : prepared->objects) {
    const bool is_tile = std::holds_alternative<Object::Tile>(object.value);
    SharedBytes frame;
    if (auto it = compressed_.find(name); it != compressed_.end()) {
      frame = it->second;
      if (is_tile) ++stats.tiles_reused;
    } else if (auto f = fresh->find(name); f != fresh->end()) {
      frame = f->second;
      ++(is_tile ? stats.tiles_written : stats.blobs_written);
    } else {
      frame = std::make_shared<const Bytes>(compress(object.bytes()));
      ++(is_tile ? stats.tiles_written : stats.blobs_written);
    }
    if (auto r = zw.add(name, *frame); !r) return std::unexpected(r.error());
    kept.emplace(name, std::move(frame));
  }
  compressed_ = std::move(kept);
  auto bytes = std::move(zw).finish();
  if (!bytes) return std::unexpected(bytes.error());
  return std::pair{std::move(*bytes), stats};
}

}  // namespace corvanthel_format::store
