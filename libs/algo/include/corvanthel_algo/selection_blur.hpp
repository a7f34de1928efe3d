// Separable blurs of float selection masks at a cost per pixel that does not grow with the
// radius: rows first, then strips of 64 columns, confined to the occupied part of the mask plus
// the blur's reach. Gaussian kernels up to half-width 12 are explicit taps; wider ones are a
// five-term cosine series slid along each line in constant time, used only when it stays within
// 0.3/255 of the exact taps.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace corvanthel_algo::selection_blur {

inline constexpr std::size_t kCosineTerms = 5;
inline constexpr std::size_t kStripColumns = 64;

// Explicit weights, 2m + 1 of them with the centre at m.
struct Taps {
  std::vector<float> weights;
};

// A fitted series c0 + Σ c_k cos(ω_k j) with its sliding rotations, shared by every line.
struct CosineKernel {
  std::array<std::complex<double>, kCosineTerms> step;
  std::array<std::complex<double>, kCosineTerms> leave;
  std::array<std::complex<double>, kCosineTerms> enter;
  std::size_t half = 0;
  std::array<double, kCosineTerms + 1> coeffs{};
  std::array<double, kCosineTerms> gains{};
  std::array<double, kCosineTerms> freqs{};
};

// A sampled Gaussian of standard deviation `sigma` truncated at ±`radius` samples, normalised
// over the full radius, for lines of `len` samples.
struct Kernel {
  std::variant<Taps, std::shared_ptr<const CosineKernel>> form;

  Kernel(double sigma, std::size_t radius, std::size_t len);
  // The half-width m.
  [[nodiscard]] std::size_t half() const;
};

// The smallest half-open rectangle holding every value that is not ±0 (NaN counts).
struct Bounds {
  std::size_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

// The bounds grown by a margin and clipped to the image: the part a blur works on.
struct Region {
  std::size_t x_lo = 0, x_hi = 0, y_lo = 0, y_hi = 0;
  [[nodiscard]] std::size_t w_roi() const { return x_hi - x_lo; }
  [[nodiscard]] std::size_t h_roi() const { return y_hi - y_lo; }
  static Region around(const Bounds& b, std::size_t margin, std::size_t width, std::size_t height);
};

// None when every value is zero; rows beyond the end of the mask count as empty.
std::optional<Bounds> nonzero_bounds(std::span<const float> mask, std::size_t width,
                                     std::size_t height);

// The kernel along one line (values outside it count as 0): `line` and `out` hold the same count.
void filter_row(const Kernel& kernel, std::span<const float> line, std::span<float> out);
// The kernel down the region rows of one strip; `row(r)` gives the strip's `cols` values of region
// row r, or null for a row of zeros. `out` holds rows × cols values.
void filter_strip(const Kernel& kernel, std::size_t rows, std::size_t cols,
                  const std::function<const float*(std::size_t)>& row, std::span<float> out);

// f(strip index) for every strip of a region `w_roi` wide, in parallel, in strip order.
std::vector<std::vector<float>> strips(std::size_t w_roi,
                                       const std::function<std::vector<float>(std::size_t)>& f);
// Copies the strips into `out` (a width-wide mask) at the region, every value through `map`; rows
// and columns outside the region keep their value.
void assemble(std::span<float> out, std::size_t width, const Region& region,
              const std::vector<std::vector<float>>& strip_results, float (*map)(float));

// Gaussian blur of σ = radius / 2 reaching ⌈3σ⌉ pixels, values outside the image counting as 0.
std::vector<float> feather(std::span<const float> mask, std::size_t width, std::size_t height,
                           float radius);
// Box mean of radius round(radius) with the image edges repeated, then a contrast curve of slope
// 4 about 0.5.
std::vector<float> smooth(std::span<const float> mask, std::size_t width, std::size_t height,
                          float radius);

}  // namespace corvanthel_algo::selection_blur
