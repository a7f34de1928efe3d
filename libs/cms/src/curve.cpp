/*
 * Evaluates tone curves and their inverses, for single values and for runs of floats in place. A
 * curve holds an identity, a gamma, a parametric function or a table; the first three are computed
 * in double, tables in float. The run methods bracket powers in batches and fall back on the
 * single-value code wherever the bracket leaves the float undecided. The parametric branches
 * therefore exist twice, in para() and para_inverse_at_knee() and again in the batched functions,
 * and both must be changed together to keep the results alike.
 */
#include "corvanthel_cms/curve.hpp"

#include <corvanthel_base/overloaded.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "numeric.hpp"
#include "simd/fmath.hpp"

namespace corvanthel_cms::curve {

using corvanthel_base::overloaded;

namespace {

// Mirrored through the origin, because pow of a negative number with a fractional exponent gives
// NaN.
double gamma_fn(double x, double g) { return x >= 0.0 ? std::pow(x, g) : -std::pow(-x, g); }

// pow(a*x + b, g) when the base is positive, else 0.
double power_term(const Params& p, double x) {
  // The test also keeps a zero base from reaching pow, which would give infinity for a negative
  // exponent.
  const double base = p[1] * x + p[2];
  return base > 0.0 ? std::pow(base, p[0]) : 0.0;
}

// Finds the input in 0..1 at which the parametric function reaches y, by 60 halvings.
double bisect(std::uint16_t kind, const Params& params, double y) {
  // The values at both ends tell whether the curve rises or falls.
  const double f0 = para(kind, params, 0.0);
  const double f1 = para(kind, params, 1.0);
  const bool decreasing = f1 < f0;
  double lo = 0.0, hi = 1.0;
  // Sixty halvings shrink the interval to 2^-60. On a monotonic curve, a y outside its range ends
  // up at the nearer end of 0..1.
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2.0;
    // The comparison flips for a falling curve. If the curve runs from 1 to 0, its value at mid is
    // 0.8 and y is 0.5, the answer lies to the right, so lo moves up.
    if ((para(kind, params, mid) < y) != decreasing) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return (lo + hi) / 2.0;
}

// The curve's value at the knee d of kinds 3 and above, the same for every input.
double para_knee(std::uint16_t kind, const Params& p) {
  const double g = p[0], a = p[1], b = p[2], d = p[4], e = p[5];
  const double base = a * d + b;
  const double power = base > 0.0 ? std::pow(base, g) : 0.0;
  // Must equal para() at x = d, because the inverse picks its branch by comparing y with this
  // value. Kind 3 has no offset e.
  return kind == 3 ? power : power + e;
}

// Declared early because para_inverse() below calls it ahead of its definition.
std::optional<double> para_inverse_at_knee(std::uint16_t kind, const Params& p, double y, double yd);

}  // namespace

double para(std::uint16_t kind, const Params& p, double x) {
  // The parameters are stored in the order g, a, b, c, d, e, f. Kinds above 3 share the last
  // branch.
  const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
  switch (kind) {
    case 0:
      return gamma_fn(x, g);
    case 1:
      // a is tested first because -b / a would otherwise divide by zero. For positive a, inputs
      // left of -b / a make the power's base negative.
      if (a == 0.0 || x < -b / a) return 0.0;
      return power_term(p, x);
    case 2:
      if (a == 0.0 || x < -b / a) return c;
      return c + power_term(p, x);
    case 3:
      // A kind 3 curve without offset or linear part is odd: with g = 2 and a = 1, x = -0.5 gives
      // -0.25. The nested call gets a positive x, so it goes only one level deep.
      if (x < 0.0 && b == 0.0 && d == 0.0) return -para(3, p, -x);
      return x < d ? c * x : power_term(p, x);
    default:
      return x >= d ? power_term(p, x) + e : c * x + f;
  }
}

// Returns nothing when the function has no closed inverse. eval_inverse64() then falls back on
// bisection.
std::optional<double> para_inverse(std::uint16_t kind, const Params& p, double y) {
  return para_inverse_at_knee(kind, p, y, kind >= 3 ? para_knee(kind, p) : 0.0);
}

namespace {

// The inverse of kinds 3 and above given `yd`, the value at the knee d (see `para_knee`).
std::optional<double> para_inverse_at_knee(std::uint16_t kind, const Params& p, double y, double yd) {
  const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
  // The inverse needs the exponent 1 / g, which has no usable value for g near 0.
  if (std::abs(g) < 1e-12) return std::nullopt;
  if (kind == 0) return y >= 0.0 ? std::pow(y, 1.0 / g) : -std::pow(-y, 1.0 / g);
  if (a == 0.0) return std::nullopt;
  switch (kind) {
    case 1:
      // The curve is 0 for each x up to -b / a, so the right end of that flat part stands for them
      // all.
      if (y <= 0.0) return -b / a;
      return (std::pow(y, 1.0 / g) - b) / a;
    case 2: {
      if (y <= c) return -b / a;
      // A NaN y passes the test above as not below c. The guard then gives it the value at the
      // power's start.
      const double r = y - c > 0.0 ? std::pow(y - c, 1.0 / g) : 0.0;
      return (r - b) / a;
    }
    case 3: {
      // Undoes the mirrored branch of para(). The knee value passes through unchanged, and the
      // positive -y can't enter this branch again.
      if (y < 0.0 && b == 0.0 && d == 0.0) {
        const auto inv = para_inverse_at_knee(3, p, -y, yd);
        if (!inv) return std::nullopt;
        return -*inv;
      }
      if (y >= yd) {
        const double r = y > 0.0 ? std::pow(y, 1.0 / g) : 0.0;
        return (r - b) / a;
      }
      // With the sRGB values, where c is 1 / 12.92, y = 0.001 lies under the knee and gives
      // 0.01292. A zero c makes this part flat, so no single input belongs to y and 0 is returned.
      return c == 0.0 ? 0.0 : y / c;
    }
    default: {
      if (y >= yd) {
        const double r = y - e > 0.0 ? std::pow(y - e, 1.0 / g) : 0.0;
        return (r - b) / a;
      }
      return c == 0.0 ? 0.0 : (y - f) / c;
    }
  }
}

}  // namespace

// An empty table acts as the identity and a single sample as a constant. Otherwise it interpolates
// linearly: {0, 0.2, 1} at x = 0.75 gives p = 1.5, i = 1 and 0.6.
float table_eval(std::span<const float> t, float x) {
  const std::size_t n = t.size();
  if (n == 0) return x;
  if (n == 1) return t[0];
  const float p = detail::clamp01(x) * static_cast<float>(n - 1);
  std::size_t i = detail::trunc_index(p);
  // At x = 1 the last segment is used with fraction 1, so t[i + 1] stays within the table.
  if (i > n - 2) i = n - 2;
  return t[i] + (p - static_cast<float>(i)) * (t[i + 1] - t[i]);
}

// Expects samples that only rise or only fall; the two ends decide which. Values beyond the ends
// map to the inner edge of the flat run there, so a clipped start or end doesn't stretch the
// result to 0 or 1.
float table_inverse(std::span<const float> t, float y) {
  const std::size_t n = t.size();
  if (n < 2) return y;
  constexpr float kEps = 1e-7f;
  const float last = static_cast<float>(n - 1);
  const bool increasing = t[n - 1] >= t[0];
  const auto start_run_end = [&]() -> float {
    for (std::size_t i = 0; i < n; ++i) {
      // i - 1 can't wrap, since sample 0 never differs from itself. For {0, 0, 0, 0.5, 1} the
      // first difference is at i = 3, which gives 2/4 = 0.5.
      if (std::abs(t[i] - t[0]) > kEps) return static_cast<float>(i - 1) / last;
    }
    return 1.0f;
  };
  const auto end_run_start = [&]() -> float {
    for (std::size_t k = n; k-- > 0;) {
      // Searches backwards for the first node of the closing run: {0, 0.5, 1, 1} stops at k = 1
      // and gives 2/3.
      if (std::abs(t[k] - t[n - 1]) > kEps) return static_cast<float>(k + 1) / last;
    }
    return 0.0f;
  };
  if (increasing) {
    if (y <= t[0]) return start_run_end();
    if (y >= t[n - 1]) return end_run_start();
  } else {
    if (y <= t[n - 1]) return end_run_start();
    if (y >= t[0]) return start_run_end();
  }
  std::size_t lo = 0, hi = n - 1;
  // Keeps t[lo] < y <= t[hi] on a rising table and t[lo] >= y > t[hi] on a falling one, until the
  // two are neighbours.
  while (hi - lo > 1) {
    const std::size_t mid = (lo + hi) / 2;
    if (increasing) {
      if (t[mid] >= y) {
        hi = mid;
      } else {
        lo = mid;
      }
    } else {
      if (t[mid] >= y) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
  }
  const float span = t[hi] - t[lo];
  // Takes the middle of a nearly flat segment rather than divide by almost nothing. For {0, 0.2,
  // 1} and y = 0.6, lo is 1 and the fraction 0.5, so the result is 0.75, which undoes the example
  // at table_eval().
  const float fraction = std::abs(span) <= 1e-12f ? 0.5f : (y - t[lo]) / span;
  return (static_cast<float>(lo) + fraction) / last;
}

double Curve::eval64(double x) const {
  return std::visit(
      overloaded{
          [&](const Identity&) { return x; },
          [&](const Gamma& g) { return gamma_fn(x, g.exponent); },
          [&](const Parametric& p) { return para(p.kind, p.params, x); },
          [&](const Table& t) {
            return static_cast<double>(table_eval(t.samples, static_cast<float>(x)));
          },
      },
      value);
}

double Curve::eval_inverse64(double y) const {
  return std::visit(
      overloaded{
          [&](const Identity&) { return y; },
          [&](const Gamma& g) {
            // An exponent near 0 can't be inverted, so y comes back unchanged.
            // eval_inverse32_many() must do the same.
            if (std::abs(g.exponent) < 1e-12) return y;
            return y >= 0.0 ? std::pow(y, 1.0 / g.exponent) : -std::pow(-y, 1.0 / g.exponent);
          },
          [&](const Parametric& p) {
            if (auto inv = para_inverse(p.kind, p.params, y)) return *inv;
            return bisect(p.kind, p.params, y);
          },
          [&](const Table& t) {
            return static_cast<double>(table_inverse(t.samples, static_cast<float>(y)));
          },
      },
      value);
}

float Curve::eval32(float x) const {
  // Identity and table curves gain nothing from double, so they skip the widening and go straight
  // to the float code.
  if (std::holds_alternative<Identity>(value)) return x;
  if (const auto* t = std::get_if<Table>(&value)) return table_eval(t->samples, x);
  return static_cast<float>(eval64(static_cast<double>(x)));
}

float Curve::eval_inverse32(float y) const {
  if (std::holds_alternative<Identity>(value)) return y;
  if (const auto* t = std::get_if<Table>(&value)) return table_inverse(t->samples, y);
  return static_cast<float>(eval_inverse64(static_cast<double>(y)));
}

namespace {

// Values per batch of the power bracket.
constexpr std::size_t kChunk = 64;

// The single-precision result of sign * ((P + add) / div) for every value that `prepare` sends
// through the power P = pow(base, g), the rest set by `prepare` itself. `prepare(x, base, sign,
// out)` returns whether x needs the power. The power is bracketed by `simd::pow_bounds`; rounding
// to float and every step after the power are monotonic, so when both ends of the bracket give
// the same float that float is the one the C library's power gives; otherwise `exact(x)` makes
// the library call. Division by 1 and addition of 0 leave a power unchanged.
template <class Prepare, class Exact>
void powered_many(std::span<float> values, double g, double add, double div, const Prepare& prepare,
                  const Exact& exact) {
  // The three arrays handed to pow_bounds() are aligned for 32-byte vectors.
  alignas(32) double base[kChunk], lo[kChunk], hi[kChunk];
  double sign[kChunk];
  float orig[kChunk];
  bool need[kChunk];
  for (std::size_t first = 0; first < values.size(); first += kChunk) {
    const std::size_t m = std::min(kChunk, values.size() - first);
    float* v = values.data() + first;
    bool any = false;
    for (std::size_t i = 0; i < m; ++i) {
      // prepare() may overwrite v[i], so the input is kept for a later call of exact().
      orig[i] = v[i];
      // Slots that don't need the power still pass through pow_bounds(), so they carry a harmless
      // base of 1.
      base[i] = 1.0;
      sign[i] = 1.0;
      need[i] = prepare(static_cast<double>(v[i]), base[i], sign[i], v[i]);
      any = any || need[i];
    }
    if (!any) continue;
    simd::pow_bounds(base, g, lo, hi, m);
    for (std::size_t i = 0; i < m; ++i) {
      if (!need[i]) continue;
      const float l = static_cast<float>((lo[i] + add) / div);
      const float h = static_cast<float>((hi[i] + add) / div);
      // Compares bits, not values: 0 and -0 would compare equal as floats, and two identical NaNs
      // would not. When div is negative the bracket's ends swap places, which doesn't matter to an
      // equality test.
      if (std::bit_cast<std::uint32_t>(l) == std::bit_cast<std::uint32_t>(h)) {
        // The sign can wait until after the narrowing, because rounding to nearest is symmetric
        // around zero.
        v[i] = sign[i] < 0.0 ? -l : l;
      } else {
        v[i] = exact(orig[i]);
      }
    }
  }
}

// A kind 3 curve without its mirrored branch over whole runs with `simd::kind3_many`, the values
// it leaves open through `exact`.
template <class Exact>
void kind3_batched(std::span<float> values, const Params& p, double yd, bool inverse, const Exact& exact) {
  const simd::Kind3 k{p[0], p[1], p[2], p[3], p[4], yd};
  float orig[kChunk];
  std::int32_t open[kChunk];
  for (std::size_t first = 0; first < values.size(); first += kChunk) {
    const std::size_t m = std::min(kChunk, values.size() - first);
    float* v = values.data() + first;
    // The batch call works in place, so the inputs are copied first for the values it leaves open.
    std::copy_n(v, m, orig);
    if (!simd::kind3_many(k, inverse, v, open, m)) continue;
    for (std::size_t i = 0; i < m; ++i) {
      if (open[i] != 0) v[i] = exact(orig[i]);
    }
  }
}

// x^g mirrored for negative x, as `gamma_fn`.
void gamma_many(std::span<float> values, double g) {
  powered_many(
      values, g, 0.0, 1.0,
      [](double x, double& base, double& sign, float&) {
        if (x >= 0.0) {
          base = x;
        } else {
          base = -x;
          sign = -1.0;
        }
        return true;
      },
      [g](float x) { return static_cast<float>(gamma_fn(static_cast<double>(x), g)); });
}

// `para` of every value, narrowed to float.
void para_many(std::span<float> values, std::uint16_t kind, const Params& p) {
  const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
  const auto exact = [&](float x) { return static_cast<float>(para(kind, p, static_cast<double>(x))); };
  switch (kind) {
    case 0:
      gamma_many(values, g);
      return;
    case 1:
    case 2: {
      // Serves both as the result left of the start and as the amount added to the power, which is
      // how one lambda covers kinds 1 and 2.
      const double below = kind == 1 ? 0.0 : c;  // the value left of the power's start
      powered_many(
          values, g, below, 1.0,
          [&](double x, double& base, double&, float& out) {
            if (a == 0.0 || x < -b / a) {
              out = static_cast<float>(below);
              return false;
            }
            base = a * x + b;
            if (base > 0.0) return true;
            // Adding 0.0 repeats the sum in para(): if c is -0 the result must be +0, whereas the
            // branch above returns c as it is.
            out = static_cast<float>(kind == 1 ? 0.0 : c + 0.0);
            return false;
          },
          exact);
      return;
    }
    case 3:
      // With b or d set there is no mirrored branch, so the curve suits the kind 3 batch code.
      // Pure powers take the path below.
      if (b != 0.0 || d != 0.0) {
        kind3_batched(values, p, 0.0, false, exact);
        return;
      }
      powered_many(
          values, g, 0.0, 1.0,
          [&](double x, double& base, double& sign, float& out) {
            if (x < 0.0) {  // b and d are 0 here: the mirrored branch
              x = -x;
              sign = -1.0;
            }
            if (x < d) {
              out = static_cast<float>(sign * (c * x));
              return false;
            }
            base = a * x + b;
            if (base > 0.0) return true;
            // Negative inputs must give -0 here, as the negated result of para() does.
            out = static_cast<float>(sign * 0.0);
            return false;
          },
          exact);
      return;
    default:
      powered_many(
          values, g, e, 1.0,
          [&](double x, double& base, double&, float& out) {
            // Written as a negated >= so that NaN takes the linear part, as it does in para().
            if (!(x >= d)) {
              out = static_cast<float>(c * x + f);
              return false;
            }
            base = a * x + b;
            if (base > 0.0) return true;
            out = static_cast<float>(0.0 + e);
            return false;
          },
          exact);
      return;
  }
}

// `para_inverse_at_knee` of every value, narrowed to float, where it has a closed form (g not
// near 0 and, for kinds above 0, a not 0).
void para_inverse_many(std::span<float> values, std::uint16_t kind, const Params& p, double yd) {
  const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
  const double ig = 1.0 / g;
  // Dereferences without a test, which relies on the caller having ruled out the cases where
  // para_inverse_at_knee() returns nothing.
  const auto exact = [&](float y) {
    return static_cast<float>(*para_inverse_at_knee(kind, p, static_cast<double>(y), yd));
  };
  if (kind == 0) {
    gamma_many(values, ig);
    return;
  }
  // The power's start, where the inverse is -b / a.
  const auto start = [&](float& out) { out = static_cast<float>(-b / a); };
  switch (kind) {
    case 1:
      // The inverse is (y^(1/g) - b) / a, so -b goes in as the addend and a as the divisor. The
      // kinds below use the same split.
      powered_many(
          values, ig, -b, a,
          [&](double y, double& base, double&, float& out) {
            if (y <= 0.0) {
              start(out);
              return false;
            }
            base = y;
            return true;
          },
          exact);
      return;
    case 2:
      powered_many(
          values, ig, -b, a,
          [&](double y, double& base, double&, float& out) {
            if (y <= c) {
              start(out);
              return false;
            }
            base = y - c;
            if (base > 0.0) return true;
            // Not the same as -b / a when b is 0: 0.0 - b is +0 while -b is -0. The single-value
            // code reaches this point with r = 0, so its sum is repeated here.
            out = static_cast<float>((0.0 - b) / a);
            return false;
          },
          exact);
      return;
    case 3:
      if (b != 0.0 || d != 0.0) {
        kind3_batched(values, p, yd, true, exact);
        return;
      }
      powered_many(
          values, ig, -b, a,
          [&](double y, double& base, double& sign, float& out) {
            if (y < 0.0) {  // b and d are 0 here: the mirrored branch
              y = -y;
              sign = -1.0;
            }
            if (y >= yd) {
              if (y > 0.0) {
                base = y;
                return true;
              }
              // The value at the power's start, with the sign kept so that mirrored inputs match
              // the negated single result.
              out = static_cast<float>(sign * ((0.0 - b) / a));
              return false;
            }
            out = static_cast<float>(sign * (c == 0.0 ? 0.0 : y / c));
            return false;
          },
          exact);
      return;
    default:
      powered_many(
          values, ig, -b, a,
          [&](double y, double& base, double&, float& out) {
            if (y >= yd) {
              base = y - e;
              if (base > 0.0) return true;
              out = static_cast<float>((0.0 - b) / a);
              return false;
            }
            out = static_cast<float>(c == 0.0 ? 0.0 : (y - f) / c);
            return false;
          },
          exact);
      return;
  }
}

}  // namespace

// Works in place. An identity curve leaves the run untouched.
void Curve::eval32_many(std::span<float> values) const {
  std::visit(overloaded{
                 [&](const Identity&) {},
                 [&](const Gamma& g) { gamma_many(values, g.exponent); },
                 [&](const Parametric& p) { para_many(values, p.kind, p.params); },
                 [&](const Table& t) {
                   for (float& x : values) x = table_eval(t.samples, x);
                 },
             },
             value);
}

void Curve::eval_inverse32_many(std::span<float> values) const {
  if (std::holds_alternative<Identity>(value)) return;
  if (const auto* g = std::get_if<Gamma>(&value)) {
    if (std::abs(g->exponent) < 1e-12) return;
    gamma_many(values, 1.0 / g->exponent);
    return;
  }
  if (const auto* p = std::get_if<Parametric>(&value)) {
    // The knee value is computed once for all values instead of once per value.
    const double yd = p->kind >= 3 ? para_knee(p->kind, p->params) : 0.0;
    // The exact opposite of the tests that make para_inverse_at_knee() return nothing. Kind 0
    // doesn't use a, so a zero there is allowed.
    if (std::abs(p->params[0]) >= 1e-12 && (p->kind == 0 || p->params[1] != 0.0)) {
      para_inverse_many(values, p->kind, p->params, yd);
      return;
    }
    // Curves with g near 0 or a zero a end up here and are bisected one value at a time.
    for (float& y : values) {
      const double v = static_cast<double>(y);
      const auto inv = para_inverse_at_knee(p->kind, p->params, v, yd);
      y = static_cast<float>(inv ? *inv : bisect(p->kind, p->params, v));
    }
    return;
  }
  for (float& y : values) y = eval_inverse32(y);
}

}  // namespace corvanthel_cms::curve
