// Byte-order conversion of legacy layer effects, filter effects, single patterns and the data
// region of an annotation.
#include "transcode.hpp"

#include "corvanthel_base/try.hpp"

#include <fmt/format.h>

namespace corvanthel_psd::tiff {
namespace {

bool is_effect_key(const Key& k, const char (&text)[5]) { return k == key_of(text); }

// Five 16-bit values make 10 bytes, the unit behind the byte thresholds in effect.
Result<void> colour(Tx& t) { return t.u16s(5); }
Result<void> blend(Tx& t) {
  CORVANTHEL_TRY(t.key());
  return done(t.key());
}
Result<void> bytes(Tx& t, int n) {
  for (int i = 0; i < n; ++i) CORVANTHEL_TRY(t.u8());
  return {};
}
// A second colour, converted when at least `threshold` bytes remain.
Result<void> optional_colours(Tx& t, std::size_t threshold, int colours) {
  if (t.input.remaining() < threshold) return {};
  for (int i = 0; i < colours; ++i) CORVANTHEL_TRY(colour(t));
  return {};
}

// The fields of one legacy effect after its version; unknown effects stay as they are.
Result<void> effect(Tx& t, const Key& k) {
  CORVANTHEL_TRY(t.i32());
  if (is_effect_key(k, "cmnS")) {
    CORVANTHEL_TRY(t.u8());
    return done(t.u16());
  }
  if (is_effect_key(k, "dsdw") || is_effect_key(k, "isdw")) {
    CORVANTHEL_TRY(t.i32s(4));
    CORVANTHEL_TRY(colour(t));
    CORVANTHEL_TRY(blend(t));
    CORVANTHEL_TRY(bytes(t, 3));
    return optional_colours(t, 10, 1);
  }
  if (is_effect_key(k, "oglw")) {
    CORVANTHEL_TRY(t.i32s(2));
    CORVANTHEL_TRY(colour(t));
    CORVANTHEL_TRY(blend(t));
    CORVANTHEL_TRY(bytes(t, 2));
    return optional_colours(t, 10, 1);
  }
  if (is_effect_key(k, "iglw")) {
    CORVANTHEL_TRY(t.i32s(2));
    CORVANTHEL_TRY(colour(t));
    CORVANTHEL_TRY(blend(t));
    CORVANTHEL_TRY(bytes(t, 2));
    // Eleven bytes are one byte plus a 10-byte colour, so this tail is converted whole or not at
    // all.
    if (t.input.remaining() < 11) return {};
    CORVANTHEL_TRY(t.u8());
    return colour(t);
  }
  if (is_effect_key(k, "bevl")) {
    CORVANTHEL_TRY(t.i32s(3));
    CORVANTHEL_TRY(blend(t));
    CORVANTHEL_TRY(blend(t));
    CORVANTHEL_TRY(colour(t));
    CORVANTHEL_TRY(colour(t));
    CORVANTHEL_TRY(bytes(t, 6));
    return optional_colours(t, 20, 2);
  }
  // "sofi"
  CORVANTHEL_TRY(blend(t));
  // legacy_effects lets through only the keys in known_effect, so after the tests above just sofi
  // is left. A key added to that list needs its own branch here, or it is converted with this
  // layout.
  CORVANTHEL_TRY(colour(t));
  CORVANTHEL_TRY(bytes(t, 2));
  return optional_colours(t, 10, 1);
}

bool known_effect(const Key& k) {
  for (const char* name : {"cmnS", "dsdw", "isdw", "oglw", "iglw", "bevl", "sofi"})
    if (std::equal(k.begin(), k.end(), name)) return true;
  return false;
}

// A rectangle of four 4-byte values; its row count.
Result<std::size_t> rect(Tx& t) {
  // The row count comes from the first and third values; the second and fourth are only converted.
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t top, t.i32());
  CORVANTHEL_TRY(t.i32());
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t bottom, t.i32());
  CORVANTHEL_TRY(t.i32());
  return rows_of(top, bottom);
}

// The rectangle comes first because every plane below needs its row count. With 3 channels there
// are 5 plane slots, each led by a four-byte flag, and after a zero flag the next slot follows
// directly.
Result<void> effects_item(Tx& t) {
  CORVANTHEL_TRY_ASSIGN(const std::size_t rows, rect(t));
  CORVANTHEL_TRY(t.i32());
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t channels, t.i32());
  // The cap bounds the loop and keeps channels + 2 from wrapping.
  if (channels > 64) return std::unexpected(PsdError::limit("filter effects: too many channels"));
  for (std::uint32_t i = 0; i < channels + 2; ++i) {
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t written, t.i32());
    if (written != 0) CORVANTHEL_TRY(t.effects_plane(rows));
  }
  return {};
}

Result<void> pattern_entry(Tx& t) {
  CORVANTHEL_TRY(t.i32());
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t top, t.i32());
  CORVANTHEL_TRY(t.i32());
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t bottom, t.i32());
  CORVANTHEL_TRY(t.i32());
  CORVANTHEL_TRY(t.u16());
  CORVANTHEL_TRY_ASSIGN(const std::uint8_t compression, t.u8());
  if (compression == 1) {
    // Row counts in a pattern are handled in the form used with psb off, whatever the document is.
    // The old value goes back right after the call, so that the switch does not reach later fields
    // converted through t.
    const bool saved = t.psb;
    t.psb = false;
    t.rle_counts(rows_of(top, bottom));
    t.psb = saved;
  }
  return {};
}

Result<void> pattern_channels(Tx& t) {
  CORVANTHEL_TRY_ASSIGN(const std::size_t rows, rect(t));
  (void)rows;
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t channels, t.i32());
  // Widened before the addition, since a count of 4294967295 would wrap to 1 in 32 bits. The loop
  // also ends once fewer than 4 bytes remain, so a large count cannot run past the data.
  const std::uint64_t entries = std::min<std::uint64_t>(std::uint64_t{channels} + 2, UINT32_MAX);
  for (std::uint64_t i = 0; i < entries && t.input.remaining() >= 4; ++i) {
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t written, t.i32());
    if (written == 0) continue;
    if (t.input.remaining() < 4) return std::unexpected(t.input.eof(4));
    // A zero length is converted as a bare field. pattern_entry would fail on an empty region, as
    // it reads at least 23 bytes.
    if (*t.peek_u32() == 0) {
      CORVANTHEL_TRY(t.i32());
      continue;
    }
    CORVANTHEL_TRY(t.sized_region(4, pattern_entry));
  }
  return {};
}

}  // namespace

Result<void> Tx::legacy_effects() {
  CORVANTHEL_TRY(u16());
  CORVANTHEL_TRY_ASSIGN(const std::uint16_t count, u16());
  for (std::uint16_t i = 0; i < count; ++i) {
    // An entry needs 12 bytes for two keys and a length. A shorter tail ends the list without an
    // error, even if count promises more.
    if (input.remaining() < 12) return {};
    CORVANTHEL_TRY(key());
    CORVANTHEL_TRY_ASSIGN(const Key k, key());
    CORVANTHEL_TRY(sized_region(4, [&](Tx& c) -> Result<void> {
      if (!known_effect(k)) return {};
      if (c.input.remaining() < 4) return std::unexpected(c.input.eof(4));
      return effect(c, k);
    }));
  }
  return {};
}

Result<void> Tx::filter_effects() {
  CORVANTHEL_TRY(i32());
  return sized_region(8, [](Tx& c) -> Result<void> {
    while (!c.input.at_end()) {
      CORVANTHEL_TRY(c.pascal(1));
      CORVANTHEL_TRY(c.i32());
      CORVANTHEL_TRY(c.sized_region(8, effects_item));
      // The mask flag may be missing after the last item, so the region may end here too.
      if (c.input.at_end()) break;
      CORVANTHEL_TRY_ASSIGN(const std::uint8_t mask, c.u8());
      if (mask != 0) {
        CORVANTHEL_TRY_ASSIGN(const std::size_t rows, rect(c));
        CORVANTHEL_TRY(c.effects_plane(rows));
      }
    }
    return {};
  });
}

// Callers take rows from the rectangle read before the plane, as the length in front of the plane
// only gives its size in bytes.
Result<void> Tx::effects_plane(std::size_t rows) {
  return sized_region(8, [rows](Tx& c) { return c.channel_data(rows, true); });
}

Result<void> Tx::pattern() {
  CORVANTHEL_TRY(i32());
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t mode, i32());
  CORVANTHEL_TRY(u16());
  CORVANTHEL_TRY(u16());
  CORVANTHEL_TRY(unicode());
  CORVANTHEL_TRY(pascal(1));
  if (mode == 2) {
    CORVANTHEL_TRY(raw(768));
    // Four more bytes may follow the table of 256 three-byte colours. They are recognised by the
    // next value not being 3, the value expected in the field after them.
    if (const auto next = peek_u32(); next && *next != 3) CORVANTHEL_TRY(raw(4));
  }
  CORVANTHEL_TRY(i32());
  return sized_region(4, pattern_channels);
}

Result<void> Tx::annotation_data() {
  return sized_region_counting([](Tx& c) -> Result<void> {
    CORVANTHEL_TRY(c.key());
    return done(c.i32());
  });
}

}  // namespace corvanthel_psd::tiff
