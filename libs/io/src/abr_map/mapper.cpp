// Brush-preset descriptors of ABR libraries mapped onto brush settings.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "corvanthel_base/sample_coding.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_io/abr_map.hpp"

namespace corvanthel_io::abr_map {
namespace {

namespace psd = corvanthel_psd;
namespace brush = corvanthel_paint::brush;
using psd::Value;
using Items = blocks::Items;

// Top-level preset keys that do not count as ignored. Being listed does not mean being applied:
// "brushGroup", "interpretation" and "useLegacy" are here, yet nothing in the mapping reads them.
constexpr std::string_view kKnownKeys[] = {
    "Nm  ", "Brsh", "useTipDynamics", "flipX", "flipY", "brushProjection", "minimumDiameter", "minimumRoundness",
    "tiltScale", "szVr", "angleDynamics", "roundnessDynamics", "useScatter", "Spcn", "Cnt ", "bothAxes",
    "countDynamics", "scatterDynamics", "dualBrush", "brushGroup", "useTexture", "TxtC", "interpretation",
    "textureBlendMode", "textureDepth", "minimumDepth", "textureDepthDynamics", "Txtr", "textureScale", "InvT",
    "protectTexture", "textureBrightness", "textureContrast", "usePaintDynamics", "prVr", "opVr", "wtVr", "mxVr",
    "useColorDynamics", "clVr", "H   ", "Strt", "Brgh", "purity", "colorDynamicsPerTip", "Wtdg", "Nose", "Rpt ",
    "useLegacy", "useBrushPose", "overridePoseAngle", "overridePoseTiltX", "overridePoseTiltY",
    "overridePosePressure", "brushPosePressure", "brushPoseTiltX", "brushPoseTiltY", "brushPoseAngle",
    "toolOptions"};
// Adding or removing a key means changing this count as well.
static_assert(std::size(kKnownKeys) == 59);

// A number: Double, UnitFloat (any unit), Integer or LargeInteger, finite.
std::optional<double> number(Items items, std::string_view key) {
  const Value* v = blocks::get(items, key);
  if (!v) return std::nullopt;
  std::optional<double> n = blocks::num(v);
  if (const auto* l = v->as<Value::LargeInteger>()) n = static_cast<double>(l->value);
  // The callers clamp the result and cast some of it to integers; a NaN would pass the clamp and
  // make such a cast undefined.
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

// Three outcomes: true, false, or nothing when the key is absent or not a boolean. Callers whose
// default is true rely on telling absent from false.
std::optional<bool> flag(Items items, std::string_view key) {
  const Value* v = blocks::get(items, key);
  const auto* b = v ? v->as<Value::Boolean>() : nullptr;
  if (!b) return std::nullopt;
  return b->value;
}

bool is_on(Items items, std::string_view key) { return flag(items, key).value_or(false); }

// Divides first and clamps after, so `lo` and `hi` are in the units of the result: 250 with scale
// 100 and range 0 to 1 gives 1. The default is returned as it is, neither scaled nor clamped.
float clamped(std::optional<double> v, double scale, double lo, double hi, float def) {
  return v ? static_cast<float>(std::clamp(*v / scale, lo, hi)) : def;
}

// The fraction is cut off after the clamp: 3.7 gives 3, 40 gives 16, and a missing or zero count
// gives 1.
std::uint32_t count_of(Items items, std::string_view key) {
  const auto v = number(items, key);
  return v ? static_cast<std::uint32_t>(std::clamp(*v, 1.0, 16.0)) : 1u;
}

// The coverage values as a 16-bit tile.
corvanthel_paint::tile::GrayTile tile_of(const Fitted& f) {
  corvanthel_paint::tile::GrayTile t;
  t.width = f.width;
  t.height = f.height;
  std::vector<std::uint16_t>& samples = t.samples.edit();
  // Sized and zeroed up front, so a value list shorter than the tile leaves zero codes at the end
  // and the tile still has width × height samples.
  samples.resize(static_cast<std::size_t>(f.width) * f.height, 0);
  for (std::size_t i = 0; i < samples.size() && i < f.values.size(); ++i)
    samples[i] = corvanthel_base::encode_u16(f.values[i]);
  return t;
}

// The tile of a sample that needs no reduction: the codes `tile_of` gives for the sample's unit
// values, without the working copy in floats (a tip of 2500 × 2500 would hold 25 MB of them).
corvanthel_paint::tile::GrayTile unreduced_tile(const psd::AbrSample& sample) {
  corvanthel_paint::tile::GrayTile t;
  t.width = sample.width;
  t.height = sample.height;
  const std::size_t total = static_cast<std::size_t>(sample.width) * sample.height;
  const auto& data = sample.data;
  // Written once: filled as read, then padded with zero codes where the sample is short.
  std::vector<std::uint16_t>& samples = t.samples.edit();
  samples.reserve(total);
  if (sample.depth == 16) {
    // Limits the loop to whole samples that are present: 7 bytes hold 3 samples, and the odd byte
    // is not read.
    const std::size_t n = std::min(total, data.size() / 2);
    // Samples are stored high byte first: the bytes 0x12 0x34 read as 0x1234.
    for (std::size_t i = 0; i < n; ++i)
      samples.push_back(corvanthel_base::encode_u16(
          static_cast<float>(data[2 * i] << 8 | data[2 * i + 1]) / 65535.0f));
  } else {
    // There are just 256 possible inputs, so each code is computed once, on first use, and then
    // looked up per pixel. Depths other than 16 come through here, read as one byte per sample.
    static const std::array<std::uint16_t, 256> kCodes = [] {
      std::array<std::uint16_t, 256> codes{};
      for (std::size_t b = 0; b < 256; ++b)
        codes[b] = corvanthel_base::encode_u16(static_cast<float>(b) / 255.0f);
      return codes;
    }();
    const std::size_t n = std::min(total, data.size());
    for (std::size_t i = 0; i < n; ++i) samples.push_back(kCodes[data[i]]);
  }
  samples.resize(total, 0);
  return t;
}

// An embedded pattern as gray values in 0..1; nothing when it cannot be converted.
std::optional<std::vector<float>> pattern_gray(const psd::PsdPattern& p) {
  const std::size_t n = static_cast<std::size_t>(p.width) * p.height;
  if (n == 0) return std::nullopt;
  switch (p.mode) {
    case 3: {
      const auto r = pattern_tile(p, n, 0), g = pattern_tile(p, n, 1), b = pattern_tile(p, n, 2);
      // A channel that is absent or too short rejects the whole pattern rather than being taken as
      // black.
      if (!r || !g || !b) return std::nullopt;
      std::vector<float> out(n);
      for (std::size_t i = 0; i < n; ++i) out[i] = 0.299f * (*r)[i] + 0.587f * (*g)[i] + 0.114f * (*b)[i];
      return out;
    }
    case 4: {
      const auto c = pattern_tile(p, n, 0), k = pattern_tile(p, n, 3);
      if (!c || !k) return std::nullopt;
      std::vector<float> out(n);
      for (std::size_t i = 0; i < n; ++i) out[i] = std::clamp((*c)[i] * (*k)[i], 0.0f, 1.0f);
      return out;
    }
    case 2: {
      // The mode needs both its table and an index plane; with either absent the pattern is
      // refused.
      if (!p.color_table || p.planes.empty()) return std::nullopt;
      const auto& table = *p.color_table;
      const auto& index = p.planes[0];
      // Entries past the end of the table read as 0, so a truncated table darkens some pixels but
      // causes no read out of range.
      const auto component = [&](std::size_t at) { return at < table.size() ? static_cast<float>(table[at]) : 0.0f; };
      std::vector<float> out(n);
      for (std::size_t i = 0; i < n; ++i) {
        // The table holds three components side by side per entry, so index 5 reads positions 15,
        // 16 and 17. Pixels missing from a short plane use entry 0.
        const std::size_t e = 3 * std::size_t{i < index.size() ? index[i] : std::uint8_t{0}};
        out[i] = (0.299f * component(e) + 0.587f * component(e + 1) + 0.114f * component(e + 2)) / 255.0f;
      }
      return out;
    }
    // Any other mode takes its first plane as the gray values.
    default: return pattern_tile(p, n, 0);
  }
}

}  // namespace

// The common base of legacy, sampled and descriptor brushes. Pressure is switched off here, so it
// affects size or opacity only where the file's own settings ask for it.
BrushSettings starting_brush() {
  BrushSettings b;
  b.tip = brush::Round{};
  b.spacing = 0.25f;
  b.pressure_size = false;
  b.pressure_opacity = false;
  return b;
}

std::optional<std::string> enum_value(Items items, std::string_view key) { return blocks::enum_of(items, key); }

// Names are compared exactly, including case, and two spellings lead to Height. A missing or
// unknown name gives nothing, which the callers turn into Multiply.
std::optional<MaskMode> mask_mode(const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  static constexpr std::pair<std::string_view, MaskMode> kModes[] = {
      {"Mltp", MaskMode::Multiply},     {"Sbtr", MaskMode::Subtract},         {"Drkn", MaskMode::Darken},
      {"Ovrl", MaskMode::Overlay},      {"CDdg", MaskMode::ColorDodge},       {"CBrn", MaskMode::ColorBurn},
      {"Hght", MaskMode::Height},       {"height", MaskMode::Height},         {"hardMix", MaskMode::HardMix},
      {"linearBurn", MaskMode::LinearBurn}, {"linearHeight", MaskMode::LinearHeight}};
  for (const auto& [name, mode] : kModes)
    if (*id == name) return mode;
  return std::nullopt;
}

std::optional<std::vector<float>> pattern_tile(const psd::PsdPattern& p, std::size_t samples, std::size_t channel) {
  if (channel >= p.planes.size()) return std::nullopt;
  const psd::Bytes& plane = p.planes[channel];
  // Bytes per sample: one at depth 8, two at 16, and four for any other depth, which is read as
  // 32-bit float.
  const std::size_t width = p.depth == 8 ? 1 : (p.depth == 16 ? 2 : 4);
  // Dividing the plane size, instead of multiplying the sample count, keeps the test free of
  // overflow. Past this point each read of `width` bytes lies inside the plane.
  if (plane.size() / width < samples) return std::nullopt;
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    const std::uint8_t* s = plane.data() + i * width;
    if (width == 1) {
      out[i] = static_cast<float>(s[0]) / 255.0f;
    } else if (width == 2) {
      out[i] = static_cast<float>((s[0] << 8) | s[1]) / 65535.0f;
    } else {
      // The value is put together from its bytes, highest first, so the result does not depend on
      // the byte order of the machine. The bits are then copied into the float, as a pointer cast
      // would break the aliasing rules.
      const std::uint32_t bits = (std::uint32_t{s[0]} << 24) | (std::uint32_t{s[1]} << 16) |
                                 (std::uint32_t{s[2]} << 8) | std::uint32_t{s[3]};
      float f;
      std::memcpy(&f, &bits, 4);
      // NaN needs its own case because `std::clamp` would return it unchanged; infinities end up
      // at 0 or 1.
      out[i] = std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
    }
  }
  return out;
}

// Shrinks by averaging boxes of source pixels, keeping the proportions: 5000 × 3000 with a limit
// of 2500 has a factor of 2 and becomes 2500 × 1500. Input within the limit is handed back
// untouched. `limit` must be at least 1, as it is both divisor and upper bound.
Fitted fit(std::uint32_t width, std::uint32_t height, std::vector<float> values, std::uint32_t limit) {
  if (width <= limit && height <= limit) return {width, height, std::move(values)};
  const float f = std::max(static_cast<float>(std::max(width, height)) / static_cast<float>(limit), 1.0f);
  const auto side = [&](std::uint32_t s) {
    // The lower bound keeps thin shapes alive: 10000 × 1 with a limit of 2500 has a factor of 4,
    // and the short side of 0.25 would otherwise round to 0.
    return static_cast<std::uint32_t>(std::clamp(std::round(static_cast<float>(s) / f), 1.0f, static_cast<float>(limit)));
  };
  const std::uint64_t w = width, h = height, nw = side(width), nh = side(height);
  // The source range of output index `i`. Going from 5 to 2 gives 0 to 2 and 2 to 5, so neighbours
  // meet without gaps. The `a + 1` keeps a range from being empty, and the cap keeps it inside the
  // source.
  const auto span_of = [](std::uint64_t i, std::uint64_t from, std::uint64_t to) {
    const std::uint64_t a = i * from / to;
    const std::uint64_t b = std::min(std::max((i + 1) * from / to, a + 1), from);
    return std::pair{a, b};
  };
  Fitted out{static_cast<std::uint32_t>(nw), static_cast<std::uint32_t>(nh), {}};
  out.values.resize(nw * nh, 0.0f);
  for (std::uint64_t j = 0; j < nh; ++j) {
    const auto [y0, y1] = span_of(j, h, nh);
    for (std::uint64_t i = 0; i < nw; ++i) {
      const auto [x0, x1] = span_of(i, w, nw);
      double sum = 0.0;
      std::uint64_t n = 0;
      for (std::uint64_t y = y0; y < y1; ++y)
        for (std::uint64_t x = x0; x < x1; ++x)
          if (const std::uint64_t at = y * w + x; at < values.size()) sum += values[at], ++n;
      out.values[j * nw + i] = n ? static_cast<float>(sum / static_cast<double>(n)) : 0.0f;
    }
  }
  return out;
}

// The second member is the longer side of the sample before any reduction. A 5000 × 3000 tip
// stored as 2500 × 1500 therefore still reports 5000, and the brush keeps its size.
SampledTip Mapper::tip(const AbrSample& sample) {
  if (sample.width <= kTipLimit && sample.height <= kTipLimit)
    return {unreduced_tile(sample), std::max(sample.width, sample.height)};
  Fitted f = fit(sample.width, sample.height, sample.to_unit(), kTipLimit);
  if (f.width != sample.width || f.height != sample.height) notices.insert("tips larger than 2500 px were downsampled");
  return {tile_of(f), std::max(sample.width, sample.height)};
}

// Sorts a tip into three cases: not sampled, sampled and found, or sampled with its data absent.
// The callers treat the last case differently: `preset` gives up the brush, `dual_brush` carries
// on with a notice.
TipRead Mapper::tip_shape(const Descriptor& tip_desc) {
  const Value* data = blocks::get(tip_desc.items, "sampledData");
  if (!tip_desc.class_id.matches("sampledBrush") && !data) return NotSampled{};
  const auto* text = data ? data->as<Value::Text>() : nullptr;
  const std::string id = text ? text->text.to_string_lossy() : std::string();
  const auto& samples = file_.samples;
  const auto it = std::find_if(samples.begin(), samples.end(), [&](const AbrSample& s) {
    return std::string_view(reinterpret_cast<const char*>(s.name.data()), s.name.size()) == id;
  });
  if (it != samples.end()) return tip(*it);
  // With a single sample in the file there is no doubt which one is meant, so an identifier that
  // does not match is tolerated.
  if (samples.size() == 1) return tip(samples.front());
  return MissingSample{};
}

// A missing descriptor gives a default `Dynamic`, so callers can pass the lookup result on without
// testing it.
Dynamic Mapper::dynamic(const Descriptor* desc) {
  Dynamic d;
  if (!desc) return d;
  const Items items = desc->items;
  using brush::Control;
  // "bVTy" 1 to 8 choose the control; 7, the initial rotation, has no control of its own.
  static constexpr Control kControls[] = {Control::Off,         Control::Fade,     Control::PenPressure,
                                          Control::PenTilt,     Control::StylusWheel, Control::InitialDirection,
                                          Control::Direction,   Control::Rotation, Control::Rotation};
  const double kind = number(items, "bVTy").value_or(0.0);
  // Indexes the table only with whole numbers from 1 to 8; 0, 2.5 or 9 leave the default control
  // in place.
  if (kind >= 1.0 && kind <= 8.0 && kind == std::floor(kind)) {
    d.control = kControls[static_cast<std::size_t>(kind)];
    if (kind == 7.0) notices.insert("\"Initial Rotation\" control mapped to Rotation");
  }
  // Jitter has a lower bound but no upper one: 150 becomes 1.5.
  if (const auto j = number(items, "jitter")) d.jitter = static_cast<float>(std::max(*j / 100.0, 0.0));
  if (const auto f = number(items, "fStp")) d.fade_steps = static_cast<std::uint32_t>(std::clamp(*f, 1.0, 9999.0));
  d.minimum = clamped(number(items, "Mnm "), 100.0, 0.0, 1.0, 0.0f);
  return d;
}

// Returns nothing in one case, when the main tip's sample is missing. Each group of dynamics is
// read only if its switch is on, so values stored under a switched-off group have no effect.
std::optional<BrushSettings> Mapper::preset(Items items) {
  // Runs before the tip is read, so unknown keys are recorded even for a preset that is then
  // dropped. Keys inside nested descriptors are not checked.
  for (const auto& [key, value] : items) {
    const std::string_view text(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size());
    if (std::find(std::begin(kKnownKeys), std::end(kKnownKeys), text) == std::end(kKnownKeys))
      ignored.insert(corvanthel_base::utf8_lossy(text));
  }
  BrushSettings b = starting_brush();

  // The tip.
  if (const Descriptor* tip = blocks::object_value(items, "Brsh")) {
    std::optional<std::uint32_t> natural;
    const TipRead read = tip_shape(*tip);
    if (std::holds_alternative<MissingSample>(read)) return std::nullopt;
    if (const auto* s = std::get_if<SampledTip>(&read)) {
      b.tip = s->tip;
      natural = s->natural;
    }
    const Items t = tip->items;
    // A stored diameter is held between 1 and 5000. Without one, the sample's natural size is used
    // unclamped, or 20 for a tip that is not sampled.
    b.size = clamped(number(t, "Dmtr"), 1.0, 1.0, 5000.0, natural ? static_cast<float>(*natural) : 20.0f);
    b.hardness = clamped(number(t, "Hrdn"), 100.0, 0.0, 1.0, 1.0f);
    b.angle = static_cast<float>(number(t, "Angl").value_or(0.0));
    b.roundness = clamped(number(t, "Rndn"), 100.0, 0.01, 1.0, 1.0f);
    b.spacing = clamped(number(t, "Spcn"), 100.0, 0.01, 10.0, 0.25f);
    // Spacing counts as enabled unless the tip says false outright.
    b.spacing_enabled = flag(t, "Intr").value_or(true);
    b.flip_x = is_on(t, "flipX");
    b.flip_y = is_on(t, "flipY");
  }

  // Shape dynamics.
  if (is_on(items, "useTipDynamics")) {
    auto& sd = b.shape_dynamics;
    sd.enabled = true;
    sd.size = dynamic(blocks::object_value(items, "szVr"));
    // Has to follow `dynamic`, which builds the whole value anew: the minimum stored at preset
    // level replaces the one from the nested "Mnm " key. Roundness below follows the same order.
    if (const auto m = number(items, "minimumDiameter")) sd.size.minimum = clamped(m, 100.0, 0.0, 1.0, 0.0f);
    sd.roundness = dynamic(blocks::object_value(items, "roundnessDynamics"));
    if (const auto m = number(items, "minimumRoundness")) sd.roundness.minimum = clamped(m, 100.0, 0.0, 1.0, 0.0f);
    sd.angle = dynamic(blocks::object_value(items, "angleDynamics"));
    // The same key names occur at two levels: in the tip descriptor they flip the tip itself, here
    // at preset level they turn on random flipping.
    sd.flip_x_jitter = is_on(items, "flipX");
    sd.flip_y_jitter = is_on(items, "flipY");
    sd.tilt_scale = clamped(number(items, "tiltScale"), 100.0, 0.0, 2.0, 0.0f);
    sd.brush_projection = is_on(items, "brushProjection");
  }

  // Scattering.
  if (is_on(items, "useScatter")) {
    auto& sc = b.scattering;
    sc.enabled = true;
    sc.scatter = dynamic(blocks::object_value(items, "scatterDynamics"));
    sc.both_axes = is_on(items, "bothAxes");
    sc.count = count_of(items, "Cnt ");
    sc.count_jitter = dynamic(blocks::object_value(items, "countDynamics"));
  }

  texture(items, b);

  // These four switches are read whether or not the texture or another group is enabled.
  b.protect_texture = is_on(items, "protectTexture");
  b.noise = is_on(items, "Nose");
  b.wet_edges = is_on(items, "Wtdg");
  b.build_up = is_on(items, "Rpt ");

  dual_brush(items, b);

  // Colour dynamics.
  if (is_on(items, "useColorDynamics")) {
    auto& cd = b.color_dynamics;
    cd.enabled = true;
    cd.per_tip = flag(items, "colorDynamicsPerTip").value_or(true);
    cd.hue_jitter = clamped(number(items, "H   "), 100.0, 0.0, 1.0, 0.0f);
    cd.saturation_jitter = clamped(number(items, "Strt"), 100.0, 0.0, 1.0, 0.0f);
    cd.brightness_jitter = clamped(number(items, "Brgh"), 100.0, 0.0, 1.0, 0.0f);
    // Purity is signed, unlike the jitters above: -50 becomes -0.5.
    cd.purity = clamped(number(items, "purity"), 100.0, -1.0, 1.0, 0.0f);
    cd.fg_bg = dynamic(blocks::object_value(items, "clVr"));
  }

  // Transfer.
  if (is_on(items, "usePaintDynamics")) {
    auto& tr = b.transfer;
    tr.enabled = true;
    tr.opacity = dynamic(blocks::object_value(items, "opVr"));
    // "prVr" feeds the flow and "opVr" the opacity; the keys are easily swapped.
    tr.flow = dynamic(blocks::object_value(items, "prVr"));
    tr.wetness = dynamic(blocks::object_value(items, "wtVr"));
    tr.mix = dynamic(blocks::object_value(items, "mxVr"));
  }

  // Pose.
  if (is_on(items, "useBrushPose")) {
    auto& po = b.pose;
    po.enabled = true;
    const auto tilt = [&](std::string_view key) {
      const auto v = number(items, key);
      // Tilt is stored as a percentage of 90 degrees: 50 becomes 45, and -100 becomes -90.
      return v ? static_cast<float>(std::clamp(*v * 0.9, -90.0, 90.0)) : 0.0f;
    };
    po.tilt_x = tilt("brushPoseTiltX");
    po.tilt_y = tilt("brushPoseTiltY");
    if (const auto a = number(items, "brushPoseAngle")) {
      // `std::fmod` keeps the sign of its input, so negative angles are shifted into the positive
      // turn: -370 leaves -10, which becomes 350.
      double r = std::fmod(*a, 360.0);
      if (r < 0.0) r += 360.0;
      po.rotation = static_cast<float>(r);
    }
    po.pressure = clamped(number(items, "brushPosePressure"), 100.0, 0.0, 1.0, 1.0f);
    // The two tilt axes share one override, so either flag switches it on for both.
    po.override_tilt = is_on(items, "overridePoseTiltX") || is_on(items, "overridePoseTiltY");
    po.override_rotation = is_on(items, "overridePoseAngle");
    po.override_pressure = is_on(items, "overridePosePressure");
  }

  tool_options(items, b);
  return b;
}

// Texture.
void Mapper::texture(Items items, BrushSettings& b) {
  if (is_on(items, "useTexture")) {
    auto& tx = b.texture;
    tx.enabled = true;
    tx.each_tip = is_on(items, "TxtC");
    tx.invert = is_on(items, "InvT");
    tx.scale = clamped(number(items, "textureScale"), 100.0, 0.01, 10.0, 1.0f);
    // Brightness and contrast have divisors of their own: a brightness of 75 becomes 0.5, while a
    // contrast of 100 becomes 2 and -50 becomes -1.
    tx.brightness = clamped(number(items, "textureBrightness"), 150.0, -1.0, 1.0, 0.0f);
    tx.contrast = clamped(number(items, "textureContrast"), 50.0, -1.0, 2.0, 0.0f);
    tx.mode = mask_mode(enum_value(items, "textureBlendMode")).value_or(MaskMode::Multiply);
    tx.depth = clamped(number(items, "textureDepth"), 100.0, 0.0, 1.0, 1.0f);
    tx.depth_jitter = dynamic(blocks::object_value(items, "textureDepthDynamics"));
    if (const auto m = number(items, "minimumDepth")) tx.depth_jitter.minimum = clamped(m, 100.0, 0.0, 1.0, 0.0f);
    // Without a reference the texture stays enabled with no pattern set, and no notice is given.
    if (const Descriptor* ref = blocks::object_value(items, "Txtr")) {
      const auto text_of = [&](std::string_view key) {
        const Value* v = blocks::get(ref->items, key);
        const auto* t = v ? v->as<Value::Text>() : nullptr;
        return t ? t->text.to_string_lossy() : std::string();
      };
      const std::string id = text_of("Idnt"), name = text_of("Nm  ");
      const auto& patterns = file_.patterns;
      auto found = patterns.end();
      // The identifier is tried first, and the name only if that finds nothing, since two patterns
      // may share a name.
      if (!id.empty()) found = std::find_if(patterns.begin(), patterns.end(), [&](const auto& p) { return p.id == id; });
      if (found == patterns.end() && !name.empty())
        found = std::find_if(patterns.begin(), patterns.end(), [&](const auto& p) { return p.name == name; });
      std::optional<std::vector<float>> gray;
      if (found != patterns.end()) gray = pattern_gray(*found);
      // A pattern that was found but could not be converted takes the same path as one that was
      // not found: the texture stays on and a notice is added.
      if (gray)
        tx.pattern = tile_of(fit(found->width, found->height, std::move(*gray), kTextureLimit));
      else
        notices.insert("texture pattern \"" + (name.empty() ? id : name) +
                       "\" is not embedded in the file; a procedural paper texture stands in");
    }
  }
}

// Dual brush.
void Mapper::dual_brush(Items items, BrushSettings& b) {
  // Both the object and its own "useDualBrush" flag are needed; the presence of the object alone
  // does not enable the second tip.
  if (const Descriptor* dual = blocks::object_value(items, "dualBrush"); dual && is_on(dual->items, "useDualBrush")) {
    auto& db = b.dual_brush;
    db.enabled = true;
    if (const Descriptor* tip = blocks::object_value(dual->items, "Brsh")) {
      std::optional<std::uint32_t> natural;
      const TipRead read = tip_shape(*tip);
      // A missing second tip does not cost the preset: the tip is left at its default, and size,
      // hardness and the rest are still read below.
      if (std::holds_alternative<MissingSample>(read))
        notices.insert("a dual brush tip is missing from the file; a round tip stands in");
      if (const auto* s = std::get_if<SampledTip>(&read)) {
        db.tip = s->tip;
        natural = s->natural;
      }
      const Items t = tip->items;
      db.size = clamped(number(t, "Dmtr"), 1.0, 1.0, 5000.0, natural ? static_cast<float>(*natural) : 20.0f);
      db.hardness = clamped(number(t, "Hrdn"), 100.0, 0.0, 1.0, 1.0f);
      db.roundness = clamped(number(t, "Rndn"), 100.0, 0.01, 1.0, 1.0f);
      db.angle = static_cast<float>(number(t, "Angl").value_or(0.0));
      db.spacing = clamped(number(t, "Spcn"), 100.0, 0.01, 10.0, 0.25f);
    }
    const Items d = dual->items;
    db.mode = mask_mode(enum_value(d, "BlnM")).value_or(MaskMode::Multiply);
    db.flip = is_on(d, "Flip");
    // The spacing of the dual settings takes precedence over that of the tip, so it is read later;
    // when absent, the tip's value stays.
    if (const auto s = number(d, "Spcn")) db.spacing = clamped(s, 100.0, 0.01, 10.0, 0.25f);
    // Just the jitter of the scatter is kept; its control, fade and minimum are dropped.
    db.scatter = dynamic(blocks::object_value(d, "scatterDynamics")).jitter;
    db.both_axes = is_on(d, "bothAxes");
    db.count = count_of(d, "Cnt ");
  }
}

// Tool options: opacity, flow, pressure, smoothing and the mixer brush.
void Mapper::tool_options(Items items, BrushSettings& b) {
  const Descriptor* tool = blocks::object_value(items, "toolOptions");
  if (!tool) return;
  const Items t = tool->items;
  // Opacity and flow are replaced only when stored, while the two pressure switches below are
  // always assigned and become false when absent.
  if (const auto o = number(t, "Opct")) b.opacity = clamped(o, 100.0, 0.0, 1.0, 1.0f);
  if (const auto f = number(t, "flow")) b.flow = clamped(f, 100.0, 0.0, 1.0, 1.0f);
  b.pressure_size = is_on(t, "usePressureOverridesSize");
  b.pressure_opacity = is_on(t, "usePressureOverridesOpacity");
  // Compares with an explicit false, so a preset that has an amount but no "smoothing" flag still
  // gets the amount.
  if (flag(t, "smoothing") != std::optional<bool>(false))
    if (const auto s = number(t, "smoothingValue")) b.smoothing.amount = clamped(s, 100.0, 0.0, 1.0, 0.0f);
  if (const auto v = flag(t, "smoothingRadiusMode")) b.smoothing.pulled_string = *v;
  if (const auto v = flag(t, "smoothingCatchup")) b.smoothing.catch_up = *v;
  if (const auto v = flag(t, "smoothingCatchupAtEnd")) b.smoothing.catch_up_on_end = *v;
  if (const auto v = flag(t, "smoothingZoomCompensation")) b.smoothing.adjust_for_zoom = *v;
  // Returns the first key in the list that holds a usable number, so the order of the names is
  // their priority.
  const auto first_number = [&](std::initializer_list<std::string_view> keys) -> std::optional<double> {
    for (std::string_view k : keys)
      if (const auto v = number(t, k)) return v;
    return std::nullopt;
  };
  const auto wet = first_number({"wetness", "Wtns", "wet"});
  const auto load = first_number({"dryness", "load", "Ld  "});
  const auto mix = first_number({"mix", "mixRatio", "Mx  "});
  // The mixer is left at its defaults unless one of its own three values is stored. "flow" alone
  // is not enough, because it also sets the flow of the brush itself.
  if (wet || load || mix) {
    if (wet) b.mixer.wet = clamped(wet, 100.0, 0.0, 1.0, 0.5f);
    if (load) b.mixer.load = clamped(load, 100.0, 0.0, 1.0, 0.5f);
    if (mix) b.mixer.mix = clamped(mix, 100.0, 0.0, 1.0, 0.5f);
    if (const auto f = number(t, "flow")) b.mixer.flow = clamped(f, 100.0, 0.0, 1.0, 1.0f);
    for (std::string_view k : {"sampleMerged", "useAllLayers", "sampleAllLayers", "Mrgd"})
      if (const auto v = flag(t, k)) {
        b.mixer.sample_all_layers = *v;
        break;
      }
  }
  // Normal mode needs no notice, as leaving it unapplied changes nothing.
  if (const auto mode = enum_value(t, "Md  "); mode && *mode != "Nrml")
    notices.insert("tool blend modes stored with presets are not applied");
}

}  // namespace corvanthel_io::abr_map
