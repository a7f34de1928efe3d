// Byte-order conversion of pattern runs, annotations, gradient maps, curves, vector path records
// and image resource sections.
#include "corvanthel_psd/transcode.hpp"
#include "transcode.hpp"

#include "corvanthel_base/try.hpp"

namespace corvanthel_psd::tiff {

Result<void> Tx::pattern_run() {
  while (input.remaining() >= 4) {
    // Peeked, not read, because sized_region consumes the length itself and the padding below
    // still needs it.
    const std::uint32_t len = *peek_u32();
    if (len == 0) {
      CORVANTHEL_TRY(i32());
      continue;
    }
    CORVANTHEL_TRY(sized_region(4, [](Tx& c) { return c.pattern(); }));
    // Pads to four: a len of 5 brings 3 more bytes and a len of 8 none. Padding missing at the end
    // is accepted.
    CORVANTHEL_TRY(raw(std::min<std::uint64_t>((4 - len % 4) % 4, input.remaining())));
  }
  return {};
}

Result<void> Tx::annotations() {
  CORVANTHEL_TRY(u16());
  CORVANTHEL_TRY(u16());
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t count, i32());
  for (std::uint32_t i = 0; i < count && input.remaining() >= 4; ++i) {
    CORVANTHEL_TRY(sized_region_counting([](Tx& c) -> Result<void> {
      CORVANTHEL_TRY(c.key());
      CORVANTHEL_TRY(c.u8());
      CORVANTHEL_TRY(c.u8());
      CORVANTHEL_TRY(c.u16());
      CORVANTHEL_TRY(c.i32s(8));
      CORVANTHEL_TRY(c.u16s(5));
      for (int k = 0; k < 3; ++k) CORVANTHEL_TRY(c.pascal(2));
      return c.annotation_data();
    }));
  }
  return {};
}

Result<void> Tx::gradient_map() {
  CORVANTHEL_TRY_ASSIGN(const std::uint16_t version, u16());
  CORVANTHEL_TRY(u8());
  CORVANTHEL_TRY(u8());
  if (version == 3) CORVANTHEL_TRY(key());
  CORVANTHEL_TRY(unicode());
  CORVANTHEL_TRY_ASSIGN(const std::uint16_t stops, u16());
  // A stop is 2 x 4 + 6 x 2 = 20 bytes, and a transparency stop below is 10. Too few bytes end
  // either loop without an error.
  for (std::uint16_t i = 0; i < stops && input.remaining() >= 20; ++i) {
    CORVANTHEL_TRY(i32s(2));
    CORVANTHEL_TRY(u16s(6));
  }
  CORVANTHEL_TRY_ASSIGN(const std::uint16_t transparency, u16());
  for (std::uint16_t i = 0; i < transparency && input.remaining() >= 10; ++i) {
    CORVANTHEL_TRY(i32s(2));
    CORVANTHEL_TRY(u16());
  }
  // The tail varies in length: up to four 16-bit values, then a four-byte one if it fits, then
  // 16-bit values to the end.
  for (int i = 0; i < 4; ++i) {
    if (input.remaining() < 2) return {};
    CORVANTHEL_TRY(u16());
  }
  if (input.remaining() > 3) CORVANTHEL_TRY(i32());
  u16s_to_end();
  return {};
}

Result<void> Tx::curves() {
  CORVANTHEL_TRY(u8());
  CORVANTHEL_TRY(u16());
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t present, i32());
  // Each set bit stands for one curve, in rising bit order, so present = 5 means two curves. A
  // curve is a point count and two 16-bit values per point: 3 points take 2 + 12 bytes.
  for (int bit = 0; bit < 32; ++bit) {
    if (!(present >> bit & 1)) continue;
    if (input.remaining() < 2) return {};
    CORVANTHEL_TRY_ASSIGN(const std::uint16_t points, u16());
    CORVANTHEL_TRY(u16s(2ull * points));
  }
  // Ten bytes are the key, the 16-bit value and the count that open a second, optional list. Its
  // entries have one more 16-bit value before the point count.
  if (input.remaining() < 10) return {};
  CORVANTHEL_TRY(key());
  CORVANTHEL_TRY(u16());
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t count, i32());
  for (std::uint32_t i = 0; i < count && input.remaining() >= 4; ++i) {
    CORVANTHEL_TRY(u16());
    CORVANTHEL_TRY_ASSIGN(const std::uint16_t points, u16());
    CORVANTHEL_TRY(u16s(2ull * points));
  }
  return {};
}

// A record is a 16-bit selector and 24 bytes. Each branch must take exactly 24, as 12 x 2, 6 x 4
// or 5 x 4 + 4, or the next selector would be read from the wrong place. The loop condition covers
// the whole record, so the results are ignored.
void Tx::path_records() {
  while (input.remaining() >= 26) {
    const std::uint16_t selector = *u16();
    switch (selector) {
      case 0:
      case 3: (void)u16s(12); break;
      case 1:
      case 2:
      case 4:
      case 5: (void)i32s(6); break;
      case 7:
        (void)i32s(5);
        (void)raw(4);
        break;
      case 8:
        (void)u16();
        (void)raw(22);
        break;
      default: (void)raw(24); break;
    }
  }
}

namespace {

Result<void> resource(Tx& t, std::uint16_t id) {
  if (id == 1005) {
    if (t.input.remaining() < 4) return std::unexpected(t.input.eof(4));
    for (int i = 0; i < 2; ++i) {
      CORVANTHEL_TRY(t.i32());
      CORVANTHEL_TRY(t.u16());
      CORVANTHEL_TRY(t.u16());
    }
  } else if (id == 1024 || id == 1026) {
    t.u16s_to_end();
  } else if (id == 1032) {
    CORVANTHEL_TRY(t.i32s(3));
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t guides, t.i32());
    // A guide takes 4 + 1 bytes, hence more than 4.
    for (std::uint32_t i = 0; i < guides && t.input.remaining() > 4; ++i) {
      CORVANTHEL_TRY(t.i32());
      CORVANTHEL_TRY(t.u8());
    }
  } else if (id == 1037 || id == 1049) {
    CORVANTHEL_TRY(t.i32());
  } else if (id == 1057) {
    CORVANTHEL_TRY(t.i32());
    CORVANTHEL_TRY(t.u8());
    CORVANTHEL_TRY(t.unicode());
    CORVANTHEL_TRY(t.unicode());
    CORVANTHEL_TRY(t.i32());
  } else if (id == 1069) {
    CORVANTHEL_TRY(t.u16());
    t.u32s_to_end();
  } else if ((id >= 2000 && id <= 2997) || id == 2999) {
    t.path_records();
  }
  return {};
}

}  // namespace

Result<Transcoded> transcode_resources(std::span<const std::uint8_t> bytes, bool from_le,
                                       bool to_le) {
  Tx t(bytes, from_le, to_le, false, 0);
  if (bytes.size() >= 12) {
    while (t.input.remaining() >= 4 && t.at_signature()) {
      CORVANTHEL_TRY(t.key());
      CORVANTHEL_TRY_ASSIGN(const std::uint16_t id, t.u16());
      CORVANTHEL_TRY(t.pascal(2));
      // Peeked before sized_region consumes it. A section of odd length, say 7, is followed by one
      // pad byte, which the last section may lack.
      const std::uint32_t len = t.peek_u32().value_or(0);
      CORVANTHEL_TRY(t.sized_region(4, [id](Tx& c) { return resource(c, id); }));
      if (len % 2 == 1 && !t.input.at_end()) CORVANTHEL_TRY(t.raw(1));
      // The smallest section has 12 bytes: signature 4, id 2, empty padded name 2 and length 4.
      if (t.input.remaining() < 12) break;
    }
  }
  // Takes over what the loop left, such as bytes that do not start with a signature, so that the
  // tail is kept.
  t.rest();
  return Transcoded{std::move(t.out), std::move(t.notes)};
}

}  // namespace corvanthel_psd::tiff
