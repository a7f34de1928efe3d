// The parameters of the classic filters: one variant per filter with its fields, the small
// enumerations the variants carry, each filter's label and the margin its tiles are read with.
// Plain values, safe to share between threads; copies share the attached maps of Displace and
// Lens Blur.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_algo/artistic.hpp"
#include "corvanthel_algo/image.hpp"
#include "corvanthel_algo/params_ext.hpp"

namespace corvanthel_algo {

enum class RadialMethod : std::uint8_t { Spin, Zoom };
enum class Distribution : std::uint8_t { Uniform, Gaussian };
enum class Preserve : std::uint8_t { Squareness, Roundness };
enum class UndefinedAreas : std::uint8_t { Wrap, Repeat, Transparent };
enum class SpherizeMode : std::uint8_t { Normal, HorizontalOnly, VerticalOnly };
enum class WaveType : std::uint8_t { Sine, Triangle, Square };
enum class RippleSize : std::uint8_t { Small, Medium, Large };
enum class PolarMode : std::uint8_t { RectangularToPolar, PolarToRectangular };
enum class MezzotintType : std::uint8_t {
  FineDots,
  MediumDots,
  GrainyDots,
  CoarseDots,
  ShortLines,
  MediumLines,
  LongLines,
  ShortStrokes,
  MediumStrokes,
  LongStrokes
};
enum class DiffuseMode : std::uint8_t { Normal, DarkenOnly, LightenOnly, Anisotropic };
enum class ExtrudeType : std::uint8_t { Blocks, Pyramids };
enum class TileFill : std::uint8_t { Background, Foreground, Inverse, Unaltered };
enum class WindMethod : std::uint8_t { Wind, Blast, Stagger };
enum class ZigZagStyle : std::uint8_t { AroundCenter, OutFromCenter, PondRipples };
enum class LensType : std::uint8_t { Zoom, Prime35, Prime105, MoviePrime };
enum class TextureChannel : std::uint8_t { None, Red, Green, Blue, Alpha, Luminance };
enum class BlurQuality : std::uint8_t { Low, Medium, High };
enum class SmartBlurMode : std::uint8_t { Normal, EdgeOnly, OverlayEdge };
enum class DepthSource : std::uint8_t { None, Transparency, LayerMask };
enum class BlurShape : std::uint8_t {
  Circle,
  Ring,
  Square,
  Diamond,
  Triangle,
  Hexagon,
  Star,
  Heart,
  Cross
};
enum class HsbModel : std::uint8_t { Rgb, Hsb, Hsl };

// The border a filter's tile must be read with: `margin` pixels on every side, or the whole
// source area (the union of the target and the bounds) for every tile.
struct Halo {
  bool whole = false;
  std::uint32_t margin = 0;

  [[nodiscard]] static constexpr Halo of(std::uint32_t n) { return {false, n}; }
  [[nodiscard]] static constexpr Halo whole_image() { return {true, 0}; }
  friend constexpr bool operator==(const Halo&, const Halo&) = default;
};

// One classic filter with its parameters. Angles, percentages and distances are kept as given;
// the filters give them their units and ranges.
struct FilterParams {
  struct GaussianBlur {
    float radius = 0.0f;
    friend bool operator==(const GaussianBlur&, const GaussianBlur&) = default;
  };
  struct BoxBlur {
    float radius = 0.0f;
    friend bool operator==(const BoxBlur&, const BoxBlur&) = default;
  };
  struct MotionBlur {
    float angle = 0.0f;
    float distance = 0.0f;
    friend bool operator==(const MotionBlur&, const MotionBlur&) = default;
  };
  struct RadialBlur {
    float amount = 0.0f;
    RadialMethod method = RadialMethod::Spin;
    float center_x = 0.0f;
    float center_y = 0.0f;
    friend bool operator==(const RadialBlur&, const RadialBlur&) = default;
  };
  struct SurfaceBlur {
    float radius = 0.0f;
    float threshold = 0.0f;
    friend bool operator==(const SurfaceBlur&, const SurfaceBlur&) = default;
  };
  struct UnsharpMask {
    float amount = 0.0f;
    float radius = 0.0f;
    float threshold = 0.0f;
    friend bool operator==(const UnsharpMask&, const UnsharpMask&) = default;
  };
  struct SmartSharpen {
    float amount = 0.0f;
    float radius = 0.0f;
    float reduce_noise = 0.0f;
    friend bool operator==(const SmartSharpen&, const SmartSharpen&) = default;
  };
  struct HighPass {
    float radius = 0.0f;
    friend bool operator==(const HighPass&, const HighPass&) = default;
  };
  struct AddNoise {
    float amount = 0.0f;
    Distribution distribution = Distribution::Uniform;
    bool monochromatic = false;
    std::uint32_t seed = 0;
    friend bool operator==(const AddNoise&, const AddNoise&) = default;
  };
  struct Median {
    float radius = 0.0f;
    friend bool operator==(const Median&, const Median&) = default;
  };
  struct DustAndScratches {
    float radius = 0.0f;
    float threshold = 0.0f;
    friend bool operator==(const DustAndScratches&, const DustAndScratches&) = default;
  };
  struct Minimum {
    float radius = 0.0f;
    Preserve preserve = Preserve::Squareness;
    friend bool operator==(const Minimum&, const Minimum&) = default;
  };
  struct Maximum {
    float radius = 0.0f;
    Preserve preserve = Preserve::Squareness;
    friend bool operator==(const Maximum&, const Maximum&) = default;
  };
  struct Offset {
    std::int32_t horizontal = 0;
    std::int32_t vertical = 0;
    UndefinedAreas undefined = UndefinedAreas::Wrap;
    friend bool operator==(const Offset&, const Offset&) = default;
  };
  struct Mosaic {
    float cell_size = 0.0f;
    friend bool operator==(const Mosaic&, const Mosaic&) = default;
  };
  struct Emboss {
    float angle = 0.0f;
    float height = 0.0f;
    float amount = 0.0f;
    friend bool operator==(const Emboss&, const Emboss&) = default;
  };
  struct FindEdges {
    friend bool operator==(const FindEdges&, const FindEdges&) = default;
  };
  struct Solarize {
    friend bool operator==(const Solarize&, const Solarize&) = default;
  };
  struct Invert {
    friend bool operator==(const Invert&, const Invert&) = default;
  };
  struct Desaturate {
    friend bool operator==(const Desaturate&, const Desaturate&) = default;
  };
  struct Twirl {
    float angle = 0.0f;
    friend bool operator==(const Twirl&, const Twirl&) = default;
  };
  struct Pinch {
    float amount = 0.0f;
    friend bool operator==(const Pinch&, const Pinch&) = default;
  };
  struct Spherize {
    float amount = 0.0f;
    SpherizeMode mode = SpherizeMode::Normal;
    friend bool operator==(const Spherize&, const Spherize&) = default;
  };
  struct Wave {
    std::uint32_t generators = 0;
    float wavelength_min = 0.0f;
    float wavelength_max = 0.0f;
    float amplitude_min = 0.0f;
    float amplitude_max = 0.0f;
    WaveType wave_type = WaveType::Sine;
    UndefinedAreas undefined = UndefinedAreas::Wrap;
    std::uint32_t seed = 0;
    friend bool operator==(const Wave&, const Wave&) = default;
  };
  struct Ripple {
    float amount = 0.0f;
    RippleSize size = RippleSize::Small;
    friend bool operator==(const Ripple&, const Ripple&) = default;
  };
  struct PolarCoordinates {
    PolarMode mode = PolarMode::RectangularToPolar;
    friend bool operator==(const PolarCoordinates&, const PolarCoordinates&) = default;
  };
  struct ColorHalftone {
    float max_radius = 0.0f;
    std::array<float, 4> angles{};
    friend bool operator==(const ColorHalftone&, const ColorHalftone&) = default;
  };
  struct Crystallize {
    float cell_size = 0.0f;
    std::uint32_t seed = 0;
    friend bool operator==(const Crystallize&, const Crystallize&) = default;
  };
  struct Facet {
    friend bool operator==(const Facet&, const Facet&) = default;
  };
  struct Fragment {
    friend bool operator==(const Fragment&, const Fragment&) = default;
  };
  struct Mezzotint {
    MezzotintType kind = MezzotintType::FineDots;
    std::uint32_t seed = 0;
    friend bool operator==(const Mezzotint&, const Mezzotint&) = default;
  };
  struct Pointillize {
    float cell_size = 0.0f;
    std::uint32_t seed = 0;
    std::array<float, 4> background{};
    friend bool operator==(const Pointillize&, const Pointillize&) = default;
  };
  struct Diffuse {
    DiffuseMode mode = DiffuseMode::Normal;
    std::uint32_t seed = 0;
    friend bool operator==(const Diffuse&, const Diffuse&) = default;
  };
  struct Extrude {
    ExtrudeType kind = ExtrudeType::Blocks;
    float size = 0.0f;
    float depth = 0.0f;
    bool level_based = false;
    bool solid_front = false;
    bool mask_incomplete = false;
    std::uint32_t seed = 0;
    friend bool operator==(const Extrude&, const Extrude&) = default;
  };
  struct OilPaint {
    float stylization = 0.0f;
    float cleanliness = 0.0f;
    float scale = 0.0f;
    float bristle_detail = 0.0f;
    bool lighting = false;
    float angle = 0.0f;
    float shine = 0.0f;
    friend bool operator==(const OilPaint&, const OilPaint&) = default;
  };
  struct Tiles {
    std::uint32_t count = 0;
    float max_offset = 0.0f;
    TileFill fill = TileFill::Background;
    std::array<float, 4> foreground{};
    std::array<float, 4> background{};
    std::uint32_t seed = 0;
    friend bool operator==(const Tiles&, const Tiles&) = default;
  };
  struct TraceContour {
    float level = 0.0f;
    bool upper = false;
    friend bool operator==(const TraceContour&, const TraceContour&) = default;
  };
  struct Wind {
    WindMethod method = WindMethod::Wind;
    bool from_right = false;
    std::uint32_t seed = 0;
    friend bool operator==(const Wind&, const Wind&) = default;
  };
  struct Displace {
    float horizontal = 0.0f;
    float vertical = 0.0f;
    bool stretch = false;
    UndefinedAreas undefined = UndefinedAreas::Wrap;
    // The displacement map the filter commands attach, shared by every copy; not written.
    std::shared_ptr<const Image> map;
    friend bool operator==(const Displace&, const Displace&) = default;
  };
  struct Shear {
    std::vector<std::array<float, 2>> points;
    UndefinedAreas undefined = UndefinedAreas::Wrap;
    friend bool operator==(const Shear&, const Shear&) = default;
  };
  struct ZigZag {
    float amount = 0.0f;
    float ridges = 0.0f;
    ZigZagStyle style = ZigZagStyle::AroundCenter;
    friend bool operator==(const ZigZag&, const ZigZag&) = default;
  };
  struct Fibers {
    float variance = 0.0f;
    float strength = 0.0f;
    std::uint32_t seed = 0;
    std::array<float, 4> foreground{};
    std::array<float, 4> background{};
    friend bool operator==(const Fibers&, const Fibers&) = default;
  };
  struct LensFlare {
    float brightness = 0.0f;
    float center_x = 0.0f;
    float center_y = 0.0f;
    LensType lens = LensType::Zoom;
    friend bool operator==(const LensFlare&, const LensFlare&) = default;
  };
  struct LightingEffects {
    std::vector<params_ext::Light> lights;
    float gloss = 0.0f;
    float metallic = 0.0f;
    float exposure = 0.0f;
    float ambience = 0.0f;
    TextureChannel texture = TextureChannel::None;
    float height = 0.0f;
    bool white_is_high = false;
    friend bool operator==(const LightingEffects&, const LightingEffects&) = default;
  };
  struct Relight {
    float angle = 0.0f;
    float elevation = 0.0f;
    float intensity = 0.0f;
    float ambient = 0.0f;
    float warmth = 0.0f;
    float softness = 0.0f;
    friend bool operator==(const Relight&, const Relight&) = default;
  };
  struct ReduceNoise {
    float strength = 0.0f;
    float preserve_details = 0.0f;
    float reduce_color_noise = 0.0f;
    float sharpen_details = 0.0f;
    bool remove_jpeg_artifact = false;
    friend bool operator==(const ReduceNoise&, const ReduceNoise&) = default;
  };
  struct SmartBlur {
    float radius = 0.0f;
    float threshold = 0.0f;
    BlurQuality quality = BlurQuality::Low;
    SmartBlurMode mode = SmartBlurMode::Normal;
    friend bool operator==(const SmartBlur&, const SmartBlur&) = default;
  };
  struct LensBlur {
    float radius = 0.0f;
    std::uint32_t blades = 0;
    float curvature = 0.0f;
    float rotation = 0.0f;
    DepthSource depth = DepthSource::None;
    float focal_distance = 0.0f;
    bool invert_depth = false;
    float brightness = 0.0f;
    float threshold = 0.0f;
    float noise = 0.0f;
    Distribution distribution = Distribution::Uniform;
    bool monochromatic = false;
    std::uint32_t seed = 0;
    // The depth map (depth 0..1 in its first channel) the filter commands attach, shared by every
    // copy; not written.
    std::shared_ptr<const Image> depth_image;
    friend bool operator==(const LensBlur&, const LensBlur&) = default;
  };
  struct ShapeBlur {
    float radius = 0.0f;
    BlurShape shape = BlurShape::Circle;
    friend bool operator==(const ShapeBlur&, const ShapeBlur&) = default;
  };
  struct TiltShift {
    float blur = 0.0f;
    float center_x = 0.0f;
    float center_y = 0.0f;
    float angle = 0.0f;
    float focus = 0.0f;
    float transition = 0.0f;
    friend bool operator==(const TiltShift&, const TiltShift&) = default;
  };
  struct IrisBlur {
    std::vector<params_ext::IrisPin> pins;
    friend bool operator==(const IrisBlur&, const IrisBlur&) = default;
  };
  struct FieldBlur {
    std::vector<params_ext::FieldPin> pins;
    friend bool operator==(const FieldBlur&, const FieldBlur&) = default;
  };
  struct SpinBlur {
    std::vector<params_ext::SpinPin> pins;
    friend bool operator==(const SpinBlur&, const SpinBlur&) = default;
  };
  struct PathBlur {
    std::vector<params_ext::BlurPath> paths;
    friend bool operator==(const PathBlur&, const PathBlur&) = default;
  };
  struct Custom {
    std::vector<float> kernel;
    float scale = 0.0f;
    float offset = 0.0f;
    friend bool operator==(const Custom&, const Custom&) = default;
  };
  struct HsbHsl {
    HsbModel input = HsbModel::Rgb;
    HsbModel output = HsbModel::Rgb;
    friend bool operator==(const HsbHsl&, const HsbHsl&) = default;
  };
  struct DeInterlace {
    bool eliminate_even = false;
    bool interpolate = false;
    friend bool operator==(const DeInterlace&, const DeInterlace&) = default;
  };
  struct NtscColors {
    friend bool operator==(const NtscColors&, const NtscColors&) = default;
  };
  struct FilterGallery {
    std::vector<artistic::GalleryEffect> effects;
    friend bool operator==(const FilterGallery&, const FilterGallery&) = default;
  };

  std::variant<GaussianBlur, BoxBlur, MotionBlur, RadialBlur, SurfaceBlur, UnsharpMask,
               SmartSharpen, HighPass, AddNoise, Median, DustAndScratches, Minimum, Maximum, Offset,
               Mosaic, Emboss, FindEdges, Solarize, Invert, Desaturate, Twirl, Pinch, Spherize,
               Wave, Ripple, PolarCoordinates, ColorHalftone, Crystallize, Facet, Fragment,
               Mezzotint, Pointillize, Diffuse, Extrude, OilPaint, Tiles, TraceContour, Wind,
               Displace, Shear, ZigZag, Fibers, LensFlare, LightingEffects, Relight, ReduceNoise,
               SmartBlur, LensBlur, ShapeBlur, TiltShift, IrisBlur, FieldBlur, SpinBlur, PathBlur,
               Custom, HsbHsl, DeInterlace, NtscColors, FilterGallery>
      value;

  // The place of Kind among the variant's kinds, or their count if it is none of them.
  template <class Kind>
  static consteval std::size_t kind_index() {
    return []<class... Kinds>(std::type_identity<std::variant<Kinds...>>) {
      std::size_t index = 0;
      (void)((std::is_same_v<Kind, Kinds> || (++index, false)) || ...);
      return index;
    }(std::type_identity<decltype(value)>{});
  }

  // A filter's parameters from one of the kinds above. The kind is moved in by a constructor
  // compiled once, in the library: the variant's own constructor from a kind instantiates a
  // chain of its storage's constructors as long as the kind's place in the list, for each kind
  // a unit makes parameters of (a sixth of a test unit's compile time under the sanitizers).
  template <class Kind>
    requires(kind_index<Kind>() < std::variant_size_v<decltype(value)>)
  FilterParams(Kind kind) : FilterParams(kind_index<Kind>(), &kind) {}

  // Copies, moves, comparison and destruction are compiled once, in the library: each of them
  // instantiates the variant's member for every kind, seconds of compile time in every unit
  // that copies parameters.
  FilterParams(const FilterParams&);
  FilterParams(FilterParams&&) noexcept;
  FilterParams& operator=(const FilterParams&);
  FilterParams& operator=(FilterParams&&) noexcept;
  ~FilterParams();

  // The filter's label ("Gaussian Blur", "Dust & Scratches", ..., "NTSC Colors"). A Filter
  // Gallery stack of exactly one effect is labelled with that effect's name, any other stack
  // "Filter Gallery".
  [[nodiscard]] std::string_view label() const;
  // The margin every tile of this filter is read with; reads the value only and never fails,
  // whatever the fields hold (not-a-number and infinite values included).
  [[nodiscard]] Halo halo() const;

  friend bool operator==(const FilterParams&, const FilterParams&);

 private:
  // Moves the kind at `kind` of the variant's list out of `from` into the parameters.
  FilterParams(std::size_t kind, void* from);
};

}  // namespace corvanthel_algo
