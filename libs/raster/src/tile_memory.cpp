#include "tile_memory.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <span>
#include <vector>

#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_raster/free_memory.hpp"
#include "corvanthel_raster/fresh_tiles.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvanthel_raster::detail {

namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)

using corvanthel_base::kHugePageBytes;

// One mapped region cut into equal blocks. `live` counts the blocks lent and not yet released,
// plus one while the batch that owns the region is running.
struct Region {
  std::uintptr_t begin = 0;  // 2 MiB aligned start of the blocks
  std::uintptr_t map_begin = 0;
  std::size_t map_length = 0;
  std::size_t block = 0;
  std::size_t count = 0;
  std::size_t lent = 0;  // touched only by the owning thread while its batch runs
  std::atomic<std::size_t> live{1};
};

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}

// Regions by the 2 MiB chunks of address space their blocks lie in, two levels deep so that only
// the parts of the address space in use cost memory; a chunk belongs to at most one region, since
// every region starts on a chunk and spans whole chunks. Looking a block up takes two loads and
// no lock, which matters since every tile that dies looks its block up. Entries are set before
// the region lends a block and cleared before its mapping goes, so a thread that holds a block
// always finds its region, and a pointer from anywhere else finds none. Leaves are made under
// the registry's lock and live as long as the process. The table covers the first 2^48 bytes of
// address space (all of it with four-level paging); no region is made above.
constexpr unsigned kChunkShift = 21;
constexpr unsigned kLeafBits = 13;
constexpr unsigned kAddressBits = 48;
constexpr std::size_t kLeafSize = std::size_t(1) << kLeafBits;
constexpr std::size_t kLeaves = std::size_t(1) << (kAddressBits - kChunkShift - kLeafBits);
static_assert(kHugePageBytes == std::size_t(1) << kChunkShift, "regions start on a chunk");
using Leaf = std::array<std::atomic<Region*>, kLeafSize>;

std::array<std::atomic<Leaf*>, kLeaves>& chunks() {
  static auto* table = new std::array<std::atomic<Leaf*>, kLeaves>{};  // outlives tiles freed at exit
  return *table;
}

// Marks the chunks of `r`'s blocks as its own (`owner` = r) or as no region's (`owner` = null).
// Called with the registry's lock held.
void set_chunks(const Region& r, Region* owner) {
  const std::uintptr_t first = r.begin >> kChunkShift;
  const std::uintptr_t last = (r.begin + r.count * r.block - 1) >> kChunkShift;
  for (std::uintptr_t c = first; c <= last; ++c) {
    auto& slot = chunks()[c >> kLeafBits];
    Leaf* leaf = slot.load(std::memory_order_relaxed);
    if (!leaf) {
      leaf = new Leaf{};
      slot.store(leaf, std::memory_order_release);
    }
    (*leaf)[c & (kLeafSize - 1)].store(owner, std::memory_order_release);
  }
}

std::atomic<std::size_t> g_regions{0};

thread_local Region* t_current = nullptr;
// Whether the last block lent on this thread came from a region's never written memory.
thread_local bool t_last_zeroed = false;

// Blocks whose tiles died, kept resident for the next tiles of their size: a new tile taken from
// here costs no page fault, no zeroing by the system and no release later. Each keeps its region
// referenced. The pool holds at most `pool_capacity` bytes; a block past that goes back to the
// system at once. The bound is small: the pool serves the writer that replaces the tiles it has
// just dropped, and memory kept beyond that is memory no document holds and the system lacks.
struct Pool {
  std::mutex mutex;
  std::size_t size = 0;  // the block size of the blocks kept
  std::vector<std::uint8_t*> blocks;
  std::atomic<std::size_t> count{0};  // blocks.size(), read without the lock
};

Pool& pool() {
  static auto* p = new Pool;  // outlives tiles freed at exit
  return *p;
}

std::size_t pool_capacity() {
  static const std::size_t bytes = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    const std::size_t eighth =
        pages > 0 && page > 0 ? std::size_t(pages) / 8 * std::size_t(page) : std::size_t(0);
    return std::min(eighth, kKeptBytesBound);
  }();
  return bytes;
}

Region* region_of(std::uintptr_t a) {
  if (a >> kAddressBits != 0) return nullptr;
  const Leaf* leaf = chunks()[a >> (kChunkShift + kLeafBits)].load(std::memory_order_acquire);
  if (!leaf) return nullptr;
  Region* r = (*leaf)[(a >> kChunkShift) & (kLeafSize - 1)].load(std::memory_order_acquire);
  if (!r || a < r->begin || a >= r->begin + r->count * r->block) return nullptr;
  return r;
}

// Drops `n` of the references to `r`; the last one unmaps it.
void drop_references(Region* r, std::size_t n) {
  if (r->live.fetch_sub(n, std::memory_order_acq_rel) != n) return;
  {
    std::lock_guard lock(registry_mutex());
    set_chunks(*r, nullptr);
    g_regions.fetch_sub(1, std::memory_order_relaxed);
  }
  ::munmap(reinterpret_cast<void*>(r->map_begin), r->map_length);
  delete r;
}

void drop_reference(Region* r) { drop_references(r, 1); }

// The block of a dead tile and its region.
struct Dead {
  std::uint8_t* block;
  Region* region;
};

// Gives back many blocks whose tiles died, as `give_back` does each, with far fewer calls into
// the system: blocks that hold a region's last references go back with its mapping alone, and
// the others a run of neighbouring blocks at a time. Every call flushes the translations of all
// the process's threads, which is what a document of thousands of tiles dying paid for one by one.
void give_back_all(std::span<Dead> dead) {
  std::ranges::sort(dead, {}, [](const Dead& d) { return d.block; });
  for (std::size_t i = 0; i < dead.size();) {
    Region* r = dead[i].region;
    std::size_t end = i + 1;
    while (end < dead.size() && dead[end].region == r) ++end;
    const std::size_t n = end - i;
    if (r->live.load(std::memory_order_acquire) > n) {
      for (std::size_t run = i; run < end;) {
        std::size_t next = run + 1;
        while (next < end && dead[next].block == dead[next - 1].block + r->block) ++next;
        (void)::madvise(dead[run].block, (next - run) * r->block, MADV_DONTNEED);
        run = next;
      }
    }
    drop_references(r, n);
    i = end;
  }
}

// Gives back blocks taken out of the pool.
void give_back_kept(std::span<std::uint8_t* const> blocks) {
  std::vector<Dead> dead;
  dead.reserve(blocks.size());
  for (std::uint8_t* p : blocks)
    if (Region* r = region_of(reinterpret_cast<std::uintptr_t>(p))) dead.push_back({p, r});
  give_back_all(dead);
}

// Keeps the blocks of dead tiles in the pool while it has room for them; the others go back to
// the system.
void keep(std::span<Dead> dead) {
  // The pool takes first the blocks whose regions other blocks still hold: given back, each run
  // of them would cost a call of its own (and split the huge pages around it), while a region
  // whose blocks all die here goes back with one unmap.
  if (dead.size() > 1) {
    std::ranges::sort(dead, {}, [](const Dead& d) { return d.block; });
    try {
      std::vector<Dead> held, dying;
      for (std::size_t i = 0; i < dead.size();) {
        std::size_t end = i + 1;
        while (end < dead.size() && dead[end].region == dead[i].region) ++end;
        auto& to = dead[i].region->live.load(std::memory_order_relaxed) > end - i ? held : dying;
        to.insert(to.end(), dead.begin() + std::ptrdiff_t(i), dead.begin() + std::ptrdiff_t(end));
        i = end;
      }
      std::ranges::copy(dying, std::ranges::copy(held, dead.begin()).out);
    } catch (const std::bad_alloc&) {
      // The blocks are kept in the order of their addresses.
    }
  }
  Pool& k = pool();
  std::size_t refused = 0;  // the blocks refused are moved to the front
  {
    std::lock_guard lock(k.mutex);
    for (Dead& d : dead) {
      const std::size_t block = d.region->block;
      if (k.size != block && k.blocks.empty()) k.size = block;
      if (k.size != block || (k.blocks.size() + 1) * block > pool_capacity()) {
        std::swap(d, dead[refused++]);
        continue;
      }
      k.blocks.push_back(d.block);
    }
    k.count.store(k.blocks.size(), std::memory_order_relaxed);
  }
  give_back_all(dead.first(refused));
}

// Whether a release batch runs on this thread, and the blocks it has gathered. The list is
// destroyed with the thread's storage, before the static objects of a process that exits; a
// tile dying after that (a static document) goes back on its own, never into the dead list.
thread_local bool t_gathering = false;
thread_local bool t_dead_gone = false;
struct DeadList {
  std::vector<Dead> blocks;
  ~DeadList() { t_dead_gone = true; }
};
thread_local DeadList t_dead;

// A kept block of `size` bytes, or null.
std::uint8_t* take_kept(std::size_t size) {
  Pool& k = pool();
  if (k.count.load(std::memory_order_relaxed) == 0) return nullptr;
  std::lock_guard lock(k.mutex);
  if (k.size != size || k.blocks.empty()) return nullptr;
  std::uint8_t* p = k.blocks.back();
  k.blocks.pop_back();
  k.count.store(k.blocks.size(), std::memory_order_relaxed);
  return p;
}

// How many blocks of `size` bytes the pool holds.
std::size_t kept_count(std::size_t size) {
  Pool& k = pool();
  if (k.count.load(std::memory_order_relaxed) == 0) return 0;
  std::lock_guard lock(k.mutex);
  return k.size == size ? k.blocks.size() : 0;
}

#endif

}  // namespace

#if defined(__linux__) && defined(MADV_HUGEPAGE)

TileBatch::TileBatch(std::size_t count, std::size_t size, bool small_pages) {
  if (t_current || count == 0 || size == 0) return;
  // Kept blocks of another size are of no use to the tiles coming; kept blocks of this size are
  // lent first, and the region holds the rest.
  {
    Pool& k = pool();
    std::vector<std::uint8_t*> other;
    if (k.count.load(std::memory_order_relaxed) != 0) {
      std::lock_guard lock(k.mutex);
      if (k.size != size) {
        other.swap(k.blocks);
        k.count.store(0, std::memory_order_relaxed);
      }
    }
    give_back_kept(other);
  }
  count -= std::min(count, kept_count(size));
  // Below half a huge page's worth the blocks come from the allocator. From there on a region
  // pays even where it asks for no huge page: its blocks, kept as their tiles die, serve the next
  // tiles of their size with no fault, where the allocator gives back and faults in again the
  // blocks of a result made over and over (four 8-bit RGBA tiles, a 1-megapixel picture's
  // halving, spent a third of their time on faults); its slack is only addresses.
  const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
  if (count == 0 || size % page != 0 || count > (SIZE_MAX / 2) / size ||
      count * size < kHugePageBytes / 2)
    return;
  const std::size_t length = (count * size + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  const std::size_t map_length = length + kHugePageBytes;
  void* m = ::mmap(nullptr, map_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return;
  if ((reinterpret_cast<std::uintptr_t>(m) + map_length - 1) >> kAddressBits != 0) {
    ::munmap(m, map_length);
    return;
  }
  auto* r = new Region;
  r->map_begin = reinterpret_cast<std::uintptr_t>(m);
  r->map_length = map_length;
  r->begin = (r->map_begin + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  r->block = size;
  r->count = count;
  // Only the huge pages the blocks fill whole are asked for: the system clears a huge page
  // whole on its first write, and the blocks past the last of them (a layer's tiles rarely fill
  // theirs) would pay for clearing up to 2 MiB of slack. Their small pages are cleared only where
  // they are written.
  if (small_pages) {
    (void)::madvise(m, map_length, MADV_NOHUGEPAGE);
  } else {
    corvanthel_base::advise_huge_pages(reinterpret_cast<void*>(r->begin), count * size);
  }
  {
    std::lock_guard lock(registry_mutex());
    set_chunks(*r, r);
    g_regions.fetch_add(1, std::memory_order_relaxed);
  }
  region_ = r;
  active_ = true;
  t_current = r;
}

TileBatch::~TileBatch() {
  if (!active_) return;
  auto* r = static_cast<Region*>(region_);
  t_current = nullptr;
  if (r->lent < r->count) {
    // Blocks never lent: give back whatever pages the system faulted in around their neighbours.
    const std::uintptr_t from = r->begin + r->lent * r->block;
    (void)::madvise(reinterpret_cast<void*>(from), (r->count - r->lent) * r->block, MADV_DONTNEED);
  }
  drop_reference(r);
}

std::uint8_t* take_batched_block(std::size_t size) {
  t_last_zeroed = false;
  if (std::uint8_t* p = take_kept(size)) return p;
  Region* r = t_current;
  if (!r || r->block != size || r->lent == r->count) return nullptr;
  r->live.fetch_add(1, std::memory_order_relaxed);
  // Each block of a region is lent once, in order, and nothing writes to it before: its pages
  // are the system's zero-filled anonymous memory.
  t_last_zeroed = true;
  return reinterpret_cast<std::uint8_t*>(r->begin + r->block * r->lent++);
}

bool last_block_zeroed() { return t_last_zeroed; }

bool release_batched_block(std::uint8_t* p) {
  if (g_regions.load(std::memory_order_relaxed) == 0) return false;
  Region* r = region_of(reinterpret_cast<std::uintptr_t>(p));
  if (!r) return false;
  Dead dead{p, r};
  if (t_gathering) {
    try {
      t_dead.blocks.push_back(dead);
      return true;
    } catch (const std::bad_alloc&) {
      // This block goes back alone.
    }
  }
  keep(std::span(&dead, 1));
  return true;
}

bool begin_release_batch() {
  if (t_gathering || t_dead_gone) return false;
  t_gathering = true;
  return true;
}

void end_release_batch() {
  t_gathering = false;
  keep(t_dead.blocks);
  t_dead.blocks.clear();
}

void release_kept_blocks() {
  std::vector<std::uint8_t*> blocks;
  {
    Pool& k = pool();
    std::lock_guard lock(k.mutex);
    blocks.swap(k.blocks);
    k.count.store(0, std::memory_order_relaxed);
  }
  give_back_kept(blocks);
}

std::size_t kept_bytes() {
  Pool& k = pool();
  std::lock_guard lock(k.mutex);
  return k.blocks.size() * k.size;
}

#else

TileBatch::TileBatch(std::size_t, std::size_t, bool) {}
TileBatch::~TileBatch() = default;
bool begin_release_batch() { return false; }
void end_release_batch() {}
std::uint8_t* take_batched_block(std::size_t) { return nullptr; }
bool last_block_zeroed() { return false; }
bool release_batched_block(std::uint8_t*) { return false; }
void release_kept_blocks() {}
std::size_t kept_bytes() { return 0; }

#endif

}  // namespace corvanthel_raster::detail

namespace corvanthel_raster {

TileReleaseBatch::TileReleaseBatch() : active_(detail::begin_release_batch()) {}

TileReleaseBatch::~TileReleaseBatch() {
  if (active_) detail::end_release_batch();
}

void release_free_memory() {
  detail::release_kept_blocks();
#if defined(__GLIBC__)
  // glibc keeps the pages of freed chunks inside its heaps for later allocations, and tiles and
  // scratch rows freed from many threads leave most of every heap free but never at its top,
  // where it would trim by itself: trimming gives every free page back.
  (void)::malloc_trim(0);
#endif
}

std::vector<std::shared_ptr<Tile>> fresh_tiles(std::size_t count, std::size_t size) {
  std::vector<bool> zeroed;
  return fresh_tiles(count, size, zeroed);
}

std::vector<std::shared_ptr<Tile>> fresh_tiles(std::size_t count, std::size_t size,
                                               std::vector<bool>& zeroed, bool sparse) {
  std::vector<std::shared_ptr<Tile>> tiles;
  tiles.reserve(count);
  zeroed.assign(count, false);
  // The blocks are lent on this thread; the tiles may be written anywhere afterwards.
  const detail::TileBatch batch(count, size, sparse);
  for (std::size_t i = 0; i < count; ++i) {
    auto tile = std::make_shared<Tile>();
    tile->data = TileData::for_overwrite(size);
    // `for_overwrite` asks for a batched block first, on this thread, whenever size > 0.
    zeroed[i] = size > 0 && detail::last_block_zeroed();
    tiles.push_back(std::move(tile));
  }
  return tiles;
}

}  // namespace corvanthel_raster
