/*
 * Selects the object inside a rectangle by alternating colour modelling with graph cuts.
 * object_select widens the rectangle, samples that area at a reduced scale and lets rect_trimap
 * mark pixels as background or probable foreground. grabcut then fits one colour mixture per side,
 * cuts, and writes the outcome back into the trimap, so the next round learns from the corrected
 * sides. The final trimap becomes a cleaned mask, which goes to finish_region together with both
 * models.
 */
#include "corvanthel_algo/segment/grabcut.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/tiling.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_base/saturating.hpp"

namespace corvanthel_algo::segment::grabcut {
namespace {

using corvanthel_base::saturating_cast;

constexpr std::size_t kMaxSamples = 40000;
constexpr std::size_t kComponents = 5;
constexpr float kReg = 2e-5f;
constexpr float kLambda = 50.0f;

// The mask ignores bit 1, so codes 1 and 3 pass while 0 and 2 don't.
bool is_foreground(std::uint8_t code) { return (code & 0xFD) == 1; }

}  // namespace

std::optional<std::pair<gmm::Gmm, gmm::Gmm>> grabcut(const RgbImage& image,
                                                     std::vector<std::uint8_t>& trimap,
                                                     std::size_t iterations) {
  std::size_t pixels = 0;
  if (__builtin_mul_overflow(image.width, image.height, &pixels) || image.pixels.size() != pixels)
    return std::nullopt;
  const float beta = contrast_beta(image);
  // The graph-cut labels: 1 fixed foreground, 2 fixed background, 0 free.
  std::vector<std::uint8_t> labels(pixels, 0);
  const std::size_t n = std::min(trimap.size(), pixels);
  // Computed once for all rounds: the loop below rewrites only the two probable codes, so the
  // fixed pixels stay the same.
  for (std::size_t j = 0; j < n; ++j)
    labels[j] = trimap[j] == kForeground ? 1 : trimap[j] == kBackground ? 2 : 0;

  std::optional<gmm::Gmm> fg, bg;
  for (std::size_t round = 0; round < std::max<std::size_t>(iterations, 1); ++round) {
    std::vector<Rgb> fg_samples, bg_samples;
    for (std::size_t j = 0; j < n; ++j) {
      if (trimap[j] == kForeground || trimap[j] == kProbableForeground)
        fg_samples.push_back(image.pixels[j]);
      else if (trimap[j] == kBackground || trimap[j] == kProbableBackground)
        bg_samples.push_back(image.pixels[j]);
    }
    fg_samples = subsample(fg_samples, kMaxSamples);
    bg_samples = subsample(bg_samples, kMaxSamples);
    if (round == 0) {
      // The first round needs a model for both sides, so a trimap without samples on one side ends
      // here with no result.
      fg = gmm::Gmm::fit_em(fg_samples, kComponents, 3, kReg);
      if (!fg) return std::nullopt;
      bg = gmm::Gmm::fit_em(bg_samples, kComponents, 3, kReg);
      if (!bg) return std::nullopt;
    } else {
      // A side may run out of samples after a cut; refit then gives nothing and the earlier model
      // stays in use.
      if (auto refit = gmm::Gmm::refit(*fg, fg_samples)) fg = std::move(refit);
      if (auto refit = gmm::Gmm::refit(*bg, bg_samples)) bg = std::move(refit);
    }
    const auto [cost_fg, cost_bg] = data_costs(image, *fg, *bg);
    const auto cut = grid_cut(image, cost_fg, cost_bg, labels, kLambda, beta);
    std::size_t changes = 0;
    for (std::size_t j = 0; j < std::min(cut.size(), trimap.size()); ++j) {
      if (trimap[j] != kProbableBackground && trimap[j] != kProbableForeground) continue;
      const std::uint8_t code = cut[j] ? kProbableForeground : kProbableBackground;
      changes += code != trimap[j];
      trimap[j] = code;
    }
    // Stops once fewer than one pixel in 2000 changed sides: for 100000 pixels, at 49 changes or
    // fewer.
    if (changes * 2000 < trimap.size()) break;
  }
  return std::pair(std::move(*fg), std::move(*bg));
}

std::vector<std::uint8_t> rect_trimap(const Rect& work, const Rect& rect, std::size_t factor,
                                      std::size_t w, std::size_t h) {
  std::vector<std::uint8_t> trimap(w * h, kBackground);
  const auto f = std::int64_t(std::max<std::size_t>(factor, 1));
  bool outside = false;
  for (std::size_t i = 0; i < h; ++i)
    for (std::size_t j = 0; j < w; ++j) {
      // Tests the middle of the block a reduced pixel covers: with work.x0 = 100 and factor 4,
      // column 3 maps to 100 + 2 + 12 = 114. The 64-bit type keeps the product from overflowing.
      const std::int64_t x = std::int64_t(work.x0) + f / 2 + std::int64_t(j) * f;
      const std::int64_t y = std::int64_t(work.y0) + f / 2 + std::int64_t(i) * f;
      if (x >= rect.x0 && x < rect.x1 && y >= rect.y0 && y < rect.y1)
        trimap[i * w + j] = kProbableForeground;
      else
        outside = true;
    }
  if (outside || w == 0 || h == 0) return trimap;
  // Nothing outside the rectangle would leave no background samples: a frame becomes background.
  const std::size_t b = std::max<std::size_t>(std::min(w, h) / 2 / 25, 1);
  for (std::size_t i = 0; i < h; ++i)
    for (std::size_t j = 0; j < w; ++j)
      if (i < b || i + b >= h || j < b || j + b >= w) trimap[i * w + j] = kBackground;
  return trimap;
}

std::optional<selection::MaskRegion> object_select(const Sampler& sampler, const Rect& bounds,
                                                   const Rect& rect, std::uint64_t budget) {
  const Rect r = rect.intersect(bounds);
  if (r.is_empty() || r.width() < 2 || r.height() < 2) return std::nullopt;
  const float longest = float(std::max(r.width(), r.height()));
  // The ring around the rectangle supplies the background samples. A longest side of 101 gives 16
  // pixels, while one of 40 is raised to the minimum of 8.
  const auto margin =
      std::max(saturating_cast<std::int32_t>(std::ceil(0.15f * longest)), std::int32_t(8));
  // Clipping to bounds can remove the ring entirely, for instance when the rectangle covers all of
  // bounds; rect_trimap handles that case with its frame.
  Rect work = grown(r, margin).intersect(bounds);
  if (work.is_empty()) work = Rect{};
  const std::size_t f =
      working_factor(work, std::size_t(std::min<std::uint64_t>(budget, SIZE_MAX)));
  const RgbImage image = sampler.rgb_scaled(work, f);
  const std::size_t w = image.width, h = image.height;
  std::vector<std::uint8_t> trimap = rect_trimap(work, r, f, w, h);
  const auto models = grabcut(image, trimap, 8);
  if (!models) return std::nullopt;
  std::vector<std::uint8_t> mask(w * h);
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = is_foreground(trimap[i]);
  const auto cleaned = clean_mask(mask, w, h, 0.1f, 0.002f);
  return finish_region(sampler, work, f, cleaned, w, h, models->first, models->second);
}

}  // namespace corvanthel_algo::segment::grabcut
