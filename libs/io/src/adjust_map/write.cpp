// The document's adjustments written as PSD adjustment blocks, clamped to what the layouts hold.
#include <algorithm>
#include <cmath>

#include "adjust_map.hpp"
#include "bytes.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_cms/lutfile.hpp"

namespace corvanthel_io::adjust_map {

using namespace detail;
namespace psd = corvanthel_psd;
namespace adj = corvanthel_doc::adjust;
using psd::Descriptor;
using psd::Value;

namespace {

using A = Adjustment;

// Turns one adjustment into the PSD blocks that store it. write visits the kind, calls its byte
// builder and pairs the bytes with the key from the shared table; brightness adds a second block
// holding a descriptor, and an unsupported adjustment puts its raw bytes back. Where a field is an
// integer, the value is rounded and limited to its range, and NaN counts as 0 before the limits.
// The fixed layouts follow the offsets that the readers of the same kinds use, so both sides have
// to change together.
constexpr blocks::BlockKey key(const char (&text)[5]) { return psd::key_of(text); }

// NaN passes the clamp and rounds to 0; 0.5 gives 127.5 and so 128.
std::uint16_t byte_fraction(float v) { return round_to<std::uint16_t>(clampf(v, 0.0f, 1.0f) * 255.0f); }
std::uint16_t word_fraction(float v) { return round_to<std::uint16_t>(clampf(v, 0.0f, 1.0f) * 65535.0f); }
std::int16_t s16(float v) { return round_to<std::int16_t>(v); }
std::int32_t i32(float v) { return round_to<std::int32_t>(v); }

Value integer(std::int32_t v) { return Value{Value::Integer{v}}; }
Value boolean(bool v) { return Value{Value::Boolean{v}}; }
Value text(std::string_view s) { return Value{Value::Text{psd::UnicodeString::new_nul(s)}}; }
Value enumv(std::string_view type, std::string_view v) { return Value{Value::Enum{psd::Id(type), psd::Id(v)}}; }
Value raw(Bytes b) { return Value{Value::RawData{std::move(b)}}; }
Descriptor null_desc() { return Descriptor({}, psd::Id("null")); }
Bytes versioned(const Descriptor& d) { return psd::VersionedDescriptor{16, d}.to_bytes(); }

// The PSD block key of adjustment kind `T`, from the table of the kinds.
template <typename T>
constexpr blocks::BlockKey key_of() {
  constexpr std::string_view k = adj::row_of<T>().psd_key;
  static_assert(k.size() == 4, "a block key has four characters");
  return {static_cast<std::uint8_t>(k[0]), static_cast<std::uint8_t>(k[1]),
          static_cast<std::uint8_t>(k[2]), static_cast<std::uint8_t>(k[3])};
}

std::vector<Block> one(blocks::BlockKey k, Bytes bytes) {
  std::vector<Block> out;
  out.emplace_back(k, std::move(bytes));
  return out;
}

// Stores the values twice: in the short block and in the descriptor that the reader prefers. The
// legacy flag is in the descriptor alone, and the short block by itself reads back as legacy.
std::vector<Block> brightness(const A::BrightnessContrast& b) {
  Bytes brit;
  psd::put_i16(brit, s16(b.brightness));
  psd::put_i16(brit, s16(b.contrast));
  psd::put_u16(brit, 127);
  psd::put_u8(brit, 0);
  Descriptor d = null_desc();
  d.with("Vrsn", integer(1))
      .with("Brgh", integer(i32(b.brightness)))
      .with("Cntr", integer(i32(b.contrast)))
      .with("means", integer(127))
      .with("Lab ", boolean(false))
      .with("useLegacy", boolean(b.legacy))
      .with("Auto", boolean(false));
  auto out = one(key_of<A::BrightnessContrast>(), std::move(brit));
  out.emplace_back(key("CgEd"), versioned(d));
  return out;
}

// Twenty-nine ten-byte records after two leading bytes give the 292: master, three channels, black
// and 24 identity fillers. Outside CMYK the black record is the identity too, so its place is
// still filled and later records keep their offsets.
Bytes levels(const A::Levels& l) {
  Bytes out;
  out.reserve(292);
  psd::put_u16(out, 2);
  levels_write(out, l.master);
  for (const auto& c : l.per_channel) levels_write(out, c);
  levels_write(out, l.space == adj::ToneSpace::Cmyk ? l.black : LevelsChannel::identity());
  for (int k = 0; k < 24; ++k) levels_write(out, LevelsChannel::identity());
  return out;
}

Bytes curves(const A::Curves& c) {
  // A mask of 31 announces five curves and 15 four, so this one test has to govern both the mask
  // and the last call below.
  const bool black = c.space == adj::ToneSpace::Cmyk && c.black.size() >= 2;
  Bytes out;
  psd::put_u8(out, 0);
  psd::put_u16(out, 1);
  psd::put_u32(out, black ? 31 : 15);
  // A list of fewer than two points draws as the identity, and readers of the file take 2 to 19
  // points only: such a list is written as the identity itself.
  const auto curve = [&](const std::vector<adj::CurvePoint>& given) {
    const std::vector<adj::CurvePoint> points = given.size() < 2 ? identity_curve() : given;
    const std::size_t n = std::min<std::size_t>(points.size(), 19);
    psd::put_u16(out, static_cast<std::uint16_t>(n));
    for (std::size_t k = 0; k < n; ++k) {
      psd::put_u16(out, byte_fraction(points[k].output));
      psd::put_u16(out, byte_fraction(points[k].input));
    }
  };
  curve(c.master);
  for (const auto& p : c.per_channel) curve(p);
  if (black) curve(c.black);
  return out;
}

// The float bits are copied out unchanged and stored high byte first, which f32_at undoes.
Bytes exposure(const A::Exposure& e) {
  Bytes out;
  psd::put_u16(out, 1);
  for (float v : {e.exposure, e.offset, e.gamma}) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    psd::put_u32(out, bits);
  }
  psd::put_u8(out, 1);
  return out;
}

Bytes vibrance(const A::Vibrance& v) {
  Descriptor d = null_desc();
  d.with("vibrance", integer(i32(clampf(v.vibrance, -100.0f, 100.0f))))
      .with("Strt", integer(i32(clampf(v.saturation, -100.0f, 100.0f))));
  return versioned(d);
}

Bytes hue_saturation(const A::HueSaturation& h) {
  Bytes out;
  out.reserve(100);
  psd::put_u16(out, 2);
  psd::put_u8(out, h.colorize ? 1 : 0);
  psd::put_u8(out, 0);
  // The overall values go into both the colorize place at byte 4 and the plain one at byte 10, so
  // the reader finds them whichever one the flag selects.
  for (int twice = 0; twice < 2; ++twice)
    for (float v : {h.hue, h.saturation, h.lightness}) psd::put_i16(out, s16(v));
  for (const auto& r : h.ranges) {
    for (float b : r.bounds) {
      // fmod keeps the sign, so -45 needs 360 added to become 315. The second modulo catches
      // values such as 359.7, which round up to 360 and have to be stored as 0.
      float m = std::fmod(b, 360.0f);
      if (m < 0.0f) m += 360.0f;
      psd::put_u16(out, static_cast<std::uint16_t>(round_to<std::uint16_t>(m) % 360));
    }
    for (float v : {r.hue, r.saturation, r.lightness}) psd::put_i16(out, s16(v));
  }
  return out;
}

Bytes color_balance(const A::ColorBalance& c) {
  Bytes out;
  for (const auto* tone : {&c.shadows, &c.midtones, &c.highlights})
    for (float v : *tone) psd::put_i16(out, s16(clampf(v, -100.0f, 100.0f)));
  psd::put_u8(out, c.preserve_luminosity ? 1 : 0);
  psd::put_u8(out, 0);
  return out;
}

// Keys are paired with weights by index, in the same order as in parse_black_white. A colour is
// stored even without a tint, as the default, and useTint tells the reader to ignore it.
Bytes black_white(const A::BlackWhite& bw) {
  static constexpr std::array<std::string_view, 6> kKeys = {"Rd  ", "Yllw", "Grn ", "Cyn ", "Bl  ", "Mgnt"};
  static constexpr adj::Rgb kDefaultTint = {225.0f / 255.0f, 211.0f / 255.0f, 179.0f / 255.0f};
  Descriptor d = null_desc();
  for (std::size_t k = 0; k < 6; ++k) d.with(kKeys[k], integer(i32(clampf(bw.weights[k], -200.0f, 300.0f))));
  d.with("useTint", boolean(bw.tint.has_value()));
  const adj::Rgb tint = bw.tint.value_or(kDefaultTint);
  Descriptor color({}, psd::Id("RGBC"));
  constexpr std::array<std::string_view, 3> kRgb = {"Rd  ", "Grn ", "Bl  "};
  for (std::size_t k = 0; k < 3; ++k)
    color.with(kRgb[k], Value{Value::Double{static_cast<double>(clampf(tint[k], 0.0f, 1.0f)) * 255.0}});
  d.with("tintColor", Value{Value::Object{std::move(color)}})
      .with("bwPresetKind", integer(1))
      .with("blackAndWhitePresetFileName", text(""));
  return versioned(d);
}

// Writes the version 2 form in RGB: space 0, three components and an empty fourth word complete
// the 12 bytes before the density. That is stored in whole percent, so 0.254 becomes 25. Three
// zero bytes bring the block to 20.
Bytes photo_filter(const A::PhotoFilter& p) {
  Bytes out;
  psd::put_u16(out, 2);
  psd::put_u16(out, 0);
  for (float c : p.color) psd::put_u16(out, word_fraction(c));
  psd::put_u16(out, 0);
  psd::put_u32(out, round_to<std::uint32_t>(clampf(p.density, 0.0f, 1.0f) * 100.0f));
  psd::put_u8(out, p.preserve_luminosity ? 1 : 0);
  for (int k = 0; k < 3; ++k) psd::put_u8(out, 0);
  return out;
}

std::int16_t mixer_value(float v) { return s16(clampf(v * 100.0f, -200.0f, 200.0f)); }

Bytes channel_mixer(const A::ChannelMixer& m) {
  Bytes out;
  out.reserve(44);
  psd::put_u16(out, 1);
  if (m.cmyk && !m.monochrome) {
    psd::put_u16(out, 0);
    for (const auto& row : *m.cmyk)
      for (float v : row) psd::put_i16(out, mixer_value(v));
    return out;
  }
  psd::put_u16(out, m.monochrome ? 1 : 0);
  for (std::size_t r : {0, 1, 2, 0}) {
    const auto& row = m.matrix[r];
    for (std::size_t c = 0; c < 3; ++c) psd::put_i16(out, mixer_value(row[c]));
    // mixer_row has no place for this word, and parse keeps a class 4 block raw if it is not 0.
    psd::put_i16(out, 0);
    psd::put_i16(out, mixer_value(row[3]));
  }
  return out;
}

Bytes color_lookup(const A::ColorLookup& c) {
  corvanthel_cms::lutfile::LutFile table;
  bool dither = c.dither;
  // Counted in 64 bits; the largest size accepted, 256, needs 50331648 values. The table's
  // presence and length are tested before the copy, and samples beyond this count are left out.
  const std::uint64_t samples = 3ull * c.size * c.size * c.size;
  if (c.size >= 2 && c.size <= 256 && c.lut && c.lut->size() >= samples) {
    table.size = c.size;
    table.data.assign(c.lut->begin(), c.lut->begin() + static_cast<std::ptrdiff_t>(samples));
  } else {
    // The reader rejects a block without table data, so an unusable table is replaced by
    // identity(2), with dither off.
    table = corvanthel_cms::lutfile::LutFile::identity(2);
    table.title.clear();
    dither = false;
  }
  const std::string cube = corvanthel_cms::lutfile::write_cube(table);
  Descriptor d = null_desc();
  d.with("lookupType", enumv("colorLookupType", "3DLUT"))
      .with("NM  ", text(c.name))
      .with("Dthr", boolean(dither))
      .with("profile", raw({}))
      .with("LUTFormat", enumv("LUTFormatType", "LUTFormatCUBE"))
      .with("dataOrder", enumv("colorLookupOrder", "rgbOrder"))
      .with("tableOrder", enumv("colorLookupOrder", "bgrOrder"))
      .with("LUT3DFileData", raw(Bytes(cube.begin(), cube.end())))
      .with("LUT3DFileName", text(c.name));
  Bytes out;
  psd::put_u16(out, 1);
  psd::put(out, versioned(d));
  return out;
}

Bytes gradient_map(const A::GradientMap& g) {
  using Stop = std::pair<float, std::array<float, 3>>;
  // parse_gradient_map rejects fewer than two colour stops, so none becomes a black to white ramp
  // and one is repeated at both ends. With two or more ink stops the RGB stops are not used.
  if (g.ink_stops.size() < 2) {
    if (g.stops.empty()) {
      const Stop ends[] = {{0.0f, {0.0f, 0.0f, 0.0f}}, {1.0f, {1.0f, 1.0f, 1.0f}}};
      return write_gradient_map(ends, g.reverse, g.dither);
    }
    if (g.stops.size() == 1) {
      const Stop ends[] = {{0.0f, g.stops[0].second}, {1.0f, g.stops[0].second}};
      return write_gradient_map(ends, g.reverse, g.dither);
    }
    return write_gradient_map(g.stops, g.reverse, g.dither);
  }
  // The block is built with black stops first and their colour fields are then overwritten with
  // CMYK, which leaves the rest of the layout to write_gradient_map.
  std::vector<Stop> black;
  black.reserve(g.ink_stops.size());
  for (const auto& ink : g.ink_stops) black.push_back({ink.first, {0.0f, 0.0f, 0.0f}});
  Bytes out = write_gradient_map(black, g.reverse, g.dither);
  constexpr std::size_t kName = 6;
  const std::size_t count = std::min<std::size_t>(g.ink_stops.size(), 65535);
  for (std::size_t k = 0; k < count; ++k) {
    // Stops start at byte 22, after ten bytes of fields and the twelve-byte name, and the colour
    // space lies 8 bytes into a stop: 30 for the first, 50 for the second. kName has to equal the
    // length of the name that write_gradient_map puts there.
    const std::size_t at = 18 + 2 * kName + 20 * k;
    out[at] = 0;
    out[at + 1] = 2;
    for (std::size_t c = 0; c < 4; ++c) {
      // Inverted as psd_color expects: full ink is stored as 0, none as 65535.
      const auto v = round_to<std::uint16_t>((1.0f - clampf(g.ink_stops[k].second[c], 0.0f, 1.0f)) * 65535.0f);
      out[at + 2 + 2 * c] = static_cast<std::uint8_t>(v >> 8);
      out[at + 3 + 2 * c] = static_cast<std::uint8_t>(v);
    }
  }
  return out;
}

// Relative mode is stored as 0. The eight zero bytes push the first row to byte 12, where the
// reader starts.
Bytes selective_color(const A::SelectiveColor& s) {
  Bytes out;
  out.reserve(84);
  psd::put_u16(out, 1);
  psd::put_u16(out, s.relative ? 0 : 1);
  for (int k = 0; k < 8; ++k) psd::put_u8(out, 0);
  for (const auto& row : s.adjustments)
    for (float v : row) psd::put_i16(out, s16(clampf(v, -100.0f, 100.0f)));
  return out;
}

Bytes two_u16(std::uint16_t v) {
  Bytes out;
  psd::put_u16(out, v);
  psd::put_u16(out, 0);
  return out;
}

}  // namespace

// The order is the one levels_record reads, with the gamma last in hundredths. It is limited to 1
// to 999, so a gamma of 0 or NaN becomes 0.01 and one of 12 becomes 9.99.
void levels_write(Bytes& out, const LevelsChannel& c) {
  for (float v : {c.in_black, c.in_white, c.out_black, c.out_white}) psd::put_u16(out, byte_fraction(v));
  psd::put_u16(out, round_to<std::uint16_t>(c.gamma * 100.0f, 1.0, 999.0));
}

std::vector<Block> write(const Adjustment& adjustment) {
  return std::visit(
      corvanthel_base::overloaded{
          [](const A::BrightnessContrast& b) { return brightness(b); },
          [](const A::Levels& l) { return one(key_of<A::Levels>(), levels(l)); },
          [](const A::Curves& c) { return one(key_of<A::Curves>(), curves(c)); },
          [](const A::Exposure& e) { return one(key_of<A::Exposure>(), exposure(e)); },
          [](const A::Vibrance& v) { return one(key_of<A::Vibrance>(), vibrance(v)); },
          [](const A::HueSaturation& h) {
            return one(key_of<A::HueSaturation>(), hue_saturation(h));
          },
          [](const A::ColorBalance& c) { return one(key_of<A::ColorBalance>(), color_balance(c)); },
          [](const A::BlackWhite& b) { return one(key_of<A::BlackWhite>(), black_white(b)); },
          [](const A::PhotoFilter& p) { return one(key_of<A::PhotoFilter>(), photo_filter(p)); },
          [](const A::ChannelMixer& m) { return one(key_of<A::ChannelMixer>(), channel_mixer(m)); },
          [](const A::ColorLookup& c) { return one(key_of<A::ColorLookup>(), color_lookup(c)); },
          [](const A::Invert&) { return one(key_of<A::Invert>(), {}); },
          [](const A::Posterize& p) {
            // Level counts outside 2 to 255 are limited to the nearest end, so 0 or 1 becomes 2.
            return one(
                key_of<A::Posterize>(),
                two_u16(static_cast<std::uint16_t>(std::clamp<std::uint32_t>(p.levels, 2, 255))));
          },
          [](const A::Threshold& t) {
            // At least 1 is stored, so a level of 0 comes back as 1 / 255.
            return one(key_of<A::Threshold>(),
                       two_u16(std::max<std::uint16_t>(byte_fraction(t.level), 1)));
          },
          [](const A::GradientMap& g) { return one(key_of<A::GradientMap>(), gradient_map(g)); },
          [](const A::SelectiveColor& s) {
            return one(key_of<A::SelectiveColor>(), selective_color(s));
          },
          [](const A::Unsupported& u) {
            std::vector<Block> out;
            // A block key holds exactly four bytes, so a key text of another length gives an empty
            // list of blocks.
            if (u.psd_key.size() == 4) {
              blocks::BlockKey k;
              std::copy(u.psd_key.begin(), u.psd_key.end(), k.begin());
              out.emplace_back(k, u.raw);
            }
            return out;
          },
      },
      adjustment.kind);
}

}  // namespace corvanthel_io::adjust_map
