/*
 * Fills a hole in an image by completing a larger canvas, which holds the image at its origin and,
 * to its right, mirrored, turned or resized copies of its usable pixels as further material.
 * fill_with drives the steps: variant makes the copies, the inpaint completion fills what the
 * canvas mask marks, and only the hole's pixels are taken back. If the completion yields nothing,
 * a membrane from poisson takes its place. adapt_colors can then shift the filled colours towards
 * such a membrane, using box_blur for their local average. Cancellation travels back as the error.
 */
#include "corvanthel_algo/content_aware.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/mask_bounds.hpp"
#include "corvanthel_algo/inpaint.hpp"
#include "corvanthel_algo/poisson.hpp"
#include "corvanthel_base/panic.hpp"

namespace corvanthel_algo::content_aware {

namespace {

// The gap between the pieces of the canvas, to be filled like the hole.
constexpr std::size_t kGap = 8;

}  // namespace

// Degrees, as variant takes them. A name outside these four gives an empty list, with which
// fill_with adds no turned copies.
std::vector<float> rotation_level(std::string_view name) {
  if (name == "low") return {-10.0f, 10.0f};
  if (name == "medium") return {-20.0f, 20.0f};
  if (name == "high") return {-35.0f, 35.0f};
  if (name == "full") return {90.0f, 180.0f, 270.0f};
  return {};
}

// Strength for adapt_colors: 0 makes fill_with skip that stage, and an unlisted name gets 0.35,
// not 0.
float color_level(std::string_view name) {
  if (name == "none") return 0.0f;
  if (name == "high") return 0.65f;
  if (name == "veryHigh") return 0.9f;
  return 0.35f;
}

// Walks the output and maps each pixel back into the source, so turning leaves no holes between
// pixels. A pixel without four usable neighbours stays 0 with valid 0.
Variant variant(const SourceView& source, bool mirror, float angle, float scale) {
  const float theta = angle * -0.017453292f;
  const double s = std::sin(theta), c = std::cos(theta);
  const double w = double(source.width), h = double(source.height), k = double(scale);
  // At least 1, also for NaN, which fails the comparison; the cap keeps the cast within range.
  const auto side = [](double v) {
    const double n = std::round(v);
    return n >= 1.0 ? static_cast<std::size_t>(std::min(n, 1e15)) : std::size_t{1};
  };
  Variant out;
  // Bounding box of the turned and scaled image: 100 × 50 turned by 90 degrees gives 50 × 100, and
  // scaled by 0.8 gives 80 × 40.
  out.width = side(std::fabs(c) * k * w + std::fabs(s) * k * h);
  out.height = side(std::fabs(s) * k * w + std::fabs(c) * k * h);
  const std::size_t ch = source.channels;
  out.pixels.assign(out.width * out.height * ch, 0.0f);
  out.valid.assign(out.width * out.height, 0);
  if (source.width == 0 || source.height == 0) return out;
  const double cw = (double(out.width) - 1) / 2, chh = (double(out.height) - 1) / 2;
  const auto usable = [&](std::size_t x, std::size_t y) {
    return source.valid[y * source.width + x] != 0;
  };
  for (std::size_t i = 0; i < out.height; ++i)
    for (std::size_t j = 0; j < out.width; ++j) {
      // The inverse mapping about both centres: at scale 0.8 one output step moves 1.25 source
      // pixels.
      const double u = (double(j) - cw) / k, v = (double(i) - chh) / k;
      double sx = (w - 1) / 2 + c * u - s * v;
      const double sy = (h - 1) / 2 + s * u + c * v;
      // Reflected after the turn is undone: in a width of 5, column 0 reads column 4.
      if (mirror) sx = (w - 1) - sx;
      // Negated as a whole so that NaN is skipped too; what passes can be floored to an index
      // inside the source.
      if (!(sx >= 0.0 && sx <= w - 1 && sy >= 0.0 && sy <= h - 1)) continue;
      const auto X = static_cast<std::size_t>(std::floor(sx));
      const auto Y = static_cast<std::size_t>(std::floor(sy));
      // On the last column or row the neighbour is the pixel itself, and its fraction is 0.
      const std::size_t X1 = std::min(X + 1, source.width - 1);
      const std::size_t Y1 = std::min(Y + 1, source.height - 1);
      // One unusable corner rejects the pixel, even at weight 0, so no colour from the hole gets
      // into a variant.
      if (!usable(X, Y) || !usable(X1, Y) || !usable(X, Y1) || !usable(X1, Y1)) continue;
      const auto fx = static_cast<float>(sx - double(X)), fy = static_cast<float>(sy - double(Y));
      const auto p = [&](std::size_t x, std::size_t y, std::size_t n) {
        return source.pixels[(y * source.width + x) * ch + n];
      };
      float* o = out.pixels.data() + (i * out.width + j) * ch;
      for (std::size_t n = 0; n < ch; ++n) {
        const float top = p(X, Y, n) + (p(X1, Y, n) - p(X, Y, n)) * fx;
        const float bottom = p(X, Y1, n) + (p(X1, Y1, n) - p(X, Y1, n)) * fx;
        o[n] = top + (bottom - top) * fy;
      }
      out.valid[i * out.width + j] = 1;
    }
  return out;
}

// Two one-dimensional passes with a running sum, so the cost per sample does not grow with the
// radius. Positions past an end repeat the edge sample.
std::vector<float> box_blur(std::size_t width, std::size_t height, std::size_t channels,
                            std::span<const float> image, std::size_t radius) {
  const float weight = 1.0f / static_cast<float>(2 * radius + 1);
  // One pass along lines of length n, samples `step` values apart, lines `line` values apart.
  const auto pass = [&](std::span<const float> in, std::size_t n, std::size_t lines,
                        std::size_t step, std::size_t line) {
    std::vector<float> out(in.size());
    if (n == 0) return out;
    const auto at = [&](std::size_t l, std::size_t c, std::int64_t pos) {
      const auto q =
          static_cast<std::size_t>(std::clamp<std::int64_t>(pos, 0, std::int64_t(n) - 1));
      return in[l * line + q * step + c];
    };
    const auto r = static_cast<std::int64_t>(radius);
    for (std::size_t l = 0; l < lines; ++l)
      for (std::size_t c = 0; c < channels; ++c) {
        float sum = 0.0f;
        // The window around position 0. For 3, 6, 9 at radius 1 it is 3 + 3 + 6 = 12, giving 4;
        // sliding adds 9 and drops 3 for 18, giving 6, then again for 24, giving 8.
        for (std::int64_t p = -r; p <= r; ++p) sum += at(l, c, p);
        for (std::size_t pos = 0; pos < n; ++pos) {
          out[l * line + pos * step + c] = sum * weight;
          sum += at(l, c, std::int64_t(pos) + r + 1) - at(l, c, std::int64_t(pos) - r);
        }
      }
    return out;
  };
  const std::vector<float> across = pass(image, width, height, channels, width * channels);
  // The same pass down the columns: samples lie a row apart, lines a pixel apart.
  return pass(across, height, width, width * channels, channels);
}

// Replaces part of the fill's local average with the membrane's colour and keeps the finer detail.
// Both cancelled exits come before the first write, so `result` is then unchanged.
corvanthel_base::Expected<void, Cancelled> adapt_colors(std::size_t width, std::size_t height,
                                                        std::size_t channels,
                                                        std::span<const float> image,
                                                        std::span<const std::uint8_t> hole,
                                                        std::span<float> result, float strength,
                                                        const WorkContext& context) {
  const auto box = mask_bounds(width, height, hole);
  const std::size_t extent = box ? box->extent() : 0;
  // A sixth of the hole's extent, from 1 to 32: an extent of 60 blurs with radius 10, one of 192
  // or more with 32.
  const std::size_t radius = extent < 6 ? 1 : std::min<std::size_t>(extent / 6, 32);
  auto membrane = poisson::membrane_fill_with(width, height, channels, image, hole, context);
  if (!membrane) return std::unexpected(membrane.error());
  context.progress(0.97f);
  if (context.cancel()) return std::unexpected(Cancelled{});
  // Taken before the loop changes `result`, so the correction does not depend on pixel order.
  const std::vector<float> blurred = box_blur(width, height, channels, result, radius);
  for (std::size_t i = 0; i < width * height; ++i) {
    if (!hole[i]) continue;
    for (std::size_t c = 0; c < channels; ++c) {
      const std::size_t v = i * channels + c;
      // With 0.6 in the result, a blur of 0.7, a membrane of 0.5 and strength 0.35, the value
      // moves by −0.07 to 0.53.
      const float moved = result[v] + strength * ((*membrane)[v] - blurred[v]);
      result[v] = std::clamp(moved, 0.0f, 1.0f);
    }
  }
  return {};
}

corvanthel_base::Expected<std::vector<float>, Cancelled> fill_with(
    std::size_t width, std::size_t height, std::size_t channels, std::span<const float> image,
    std::span<const std::uint8_t> hole, std::span<const std::uint8_t> sample,
    const FillParams& params, const WorkContext& context) {
  const std::size_t n = width * height;
  if (image.size() != n * channels || hole.size() != n || sample.size() != n)
    corvanthel_base::panic("content-aware fill: buffer lengths do not match the size");
  // Nothing to fill: the image comes back as it is, with no progress reported.
  if (std::none_of(hole.begin(), hole.end(), [](std::uint8_t f) { return f != 0; }))
    return std::vector<float>(image.begin(), image.end());
  std::vector<std::uint8_t> usable(n);
  // A hole pixel is never a source, even where `sample` allows it.
  for (std::size_t i = 0; i < n; ++i) usable[i] = sample[i] && !hole[i];
  const SourceView view{image, usable, width, height, channels};
  std::vector<Variant> variants;
  if (params.mirror) variants.push_back(variant(view, true, 0.0f, 1.0f));
  for (const float angle : params.rotations) variants.push_back(variant(view, false, angle, 1.0f));
  if (params.scale) {
    variants.push_back(variant(view, false, 0.0f, 0.8f));
    variants.push_back(variant(view, false, 0.0f, 1.25f));
  }
  // The canvas: the image at (0, 0), the variants stacked to its right, every gap to be filled.
  std::size_t cw = width, ch = height;
  if (!variants.empty()) {
    std::size_t widest = 0, stacked = 0;
    for (const Variant& v : variants) {
      widest = std::max(widest, v.width);
      stacked += v.height + kGap;
    }
    // A 100 × 60 image with only the mirrored copy needs 208 × 68: the gap lies between the
    // columns and also below each variant.
    cw = width + kGap + widest;
    ch = std::max(height, stacked);
  }
  std::vector<float> canvas(cw * ch * channels, 0.0f);
  // 1 means to be filled; the copies below clear it where a pixel is usable, which leaves the gaps
  // and the unused corners marked.
  std::vector<std::uint8_t> mask(cw * ch, 1);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t i = y * width + x, o = y * cw + x;
      std::copy_n(image.data() + i * channels, channels, canvas.data() + o * channels);
      mask[o] = !usable[i];
    }
  std::size_t offset = 0;
  for (const Variant& v : variants) {
    for (std::size_t y = 0; y < v.height; ++y)
      for (std::size_t x = 0; x < v.width; ++x) {
        const std::size_t i = y * v.width + x, o = (offset + y) * cw + width + kGap + x;
        std::copy_n(v.pixels.data() + i * channels, channels, canvas.data() + o * channels);
        mask[o] = !v.valid[i];
      }
    offset += v.height + kGap;
  }
  // The canvas has its own copy now, so the variants' buffers are freed before the completion
  // runs.
  variants.clear();
  if (context.cancel()) return std::unexpected(Cancelled{});
  inpaint::CompletionParams completion;
  completion.seed = params.seed;
  // The completion gets the first 90 % of the progress, so its 0.5 is reported as 0.45; values
  // that are not finite are dropped.
  const WorkContext inner{context.cancel, [&](float f) {
                            const float p = f * 0.9f;
                            if (std::isfinite(p)) context.progress(std::clamp(p, 0.0f, 1.0f));
                          }};
  auto completed = inpaint::complete_with(cw, ch, channels, canvas, mask, completion, inner);
  if (!completed) return std::unexpected(completed.error());
  std::vector<float> result;
  // Success without a value: the hole is filled from the original image alone, without the canvas.
  if (!*completed) {
    auto membrane = poisson::membrane_fill_with(width, height, channels, image, hole, context);
    if (!membrane) return std::unexpected(membrane.error());
    result = std::move(*membrane);
  } else {
    result.assign(image.begin(), image.end());
    const std::vector<float>& done = **completed;
    for (std::size_t y = 0; y < height; ++y)
      for (std::size_t x = 0; x < width; ++x)
        if (hole[y * width + x])
          std::copy_n(done.data() + (y * cw + x) * channels, channels,
                      result.data() + (y * width + x) * channels);
  }
  if (context.cancel()) return std::unexpected(Cancelled{});
  if (params.color > 0.0f) {
    auto adapted =
        adapt_colors(width, height, channels, image, hole, result, params.color, context);
    if (!adapted) return std::unexpected(adapted.error());
  }
  context.progress(1.0f);
  return result;
}

}  // namespace corvanthel_algo::content_aware
