// Custom-shape (CSH) files: named shapes whose outlines are path records in a box of their own.
#include <fmt/format.h>

#include "corvanthel_io/vector_map.hpp"

namespace corvanthel_io::vector_map {

// Reads a "cush" header, a version that must be 2 and a shape count, then walks the shapes.
// Truncation fails the whole read, even if earlier shapes were good; a shape whose path can't be
// read or has no knots is merely left out. All numbers are big-endian.
corvanthel_base::Expected<std::vector<std::pair<std::string, Path>>, MapError> read_csh(
    std::span<const std::uint8_t> bytes) {
  const auto fail = [](std::string text) {
    return std::unexpected(MapError{MapErrorCode::Unreadable, std::move(text)});
  };
  // Offsets are 64-bit so that sums with 32-bit lengths from the file cannot wrap before they are
  // compared with len.
  const std::uint64_t len = bytes.size();
  // Does no bounds check: the caller must first make sure that four bytes are there.
  const auto u32 = [&](std::uint64_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
  };
  if (len < 4 || !std::equal(bytes.begin(), bytes.begin() + 4, "cush"))
    return fail("not a custom shape file (.csh)");
  if (len < 8) return fail("truncated custom shape file");
  if (const std::uint32_t version = u32(4); version != 2)
    return fail(fmt::format("custom shape file version {} isn't supported", version));
  if (len < 12) return fail("truncated custom shape file");
  const std::uint32_t count = u32(8);
  std::vector<std::pair<std::string, Path>> shapes;
  std::uint64_t p = 12;
  for (std::uint32_t i = 0; i < count; ++i) {
    // p never passes len here: it starts at 12 and later equals a data_end that was checked, so
    // the subtraction cannot wrap.
    if (len - p < 4) return fail("truncated custom shape file");
    const std::uint64_t n = u32(p);
    p += 4;
    if (2 * n > len - p) return fail("truncated shape name");
    std::vector<std::uint16_t> units;
    for (std::uint64_t k = 0; k < n; ++k) {
      const auto unit = static_cast<std::uint16_t>((bytes[p + 2 * k] << 8) | bytes[p + 2 * k + 1]);
      // The text ends at the first zero unit, but p still moves past the n stored units.
      if (unit == 0) break;
      units.push_back(unit);
    }
    p += 2 * n;
    // Shape data starts on a multiple of 4 counted from the file's start. A first name of 3 units
    // ends at 16 + 6 = 22, so q is 24.
    const std::uint64_t q = (p + 3) / 4 * 4;
    if (q + 8 > len) return fail("truncated custom shape file");
    const std::uint64_t data_len = u32(q + 4);
    // The length at q + 4 counts from q + 8.
    const std::uint64_t data_end = q + 8 + data_len;
    if (data_end > len) return fail("truncated shape");
    // Needed for a zero data length at the very end of the file, where data_end equals len and
    // there is no id length byte to read.
    if (q + 8 >= len) return fail("truncated shape id");
    const std::uint64_t id_len = bytes[q + 8];
    // After the id length byte come the id and four 32-bit box values, 16 bytes, then the records:
    // 1 + 16 added to q + 8 gives q + 25. With q = 24 and a 36-byte id, the box is at 69 and the
    // records at 85. Checking records against len therefore covers the box reads as well.
    const std::uint64_t records = q + 25 + id_len;
    if (records > len) return fail("truncated custom shape file");
    if (records > data_end) return fail("truncated path records");
    const std::uint64_t box = q + 9 + id_len;
    // Sides below 2 (or negative) become 1.
    const auto side = [](std::uint32_t lo, std::uint32_t hi) {
      const std::uint32_t d = hi > lo ? hi - lo : 0;
      return d < 2 ? 1u : d;
    };
    // The box is stored as top, left, bottom, right, so height pairs the first value with the
    // third and width the second with the fourth.
    const std::uint32_t height = side(u32(box), u32(box + 8));
    const std::uint32_t width = side(u32(box + 4), u32(box + 12));
    // Trailing bytes that do not fill a 26-byte record are cut off: 60 bytes leave 52.
    const std::uint64_t whole = (data_end - records) / 26 * 26;
    auto path = path_from_resource(bytes.subspan(records, whole), width, height);
    // Must come before the continue below, or a skipped shape would leave the next one to be read
    // from the wrong place.
    p = data_end;
    if (!path) continue;
    const bool has_knot = std::any_of(path->subpaths.begin(), path->subpaths.end(),
                                      [](const auto& s) { return !s.knots.empty(); });
    if (has_knot) shapes.emplace_back(corvanthel_psd::utf16_lossy(units), std::move(*path));
  }
  return shapes;
}

}  // namespace corvanthel_io::vector_map
