// The Brush Strokes effects of the Filter Gallery (strokes along short diagonal lines, sprayed
// displacements, edge accents and ink) and the helpers they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "corvanthel_algo/artistic.hpp"
#include "corvanthel_algo/artistic_px8.hpp"

namespace corvanthel_algo::artistic_fx::brush {

// A copy of `base` whose colour under a non-zero mask byte m becomes
// min(⌊(m p + (255 − m) b) / 255 + 0.5⌋, 255); every pixel takes the paint's alpha byte. Pixels
// past the end of any input keep base's bytes.
[[nodiscard]] px8::Img blend(const px8::Img& paint, const px8::Plane& mask, const px8::Img& base);

// The kit's directional rank of each colour plane; when rows and run are both even the image is
// widened by a copy of column 0 on the left first, so output column x is the widened result's
// column x.
[[nodiscard]] px8::Img rank_dir_rgb(const px8::Img& img, std::size_t rows, std::size_t run,
                                    bool slant, double rank);

// Each colour plane sharpened against its four neighbours (edge pixels repeating themselves):
// ⌊4 c k + 0.5⌋ + c − ⌊k (sum of neighbours) + 0.5⌋, clamped to 0..255.
[[nodiscard]] px8::Img sharpen(const px8::Img& img, double amount);

// Two displacement fields of width × height values drawn from the seed's spray table of 7919
// values in [−70 a, 70 a]: pixel i takes entries 2i and 2i + 1, modulo 7919.
[[nodiscard]] std::pair<px8::Field, px8::Field> spray_field(std::uint32_t seed, std::size_t width,
                                                            std::size_t height, double amplitude);

// Each pixel the mean of the 2 reach + 1 samples lying reach to 3 reach steps of (dx, dy) behind
// it, coordinates clamped to the plane.
[[nodiscard]] px8::Field trailing_mean(const px8::Field& field, std::size_t width,
                                       std::size_t height, std::size_t reach, int dx, int dy);

// Every pixel's colour scaled so that its largest channel becomes value[i] (grey at value[i] for
// a black pixel), rounded half up; alpha untouched.
void transfer_value(px8::Img& img, const px8::Plane& value);

// The output's alpha bytes set to the input's.
void restore_alpha(const px8::Img& input, px8::Img& output);

// Accented Edges: the median-smoothed picture with its brightness raised or lowered by the local
// contrast.
[[nodiscard]] px8::Img accented_edges(const artistic::GalleryEffect& effect, const px8::Img& img);
// Angled Strokes: strokes leaning one way in the light areas and the other way in the dark ones.
[[nodiscard]] px8::Img angled_strokes(const artistic::GalleryEffect& effect, const px8::Img& img);
// Crosshatch: the two stroke directions averaged, blurred and sharpened, once or more.
[[nodiscard]] px8::Img crosshatch(const artistic::GalleryEffect& effect, const px8::Img& img);
// Dark Strokes: short dark strokes in the shadows, long strokes elsewhere, the levels stretched.
[[nodiscard]] px8::Img dark_strokes(const artistic::GalleryEffect& effect, const px8::Img& img);
// Ink Outlines: two stroke images mixed through an edge mask and black.
[[nodiscard]] px8::Img ink_outlines(const artistic::GalleryEffect& effect, const px8::Img& img);
// Spatter: every pixel moved by a smoothed random offset.
[[nodiscard]] px8::Img spatter(const artistic::GalleryEffect& effect, const px8::Img& img);
// Sprayed Strokes: random offsets smeared along a stroke direction.
[[nodiscard]] px8::Img sprayed_strokes(const artistic::GalleryEffect& effect, const px8::Img& img);
// Sumi-e: dark soft brush marks from a directional rank over a strongly blurred colour.
[[nodiscard]] px8::Img sumi_e(const artistic::GalleryEffect& effect, const px8::Img& img);

}  // namespace corvanthel_algo::artistic_fx::brush
