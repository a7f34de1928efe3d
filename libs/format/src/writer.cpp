// The bundle writer: object collection, parallel compression and the ZIP form.
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_set>

#include <zstd.h>

#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_base/processors.hpp"
#include "corvanthel_format/store.hpp"
#include "corvanthel_format/zip.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_format::store {
namespace {

constexpr std::size_t kMaxWorkers = 32;

// Runs `body(i, worker)` for i in [0, n) on `workers` scoped threads sharing one atomic index,
// while the calling thread runs `beside(running)` (which must return once `running` reaches 0);
// false when a worker failed.
template <typename Body, typename Beside>
bool run_workers_beside(std::size_t n, std::size_t workers, Body&& body, Beside&& beside) {
  workers = std::clamp<std::size_t>(workers, 1, kMaxWorkers);
  workers = std::min(workers, n);
  std::atomic<std::size_t> running{0};
  if (workers <= 1) {
    try {
      for (std::size_t i = 0; i < n; ++i) body(i, 0);
    } catch (...) {
      return false;
    }
    beside(running);
    return true;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  running.store(workers);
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
        running.fetch_sub(1, std::memory_order_release);
      });
    }
    beside(running);
  }
  return !failed.load();
}

template <typename Body>
bool run_workers(std::size_t n, std::size_t workers, Body&& body) {
  return run_workers_beside(n, workers, std::forward<Body>(body),
                            [](const std::atomic<std::size_t>&) {});
}

// The frame of `bytes` and its CRC-32, taken while the frame is still in cache.
Frame frame_of(std::span<const std::uint8_t> bytes) {
  auto frame = std::make_shared<const Bytes>(compress(bytes));
  const std::uint32_t crc = zip::crc32(*frame);
  return Frame{std::move(frame), crc};
}

// Archive bytes of one object's entry besides its frame: both headers and the name twice.
constexpr std::size_t kEntryBytes = 30 + 46 + 2 * (6 + 64 + 4);
// The least archive room reserved ahead of the frames: 64 MiB, well above the largest block the
// allocator takes from its heaps.
constexpr std::size_t kAheadRoomMin = std::size_t{64} << 20;
// Archive memory readied at once ahead of the archive's bytes.
constexpr std::size_t kPrefaultStep = std::size_t{2} << 20;

}  // namespace

// Readies the archive's reserved memory while the frames are made, so that the archive is then
// written without page faults or a zero-filling pass. The workers fault the pages in as the
// frames they make tell how far the archive reaches, each its own share beside its frames, so
// the faults run in parallel; the calling thread, idle while the workers compress, zero-fills
// behind them the bytes whose pages are in (a pass over memory already there). Where the
// system cannot fault pages in on request, the calling thread's zero-filling takes the faults.
class ArchiveRoom {
 public:
  explicit ArchiveRoom(zip::ZipWriter& zw) : zw_(zw) {}

  // On a worker: `n` more bytes of the archive are on their way; faults in the pages of the
  // whole steps now known and not yet taken by another worker.
  void grew(std::size_t n) {
    const std::size_t wanted = wanted_.fetch_add(n, std::memory_order_relaxed) + n;
    if (!populating_.load(std::memory_order_relaxed)) return;
    std::size_t from = populated_.load(std::memory_order_relaxed);
    while (from + kPrefaultStep <= wanted) {
      if (!populated_.compare_exchange_weak(from, from + kPrefaultStep,
                                            std::memory_order_relaxed)) {
        continue;
      }
      if (!zw_.prefault(from, from + kPrefaultStep)) {
        populating_.store(false, std::memory_order_relaxed);
        return;
      }
      done_.fetch_add(kPrefaultStep, std::memory_order_release);
      from += kPrefaultStep;
    }
  }

  // On the calling thread while the workers run.
  void beside(const std::atomic<std::size_t>& running) {
    for (;;) {
      const bool last = running.load(std::memory_order_acquire) == 0;
      // The bytes whose pages are in; all that is wanted once the workers cannot fault them in.
      const std::size_t ready = populating_.load(std::memory_order_relaxed)
                                    ? done_.load(std::memory_order_acquire)
                                    : wanted_.load(std::memory_order_relaxed);
      if (ready >= filled_ + kPrefaultStep) {
        filled_ = ready / kPrefaultStep * kPrefaultStep;
        zw_.zero_fill(filled_);
        continue;
      }
      if (last) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Faults in what is left of the first `total` bytes, on `workers` threads.
  void finish(std::size_t total, std::size_t workers) {
    const std::size_t from = std::max(filled_, populated_.load(std::memory_order_relaxed));
    if (from >= total) return;
    const std::size_t steps = (total - from + kPrefaultStep - 1) / kPrefaultStep;
    (void)run_workers(steps, workers, [&](std::size_t i, std::size_t) {
      (void)zw_.prefault(from + i * kPrefaultStep,
                         std::min(total, from + (i + 1) * kPrefaultStep));
    });
  }

 private:
  zip::ZipWriter& zw_;
  std::atomic<std::size_t> wanted_{0};
  // The end of the steps the workers took to fault in, and how many bytes of them are done.
  // Steps finish out of order, so the calling thread may now and then zero-fill a page a worker
  // is still faulting in: the fault is then its own, and the bytes are the same either way.
  std::atomic<std::size_t> populated_{0};
  std::atomic<std::size_t> done_{0};
  std::atomic<bool> populating_{true};
  std::size_t filled_ = 0;  // the calling thread's
};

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
  return par_compress_with(objects, corvanthel_base::usable_processors());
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
  return prepare(write, options, known_tiles, nullptr, nullptr);
}

corvanthel_base::Expected<Prepared, FormatError> ZorvikWriter::prepare(
    const DocumentWriter& write, const SaveOptions& options,
    std::span<const SharedTile> known_tiles, std::unordered_map<std::string, Frame>* ahead,
    ArchiveRoom* room) {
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
    std::vector<std::pair<std::string, Frame>> frames(ahead != nullptr ? todo.size() : 0);
    // Entry names already being compressed: equal tiles are compressed once.
    std::mutex claimed_mutex;
    std::unordered_set<std::string> claimed;
    const std::size_t workers = workers_ == 0 ? corvanthel_base::usable_processors() : workers_;
    const auto beside = [&](const std::atomic<std::size_t>& running) {
      if (room != nullptr) room->beside(running);
    };
    if (!run_workers_beside(
            todo.size(), workers,
            [&](std::size_t i, std::size_t) {
              hashes[i] = hash_bytes(todo[i]->data);
              if (ahead == nullptr) return;
              std::string name = "tiles/" + hashes[i] + ".zst";
              if (compressed_.contains(name)) return;
              {
                const std::lock_guard lock(claimed_mutex);
                if (!claimed.insert(name).second) return;
              }
              frames[i] = {std::move(name), frame_of(todo[i]->data)};
              if (room != nullptr) room->grew(frames[i].second.bytes->size() + kEntryBytes);
            },
            beside)) {
      return std::unexpected(FormatError::io(
          IoError::with_message(IoErrorKind::Other, "compression worker panicked")));
    }
    for (std::size_t i = 0; i < todo.size(); ++i) {
      tile_hashes_.insert_or_assign(todo[i].get(),
                                    std::pair{std::weak_ptr(todo[i]), std::move(hashes[i])});
    }
    for (auto& [name, frame] : frames) {
      if (frame.bytes) ahead->emplace(std::move(name), std::move(frame));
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
  const std::size_t workers = workers_ == 0 ? corvanthel_base::usable_processors() : workers_;
  zip::ZipWriter zw;
  // Room for the archive at the most it can take from the tiles known ahead, so that its memory
  // is readied while the workers make the frames; only the pages of the bytes it comes to hold
  // are ever touched. Where even the address space cannot be had, the room is made afterwards.
  {
    std::unordered_set<const corvanthel_raster::Tile*> seen;
    std::size_t bound = std::size_t{1} << 20;
    for (const SharedTile& t : known_tiles) {
      if (seen.insert(t.get()).second)
        bound += ZSTD_compressBound(t->data.size()) + kEntryBytes + 512;
    }
    // Only for archives large enough to be worth it; a smaller bound is never asked of the
    // allocator, so that small saves leave its heaps as an exact reservation does.
    try {
      if (bound >= kAheadRoomMin) zw.reserve(bound, 0);
    } catch (const std::bad_alloc&) {}
  }
  ArchiveRoom room(zw);
  std::unordered_map<std::string, Frame> ahead;
  auto prepared = prepare(write, options, known_tiles, &ahead, &room);
  if (!prepared) return std::unexpected(prepared.error());
  SaveStats stats = prepared->stats;

  // The objects whose frames are neither kept from the last save nor made while hashing.
  std::vector<std::pair<const std::string*, const Object*>> todo;
  for (const auto& [name, object] : prepared->objects) {
    if (!compressed_.contains(name) && !ahead.contains(name)) todo.emplace_back(&name, &object);
  }
  std::vector<Frame> fresh(todo.size());
  if (!run_workers_beside(
          todo.size(), workers,
          [&](std::size_t i, std::size_t) {
            fresh[i] = frame_of(todo[i].second->bytes());
            room.grew(fresh[i].bytes->size() + kEntryBytes);
          },
          [&](const std::atomic<std::size_t>& running) { room.beside(running); })) {
    return std::unexpected(
        FormatError::io(IoError::with_message(IoErrorKind::Other, "compression worker panicked")));
  }
  for (std::size_t i = 0; i < todo.size(); ++i) ahead.emplace(*todo[i].first, std::move(fresh[i]));

  // Every entry in archive order: the manifest, the previews, then the objects.
  struct Stored {
    std::string_view name;
    std::span<const std::uint8_t> data;
    std::uint32_t crc = 0;
  };
  std::vector<Stored> entries;
  entries.reserve(2 + prepared->extra.size() + prepared->objects.size());
  const auto* manifest = reinterpret_cast<const std::uint8_t*>(prepared->manifest.data());
  const std::span<const std::uint8_t> manifest_bytes(manifest, prepared->manifest.size());
  entries.push_back({"manifest.json", manifest_bytes, zip::crc32(manifest_bytes)});
  for (const auto& [name, bytes] : prepared->extra)
    entries.push_back({name, bytes, zip::crc32(bytes)});
  std::unordered_map<std::string, Frame> kept;
  kept.reserve(prepared->objects.size());
  for (const auto& [name, object] : prepared->objects) {
    const bool is_tile = std::holds_alternative<Object::Tile>(object.value);
    Frame frame;
    if (auto it = compressed_.find(name); it != compressed_.end()) {
      frame = it->second;
      if (is_tile) ++stats.tiles_reused;
    } else {
      frame = std::move(ahead.at(name));
      ++(is_tile ? stats.tiles_written : stats.blobs_written);
    }
    entries.push_back({name, *frame.bytes, frame.crc});
    kept.emplace(name, std::move(frame));
  }

  // The headers in order on this thread, over memory already zero-filled as far as the frames'
  // lengths told, then the frames copied in place on the workers.
  std::size_t data_bytes = 0;
  std::size_t name_bytes = 0;
  for (const Stored& e : entries) {
    data_bytes += e.name.size() + e.data.size();
    name_bytes += e.name.size();
  }
  const std::size_t total = data_bytes + 76 * entries.size() + name_bytes + 22;
  if (total > zw.room()) zw.reserve(data_bytes, entries.size(), name_bytes);
  room.finish(total, workers);
  std::vector<std::size_t> offsets(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (auto r = zw.add_unwritten(entries[i].name, entries[i].data.size(), entries[i].crc); !r) {
      return std::unexpected(r.error());
    }
    offsets[i] = zw.last_data_offset();
  }
  (void)run_workers(entries.size(), workers, [&](std::size_t i, std::size_t) {
    if (!entries[i].data.empty())
      std::memcpy(zw.data_at(offsets[i]), entries[i].data.data(), entries[i].data.size());
  });
  compressed_ = std::move(kept);
  auto bytes = std::move(zw).finish();
  if (!bytes) return std::unexpected(bytes.error());
  return std::pair{std::move(*bytes), stats};
}

}  // namespace corvanthel_format::store
