// Adjustment blocks read into the document's adjustments; what does not read is kept raw.
#include <algorithm>
#include <cmath>
#include <memory>

#include "adjust_map.hpp"
#include "bytes.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_cms/lutfile.hpp"

namespace corvanthel_io::adjust_map {

using namespace detail;
namespace psd = corvanthel_psd;
namespace adj = corvanthel_doc::adjust;
using adj::CurvePoint;
using adj::ToneSpace;
using corvanthel_color::ColorMode;
using psd::Value;
using Curve = std::vector<CurvePoint>;

namespace {

using A = Adjustment;

// Turns adjustment blocks into typed adjustments and keeps the raw bytes of whatever cannot be
// read. parse picks a reader through dispatch by four-character key; readers that index the bytes
// test the length first, since the byte helpers do not, and give nullopt on failure, which parse
// turns into Unsupported. A successful result then goes through mode_rules, which fits levels and
// curves to the document's colour mode, given as a class number from mode_class. Calling
// parse_curves directly leaves that last step out, so its channels come back as stored.
constexpr std::array<float, 6> kBwWeights = {40.0f, 60.0f, 40.0f, 60.0f, 20.0f, 80.0f};
constexpr adj::Rgb kDefaultTint = {225.0f / 255.0f, 211.0f / 255.0f, 179.0f / 255.0f};
// Four angles in degrees per range, used where the block has no record for it. A row's last two
// angles are the next row's first two, so neighbours overlap: 15 to 45 closes the first row and
// opens the second. The first row goes negative to stay ascending across 0.
constexpr std::array<std::array<float, 4>, 6> kHueBounds = {{{-45, -15, 15, 45},
                                                             {15, 45, 75, 105},
                                                             {75, 105, 135, 165},
                                                             {135, 165, 195, 225},
                                                             {195, 225, 255, 285},
                                                             {255, 285, 315, 345}}};

// A versioned descriptor at the start of the bytes; what follows it is not looked at.
std::optional<psd::Descriptor> versioned(Span bytes) {
  auto d = psd::VersionedDescriptor::parse_prefix(bytes);
  if (!d) return std::nullopt;
  return std::move(d->first.descriptor);
}

std::optional<float> number(blocks::Items items, std::string_view key) {
  const auto n = blocks::num(blocks::get(items, key));
  if (!n) return std::nullopt;
  return static_cast<float>(*n);
}

// The descriptor wins when it holds both numbers. If it is absent, unreadable or lacks either one,
// the two signed words of the short block are used and the legacy flag is set.
std::optional<A> brightness(Span bytes, std::optional<Span> cged) {
  if (cged) {
    if (const auto d = versioned(*cged)) {
      const auto b = number(d->items, "Brgh");
      const auto c = number(d->items, "Cntr");
      if (b && c) return A{A::BrightnessContrast{*b, *c, blocks::bool_value(d->items, "useLegacy", false)}};
    }
  }
  if (bytes.size() < 4) return std::nullopt;
  return A{A::BrightnessContrast{static_cast<float>(i16_at(bytes, 0)), static_cast<float>(i16_at(bytes, 2)), true}};
}

// Reads ten bytes. The file stores both outputs before the gamma while the struct takes the gamma
// third, hence the jump to offset 8; a gamma word of 120 gives 1.2.
LevelsChannel levels_record(Span b, std::size_t at) {
  return {static_cast<float>(u16_at(b, at)) / 255.0f, static_cast<float>(u16_at(b, at + 2)) / 255.0f,
          static_cast<float>(u16_at(b, at + 8)) / 100.0f, static_cast<float>(u16_at(b, at + 4)) / 255.0f,
          static_cast<float>(u16_at(b, at + 6)) / 255.0f};
}

// Two leading bytes and four ten-byte records make the 42 required. The fifth record is optional,
// and mode_rules keeps it for CMYK alone.
std::optional<A> levels(Span bytes) {
  if (bytes.size() < 42) return std::nullopt;
  A::Levels l;
  l.master = levels_record(bytes, 2);
  for (std::size_t k = 0; k < 3; ++k) l.per_channel[k] = levels_record(bytes, 12 + 10 * k);
  if (bytes.size() >= 52) l.black = levels_record(bytes, 42);
  return A{l};
}

std::optional<A> exposure(Span bytes) {
  if (bytes.size() < 14) return std::nullopt;
  return A{A::Exposure{f32_at(bytes, 2), f32_at(bytes, 6), f32_at(bytes, 10)}};
}

std::optional<A> vibrance(Span bytes) {
  const auto d = versioned(bytes);
  if (!d) return std::nullopt;
  const auto get = [&](std::string_view key) { return std::clamp(number(d->items, key).value_or(0.0f), -100.0f, 100.0f); };
  return A{A::Vibrance{get("vibrance"), get("Strt")}};
}

// Two sets of overall values, for colorize at byte 4 and for plain use at 10, come before six
// 14-byte range records from 16. A missing range record leaves the default bounds in place, but a
// missing overall set fails the block.
std::optional<A> hue_saturation(Span bytes) {
  if (bytes.size() < 3) return std::nullopt;
  A::HueSaturation h;
  h.colorize = bytes[2] != 0;
  for (std::size_t k = 0; k < 6; ++k) {
    h.ranges[k].bounds = kHueBounds[k];
    const std::size_t at = 16 + 14 * k;
    if (at + 14 > bytes.size()) continue;
    for (std::size_t i = 0; i < 4; ++i) h.ranges[k].bounds[i] = static_cast<float>(i16_at(bytes, at + 2 * i));
    // The writer stores bounds modulo 360, so -45 comes back as 315; the raw four go through
    // canonical_bounds before the range is used.
    h.ranges[k].bounds = h.ranges[k].canonical_bounds();
    h.ranges[k].hue = static_cast<float>(i16_at(bytes, at + 8));
    h.ranges[k].saturation = static_cast<float>(i16_at(bytes, at + 10));
    h.ranges[k].lightness = static_cast<float>(i16_at(bytes, at + 12));
  }
  const std::size_t own = h.colorize ? 4 : 10;
  if (own + 6 > bytes.size()) return std::nullopt;
  h.hue = static_cast<float>(i16_at(bytes, own));
  h.saturation = static_cast<float>(i16_at(bytes, own + 2));
  h.lightness = static_cast<float>(i16_at(bytes, own + 4));
  return A{h};
}

float mixer_value(Span b, std::size_t at) {
  return static_cast<float>(std::clamp<std::int16_t>(i16_at(b, at), -200, 200)) / 100.0f;
}

// Takes four of a row's five words: the fourth, at offset 6, is left out and the fifth, at offset
// 8, moves into its place.
std::array<float, 4> mixer_row(Span b, std::size_t at) {
  return {mixer_value(b, at), mixer_value(b, at + 2), mixer_value(b, at + 4), mixer_value(b, at + 8)};
}

std::optional<A> channel_mixer(Span bytes, ModeClass mode) {
  if (bytes.size() < 2 || u16_at(bytes, 0) != 1 || bytes.size() < 6) return std::nullopt;
  A::ChannelMixer m;
  m.monochrome = u16_at(bytes, 2) != 0;
  if (bytes.size() < 14) return std::nullopt;
  m.matrix[0] = mixer_row(bytes, 4);
  // Monochrome needs the first row alone; a colour mix needs three, which end at byte 34.
  if (!m.monochrome && bytes.size() < 34) return std::nullopt;
  if (bytes.size() >= 24) m.matrix[1] = mixer_row(bytes, 14);
  if (bytes.size() >= 34) m.matrix[2] = mixer_row(bytes, 24);
  // CMYK has a fourth row and uses the word that mixer_row skips. If that word is 0 in the first
  // three rows and the fourth row passes black through unchanged, the full table adds nothing to
  // the matrix and stays unset.
  if (mode == 2 && !m.monochrome && bytes.size() >= 44) {
    std::array<std::array<float, 5>, 4> cmyk{};
    for (std::size_t r = 0; r < 4; ++r)
      for (std::size_t c = 0; c < 5; ++c) cmyk[r][c] = mixer_value(bytes, 4 + 10 * r + 2 * c);
    const bool plain = cmyk[0][3] == 0.0f && cmyk[1][3] == 0.0f && cmyk[2][3] == 0.0f &&
                       cmyk[3] == std::array<float, 5>{0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    if (!plain) m.cmyk = cmyk;
  }
  return A{m};
}

std::optional<A> posterize(Span bytes) {
  if (bytes.size() < 2) return std::nullopt;
  return A{A::Posterize{u16_at(bytes, 0)}};
}

std::optional<A> threshold(Span bytes) {
  if (bytes.size() < 2) return std::nullopt;
  return A{A::Threshold{static_cast<float>(u16_at(bytes, 0)) / 255.0f}};
}

// Nine rows of four signed words start at byte 12, so 12 + 72 gives the 84 required. Relative mode
// is stored as 0.
std::optional<A> selective_color(Span bytes) {
  if (bytes.size() < 84 || u16_at(bytes, 0) != 1) return std::nullopt;
  A::SelectiveColor s;
  s.relative = u16_at(bytes, 2) == 0;
  for (std::size_t k = 0; k < 9; ++k)
    for (std::size_t c = 0; c < 4; ++c) s.adjustments[k][c] = static_cast<float>(i16_at(bytes, 12 + 8 * k + 2 * c));
  return A{s};
}

// Keys come from the same table the writer uses. An unknown key and a failed read both end as
// nullopt, so parse treats them alike.
std::optional<A> dispatch(std::string_view key, Span bytes, std::optional<Span> cged, ModeClass mode) {
  if (key == adj::row_of<A::BrightnessContrast>().psd_key) return brightness(bytes, cged);
  if (key == adj::row_of<A::Levels>().psd_key) return levels(bytes);
  if (key == adj::row_of<A::Curves>().psd_key) return parse_curves(bytes);
  if (key == adj::row_of<A::Exposure>().psd_key) return exposure(bytes);
  if (key == adj::row_of<A::Vibrance>().psd_key) return vibrance(bytes);
  if (key == adj::row_of<A::HueSaturation>().psd_key) return hue_saturation(bytes);
  if (key == adj::row_of<A::ColorBalance>().psd_key) return parse_color_balance(bytes);
  if (key == adj::row_of<A::BlackWhite>().psd_key) return parse_black_white(bytes);
  if (key == adj::row_of<A::PhotoFilter>().psd_key) return parse_photo_filter(bytes);
  if (key == adj::row_of<A::ChannelMixer>().psd_key) return channel_mixer(bytes, mode);
  if (key == adj::row_of<A::ColorLookup>().psd_key) return parse_lookup(bytes);
  if (key == adj::row_of<A::Invert>().psd_key) return A{A::Invert{}};
  if (key == adj::row_of<A::Posterize>().psd_key) return posterize(bytes);
  if (key == adj::row_of<A::Threshold>().psd_key) return threshold(bytes);
  if (key == adj::row_of<A::GradientMap>().psd_key) return parse_gradient_map(bytes);
  if (key == adj::row_of<A::SelectiveColor>().psd_key) return selective_color(bytes);
  return std::nullopt;
}

bool is_identity(const Curve& c) { return c == identity_curve(); }

// Fits the channels to the mode after reading. CMYK returns early to keep its channels and black;
// grayscale repeats its first channel across the three; class 4 resets them to the identity, which
// leaves the master in effect.
void mode_rules(A& a, ModeClass mode) {
  if (auto* l = std::get_if<A::Levels>(&a.kind)) {
    if (mode == 2) {
      l->space = ToneSpace::Cmyk;
      return;
    }
    l->black = LevelsChannel::identity();
    if (mode == 1) l->per_channel[1] = l->per_channel[2] = l->per_channel[0];
    if (mode == 3) l->space = ToneSpace::Lab;
    if (mode >= 4) l->per_channel.fill(LevelsChannel::identity());
  } else if (auto* c = std::get_if<A::Curves>(&a.kind)) {
    if (mode == 2) {
      c->space = ToneSpace::Cmyk;
      if (c->black.size() < 2 || is_identity(c->black)) c->black.clear();
      return;
    }
    c->black.clear();
    if (mode == 1) c->per_channel[1] = c->per_channel[2] = c->per_channel[0];
    if (mode == 3) c->space = ToneSpace::Lab;
    if (mode >= 4) c->per_channel.fill(identity_curve());
  }
}

}  // namespace

// The numbers are compared directly in channel_mixer, mode_rules and parse, so renumbering a class
// means changing those too. Modes without a case share class 4.
ModeClass mode_class(ColorMode mode) {
  switch (mode) {
    case ColorMode::Rgb: return 0;
    case ColorMode::Grayscale: return 1;
    case ColorMode::Cmyk: return 2;
    case ColorMode::Lab: return 3;
    default: return 4;
  }
}

Adjustment unsupported(const blocks::BlockKey& key, std::span<const std::uint8_t> bytes) {
  return A{A::Unsupported{corvanthel_base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(key.data()), 4)),
                          std::vector<std::uint8_t>(bytes.begin(), bytes.end())}};
}

Adjustment parse(const blocks::BlockKey& key, std::span<const std::uint8_t> bytes,
                 std::optional<std::span<const std::uint8_t>> cged, ModeClass mode) {
  const std::string_view k(reinterpret_cast<const char*>(key.data()), 4);
  // mixer_row drops the fourth word of a row (bytes 10, 20, 30 and so on). In class 4 a nonzero
  // value there would be lost, so the block is kept raw.
  if (k == "mixr" && mode == 4 && bytes.size() >= 12)
    for (std::size_t at = 10; at + 2 <= bytes.size(); at += 10)
      if (bytes[at] != 0 || bytes[at + 1] != 0) return unsupported(key, bytes);
  auto read = dispatch(k, bytes, cged, mode);
  if (!read) return unsupported(key, bytes);
  mode_rules(*read, mode);
  return std::move(*read);
}

// Bit i of the word at byte 3 says that curve i is present, in ascending order: 0 is the master, 1
// to 3 the channels, 4 the black. A value of 15 thus reads four curves and leaves the black at the
// identity it was filled with.
std::optional<Adjustment> parse_curves(std::span<const std::uint8_t> bytes) {
  if (bytes.size() <= 2) return std::nullopt;
  const std::uint16_t version = u16_at(bytes, 1);
  if ((version != 1 && version != 4) || bytes.size() <= 6) return std::nullopt;
  const std::uint32_t set = u32_at(bytes, 3);
  std::array<Curve, 5> slots;
  slots.fill(identity_curve());
  std::size_t p = 7;
  for (std::uint32_t i = 0; i < 32; ++i) {
    if (!((set >> i) & 1u)) continue;
    if (p + 2 > bytes.size()) return std::nullopt;
    const std::size_t count = u16_at(bytes, p);
    p += 2;
    if (count * 4 > bytes.size() - p) return std::nullopt;
    // Curves beyond the fifth are still measured and stepped over, so that the position is right
    // for the next one.
    if (i < 5) {
      Curve c;
      c.reserve(count);
      // The file puts the output before the input; the point takes the input first.
      for (std::size_t k = 0; k < count; ++k)
        c.push_back({static_cast<float>(u16_at(bytes, p + 4 * k + 2)) / 255.0f,
                     static_cast<float>(u16_at(bytes, p + 4 * k)) / 255.0f});
      slots[i] = std::move(c);
    }
    p += 4 * count;
  }
  A::Curves c;
  c.master = std::move(slots[0]);
  for (std::size_t k = 0; k < 3; ++k) c.per_channel[k] = std::move(slots[k + 1]);
  c.black = std::move(slots[4]);
  return A{std::move(c)};
}

std::optional<std::string> desc_text(blocks::Items items) {
  for (std::string_view key : {"LUT3DFileName", "NM  "}) {
    const Value* v = blocks::get(items, key);
    if (const auto* t = v ? v->as<Value::Text>() : nullptr) return t->text.to_string_lossy();
  }
  return std::nullopt;
}

std::optional<Adjustment> parse_lookup(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2 || u16_at(bytes, 0) != 1) return std::nullopt;
  const auto d = versioned(bytes.subspan(2));
  if (!d) return std::nullopt;
  const Value* data = blocks::get(d->items, "LUT3DFileData");
  const auto* raw = data ? data->as<Value::RawData>() : nullptr;
  if (!raw || raw->bytes.empty()) return std::nullopt;
  // A made-up file name whose extension carries the format to the table parser, with cube assumed
  // when the descriptor names no other. The adjustment's own name comes from desc_text.
  std::string_view name = "x.cube";
  if (const Value* f = blocks::get(d->items, "LUTFormat")) {
    if (const auto* e = f->as<Value::Enum>(); e && e->value.form == psd::Id::Form::Name) {
      if (e->value.matches("LUTFormatLOOK")) name = "x.look";
      if (e->value.matches("LUTFormat3DL")) name = "x.3dl";
    }
  }
  auto lut = corvanthel_cms::lutfile::parse(name, raw->bytes);
  if (!lut) return std::nullopt;
  A::ColorLookup c;
  c.name = desc_text(d->items).value_or(std::string());
  c.size = static_cast<std::uint32_t>(lut->size);
  c.lut = std::make_shared<const std::vector<float>>(std::move(lut->data));
  c.dither = blocks::bool_value(d->items, "Dthr", false);
  return A{std::move(c)};
}

// Weights default one by one when their key is missing. The tint stays unset unless useTint is a
// true Boolean; it then starts at the default colour and keeps it if the stored colour cannot be
// read.
std::optional<Adjustment> parse_black_white(std::span<const std::uint8_t> bytes) {
  const auto d = versioned(bytes);
  if (!d) return std::nullopt;
  A::BlackWhite bw;
  constexpr std::array<std::string_view, 6> kKeys = {"Rd  ", "Yllw", "Grn ", "Cyn ", "Bl  ", "Mgnt"};
  for (std::size_t k = 0; k < 6; ++k) {
    const auto n = number(d->items, kKeys[k]);
    bw.weights[k] = n ? std::clamp(*n, -200.0f, 300.0f) : kBwWeights[k];
  }
  const Value* use = blocks::get(d->items, "useTint");
  const auto* flag = use ? use->as<Value::Boolean>() : nullptr;
  if (!flag || !flag->value) return A{bw};
  bw.tint = kDefaultTint;
  const psd::Descriptor* tint = blocks::object_value(d->items, "tintColor");
  if (!tint) return A{bw};
  // Plain RGB components run from 0 to 255, so 225 gives about 0.882, and the three have to be
  // present together. The redFloat form and other colour classes go through color_from_desc.
  if (tint->class_id.matches("RGBC") && !blocks::get(tint->items, "redFloat")) {
    std::array<std::optional<double>, 3> c = {blocks::num(blocks::get(tint->items, "Rd  ")),
                                              blocks::num(blocks::get(tint->items, "Grn ")),
                                              blocks::num(blocks::get(tint->items, "Bl  "))};
    if (c[0] && c[1] && c[2])
      for (std::size_t k = 0; k < 3; ++k) (*bw.tint)[k] = static_cast<float>(std::clamp(*c[k] / 255.0, 0.0, 1.0));
  } else if (const auto color = blocks::color_from_desc(*tint)) {
    const auto rgb = color->to_rgb();
    for (std::size_t k = 0; k < 3; ++k) (*bw.tint)[k] = std::clamp(rgb[k], 0.0f, 1.0f);
  }
  return A{bw};
}

std::optional<Adjustment> parse_photo_filter(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2) return std::nullopt;
  const std::uint16_t version = u16_at(bytes, 0);
  adj::Rgb rgb{};
  std::size_t tail = 0;
  if (version == 2) {
    if (bytes.size() < 12) return std::nullopt;
    const std::uint16_t space = u16_at(bytes, 2);
    // psd_color handles these four spaces, which is why its result is dereferenced below without a
    // test. A space added here has to be supported there as well.
    if (space != 0 && space != 2 && space != 7 && space != 8) return std::nullopt;
    const auto color =
        psd_color(space, {u16_at(bytes, 4), u16_at(bytes, 6), u16_at(bytes, 8), u16_at(bytes, 10)});
    rgb = color->to_rgb();
    tail = 12;
  } else if (version == 3) {
    if (bytes.size() < 14) return std::nullopt;
    const float x = static_cast<float>(u32_at(bytes, 2)) / 32768.0f;
    const float y = static_cast<float>(u32_at(bytes, 6)) / 32768.0f;
    const float z = static_cast<float>(u32_at(bytes, 10)) / 32768.0f;
    if (x > 2.0f || y > 2.0f || z > 2.0f) return std::nullopt;
    const float xd = x * 0.96422f, zd = z * 0.82521f;
    // Converts to linear sRGB; x = y = z = 1 comes out at about 1.0 in all three components.
    const std::array<float, 3> lin = {3.133856f * xd - 1.616867f * y - 0.490615f * zd,
                                      -0.978768f * xd + 1.916142f * y + 0.033454f * zd,
                                      0.071945f * xd - 0.228991f * y + 1.405243f * zd};
    for (std::size_t k = 0; k < 3; ++k) {
      const float v = std::clamp(lin[k], 0.0f, 1.0f);
      // The sRGB curve is linear up to 0.0031308 and a power above it, so 1.0 stays 1.0.
      rgb[k] = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
    }
    tail = 14;
  } else {
    return std::nullopt;
  }
  // Both versions end with a four-byte density in percent and a flag byte, five bytes past the
  // colour; 25 gives 0.25.
  if (bytes.size() < tail + 5) return std::nullopt;
  A::PhotoFilter p;
  for (std::size_t k = 0; k < 3; ++k) p.color[k] = std::clamp(rgb[k], 0.0f, 1.0f);
  p.density = std::min(static_cast<float>(u32_at(bytes, tail)) / 100.0f, 1.0f);
  p.preserve_luminosity = bytes[tail + 4] != 0;
  return A{p};
}

// Nine signed words, three per tone in the order shadows, midtones, highlights, and a flag byte at
// 18 make the 19 required. v takes a word index, not a byte offset.
std::optional<Adjustment> parse_color_balance(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 19) return std::nullopt;
  A::ColorBalance c;
  const auto v = [&](std::size_t k) { return static_cast<float>(std::clamp<std::int16_t>(i16_at(bytes, 2 * k), -100, 100)); };
  for (std::size_t k = 0; k < 3; ++k) {
    c.shadows[k] = v(k);
    c.midtones[k] = v(3 + k);
    c.highlights[k] = v(6 + k);
  }
  c.preserve_luminosity = bytes[18] != 0;
  return A{c};
}

}  // namespace corvanthel_io::adjust_map
