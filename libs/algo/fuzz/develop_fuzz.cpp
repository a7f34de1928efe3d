// Fuzz target for the camera raw development and the tone adjustments with hostile settings.
// The input's first byte picks the operation. For the development the text up to the first zero
// byte is read as the settings' JSON form (the neutral settings when it does not read); the
// bytes after it replace numbers of that form by NaN, infinities, 1e30 and the like, so that
// every field, the pixel scale included, can be hostile. The tone adjustments take every
// parameter from the bytes. Every image is 64 × 48, so that a hostile radius costs at most the
// work of its widest window over it; the developed pixels must come back finite and within
// 0..1 on an 8-bit surface, the adjusted ones within 0..1.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "corvanthel_algo/camera_raw.hpp"
#include "corvanthel_algo/camera_raw_json.hpp"
#include "corvanthel_algo/quantize.hpp"
#include "corvanthel_algo/tone.hpp"

namespace {

namespace json = corvanthel_base::json;
namespace raw = corvanthel_algo::camera_raw;
namespace tone = corvanthel_algo::tone;

constexpr std::size_t kWidth = 64, kHeight = 48;

void check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

float any_float(FuzzedDataProvider& in) {
  static constexpr float kInf = std::numeric_limits<float>::infinity();
  static constexpr float kPalette[] = {0.0f,  1.0f,   -1.0f,  100.0f, -100.0f, kInf,   -kInf,
                                       1e30f, -1e30f, 1e-30f, 2500.0f, 0.01f,  -11.0f, 150.0f};
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return kPalette[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPalette) - 1)];
    case 1: return std::numeric_limits<float>::quiet_NaN();
    case 2: return in.ConsumeFloatingPoint<float>();
    default: return in.ConsumeFloatingPointInRange<float>(-200.0f, 200.0f);
  }
}

std::vector<float> picture(FuzzedDataProvider& in) {
  std::vector<float> px(kWidth * kHeight * 4);
  const float hue = in.ConsumeFloatingPointInRange<float>(0.0f, 1.0f);
  for (std::size_t i = 0; i < kWidth * kHeight; ++i) {
    const float t = float(i % kWidth) / kWidth, s = float(i / kWidth) / kHeight;
    px[i * 4] = t;
    px[i * 4 + 1] = s * hue;
    px[i * 4 + 2] = 1.0f - t * s;
    px[i * 4 + 3] = i % 7 == 0 ? 0.0f : 1.0f;
  }
  return px;
}

// Numbers of the tree replaced, in tree order, while the bytes last.
void spoil(json::Value& node, FuzzedDataProvider& in) {
  if (in.remaining_bytes() == 0) return;
  if (node.is_number()) {
    if (in.ConsumeBool()) node = json::Value(double(any_float(in)));
  } else if (node.is_array()) {
    for (auto& e : node.as_array()) spoil(e, in);
  } else if (node.is_object()) {
    for (auto& [key, e] : node.as_object())
      if (key != "seed") spoil(e, in);
  }
}

void develop_case(const std::uint8_t* data, std::size_t size) {
  std::size_t text_end = 0;
  while (text_end < size && data[text_end] != 0) ++text_end;
  raw::CameraRaw settings;
  if (auto tree = json::parse(std::string(reinterpret_cast<const char*>(data), text_end))) {
    raw::CameraRaw read;
    if (raw::from_json(*tree, json::Source::Tree, read)) settings = read;
  }
  FuzzedDataProvider in(data + std::min(size, text_end + 1), size - std::min(size, text_end + 1));
  json::Value form = raw::to_json(settings);
  spoil(form, in);
  raw::CameraRaw hostile;
  if (!raw::from_json(form, json::Source::Tree, hostile)) hostile = settings;
  auto px = picture(in);
  raw::develop(px, kWidth, kHeight, hostile, false);
  for (float v : px) check(v >= 0.0f && v <= 1.0f);
  raw::develop(px, kWidth, kHeight, hostile, true);
}

void tone_case(int which, FuzzedDataProvider& in) {
  auto px = picture(in);
  switch (which) {
    case 0: {
      tone::ShadowsHighlightsParams p;
      for (float* f : {&p.shadow_amount, &p.shadow_tone, &p.shadow_radius, &p.highlight_amount,
                       &p.highlight_tone, &p.highlight_radius, &p.color, &p.midtone,
                       &p.black_clip, &p.white_clip})
        if (in.ConsumeBool()) *f = any_float(in);
      tone::shadows_highlights(px, kWidth, kHeight, p);
      break;
    }
    case 1: {
      tone::HdrToningParams p;
      for (float* f : {&p.radius, &p.strength, &p.gamma, &p.exposure, &p.detail, &p.shadow,
                       &p.highlight, &p.vibrance, &p.saturation})
        if (in.ConsumeBool()) *f = any_float(in);
      const auto points = in.ConsumeIntegralInRange<std::size_t>(0, 20);
      for (std::size_t k = 0; k < points; ++k) p.curve.push_back({any_float(in), any_float(in)});
      tone::hdr_toning(px, kWidth, kHeight, p);
      break;
    }
    case 2: {
      tone::MatchColorParams p{any_float(in), any_float(in), any_float(in), in.ConsumeBool()};
      const tone::LabStats target{any_float(in), any_float(in), any_float(in),
                                  any_float(in), any_float(in), any_float(in)};
      const tone::LabStats source{any_float(in), any_float(in), any_float(in),
                                  any_float(in), any_float(in), any_float(in)};
      tone::match_color(px, target, source, p);
      break;
    }
    case 3: {
      // Palettes of any kind for any requested count, 0 and a million included.
      std::vector<corvanthel_algo::quantize::Rgba> rgba(kWidth * kHeight);
      for (std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = {px[i * 4], px[i * 4 + 1], any_float(in), px[i * 4 + 3]};
      static constexpr unsigned kCounts[] = {0, 1, 2, 256, 257, 1000000};
      const unsigned colors = in.ConsumeBool()
                                  ? kCounts[in.ConsumeIntegralInRange<std::size_t>(0, 5)]
                                  : in.ConsumeIntegral<unsigned>();
      const auto palette = corvanthel_algo::quantize::build_palette(
          rgba, corvanthel_algo::quantize::PaletteKind(in.ConsumeIntegralInRange<int>(0, 7)),
          colors, corvanthel_algo::quantize::ForcedColors(in.ConsumeIntegralInRange<int>(0, 3)));
      if (palette) check(!palette->empty() && palette->size() <= 256);
      return;
    }
    default: {
      const auto weights = tone::replace_color(px, {any_float(in), any_float(in), any_float(in)},
                                               any_float(in), any_float(in), any_float(in),
                                               any_float(in));
      check(weights.size() == kWidth * kHeight);
      break;
    }
  }
  for (float v : px) check(v >= 0.0f && v <= 1.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int which = data[0] % 6;
  if (which == 0) {
    develop_case(data + 1, size - 1);
  } else {
    FuzzedDataProvider in(data + 1, size - 1);
    tone_case(which - 1, in);
  }
  return 0;
}
