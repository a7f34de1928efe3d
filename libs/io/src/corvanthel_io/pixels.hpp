// Planar channel pixels: big-endian PSD channel planes to and from the document's interleaved
// native-order samples (CMYK planes inverted, 16-bit Lab chroma rescaled), and the small parallel
// plumbing the PSD drivers share: `bands` cuts a run of items into at most 32 ranges, `par_map`
// maps items as tasks on the shared pool. Every function is safe to call from several threads
// at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_color/pixel_format.hpp"

namespace corvanthel_io::pixels {

using corvanthel_color::SampleType;
using Plane = std::optional<std::span<const std::uint8_t>>;

// 1, 2 or 4.
[[nodiscard]] std::size_t bytes_per_sample(SampleType depth);

// One interleaved buffer of planes.size() × pixels samples. Channel c of pixel p comes from the
// big-endian plane when it holds that pixel whole (inverted when invert[c]), else from the
// native-order `fallbacks[c]`, never inverted. A fallback of the wrong length, a short invert
// list or a missing fallback where one is needed are our own bugs and panic.
[[nodiscard]] std::vector<std::uint8_t> interleave(
    std::span<const Plane> planes, std::span<const std::vector<std::uint8_t>> fallbacks,
    std::size_t pixels, SampleType depth, const std::vector<bool>& invert);
// As `interleave`, for pixels [first, first + count) into `out` (count pixels of all channels),
// so that bands of one image can be filled in parallel.
void interleave_into(std::span<std::uint8_t> out, std::span<const Plane> planes,
                     std::span<const std::vector<std::uint8_t>> fallbacks, std::size_t first,
                     std::size_t count, SampleType depth, const std::vector<bool>& invert);

// One big-endian plane per channel of the whole pixels in `interleaved`; flagged channels
// inverted. 8-bit planes are gathered one pool task per channel.
[[nodiscard]] std::vector<std::vector<std::uint8_t>> deinterleave(
    std::span<const std::uint8_t> interleaved, std::size_t channels, SampleType depth,
    const std::vector<bool>& invert);
// As `deinterleave`, for pixels [first, first + count) of `interleaved` into the same pixels of
// the planes (each at least first + count samples long), on the calling thread.
void deinterleave_into(std::span<const std::span<std::uint8_t>> planes,
                       std::span<const std::uint8_t> interleaved, std::size_t channels,
                       std::size_t first, std::size_t count, SampleType depth,
                       const std::vector<bool>& invert);

// The opaque sample in native order: FF, FF FF, or 1.0f.
[[nodiscard]] std::vector<std::uint8_t> max_sample(SampleType depth);
// Appends the opaque sample big-endian.
void encode_be(SampleType depth, std::vector<std::uint8_t>& out);
// 255 − v, 65535 − v, or 1 − v on the float (not clamped).
void invert_sample(std::span<std::uint8_t> sample, SampleType depth);
// Scales the a and b samples of whole 16-bit pixels by 257/256 (`to_document`) or 256/257,
// rounded half away from zero and kept at most 65535; nothing below 3 channels.
void lab16_chroma(std::span<std::uint8_t> samples, std::size_t channels, bool to_document);

// [start, end) ranges covering 0..n: at most min(32, processors) of them, equal but the last.
[[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>> bands(std::size_t n);
// `bands` for a given processor count.
[[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>> bands_for(std::size_t n,
                                                                         std::size_t processors);

// f applied to every item: on the calling thread below two items, else as tasks on the shared
// pool, the calling thread taking part. Every item runs whatever another throws; the first
// failure in item order is then thrown again.
template <typename Item, typename F>
[[nodiscard]] auto par_map(std::span<const Item> items, F&& f) {
  using R = std::invoke_result_t<F&, const Item&>;
  std::vector<R> results;
  results.reserve(items.size());
  if (items.size() < 2) {
    for (const Item& item : items) results.push_back(f(item));
    return results;
  }
  std::vector<std::optional<R>> slots(items.size());
  std::vector<std::exception_ptr> errors(items.size());
  // Each item catches its own failure, so that the pool's loop is never cancelled and leaves
  // no item out.
  corvanthel_base::pool_for(std::size_t{0}, items.size(), [&](std::size_t i) {
    try {
      slots[i].emplace(f(items[i]));
    } catch (...) {
      errors[i] = std::current_exception();
    }
  });
  for (const auto& e : errors)
    if (e) std::rethrow_exception(e);
  for (auto& s : slots) results.push_back(std::move(*s));
  return results;
}

}  // namespace corvanthel_io::pixels
