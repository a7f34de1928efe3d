// The in-memory model of an ICC profile (versions 2 and 4), its parser, the pipelines that take a
// profile's colours to and from the connection space, and the profile's identity (content hash,
// stored bytes). `Profile::parse` takes untrusted bytes: every fault is a `CmsError`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/once_cell.hpp"
#include "corvanthel_base/shared_bytes.hpp"
#include "corvanthel_cms/curve.hpp"
#include "corvanthel_cms/error.hpp"
#include "corvanthel_cms/intent.hpp"
#include "corvanthel_cms/pipeline.hpp"

namespace corvanthel_cms::profile {

using Xyz = std::array<double, 3>;
using Matrix3 = std::array<double, 9>;  // row-major
using Bytes = corvanthel_base::SharedBytes;

// The device class of the header.
struct ProfileClass {
#define CORVANTHEL_CMS_UNIT(Name)                               \
  struct Name {                                                 \
    friend bool operator==(const Name&, const Name&) = default; \
  }
  CORVANTHEL_CMS_UNIT(Input);       // "scnr"
  CORVANTHEL_CMS_UNIT(Display);     // "mntr"
  CORVANTHEL_CMS_UNIT(Output);      // "prtr"
  CORVANTHEL_CMS_UNIT(DeviceLink);  // "link"
  CORVANTHEL_CMS_UNIT(ColorSpace);  // "spac"
  CORVANTHEL_CMS_UNIT(Abstract);    // "abst"
  CORVANTHEL_CMS_UNIT(NamedColor);  // "nmcl"
  // Any other signature, as its big-endian reading.
  struct Unknown {
    std::uint32_t signature = 0;
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };
  using Value =
      std::variant<Input, Display, Output, DeviceLink, ColorSpace, Abstract, NamedColor, Unknown>;
  Value value;

  template <class T>
    requires std::is_constructible_v<Value, T> ProfileClass(T v)
        : value(std::move(v)) {}  // NOLINT: implicit from any variant
    ProfileClass() : value(Input{}) {}

    template <class T>
    [[nodiscard]] bool is() const {
      return std::holds_alternative<T>(value);
    }
    [[nodiscard]] static ProfileClass from_sig(std::uint32_t signature);
    [[nodiscard]] std::uint32_t signature() const;
    friend bool operator==(const ProfileClass&, const ProfileClass&) = default;
};

// A data colour space of the header, with its device channel count.
struct ColorSpace {
  CORVANTHEL_CMS_UNIT(Xyz);    // "XYZ "
  CORVANTHEL_CMS_UNIT(Lab);    // "Lab "
  CORVANTHEL_CMS_UNIT(Luv);    // "Luv "
  CORVANTHEL_CMS_UNIT(YCbCr);  // "YCbr"
  CORVANTHEL_CMS_UNIT(Yxy);    // "Yxy "
  CORVANTHEL_CMS_UNIT(Rgb);    // "RGB "
  CORVANTHEL_CMS_UNIT(Gray);   // "GRAY"
  CORVANTHEL_CMS_UNIT(Hsv);    // "HSV "
  CORVANTHEL_CMS_UNIT(Hls);    // "HLS "
  CORVANTHEL_CMS_UNIT(Cmyk);   // "CMYK"
  CORVANTHEL_CMS_UNIT(Cmy);    // "CMY "
#undef CORVANTHEL_CMS_UNIT
  // "2CLR" .. "FCLR": n channels, 2 to 15.
  struct Color {
    std::uint8_t channels = 0;
    friend bool operator==(const Color&, const Color&) = default;
  };
  // Any other signature; 0 channels.
  struct Unknown {
    std::uint32_t signature = 0;
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };
  using Value =
      std::variant<Xyz, Lab, Luv, YCbCr, Yxy, Rgb, Gray, Hsv, Hls, Cmyk, Cmy, Color, Unknown>;
  Value value;

  template <class T>
    requires std::is_constructible_v<Value, T> ColorSpace(T v)
        : value(std::move(v)) {}  // NOLINT: implicit from any variant
    ColorSpace() : value(Rgb{}) {}

    template <class T>
    [[nodiscard]] bool is() const {
      return std::holds_alternative<T>(value);
    }
    // Never fails: unmatched signatures give Unknown.
    [[nodiscard]] static ColorSpace from_sig(std::uint32_t signature);
    [[nodiscard]] std::size_t channels() const;
    [[nodiscard]] std::uint32_t signature() const;
    friend bool operator==(const ColorSpace&, const ColorSpace&) = default;
};

// Text forms used in messages: the variant name, "Color(5)", "Unknown(1633837924)".
[[nodiscard]] std::string to_string(const ProfileClass& c);
[[nodiscard]] std::string to_string(const ColorSpace& c);

// The profile connection space.
enum class Pcs : std::uint8_t { Xyz = 0, Lab = 1 };
inline constexpr auto kPcsNames = corvanthel_base::enum_names<Pcs>("Xyz", "Lab");
[[nodiscard]] constexpr std::string_view name(Pcs pcs) { return kPcsNames.name(pcs); }

// The tag type a lookup table was read from.
enum class LutKind : std::uint8_t { Lut8 = 0, Lut16 = 1, LutAb = 2 };
inline constexpr auto kLutKindNames =
    corvanthel_base::enum_names<LutKind>("Lut8", "Lut16", "LutAb");
[[nodiscard]] constexpr std::string_view name(LutKind kind) { return kLutKindNames.name(kind); }

// One parsed lookup tag as a stage list (Curves, Matrix and Clut stages only).
struct Lut {
  std::vector<pipeline::Stage> stages;
  std::size_t inputs = 0;
  std::size_t outputs = 0;
  LutKind kind = LutKind::LutAb;
  friend bool operator==(const Lut&, const Lut&) = default;
};

// Stages of one direction together with the connection space they reach or start from.
using PcsStages = std::pair<std::vector<pipeline::Stage>, Pcs>;

struct Profile {
  ProfileClass class_;
  ColorSpace color_space;
  Pcs pcs = Pcs::Xyz;
  std::uint8_t version_major = 4;
  std::uint8_t version_minor = 0x30;
  Intent intent = Intent::Perceptual;
  std::string description;
  std::string copyright;
  Xyz white_point{0.9642, 1.0, 0.8249};
  std::optional<Xyz> black_point;
  std::optional<Matrix3> chromatic_adaptation;
  // Rows X, Y, Z; columns red, green, blue colorants.
  std::optional<Matrix3> colorant_matrix;
  std::optional<std::array<curve::Curve, 3>> rgb_trc;
  std::optional<curve::Curve> gray_trc;
  std::array<std::optional<Lut>, 3> a2b;
  std::array<std::optional<Lut>, 3> b2a;
  // The ICC bytes, shared by every copy; absent in profiles built in memory until encoded.
  Bytes bytes;
  // The content hash, computed once.
  corvanthel_base::OnceCell<std::uint64_t> hash_cell;

  // Parses ICC bytes; keeps no state and may run on any thread.
  [[nodiscard]] static corvanthel_base::Expected<Profile, CmsError> parse(
      std::span<const std::uint8_t> data);

  // The stages from device values (0..1) to PCS values in real units, for `intent`.
  [[nodiscard]] corvanthel_base::Expected<PcsStages, CmsError> device_to_pcs(Intent intent) const;
  // The stages from PCS values in real units to device values, for `intent`.
  [[nodiscard]] corvanthel_base::Expected<PcsStages, CmsError> pcs_to_device(Intent intent) const;
  // SipHash-1-3 (zero keys) of the byte count and the ICC bytes; computed once.
  std::uint64_t content_hash() const;
  // The gray profile presented as an RGB matrix/TRC profile; absent without a gray curve or with
  // a Lab connection space.
  [[nodiscard]] std::optional<Profile> gray_as_rgb() const;
  // The profile with freshly encoded ICC bytes attached and an empty hash cell.
  [[nodiscard]] Profile with_encoded_bytes() &&;
  // The stored bytes, or a fresh encoding that is not kept.
  [[nodiscard]] Bytes to_bytes() const;
  // A copy: every field deeply, except `bytes`, which the copy shares.
  Profile clone() const { return *this; }
  // Whether both profiles describe the same colours: equal content hashes, or the same colour
  // space and Lab values within a colour difference of 0.5 on a grid of device values.
  [[nodiscard]] bool same_colors(const Profile& other) const;
};

}  // namespace corvanthel_cms::profile
