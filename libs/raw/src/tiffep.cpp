/*
 * Builds a Sensor from a TIFF-based raw file whose image is stored as color filter array data.
 * decode lists the directories, picks the largest such image, reads its samples through the Sony
 * block decoder or the general plane reader, and then fills in levels, white balance, crop and
 * orientation from tags. Without samples or a Bayer pattern it returns an error, whereas missing
 * metadata falls back to a default. Tags are searched in different places: some in the raw image's
 * directory, some across all directories, and Nikon's in a nested TIFF with its own offsets.
 */
#include "corvanthel_raw/tiffep.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "corvanthel_raw/cr2.hpp"
#include "corvanthel_raw/sensor.hpp"
#include "corvanthel_raw/sony.hpp"
#include "make.hpp"

namespace corvanthel_raw::tiffep {

namespace {

using corvanthel_base::Expected;

// The numbers of the two kNikon tags have meaning in the maker note's directory and are looked up
// there, not in the raw image's.
constexpr std::uint16_t kImageWidth = 256, kImageLength = 257, kCompression = 259,
                        kPhotometric = 262, kModel = 272, kOrientation = 274,
                        kStripByteCounts = 279, kCfaRepeat = 33421, kCfaPattern = 33422,
                        kMakerNote = 37500, kExifCfaPattern = 41730, kBlackLevel = 50714,
                        kWhiteLevel = 50717, kCropOrigin = 50719, kCropSize = 50720,
                        kSonyFormat = 0x7000, kSonyBlack = 0x7310, kSonyWhiteBalance = 0x7313,
                        kNikonWhiteBalance = 0x000C, kNikonBlack = 0x003D;
// These are values, not tags: the first of kPhotometric, the second of kCompression.
constexpr std::uint32_t kColorFilterArray = 32803, kSonyCompressed = 32767;


// The Nikon maker note: a view from its embedded TIFF header to the end of the file, and that
// header's first directory.
struct MakerNote {
  Tiff tiff;
  Ifd ifd;
};

// Finds the first directory with a maker note, checks its "Nikon" prefix and opens the TIFF header
// 10 bytes into it. Failure at any step gives nullopt, and decode then goes on as if there were no
// note.
std::optional<MakerNote> nikon_maker_note(const Tiff& t, std::span<const Ifd> dirs) {
  const auto holder =
      std::find_if(dirs.begin(), dirs.end(), [](const Ifd& d) { return d.find(kMakerNote); });
  if (holder == dirs.end()) return std::nullopt;
  const Entry& e = *holder->find(kMakerNote);
  const std::span<const std::uint8_t> bytes = t.bytes();
  const std::uint64_t p = e.position, size = std::uint64_t{e.count} * tiff_type_size(e.type);
  // `p` is compared before it is subtracted, so neither test can wrap on a huge position or size.
  if (p > bytes.size() || size > bytes.size() - p || size <= 5) return std::nullopt;
  // The explicit length of 6 includes the zero byte, which a length taken from the C string would
  // drop.
  static constexpr std::string_view kNikon("Nikon\0", 6);
  if (size < kNikon.size() ||
      std::string_view(reinterpret_cast<const char*>(bytes.data() + p), kNikon.size()) != kNikon)
    return std::nullopt;
  if (p + 10 > bytes.size() || bytes.size() - (p + 10) <= 7) return std::nullopt;
  // Offsets in the note count from this inner header, so its entries must be read through the
  // returned Tiff; the outer one would look 10 bytes plus the note's position too early.
  const std::optional<Tiff> inner = Tiff::open(bytes.subspan(p + 10));
  if (!inner) return std::nullopt;
  std::optional<Ifd> first = inner->ifd_at(inner->first_ifd());
  if (!first) return std::nullopt;
  return MakerNote{*inner, std::move(*first)};
}

// A crop value rounded to the nearest integer, halves away from zero; negative and not-a-number
// values give 0.
std::uint64_t crop_value(double v) {
  // Written as a negated comparison so that NaN, which compares false with everything, is caught
  // as well.
  if (!(v > 0.0)) return 0;
  const double r = std::round(v);
  // As a double the literal is 2^64, and converting a value that large to a 64-bit integer would
  // be undefined.
  return r >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                     : static_cast<std::uint64_t>(r);
}

// Clips the recorded crop to the image, and returns the whole image when either tag lacks exactly
// two values or nothing remains after clipping.
Rect default_crop(const Tiff& t, std::span<const Entry> raw, std::uint32_t width,
                  std::uint32_t height) {
  const Rect whole{0, 0, width, height};
  const std::vector<double> origin = t.tag_floats(raw, kCropOrigin);
  const std::vector<double> size = t.tag_floats(raw, kCropSize);
  if (origin.size() != 2 || size.size() != 2) return whole;
  // Origin plus size can exceed 64 bits because crop_value goes up to the maximum; a wrapped sum
  // would look like a small right or bottom edge.
  const auto saturating = [](std::uint64_t a, std::uint64_t b) {
    std::uint64_t s = 0;
    return __builtin_add_overflow(a, b, &s) ? std::numeric_limits<std::uint64_t>::max() : s;
  };
  const std::uint64_t x = crop_value(origin[0]);
  // With width 6000, origin 12 and size 5990, the edge is min(6000, 6002) = 6000 and the crop is
  // 5988 wide. As x < right <= width from here on, the narrowing casts below lose nothing.
  const std::uint64_t right = std::min<std::uint64_t>(width, saturating(x, crop_value(size[0])));
  if (x >= right) return whole;
  const std::uint64_t y = crop_value(origin[1]);
  const std::uint64_t bottom = std::min<std::uint64_t>(height, saturating(y, crop_value(size[1])));
  if (y >= bottom) return whole;
  return {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
          static_cast<std::uint32_t>(right - x), static_cast<std::uint32_t>(bottom - y)};
}

// Whether an ARW of compression 32767 holds Sony's block format: tag 0x7000 says so (2), else
// its strips hold one byte a pixel.
bool sony_block_format(const Tiff& t, std::span<const Entry> raw) {
  // A readable tag settles the question alone: any value but 2 means no, even if the strip sizes
  // would match.
  if (const Entry* format = find_entry(raw, kSonyFormat))
    if (const auto v = t.uint(*format, 0)) return *v == 2;
  std::uint64_t sum = 0;
  if (const Entry* counts = find_entry(raw, kStripByteCounts))
    for (const std::uint32_t c : t.uints(*counts)) sum += c;
  const std::uint64_t area = std::uint64_t{t.tag_uint(raw, kImageWidth).value_or(0)} *
                             t.tag_uint(raw, kImageLength).value_or(0);
  // For 6048 x 4024 pixels the strips must add up to 24337152 bytes. The test for zero keeps
  // missing counts and missing dimensions from matching as 0 == 0.
  return sum != 0 && sum == area;
}

}  // namespace

// Takes the pattern from the TIFF tags of the image when they agree with each other, and otherwise
// from the first directory with the EXIF tag. The two differ in layout: the TIFF dimensions give
// rows before columns, the EXIF data columns before rows.
std::optional<Cfa> cfa(const Tiff& t, std::span<const Entry> entries, std::span<const Ifd> dirs) {
  std::uint32_t rows = 0, cols = 0;
  std::vector<std::uint8_t> pattern;
  const Entry* repeat = find_entry(entries, kCfaRepeat);
  const Entry* tiff_pattern = find_entry(entries, kCfaPattern);
  const std::vector<std::uint32_t> dims = repeat ? t.uints(*repeat) : std::vector<std::uint32_t>{};
  const std::vector<std::uint32_t> values =
      tiff_pattern ? t.uints(*tiff_pattern) : std::vector<std::uint32_t>{};
  // The product is formed in 64 bits, as two large dimensions could wrap in 32 and match a short
  // list by accident.
  if (dims.size() == 2 && !values.empty() && values.size() == std::uint64_t{dims[0]} * dims[1]) {
    rows = dims[0], cols = dims[1];
    // Large values saturate at 255 and are refused by the color check below; a plain cast would
    // turn 256 into the valid color 0.
    for (const std::uint32_t v : values)
      pattern.push_back(static_cast<std::uint8_t>(std::min(v, 255u)));
  } else {
    const auto holder = std::find_if(dirs.begin(), dirs.end(),
                                     [](const Ifd& d) { return d.find(kExifCfaPattern); });
    if (holder == dirs.end()) return std::nullopt;
    const Entry& e = *holder->find(kExifCfaPattern);
    const std::span<const std::uint8_t> bytes = t.bytes();
    const std::uint64_t p = e.position, size = std::uint64_t{e.count} * tiff_type_size(e.type);
    if (p > bytes.size() || size > bytes.size() - p || size < 4) return std::nullopt;
    const auto c = t.u16(p), r = t.u16(p + 2);
    if (!c || !r) return std::nullopt;
    cols = *c, rows = *r;
    // Two 16-bit dimensions precede one byte per cell, so a 2 x 2 pattern needs 8 bytes.
    if (size < 4 + std::uint64_t{cols} * rows) return std::nullopt;
    pattern.assign(bytes.begin() + static_cast<std::ptrdiff_t>(p + 4),
                   bytes.begin() + static_cast<std::ptrdiff_t>(p + 4 + std::uint64_t{cols} * rows));
  }
  if (rows < 1 || rows > 16 || cols < 1 || cols > 16) return std::nullopt;
  // Color codes 0, 1 and 2 are accepted; rggb_by_position reads them as red, green and blue.
  if (std::any_of(pattern.begin(), pattern.end(), [](std::uint8_t v) { return v > 2; }))
    return std::nullopt;
  Cfa out;
  out.pattern = std::move(pattern);
  out.width = cols, out.height = rows;
  return out;
}

// Reorders four values given as red, first green, second green, blue into the order of the
// pattern's positions. For a phase of {1, 2, 0, 1}, the values {10, 11, 12, 13} become {11, 13,
// 10, 12}. A count other than four, or a negative or non-finite value, gives nullopt.
std::optional<std::array<float, 4>> rggb_by_position(const Cfa& cfa,
                                                     std::span<const double> values) {
  if (values.size() != 4) return std::nullopt;
  for (const double v : values)
    if (!std::isfinite(v) || v < 0.0) return std::nullopt;
  const std::array<std::uint8_t, 4> phase = cfa.phase(0, 0);
  std::array<float, 4> out{};
  bool green_seen = false;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint8_t c = phase[i];
    const double v = c == 0 ? values[0] : c == 2 ? values[3] : green_seen ? values[2] : values[1];
    if (c == 1) green_seen = !green_seen;
    // Negative zero passes the check for negatives above; this turns it into plain zero.
    out[i] = static_cast<float>(v == 0.0 ? 0.0 : v);
  }
  return out;
}

// The tag and the make may sit in different directories, so they are collected separately. decode
// uses the answer to choose a more precise error message.
bool is_sony_non_cfa(const Tiff& tiff, std::span<const Ifd> dirs) {
  bool sony_tag = false, sony_make = false;
  for (const Ifd& d : dirs) {
    sony_tag |= d.find(kSonyFormat) != nullptr;
    if (const Entry* e = d.find(kMakeTag))
      if (const auto make = tiff.ascii(*e)) sony_make |= upper_ascii(*make).starts_with("SONY");
  }
  return sony_tag && sony_make;
}

Expected<Sensor, RawError> decode(const Tiff& t, RawKind kind, const Limits& limits) {
  // `raw` points into this vector, so it must stay alive and unchanged to the end of the function.
  const std::vector<Ifd> dirs = t.all_ifds();
  const Ifd* raw = nullptr;
  std::uint64_t best = 0;
  for (const Ifd& d : dirs) {
    // A directory without the tag is skipped too, since an empty optional differs from any value.
    if (t.tag_uint(d.entries, kPhotometric) != kColorFilterArray) continue;
    const std::uint64_t area = std::uint64_t{t.tag_uint(d.entries, kImageWidth).value_or(0)} *
                               t.tag_uint(d.entries, kImageLength).value_or(0);
    // Among equal areas the later directory wins. The null test spells out that the first
    // candidate is taken even if its area is 0.
    if (raw == nullptr || area >= best) raw = &d, best = area;
  }
  if (raw == nullptr) {
    if (is_sony_non_cfa(t, dirs))
      return std::unexpected(RawError::unsupported("Sony reduced-size (M / S) lossless ARW"));
    return std::unexpected(
        RawError::unsupported(fmt::format("{}: no CFA image found", name(kind))));
  }
  // The block decoder needs all three signs; an ARW that fails one goes to the general reader.
  auto plane = kind == RawKind::Arw && t.tag_uint(raw->entries, kCompression) == kSonyCompressed &&
                       sony_block_format(t, raw->entries)
                   ? sony::read_craw(t, raw->entries, limits)
                   : sensor::read_plane(t, raw->entries, limits, true);
  if (!plane) return std::unexpected(std::move(plane.error()));
  if (plane->samples_per_pixel != 1)
    return std::unexpected(RawError::unsupported(
        fmt::format("CFA data with {} samples per pixel", plane->samples_per_pixel)));
  std::optional<Cfa> pattern = cfa(t, raw->entries, dirs);
  if (!pattern)
    return std::unexpected(
        RawError::unsupported(fmt::format("{}: CFA pattern not recorded", name(kind))));
  // The code below assigns black levels to the four positions of a 2 x 2 pattern, which other
  // layouts do not have.
  if (!pattern->is_bayer())
    return std::unexpected(
        RawError::unsupported(fmt::format("{}x{} non-Bayer CFA", pattern->height, pattern->width)));

  Sensor s;
  s.kind = kind;
  // The first readable make wins, so an entry with blank text does not stop the search; the model
  // works the same way.
  for (const Ifd& d : dirs)
    if (const Entry* e = d.find(kMakeTag); e && !s.make) s.make = t.ascii(*e);
  for (const Ifd& d : dirs)
    if (const Entry* e = d.find(kModel); e && !s.model) s.model = t.ascii(*e);
  const std::optional<MakerNote> nikon =
      kind == RawKind::Nef ? nikon_maker_note(t, dirs) : std::nullopt;

  // The general tag takes precedence over the makers' own, and its first value is applied to the
  // whole image.
  if (const std::vector<double> black = t.tag_floats(raw->entries, kBlackLevel); !black.empty()) {
    s.black = BlackLevels::uniform(static_cast<float>(black[0]));
  } else {
    // A Nef whose maker note could not be opened takes the second branch as well. A missing tag
    // gives an empty list, which rggb_by_position refuses, leading to the notice and level 0.
    const std::vector<double> values = nikon
                                           ? nikon->tiff.tag_floats(nikon->ifd.entries, kNikonBlack)
                                           : t.tag_floats(raw->entries, kSonyBlack);
    if (const auto four = rggb_by_position(*pattern, values)) {
      s.black = {{(*four)[0], (*four)[1], (*four)[2], (*four)[3]}, {}, {}, 2, 2};
    } else {
      s.notices.push_back(
          fmt::format("{}: black level not recorded in a documented tag; assumed 0", name(kind)));
      s.black = BlackLevels::uniform(0);
    }
  }
  const std::vector<double> white = t.tag_floats(raw->entries, kWhiteLevel);
  // The fallback works from the samples, so it has to run before they are moved into the Sensor
  // below.
  const float level = !white.empty() && white[0] > 0.0
                          ? static_cast<float>(white[0])
                          : cr2::clip_level(plane->samples, plane->bits_per_sample);
  s.white = {level, level, level};

  double r = 0, b = 0;
  if (nikon) {
    // The first two values serve as the red and blue multipliers relative to green.
    const std::vector<double> wb = nikon->tiff.tag_floats(nikon->ifd.entries, kNikonWhiteBalance);
    if (wb.size() >= 2) r = wb[0], b = wb[1];
  } else {
    const std::vector<double> wb = t.tag_floats(raw->entries, kSonyWhiteBalance);
    // Red and blue are divided by the mean of the two greens: {2000, 1024, 1024, 1500} gives r =
    // 4000 / 2048, about 1.95, and b = 3000 / 2048, about 1.46. The sum test rules out division by
    // zero.
    if (wb.size() == 4 && wb[1] + wb[2] > 0)
      r = 2 * wb[0] / (wb[1] + wb[2]), b = 2 * wb[3] / (wb[1] + wb[2]);
  }
  // r and b are still 0 when no balance was found, so this range test also leaves the multipliers
  // unset in that case.
  if (r >= 0.25 && r < 8 && b >= 0.25 && b < 8) s.as_shot_multipliers = std::array{r, 1.0, b};

  s.crop = default_crop(t, raw->entries, plane->width, plane->height);
  // Orientation comes from the file's first directory, which need not be the one holding the raw
  // image. Values outside 1 to 8 leave the Sensor's default.
  if (const auto first = t.ifd_at(t.first_ifd()))
    if (const auto o = t.tag_uint(first->entries, kOrientation); o && *o >= 1 && *o <= 8)
      s.orientation = static_cast<std::uint16_t>(*o);
  s.width = plane->width, s.height = plane->height;
  s.samples = std::move(plane->samples);
  s.samples_per_pixel = 1;
  s.active_area = {0, 0, s.width, s.height};
  // Moved at the end because rggb_by_position still needed the pattern for the black levels.
  s.cfa = std::move(pattern);
  return s;
}

}  // namespace corvanthel_raw::tiffep
