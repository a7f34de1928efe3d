// Byte-order conversion of pattern runs, annotations, gradient maps, curves, vector path records
// and image resource sections.
#include "corvanthel_psd/transcode.hpp"
#include "transcode.hpp"

#include "try.hpp"

namespace corvanthel_psd::tiff {

Result<void> Tx::pattern_run() {
  while (input.remaining() >= 4) {
    const std::uint32_t len = *peek_u32();
    if (len == 0) {
      PSD_CHECK(i32());
      continue;
    }
    PSD_CHECK(sized_region(4, [](Tx& c) { return c.pattern(); }));
    PSD_CHECK(raw(std::min<std::uint64_t>((4 - len % 4) % 4, input.remaining())));
  }
  return {};
}

Result<void> Tx::annotations() {
  PSD_CHECK(u16());
  PSD_CHECK(u16());
  PSD_TRY(const std::uint32_t count, i32());
  for (std::uint32_t i = 0; i < count && input.remaining() >= 4; ++i) {
    PSD_CHECK(sized_region_counting([](Tx& c) -> Result<void> {
      PSD_CHECK(c.key());
      PSD_CHECK(c.u8());
      PSD_CHECK(c.u8());
      PSD_CHECK(c.u16());
      PSD_CHECK(c.i32s(8));
      PSD_CHECK(c.u16s(5));
      for (int k = 0; k < 3; ++k) PSD_CHECK(c.pascal(2));
      return c.annotation_data();
    }));
  }
  return {};
}

Result<void> Tx::gradient_map() {
  PSD_TRY(const std::uint16_t version, u16());
  PSD_CHECK(u8());
  PSD_CHECK(u8());
  if (version == 3) PSD_CHECK(key());
  PSD_CHECK(unicode());
  PSD_TRY(const std::uint16_t stops, u16());
  for (std::uint16_t i = 0; i < stops && input.remaining() >= 20; ++i) {
    PSD_CHECK(i32s(2));
    PSD_CHECK(u16s(6));
  }
  PSD_TRY(const std::uint16_t transparency, u16());
  for (std::uint16_t i = 0; i < transparency && input.remaining() >= 10; ++i) {
    PSD_CHECK(i32s(2));
    PSD_CHECK(u16());
  }
  for (int i = 0; i < 4; ++i) {
    if (input.remaining() < 2) return {};
    PSD_CHECK(u16());
  }
  if (input.remaining() > 3) PSD_CHECK(i32());
  u16s_to_end();
  return {};
}

Result<void> Tx::curves() {
  PSD_CHECK(u8());
  PSD_CHECK(u16());
  PSD_TRY(const std::uint32_t present, i32());
  for (int bit = 0; bit < 32; ++bit) {
    if (!(present >> bit & 1)) continue;
    if (input.remaining() < 2) return {};
    PSD_TRY(const std::uint16_t points, u16());
    PSD_CHECK(u16s(2ull * points));
  }
  if (input.remaining() < 10) return {};
  PSD_CHECK(key());
  PSD_CHECK(u16());
  PSD_TRY(const std::uint32_t count, i32());
  for (std::uint32_t i = 0; i < count && input.remaining() >= 4; ++i) {
    PSD_CHECK(u16());
    PSD_TRY(const std::uint16_t points, u16());
    PSD_CHECK(u16s(2ull * points));
  }
  return {};
}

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
      PSD_CHECK(t.i32());
      PSD_CHECK(t.u16());
      PSD_CHECK(t.u16());
    }
  } else if (id == 1024 || id == 1026) {
    t.u16s_to_end();
  } else if (id == 1032) {
    PSD_CHECK(t.i32s(3));
    PSD_TRY(const std::uint32_t guides, t.i32());
    for (std::uint32_t i = 0; i < guides && t.input.remaining() > 4; ++i) {
      PSD_CHECK(t.i32());
      PSD_CHECK(t.u8());
    }
  } else if (id == 1037 || id == 1049) {
    PSD_CHECK(t.i32());
  } else if (id == 1057) {
    PSD_CHECK(t.i32());
    PSD_CHECK(t.u8());
    PSD_CHECK(t.unicode());
    PSD_CHECK(t.unicode());
    PSD_CHECK(t.i32());
  } else if (id == 1069) {
    PSD_CHECK(t.u16());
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
      PSD_CHECK(t.key());
      PSD_TRY(const std::uint16_t id, t.u16());
      PSD_CHECK(t.pascal(2));
      const std::uint32_t len = t.peek_u32().value_or(0);
      PSD_CHECK(t.sized_region(4, [id](Tx& c) { return resource(c, id); }));
      if (len % 2 == 1 && !t.input.at_end()) PSD_CHECK(t.raw(1));
      if (t.input.remaining() < 12) break;
    }
  }
  t.rest();
  return Transcoded{std::move(t.out), std::move(t.notes)};
}

}  // namespace corvanthel_psd::tiff
