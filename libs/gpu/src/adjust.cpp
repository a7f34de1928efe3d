// Adjustment programs: each adjustment kind as a branch of the Adjust kernel with its parameters
// and lookup rows, built from the CPU compositor's own tables so both paths agree.
#include <algorithm>
#include <cmath>
#include <limits>

#include "corvanthel_compose/adjust.hpp"
#include "corvanthel_compose/effects.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_doc/effects.hpp"
#include "planner.hpp"

namespace corvanthel_gpu::plan {

namespace {

using corvanthel_color::SampleType;
using corvanthel_doc::adjust::Adjustment;
namespace cadj = corvanthel_compose::adjust;

// The first 4096 values of a CPU table, zero-filled to a whole row.
LutRow row_of(const std::vector<float>& table) {
  // The std::min bounds the copy on both sides: a 256-entry table fills entries 0 to 255 and
  // leaves the rest at zero, and an empty one gives a row of zeros.
  LutRow row(kLutWidth, 0.0f);
  std::copy_n(table.begin(), std::min(table.size(), kLutWidth), row.begin());
  return row;
}

// Parameters reach the shader as floats, so a switch is packed as 1 or 0 beside the numeric ones.
float flag(bool b) { return b ? 1.0f : 0.0f; }

// One Gradient Map colour row: stops in stored order, linear between neighbours.
LutRow gradient_map_row(const std::vector<std::pair<float, corvanthel_doc::adjust::Rgb>>& stops,
                        std::size_t ch) {
  LutRow row(kLutWidth);
  for (std::size_t i = 0; i < kLutWidth; ++i) {
    // Entry i stands for t = i / 4095, so the first and last entries fall exactly on 0 and 1.
    const float t = float(i) / 4095.0f;
    float v;
    if (stops.empty())
      v = t;
    else if (stops.size() == 1 || t <= stops.front().first)
      v = stops.front().second[ch];
    else {
      // The last stop's colour holds for a t beyond every later stop, where the loop finds no
      // segment.
      v = stops.back().second[ch];
      for (std::size_t k = 1; k < stops.size(); ++k)
        if (stops[k].first >= t) {
          const auto& [l0, c0] = stops[k - 1];
          const auto& [l1, c1] = stops[k];
          // The stop before k lies below t and stop k at or above it, so f lies within 0..1: stops
          // at 0.2 and 0.6 give 0.25 for t = 0.3. Two stops at one position make a hard edge, the
          // first closing the segment below and the second opening the one above.
          const float f = l0 < l1 ? (t - l0) / (l1 - l0) : 0.0f;
          v = c0[ch] + (c1[ch] - c0[ch]) * f;
          break;
        }
    }
    row[i] = v;
  }
  return row;
}

}  // namespace

std::string_view adjustment_label(const Adjustment& adjustment) {
  return corvanthel_doc::adjust::kind_row(adjustment).name;
}

// The kind number picks the shader branch, and the meaning of every p0..p3 slot and row is a
// contract with that branch, so both sides have to change together. `transfer` and `gamma` matter
// only to the kinds that call `tg`.
AdjustmentProgram adjustment_program(const Adjustment& adjustment, bool transfer, SampleType depth,
                                     float gamma) {
  // Only F32 counts as float here; 16-bit documents take the integer path.
  const bool is_float = depth == SampleType::F32;
  // The fallback differs by kind: without a transfer, Exposure gets 2.2 while Vibrance and Photo
  // Filter get 0.
  auto tg = [&](float fallback) { return transfer ? gamma : fallback; };
  AdjustmentProgram p;
  // Levels, Curves, Brightness/Contrast and Color Balance: one table per colour channel.
  auto three = [&](const std::vector<float>& r, const std::vector<float>& g,
                   const std::vector<float>& b) {
    // Several adjustments share kind 7, because once tabulated they differ only in their rows,
    // which must stay in the order red, green, blue.
    p.kind = 7;
    p.luts = {row_of(r), row_of(g), row_of(b)};
  };
  // A `return` inside the visitor leaves only the lambda; the program built so far is still
  // returned below.
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, Adjustment::BrightnessContrast>) {
          if (a.legacy) {
            // The legacy curve is a straight line clamped at the end, evaluated per sample as on
            // the CPU: a table would clamp float values outside 0..1 before the line.
            p.kind = 4;
            // The upper limit of 99 keeps the scaled contrast below 1: a stored 150 arrives as
            // 0.99.
            const float c = std::clamp(a.contrast, -100.0f, 99.0f);
            p.p0 = {a.brightness / 255.0f, c / 100.0f, flag(c >= 0.0f), 0.0f};
            return;
          }
          const auto table = cadj::brightness_contrast_lut(false, a.brightness, a.contrast);
          three(table, table, table);
        } else if constexpr (std::is_same_v<T, Adjustment::Levels> ||
                             std::is_same_v<T, Adjustment::Curves>) {
          // The call takes the whole adjustment rather than `a`, so one branch serves both Levels
          // and Curves.
          const auto t = cadj::tone_luts_depth(adjustment, depth);
          three(t[0], t[1], t[2]);
        } else if constexpr (std::is_same_v<T, Adjustment::Exposure>) {
          p.kind = 6;
          // Exposure counts in stops: 1 doubles and -1 halves. The floor of 0.01 keeps a zero or
          // negative gamma out of the shader.
          p.p0 = {std::exp2(a.exposure), a.offset, std::max(a.gamma, 0.01f), tg(2.2f)};
        } else if constexpr (std::is_same_v<T, Adjustment::Vibrance>) {
          p.kind = 9;
          // The saturation factor runs from 0 at -100 to 2 at 100; 50 gives 1.5.
          p.p0 = {1.0f + std::clamp(a.saturation / 100.0f, -1.0f, 1.0f), tg(0.0f), 0.0f, 0.0f};
          p.luts.push_back(row_of(cadj::vibrance_lut(a.vibrance)));
        } else if constexpr (std::is_same_v<T, Adjustment::HueSaturation>) {
          p.kind = 8;
          // Rows are added only when some range changes something and colorize is off. The flag in
          // p1 has to agree with that, as it is what tells the shader that the rows exist.
          const bool ranged = !a.colorize && std::ranges::any_of(a.ranges, [](const auto& r) {
            return r.hue != 0.0f || r.saturation != 0.0f || r.lightness != 0.0f;
          });
          p.p0 = {a.hue, a.saturation / 100.0f, a.lightness / 100.0f, flag(a.colorize)};
          p.p1 = {flag(ranged), flag(is_float), 0.0f, 0.0f};
          if (ranged)
            for (const auto& t : cadj::hue_range_tables(a.ranges)) p.luts.push_back(row_of(t));
        } else if constexpr (std::is_same_v<T, Adjustment::ColorBalance>) {
          const auto t =
              cadj::color_balance_luts(a.shadows, a.midtones, a.highlights, a.preserve_luminosity);
          three(t[0], t[1], t[2]);
        } else if constexpr (std::is_same_v<T, Adjustment::BlackWhite>) {
          p.kind = 12;
          // The six weights run on from p0 into the first two slots of p1; the flag after them
          // says whether p2 holds a tint.
          p.p0 = {a.weights[0], a.weights[1], a.weights[2], a.weights[3]};
          p.p1 = {a.weights[4], a.weights[5], flag(a.tint.has_value()), 0.0f};
          if (a.tint) p.p2 = {(*a.tint)[0], (*a.tint)[1], (*a.tint)[2], 0.0f};
        } else if constexpr (std::is_same_v<T, Adjustment::PhotoFilter>) {
          p.kind = 11;
          // The matrix keeps the filter's luminosity whenever it is preserved, as the CPU's does;
          // integer documents also restore each pixel's luminosity in the shader.
          const auto m = cadj::photo_filter_matrix(a.color, a.preserve_luminosity, a.density);
          p.p0 = {m[0], m[1], m[2], 0.0f};
          p.p1 = {m[3], m[4], m[5], 0.0f};
          p.p2 = {m[6], m[7], m[8], 0.0f};
          p.p3 = {flag(a.preserve_luminosity && !is_float), tg(0.0f), 0.0f, 0.0f};
        } else if constexpr (std::is_same_v<T, Adjustment::ChannelMixer>) {
          p.kind = 10;
          p.p0 = a.matrix[0];
          p.p1 = a.matrix[1];
          p.p2 = a.matrix[2];
          p.p3 = {flag(a.monochrome), 0.0f, 0.0f, 0.0f};
        } else if constexpr (std::is_same_v<T, Adjustment::ColorLookup>) {
          const std::uint64_t n = a.size;
          // This product may wrap for a huge n, but the test on n below comes first and returns.
          // 0x1FFFFF is the largest n whose cube is certain to fit by that bound (below 2^63); the
          // division by 3 then guards `cells * 3`.
          const std::uint64_t cells = n * n * n;
          // An empty or short table, a grid below 2 or one whose size overflows changes nothing.
          if (!a.lut || n < 2 || n > 0x1FFFFF ||
              cells > std::numeric_limits<std::uint64_t>::max() / 3 || a.lut->size() < cells * 3)
            return;
          // The kind is set only after the table has passed, so a rejected one leaves the program
          // at its defaults.
          p.kind = 16;
          p.p0 = {float(n), flag(a.tetrahedral), flag(a.dither), 0.0f};
          const std::size_t count = cells * 3;
          // The grid is one run of floats cut into rows, not a row per channel, and triples may
          // straddle two rows. A grid of 33 has 107811 floats: 27 rows, the last with 1315 used
          // and the rest zero.
          for (std::size_t at = 0; at < count; at += kLutWidth) {
            LutRow row(kLutWidth, 0.0f);
            std::copy_n(a.lut->begin() + std::ptrdiff_t(at), std::min(kLutWidth, count - at),
                        row.begin());
            p.luts.push_back(std::move(row));
          }
        } else if constexpr (std::is_same_v<T, Adjustment::Invert>) {
          p.kind = 1;
        } else if constexpr (std::is_same_v<T, Adjustment::Posterize>) {
          p.kind = 3;
          p.p0[0] = float(std::clamp<std::uint32_t>(a.levels, 2, 255));
        } else if constexpr (std::is_same_v<T, Adjustment::Threshold>) {
          p.kind = 2;
          // The level is moved to 8-bit steps and rounded, so 0.5 becomes 128.
          p.p0[0] = std::round(a.level * 255.0f);
        } else if constexpr (std::is_same_v<T, Adjustment::GradientMap>) {
          p.kind = 13;
          // Without stops the kernel writes the grey t itself rather than reading the rows
          // (identity there), whose lookup would clamp t to 0..1.
          p.p0 = {flag(a.reverse), flag(a.dither), flag(a.stops.empty()), 0.0f};
          for (std::size_t ch = 0; ch < 3; ++ch) p.luts.push_back(gradient_map_row(a.stops, ch));
        } else if constexpr (std::is_same_v<T, Adjustment::SelectiveColor>) {
          p.kind = 15;
          p.p0[0] = flag(a.relative);
          LutRow row(kLutWidth, 0.0f);
          // This row is a plain array, not a curve: value k of group r sits at 4 * r + k, so
          // entries 0 to 35 are used.
          for (std::size_t r = 0; r < 9; ++r)
            for (std::size_t k = 0; k < 4; ++k) row[4 * r + k] = a.adjustments[r][k];
          p.luts.push_back(std::move(row));
        }
      },
      adjustment.kind);
  return p;
}

// Rows 0 to 2 take the colour and row 3 the alpha, the order in which `fx_color` looks them up.
std::array<LutRow, 4> gradient_rows(const corvanthel_doc::effects::Gradient& gradient) {
  const corvanthel_compose::effects::PreparedGradient prepared(gradient);
  std::array<LutRow, 4> rows;
  for (auto& r : rows) r.assign(kLutWidth, 0.0f);
  for (std::size_t i = 0; i < kLutWidth; ++i) {
    const auto c = prepared.sample(float(i) / 4095.0f);
    for (std::size_t ch = 0; ch < 4; ++ch) rows[ch][i] = c[ch];
  }
  return rows;
}

// Tells whether the sampled rows reproduce `sample` closely enough. Only the positions in `bends`
// are tested, so an empty list passes, as do fewer than four rows.
bool follows_ramp(const std::function<corvanthel_compose::Rgba(float)>& sample,
                  std::span<const LutRow> rows, std::span<const float> bends) {
  constexpr float kTolerance = 1.0f / 512.0f;
  if (rows.size() < 4) return true;
  for (const float at : bends) {
    // As the compositing program reads the rows: linearly between the entries around t.
    const float x = std::clamp(at, 0.0f, 1.0f) * 4095.0f;
    // Both indices are held to the last entry: at t = 1, i and j are both 4095 and f is 0.
    const auto i = std::min(std::size_t(std::floor(x)), kLutWidth - 1);
    const std::size_t j = std::min(i + 1, kLutWidth - 1);
    const float f = x - float(i);
    corvanthel_compose::Rgba read;
    for (std::size_t c = 0; c < 4; ++c) read[c] = rows[c][i] * (1.0f - f) + rows[c][j] * f;
    const corvanthel_compose::Rgba exact = sample(std::clamp(at, 0.0f, 1.0f));
    // The negated comparison makes a NaN count as a mismatch.
    if (!(std::abs(read[3] - exact[3]) <= kTolerance)) return false;
    for (std::size_t c = 0; c < 3; ++c) {
      // Colours are compared multiplied by alpha, so a difference where nothing shows is ignored.
      // The tolerance grows with values above 1: a colour of 4 may be off by 4/512.
      const float size = std::max({1.0f, std::abs(read[c]), std::abs(exact[c])});
      if (!(std::abs(read[c] * read[3] - exact[c] * exact[3]) <= kTolerance * size)) return false;
    }
  }
  return true;
}

// Emits one Adjust pass that reads accumulator `a`. Every refusal returns before `emit`, so an
// unsupported adjustment adds no pass from here.
Slot Planner::adjust(const Adjustment& adjustment, std::uint32_t a) {
  const auto cmyk_lab = [&](std::string_view label) {
    return std::unexpected(
        Unsupported{std::string(label) + " on CMYK/Lab channels (evaluated on the CPU)"});
  };
  if (const auto* levels = std::get_if<Adjustment::Levels>(&adjustment.kind);
      levels && levels->space != corvanthel_doc::adjust::ToneSpace::Rgb)
    return cmyk_lab("Levels");
  if (const auto* curves = std::get_if<Adjustment::Curves>(&adjustment.kind);
      curves && curves->space != corvanthel_doc::adjust::ToneSpace::Rgb)
    return cmyk_lab("Curves");
  // In a Lab document every kind is refused, including Levels and Curves whose own tone space is
  // RGB.
  if (document.mode == corvanthel_color::ColorMode::Lab)
    return cmyk_lab(adjustment_label(adjustment));
  auto program = adjustment_program(adjustment, transfer, document.depth, gamma);
  Pass pass;
  pass.kernel = Kernel::Adjust;
  pass.a = a;
  pass.kind = program.kind;
  pass.p0 = program.p0;
  pass.p1 = program.p1;
  pass.p2 = program.p2;
  pass.p3 = program.p3;
  pass.luts = std::move(program.luts);
  return emit(std::move(pass));
}

}  // namespace corvanthel_gpu::plan
