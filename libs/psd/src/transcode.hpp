// The cursor of the byte-order transcoder: reads every field in the source order and appends it
// in the target order, so one walk serves both directions. Private to the library.
#pragma once

#include "corvanthel_psd/io.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvanthel_psd::tiff {

class Tx {
 public:
  Tx(std::span<const std::uint8_t> bytes, bool from_le, bool to_le, bool psb, std::size_t nesting)
      : input(bytes, from_le), nesting(nesting), from_le(from_le), to_le(to_le), psb(psb) {
    out.reserve(bytes.size());
  }
  // A cursor over `bytes` with this one's orders, PSB flag and nesting.
  [[nodiscard]] Tx child(std::span<const std::uint8_t> bytes) const {
    return Tx(bytes, from_le, to_le, psb, nesting);
  }

  Bytes out;
  std::vector<std::string> notes;
  Reader input;
  std::size_t nesting = 0;
  bool from_le = false;
  bool to_le = false;
  bool psb = false;

  // Primitives: each converts one item at the input position and appends it.
  [[nodiscard]] Result<std::uint8_t> u8();
  [[nodiscard]] Result<std::uint16_t> u16();
  [[nodiscard]] Result<std::uint32_t> i32();  // any 4-byte value, returned unsigned
  [[nodiscard]] Result<std::uint64_t> f64();  // any 8-byte value, returned as its bits
  [[nodiscard]] Result<Key> key();            // returned in natural order
  [[nodiscard]] Result<void> raw(std::uint64_t n);
  void rest();
  [[nodiscard]] Result<void> u16s(std::uint64_t n);
  [[nodiscard]] Result<void> i32s(std::uint64_t n);
  [[nodiscard]] Result<void> f64s(std::uint64_t n);
  void u16s_to_end();
  void u32s_to_end();
  void u16s_upto(std::size_t n);
  [[nodiscard]] Result<void> pascal(std::size_t alignment);
  [[nodiscard]] Result<void> unicode();
  // The next 4-byte value in the source order, not consumed; none when fewer than 4 remain.
  [[nodiscard]] std::optional<std::uint32_t> peek_u32() const;
  // True when the next 4 bytes start a block or resource in the source order.
  [[nodiscard]] bool at_signature(std::size_t offset = 0) const;

  // Regions: a length field and exactly that many bytes, converted by `convert` on a child.
  template <typename F>
  [[nodiscard]] Result<void> sized_region(int width, F&& convert);
  template <typename F>
  [[nodiscard]] Result<void> sized_region_counting(F&& convert);
  // One channel's data: compression code and, for RLE, the row byte counts.
  [[nodiscard]] Result<void> channel_data(std::size_t rows, bool long_counts);
  void rle_counts(std::size_t rows);

  // Descriptors, metadata and linked files.
  [[nodiscard]] Result<void> id();
  [[nodiscard]] Result<void> class_();
  [[nodiscard]] Result<void> descriptor();
  [[nodiscard]] Result<void> versioned_descriptor();
  [[nodiscard]] Result<void> value();
  [[nodiscard]] Result<void> reference_item();
  [[nodiscard]] bool descriptor_shaped();
  [[nodiscard]] Result<void> metadata_setting();
  [[nodiscard]] Result<void> linked_layers();

  // Effects, patterns and annotation data.
  [[nodiscard]] Result<void> legacy_effects();
  [[nodiscard]] Result<void> filter_effects();
  [[nodiscard]] Result<void> effects_plane(std::size_t rows);
  [[nodiscard]] Result<void> pattern();
  [[nodiscard]] Result<void> annotation_data();

  // Pattern runs, annotations, gradient maps, curves and path records.
  [[nodiscard]] Result<void> pattern_run();
  [[nodiscard]] Result<void> annotations();
  [[nodiscard]] Result<void> gradient_map();
  [[nodiscard]] Result<void> curves();
  void path_records();

  // Tagged blocks and layer records.
  [[nodiscard]] Result<void> blocks();
  [[nodiscard]] Result<void> layer_info();

  // Appends a value of `width` bytes in the target order.
  void emit(std::uint64_t v, int width);
  // Finishes a child: its unread input copied to its output, its notes taken over.
  void absorb(Tx& child);
  // Writes `value` over the placeholder at `at` in the target order; LimitExceeded past `limit`.
  [[nodiscard]] Result<void> patch(std::size_t at, int width, std::uint64_t value,
                                   std::uint64_t limit);
  // Finishes a region's child, writes its output length plus `extra` into the length field at
  // `at` and appends its output.
  [[nodiscard]] Result<void> close_region(Tx& child, std::size_t at, int width, std::uint64_t extra,
                                          std::uint64_t limit);
};

// The error of a result, or success without its value.
template <typename T>
[[nodiscard]] Result<void> done(Result<T> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

// Rows of a rectangle: bottom - top saturated to 32 bits, never negative.
[[nodiscard]] std::size_t rows_of(std::uint32_t top, std::uint32_t bottom);
// A key as text for notes and errors: lossy UTF-8, and the debug form in double quotes.
[[nodiscard]] std::string key_text(const Key& k);
[[nodiscard]] std::string quoted(const Key& k);

template <typename F>
Result<void> Tx::sized_region(int width, F&& convert) {
  std::uint64_t len = 0;
  if (width == 8) {
    auto v = input.u64();
    if (!v) return std::unexpected(std::move(v.error()));
    len = *v;
  } else {
    auto v = input.u32();
    if (!v) return std::unexpected(std::move(v.error()));
    len = *v;
  }
  const std::size_t placeholder = out.size();
  out.resize(out.size() + static_cast<std::size_t>(width), 0);
  if (input.remaining() < len) return std::unexpected(input.eof(len));
  Tx c = child(input.rest().subspan(0, static_cast<std::size_t>(len)));
  (void)input.skip(len);
  auto r = convert(c);
  if (!r) return r;
  return close_region(c, placeholder, width, 0, width == 8 ? UINT64_MAX : 4294967295ull);
}

template <typename F>
Result<void> Tx::sized_region_counting(F&& convert) {
  auto v = input.u32();
  if (!v) return std::unexpected(std::move(v.error()));
  if (*v < 4) return std::unexpected(PsdError::invalid("length shorter than its own field"));
  const std::uint64_t len = *v - 4u;
  const std::size_t placeholder = out.size();
  out.resize(out.size() + 4, 0);
  if (input.remaining() < len) return std::unexpected(input.eof(len));
  Tx c = child(input.rest().subspan(0, static_cast<std::size_t>(len)));
  (void)input.skip(len);
  auto r = convert(c);
  if (!r) return r;
  return close_region(c, placeholder, 4, 4, 4294967295ull);
}

}  // namespace corvanthel_psd::tiff
