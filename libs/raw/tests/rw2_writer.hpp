// Panasonic RW2 files for the tests, from the format's published structure and independent of
// the decoder: "IIU" and a zero byte, IFD0 with the raw version and the private sensor tags,
// and raw format 5: each
// row's pixels packed 10 (12-bit) or 9 (14-bit) to a 16-byte block from bit 0 of a 128-bit
// little-endian number, the stream cut into 16 KiB pages stored rotated (logical byte q of a
// page at page position (q + 0x1FF8) mod 0x4000), the last page padded whole.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tiff_writer.hpp"

namespace corvanthel_raw::testing {

struct Rw2Spec {
  std::uint32_t width = 0, height = 0, bits = 12;
  std::uint32_t pattern = 1;  // 1 RGGB, 2 GRBG, 3 GBRG, 4 BGGR
  std::uint32_t raw_format = 5;
  std::optional<std::string> make = "Panasonic", model = "DC-G9";
  std::vector<Field> fields;  // more IFD0 tags, replacing the written ones
  std::size_t cut = 0;        // bytes left off the end of the raw data
};

// The packed and page-rotated raw data of `samples`.
inline std::vector<std::uint8_t> rw2_data(const Rw2Spec& s,
                                          const std::vector<std::uint16_t>& samples) {
  const std::uint32_t ppb = s.bits == 12 ? 10 : 9;
  std::vector<std::uint8_t> logical;
  for (std::uint32_t y = 0; y < s.height; ++y)
    for (std::uint32_t j = 0; j < s.width / ppb; ++j) {
      std::uint8_t block[16] = {};
      for (std::uint32_t k = 0; k < ppb; ++k) {
        const std::uint32_t v = samples[std::size_t{y} * s.width + j * ppb + k];
        for (std::uint32_t b = 0; b < s.bits; ++b)
          if (v >> b & 1) {
            const std::uint32_t at = k * s.bits + b;
            block[at / 8] = static_cast<std::uint8_t>(block[at / 8] | 1u << (at % 8));
          }
      }
      logical.insert(logical.end(), block, block + 16);
    }
  logical.resize((logical.size() + 0x3FFF) / 0x4000 * 0x4000, 0);
  std::vector<std::uint8_t> stored(logical.size());
  for (std::size_t page = 0; page < logical.size(); page += 0x4000)
    for (std::size_t q = 0; q < 0x4000; ++q) stored[page + (q + 0x1FF8) % 0x4000] = logical[page + q];
  return stored;
}

// Where a written file's raw data starts; it runs to the end of the file, after IFD0.
struct Rw2Layout {
  std::size_t data_at = 0;
};

inline std::vector<std::uint8_t> write_rw2(const Rw2Spec& s,
                                           const std::vector<std::uint16_t>& samples,
                                           Rw2Layout* layout = nullptr) {
  TiffWriter w(true, std::string_view("IIU\0", 4));
  std::vector<std::uint8_t> data = rw2_data(s, samples);
  data.resize(data.size() - std::min(s.cut, data.size()));
  // The raw version (tag 1, "0470") that readers look for first.
  std::vector<Field> fields = {TiffWriter::text(0x0001, "0470", false),
                               w.shorts(0x0002, {s.width}), w.shorts(0x0003, {s.height}),
                               w.shorts(0x0009, {s.pattern}), w.shorts(0x000A, {s.bits}),
                               w.shorts(0x002D, {s.raw_format}), w.longs(0x0118, {0})};
  if (s.make) fields.push_back(TiffWriter::text(271, *s.make));
  if (s.model) fields.push_back(TiffWriter::text(272, *s.model));
  bool own_offset = true;
  for (const Field& f : s.fields) {
    std::erase_if(fields, [&](const Field& r) { return r.tag == f.tag; });
    fields.push_back(f);
    own_offset &= f.tag != 0x0118;
  }
  std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
  // As cameras write them: IFD0 first, the raw data last, its offset filled in when known.
  const std::uint32_t ifd0_at = w.ifd(fields);
  w.set_first(ifd0_at);
  if (w.bytes.size() % 2) w.bytes.push_back(0);
  const auto offset = static_cast<std::uint32_t>(w.bytes.size());
  if (own_offset) w.put_value(ifd0_at, fields, 0x0118, offset);
  if (layout) layout->data_at = offset;
  w.bytes.insert(w.bytes.end(), data.begin(), data.end());
  return w.bytes;
}

}  // namespace corvanthel_raw::testing
