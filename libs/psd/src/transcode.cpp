/*
 * Implements the primitives of the transcoding cursor. Each takes an item from `input` in the
 * source order and appends it to `out` in the target order, and many also return the value so that
 * the caller can steer by it. Lengths that depend on converted content are left as placeholders;
 * close_region finishes the child cursor, patches the length and appends the child's output. Bytes
 * with no known structure are copied unswapped.
 */
#include "transcode.hpp"

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_base/try.hpp"

#include <algorithm>

namespace corvanthel_psd::tiff {

// The coordinates arrive as raw bits and are read as signed, then subtracted in 64 bits so that
// nothing overflows. A top of 0xFFFFFFF6 (-10) and a bottom of 20 give 30 rows; a bottom above the
// top gives 0.
std::size_t rows_of(std::uint32_t top, std::uint32_t bottom) {
  const std::int64_t d =
      std::int64_t{static_cast<std::int32_t>(bottom)} - static_cast<std::int32_t>(top);
  return static_cast<std::size_t>(std::clamp<std::int64_t>(d, 0, INT32_MAX));
}

std::string key_text(const Key& k) {
  return corvanthel_base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(k.data()), 4));
}

std::string quoted(const Key& k) {
  std::string out = "\"";
  for (const char c : key_text(k)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Width 2 turns 0x1234 into 34 12 for a little-endian target and 12 34 for a big-endian one. Bits
// above the width are dropped.
void Tx::emit(std::uint64_t v, int width) {
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(width));
  for (int i = 0; i < width; ++i) {
    const int shift = to_le ? 8 * i : 8 * (width - 1 - i);
    out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> shift);
  }
}

// The bytes at `at` must already exist in `out`. The limit is tested first, so a failure leaves
// the placeholder untouched.
Result<void> Tx::patch(std::size_t at, int width, std::uint64_t value, std::uint64_t limit) {
  if (value > limit)
    return std::unexpected(PsdError::limit("structure too large for a 32-bit length"));
  for (int i = 0; i < width; ++i) {
    const int shift = to_le ? 8 * i : 8 * (width - 1 - i);
    out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> shift);
  }
  return {};
}

Result<void> Tx::close_region(Tx& child, std::size_t at, int width, std::uint64_t extra,
                              std::uint64_t limit) {
  // This must come before the patch, because it appends the child's unread input and so changes
  // the size being recorded.
  absorb(child);
  // The length comes from the converted output, not from the input, since dropped blocks can make
  // it shorter. `extra` is 4 where the field counts itself: 20 bytes of output are then stored as
  // 24.
  CORVANTHEL_TRY(patch(at, width, child.out.size() + extra, limit));
  put(out, child.out);
  return {};
}

// Only finishes the child; appending its output is left to the caller.
void Tx::absorb(Tx& child) {
  child.rest();
  std::move(child.notes.begin(), child.notes.end(), std::back_inserter(notes));
}

Result<std::uint8_t> Tx::u8() {
  CORVANTHEL_TRY_ASSIGN(const std::uint8_t v, input.u8());
  out.push_back(v);
  return v;
}
Result<std::uint16_t> Tx::u16() {
  CORVANTHEL_TRY_ASSIGN(const std::uint16_t v, input.u16());
  emit(v, 2);
  return v;
}
Result<std::uint32_t> Tx::i32() {
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t v, input.u32());
  emit(v, 4);
  return v;
}
Result<std::uint64_t> Tx::f64() {
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t v, input.u64());
  emit(v, 8);
  return v;
}
Result<Key> Tx::key() {
  CORVANTHEL_TRY_ASSIGN(Key k, input.array<4>());
  // Keys are swapped like 4-byte numbers, so little-endian data holds MIB8 for 8BIM. Undoing that
  // first lets callers compare with the natural spelling.
  if (from_le) std::reverse(k.begin(), k.end());
  const std::size_t at = out.size();
  out.insert(out.end(), k.begin(), k.end());
  if (to_le) std::reverse(out.begin() + static_cast<std::ptrdiff_t>(at), out.end());
  return k;
}
Result<void> Tx::raw(std::uint64_t n) {
  CORVANTHEL_TRY_ASSIGN(const auto s, input.bytes_u64(n));
  put(out, s);
  return {};
}
void Tx::rest() {
  put(out, input.rest());
  input.skip_to_end();
}
Result<void> Tx::u16s(std::uint64_t n) {
  for (std::uint64_t i = 0; i < n; ++i) CORVANTHEL_TRY(u16());
  return {};
}
Result<void> Tx::i32s(std::uint64_t n) {
  for (std::uint64_t i = 0; i < n; ++i) CORVANTHEL_TRY(i32());
  return {};
}
Result<void> Tx::f64s(std::uint64_t n) {
  for (std::uint64_t i = 0; i < n; ++i) CORVANTHEL_TRY(f64());
  return {};
}
// An odd last byte cannot form a value and is copied as it is.
void Tx::u16s_to_end() {
  while (input.remaining() >= 2) (void)u16();
  rest();
}
void Tx::u32s_to_end() {
  while (input.remaining() >= 4) (void)i32();
  rest();
}
void Tx::u16s_upto(std::size_t n) {
  for (std::size_t i = 0; i < n && input.remaining() >= 2; ++i) (void)u16();
}
Result<void> Tx::pascal(std::size_t alignment) {
  if (input.remaining() < 1) return std::unexpected(input.eof(1));
  const std::size_t len = input.rest()[0];
  // The length byte is only peeked at, since raw copies it along with the text. For alignment 4, a
  // length of 5 makes 6 bytes, rounded up to 8. The alignment must not be zero.
  const std::size_t total = len + 1 + (alignment - (len + 1) % alignment) % alignment;
  return raw(total);
}
Result<void> Tx::unicode() {
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t n, i32());
  // The product is taken in 64 bits so that a large count cannot wrap past this test.
  if (input.remaining() < 2ull * n) return std::unexpected(input.eof(2ull * n));
  return u16s(n);
}
std::optional<std::uint32_t> Tx::peek_u32() const {
  // Reading from a copy leaves the position of `input` unchanged.
  Reader r = input;
  auto v = r.u32();
  if (!v) return std::nullopt;
  return *v;
}
bool Tx::at_signature(std::size_t offset) const {
  const auto s = input.rest();
  if (s.size() < offset + 4) return false;
  const auto p = s.subspan(offset, 4);
  auto is = [&](const char* t) { return std::equal(p.begin(), p.end(), t); };
  // These bytes have not been converted yet, so they are compared with the spelling of the source
  // order.
  return from_le ? is("MIB8") || is("46B8") : is("8BIM") || is("8B64");
}

Result<void> Tx::channel_data(std::size_t rows, bool long_counts) {
  CORVANTHEL_TRY_ASSIGN(const std::uint16_t code, u16());
  if (code == 1) {
    const bool saved = psb;
    // rle_counts takes its entry width from `psb`, so the flag is raised for that call when long
    // counts are asked for and then restored.
    psb = long_counts || psb;
    rle_counts(rows);
    psb = saved;
  }
  rest();
  return {};
}

void Tx::rle_counts(std::size_t rows) {
  // All counts that are present at once: a channel has one per row, often thousands.
  const std::size_t width = psb ? 4 : 2;
  // When fewer counts are present than there are rows, those that fit are converted and no error
  // is raised.
  const std::size_t n = std::min(rows, input.remaining() / width);
  const auto counts = input.rest().subspan(0, n * width);
  (void)input.skip(counts.size());
  const std::size_t at = out.size();
  out.insert(out.end(), counts.begin(), counts.end());
  if (from_le != to_le)
    for (std::size_t i = at; i < out.size(); i += width)
      std::reverse(out.begin() + static_cast<std::ptrdiff_t>(i),
                   out.begin() + static_cast<std::ptrdiff_t>(i + width));
}

}  // namespace corvanthel_psd::tiff
