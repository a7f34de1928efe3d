/*
 * Builds a Sensor from a DNG's TIFF directories. It picks the largest full-resolution raw image,
 * reads its samples, then fills in geometry, levels, colour and orientation from the tags. Order
 * matters: the active area comes first because the filter pattern, crop and black deltas are
 * placed relative to it, and the linearisation table precedes the default white level taken from
 * it. Damage and unsupported variants end the decoding with an error, while many doubtful optional
 * tags fall back to a default, some with a notice.
 */
#include "corvanthel_raw/dng.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/ranges.h>

namespace corvanthel_raw::dng {

namespace {

using corvanthel_base::Expected;

// Make, model, unique model, orientation and baseline exposure are looked up in IFD0; the other
// tags are read from the image directories.
constexpr std::uint16_t kNewSubFileType = 254, kImageWidth = 256, kImageLength = 257,
                        kPhotometric = 262, kMake = 271, kModel = 272, kOrientation = 274,
                        kCfaRepeat = 33421, kCfaPattern = 33422, kUniqueModel = 50708,
                        kCfaPlaneColor = 50710, kCfaLayout = 50711, kLinearization = 50712,
                        kBlackRepeat = 50713, kBlackLevel = 50714, kBlackDeltaH = 50715,
                        kBlackDeltaV = 50716, kWhiteLevel = 50717, kDefaultScale = 50718,
                        kCropOrigin = 50719, kCropSize = 50720, kBaselineExposure = 50730,
                        kActiveArea = 50829, kBaselineExposureOffset = 51109;
constexpr std::uint32_t kCfaData = 32803, kLinearRaw = 34892;


// A missing tag gives an empty vector, so callers can test the size alone to catch both absent and
// wrongly sized tags.
std::vector<std::uint32_t> values(const Tiff& t, std::span<const Entry> entries,
                                  std::uint16_t tag) {
  const Entry* e = find_entry(entries, tag);
  return e ? t.uints(*e) : std::vector<std::uint32_t>{};
}

std::optional<std::string> text(const Tiff& t, std::span<const Entry> entries, std::uint16_t tag) {
  const Entry* e = find_entry(entries, tag);
  return e ? t.ascii(*e) : std::nullopt;
}

// Returns the bare unexpected value, which converts to an Expected of whatever value type the
// calling function returns.
template <typename T>
std::unexpected<RawError> fail(RawError::Code code, T&& text) {
  return std::unexpected(RawError{code, std::string(std::forward<T>(text))});
}

}  // namespace

// Crop values may be fractional, so they are rounded to the nearest integer, halves away from
// zero: 12.5 gives 13.
Expected<std::uint64_t, RawError> crop_value(std::string_view name, double v) {
  if (!std::isfinite(v) || v < 0.0)
    return fail(RawError::Code::Malformed, fmt::format("invalid DNG {}", name));
  const double r = std::round(v);
  // The limit is 2^64, which a double holds exactly. Converting a double that large to a 64-bit
  // integer is undefined, so the test has to come before the cast.
  if (r >= 18446744073709551616.0)
    return fail(RawError::Code::Malformed, fmt::format("DNG {} is not representable", name));
  return static_cast<std::uint64_t>(r);
}

Expected<Sensor, RawError> decode(const Tiff& tiff, const Limits& limits) {
  const std::optional<Ifd> ifd0 = tiff.ifd_at(tiff.first_ifd());
  if (!ifd0) return fail(RawError::Code::Malformed, "DNG has no IFD0");
  const std::vector<Ifd> dirs = tiff.all_ifds();
  // Points into `dirs`, which must therefore stay alive and unchanged until the end of the
  // function.
  const Ifd* raw = nullptr;
  std::uint64_t best = 0;
  for (const Ifd& d : dirs) {
    // Type 0 marks the full-resolution image, and a missing tag counts as 0; previews and other
    // reduced images are skipped.
    if (tiff.tag_uint(d.entries, kNewSubFileType).value_or(0) != 0) continue;
    const auto p = tiff.tag_uint(d.entries, kPhotometric);
    if (p != kCfaData && p != kLinearRaw) continue;
    const std::uint64_t pixels = std::uint64_t{tiff.tag_uint(d.entries, kImageWidth).value_or(0)} *
                                 tiff.tag_uint(d.entries, kImageLength).value_or(0);
    // The greatest pixel count wins, and on a tie the later directory does. A missing width or
    // height counts as 0 pixels.
    if (!raw || pixels >= best) raw = &d, best = pixels;
  }
  if (!raw) return fail(RawError::Code::Malformed, "DNG has no raw image");
  // `entries` is the raw image's directory and `first` is IFD0, which holds the camera-wide tags.
  // They may be the same directory.
  const std::span<const Entry> entries = raw->entries, first = ifd0->entries;
  const bool cfa_data = tiff.tag_uint(entries, kPhotometric) == kCfaData;
  Expected<sensor::Plane, RawError> plane = sensor::read_plane(tiff, entries, limits, false);
  if (!plane) return std::unexpected(plane.error());
  // Together with the next check this ties one sample to mosaics and three to linear data, the
  // pairing that develop_sensor insists on.
  if (cfa_data && plane->samples_per_pixel != 1)
    return fail(RawError::Code::Unsupported,
                fmt::format("CFA data with {} samples per pixel", plane->samples_per_pixel));
  if (!cfa_data && plane->samples_per_pixel != 3)
    return fail(RawError::Code::Unsupported,
                fmt::format("LinearRaw data with {} samples per pixel", plane->samples_per_pixel));
  Sensor s;
  s.kind = RawKind::Dng;
  s.width = plane->width, s.height = plane->height, s.samples_per_pixel = plane->samples_per_pixel;
  const std::uint32_t bits = plane->bits_per_sample;
  s.samples = std::move(plane->samples);

  // Active area.
  s.active_area = Rect{0, 0, s.width, s.height};
  // The tag's order is top, left, bottom, right: 10, 20, 3010, 4020 gives x 20, y 10, width 4000,
  // height 3000 if the plane is large enough. The far edges are cut to the plane. A malformed tag
  // is ignored and the whole plane used, but an area starting beyond the plane comes out empty and
  // is an error.
  if (const std::vector<std::uint32_t> a = values(tiff, entries, kActiveArea);
      a.size() == 4 && a[0] < a[2] && a[1] < a[3]) {
    const std::uint32_t top = a[0], left = a[1];
    const std::uint32_t right = std::min(s.width, a[3]), bottom = std::min(s.height, a[2]);
    s.active_area =
        Rect{left, top, right > left ? right - left : 0, bottom > top ? bottom - top : 0};
  }
  if (s.active_area.width == 0 || s.active_area.height == 0)
    return fail(RawError::Code::Malformed, "empty active area");
  const Rect& active = s.active_area;

  // Colour filter layout.
  if (cfa_data) {
    const std::vector<std::uint32_t> dim = values(tiff, entries, kCfaRepeat);
    // The tag gives rows before columns, while Cfa takes columns first. Without a usable tag the
    // pattern is taken as 2 × 2.
    const std::uint32_t rows = dim.size() == 2 ? dim[0] : 2, cols = dim.size() == 2 ? dim[1] : 2;
    const std::vector<std::uint32_t> pattern = values(tiff, entries, kCfaPattern);
    if (rows < 1 || rows > 16 || cols < 1 || cols > 16 ||
        pattern.size() != std::size_t{rows} * cols)
      return fail(RawError::Code::Malformed, "bad CFA pattern");
    if (const std::vector<std::uint32_t> planes = values(tiff, entries, kCfaPlaneColor);
        !planes.empty() && planes != std::vector<std::uint32_t>{0, 1, 2})
      return fail(
          RawError::Code::Unsupported,
          fmt::format("CFA plane colours [{}] (only red, green, blue)", fmt::join(planes, ", ")));
    if (const auto layout = tiff.tag_uint(entries, kCfaLayout); layout && *layout != 1)
      return fail(RawError::Code::Unsupported, "non-rectangular CFA layout");
    // The pattern counts from the active area's corner, not the sensor's, hence the offsets.
    Cfa cfa{{}, cols, rows, active.x, active.y};
    for (const std::uint32_t c : pattern) {
      if (c >= 3)
        return fail(RawError::Code::Unsupported, "CFA colours other than red, green and blue");
      cfa.pattern.push_back(static_cast<std::uint8_t>(c));
    }
    if (!cfa.is_bayer())
      return fail(RawError::Code::Unsupported,
                  fmt::format("{}x{} non-Bayer CFA (e.g. X-Trans)", rows, cols));
    s.cfa = std::move(cfa);
  }

  // Default crop, relative to the active area.
  s.crop = active;
  const Entry* origin = find_entry(entries, kCropOrigin);
  const Entry* size = find_entry(entries, kCropSize);
  if (origin || size) {
    const std::vector<double> o =
        origin ? tiff.tag_floats(entries, kCropOrigin) : std::vector<double>{};
    const std::vector<double> z =
        size ? tiff.tag_floats(entries, kCropSize) : std::vector<double>{};
    // Origin and size are useful just as a pair, so one without the other is dropped with a
    // notice. A negative or non-finite value in a complete pair is an error instead.
    if (!origin || !size || o.size() != 2 || z.size() != 2) {
      s.notices.push_back("incomplete DNG default crop; active area used");
    } else {
      std::uint64_t v[4] = {};
      for (std::size_t i = 0; i < 4; ++i) {
        auto c =
            crop_value(i < 2 ? "DefaultCropOrigin" : "DefaultCropSize", i < 2 ? o[i] : z[i - 2]);
        if (!c) return std::unexpected(c.error());
        v[i] = *c;
      }
      std::uint64_t x = 0, y = 0, x1 = 0, y1 = 0;
      // The builtin returns true when a sum wraps, so huge values cannot slip past the bounds
      // test. With active x 20 and width 4000, an origin of 8 and a size of 3984 give x = 28 and
      // x1 = 4012, within the edge at 4020.
      const bool overflow = __builtin_add_overflow(std::uint64_t{active.x}, v[0], &x) ||
                            __builtin_add_overflow(std::uint64_t{active.y}, v[1], &y) ||
                            __builtin_add_overflow(x, v[2], &x1) ||
                            __builtin_add_overflow(y, v[3], &y1);
      if (overflow || v[2] == 0 || v[3] == 0 || x1 > std::uint64_t{active.x} + active.width ||
          y1 > std::uint64_t{active.y} + active.height) {
        s.notices.push_back("out-of-range or empty DNG default crop; active area used");
      } else {
        // The casts lose nothing, because the crop has just been found to lie inside the active
        // area, whose own origin and size are 32-bit.
        s.crop = Rect{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                      static_cast<std::uint32_t>(v[2]), static_cast<std::uint32_t>(v[3])};
      }
    }
  }
  if (const std::vector<double> scale = tiff.tag_floats(entries, kDefaultScale);
      scale.size() == 2 && std::abs(scale[0] - scale[1]) > 1e-6)
    s.notices.push_back("non-square pixels (DefaultScale) are not resampled");

  s.gain_maps = read_opcode_lists(tiff, entries, s.notices);

  // Linearisation, white and black levels.
  if (const std::vector<std::uint32_t> table = values(tiff, entries, kLinearization);
      !table.empty() && table.size() <= 65536) {
    std::vector<std::uint16_t> lut;
    lut.reserve(table.size());
    for (const std::uint32_t v : table)
      lut.push_back(static_cast<std::uint16_t>(std::min<std::uint32_t>(v, 65535)));
    s.linearization = std::move(lut);
  }
  // Levels are compared after linearisation, so with a table the default white is its largest
  // output. Otherwise it is the largest code of the bit depth, 16383 for 14 bits.
  const float white_default =
      s.linearization ? float(*std::max_element(s.linearization->begin(), s.linearization->end()))
                      : float((1u << bits) - 1);
  const std::vector<double> whites = tiff.tag_floats(entries, kWhiteLevel);
  // Missing or non-positive entries take the default one by one. Mosaics use just the first of the
  // three.
  for (std::size_t i = 0; i < 3; ++i) {
    const double w = i < whites.size() ? whites[i] : 0.0;
    s.white[i] = w > 0.0 ? static_cast<float>(w) : white_default;
  }
  std::uint32_t rep_rows = 1, rep_cols = 1;
  if (const std::vector<std::uint32_t> rep = values(tiff, entries, kBlackRepeat);
      rep.size() == 2 && rep[0] >= 1 && rep[0] <= 16 && rep[1] >= 1 && rep[1] <= 16)
    rep_rows = rep[0], rep_cols = rep[1];
  const std::vector<double> black = tiff.tag_floats(entries, kBlackLevel);
  // The count must match exactly, for example 2 × 2 × 1 = 4 for a typical mosaic. Otherwise the
  // first value serves the whole image, or 0 if there is none.
  if (black.size() == std::size_t{rep_rows} * rep_cols * s.samples_per_pixel) {
    s.black = BlackLevels{{black.begin(), black.end()}, {}, {}, rep_rows, rep_cols};
  } else {
    s.black = BlackLevels::uniform(black.empty() ? 0.0f : static_cast<float>(black[0]));
  }
  // One delta per column of the active area, and below one per row; lists of another length are
  // ignored. Setting either list moves a mosaic off the faster two-by-two path in develop_sensor.
  if (const std::vector<double> dh = tiff.tag_floats(entries, kBlackDeltaH);
      dh.size() == active.width)
    s.black.delta_h.assign(dh.begin(), dh.end());
  if (const std::vector<double> dv = tiff.tag_floats(entries, kBlackDeltaV);
      dv.size() == active.height)
    s.black.delta_v.assign(dv.begin(), dv.end());

  // Colour, exposure, camera and orientation from IFD0.
  s.color = color_info(tiff, first);
  if (s.color.calibrations.empty())
    s.notices.push_back("the DNG has no colour matrix; colours are approximate");
  const std::vector<double> base = tiff.tag_floats(first, kBaselineExposure);
  const std::vector<double> offset = tiff.tag_floats(entries, kBaselineExposureOffset);
  const double exposure = (base.empty() ? 0.0 : base[0]) + (offset.empty() ? 0.0 : offset[0]);
  // The sum is in stops and is held to ten either way; a non-finite sum counts as no correction.
  s.baseline_exposure = std::isfinite(exposure) ? std::clamp(exposure, -10.0, 10.0) : 0.0;
  s.model = text(tiff, first, kUniqueModel);
  if (!s.model) s.model = text(tiff, first, kModel);
  s.make = text(tiff, first, kMake);
  const std::uint32_t orientation = tiff.tag_uint(first, kOrientation).value_or(1);
  // The range is tested on the 32-bit value, before narrowing: 65542 would otherwise shrink to 6
  // and turn the image. Invalid values become 1, which leaves it as stored.
  s.orientation =
      static_cast<std::uint16_t>(orientation >= 1 && orientation <= 8 ? orientation : 1);
  return s;
}

}  // namespace corvanthel_raw::dng
