// Tone curves: identity, gamma, the ICC parametric functions and sampled tables, with forward and
// inverse evaluation. Every function here is pure and may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace corvanthel_cms::curve {

// The parameters g, a, b, c, d, e, f of an ICC parametric curve, in ICC order.
using Params = std::array<double, 7>;

// An ICC tone curve: the tag is the variant index (Identity 0, Gamma 1, Parametric 2, Table 3).
struct Curve {
  // y = x.
  struct Identity {
    friend bool operator==(const Identity&, const Identity&) = default;
  };
  // y = x^exponent, mirrored for negative x.
  struct Gamma {
    double exponent = 1.0;
    friend bool operator==(const Gamma&, const Gamma&) = default;
  };
  // One of the five ICC parametric functions; kinds above 4 evaluate as kind 4.
  struct Parametric {
    std::uint16_t kind = 0;
    Params params{};
    friend bool operator==(const Parametric&, const Parametric&) = default;
  };
  // Outputs for inputs evenly spaced over 0..1, linearly interpolated.
  struct Table {
    std::vector<float> samples;
    friend bool operator==(const Table&, const Table&) = default;
  };

  std::variant<Identity, Gamma, Parametric, Table> value;

  [[nodiscard]] static Curve identity() { return {Identity{}}; }
  [[nodiscard]] static Curve gamma(double exponent) { return {Gamma{exponent}}; }
  [[nodiscard]] static Curve parametric(std::uint16_t kind, const Params& params) {
    return {Parametric{kind, params}};
  }
  [[nodiscard]] static Curve table(std::vector<float> samples) { return {Table{std::move(samples)}}; }

  // The curve's value at x.
  [[nodiscard]] double eval64(double x) const;
  // The input at which the curve reaches y.
  [[nodiscard]] double eval_inverse64(double y) const;

  // Single-precision forms used per pixel: Identity passes x, a Table is interpolated (or
  // inverted) on the 32-bit value, the other kinds go through the 64-bit functions.
  [[nodiscard]] float eval32(float x) const;
  [[nodiscard]] float eval_inverse32(float y) const;
  // `eval32` and `eval_inverse32` of every value in place.
  void eval32_many(std::span<float> values) const;
  void eval_inverse32_many(std::span<float> values) const;

  friend bool operator==(const Curve&, const Curve&) = default;
};

// The ICC parametric function of `kind` with `params` at x.
[[nodiscard]] double para(std::uint16_t kind, const Params& params, double x);

// The closed-form inverse of `para` at y; absent when the function has none.
[[nodiscard]] std::optional<double> para_inverse(std::uint16_t kind, const Params& params, double y);

// The forward table rule in single precision: clamp to 0..1, interpolate between neighbours.
// No samples pass x through; one sample is a constant.
[[nodiscard]] float table_eval(std::span<const float> samples, float x);

// The inverse of a sampled curve at y, as an input value in 0..1 (y itself for fewer than two
// samples).
[[nodiscard]] float table_inverse(std::span<const float> samples, float y);

}  // namespace corvanthel_cms::curve
