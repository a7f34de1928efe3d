/*
 * Decodes Panasonic RW2 files of raw format 5, whose pixels are packed in 16-byte blocks with the
 * bytes of each 16 KiB page rotated. The first directory supplies every setting. Format, size,
 * pattern and data length are checked before the sample buffer is allocated, then bands of rows
 * are unpacked through par::chunks_mut, each writing only its own rows. Black and white levels,
 * colour balance, crop and camera details follow; these are optional, and a missing or implausible
 * value falls back to a default or stays unset instead of failing the decode.
 */
#include "corvanthel_raw/rw2.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "corvanthel_raw/par.hpp"
#include "make.hpp"

namespace corvanthel_raw::rw2 {

namespace {

// The Red tags each start a run of three, read below as red, green and blue by adding 0, 1 and 2.
constexpr std::uint16_t kWidth = 0x0002, kHeight = 0x0003, kCropTop = 0x0004,
                        kCropLeft = 0x0005, kCropBottom = 0x0006, kCropRight = 0x0007,
                        kPattern = 0x0009, kBits = 0x000A, kWhiteRed = 0x000E,
                        kBlackRed = 0x001C, kBalanceRed = 0x0024, kRawFormat = 0x002D,
                        kRawOffset = 0x0118, kStripOffsets = 273, kModel = 272,
                        kOrientation = 274;
constexpr std::size_t kPage = 0x4000;

// The 64-bit little-endian word at `at` of the data, 0 when it does not lie wholly inside.
std::uint64_t word(std::span<const std::uint8_t> data, std::size_t at) {
  if (at > data.size() || data.size() - at < 8) return 0;
  std::uint64_t v = 0;
  std::memcpy(&v, data.data() + at, 8);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

// The blocks of row y: pixel k of a block is bits k·Bits onward of its 128-bit value. The
// pixel count of a block and the shifts are constants here, so the loop over a block's pixels
// unrolls into straight shifts and masks.
template <std::uint32_t Bits>
void unpack_row(std::span<const std::uint8_t> data, std::uint64_t row_bytes, std::uint64_t y,
                std::uint32_t blocks, std::uint16_t* out) {
  // Ten 12-bit pixels fill 120 of a block's 128 bits and nine 14-bit ones 126; the bits left over
  // are ignored.
  constexpr std::uint32_t ppb = Bits == 12 ? 10 : 9;
  constexpr std::uint64_t mask = (std::uint64_t{1} << Bits) - 1;
  for (std::uint32_t j = 0; j < blocks; ++j) {
    const std::uint64_t logical = row_bytes * y + 16 * std::uint64_t{j};
    // The page's content is rotated by 0x1FF8 bytes. The block at o = 0 lies at 0x1FF8 to 0x2007;
    // the one at o = 0x2000 wraps, its low word in the page's last 8 bytes and its high word in
    // the first 8.
    const std::uint64_t page = logical - logical % kPage, o = logical % kPage;
    const std::uint64_t low = word(data, page + (o + 0x1FF8) % kPage);
    const std::uint64_t high = word(data, page + (o ^ 0x2000));
    [&]<std::size_t... K>(std::index_sequence<K...>) {
      const auto pixel = [&](std::uint32_t at) {
        std::uint64_t v = at >= 64 ? high >> (at - 64) : low >> at;
        // Joins a pixel that spans both words: 12-bit pixel 5 starts at bit 60, taking 4 bits from
        // low and 8 from high. The test also keeps the shift below 64 when at is 0.
        if (at < 64 && at + Bits > 64) v |= high << (64 - at);
        return static_cast<std::uint16_t>(v & mask);
      };
      ((out[std::size_t{j} * ppb + K] = pixel(static_cast<std::uint32_t>(K) * Bits)), ...);
    }(std::make_index_sequence<ppb>{});
  }
}

}  // namespace

corvanthel_base::Expected<Sensor, RawError> decode(const Tiff& t, const Limits& limits) {
  const std::optional<Ifd> ifd0 = t.ifd_at(t.first_ifd());
  if (!ifd0) return std::unexpected(RawError::malformed("RW2 has no IFD0"));
  const auto tag = [&](std::uint16_t number) -> std::optional<std::uint32_t> {
    const Entry* e = ifd0->find(number);
    return e ? t.uint(*e, 0) : std::nullopt;
  };
  // A missing tag also differs from 5 and is refused, reported as "unknown".
  if (const auto format = tag(kRawFormat); format != 5u)
    return std::unexpected(RawError::unsupported(fmt::format(
        "Panasonic RW2 raw format {} (vendor-compressed) is not decoded yet",
        format ? std::to_string(*format) : std::string("unknown"))));
  const auto width = tag(kWidth);
  if (!width) return std::unexpected(RawError::malformed("RW2 has no sensor width"));
  const auto height = tag(kHeight);
  if (!height) return std::unexpected(RawError::malformed("RW2 has no sensor height"));
  const std::uint32_t bits = tag(kBits).value_or(12);
  if (bits != 12 && bits != 14)
    return std::unexpected(
        RawError::unsupported(fmt::format("Panasonic RW2 with {}-bit samples", bits)));
  const std::uint32_t ppb = bits == 12 ? 10 : 9;
  // Rows must be whole blocks, as unpack_row writes full blocks only: at 12 bits a width of 4060
  // gives 406 blocks, or 6496 bytes a row.
  if (*width % ppb != 0)
    return std::unexpected(RawError::unsupported(fmt::format(
        "Panasonic RW2 {} pixels wide (not whole {}-pixel blocks)", *width, ppb)));
  // Also refuses a zero width, with which the row loop below would never end.
  if (auto fits = limits.check(*width, *height, 2); !fits) return std::unexpected(fits.error());
  static constexpr const char* kPatterns[] = {"RGGB", "GRBG", "GBRG", "BGGR"};
  const auto code = tag(kPattern);
  if (!code || *code < 1 || *code > 4)
    return std::unexpected(RawError::unsupported("Panasonic RW2 without a CFA pattern"));
  // Codes 1 to 4 map to the four patterns, all valid for Cfa::bayer, so cfa holds a value from
  // here on.
  std::optional<Cfa> cfa = Cfa::bayer(kPatterns[*code - 1]);
  auto offset = tag(kRawOffset);
  if (!offset) offset = tag(kStripOffsets);
  if (!offset) return std::unexpected(RawError::malformed("RW2 has no raw data offset"));
  if (*offset > t.bytes().size())
    return std::unexpected(RawError::malformed("RW2 raw data lies outside the file"));
  const std::span<const std::uint8_t> data = t.bytes().subspan(*offset);
  const std::uint64_t row_bytes = std::uint64_t{16} * (*width / ppb);
  const std::uint64_t needed = row_bytes * *height;
  // Data up to one page short is accepted; word() gives 0 for what is missing. Adding on the left
  // avoids an unsigned subtraction that could wrap for small files.
  if (data.size() + kPage < needed)
    return std::unexpected(RawError::malformed("RW2 raw data is truncated"));

  Sensor s;
  s.kind = RawKind::Rw2;
  s.width = *width, s.height = *height, s.samples_per_pixel = 1;
  s.samples = par::zeroed<std::uint16_t>(std::size_t{*width} * *height);
  const std::size_t band = par::band_rows(*width);
  const std::uint32_t blocks = *width / ppb;
  // Chunks are whole rows, so no row is shared between two of them, and index * band turns a
  // chunk's row into the image's row.
  par::chunks_mut(s.samples, std::size_t{*width} * band,
                  [&](std::size_t index, std::span<std::uint16_t> chunk) {
                    for (std::size_t r = 0; r * *width < chunk.size(); ++r) {
                      const std::uint64_t y = index * band + r;
                      std::uint16_t* out = chunk.data() + r * *width;
                      if (bits == 12)
                        unpack_row<12>(data, row_bytes, y, blocks, out);
                      else
                        unpack_row<14>(data, row_bytes, y, blocks, out);
                    }
                  });

  const auto red = tag(kBlackRed), green = tag(kBlackRed + 1), blue = tag(kBlackRed + 2);
  if (red && green && blue) {
    // The file stores one level per colour, while the black levels repeat over a 2x2 cell. For
    // GRBG the values become green, red, blue, green.
    const std::array<std::uint8_t, 4> phase = cfa->phase(0, 0);
    std::vector<float> values;
    for (const std::uint8_t c : phase)
      values.push_back(static_cast<float>(c == 0 ? *red : c == 1 ? *green : *blue));
    s.black = {std::move(values), {}, {}, 2, 2};
  } else {
    s.notices.emplace_back("RW2: black level not recorded; assumed 0");
    s.black = BlackLevels::uniform(0);
  }
  // The highest code, 4095 or 16383, stands in for a white level that is missing, zero or above
  // it.
  const std::uint32_t top = (1u << bits) - 1;
  for (std::uint16_t c = 0; c < 3; ++c) {
    const auto w = tag(static_cast<std::uint16_t>(kWhiteRed + c));
    s.white[c] = static_cast<float>(w && *w > 0 && *w <= top ? *w : top);
  }
  const auto br = tag(kBalanceRed), bg = tag(kBalanceRed + 1), bb = tag(kBalanceRed + 2);
  if (br && bg && bb && *bg > 0) {
    // Scaled so that green is 1: red 512 over green 256 gives 2. A ratio outside 0.25 to 8 leaves
    // the multipliers unset.
    const double r = double(*br) / *bg, b = double(*bb) / *bg;
    if (r >= 0.25 && r < 8 && b >= 0.25 && b < 8) s.as_shot_multipliers = std::array{r, 1.0, b};
  }
  s.active_area = s.crop = {0, 0, *width, *height};
  // Right and bottom are exclusive edges: left 8 and right 4008 give a width of 4000. They are
  // clamped to the image, and the full frame stays as the crop if nothing remains.
  const auto ct = tag(kCropTop), cl = tag(kCropLeft), cb = tag(kCropBottom), cr = tag(kCropRight);
  if (ct && cl && cb && cr && *ct < *cb && *cl < *cr) {
    const std::uint32_t right = std::min(*cr, *width), bottom = std::min(*cb, *height);
    if (right > *cl && bottom > *ct) s.crop = {*cl, *ct, right - *cl, bottom - *ct};
  }
  if (const Entry* e = ifd0->find(kMakeTag)) s.make = t.ascii(*e);
  if (const Entry* e = ifd0->find(kModel)) s.model = t.ascii(*e);
  // TIFF defines orientations 1 to 8; other values are ignored.
  if (const auto o = tag(kOrientation); o && *o >= 1 && *o <= 8)
    s.orientation = static_cast<std::uint16_t>(*o);
  s.cfa = std::move(cfa);
  return s;
}

}  // namespace corvanthel_raw::rw2
