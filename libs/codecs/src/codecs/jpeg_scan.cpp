/*
 * Gathers what a JPEG file says about itself ahead of its first scan, without decoding pixels, and
 * estimates the quality it was saved with. scan_metadata walks the segments once; a malformed or
 * cut-off segment ends the walk, and what was found so far is still returned. Profile chunks are
 * collected on the way and joined only afterwards, because they may arrive out of order.
 * estimate_quality runs the same walk and compares the luminance table it yields with scaled
 * copies of the standard one.
 */
#include "corvanthel_codecs/codecs/jpeg.hpp"

#include "corvanthel_base/utf8.hpp"
#include "jpeg_xmp.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace corvanthel_codecs::jpeg {

namespace {

// data is a view into the input bytes, so a chunk must not outlive them.
struct IccChunk {
  std::size_t order;
  std::uint8_t seq;
  std::uint8_t count;
  std::span<const std::uint8_t> data;
};

// The K.1 luminance table of the JPEG standard.
constexpr std::uint16_t kK1[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                   58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                   22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                   77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                   103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};

}  // namespace

JpegScan scan_metadata(std::span<const std::uint8_t> b) {
  JpegScan scan;
  if (b.size() < 6) return scan;
  std::vector<IccChunk> icc;
  std::size_t p = 2;
  for (;;) {
    if (p + 1 >= b.size() || b[p] != 0xFF) break;
    const std::uint8_t m = b[p + 1];
    if (m == 0xD8) {
      p += 2;
    } else if (m == 0xFF) {
      p += 1;
    } else if ((m >= 0xD0 && m <= 0xD7) || m == 0x01) {
      p += 2;
    } else if (m == 0xD9 || m == 0xDA) {
      // Stops at the first scan or the end marker; segments behind it are not seen.
      break;
    } else {
      if (p + 4 > b.size()) break;
      // The length includes its own two bytes: 16 means 14 bytes of payload and the next marker at
      // p + 18.
      const std::size_t L = (std::size_t{b[p + 2]} << 8) | b[p + 3];
      if (L < 2 || p + 2 + L > b.size()) break;
      const auto payload = b.subspan(p + 4, L - 2);
      if (m == 0xDB && !scan.luma_table) {
        std::size_t q = 0;
        while (q < payload.size()) {
          // The high half of the byte is the precision and the low half the table number. 0x10
          // announces table 0 with 16-bit entries, 129 bytes in all; other tables are stepped
          // over.
          const std::uint8_t pq = payload[q] >> 4, tq = payload[q] & 0x0F;
          const std::size_t size = pq == 1 ? 128 : 64;
          if (q + 1 + size > payload.size()) break;
          if (tq == 0) {
            std::array<std::uint16_t, 64> t{};
            for (std::size_t k = 0; k < 64; ++k)
              t[k] = pq == 1 ? static_cast<std::uint16_t>((payload[q + 1 + 2 * k] << 8) |
                                                          payload[q + 2 + 2 * k])
                             : payload[q + 1 + k];
            scan.luma_table = t;
            break;
          }
          q += 1 + size;
        }
      } else if (m == 0xE0 && payload.size() >= 12 &&
                 std::memcmp(payload.data(), "JFIF\0", 5) == 0) {
        const std::uint16_t xd = static_cast<std::uint16_t>((payload[8] << 8) | payload[9]);
        const std::uint16_t yd = static_cast<std::uint16_t>((payload[10] << 8) | payload[11]);
        if (xd != 0 && yd != 0) {
          // Unit 1 is dots per inch and unit 2 dots per centimetre, so 118 becomes 299.72. Any
          // other unit gives just an aspect ratio and also clears a density found earlier.
          if (payload[7] == 1)
            scan.density = Density{static_cast<float>(xd), static_cast<float>(yd)};
          else if (payload[7] == 2)
            scan.density = Density{static_cast<float>(xd) * 2.54f, static_cast<float>(yd) * 2.54f};
          else
            scan.density.reset();
        }
      } else if (m == 0xE1) {
        bool taken = false;
        if (!scan.exif && payload.size() >= 6 && std::memcmp(payload.data(), "Exif\0\0", 6) == 0) {
          scan.exif = Bytes(payload.begin() + 6, payload.end());
          taken = true;
        }
        if (!taken && !scan.xmp && payload.size() >= 29 &&
            std::memcmp(payload.data(), kXmpSignature, kXmpSignatureSize) == 0) {
          auto packet = payload.subspan(29);
          // A packet that is not valid UTF-8 is passed over, so a later segment can still supply
          // one.
          if (corvanthel_base::is_valid_utf8(packet)) {
            std::size_t n = packet.size();
            while (n > 0 && packet[n - 1] == 0) --n;
            scan.xmp = std::string(reinterpret_cast<const char*>(packet.data()), n);
          }
        }
      } else if (m == 0xE2 && payload.size() >= 14 &&
                 std::memcmp(payload.data(), "ICC_PROFILE\0", 12) == 0) {
        icc.push_back({icc.size(), payload[12], payload[13], payload.subspan(14)});
      } else if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC && !scan.frame &&
                 payload.size() >= 6) {
        // The payload holds the precision, then height before width, then the component count.
        scan.frame = Frame{static_cast<std::uint16_t>((payload[3] << 8) | payload[4]),
                           static_cast<std::uint16_t>((payload[1] << 8) | payload[2]), payload[5]};
      }
      p += 2 + L;
    }
    if (p + 4 > b.size()) break;
  }
  if (!icc.empty()) {
    // By sequence number; equal numbers keep file order (the position breaks ties).
    std::sort(icc.begin(), icc.end(), [](const IccChunk& a, const IccChunk& c) {
      return a.seq != c.seq ? a.seq < c.seq : a.order < c.order;
    });
    const std::size_t N = icc.size();
    const std::uint8_t C = icc.front().count;
    // The profile is kept when chunks 1 to N are all present and agree on the count. With 1 and 3
    // of 3, N is 2 and it is dropped; a lone chunk is taken whatever its numbers say.
    bool complete = N == C;
    for (std::size_t i = 0; complete && i < N; ++i)
      complete = icc[i].seq == i + 1 && icc[i].count == C;
    if (complete || N == 1) {
      Bytes joined;
      for (const auto& c : icc) joined.insert(joined.end(), c.data.begin(), c.data.end());
      scan.icc = std::move(joined);
    }
  }
  return scan;
}

std::optional<std::uint8_t> estimate_quality(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
  const JpegScan scan = scan_metadata(bytes);
  if (!scan.luma_table) return std::nullopt;
  // Only sums are compared, so it does not matter that the file stores its table in zigzag order
  // and kK1 does not.
  std::int64_t S = 0;
  for (std::uint16_t v : *scan.luma_table) S += v;
  auto reference = [](int q) {
    // The libjpeg scaling rule: quality 75 gives scale 50, which turns the entry 16 into 8.
    const int scale = q < 50 ? 5000 / q : 200 - 2 * q;
    std::int64_t sum = 0;
    for (std::uint16_t base : kK1) sum += std::clamp((base * scale + 50) / 100, 1, 255);
    return sum;
  };
  int best = 1;
  // At quality 1 each entry is clamped to 255, and 64 * 255 = 16320. At quality 100 each is 1,
  // hence the 64 below. On a tie the lower quality stays.
  std::int64_t best_d = std::llabs(S - 16320);
  for (int q = 2; q <= 99; ++q) {
    const std::int64_t d = std::llabs(S - reference(q));
    if (d < best_d) {
      best = q;
      best_d = d;
    }
  }
  if (std::llabs(S - 64) < best_d) best = 100;
  return static_cast<std::uint8_t>(best);
}

}  // namespace corvanthel_codecs::jpeg
