#include "corvanthel_compose/adjust.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <variant>

#include "adjust_kernels.hpp"
#include "corvanthel_base/simd_level.hpp"
#include "corvanthel_color/convert.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "huesat_lanes.hpp"
#include "tone_lanes.hpp"

namespace corvanthel_compose {

namespace adjust {
namespace {

using corvanthel_color::SampleType;
using corvanthel_doc::adjust::Adjustment;
using corvanthel_doc::adjust::CurvePoint;
using corvanthel_doc::adjust::LevelsChannel;
using corvanthel_doc::adjust::ToneSpace;
using namespace detail;

// Every pixel with alpha above 0.
template <class F>
void each_pixel(Buffer& buffer, F f) {
  for (Rgba& p : buffer.pixels)
    if (p[3] > 0.0f) f(p);
}

// The 4 x 4 ordered dither offset added to pixel n of the buffer.
float dither_offset(const Rect& rect, std::size_t n) {
  static constexpr int kBayer[4][4] = {
      {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  const std::int64_t w = std::max<std::int64_t>(std::int64_t(rect.x1) - rect.x0, 1);
  const std::int64_t c = static_cast<std::int64_t>(n % static_cast<std::size_t>(w));
  const std::int64_t r = static_cast<std::int64_t>(n / static_cast<std::size_t>(w));
  const int bx = static_cast<int>((rect.x0 + c) & 3);
  const int by = static_cast<int>((rect.y0 + r) & 3);
  return ((static_cast<float>(kBayer[by][bx]) + 0.5f) / 16.0f - 0.5f) / 255.0f;
}

using Stops = std::vector<std::pair<float, std::array<float, 3>>>;

std::array<float, 3> stop_colour(const Stops& stops, float t) {
  const std::size_t n = stops.size();
  if (n == 0) return {t, t, t};
  const auto it = std::lower_bound(stops.begin(), stops.end(), t,
                                   [](const auto& s, float v) { return s.first < v; });
  const std::size_t i = static_cast<std::size_t>(it - stops.begin());
  if (i == 0) return stops.front().second;
  if (i >= n) return stops.back().second;
  const auto& a = stops[i - 1];
  const auto& b = stops[i];
  const float f = b.first > a.first ? (t - a.first) / (b.first - a.first) : 0.0f;
  return {a.second[0] + (b.second[0] - a.second[0]) * f,
          a.second[1] + (b.second[1] - a.second[1]) * f,
          a.second[2] + (b.second[2] - a.second[2]) * f};
}

// The bits that decide the tone tables of a Levels or Curves record at a depth, in order.
void put_channel(std::vector<std::uint32_t>& out, const LevelsChannel& c) {
  for (const float v : {c.in_black, c.in_white, c.gamma, c.out_black, c.out_white})
    out.push_back(std::bit_cast<std::uint32_t>(v));
}
void put_points(std::vector<std::uint32_t>& out, const std::vector<CurvePoint>& points) {
  out.push_back(std::uint32_t(points.size()));
  for (const CurvePoint& p : points) {
    out.push_back(std::bit_cast<std::uint32_t>(p.input));
    out.push_back(std::bit_cast<std::uint32_t>(p.output));
  }
}
std::vector<std::uint32_t> tone_signature(const Adjustment& adjustment,
                                          std::optional<SampleType> depth) {
  std::vector<std::uint32_t> out{std::uint32_t(adjustment.kind.index()),
                                 depth ? std::uint32_t(*depth) + 1 : 0};
  if (const auto* lv = std::get_if<Adjustment::Levels>(&adjustment.kind)) {
    out.push_back(std::uint32_t(lv->space));
    put_channel(out, lv->master);
    for (const LevelsChannel& c : lv->per_channel) put_channel(out, c);
    put_channel(out, lv->black);
  } else if (const auto* cv = std::get_if<Adjustment::Curves>(&adjustment.kind)) {
    out.push_back(std::uint32_t(cv->space));
    put_points(out, cv->master);
    for (const auto& c : cv->per_channel) put_points(out, c);
    put_points(out, cv->black);
  }
  return out;
}

// The tone tables of a Levels or Curves record, kept for the last record seen on this thread: a
// render asks for the same layer's tables once per tile, and building them costs thousands of
// powers. Records are told apart bit for bit, so signed zeros and NaNs never share tables.
// The colour tables are also kept one after the other for the two-pixel form, each entry with
// the next beside it (empty when they are not all of 4096 entries).
struct KeptTone {
  std::vector<std::uint32_t> signature;
  std::array<ToneTable, 4> tables;
  std::vector<float> joined;
};
const KeptTone& kept_tone_luts(const Adjustment& adjustment, std::optional<SampleType> depth) {
  thread_local std::optional<KeptTone> kept;
  std::vector<std::uint32_t> signature = tone_signature(adjustment, depth);
  if (!kept || kept->signature != signature) {
    kept = KeptTone{std::move(signature), tone_luts_depth(adjustment, depth), {}};
    const auto& t = kept->tables;
    if (t[0].size() == 4096 && t[1].size() == 4096 && t[2].size() == 4096) {
      kept->joined.reserve(3 * 4096 * 2);
      for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t k = 0; k < 4096; ++k) {
          kept->joined.push_back(t[c][k]);
          kept->joined.push_back(t[c][std::min<std::size_t>(k + 1, 4095)]);
        }
    }
  }
  return *kept;
}

bool tone_lanes_usable() {
  return corvanthel_base::simd::level() >= corvanthel_base::simd::Level::Avx2;
}

// Levels or Curves tables applied in the tone space of the record.
void apply_tone(Buffer& buffer, const KeptTone& kept, ToneSpace space) {
  const std::array<ToneTable, 4>& t = kept.tables;
  switch (space) {
    case ToneSpace::Rgb: {
      std::size_t done = 0;
      if (!kept.joined.empty() && tone_lanes_usable() && !buffer.pixels.empty()) {
        detail::tone_tables_avx2(buffer.pixels.data()->data(), buffer.pixels.size(),
                                 kept.joined.data());
        done = buffer.pixels.size() & ~std::size_t{1};
      }
      for (std::size_t i = done; i < buffer.pixels.size(); ++i) {
        Rgba& p = buffer.pixels[i];
        if (p[3] > 0.0f)
          for (int c = 0; c < 3; ++c) p[c] = lerp_tone(t[std::size_t(c)], p[c]);
      }
      return;
    }
    case ToneSpace::Lab:
      each_pixel(buffer, [&](Rgba& p) {
        const auto lab = corvanthel_color::convert::srgb_to_lab(p[0], p[1], p[2]);
        const float n0 = lab[0] / 100.0f, n1 = (lab[1] + 128.0f) / 255.0f,
                    n2 = (lab[2] + 128.0f) / 255.0f;
        const float o0 = lerp_table(t[0], n0), o1 = lerp_table(t[1], n1), o2 = lerp_table(t[2], n2);
        if (o0 == n0 && o1 == n1 && o2 == n2) return;
        const auto p0 = corvanthel_color::convert::lab_to_srgb(100.0f * n0, 255.0f * n1 - 128.0f,
                                                               255.0f * n2 - 128.0f);
        const auto p1 = corvanthel_color::convert::lab_to_srgb(100.0f * o0, 255.0f * o1 - 128.0f,
                                                               255.0f * o2 - 128.0f);
        for (int c = 0; c < 3; ++c) p[c] = clamp01(p[c] + p1[std::size_t(c)] - p0[std::size_t(c)]);
      });
      return;
    case ToneSpace::Cmyk:
      // Ink-space tone tables are not applied yet.
      return;
  }
}

// The range tables of Hue/Saturation for `ranges`, kept for the last ranges seen on this thread:
// a render asks for the same layer's tables once per tile. Ranges are told apart bit for bit, so
// that signed zeros and NaNs never share tables made for other bits.
// The eight-pixel form reads them as entries of its own (`hue_range_entries`), kept with them.
struct RangeTables {
  std::array<corvanthel_doc::adjust::HueRange, 6> ranges;
  std::array<ToneTable, 3> tables;
  std::optional<HueRangeEntries> entries;
};
const RangeTables& range_tables(const std::array<corvanthel_doc::adjust::HueRange, 6>& ranges) {
  thread_local std::optional<RangeTables> kept;
  if (!kept || std::memcmp(&kept->ranges, &ranges, sizeof ranges) != 0) {
    kept = RangeTables{ranges, hue_range_tables(ranges), {}};
    const auto& t = kept->tables;
    if (t[0].size() == kToneSize && t[1].size() == kToneSize && t[2].size() == kToneSize)
      kept->entries = hue_range_entries(t[0].data(), t[1].data(), t[2].data());
  }
  return *kept;
}

// The master settings of a record as the kernels take them: its saturation factor, lightness and
// whether its ranges move any pixel (never with Colorize), with the range tables then.
struct HueSatMaster {
  float sM, mk, lM;
  bool ranged;
  const RangeTables* kept;
};
HueSatMaster hue_sat_master(const Adjustment::HueSaturation& a) {
  const float sM = std::max(a.saturation / 100.0f, -1.0f);
  const float mk = !std::isfinite(a.saturation) ? 1.0f
                   : sM <= 0.0f                 ? 1.0f + sM
                                                : 1.0f / (1.0f - std::min(sM, 0.999f));
  bool any_range = false;
  for (const auto& r : a.ranges)
    any_range |= r.hue != 0.0f || r.saturation != 0.0f || r.lightness != 0.0f;
  const bool ranged = !a.colorize && any_range;
  static const RangeTables kNoTables{};
  return {sM, mk, a.lightness / 100.0f, ranged, ranged ? &range_tables(a.ranges) : &kNoTables};
}

// Colorize, or hue, saturation and lightness shifts with their per-range deltas; with `mix`, each
// adjusted pixel mixed back into the one it came from (`hue_saturation_mixed`).
void hue_saturation_pass(const Adjustment::HueSaturation& a, Buffer& buffer,
                         std::optional<SampleType> depth, const HueSatMix* mix) {
  const HueSatMaster master = hue_sat_master(a);
  const float sM = master.sM, mk = master.mk, lM = master.lM;
  const float cs = std::min(std::abs(sM), 1.0f);
  const bool ranged = master.ranged;
  const RangeTables& kept = *master.kept;
  const std::array<ToneTable, 3>& rt = kept.tables;
  const bool is_float = depth == SampleType::F32;
  const auto one = [&](Rgba& p) {
    if (!(p[3] > 0.0f)) return;
    const float mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
    if (a.colorize) {
      const float light = std::clamp(lM, -1.0f, 1.0f);
      const float l = (mx + mn) / 2.0f;
      const float l2 = light > 0.0f ? l + (1.0f - l) * light : l * (1.0f + light);
      const auto c = hsl_rgb(wrap(a.hue, 360.0f) / 360.0f, cs, l2);
      for (std::size_t i = 0; i < 3; ++i) p[i] = clamp01_nan(c[i]);
      return;
    }
    // The colour's HSL once, for the range tables and for the shift.
    const auto hsl = to_hsl(p[0], p[1], p[2]);
    float dh = 0.0f, dl = 0.0f, K = mk;
    if (ranged) {
      const float r = range_hue(hsl[0]);
      const float cw = std::min(4.0f * (mx - mn), 1.0f);
      dh = cw * lerp_tone(rt[0], r);
      const float ds = cw * lerp_tone(rt[1], r);
      dl = cw * lerp_tone(rt[2], r);
      K = mk * (1.0f + std::max(ds, -1.0f));
    }
    const float sat = K - 1.0f > 0.0f ? 1.0f - 1.0f / K : std::max(K - 1.0f, -1.0f);
    const auto c = hue_saturation_hsl(hsl, is_float, ranged, a.hue + dh, sat,
                                      std::clamp(lM, -1.0f, 1.0f), std::clamp(dl, -1.0f, 1.0f));
    p = {c[0], c[1], c[2], p[3]};
  };
  // One pixel by the scalar kernel, mixed back into the buffer when asked, as mix_normal does.
  const auto pixel = [&](Rgba& d) {
    if (!mix) {
      one(d);
      return;
    }
    Rgba adjusted = d;
    one(adjusted);
    for (int c = 0; c < 3; ++c) d[c] += mix->k * (adjusted[c] - d[c]);
    if (mix->quantised)
      for (float& v : d) v = std::floor(v * mix->q + 0.5f) / mix->q;
  };
  std::size_t n = 0;
  const int level = hue_saturation_level();
  if (!a.colorize && level > 0 && (!ranged || kept.entries)) {
    const HueSatLanes lanes = hue_sat_lanes(mk, std::clamp(lM, -1.0f, 1.0f), a.hue, is_float,
                                            ranged ? &*kept.entries : nullptr);
    // Thirty-two at a time where the processor has AVX-512, then sixteen, then the group of
    // eight left over; a group that needs the scalar kernel tries again as two halves.
    Rgba* const px = buffer.pixels.data();
    const auto eight = [&](std::size_t at) {
      if (!hue_saturation8_avx2(px + at, lanes, mix))
        for (std::size_t i = at; i < at + 8; ++i) pixel(buffer.pixels[i]);
    };
    const auto sixteen = [&, wide = level > 1](std::size_t at) {
      if (!(wide ? hue_saturation16_avx512(px + at, lanes, mix)
                 : hue_saturation16_avx2(px + at, lanes, mix))) {
        eight(at);
        eight(at + 8);
      }
    };
    if (level > 1)
      for (; n + 32 <= buffer.pixels.size(); n += 32)
        if (!hue_saturation32_avx512(px + n, lanes, mix)) {
          sixteen(n);
          sixteen(n + 16);
        }
    for (; n + 16 <= buffer.pixels.size(); n += 16) sixteen(n);
    for (; n + 8 <= buffer.pixels.size(); n += 8) eight(n);
  }
  for (; n < buffer.pixels.size(); ++n) pixel(buffer.pixels[n]);
}

// One adjustment applied to the pixels of a buffer at a depth: one member per kind, sharing the
// buffer, the gamma of the kinds that work in linear light and the depth.
struct DepthPass {
  const Adjustment& adjustment;
  Buffer& buffer;
  std::optional<float> adjust_gamma;
  std::optional<SampleType> depth;

  // The legacy curve per sample, or the table of the current one.
  void operator()(const Adjustment::BrightnessContrast& a) const {
    if (a.legacy) {
      each_pixel(buffer, [&](Rgba& p) {
        for (int c = 0; c < 3; ++c) p[c] = legacy_bc(p[c], a.brightness, a.contrast);
      });
    } else {
      const ToneTable t = brightness_contrast_lut(false, a.brightness, a.contrast);
      each_pixel(buffer, [&](Rgba& p) {
        for (int c = 0; c < 3; ++c) p[c] = lerp_table(t, p[c]);
      });
    }
  }
  void operator()(const Adjustment::Levels& a) const {
    apply_tone(buffer, kept_tone_luts(adjustment, depth), a.space);
  }
  void operator()(const Adjustment::Curves& a) const {
    apply_tone(buffer, kept_tone_luts(adjustment, depth), a.space);
  }
  // Exposure, offset and gamma applied in linear light of the adjustment gamma (2.2 by default).
  void operator()(const Adjustment::Exposure& a) const {
    const float gain = std::pow(2.0f, a.exposure);
    const float te = adjust_gamma.value_or(2.2f);
    const float g = std::max(a.gamma, 0.01f);
    each_pixel(buffer, [&](Rgba& p) {
      for (int c = 0; c < 3; ++c) {
        const float lin = std::pow(std::max(p[c], 0.0f), te);
        float x = std::max(a.offset + gain * lin, 0.0f);
        x = std::max(std::pow(x, 1.0f / g), 0.0f);
        p[c] = clamp01_nan(std::pow(x, 1.0f / te));
      }
    });
  }
  // Vibrance through a table of each pixel's saturation, then saturation around the luma, in
  // linear light.
  void operator()(const Adjustment::Vibrance& a) const {
    const ToneTable F = vibrance_lut(a.vibrance);
    const float ks = 1.0f + std::clamp(a.saturation / 100.0f, -1.0f, 1.0f);
    each_pixel(buffer, [&](Rgba& p) {
      std::array<float, 3> l;
      for (std::size_t c = 0; c < 3; ++c)
        l[c] = adjust_gamma ? std::pow(std::max(p[c], 0.0f), *adjust_gamma) : srgb_decode(p[c]);
      const float mx = std::max({l[0], l[1], l[2]}), mn = std::min({l[0], l[1], l[2]});
      if (mx > 0.0f) {
        const float w = lerp_table(F, clamp01(1.0f - mn / mx));
        for (float& c : l) c = std::max(mx - (mx - c) * w, 0.0f);
      }
      const float Y = 0.29f * l[0] + 0.71f * l[1];
      for (float& c : l) c = std::max(Y + (c - Y) * ks, 0.0f);
      for (std::size_t c = 0; c < 3; ++c)
        p[c] = clamp01_nan(adjust_gamma ? std::pow(l[c], 1.0f / *adjust_gamma) : srgb_encode(l[c]));
    });
  }
  void operator()(const Adjustment::HueSaturation& a) const {
    hue_saturation_pass(a, buffer, depth, nullptr);
  }
  void operator()(const Adjustment::ColorBalance& a) const {
    const auto t = color_balance_luts(a.shadows, a.midtones, a.highlights, a.preserve_luminosity);
    each_pixel(buffer, [&](Rgba& p) {
      for (std::size_t c = 0; c < 3; ++c) p[c] = lerp_table(t[c], p[c]);
    });
  }
  void operator()(const Adjustment::SelectiveColor& a) const {
    each_pixel(buffer, [&](Rgba& p) {
      const auto c = selective_color({p[0], p[1], p[2]}, a.relative, a.adjustments);
      p = {c[0], c[1], c[2], p[3]};
    });
  }
  // The filter colour mixed in linear light, keeping the luminosity when asked (not in float).
  void operator()(const Adjustment::PhotoFilter& a) const {
    const auto m = photo_filter_matrix(a.color, a.preserve_luminosity, a.density);
    const bool keep_lum = a.preserve_luminosity && depth != SampleType::F32;
    each_pixel(buffer, [&](Rgba& p) {
      std::array<float, 3> l;
      for (std::size_t c = 0; c < 3; ++c)
        l[c] = adjust_gamma ? std::pow(std::max(p[c], 0.0f), *adjust_gamma) : srgb_decode(p[c]);
      std::array<float, 3> f;
      for (std::size_t r = 0; r < 3; ++r) {
        const float v = std::max(m[r * 3] * l[0] + m[r * 3 + 1] * l[1] + m[r * 3 + 2] * l[2], 0.0f);
        f[r] = adjust_gamma ? std::pow(v, 1.0f / *adjust_gamma) : srgb_encode(v);
      }
      if (keep_lum) f = set_lum(f, lum({p[0], p[1], p[2]}));
      for (std::size_t c = 0; c < 3; ++c) p[c] = clamp01_nan(f[c]);
    });
  }
  // Grey from the weights of the primary and secondary colour of each pixel, tinted when asked.
  void operator()(const Adjustment::BlackWhite& a) const {
    each_pixel(buffer, [&](Rgba& p) {
      const float R = p[0], G = p[1], B = p[2];
      const float mx = std::max({R, G, B}), mn = std::min({R, G, B});
      const float md = R + G + B - mx - mn;
      const std::size_t primary = (R >= G && R >= B) ? 0 : (G >= B ? 2 : 4);
      const std::size_t secondary = (B <= R && B <= G) ? 1 : (R > G ? 5 : 3);
      const float gray = clamp01_nan(mn + (md - mn) * a.weights[secondary] / 100.0f +
                                     (mx - md) * a.weights[primary] / 100.0f);
      if (!a.tint) {
        p[0] = p[1] = p[2] = gray;
        return;
      }
      const auto c = set_lum(*a.tint, gray);
      for (std::size_t i = 0; i < 3; ++i) p[i] = clamp01_nan(c[i]);
    });
  }
  void operator()(const Adjustment::ChannelMixer& a) const {
    each_pixel(buffer, [&](Rgba& p) {
      std::array<float, 3> o;
      for (std::size_t r = 0; r < 3; ++r) {
        const auto& m = a.matrix[r];
        o[r] = clamp01_nan(m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3]);
      }
      if (a.monochrome) o[1] = o[2] = o[0];
      p = {o[0], o[1], o[2], p[3]};
    });
  }
  // A 3D lookup table; a table whose size does not match its bytes changes nothing.
  void operator()(const Adjustment::ColorLookup& a) const {
    if (!a.lut || a.size < 2) return;
    const std::uint64_t n = a.size;
    const std::uint64_t cube = n * n * n;  // size < 2^32, so n³ overflows only through the product
    if (cube / n / n != n || cube > std::numeric_limits<std::uint64_t>::max() / 3) return;
    if (a.lut->size() < cube * 3) return;
    for (std::size_t i = 0; i < buffer.pixels.size(); ++i) {
      Rgba& p = buffer.pixels[i];
      if (!(p[3] > 0.0f)) continue;
      auto c = lut3d_sample(*a.lut, a.size, {p[0], p[1], p[2]}, a.tetrahedral);
      if (a.dither) {
        const float d = dither_offset(buffer.rect, i);
        for (float& v : c) v = clamp01_nan(v + d);
      }
      p = {c[0], c[1], c[2], p[3]};
    }
  }
  void operator()(const Adjustment::Invert&) const {
    each_pixel(buffer, [](Rgba& p) {
      for (int c = 0; c < 3; ++c) p[c] = 1.0f - p[c];
    });
  }
  void operator()(const Adjustment::Posterize& a) const {
    const float L = static_cast<float>(std::clamp<std::uint32_t>(a.levels, 2, 255));
    each_pixel(buffer, [&](Rgba& p) {
      for (int c = 0; c < 3; ++c) {
        const float q = nearest(clamp01_nan(p[c]) * 255.0f);
        const float k = std::min(std::floor(q * L * 0.00390625f), L - 1.0f);
        p[c] = std::floor(k * 255.0f / (L - 1.0f)) / 255.0f;
      }
    });
  }
  void operator()(const Adjustment::Threshold& a) const {
    const float T = nearest(a.level * 255.0f);
    each_pixel(buffer, [&](Rgba& p) {
      const float Y = nearest((0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]) * 255.0f);
      const float v = Y < T ? 0.0f : 1.0f;
      p[0] = p[1] = p[2] = v;
    });
  }
  // Luminosity mapped through the gradient stops, dithered when asked.
  void operator()(const Adjustment::GradientMap& a) const {
    const Stops stops = by_location(a.stops);
    for (std::size_t n = 0; n < buffer.pixels.size(); ++n) {
      Rgba& p = buffer.pixels[n];
      if (!(p[3] > 0.0f)) continue;
      float t = 0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2];
      if (a.reverse) t = 1.0f - t;
      const auto col = stop_colour(stops, t);
      const float d = a.dither ? dither_offset(buffer.rect, n) : 0.0f;
      for (std::size_t c = 0; c < 3; ++c) p[c] = a.dither ? clamp01_nan(col[c] + d) : col[c];
    }
  }
  // Adjustments kept unread change nothing.
  void operator()(const Adjustment::Unsupported&) const {}
};

}  // namespace

void apply_depth(const Adjustment& adjustment, Buffer& buffer, std::optional<float> adjust_gamma,
                 std::optional<SampleType> depth) {
  std::visit(DepthPass{adjustment, buffer, adjust_gamma, depth}, adjustment.kind);
}

namespace detail {

void hue_saturation_codes(const Adjustment& adjustment, const std::uint8_t* in, std::uint8_t* out,
                          std::size_t n, const HueSatMix& mix, std::vector<Run>& left) {
  const auto& a = std::get<Adjustment::HueSaturation>(adjustment.kind);
  const HueSatMaster master = hue_sat_master(a);
  const int level = hue_saturation_level();
  std::size_t i = 0;
  if (!a.colorize && level > 0 && (!master.ranged || master.kept->entries) && mix.quantised &&
      mix.q == 255.0f) {
    const HueSatLanes lanes =
        hue_sat_lanes(master.mk, std::clamp(master.lM, -1.0f, 1.0f), a.hue, false,
                      master.ranged ? &*master.kept->entries : nullptr);
    const std::size_t group = level > 1 ? 32 : 16;
    for (; i + group <= n; i += group)
      if (!(level > 1 ? hue_saturation_codes32_avx512(in + 4 * i, out + 4 * i, lanes, mix)
                      : hue_saturation_codes16_avx2(in + 4 * i, out + 4 * i, lanes, mix))) {
        if (!left.empty() && left.back().first + left.back().second == i)
          left.back().second += group;
        else
          left.emplace_back(i, group);
      }
  }
  if (i < n) left.emplace_back(i, n - i);
}

void hue_saturation_mixed(const Adjustment& adjustment, Buffer& buffer,
                          std::optional<SampleType> depth, const HueSatMix& mix) {
  hue_saturation_pass(std::get<Adjustment::HueSaturation>(adjustment.kind), buffer, depth, &mix);
}

}  // namespace detail

}  // namespace adjust

void apply_adjustment(const corvanthel_doc::adjust::Adjustment& adjustment, Buffer& buffer,
                      const Ctx& ctx) {
  using corvanthel_doc::adjust::Adjustment;
  using corvanthel_doc::adjust::ToneSpace;
  if (ctx.mode != ColorMode::Lab) {
    adjust::apply_depth(adjustment, buffer, ctx.adjust_gamma, ctx.depth);
    return;
  }
  const auto& k = adjustment.kind;
  const auto* lv = std::get_if<Adjustment::Levels>(&k);
  const auto* cv = std::get_if<Adjustment::Curves>(&k);
  if ((lv && lv->space == ToneSpace::Lab) || (cv && cv->space == ToneSpace::Lab)) {
    const auto t = adjust::tone_luts_depth(adjustment, ctx.depth);
    for (Rgba& p : buffer.pixels) {
      if (!(p[3] > 0.0f)) continue;
      const auto lab = corvanthel_color::convert::srgb_to_lab(p[0], p[1], p[2]);
      const float L = 100.0f * adjust::lerp_table(t[0], lab[0] / 100.0f);
      const float a = 255.0f * adjust::lerp_table(t[1], (lab[1] + 128.0f) / 255.0f) - 128.0f;
      const float b = 255.0f * adjust::lerp_table(t[2], (lab[2] + 128.0f) / 255.0f) - 128.0f;
      const auto rgb = corvanthel_color::convert::lab_to_srgb_unclamped(L, a, b);
      p = {rgb[0], rgb[1], rgb[2], p[3]};
    }
    return;
  }
  if (const auto* th = std::get_if<Adjustment::Threshold>(&k)) {
    const float T = std::round(th->level * 255.0f);
    for (Rgba& p : buffer.pixels) {
      if (!(p[3] > 0.0f)) continue;
      const auto lab = corvanthel_color::convert::srgb_to_lab(p[0], p[1], p[2]);
      const float L = T <= std::round(lab[0] / 100.0f * 255.0f) ? 100.0f : 0.0f;
      const float z = 255.0f * 0.5019608f - 128.0f;
      const auto rgb = corvanthel_color::convert::lab_to_srgb_unclamped(L, z, z);
      p = {rgb[0], rgb[1], rgb[2], p[3]};
    }
    return;
  }
  if (const auto* gm = std::get_if<Adjustment::GradientMap>(&k)) {
    const auto stops = adjust::by_location(gm->stops);
    for (Rgba& p : buffer.pixels) {
      if (!(p[3] > 0.0f)) continue;
      const auto lab = corvanthel_color::convert::srgb_to_lab(p[0], p[1], p[2]);
      const float v = lab[0] / 100.0f;
      const float t = std::clamp(gm->reverse ? 1.0f - v : v, 0.0f, 1.0f);
      const auto col =
          stops.empty() ? std::array<float, 3>{t, t, t} : adjust::stop_colour(stops, t);
      p = {col[0], col[1], col[2], p[3]};
    }
    return;
  }
  const bool invert = std::holds_alternative<Adjustment::Invert>(k);
  const bool bc = std::holds_alternative<Adjustment::BrightnessContrast>(k);
  if (bc || invert || std::holds_alternative<Adjustment::Posterize>(k)) {
    // The adjustment's response to a grey ramp acts on L (and on a and b unless
    // Brightness/Contrast).
    Buffer ramp = Buffer::transparent(Rect{0, 0, 4096, 1});
    for (std::size_t i = 0; i < ramp.pixels.size(); ++i) {
      const float v = static_cast<float>(i) / 4095.0f;
      ramp.pixels[i] = {v, v, v, 1.0f};
    }
    adjust::apply_depth(adjustment, ramp, ctx.adjust_gamma, ctx.depth);
    adjust::ToneTable tl(adjust::kToneSize);
    for (std::size_t i = 0; i < tl.size(); ++i) tl[i] = ramp.pixels[i][0];
    const adjust::ToneTable tab = bc ? adjust::identity_table() : tl;
    const float s = invert && ctx.depth != SampleType::U8 ? 256.0f : 255.0f;
    for (Rgba& p : buffer.pixels) {
      if (!(p[3] > 0.0f)) continue;
      const auto lab = corvanthel_color::convert::srgb_to_lab(p[0], p[1], p[2]);
      const float L = 100.0f * adjust::lerp_table(tl, lab[0] / 100.0f);
      const float a = s * adjust::lerp_table(tab, (lab[1] + 128.0f) / s) - 128.0f;
      const float b = s * adjust::lerp_table(tab, (lab[2] + 128.0f) / s) - 128.0f;
      const auto rgb = corvanthel_color::convert::lab_to_srgb_unclamped(L, a, b);
      p = {rgb[0], rgb[1], rgb[2], p[3]};
    }
    return;
  }
  for (Rgba& p : buffer.pixels)
    for (int c = 0; c < 3; ++c) p[c] = std::clamp(p[c], 0.0f, 1.0f);
  adjust::apply_depth(adjustment, buffer, ctx.adjust_gamma, ctx.depth);
}

}  // namespace corvanthel_compose
