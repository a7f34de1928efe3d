#include "corvanthel_platform/blake3.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "blake3_kernels.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/simd_level.hpp"

namespace corvanthel_platform::blake3 {
namespace {

using namespace kernels;

// Chunks per subtree of the segmented walk: a power of two, so every segment but the last is a
// complete subtree of the hash tree and the segments' chaining values combine exactly as the
// chunks' would.
constexpr std::size_t kSegmentChunks = 512;
constexpr std::size_t kSegmentBytes = kSegmentChunks * kChunkLen;
// Inputs given to one call of a many-input kernel.
constexpr std::size_t kBatch = 32;

// The kernels' levels number as the instruction levels do: 0 the portable code, 3 AVX-512.
int best_level() { return static_cast<int>(corvanthel_base::simd::level()); }

std::atomic<int>& level_cell() {
  static std::atomic<int> level{best_level()};
  return level;
}

HashMany kernel() {
  switch (level_cell().load(std::memory_order_relaxed)) {
    case 3: return hash_many_avx512;
    case 2: return hash_many_avx2;
    case 1: return hash_many_sse41;
    default: return hash_many_portable;
  }
}

void store_cv(std::uint8_t* out, const std::uint32_t cv[8]) {
  for (int w = 0; w < 8; ++w) {
    out[4 * w] = static_cast<std::uint8_t>(cv[w]);
    out[4 * w + 1] = static_cast<std::uint8_t>(cv[w] >> 8);
    out[4 * w + 2] = static_cast<std::uint8_t>(cv[w] >> 16);
    out[4 * w + 3] = static_cast<std::uint8_t>(cv[w] >> 24);
  }
}

// The chaining value of one chunk of at most 1024 bytes (possibly empty), with `root_flag` on
// its last block.
void chunk_cv(const std::uint8_t* in, std::size_t len, std::uint64_t counter,
              std::uint8_t root_flag, std::uint8_t* out) {
  std::uint32_t cv[8];
  std::memcpy(cv, kIv, sizeof cv);
  const std::size_t blocks = len == 0 ? 1 : (len + kBlockLen - 1) / kBlockLen;
  for (std::size_t b = 0; b < blocks; ++b) {
    std::uint8_t block[kBlockLen] = {};
    const std::size_t take = std::min(kBlockLen, len - b * kBlockLen);
    if (take > 0) std::memcpy(block, in + b * kBlockLen, take);
    std::uint8_t flags = 0;
    if (b == 0) flags |= kChunkStart;
    if (b + 1 == blocks) flags |= kChunkEnd | root_flag;
    compress_in_place(cv, block, static_cast<std::uint8_t>(take), counter, flags);
  }
  store_cv(out, cv);
}

// Chaining values of the chunks of `in` (len > 0), chunk i with counter first + i, into
// cvs + 32 i; returns the number of chunks. None of them is a root.
std::size_t chunk_cvs(HashMany many, const std::uint8_t* in, std::size_t len, std::uint64_t first,
                      std::uint8_t* cvs) {
  const std::size_t full = len / kChunkLen;
  const std::uint8_t* ptrs[kBatch];
  for (std::size_t i = 0; i < full; i += kBatch) {
    const std::size_t n = std::min(kBatch, full - i);
    for (std::size_t k = 0; k < n; ++k) ptrs[k] = in + (i + k) * kChunkLen;
    many(ptrs, n, kChunkLen / kBlockLen, first + i, true, 0, kChunkStart, kChunkEnd, cvs + 32 * i);
  }
  std::size_t count = full;
  if (len % kChunkLen != 0) {
    chunk_cv(in + full * kChunkLen, len % kChunkLen, first + full, 0, cvs + 32 * full);
    ++count;
  }
  return count;
}

// Reduces `n` ≥ 2 chaining values, laid out contiguously, level by level: neighbours pair into
// parents and an odd last value moves up unchanged. This builds the left-complete tree of the
// hash. The final parent carries `root_flag`; its value lands in cvs[0..32).
void reduce(HashMany many, std::uint8_t* cvs, std::size_t n, std::uint8_t root_flag) {
  const std::uint8_t* ptrs[kBatch];
  while (n > 2) {
    const std::size_t pairs = n / 2;
    for (std::size_t i = 0; i < pairs; i += kBatch) {
      const std::size_t k_n = std::min(kBatch, pairs - i);
      for (std::size_t k = 0; k < k_n; ++k) ptrs[k] = cvs + 64 * (i + k);
      many(ptrs, k_n, 1, 0, false, kParent, 0, 0, cvs + 32 * i);
    }
    if (n % 2 == 1) std::memmove(cvs + 32 * pairs, cvs + 32 * (n - 1), 32);
    n = pairs + n % 2;
  }
  std::uint32_t cv[8];
  std::memcpy(cv, kIv, sizeof cv);
  compress_in_place(cv, cvs, kBlockLen, 0, kParent | root_flag);
  store_cv(cvs, cv);
}

// The chaining value of one segment (a complete subtree unless it is the last), not a root.
void segment_cv(HashMany many, const std::uint8_t* in, std::size_t len, std::uint64_t first,
                std::uint8_t* out) {
  std::uint8_t cvs[kSegmentChunks * 32];
  const std::size_t n = chunk_cvs(many, in, len, first, cvs);
  if (n > 1) reduce(many, cvs, n, 0);
  std::memcpy(out, cvs, 32);
}

Digest finish(HashMany many, std::vector<std::uint8_t>& seg_cvs, std::size_t segments) {
  reduce(many, seg_cvs.data(), segments, kRoot);
  Digest d;
  std::memcpy(d.data(), seg_cvs.data(), 32);
  return d;
}

Digest hash_impl(std::span<const std::uint8_t> bytes, bool parallel) {
  const HashMany many = kernel();
  Digest d;
  if (bytes.size() <= kChunkLen) {
    chunk_cv(bytes.data(), bytes.size(), 0, kRoot, d.data());
    return d;
  }
  if (bytes.size() <= kSegmentBytes) {
    std::uint8_t cvs[kSegmentChunks * 32];
    const std::size_t n = chunk_cvs(many, bytes.data(), bytes.size(), 0, cvs);
    reduce(many, cvs, n, kRoot);
    std::memcpy(d.data(), cvs, 32);
    return d;
  }
  const std::size_t segments = (bytes.size() + kSegmentBytes - 1) / kSegmentBytes;
  std::vector<std::uint8_t> seg_cvs(segments * 32);
  auto one = [&](std::size_t s) {
    const std::size_t off = s * kSegmentBytes;
    segment_cv(many, bytes.data() + off, std::min(kSegmentBytes, bytes.size() - off),
               s * kSegmentChunks, seg_cvs.data() + 32 * s);
  };
  if (parallel) {
    corvanthel_base::pool_for(std::size_t{0}, segments, one);
  } else {
    for (std::size_t s = 0; s < segments; ++s) one(s);
  }
  return finish(many, seg_cvs, segments);
}

}  // namespace

Digest hash(std::span<const std::uint8_t> bytes) { return hash_impl(bytes, false); }

Digest hash_parallel(std::span<const std::uint8_t> bytes) { return hash_impl(bytes, true); }

std::string to_hex(const Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(64, '0');
  for (std::size_t i = 0; i < 32; ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 15];
  }
  return out;
}

const char* kernel_name() {
  switch (level_cell().load(std::memory_order_relaxed)) {
    case 3: return "avx512";
    case 2: return "avx2";
    case 1: return "sse4.1";
    default: return "portable";
  }
}

namespace detail {
void force_kernel(int level) {
  level_cell().store(std::clamp(level, 0, best_level()), std::memory_order_relaxed);
}
}  // namespace detail

}  // namespace corvanthel_platform::blake3
