/*
 * Decodes a CR2 container into a Sensor with samples in sensor order and the levels, filter
 * pattern and white balance needed to develop them. decode finds the raw strip through the TIFF
 * directories, expands its lossless JPEG stream and puts the vertical slices side by side. It then
 * measures black from the masked columns, then white, and needs both to measure the filter phase.
 * The measuring helpers return nothing when the data are inconclusive, and decode then falls back
 * on a default, a model list or a notice.
 */
#include "corvanthel_raw/cr2.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_raw/ljpeg.hpp"
#include "corvanthel_raw/par.hpp"
#include "make.hpp"

namespace corvanthel_raw::cr2 {

namespace {

// The last three tags are looked up in the maker note only, so their numbers are independent of
// those in the TIFF directories.
constexpr std::uint16_t kModel = 272, kOrientation = 274, kStripOffsets = 273,
                        kStripByteCounts = 279, kMakerNote = 37500, kSlices = 50752,
                        kSensorInfo = 0x00E0, kModelId = 0x0010, kColorData = 0x4001;

}  // namespace

float clip_level(std::span<const std::uint16_t> samples, std::uint32_t bits) {
  // Full scale for the bit depth, 16383 for 14 bits; the cap at 16 keeps it within the sample
  // type.
  const auto fallback = static_cast<float>((std::uint32_t{1} << std::min<std::uint32_t>(bits, 16)) - 1);
  if (samples.empty()) return fallback;
  // One pass over the sampled values into a histogram: their maximum, and how many lie within
  // 1/256 of it, come from the counts (a second strided pass over a large image costs as much
  // as the first).
  const std::size_t n = samples.size(), step = std::max<std::size_t>(1, n / 2'000'000);
  std::vector<std::uint32_t> counts(65536, 0);
  std::size_t sampled = 0;
  for (std::size_t i = 0; i < n; i += step, ++sampled) ++counts[samples[i]];
  std::uint32_t m = 65535;
  while (m > 0 && counts[m] == 0) --m;
  if (m == 0) return fallback;
  std::size_t near = 0;
  // For a maximum of 15000 the window is 14942 to 15000, since 15000 / 256 is 58.
  for (std::uint32_t v = m - m / 256; v <= m; ++v) near += counts[v];
  // Clipping piles many samples up at the top. With fewer than 1 in 2000 there, the maximum may be
  // just a bright spot or a hot pixel, so full scale is used.
  if (near * 2000 < sampled) return fallback;
  return static_cast<float>(m) * 0.995f;
}

std::optional<Ifd> maker_note(const Tiff& t, std::span<const Ifd> dirs) {
  for (const Ifd& d : dirs)
    if (const Entry* e = d.find(kMakerNote)) return t.ifd_at(e->position);
  return std::nullopt;
}

// Averages each of the four 2 × 2 positions separately. The index comes from absolute sensor
// coordinates, not from the rectangle's corner, so realign_black must shift the result before it
// is used relative to the active area.
std::optional<std::array<float, 4>> masked_black(std::span<const std::uint16_t> samples,
                                                 std::uint32_t width, const Rect& r) {
  if (r.width < 2 || r.height < 2) return std::nullopt;
  std::array<double, 4> sum{};
  std::array<std::uint64_t, 4> count{};
  for (std::uint64_t y = r.y; y < std::uint64_t{r.y} + r.height; ++y)
    for (std::uint64_t x = r.x; x < std::uint64_t{r.x} + r.width; ++x) {
      const std::uint64_t i = y * width + x;
      if (i >= samples.size()) return std::nullopt;
      const std::size_t c = (y % 2) * 2 + (x % 2);
      sum[c] += samples[i], ++count[c];
    }
  std::array<float, 4> out{};
  for (std::size_t c = 0; c < 4; ++c) {
    if (count[c] == 0) return std::nullopt;
    out[c] = static_cast<float>(sum[c] / double(count[c]));
  }
  return out;
}

// Compares each pixel with its lower right neighbour, grouped by column parity on even rows. One
// parity pairs green with green, which differ little; the other pairs red with blue. True means
// that green sits at even columns of even rows (GBRG), false RGGB.
std::optional<bool> measured_red_row(std::span<const std::uint16_t> samples, std::uint32_t width,
                                     const Rect& area, float black, float white) {
  const float lim = black + 0.98f * (white - black), low = black + 1.0f;
  std::array<std::uint64_t, 2> count{};
  std::array<double, 2> diff{}, sv{}, st{};
  const std::uint64_t end_row = std::uint64_t{area.y} + area.height;
  const std::uint64_t end_col = std::min<std::uint64_t>(std::uint64_t{area.x} + area.width, width);
  if (end_col < 2) return std::nullopt;
  // Starts at the first even row inside the area (51 becomes 52, 50 stays), because the parity
  // test only has a meaning on even rows. The step of 4 uses every other row pair.
  for (std::uint64_t r = (area.y + 1) / 2 * 2; r + 1 < end_row; r += 4) {
    if ((r + 2) * width > samples.size()) break;
    for (std::uint64_t i = area.x; i + 2 <= end_col; ++i) {
      const float v = samples[r * width + i], t = samples[(r + 1) * width + i + 1];
      // Clipped or near-black pairs look equal whatever their colours and would blur the
      // comparison.
      if (v < low || v > lim || t < low || t > lim) continue;
      const std::size_t k = i % 2;
      ++count[k], diff[k] += std::abs(double(v) - t), sv[k] += v - black, st[k] += t - black;
    }
  }
  if (count[0] < 256 || count[1] < 256) return std::nullopt;
  std::array<double, 2> contrast{}, mean{};
  for (std::size_t k = 0; k < 2; ++k) {
    contrast[k] = std::abs(sv[k] - st[k]) / std::max(sv[k] + st[k], 1.0);
    mean[k] = diff[k] / double(count[k]);
  }
  // Both measures must agree, and the mean differences need a clear gap: 20 against 30 passes, as
  // 0.8 × 30 = 24 exceeds 20, while 25 against 30 is left undecided.
  if (0.8 * mean[1] > mean[0] && contrast[1] > contrast[0]) return true;
  if (0.8 * mean[0] > mean[1] && contrast[0] > contrast[1]) return false;
  return std::nullopt;
}

std::optional<std::array<double, 3>> as_shot_wb(const Tiff& t, std::span<const Entry> entries) {
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [](const Entry& e) { return e.tag == kColorData; });
  if (it == entries.end()) return std::nullopt;
  const std::vector<std::uint32_t> v = t.uints(*it);
  // The position of the multipliers varies, so each candidate is tried in this order and the first
  // plausible red, green, green, blue group wins. The values 2000, 1024, 1024, 1600 give 1.953, 1,
  // 1.5625.
  for (const std::size_t at : {63u, 71u, 25u, 34u}) {
    if (v.size() < at + 4) continue;
    const double red = v[at], g1 = v[at + 1], g2 = v[at + 2], blue = v[at + 3];
    const double g = (g1 + g2) / 2, r = red / g, b = blue / g;
    // A zero green makes the ratios infinite or NaN, but the lower bound on g rejects that group.
    if (g >= 256 && g < 16384 && std::abs(g1 - g2) <= 0.05 * g && r >= 0.25 && r < 8 && b >= 0.25 &&
        b < 8)
      return std::array{r, 1.0, b};
  }
  return std::nullopt;
}

BlackLevels realign_black(const BlackLevels& black, std::uint32_t x, std::uint32_t y) {
  if (black.values.size() != 4 || black.repeat_rows != 2 || black.repeat_cols != 2) return black;
  // Only the parity of the origin matters. For x = 73, y = 52, f is 1 and the XOR swaps the
  // columns, giving the old values 1, 0, 3, 2.
  const std::size_t f = (y % 2) * 2 + (x % 2);
  BlackLevels out = black;
  for (std::size_t i = 0; i < 4; ++i) out.values[i] = black.values[f ^ i];
  return out;
}

corvanthel_base::Expected<Sensor, RawError> decode(const Tiff& t, const Limits& limits) {
  const std::vector<Ifd> dirs = t.all_ifds();
  const std::optional<Ifd> ifd0 = t.ifd_at(t.first_ifd());
  if (!ifd0) return std::unexpected(RawError::malformed("CR2 has no IFD0"));
  const std::span<const std::uint8_t> bytes = t.bytes();
  const std::optional<Ifd> raw = t.ifd_at(bytes.size() < 16 ? 0 : t.u32(12).value_or(0));
  if (!raw) return std::unexpected(RawError::malformed("CR2 raw IFD is missing"));
  const auto offset = t.tag_uint(raw->entries, kStripOffsets);
  if (!offset) return std::unexpected(RawError::malformed("CR2 raw data offset missing"));
  if (*offset > bytes.size())
    return std::unexpected(RawError::malformed("CR2 raw data lies outside the file"));
  // A missing or excessive byte count is cut to the end of the file; the offset check above keeps
  // the subtraction from wrapping.
  const std::uint64_t count = std::min<std::uint64_t>(
      t.tag_uint(raw->entries, kStripByteCounts).value_or(bytes.size() - *offset), bytes.size() - *offset);
  const std::span<const std::uint8_t> stream = bytes.subspan(*offset, count);
  auto header = ljpeg::parse(stream);
  if (!header) {
    // This depends on the wording of the parser's error detail; if "subsampled" disappears there,
    // the generic error is returned instead.
    if (header.error().code == RawError::Code::Unsupported &&
        header.error().detail.find("subsampled") != std::string::npos)
      return std::unexpected(RawError::unsupported("Canon sRAW / mRAW"));
    return std::unexpected(std::move(header.error()));
  }
  std::uint64_t total = 0;
  if (__builtin_mul_overflow(std::uint64_t{header->width} * header->height,
                             std::uint64_t{header->components}, &total))
    return std::unexpected(RawError::malformed("CR2 frame too large"));
  std::vector<std::uint64_t> slices;
  if (const Entry* e = raw->find(kSlices)) {
    const std::vector<std::uint32_t> v = t.uints(*e);
    // The three values are a count, the width of that many slices, and the width of one last
    // slice: 2, 1728, 1904 gives 1728 + 1728 + 1904 = 5360 columns.
    if (v.size() == 3 && v[0] < 64 && v[1] > 0 && v[2] > 0) {
      slices.assign(v[0], v[1]);
      slices.push_back(v[2]);
    }
  }
  if (slices.empty()) slices.push_back(std::uint64_t{header->width} * header->components);
  std::uint64_t width = 0;
  for (const std::uint64_t w : slices) width += w;
  // The sensor height follows from the sample total, not from the JPEG header: a frame of 1340 ×
  // 3516 with 4 components holds 5360 × 3516 samples.
  if (width == 0 || total % width != 0 || width > 0xFFFFFFFFu)
    return std::unexpected(RawError::malformed("CR2 slices do not match the JPEG frame"));
  const std::uint64_t height = total / width;
  if (auto fits = limits.check(width, height, 2); !fits) return std::unexpected(fits.error());
  auto image = ljpeg::decode(stream, total);
  if (!image) return std::unexpected(std::move(image.error()));

  Sensor s;
  s.kind = RawKind::Cr2;
  s.width = static_cast<std::uint32_t>(width), s.height = static_cast<std::uint32_t>(height);
  s.samples = par::zeroed<std::uint16_t>(width * height);
  std::size_t next = 0;
  std::uint64_t x0 = 0;
  // The stream holds each slice complete from top to bottom before the next begins, so next runs
  // on through the stream while x0 moves right by one slice.
  for (const std::uint64_t w : slices) {
    for (std::uint64_t y = 0; y < height; ++y) {
      if (image->samples.size() - next < w)
        return std::unexpected(RawError::malformed("CR2 slice data is short"));
      std::copy_n(image->samples.begin() + static_cast<std::ptrdiff_t>(next), w,
                  s.samples.begin() + static_cast<std::ptrdiff_t>(y * width + x0));
      next += w;
    }
    x0 += w;
  }
  image->samples = {};

  const std::optional<Ifd> maker = maker_note(t, dirs);
  Rect area{0, 0, s.width, s.height};
  if (maker)
    if (const Entry* e = maker->find(kSensorInfo)) {
      const std::vector<std::uint32_t> v = t.uints(*e);
      // Values 5 to 8 are left, top, right and bottom, the last two inclusive, hence the + 1: 72
      // to 5255 is 5184 columns. An area that is empty after clamping leaves the full frame in
      // place.
      if (v.size() > 8 && v[5] < v[7] && v[6] < v[8]) {
        const std::uint32_t left = v[5], top = v[6];
        const std::uint32_t right = std::min<std::uint64_t>(std::uint64_t{v[7]} + 1, width);
        const std::uint32_t bottom = std::min<std::uint64_t>(std::uint64_t{v[8]} + 1, height);
        const Rect candidate{left, top, right > left ? right - left : 0,
                             bottom > top ? bottom - top : 0};
        if (candidate.width > 0 && candidate.height > 0) area = candidate;
      }
    }
  std::optional<std::array<float, 4>> means;
  // Uses columns 4 up to half the left margin, away from both the sensor edge and the image; a
  // margin of 72 gives columns 4 to 35. The minimum of 16 also keeps the unsigned width from
  // wrapping.
  if (area.x >= 16)
    means = masked_black(s.samples, s.width, {4, area.y, area.x / 2 - 4, area.height});
  float mean_black = 0;
  if (means) {
    s.black = {{(*means)[0], (*means)[1], (*means)[2], (*means)[3]}, {}, {}, 2, 2};
    mean_black = ((*means)[0] + (*means)[1] + (*means)[2] + (*means)[3]) / 4.0f;
  } else {
    s.notices.emplace_back("no masked sensor area; black level assumed to be 0");
    s.black = BlackLevels::uniform(0);
  }
  const float white = clip_level(s.samples, header->precision);
  s.white = {white, white, white};
  const std::optional<bool> green_first =
      measured_red_row(s.samples, s.width, area, mean_black, white);
  bool gbrg = false;
  if (green_first) {
    gbrg = *green_first;
  } else {
    // The model list is consulted only when the measurement was inconclusive; a model outside it
    // gets RGGB and a notice.
    const auto id = maker ? t.tag_uint(maker->entries, kModelId) : std::nullopt;
    static constexpr std::uint32_t kGreenFirst[] = {0x80000218, 0x80000250, 0x80000270, 0x80000286,
                                                    0x80000327};
    gbrg = id &&
           std::find(std::begin(kGreenFirst), std::end(kGreenFirst), *id) != std::end(kGreenFirst);
    if (!gbrg)
      s.notices.emplace_back(
          "CR2 colour filter phase could not be measured; assumed red/green in the first row");
  }
  s.cfa = Cfa::bayer(gbrg ? "GBRG" : "RGGB");
  if (maker) s.as_shot_multipliers = as_shot_wb(t, maker->entries);
  // From here on the first black value belongs to the top left pixel of the active area.
  s.black = realign_black(s.black, area.x, area.y);
  if (const Entry* e = ifd0->find(kMakeTag)) s.make = t.ascii(*e);
  if (const Entry* e = ifd0->find(kModel)) s.model = t.ascii(*e);
  // Values outside 1 to 8 are ignored and leave the Sensor's default orientation.
  if (const auto o = t.tag_uint(ifd0->entries, kOrientation); o && *o >= 1 && *o <= 8)
    s.orientation = static_cast<std::uint16_t>(*o);
  s.active_area = s.crop = area;
  s.samples_per_pixel = 1;
  return s;
}

}  // namespace corvanthel_raw::cr2
