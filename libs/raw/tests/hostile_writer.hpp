// Small raw files for the tests and benchmarks that declare huge sensor planes over a few
// kilobytes of data: colour-filter TIFFs (DNG, NEF, PEF) of one strip or of tiles, uncompressed
// or lossless JPEG, and CR2 and RW2 files whose frame or sensor tags claim the whole sensor.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cr2_writer.hpp"
#include "ljpeg_writer.hpp"
#include "raw_writer.hpp"
#include "rw2_writer.hpp"

namespace corvanthel_raw::testing::hostile {

inline constexpr std::uint32_t kSide = 30000;  // 30000 × 30000 16-bit samples: 1.8 GB

inline std::vector<std::uint16_t> ramp(std::size_t n, std::uint32_t bits) {
  std::vector<std::uint16_t> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<std::uint16_t>((i * 2654435761u >> 9) & ((1u << bits) - 1));
  return out;
}

// A lossless JPEG stream of a side × side frame of one 12-bit component.
inline std::vector<std::uint8_t> stream_of(std::uint32_t side) {
  LjpegStream s;
  s.width = side, s.height = side, s.precision = 12, s.predictor = 1;
  return corvanthel_raw::testing::encode_ljpeg(s, ramp(std::size_t{side} * side, 12));
}

// The stream with its SOF3 frame declaring width × height.
inline std::vector<std::uint8_t> declaring(std::vector<std::uint8_t> stream, std::uint32_t width,
                                           std::uint32_t height) {
  for (std::size_t i = 0; i + 9 < stream.size(); ++i)
    if (stream[i] == 0xFF && stream[i + 1] == 0xC3) {
      stream[i + 5] = static_cast<std::uint8_t>(height >> 8), stream[i + 6] = height & 0xFF;
      stream[i + 7] = static_cast<std::uint8_t>(width >> 8), stream[i + 8] = width & 0xFF;
      break;
    }
  return stream;
}

// A colour-filter TIFF (a DNG when `make` is empty) whose one directory declares a kSide ×
// kSide plane of `bits`-bit samples with `compression`, in strips of all the rows or in tiles
// of `tile` pixels, every segment holding `blob`.
inline std::vector<std::uint8_t> hostile_tiff(std::uint32_t bits, std::uint32_t compression,
                                              std::uint32_t tile,
                                              const std::vector<std::uint8_t>& blob,
                                              const std::string& make = {}) {
  TiffWriter w(true);
  const auto at = static_cast<std::uint32_t>(w.bytes.size());
  w.bytes.insert(w.bytes.end(), blob.begin(), blob.end());
  const std::uint64_t across = tile ? (kSide + tile - 1) / tile : 1;
  const std::uint64_t segments = across * across;
  Field offsets{
      static_cast<std::uint16_t>(tile ? 324 : 273), 4, static_cast<std::uint32_t>(segments), {}};
  Field counts{
      static_cast<std::uint16_t>(tile ? 325 : 279), 4, static_cast<std::uint32_t>(segments), {}};
  for (std::uint64_t i = 0; i < segments; ++i) {
    for (const auto b : w.ints({at}, 4)) offsets.data.push_back(b);
    for (const auto b : w.ints({blob.size()}, 4)) counts.data.push_back(b);
  }
  std::vector<Field> fields = {w.longs(254, {0}),
                               w.longs(256, {kSide}),
                               w.longs(257, {kSide}),
                               w.shorts(258, {bits}),
                               w.shorts(259, {compression}),
                               w.shorts(262, {32803}),
                               w.shorts(277, {1}),
                               offsets,
                               counts,
                               w.shorts(33421, {2, 2}),
                               {33422, 1, 4, {0, 1, 1, 2}}};
  if (tile) {
    fields.push_back(w.longs(322, {tile}));
    fields.push_back(w.longs(323, {tile}));
  } else {
    fields.push_back(w.longs(278, {kSide}));
  }
  if (make.empty())
    fields.push_back({50706, 1, 4, {1, 4, 0, 0}});
  else
    fields.push_back(TiffWriter::text(271, make));
  std::sort(fields.begin(), fields.end(),
            [](const Field& a, const Field& b) { return a.tag < b.tag; });
  w.set_first(w.ifd(fields));
  return w.bytes;
}

// A CR2 of one lossless JPEG stream whose frame declares two components of kSide / 2 × kSide.
inline std::vector<std::uint8_t> hostile_cr2() {
  corvanthel_raw::testing::Cr2Spec s;
  s.width = 64, s.height = 64;
  std::vector<std::uint8_t> bytes = corvanthel_raw::testing::write_cr2(s, ramp(64 * 64, 14));
  for (std::size_t i = 0; i + 9 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC3) {
      bytes[i + 5] = kSide >> 8, bytes[i + 6] = kSide & 0xFF;
      bytes[i + 7] = (kSide / 2) >> 8, bytes[i + 8] = (kSide / 2) & 0xFF;
      break;
    }
  return bytes;
}

// An ORF of one uncompressed 16-bit strip of kSide × kSide whose byte count claims the whole
// plane while the file ends after a few bytes of it.
inline std::vector<std::uint8_t> hostile_orf() {
  TiffWriter w(true, std::string_view("IIRO", 4));
  const auto at = static_cast<std::uint32_t>(w.bytes.size());
  w.bytes.resize(w.bytes.size() + 4096, 9);
  w.set_first(
      w.ifd({w.longs(256, {kSide}), w.longs(257, {kSide}), w.shorts(258, {16}), w.shorts(259, {1}),
             w.shorts(262, {32803}), w.longs(273, {at}), w.shorts(277, {1}), w.longs(278, {kSide}),
             w.longs(279, {std::uint64_t{kSide} * kSide * 2})}));
  return w.bytes;
}

// An RW2 whose sensor tags declare kSide × kSide pixels over the data of 60 × 60.
inline std::vector<std::uint8_t> hostile_rw2() {
  corvanthel_raw::testing::Rw2Spec s;
  s.width = 60, s.height = 60;
  TiffWriter w(true);
  s.fields = {w.shorts(0x0002, {kSide}), w.shorts(0x0003, {kSide})};
  return corvanthel_raw::testing::write_rw2(s, ramp(60 * 60, 12));
}

}  // namespace corvanthel_raw::testing::hostile
