// Indexed colour: palettes (the fixed web, Mac and Windows system palettes, uniform ramps,
// forced colours, and palettes built from an image by median cut refined with k-means), the
// mapping of pixels to a palette with four dithers, and the one-bit conversion of grey images.
//
// Everything here is a pure function of its inputs apart from the buffers it rewrites; every
// function may run on any number of threads at once. `quantize` without error diffusion and
// `build_palette` use the shared data-parallel pool; their results never depend on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "corvanthel_algo/error.hpp"
#include "corvanthel_base/expected.hpp"

namespace corvanthel_algo::quantize {

// One palette entry: red, green and blue bytes.
using Rgb8 = std::array<std::uint8_t, 3>;
// An ordered list of entries; an entry's index is its position.
using Palette = std::vector<Rgb8>;
// A straight-alpha pixel: red, green, blue and alpha in 0..1.
using Rgba = std::array<float, 4>;
// Three coordinates of a colour (Lab, or bytes as floats).
using Coords = std::array<float, 3>;

enum class PaletteKind : std::uint8_t {
  Exact = 0,
  SystemMac = 1,
  SystemWindows = 2,
  Web = 3,
  Uniform = 4,
  Perceptual = 5,
  Selective = 6,
  Adaptive = 7,
};

// The kind of a palette id: "exact"; "system", "systemMac", "systemMacOs"; "systemWindows";
// "web"; "uniform"; "perceptual", "localPerceptual"; "selective", "localSelective"; "adaptive",
// "localAdaptive". Case-sensitive; none for any other text.
[[nodiscard]] std::optional<PaletteKind> palette_kind_from_id(std::string_view id);

// Colours a palette must hold, first: none, black and white, the eight primaries, the web palette.
enum class ForcedColors : std::uint8_t { None = 0, BlackWhite = 1, Primaries = 2, Web = 3 };

enum class DitherKind : std::uint8_t { None = 0, Diffusion = 1, Pattern = 2, Noise = 3 };

enum class BitmapMethod : std::uint8_t { Threshold = 0, Pattern = 1, Diffusion = 2, Halftone = 3 };
enum class HalftoneShape : std::uint8_t {
  Round = 0,
  Ellipse = 1,
  Line = 2,
  Square = 3,
  Diamond = 4,
  Cross = 5
};

struct BitmapSettings {
  BitmapMethod method = BitmapMethod::Diffusion;
  HalftoneShape shape = HalftoneShape::Round;
  float cell_size = 2.0f;  // side of one halftone cell in pixels
  float angle = 45.0f;     // screen angle in degrees
  friend bool operator==(const BitmapSettings&, const BitmapSettings&) = default;
};

// A colour of a palette build with the number of pixels that share it, its weight.
struct Sample {
  Coords coords{};
  std::uint32_t count = 0;
  friend bool operator==(const Sample&, const Sample&) = default;
};

// The 216 colours whose channels are each 0, 51, … 255, red varying slowest and blue fastest.
[[nodiscard]] Palette web_palette();
// The web palette followed by ramps of red, green, blue and grey through 238, 221, 187, 170,
// 136, 119, 85, 68, 34 and 17: 256 entries.
[[nodiscard]] Palette mac_palette();
// The 20 static colours of the Windows system palette, the web colours not among them, then the
// greys 8, 20, 32 … (stepping by 12, wrapping past 255) not yet present, up to 256 entries.
[[nodiscard]] Palette windows_palette();
// L³ entries for L = max(⌊∛n⌋, 2) levels per channel, red slowest and blue fastest.
[[nodiscard]] Palette uniform_palette(unsigned n);
// The entries of a forced-colour choice, in order: 0, 2, 8 or 216 of them.
[[nodiscard]] Palette forced_colors(ForcedColors kind);

// Weighted median cut into at most `k` boxes; the count-weighted mean of each box, in box order.
[[nodiscard]] std::vector<Coords> median_cut(std::span<const Sample> samples, unsigned k);
// `iterations` rounds of weighted Lloyd refinement of `centroids` (the first centroid wins ties;
// one that attracts no sample stays where it is).
void kmeans(std::span<const Sample> samples, std::vector<Coords>& centroids, unsigned iterations);

// The palette of `kind` for the pixels whose alpha is at least 0.5: the forced colours first,
// then the kind's candidates not already present; at most `colors` (clamped to 2..256) entries
// for the built and uniform kinds, all entries of the fixed ones. Fails only for an exact palette
// of more than 256 distinct colours: "the image has {} colours; Exact needs 256 or fewer".
[[nodiscard]] corvanthel_base::Expected<Palette, AlgoError> build_palette(
    std::span<const Rgba> pixels, PaletteKind kind, unsigned colors, ForcedColors forced);

// Maps every pixel (rows of `width`) to its nearest palette entry by squared RGB distance in
// 0..255 units after the dither offset, replaces its colour by the entry's and returns the
// indices. With `transparent`, pixels of alpha below 0.5 take that index and become transparent
// black and the others opaque; without it, pixels of alpha 0 are left alone (index 0). `amount`
// (clamped to 0..1) scales the dither. The palette must not be empty.
[[nodiscard]] std::vector<std::uint8_t> quantize(std::span<Rgba> pixels, std::size_t width,
                                                 const Palette& palette, DitherKind dither,
                                                 std::optional<std::uint8_t> transparent,
                                                 float amount);

// Replaces every grey value (0 black, 1 white; rows of `width`) by 0 or 1 with the settings'
// method: a threshold at 0.5, an 8 × 8 ordered pattern, error diffusion, or a halftone screen.
void to_bitmap(std::span<float> grey, std::size_t width, const BitmapSettings& settings);

}  // namespace corvanthel_algo::quantize
