// A minimal DNG writer for the tests, independent of the decoder: classic TIFF in either byte
// order, an 8-bit RGB preview in IFD0 and the raw image in a SubIFD, its samples in strips or
// tiles, as 16-bit words, bytes or packed bits, or as lossless JPEG from the tests' encoder
// (one component, or two of half the tile's width), CFA or LinearRaw, with the level, area,
// crop and colour tags the tests ask for.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ljpeg_writer.hpp"
#include "raw_writer.hpp"

namespace corvanthel_raw::testing {

struct DngSpec {
  bool little_endian = true;
  std::uint32_t width = 0, height = 0, bits = 16;
  std::string cfa = "RGGB";  // empty: LinearRaw, 3 samples a pixel
  Packing packing = Packing::Words;
  bool ljpeg = false;
  std::uint32_t ljpeg_components = 1;  // 2: frames of half the segment's width
  std::uint32_t predictor = 1;
  std::uint32_t tile = 0;            // tile side; 0 for strips
  std::uint32_t rows_per_strip = 0;  // 0: one strip
  std::optional<std::string> make = "Corvanthel", model = "Test Camera";
  bool preview = true;             // false: the raw image is IFD0
  std::vector<Field> raw_fields;   // more tags of the raw directory
  std::vector<Field> ifd0_fields;  // more tags of IFD0
};

inline std::uint32_t samples_per_pixel(const DngSpec& s) { return s.cfa.empty() ? 3 : 1; }

// One segment's bytes: w × h pixels of `samples`.
inline std::vector<std::uint8_t> dng_segment(const DngSpec& s,
                                             const std::vector<std::uint16_t>& samples,
                                             std::uint32_t w, std::uint32_t h) {
  const std::uint32_t spp = samples_per_pixel(s);
  if (!s.ljpeg) return pack(samples, w, h, spp, s.bits, s.packing, s.little_endian);
  LjpegStream stream;
  stream.components = spp == 3 ? 3 : s.ljpeg_components;
  stream.width = w * spp / stream.components, stream.height = h;
  stream.precision = std::max<std::uint32_t>(s.bits, 2), stream.predictor = s.predictor;
  return encode_ljpeg(stream, samples);
}

inline std::vector<std::uint8_t> write_dng(const DngSpec& s,
                                           const std::vector<std::uint16_t>& samples) {
  TiffWriter w(s.little_endian);
  const std::uint32_t spp = samples_per_pixel(s);
  // The raw image's segments.
  std::vector<std::vector<std::uint8_t>> blobs;
  std::vector<Field> raw = {w.longs(254, {0}),
                            w.longs(256, {s.width}),
                            w.longs(257, {s.height}),
                            {258, 3, spp, {}},
                            w.shorts(259, {s.ljpeg ? 7u : 1u}),
                            w.shorts(262, {s.cfa.empty() ? 34892u : 32803u}),
                            w.shorts(277, {spp})};
  for (std::uint32_t i = 0; i < spp; ++i)
    for (const auto b : w.ints({s.bits}, 2)) raw[3].data.push_back(b);
  if (!s.cfa.empty()) {
    raw.push_back(w.shorts(33421, {2, 2}));
    Field pattern{33422, 1, 4, {}};
    for (const char c : s.cfa) pattern.data.push_back(c == 'R' ? 0 : c == 'G' ? 1 : 2);
    raw.push_back(pattern);
  }
  if (s.tile) {
    raw.push_back(w.longs(322, {s.tile}));
    raw.push_back(w.longs(323, {s.tile}));
    for (std::uint32_t y = 0; y < s.height; y += s.tile)
      for (std::uint32_t x = 0; x < s.width; x += s.tile)
        blobs.push_back(dng_segment(s, crop(samples, s.width, s.height, spp, x, y, s.tile, s.tile),
                                    s.tile, s.tile));
  } else {
    const std::uint32_t rows = s.rows_per_strip ? s.rows_per_strip : s.height;
    raw.push_back(w.longs(278, {rows}));
    for (std::uint32_t y = 0; y < s.height; y += rows) {
      const std::uint32_t h = std::min(rows, s.height - y);
      blobs.push_back(
          dng_segment(s, crop(samples, s.width, s.height, spp, 0, y, s.width, h), s.width, h));
    }
  }
  for (const Field& f : s.raw_fields) {
    std::erase_if(raw, [&](const Field& r) { return r.tag == f.tag; });
    raw.push_back(f);
  }
  std::vector<Field> ifd0 = {{50706, 1, 4, {1, 4, 0, 0}}};
  if (s.make) ifd0.push_back(TiffWriter::text(271, *s.make));
  if (s.model) ifd0.push_back(TiffWriter::text(272, *s.model));
  for (const Field& f : s.ifd0_fields) {
    std::erase_if(ifd0, [&](const Field& r) { return r.tag == f.tag; });
    ifd0.push_back(f);
  }
  if (!s.preview) {
    raw.insert(raw.end(), ifd0.begin(), ifd0.end());
    w.set_first(raw_directory(w, raw, blobs, s.tile != 0));
    return w.bytes;
  }
  const std::uint32_t raw_at = raw_directory(w, raw, blobs, s.tile != 0);
  // A 4 × 4 grey preview.
  std::vector<Field> preview = {
      w.longs(254, {1}),        w.longs(256, {4}),  w.longs(257, {4}),
      w.shorts(258, {8, 8, 8}), w.shorts(259, {1}), w.shorts(262, {2}),
      w.shorts(277, {3}),       w.longs(278, {4}),  w.longs(330, {raw_at})};
  preview.insert(preview.end(), ifd0.begin(), ifd0.end());
  w.set_first(raw_directory(w, preview, {std::vector<std::uint8_t>(48, 128)}, false));
  return w.bytes;
}

}  // namespace corvanthel_raw::testing
