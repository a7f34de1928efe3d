/*
 * Decodes uncompressed Olympus ORF files, which are TIFF based, into a Sensor and locates their
 * embedded preview. decode first checks that the strips hold 16 bits per pixel, reads the plane
 * and the CFA pattern, and then takes levels, white balance and crop from the maker note.
 * maker_subifd serves both decode and preview_range: it finds the maker note, works out how its
 * offsets are counted and opens one of its sub-directories. Missing maker note values lead to
 * fallbacks or unset fields, while a missing plane or CFA is an error.
 */
#include "corvanthel_raw/orf.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_raw/cr2.hpp"
#include "corvanthel_raw/sensor.hpp"
#include "corvanthel_raw/tiffep.hpp"
#include "make.hpp"

namespace corvanthel_raw::orf {

namespace {

constexpr std::uint16_t kImageWidth = 256, kImageLength = 257, kCompression = 259, kModel = 272,
                        kOrientation = 274, kStripByteCounts = 279, kMakerNote = 37500,
                        kImageProcessing = 0x2040, kCameraSettings = 0x2020,
                        kBalance = 0x0100, kBalanceGreen = 0x011F, kBlack = 0x0600,
                        kValidBits = 0x0611, kCropX = 0x0612, kCropY = 0x0613, kCropW = 0x0614,
                        kCropH = 0x0615, kPreviewStart = 0x0101, kPreviewLength = 0x0102;
constexpr std::uint16_t kLong = 4, kIfdType = 13;

// text may hold NUL bytes, so its length counts, not a terminator. The range test cannot overflow
// for a large at.
bool starts_with(std::span<const std::uint8_t> b, std::uint64_t at, std::string_view text) {
  return at <= b.size() && b.size() - at >= text.size() &&
         std::string_view(reinterpret_cast<const char*>(b.data() + at), text.size()) == text;
}


}  // namespace

std::optional<MakerSubIfd> maker_subifd(const Tiff& t, std::span<const Ifd> dirs,
                                        std::uint16_t tag) {
  const auto holder =
      std::find_if(dirs.begin(), dirs.end(), [](const Ifd& d) { return d.find(kMakerNote); });
  if (holder == dirs.end()) return std::nullopt;
  const std::uint64_t p = holder->find(kMakerNote)->position;
  const std::span<const std::uint8_t> bytes = t.bytes();
  if (p + 12 >= bytes.size()) return std::nullopt;
  std::optional<Tiff> view;
  std::optional<Ifd> main;
  std::uint64_t base = 0;
  if (starts_with(bytes, p, std::string_view("OLYMPUS\0", 8))) {
    const bool ii = bytes[p + 8] == 'I' && bytes[p + 9] == 'I';
    const bool mm = bytes[p + 8] == 'M' && bytes[p + 9] == 'M';
    if (!ii && !mm) return std::nullopt;
    // The note in its own byte order, its offsets counted from its start.
    view = Tiff::with_order(bytes.subspan(p), ii);
    main = view->ifd_at(12);
    base = p;
  } else if (starts_with(bytes, p, std::string_view("OLYMP\0", 6))) {
    // This form counts offsets from the start of the file, so the view of the whole file and base
    // 0 apply.
    view = t;
    main = t.ifd_at(p + 8);
  } else {
    return std::nullopt;
  }
  if (!main) return std::nullopt;
  const Entry* e = main->find(tag);
  if (e == nullptr) return std::nullopt;
  std::optional<std::uint64_t> offset;
  // A LONG or IFD entry holds the offset as its value; for other types the entry's data is itself
  // the directory.
  if (e->type == kLong || e->type == kIfdType) {
    if (const auto v = view->uint(*e, 0)) offset = *v;
  } else {
    offset = e->position;
  }
  if (!offset) return std::nullopt;
  std::optional<Ifd> sub = view->ifd_at(*offset);
  if (!sub) return std::nullopt;
  // Offsets read through the view become file offsets by adding base.
  return MakerSubIfd{std::move(*sub), *view, base};
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> preview_range(const Tiff& t) {
  const std::vector<Ifd> dirs = t.all_ifds();
  const auto sub = maker_subifd(t, dirs, kCameraSettings);
  if (!sub) return std::nullopt;
  const auto start = sub->view.tag_uint(sub->ifd.entries, kPreviewStart);
  const auto length = sub->view.tag_uint(sub->ifd.entries, kPreviewLength);
  if (!start || !length) return std::nullopt;
  std::uint64_t at = 0;
  // start is relative to the view: base 1000 and start 500 give file position 1500.
  if (__builtin_add_overflow(sub->base, std::uint64_t{*start}, &at)) return std::nullopt;
  return std::pair{at, std::uint64_t{*length}};
}

corvanthel_base::Expected<Sensor, RawError> decode(const Tiff& t, const Limits& limits) {
  const std::vector<Ifd> dirs = t.all_ifds();
  const std::optional<Ifd> ifd0 = t.ifd_at(t.first_ifd());
  if (!ifd0) return std::unexpected(RawError::malformed("ORF has no IFD0"));
  std::uint64_t counted = 0;
  if (const Entry* counts = ifd0->find(kStripByteCounts))
    for (const std::uint32_t c : t.uints(*counts)) counted += c;
  std::uint64_t needed = 0;
  const bool overflow = __builtin_mul_overflow(
      std::uint64_t{t.tag_uint(ifd0->entries, kImageWidth).value_or(0)} *
          t.tag_uint(ifd0->entries, kImageLength).value_or(0),
      std::uint64_t{2}, &needed);
  // Two bytes per pixel tell plain data from packed data under the same compression value. A 4640
  // x 3472 frame needs 32220160 bytes; 12-bit packing would supply 24165120 and is refused. A
  // missing compression tag is refused too.
  if (t.tag_uint(ifd0->entries, kCompression) != 1u || overflow || counted < needed)
    return std::unexpected(
        RawError::unsupported("Olympus compressed (or packed) ORF is not decoded"));
  auto plane = sensor::read_plane(t, ifd0->entries, limits, false);
  if (!plane) return std::unexpected(std::move(plane.error()));
  if (plane->samples_per_pixel != 1)
    return std::unexpected(RawError::unsupported(
        fmt::format("ORF with {} samples per pixel", plane->samples_per_pixel)));
  std::optional<Cfa> cfa = tiffep::cfa(t, ifd0->entries, dirs);
  if (!cfa) return std::unexpected(RawError::unsupported("ORF: CFA pattern not recorded"));
  if (!cfa->is_bayer()) return std::unexpected(RawError::unsupported("ORF: non-Bayer CFA"));

  const std::optional<MakerSubIfd> sub = maker_subifd(t, dirs, kImageProcessing);
  // Without a sub-directory every tag reads as empty, which leads to the fallbacks below.
  const auto floats = [&](std::uint16_t tag) {
    return sub ? sub->view.tag_floats(sub->ifd.entries, tag) : std::vector<double>{};
  };
  Sensor s;
  s.kind = RawKind::Orf;
  if (const auto four = tiffep::rggb_by_position(*cfa, floats(kBlack))) {
    s.black = {{(*four)[0], (*four)[1], (*four)[2], (*four)[3]}, {}, {}, 2, 2};
  } else {
    s.notices.emplace_back("ORF: black level not recorded; assumed 0");
    s.black = BlackLevels::uniform(0);
  }
  const std::vector<double> valid = floats(kValidBits);
  float white = 0;
  if (!valid.empty() && valid[0] >= 8 && valid[0] <= 16) {
    const auto bits = static_cast<std::uint32_t>(valid[0]);
    const std::uint32_t top = (1u << bits) - 1;
    // top is all ones below `bits`: a sample exceeds it exactly when it has a bit above them,
    // so the OR of all samples tells (one pass without branches, which vectorises).
    std::uint16_t bits_used = 0;
    for (const std::uint16_t v : plane->samples) bits_used = static_cast<std::uint16_t>(bits_used | v);
    // Samples above top are taken as left-aligned in 16 bits: with 12 valid bits, 65520 >> 4 is
    // 4095. The whole plane is shifted or none of it, which keeps the samples on one scale.
    if (bits_used > top)
      for (std::uint16_t& v : plane->samples) v = static_cast<std::uint16_t>(v >> (16 - bits));
    white = static_cast<float>(top);
  } else {
    white = cr2::clip_level(plane->samples, plane->bits_per_sample);
  }
  s.white = {white, white, white};
  const std::vector<double> green = floats(kBalanceGreen), balance = floats(kBalance);
  // Dividing by green makes its multiplier 1; 256 is used when green is absent. A red of 474 then
  // gives about 1.85.
  const double g = !green.empty() && green[0] > 0 ? green[0] : 256.0;
  if (balance.size() >= 2) {
    const double r = balance[0] / g, b = balance[1] / g;
    // Both ratios must be in range, or the multipliers stay unset.
    if (r >= 0.25 && r < 8 && b >= 0.25 && b < 8) s.as_shot_multipliers = std::array{r, 1.0, b};
  }
  s.width = plane->width, s.height = plane->height;
  s.active_area = s.crop = {0, 0, s.width, s.height};
  const std::vector<double> cx = floats(kCropX), cy = floats(kCropY), cw = floats(kCropW),
                            ch = floats(kCropH);
  // The bounds keep the casts to integer well defined, since NaN fails them too, and keep the sums
  // small.
  const auto usable = [](const std::vector<double>& v) {
    return !v.empty() && v[0] >= 0 && v[0] < 1'000'000;
  };
  if (usable(cx) && usable(cy) && usable(cw) && usable(ch)) {
    const auto x = static_cast<std::uint64_t>(cx[0]), y = static_cast<std::uint64_t>(cy[0]);
    // The crop is clipped to the frame: width 4640, x 16 and crop width 4700 give right 4640 and a
    // width of 4624. An empty result leaves the full frame.
    const std::uint64_t right = std::min<std::uint64_t>(s.width, x + static_cast<std::uint64_t>(cw[0]));
    const std::uint64_t bottom =
        std::min<std::uint64_t>(s.height, y + static_cast<std::uint64_t>(ch[0]));
    if (x < right && y < bottom)
      s.crop = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                static_cast<std::uint32_t>(right - x), static_cast<std::uint32_t>(bottom - y)};
  }
  // The earliest directory that yields a value wins; later ones are tried only while none is set.
  for (const Ifd& d : dirs)
    if (const Entry* e = d.find(kMakeTag); e && !s.make) s.make = t.ascii(*e);
  for (const Ifd& d : dirs)
    if (const Entry* e = d.find(kModel); e && !s.model) s.model = t.ascii(*e);
  if (const auto o = t.tag_uint(ifd0->entries, kOrientation); o && *o >= 1 && *o <= 8)
    s.orientation = static_cast<std::uint16_t>(*o);
  // Moved only now, since the level steps above still read and shift these samples.
  s.samples = std::move(plane->samples);
  s.samples_per_pixel = 1;
  s.cfa = std::move(cfa);
  return s;
}

}  // namespace corvanthel_raw::orf
