/*
 * Builds patterns with an id computed from their content, and looks them up by id or by name. The
 * constructor hashes name, size, pixels and pixel format, so equal input gives an equal id. Lookup
 * tries the id first and then falls back to ever looser name matches.
 */
#include "corvanthel_doc/pattern.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "corvanthel_color/pixel_format.hpp"
#include "debug_text.hpp"

namespace corvanthel_doc {

namespace {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
constexpr std::uint64_t kMix = 0x9ffaac085635bc91ull;

std::uint64_t fnv(std::uint64_t h, std::string_view bytes) {
  for (char c : bytes) {
    // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed, which
    // would change the upper bits of the hash and make ids differ between platforms.
    h ^= static_cast<std::uint8_t>(c);
    h *= kFnvPrime;
  }
  return h;
}

std::string id_of(std::string_view name, const corvanthel_raster::Surface& surface, std::uint32_t w,
                  std::uint32_t h) {
  const auto rect = corvanthel_geom::Rect::from_size(0, 0, w, h);
  std::uint64_t h1 = fnv(kFnvOffset, name);
  h1 = (h1 ^ std::uint64_t{w}) * kMix;
  h1 = (h1 ^ std::uint64_t{h}) * kMix;
  // The pixels are hashed in bands of rows, in order, so that a large pattern never needs all of
  // its working values at once.
  std::vector<float> pixels;
  // A band holds about 2^20 pixels but at least one row: a width of 1000 gives 1048 rows, and a
  // width of 2,000,000 gives 1. The inner max avoids division by zero for an empty width.
  const std::int64_t band =
      std::max<std::int64_t>(1, (std::int64_t{1} << 20) / std::max<std::int64_t>(1, rect.width()));
  for (std::int64_t y = rect.y0; y < rect.y1; y += band) {
    const corvanthel_geom::Rect rows{
        rect.x0, static_cast<std::int32_t>(y), rect.x1,
        static_cast<std::int32_t>(std::min<std::int64_t>(rect.y1, y + band))};
    surface.read_region_into(rows, pixels);
    for (float v : pixels) {
      // Hashes the exact bits, lowest byte first by shifting, so byte order in memory has no
      // influence. Values that compare equal but differ in bits, such as 0.0 and -0.0, give
      // different ids.
      std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
      for (int i = 0; i < 4; ++i) {
        h1 ^= (bits >> (8 * i)) & 0xffu;
        h1 *= kFnvPrime;
      }
    }
  }
  // The second half starts from the first and adds only the format's debug text, so a change to
  // that text changes the ids.
  std::uint64_t h2 = h1 ^ 0x9e3779b97f4a7c15ull;
  h2 = fnv(h2, corvanthel_color::debug_string(surface.format()));
  return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", h1 >> 32, (h1 >> 16) & 0xffff, h1 & 0xffff,
                     h2 >> 48, h2 & 0xffffffffffffull);
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Members are initialised in the order the class declares them, not in the order of this list. The
// id must therefore be declared before name and surface, or id_of would read arguments that have
// already been moved from.
Pattern::Pattern(std::string name_, corvanthel_raster::Surface surface_, std::uint32_t width_,
                 std::uint32_t height_)
    : id(id_of(name_, surface_, width_, height_)),
      name(std::move(name_)),
      width(width_),
      height(height_),
      surface(std::move(surface_)) {}

// Drops trailing NULs and, for a name such as "$$$/Group/Key=Dots", returns "Dots". Without an
// equals sign the whole name stays. The result is a view into the caller's text and must not
// outlive it.
std::string_view display_name(std::string_view name) {
  while (!name.empty() && name.back() == '\0') name.remove_suffix(1);
  if (name.starts_with("$$$/")) {
    const std::size_t eq = name.find('=', 4);
    if (eq != std::string_view::npos) return name.substr(eq + 1);
  }
  return name;
}

// An id that matches nothing does not end the search; the name is still tried, first exactly and
// then by display name without regard to ASCII case. The first match in list order wins, and the
// pointer is good only while the vector's elements stay in place.
const Pattern* find(const std::vector<Pattern>& patterns, std::string_view id, std::string_view name) {
  if (!id.empty()) {
    for (const Pattern& p : patterns)
      if (p.id == id) return &p;
  }
  if (name.empty() || patterns.empty()) return nullptr;
  for (const Pattern& p : patterns)
    if (p.name == name) return &p;
  const std::string_view wanted = display_name(name);
  for (const Pattern& p : patterns)
    if (ascii_equal_ignoring_case(display_name(p.name), wanted)) return &p;
  return nullptr;
}

std::string debug_string(const Pattern& v) {
  return detail::Rec("Pattern")
      .f("id", v.id)
      .f("name", v.name)
      .f("width", v.width)
      .f("height", v.height)
      .f("surface", v.surface)
      .done();
}

}  // namespace corvanthel_doc
