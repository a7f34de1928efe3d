// Fuzz target for the classic filter kernels with hostile parameters: every variant, with fields
// NaN, infinite, huge, negative or random, on small images of every colour mode with and without
// alpha, placed anywhere on the 32-bit grid, and tiles and bounds inside, across or outside the
// image. Every call must return exactly the tile's sample count.
// The images are at most 16 × 16 pixels, so that a hostile radius costs at most the work of its
// largest disc or box over them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_algo/filter_runner.hpp"

namespace {

using corvanthel_algo::FilterParams;
using corvanthel_algo::Image;
using corvanthel_geom::Rect;

void check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

float any_float(FuzzedDataProvider& in) {
  static constexpr float kInf = std::numeric_limits<float>::infinity();
  static constexpr float kPalette[] = {0.0f,  1.0f,  -1.0f,  0.5f, 4.0f,  4.5f,   1000.0f, kInf,
                                       -kInf, 1e30f, -1e30f, 2e9f, -2e9f, 1e-30f, 255.0f,  3.0f};
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return kPalette[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPalette) - 1)];
    case 1: return std::numeric_limits<float>::quiet_NaN();
    case 2: return in.ConsumeFloatingPoint<float>();
    default: return in.ConsumeFloatingPointInRange<float>(-20.0f, 60.0f);
  }
}

template <typename E>
E any_enum(FuzzedDataProvider& in) {
  return E(in.ConsumeIntegral<std::uint8_t>());
}

// A small attached map of random values near the origin.
std::shared_ptr<const Image> any_map(FuzzedDataProvider& in) {
  const auto w = in.ConsumeIntegralInRange<std::int32_t>(0, 6);
  const auto h = in.ConsumeIntegralInRange<std::int32_t>(0, 6);
  const auto c = in.ConsumeIntegralInRange<std::size_t>(1, 4);
  const auto x = in.ConsumeIntegralInRange<std::int32_t>(-5, 5);
  Image map{std::vector<float>(std::size_t(w * h) * c), {x, x, x + w, x + h}, c};
  for (float& s : map.samples) s = any_float(in);
  return std::make_shared<const Image>(std::move(map));
}

// Fills the fields of the variants the kernels compute; the others keep their defaults.
void fill(FuzzedDataProvider& in, FilterParams& p) {
  auto f = [&] { return any_float(in); };
  auto u = [&] { return in.ConsumeIntegral<std::uint32_t>(); };
  std::visit(
      [&](auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, FilterParams::GaussianBlur> ||
                      std::is_same_v<T, FilterParams::BoxBlur> ||
                      std::is_same_v<T, FilterParams::HighPass> ||
                      std::is_same_v<T, FilterParams::Median>) {
          v.radius = f();
        } else if constexpr (std::is_same_v<T, FilterParams::UnsharpMask>) {
          v = {f(), f(), f()};
        } else if constexpr (std::is_same_v<T, FilterParams::SmartSharpen>) {
          v = {f(), f(), f()};
        } else if constexpr (std::is_same_v<T, FilterParams::DustAndScratches>) {
          v = {f(), f()};
        } else if constexpr (std::is_same_v<T, FilterParams::AddNoise>) {
          v = {f(), any_enum<corvanthel_algo::Distribution>(in), in.ConsumeBool(), u()};
        } else if constexpr (std::is_same_v<T, FilterParams::Twirl>) {
          v.angle = f();
        } else if constexpr (std::is_same_v<T, FilterParams::Pinch>) {
          v.amount = f();
        } else if constexpr (std::is_same_v<T, FilterParams::Spherize>) {
          v = {f(), any_enum<corvanthel_algo::SpherizeMode>(in)};
        } else if constexpr (std::is_same_v<T, FilterParams::Wave>) {
          v = {u(),
               f(),
               f(),
               f(),
               f(),
               any_enum<corvanthel_algo::WaveType>(in),
               any_enum<corvanthel_algo::UndefinedAreas>(in),
               u()};
        } else if constexpr (std::is_same_v<T, FilterParams::Ripple>) {
          v = {f(), any_enum<corvanthel_algo::RippleSize>(in)};
        } else if constexpr (std::is_same_v<T, FilterParams::PolarCoordinates>) {
          v.mode = any_enum<corvanthel_algo::PolarMode>(in);
        } else if constexpr (std::is_same_v<T, FilterParams::Shear>) {
          const int n = in.ConsumeIntegralInRange<int>(0, 12);
          for (int i = 0; i < n; ++i) v.points.push_back({f(), f()});
          v.undefined = any_enum<corvanthel_algo::UndefinedAreas>(in);
        } else if constexpr (std::is_same_v<T, FilterParams::ZigZag>) {
          v = {f(), f(), any_enum<corvanthel_algo::ZigZagStyle>(in)};
        } else if constexpr (std::is_same_v<T, FilterParams::Minimum> ||
                             std::is_same_v<T, FilterParams::Maximum>) {
          v = {f(), any_enum<corvanthel_algo::Preserve>(in)};
        } else if constexpr (std::is_same_v<T, FilterParams::Offset>) {
          v = {in.ConsumeIntegral<std::int32_t>(), in.ConsumeIntegral<std::int32_t>(),
               any_enum<corvanthel_algo::UndefinedAreas>(in)};
        } else if constexpr (std::is_same_v<T, FilterParams::Custom>) {
          const int n = in.ConsumeIntegralInRange<int>(0, 30);
          for (int i = 0; i < n; ++i) v.kernel.push_back(f());
          v.scale = f();
          v.offset = f();
        } else if constexpr (std::is_same_v<T, FilterParams::SurfaceBlur>) {
          v = {f(), f()};
        } else if constexpr (std::is_same_v<T, FilterParams::ShapeBlur>) {
          v = {f(), any_enum<corvanthel_algo::BlurShape>(in)};
        } else if constexpr (std::is_same_v<T, FilterParams::SmartBlur>) {
          v = {f(), f(), any_enum<corvanthel_algo::BlurQuality>(in),
               any_enum<corvanthel_algo::SmartBlurMode>(in)};
        } else if constexpr (std::is_same_v<T, FilterParams::LensBlur>) {
          v = {f(),
               u(),
               f(),
               f(),
               any_enum<corvanthel_algo::DepthSource>(in),
               f(),
               in.ConsumeBool(),
               f(),
               f(),
               f(),
               any_enum<corvanthel_algo::Distribution>(in),
               in.ConsumeBool(),
               u(),
               nullptr};
          if (in.ConsumeBool()) v.depth_image = any_map(in);
        } else if constexpr (std::is_same_v<T, FilterParams::Emboss>) {
          v = {f(), f(), f()};
        } else if constexpr (std::is_same_v<T, FilterParams::Crystallize>) {
          v = {f(), u()};
        } else if constexpr (std::is_same_v<T, FilterParams::Pointillize>) {
          v = {f(), u(), {f(), f(), f(), f()}};
        } else if constexpr (std::is_same_v<T, FilterParams::ColorHalftone>) {
          v = {f(), {f(), f(), f(), f()}};
        } else if constexpr (std::is_same_v<T, FilterParams::Mezzotint>) {
          v = {any_enum<corvanthel_algo::MezzotintType>(in), u()};
        } else if constexpr (std::is_same_v<T, FilterParams::LensFlare>) {
          v = {f(), f(), f(), any_enum<corvanthel_algo::LensType>(in)};
        } else if constexpr (std::is_same_v<T, FilterParams::Fibers>) {
          v = {f(), f(), u(), {f(), f(), f(), f()}, {f(), f(), f(), f()}};
        } else if constexpr (std::is_same_v<T, FilterParams::LightingEffects>) {
          const int n = in.ConsumeIntegralInRange<int>(0, 4);
          for (int i = 0; i < n; ++i)
            v.lights.push_back({any_enum<corvanthel_algo::params_ext::LightKind>(in),
                                f(),
                                f(),
                                f(),
                                f(),
                                f(),
                                f(),
                                f(),
                                {f(), f(), f()},
                                f(),
                                f(),
                                f(),
                                f()});
          v.gloss = f();
          v.metallic = f();
          v.exposure = f();
          v.ambience = f();
          v.texture = any_enum<corvanthel_algo::TextureChannel>(in);
          v.height = f();
          v.white_is_high = in.ConsumeBool();
        } else if constexpr (std::is_same_v<T, FilterParams::Relight>) {
          v = {f(), f(), f(), f(), f(), f()};
        } else if constexpr (std::is_same_v<T, FilterParams::Mosaic>) {
          v.cell_size = f();
        } else if constexpr (std::is_same_v<T, FilterParams::TraceContour>) {
          v = {f(), in.ConsumeBool()};
        } else if constexpr (std::is_same_v<T, FilterParams::Wind>) {
          v = {any_enum<corvanthel_algo::WindMethod>(in), in.ConsumeBool(), u()};
        } else if constexpr (std::is_same_v<T, FilterParams::Diffuse>) {
          v = {any_enum<corvanthel_algo::DiffuseMode>(in), u()};
        } else if constexpr (std::is_same_v<T, FilterParams::Tiles>) {
          v = {u(),
               f(),
               any_enum<corvanthel_algo::TileFill>(in),
               {f(), f(), f(), f()},
               {f(), f(), f(), f()},
               u()};
        } else if constexpr (std::is_same_v<T, FilterParams::Extrude>) {
          v = {any_enum<corvanthel_algo::ExtrudeType>(in),
               f(),
               f(),
               in.ConsumeBool(),
               in.ConsumeBool(),
               in.ConsumeBool(),
               u()};
        } else if constexpr (std::is_same_v<T, FilterParams::HsbHsl>) {
          v = {any_enum<corvanthel_algo::HsbModel>(in), any_enum<corvanthel_algo::HsbModel>(in)};
        } else if constexpr (std::is_same_v<T, FilterParams::DeInterlace>) {
          v = {in.ConsumeBool(), in.ConsumeBool()};
        } else if constexpr (std::is_same_v<T, FilterParams::OilPaint>) {
          v = {f(), f(), f(), f(), in.ConsumeBool(), f(), f()};
        } else if constexpr (std::is_same_v<T, FilterParams::ReduceNoise>) {
          v = {f(), f(), f(), f(), in.ConsumeBool()};
        } else if constexpr (std::is_same_v<T, FilterParams::TiltShift>) {
          v = {f(), f(), f(), f(), f(), f()};
        } else if constexpr (std::is_same_v<T, FilterParams::IrisBlur>) {
          const int n = in.ConsumeIntegralInRange<int>(0, 4);
          for (int i = 0; i < n; ++i) v.pins.push_back({f(), f(), f(), f(), f(), f(), f(), f()});
        } else if constexpr (std::is_same_v<T, FilterParams::FieldBlur>) {
          const int n = in.ConsumeIntegralInRange<int>(0, 4);
          for (int i = 0; i < n; ++i) v.pins.push_back({f(), f(), f()});
        } else if constexpr (std::is_same_v<T, FilterParams::SpinBlur>) {
          const int n = in.ConsumeIntegralInRange<int>(0, 4);
          for (int i = 0; i < n; ++i) v.pins.push_back({f(), f(), f(), f(), f(), f()});
        } else if constexpr (std::is_same_v<T, FilterParams::PathBlur>) {
          const int n = in.ConsumeIntegralInRange<int>(0, 3);
          for (int i = 0; i < n; ++i) {
            corvanthel_algo::params_ext::BlurPath path;
            const int points = in.ConsumeIntegralInRange<int>(0, 5);
            for (int k = 0; k < points; ++k) path.points.push_back({f(), f()});
            path.speed = f();
            path.taper = f();
            v.paths.push_back(std::move(path));
          }
        } else if constexpr (std::is_same_v<T, FilterParams::MotionBlur>) {
          v = {f(), f()};
        } else if constexpr (std::is_same_v<T, FilterParams::RadialBlur>) {
          v = {f(), any_enum<corvanthel_algo::RadialMethod>(in), f(), f()};
        } else if constexpr (std::is_same_v<T, FilterParams::Displace>) {
          v.horizontal = f();
          v.vertical = f();
          v.stretch = in.ConsumeBool();
          v.undefined = any_enum<corvanthel_algo::UndefinedAreas>(in);
          if (in.ConsumeBool()) v.map = any_map(in);
        }
      },
      p.value);
}

template <std::size_t... I>
FilterParams variant_at(std::size_t index, std::index_sequence<I...>) {
  using V = decltype(FilterParams::value);
  FilterParams out{FilterParams::GaussianBlur{}};
  ((index == I ? (out.value = std::variant_alternative_t<I, V>{}, 0) : 0), ...);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  using V = decltype(FilterParams::value);
  FilterParams params =
      variant_at(in.ConsumeIntegralInRange<std::size_t>(0, std::variant_size_v<V> - 1),
                 std::make_index_sequence<std::variant_size_v<V>>());
  fill(in, params);
  const auto mode = corvanthel_color::kColorModes[in.ConsumeIntegralInRange<std::size_t>(0, 7)];
  const bool alpha = in.ConsumeBool();
  const std::size_t c = corvanthel_color::channels(mode) + (alpha ? 1 : 0);
  // The image near the origin or near a 32-bit limit.
  const std::int32_t base =
      in.ConsumeBool() ? 0 : (in.ConsumeBool() ? INT32_MAX - 40 : INT32_MIN + 8);
  const auto w = in.ConsumeIntegralInRange<std::int32_t>(0, 16);
  const auto h = in.ConsumeIntegralInRange<std::int32_t>(0, 16);
  Image image{std::vector<float>(std::size_t(w * h) * c), {base, base, base + w, base + h}, c};
  for (float& s : image.samples)
    s = in.ConsumeBool() ? float(in.ConsumeIntegral<std::uint8_t>()) / 255.0f : any_float(in);
  auto coord = [&] { return base + in.ConsumeIntegralInRange<std::int32_t>(-4, 20); };
  const std::int32_t tx = coord(), ty = coord();
  const Rect tile{tx, ty, std::max(tx, coord()), std::max(ty, coord())};
  const std::int32_t bx = coord(), by = coord();
  const Rect bounds{bx, by, std::max(bx, coord()), std::max(by, coord())};
  const corvanthel_algo::TileContext ctx{bounds, mode, alpha};
  const std::vector<float> out = corvanthel_algo::kernel(params, image, tile, ctx);
  check(out.size() == std::size_t(tile.area()) * c);
  return 0;
}
