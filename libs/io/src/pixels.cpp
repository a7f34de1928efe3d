// Planar channel pixels and the band and thread plumbing of the PSD drivers.
#include "corvanthel_io/pixels.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>

#include "corvanthel_base/panic.hpp"
#include "corvanthel_base/processors.hpp"

namespace corvanthel_io::pixels {
namespace {

// Samples of one depth as unsigned words, with the swap between big-endian and native order.
template <typename W>
W load_be(const std::uint8_t* p) {
  // The bytes are copied rather than read through a cast pointer, because a sample may start at
  // any address. On a little-endian machine the bytes 0x12 0x34 load as 0x3412 and are swapped to
  // 0x1234.
  W w;
  std::memcpy(&w, p, sizeof(W));
  if constexpr (std::endian::native == std::endian::little && sizeof(W) > 1) w = std::byteswap(w);
  return w;
}
template <typename W>
void store_be(std::uint8_t* p, W w) {
  // Swapping is its own inverse, so a word from load_be comes back out as the bytes it was read
  // from.
  if constexpr (std::endian::native == std::endian::little && sizeof(W) > 1) w = std::byteswap(w);
  std::memcpy(p, &w, sizeof(W));
}
template <typename W>
W load_native(const std::uint8_t* p) {
  W w;
  std::memcpy(&w, p, sizeof(W));
  return w;
}
template <typename W>
void store_native(std::uint8_t* p, W w) {
  std::memcpy(p, &w, sizeof(W));
}

// The inverse of a sample word: complement for integers, 1 − v for floats.
template <typename W>
W invert_word(W w) {
  // A four-byte word is taken as the bits of a float, so 0.25 becomes 0.75. Narrower words are
  // complemented, 0x30 becoming 0xCF. The word must already be in native order, since 1 − v has no
  // meaning on swapped bytes.
  if constexpr (sizeof(W) == 4) {
    const float v = std::bit_cast<float>(w);
    return std::bit_cast<W>(1.0f - v);
  } else {
    return static_cast<W>(~w);
  }
}

// Pixels per block: every channel of a block is written while the block's output stays cached.
constexpr std::size_t kBlock = 2048;

// Interleaving `C` integer channels that all hold every pixel: the channel count a constant and
// inversion a complement by exclusive or, so that the loop vectorises.
template <typename W, std::size_t C>
void interleave_whole(std::uint8_t* dst, std::span<const Plane> planes, std::size_t first,
                      std::size_t count, const std::vector<bool>& invert) {
  // Each plane is read without a null or length test, so the caller must have established that
  // every one holds pixels up to first + count.
  constexpr std::size_t bps = sizeof(W);
  std::array<const std::uint8_t*, C> src;
  std::array<W, C> flip;
  for (std::size_t c = 0; c < C; ++c) {
    src[c] = planes[c]->data() + first * bps;
    // The complement of a narrow word is computed as an int, hence the cast back to W. A zero flip
    // leaves the samples as they are.
    flip[c] = invert[c] ? static_cast<W>(~W{0}) : W{0};
  }
  if constexpr (sizeof(W) == 1 && C == 4) {
    // A pixel is one 32-bit store of its four samples.
    const std::uint32_t mask = std::uint32_t(flip[0]) | std::uint32_t(flip[1]) << 8 |
                               std::uint32_t(flip[2]) << 16 | std::uint32_t(flip[3]) << 24;
    // The index is shared by the vector loop and the scalar loop after it: of 37 pixels the first
    // takes 32 and the second the last 5. Without SSE2 the scalar loop does them all.
    std::size_t i = 0;
#if defined(__SSE2__)
    if constexpr (std::endian::native == std::endian::little) {
      // Sixteen pixels a step: the bytes of two planes paired, then the pairs joined into pixels.
      const __m128i flips = _mm_set1_epi32(static_cast<int>(mask));
      for (; i + 16 <= count; i += 16) {
        const auto load = [&](std::size_t c) {
          return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[c] + i));
        };
        const __m128i a = load(0), b = load(1), c = load(2), d = load(3);
        // Pairing gives a0 b0 a1 b1 and so on, the low half holding pixels 0 to 7 and the high
        // half 8 to 15. Joining 16-bit pairs below then gives a0 b0 c0 d0, four whole pixels a
        // register, so the four stores must keep the order lo/lo, lo/hi, hi/lo, hi/hi.
        const __m128i ab_lo = _mm_unpacklo_epi8(a, b), ab_hi = _mm_unpackhi_epi8(a, b);
        const __m128i cd_lo = _mm_unpacklo_epi8(c, d), cd_hi = _mm_unpackhi_epi8(c, d);
        auto* out = reinterpret_cast<__m128i*>(dst + i * 4);
        _mm_storeu_si128(out, _mm_xor_si128(_mm_unpacklo_epi16(ab_lo, cd_lo), flips));
        _mm_storeu_si128(out + 1, _mm_xor_si128(_mm_unpackhi_epi16(ab_lo, cd_lo), flips));
        _mm_storeu_si128(out + 2, _mm_xor_si128(_mm_unpacklo_epi16(ab_hi, cd_hi), flips));
        _mm_storeu_si128(out + 3, _mm_xor_si128(_mm_unpackhi_epi16(ab_hi, cd_hi), flips));
      }
    }
#endif
    for (; i < count; ++i) {
      std::uint32_t v = std::uint32_t(src[0][i]) | std::uint32_t(src[1][i]) << 8 |
                        std::uint32_t(src[2][i]) << 16 | std::uint32_t(src[3][i]) << 24;
      if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
      store_native<std::uint32_t>(dst + i * 4, v ^ mask);
    }
  } else {
    for (std::size_t i = 0; i < count; ++i)
      for (std::size_t c = 0; c < C; ++c)
        store_native<W>(dst + (i * C + c) * bps,
                        static_cast<W>(load_be<W>(src[c] + i * bps) ^ flip[c]));
  }
}

// A first pass over the channels checks the fallbacks and finds out whether every plane reaches
// the end of the range. If so, a loop of fixed channel count may do the work; otherwise the block
// loop fills what the planes lack. Output starts at pixel `first`, so `out` holds just this band
// while the planes are indexed from the image's start.
template <typename W>
void interleave_typed(std::span<std::uint8_t> out, std::span<const Plane> planes,
                      std::span<const std::vector<std::uint8_t>> fallbacks, std::size_t first,
                      std::size_t count, const std::vector<bool>& invert) {
  constexpr std::size_t bps = sizeof(W);
  const std::size_t channels = planes.size();
  std::uint8_t* dst = out.data();
  bool whole = true;
  for (std::size_t c = 0; c < channels; ++c) {
    // Pixels [first, covered) come from the plane; the rest from the fallback.
    const std::size_t have = planes[c] ? planes[c]->size() / bps : 0;
    // With first 10 and count 5, a plane of 12 pixels gives 12, so two pixels come from it and
    // three from the fallback. A plane of 4 gives 10, all fallback, and one of 20 gives 15, no
    // fallback needed.
    const std::size_t covered = std::clamp(have, first, first + count);
    if (covered < first + count) {
      whole = false;
      if (c >= fallbacks.size() || fallbacks[c].size() != bps)
        corvanthel_base::panic("interleave: missing or malformed fallback sample");
    }
  }
  // Floats stay out of this path because their inverse is 1 − v, which no exclusive or can
  // express.
  if constexpr (sizeof(W) <= 2) {
    if (whole) {
      // Other channel counts, one included, take the block loop below, which gives the same
      // samples for any count.
      switch (channels) {
        case 2: return interleave_whole<W, 2>(dst, planes, first, count, invert);
        case 3: return interleave_whole<W, 3>(dst, planes, first, count, invert);
        case 4: return interleave_whole<W, 4>(dst, planes, first, count, invert);
        case 5: return interleave_whole<W, 5>(dst, planes, first, count, invert);
        default: break;
      }
    }
  }
  for (std::size_t b0 = 0; b0 < count; b0 += kBlock) {
    const std::size_t b1 = std::min(count, b0 + kBlock);
    for (std::size_t c = 0; c < channels; ++c) {
      const std::size_t have = planes[c] ? planes[c]->size() / bps : 0;
      // The end of the plane's part of this block, counted from `first`. With first 100, a block
      // of 2048 to 4096 and a plane of 3000 pixels it is 2900: pixels 2048 to 2899 are read and
      // 2900 to 4095 filled. A missing plane gives b0, so its pointer is never followed.
      const std::size_t covered = std::clamp(have, first + b0, first + b1) - first;
      std::uint8_t* d = dst + (b0 * channels + c) * bps;
      const std::size_t stride = channels * bps;
      if (covered > b0) {
        const std::uint8_t* s = planes[c]->data() + (first + b0) * bps;
        const std::size_t n = covered - b0;
        if (invert[c]) {
          for (std::size_t i = 0; i < n; ++i)
            store_native<W>(d + i * stride, invert_word<W>(load_be<W>(s + i * bps)));
        } else {
          for (std::size_t i = 0; i < n; ++i)
            store_native<W>(d + i * stride, load_be<W>(s + i * bps));
        }
      }
      if (covered < b1) {
        // Read only when the block has a gap, since a channel whose plane is long enough may have
        // no fallback at all. The sample is in native order and is written as it stands, not
        // inverted even when the channel is.
        const W fill = load_native<W>(fallbacks[c].data());
        for (std::size_t i = covered; i < b1; ++i)
          store_native<W>(dst + (i * channels + c) * bps, fill);
      }
    }
  }
}

// Unlike the interleaving side, both the input and the planes are indexed from the image's start,
// so a band is passed with the whole buffers. Calls for ranges that don't overlap write separate
// bytes of the planes.
template <typename W>
void deinterleave_typed(std::span<const std::span<std::uint8_t>> planes,
                        std::span<const std::uint8_t> in, std::size_t channels, std::size_t first,
                        std::size_t count, const std::vector<bool>& invert) {
  constexpr std::size_t bps = sizeof(W);
  const std::size_t stride = channels * bps;
  for (std::size_t b0 = 0; b0 < count; b0 += kBlock) {
    const std::size_t b1 = std::min(count, b0 + kBlock);
    for (std::size_t c = 0; c < channels; ++c) {
      const std::uint8_t* s = in.data() + ((first + b0) * channels + c) * bps;
      std::uint8_t* d = planes[c].data() + (first + b0) * bps;
      const std::size_t n = b1 - b0;
      if (invert[c]) {
        for (std::size_t i = 0; i < n; ++i)
          store_be<W>(d + i * bps, invert_word<W>(load_native<W>(s + i * stride)));
      } else {
        for (std::size_t i = 0; i < n; ++i)
          store_be<W>(d + i * bps, load_native<W>(s + i * stride));
      }
    }
  }
}

// f called with a zero word of the depth's sample width: the typed loops are chosen once.
template <typename F>
void by_word(SampleType depth, F&& f) {
  // Only the type of the argument matters, not its zero value. Floats travel as 32-bit words so
  // that byte swaps work on integers and never on a float value.
  switch (depth) {
    case SampleType::U8: f(std::uint8_t{}); return;
    case SampleType::U16: f(std::uint16_t{}); return;
    case SampleType::F32: f(std::uint32_t{}); return;
  }
}

std::size_t checked_mul(std::size_t a, std::size_t b) {
  std::size_t r;
  if (__builtin_mul_overflow(a, b, &r)) corvanthel_base::panic("pixel buffer size overflows");
  return r;
}

}  // namespace

std::size_t bytes_per_sample(SampleType depth) {
  // The table is indexed by the enumerator's value, so its order has to agree with the widths
  // by_word picks. The remainder keeps the index inside the table.
  constexpr std::size_t kBytes[3] = {1, 2, 4};
  return kBytes[static_cast<std::size_t>(depth) % 3];
}

void interleave_into(std::span<std::uint8_t> out, std::span<const Plane> planes,
                     std::span<const std::vector<std::uint8_t>> fallbacks, std::size_t first,
                     std::size_t count, SampleType depth, const std::vector<bool>& invert) {
  const std::size_t bps = bytes_per_sample(depth);
  // Indexing a vector<bool> is unchecked, so the typed loops rely on this test.
  if (invert.size() < planes.size()) corvanthel_base::panic("interleave: invert list too short");
  // For 1000 pixels of four 16-bit channels the buffer must hold 8000 bytes. The product is
  // checked for overflow, as a wrapped one could let a short buffer pass.
  if (out.size() < checked_mul(checked_mul(count, planes.size()), bps))
    corvanthel_base::panic("interleave: output index beyond the buffer");
  by_word(depth, [&]<typename W>(W) { interleave_typed<W>(out, planes, fallbacks, first, count, invert); });
}

std::vector<std::uint8_t> interleave(std::span<const Plane> planes,
                                     std::span<const std::vector<std::uint8_t>> fallbacks,
                                     std::size_t pixels, SampleType depth,
                                     const std::vector<bool>& invert) {
  std::vector<std::uint8_t> out(
      checked_mul(checked_mul(planes.size(), pixels), bytes_per_sample(depth)));
  interleave_into(out, planes, fallbacks, 0, pixels, depth, invert);
  return out;
}

void deinterleave_into(std::span<const std::span<std::uint8_t>> planes,
                       std::span<const std::uint8_t> interleaved, std::size_t channels,
                       std::size_t first, std::size_t count, SampleType depth,
                       const std::vector<bool>& invert) {
  const std::size_t bps = bytes_per_sample(depth);
  // Nothing to do returns before the length checks, so empty lists are accepted here.
  if (channels == 0 || count == 0) return;
  if (invert.size() < channels || planes.size() < channels)
    corvanthel_base::panic("deinterleave: invert or plane list too short");
  if (interleaved.size() < checked_mul(checked_mul(first + count, channels), bps))
    corvanthel_base::panic("deinterleave: pixel range beyond the input");
  // The product needs no overflow check: the one above covered the same factors multiplied by at
  // least one channel.
  for (std::size_t c = 0; c < channels; ++c)
    if (planes[c].size() < (first + count) * bps)
      corvanthel_base::panic("deinterleave: output index beyond the buffer");
  by_word(depth, [&]<typename W>(W) { deinterleave_typed<W>(planes, interleaved, channels, first, count, invert); });
}

std::vector<std::vector<std::uint8_t>> deinterleave(std::span<const std::uint8_t> interleaved,
                                                    std::size_t channels, SampleType depth,
                                                    const std::vector<bool>& invert) {
  if (channels == 0) return {};
  if (invert.size() < channels) corvanthel_base::panic("deinterleave: invert list too short");
  const std::size_t bps = bytes_per_sample(depth);
  // Bytes after the last whole pixel are ignored: 14 bytes of three 16-bit channels give 2 pixels
  // and leave 2 bytes unread. The zero channel test above keeps this from dividing by zero.
  const std::size_t pixels = interleaved.size() / (bps * channels);
  if (depth == SampleType::U8) {
    std::vector<std::size_t> ids(channels);
    std::iota(ids.begin(), ids.end(), std::size_t{0});
    // Each call allocates its own plane and only reads the shared input, so channels don't touch
    // each other's output.
    return par_map(std::span<const std::size_t>(ids), [&](std::size_t c) {
      std::vector<std::uint8_t> plane(pixels);
      const std::uint8_t* s = interleaved.data() + c;
      if (invert[c]) {
        for (std::size_t p = 0; p < pixels; ++p)
          plane[p] = static_cast<std::uint8_t>(255 - s[p * channels]);
      } else {
        for (std::size_t p = 0; p < pixels; ++p) plane[p] = s[p * channels];
      }
      return plane;
    });
  }
  std::vector<std::vector<std::uint8_t>> planes(channels);
  std::vector<std::span<std::uint8_t>> views;
  views.reserve(channels);
  for (auto& p : planes) {
    // The plane gets its final size before the view is taken, because a later resize could move
    // its storage and leave the view dangling.
    p.resize(pixels * bps);
    views.emplace_back(p);
  }
  deinterleave_into(views, interleaved, channels, 0, pixels, depth, invert);
  return planes;
}

// Full intensity in native byte order, the order interleaving expects of a fallback sample; for
// floats that is 1.0.
std::vector<std::uint8_t> max_sample(SampleType depth) {
  switch (depth) {
    case SampleType::U8: return {0xFF};
    case SampleType::U16: return {0xFF, 0xFF};
    case SampleType::F32: break;
  }
  std::vector<std::uint8_t> out(4);
  const float one = 1.0f;
  std::memcpy(out.data(), &one, 4);
  return out;
}

// Appends the same full value as max_sample, but in big-endian order: 1.0 has the bits 0x3F800000.
void encode_be(SampleType depth, std::vector<std::uint8_t>& out) {
  switch (depth) {
    case SampleType::U8: out.push_back(0xFF); return;
    case SampleType::U16: out.insert(out.end(), {0xFF, 0xFF}); return;
    case SampleType::F32: out.insert(out.end(), {0x3F, 0x80, 0x00, 0x00}); return;
  }
}

void invert_sample(std::span<std::uint8_t> sample, SampleType depth) {
  // Only the first sample is inverted; a longer span keeps its remaining bytes.
  if (sample.size() < bytes_per_sample(depth))
    corvanthel_base::panic("invert_sample: short sample");
  switch (depth) {
    case SampleType::U8: sample[0] = static_cast<std::uint8_t>(255 - sample[0]); return;
    case SampleType::U16:
      store_native<std::uint16_t>(sample.data(),
                                  invert_word(load_native<std::uint16_t>(sample.data())));
      return;
    case SampleType::F32:
      store_native<std::uint32_t>(sample.data(),
                                  invert_word(load_native<std::uint32_t>(sample.data())));
      return;
  }
}

// Rescales the second and third channels of native-order 16-bit pixels in place and leaves the
// others alone. To the document 32768 becomes 32896, and back again 32768. Buffers of fewer than
// three channels are unchanged, as is an incomplete pixel at the end.
void lab16_chroma(std::span<std::uint8_t> samples, std::size_t channels, bool to_document) {
  if (channels < 3) return;
  const double factor = to_document ? 257.0 / 256.0 : 256.0 / 257.0;
  const std::size_t pixel = 2 * channels;
  for (std::size_t off = 0; off + pixel <= samples.size(); off += pixel) {
    for (std::size_t c = 1; c <= 2; ++c) {
      std::uint8_t* p = samples.data() + off + 2 * c;
      const double v = std::round(static_cast<double>(load_native<std::uint16_t>(p)) * factor);
      // Going to the document, values above 65280 pass the 16-bit range: 65535 would give 65791.
      // The limit comes before the cast, which is undefined for a double out of range. Such values
      // don't round trip, as 65535 goes back to 65280.
      store_native<std::uint16_t>(p, static_cast<std::uint16_t>(std::min(65535.0, v)));
    }
  }
}

std::vector<std::pair<std::size_t, std::size_t>> bands_for(std::size_t n, std::size_t processors) {
  // A count of zero is treated as one, which also keeps the division below valid, and more than 32
  // bands are never made.
  const std::size_t t = processors == 0 ? 1 : std::min<std::size_t>(processors, 32);
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (n == 0) return out;
  // The band size is rounded up without adding to n, so it can't overflow. Ten items on four
  // processors give 3 a band: 0 to 3, 3 to 6, 6 to 9 and 9 to 10. Rounding can leave fewer bands
  // than processors: five items on four give three.
  const std::size_t chunk = std::max<std::size_t>(1, n / t + (n % t != 0));
  for (std::size_t start = 0; start < n; start += chunk)
    out.emplace_back(start, std::min(n, start + chunk));
  return out;
}

// The split varies with the machine, so callers must not rely on a certain number of bands.
std::vector<std::pair<std::size_t, std::size_t>> bands(std::size_t n) {
  return bands_for(n, corvanthel_base::usable_processors());
}

}  // namespace corvanthel_io::pixels
