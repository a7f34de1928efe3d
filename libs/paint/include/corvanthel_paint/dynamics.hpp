// Dab generation: pointer samples become smoothed, spaced steps (by distance, by time, and while
// the pointer rests for build-up), and every step becomes one or more dabs with the brush's
// dynamics applied. All randomness is a counter-based hash of an index, a salt and the brush's
// seed, so the same settings and points always give the same dabs.
//
// A generator belongs to one stroke and one thread at a time; copies continue independently.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_paint/brush.hpp"

namespace corvanthel_paint::dynamics {

using brush::BrushSettings;
using brush::Control;

// The SplitMix64 finaliser (all arithmetic modulo 2^64).
[[nodiscard]] constexpr std::uint64_t mix(std::uint64_t z) {
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ull;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBull;
  z ^= z >> 31;
  return z;
}
inline constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;

// The salt of each jittered quantity: each draws its own independent numbers.
namespace salt {
inline constexpr std::uint64_t kCount = 0x65C95D3979EC6EB8ull;
inline constexpr std::uint64_t kSize = 0x8CB92BA72F3D8DD7ull;
inline constexpr std::uint64_t kRoundness = 0xA62B82F58DB8A985ull;
inline constexpr std::uint64_t kFlipX = 0x32E4AE9CBCF6375Cull;
inline constexpr std::uint64_t kFlipY = 0xBF9DDA43EC33C533ull;
inline constexpr std::uint64_t kAngle = 0x1972574E5E7B1BAEull;
inline constexpr std::uint64_t kScatterX = 0x4C5705EB1B71530Aull;
inline constexpr std::uint64_t kScatterY = 0xD91031924AAEE0E1ull;
inline constexpr std::uint64_t kOpacity = 0xF28288E0A929FC8Full;
inline constexpr std::uint64_t kFlow = 0x7F3BB487D8678A66ull;
inline constexpr std::uint64_t kWetness = 0x71BE3D68819186F5ull;
inline constexpr std::uint64_t kMix = 0xFE77690FB0CF14CCull;
inline constexpr std::uint64_t kDepth = 0x3ED98ECBC49B4F99ull;
inline constexpr std::uint64_t kFgBg = 0x0BF4E02F07A5183Dull;
inline constexpr std::uint64_t kHue = 0x98AE0BD636E2A614ull;
inline constexpr std::uint64_t kSaturation = 0x2567377D662033EBull;
inline constexpr std::uint64_t kBrightness = 0xB2206324955DC1C2ull;
inline constexpr std::uint64_t kDualFlip = 0xE50511C15253F91Eull;
inline constexpr std::uint64_t kDualScatterX = 0xCB92BA72F3D8DD70ull;
inline constexpr std::uint64_t kDualScatterY = 0x584BE61A23166B47ull;
// The dual tip draws from the seed XOR this.
inline constexpr std::uint64_t kDualSeed = 0xD0A1ull;
}  // namespace salt

// The number in [0, 1) of index `i` and salt `s` under seed `k` (24 bits of the hash).
[[nodiscard]] constexpr float unit_hash(std::uint64_t i, std::uint64_t s, std::uint64_t k) {
  const std::uint64_t h = mix((mix(((i * 0xD1B54A32D192ED03ull) ^ s) + kGolden) ^ k) + kGolden);
  return static_cast<float>(h >> 40) / 16777216.0f;
}

// One pointer sample: document pixels, milliseconds, pen values.
struct StrokePoint {
  double x = 0.0;
  double y = 0.0;
  double time = 0.0;
  float pressure = 1.0f;
  float tilt_x = 0.0f;
  float tilt_y = 0.0f;
  float rotation = 0.0f;
  float wheel = 1.0f;  // the stylus wheel at rest
  friend bool operator==(const StrokePoint&, const StrokePoint&) = default;
};

struct Stroke {
  std::vector<StrokePoint> points;
  BrushSettings brush;
};

// Where a dab is due: the interpolated sample, the walker's running step number, and the
// directions (radians, counter-clockwise on screen) of the current segment and of the stroke.
struct StepInput {
  StrokePoint point;
  std::uint64_t index = 0;
  float direction = 0.0f;
  float initial_direction = 0.0f;
};

// One stamp of the brush.
struct Dab {
  double x = 0.0;
  double y = 0.0;
  std::array<float, 4> color = {0.0f, 0.0f, 0.0f, 1.0f};
  std::uint64_t index = 0;
  float radius = 0.5f;
  float flow = 1.0f;
  float angle = 0.0f;
  float roundness = 1.0f;
  float opacity = 1.0f;
  float depth = 1.0f;
  float projection_direction = 0.0f;
  float projection_factor = 1.0f;
  float wetness = 1.0f;
  float mix = 1.0f;
  bool flip_x = false;
  bool flip_y = false;
  friend bool operator==(const Dab&, const Dab&) = default;
};

// The value 0..1 that `control` reads at `step` (1 for the controls without a value).
[[nodiscard]] float control_value(Control control, std::uint32_t fade_steps, const StepInput& step);
// The colour of dab `index` under the colour dynamics.
[[nodiscard]] std::array<float, 4> dynamic_color(const BrushSettings& settings,
                                                 const StepInput& step, std::uint64_t seed,
                                                 std::uint64_t index);

class Smoother {
 public:
  Smoother(const brush::Smoothing& smoothing, float zoom) : smoothing_(smoothing), zoom_(zoom) {}
  // Appends zero or more smoothed points for the raw point `p`. A point whose position or time
  // is not finite is ignored.
  void push(const StrokePoint& p, std::vector<StrokePoint>& out);

  [[nodiscard]] const std::optional<StrokePoint>& smoothed() const { return smoothed_; }
  [[nodiscard]] const std::optional<StrokePoint>& raw() const { return raw_; }
  void set_smoothed(const StrokePoint& p) { smoothed_ = p; }
  [[nodiscard]] const brush::Smoothing& smoothing() const { return smoothing_; }

 private:
  brush::Smoothing smoothing_;
  float zoom_;
  std::optional<StrokePoint> smoothed_;
  std::optional<StrokePoint> raw_;
};

class DabBuilder {
 public:
  explicit DabBuilder(const BrushSettings& settings) : settings_(settings), seed_(settings.seed) {}
  // Appends the dabs of one step.
  void build(const StepInput& step, std::vector<Dab>& out);
  // Whether every step makes the same number of dabs, so that `skip` can count them.
  [[nodiscard]] bool fixed_count() const;
  // Counts the dabs of `steps` steps after the first without building them (`fixed_count`).
  void skip(std::uint64_t steps);
  // The dabs built or counted so far.
  [[nodiscard]] std::uint64_t placed() const { return next_; }
  // The spacing distance at `point` in pixels (at least 0.5).
  [[nodiscard]] double step_len(const StrokePoint& point) const;

 private:
  BrushSettings settings_;
  std::uint64_t seed_;
  std::uint64_t next_ = 0;
  std::optional<std::array<float, 4>> stroke_color_;
};

class DualBuilder {
 public:
  explicit DualBuilder(const BrushSettings& settings) : settings_(settings) {}
  void build(const StepInput& step, std::vector<Dab>& out);
  // Counts the dabs of `steps` steps without building them.
  void skip(std::uint64_t steps);

 private:
  BrushSettings settings_;
  std::uint64_t next_ = 0;
};

// The state of one walk along the path: where the next dab is due.
struct Walker {
  std::optional<StrokePoint> prev;
  std::optional<StrokePoint> pending;
  bool build_up = false;
  double build_up_interval = 50.0;
  bool time_spacing = false;
  std::optional<float> initial_direction;
  double carry = 0.0;
  std::uint64_t steps = 0;
  double build_up_acc = 0.0;
  double time_acc = 0.0;
  float direction = 0.0f;
};

// Takes the dabs waiting in `main` and `dual` (the generator's lists), usually drawing and
// clearing them; false stops the walk that called it. A generator given one calls it whenever
// one of the lists holds `kPiece` dabs, so that a stroke's waiting dabs take at most that many
// however long it is.
using Drain = std::function<bool(std::vector<Dab>& main, std::vector<Dab>& dual)>;
inline constexpr std::size_t kPiece = 4096;

class DabGenerator {
 public:
  DabGenerator(const BrushSettings& settings, float zoom);

  // Appends the dabs of the (smoothed) points `points`; the dual tip's go to `dual`. With a
  // `drain`, it takes them a piece at a time (see `Drain`); false from it ends the walk there,
  // and the generator is then left part way and must not be used further.
  void walk(const std::vector<StrokePoint>& points, std::vector<Dab>& main, std::vector<Dab>& dual,
            const Drain& drain = nullptr);
  // `walk` of the raw points `points` after `smoother`, a few at a time: the smoothed points
  // too are never all held. False when `drain` stopped it.
  bool push(std::span<const StrokePoint> points, std::vector<Dab>& main, std::vector<Dab>& dual,
            const Drain& drain = nullptr);
  // Appends the dabs that end the stroke: the catch-up to the last raw point and a first point
  // that never got a second.
  void finish(std::vector<Dab>& main, std::vector<Dab>& dual, const Drain& drain = nullptr);

  Smoother smoother;

  // From now on only the dabs that `meets` accepts are appended (the dual tip's with `dual`
  // true); `meets` must accept every dab whose box meets `area` and may refuse the others. The
  // dabs refused are placed all the same: spacing, indices and dynamics go on as if they had
  // been kept. Steps too far from `area` for any dab of theirs to reach it are counted without
  // building their dabs.
  void keep_near(const corvanthel_geom::Rect& area,
                 std::function<bool(const Dab& dab, bool dual)> meets);
  // From now on only the dabs that `keep` accepts are appended; it sees every dab placed.
  void keep_if(std::function<bool(const Dab& dab, bool dual)> keep);
  // The main dabs placed so far, kept or not.
  [[nodiscard]] std::uint64_t placed() const { return builder_.placed(); }

 private:
  // Drops the dabs from index `from` on that `keep_` refuses.
  void keep_only(std::vector<Dab>& dabs, std::size_t from, bool dual) const;

  std::function<bool(const Dab& dab, bool dual)> keep_;
  std::optional<corvanthel_geom::Rect> area_;
  // How far from its step a dab's box can reach, on either axis.
  double main_reach_ = 0.0;
  double dual_reach_ = 0.0;

  BrushSettings settings_;
  Walker main_;
  std::optional<Walker> dual_walker_;
  DabBuilder builder_;
  std::optional<DualBuilder> dual_builder_;
  double dual_step_ = 0.5;
};

// A whole stroke at zoom 1: smoothed, walked and finished; the main dabs.
[[nodiscard]] std::vector<Dab> dabs(const Stroke& stroke);
// The main dabs of `dabs`, handed to `take` in order a piece at a time (at most `kPiece`), so
// that a stroke of any length holds no list of them; false from `take` stops there. Whether
// every dab was taken.
bool each_dab(const Stroke& stroke, const std::function<bool(std::span<const Dab>)>& take);

// `size` limited to 0.5..5000, an infinite or NaN size as 0.5.
[[nodiscard]] float limit_size(float size);

}  // namespace corvanthel_paint::dynamics
