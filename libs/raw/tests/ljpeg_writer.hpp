// A lossless JPEG encoder for the tests, written apart from the decoder: samples predicted and
// their differences Huffman-coded, with byte stuffing, restart markers and the point transform;
// or a given list of differences coded as they are.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace corvanthel_raw::testing {

struct LjpegTable {
  std::array<std::uint8_t, 16> counts{};
  std::vector<std::uint8_t> symbols;
};

// Every category 0 to 16: 0 to 2 with codes of 2 bits, category s from 3 up with a code of s
// bits, so that 14 to 16 take the decoder's path for codes longer than 13 bits.
inline LjpegTable full_table() {
  LjpegTable t;
  t.counts = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  for (std::uint8_t s = 0; s <= 16; ++s) t.symbols.push_back(s);
  return t;
}

struct LjpegStream {
  std::uint32_t width = 0, height = 0, components = 1, precision = 16;
  std::uint32_t predictor = 1, point_transform = 0;
  std::uint32_t restart_interval = 0;  // in pixels
  LjpegTable table = full_table();
};

class BitWriter {
 public:
  std::vector<std::uint8_t> bytes;
  void put(std::uint32_t value, std::uint32_t n) {
    for (std::uint32_t i = n; i-- > 0;) {
      acc_ = acc_ << 1 | ((value >> i) & 1u);
      if (++bits_ == 8) flush_byte();
    }
  }
  // Pads the last byte with one bits.
  void align() {
    while (bits_ != 0) put(1, 1);
  }

 private:
  void flush_byte() {
    bytes.push_back(static_cast<std::uint8_t>(acc_));
    if (acc_ == 0xFF) bytes.push_back(0);
    acc_ = 0, bits_ = 0;
  }
  std::uint32_t acc_ = 0, bits_ = 0;
};

// The canonical code of each symbol of `t`: (code, length) by symbol.
inline std::array<std::pair<std::uint32_t, std::uint32_t>, 256> codes_of(const LjpegTable& t) {
  std::array<std::pair<std::uint32_t, std::uint32_t>, 256> out{};
  std::uint32_t code = 0;
  std::size_t k = 0;
  for (std::uint32_t len = 1; len <= 16; ++len) {
    for (std::uint32_t j = 0; j < t.counts[len - 1]; ++j) out[t.symbols[k++]] = {code++, len};
    code <<= 1;
  }
  return out;
}

using LjpegCodes = std::array<std::pair<std::uint32_t, std::uint32_t>, 256>;

// Codes one difference (taken mod 65536 as a signed value) with the codes of a table.
inline void put_difference(BitWriter& w, const LjpegCodes& codes, std::int32_t diff) {
  std::int32_t d = diff & 0xFFFF;
  if (d >= 32768) d -= 65536;
  if (d == -32768) {
    w.put(codes[16].first, codes[16].second);
    return;
  }
  std::uint32_t s = 0;
  for (std::uint32_t a = static_cast<std::uint32_t>(d < 0 ? -d : d); a != 0; a >>= 1) ++s;
  w.put(codes[s].first, codes[s].second);
  if (s > 0) w.put(static_cast<std::uint32_t>(d < 0 ? d + (1 << s) - 1 : d), s);
}

// SOI, DHT (the table in slots 0 to components − 1), SOF3, DRI and SOS of `s`.
inline std::vector<std::uint8_t> ljpeg_header(const LjpegStream& s) {
  std::vector<std::uint8_t> out = {0xFF, 0xD8};
  const auto segment = [&](std::uint8_t marker, const std::vector<std::uint8_t>& payload) {
    out.push_back(0xFF);
    out.push_back(marker);
    const std::size_t length = payload.size() + 2;
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), payload.begin(), payload.end());
  };
  std::vector<std::uint8_t> dht;
  for (std::uint32_t c = 0; c < s.components; ++c) {
    dht.push_back(static_cast<std::uint8_t>(c));
    dht.insert(dht.end(), s.table.counts.begin(), s.table.counts.end());
    dht.insert(dht.end(), s.table.symbols.begin(), s.table.symbols.end());
  }
  segment(0xC4, dht);
  std::vector<std::uint8_t> sof = {
      static_cast<std::uint8_t>(s.precision), static_cast<std::uint8_t>(s.height >> 8),
      static_cast<std::uint8_t>(s.height),    static_cast<std::uint8_t>(s.width >> 8),
      static_cast<std::uint8_t>(s.width),     static_cast<std::uint8_t>(s.components)};
  for (std::uint32_t c = 0; c < s.components; ++c)
    sof.insert(sof.end(), {std::uint8_t(c + 1), 0x11, 0});
  segment(0xC3, sof);
  if (s.restart_interval)
    segment(0xDD, {static_cast<std::uint8_t>(s.restart_interval >> 8),
                   static_cast<std::uint8_t>(s.restart_interval)});
  std::vector<std::uint8_t> sos = {static_cast<std::uint8_t>(s.components)};
  for (std::uint32_t c = 0; c < s.components; ++c)
    sos.insert(sos.end(), {std::uint8_t(c + 1), static_cast<std::uint8_t>(c << 4)});
  sos.insert(sos.end(), {static_cast<std::uint8_t>(s.predictor), 0,
                         static_cast<std::uint8_t>(s.point_transform)});
  segment(0xDA, sos);
  return out;
}

// The stream of `samples` (height rows of width × components values below 2^precision, each a
// multiple of 2^point_transform).
inline std::vector<std::uint8_t> encode_ljpeg(const LjpegStream& s,
                                              const std::vector<std::uint16_t>& samples) {
  std::vector<std::uint8_t> out = ljpeg_header(s);
  const std::size_t c = s.components, stride = std::size_t{s.width} * c;
  const auto at = [&](std::size_t y, std::size_t x, std::size_t k) -> std::int32_t {
    return samples[y * stride + x * c + k] >> s.point_transform;
  };
  const std::uint32_t rows_per = s.restart_interval ? s.restart_interval / s.width : 0;
  BitWriter w;
  const LjpegCodes codes = codes_of(s.table);
  std::uint32_t marker = 0;
  for (std::size_t y = 0; y < s.height; ++y) {
    const bool restart = rows_per != 0 && y % rows_per == 0;
    if (restart && y != 0) {
      w.align();
      w.bytes.push_back(0xFF);
      w.bytes.push_back(static_cast<std::uint8_t>(0xD0 + (marker++ & 7)));
    }
    const bool top = y == 0 || restart;
    for (std::size_t x = 0; x < s.width; ++x)
      for (std::size_t k = 0; k < c; ++k) {
        std::int32_t p = 0;
        if (x == 0)
          p = top ? 1 << (s.precision - s.point_transform - 1) : at(y - 1, 0, k);
        else if (top || s.predictor == 1)
          p = at(y, x - 1, k);
        else {
          const std::int32_t a = at(y, x - 1, k), b = at(y - 1, x, k), d = at(y - 1, x - 1, k);
          const std::int32_t table[8] = {
              0, a, b, d, a + b - d, a + ((b - d) >> 1), b + ((a - d) >> 1), (a + b) >> 1};
          p = table[s.predictor];
        }
        put_difference(w, codes, at(y, x, k) - p);
      }
  }
  w.align();
  out.insert(out.end(), w.bytes.begin(), w.bytes.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// The stream of `s` whose entropy-coded data are `diffs`, coded in order for component 0's table.
inline std::vector<std::uint8_t> ljpeg_of_differences(const LjpegStream& s,
                                                      const std::vector<std::int32_t>& diffs) {
  std::vector<std::uint8_t> out = ljpeg_header(s);
  BitWriter w;
  const LjpegCodes codes = codes_of(s.table);
  for (const std::int32_t d : diffs) put_difference(w, codes, d);
  w.align();
  out.insert(out.end(), w.bytes.begin(), w.bytes.end());
  return out;
}

}  // namespace corvanthel_raw::testing
