/*
 * Names a filter by using the index of the alternative its variant holds as a position in a
 * constant table, so the two are tied by order alone.
 */
#include "corvanthel_algo/filter_params.hpp"

#include <array>

namespace corvanthel_algo {

namespace {

// Entry i names alternative i of the variant: index 2 gives "Motion Blur". An extra label fails to
// compile, but a swapped or forgotten one does not: later names shift and the last entry is left
// empty.
constexpr std::array<std::string_view, std::variant_size_v<decltype(FilterParams::value)>> kLabels =
    {
        "Gaussian Blur",
        "Box Blur",
        "Motion Blur",
        "Radial Blur",
        "Surface Blur",
        "Unsharp Mask",
        "Smart Sharpen",
        "High Pass",
        "Add Noise",
        "Median",
        "Dust & Scratches",
        "Minimum",
        "Maximum",
        "Offset",
        "Mosaic",
        "Emboss",
        "Find Edges",
        "Solarize",
        "Invert",
        "Desaturate",
        "Twirl",
        "Pinch",
        "Spherize",
        "Wave",
        "Ripple",
        "Polar Coordinates",
        "Color Halftone",
        "Crystallize",
        "Facet",
        "Fragment",
        "Mezzotint",
        "Pointillize",
        "Diffuse",
        "Extrude",
        "Oil Paint",
        "Tiles",
        "Trace Contour",
        "Wind",
        "Displace",
        "Shear",
        "ZigZag",
        "Fibers",
        "Lens Flare",
        "Lighting Effects",
        "Relight",
        "Reduce Noise",
        "Smart Blur",
        "Lens Blur",
        "Shape Blur",
        "Tilt-Shift",
        "Iris Blur",
        "Field Blur",
        "Spin Blur",
        "Path Blur",
        "Custom",
        "HSB/HSL",
        "De-Interlace",
        "NTSC Colors",
        "Filter Gallery",
};

}  // namespace

// The view points at a string literal, so it outlives this object. The lookup is unchecked and
// needs a variant that is not valueless.
std::string_view FilterParams::label() const { return kLabels[value.index()]; }

}  // namespace corvanthel_algo
