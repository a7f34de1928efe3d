// The declared parameters of the classic filter commands, in grammar order: the records write
// their grammars from them and the readers read by them. A key the filter takes as written keeps
// the range its grammar shows but is not clamped when read.
#pragma once

#include <string_view>

#include "corvanthel_engine/param_decl.hpp"

namespace corvanthel_engine::filters::decls {

using params::Decl;

// The word lists come before the parameter arrays because the choice entries below name them in
// their initialisers.
inline constexpr std::string_view kSpinZoom[] = {"spin", "zoom"};
inline constexpr std::string_view kDistributions[] = {"uniform", "gaussian"};
inline constexpr std::string_view kSpherizeModes[] = {"normal", "horizontalOnly", "verticalOnly"};
inline constexpr std::string_view kWaveTypes[] = {"sine", "triangle", "square"};
// Wave's list. Its reader is the one Offset uses, so "transparent" is also understood in a Wave
// record although this list does not show it.
inline constexpr std::string_view kWrapRepeat[] = {"wrap", "repeat"};
// The reader falls back to medium, the middle word here, not to the first one.
inline constexpr std::string_view kRippleSizes[] = {"small", "medium", "large"};
inline constexpr std::string_view kPolarModes[] = {"rectangularToPolar", "polarToRectangular"};
// Shared by Minimum and Maximum through their common parameter array.
inline constexpr std::string_view kPreserve[] = {"squareness", "roundness"};
inline constexpr std::string_view kUndefinedAreas[] = {"wrap", "repeat", "transparent"};

// A number gives its key, lowest value, highest value and default, in that order. The readers
// reach each entry by its index, so inserting or reordering entries in an array means changing the
// matching indices in filter_readers.cpp too.
inline constexpr Decl kGaussianBlur[] = {params::number("radius", 0.1f, 1000.0f, 1.0f)};
inline constexpr Decl kBoxBlur[] = {params::number("radius", 1.0f, 2000.0f, 1.0f)};
// The angle is kept as given while the distance is clamped: an angle of 450 stays 450, but a
// distance of 5000 is read as 2000.
inline constexpr Decl kMotionBlur[] = {params::number("angle", -360.0f, 360.0f, 0.0f).unclamped(),
                                       params::number("distance", 1.0f, 2000.0f, 10.0f)};
// The centre may lie outside the range shown: a centerX of 1.5 is read as 1.5, whereas an amount
// of 150 becomes 100.
inline constexpr Decl kRadialBlur[] = {params::number("amount", 1.0f, 100.0f, 10.0f),
                                       params::choice("method", kSpinZoom),
                                       params::number("centerX", 0.0f, 1.0f, 0.5f).unclamped(),
                                       params::number("centerY", 0.0f, 1.0f, 0.5f).unclamped()};
inline constexpr Decl kSurfaceBlur[] = {params::number("radius", 1.0f, 100.0f, 5.0f),
                                        params::number("threshold", 2.0f, 255.0f, 15.0f)};
inline constexpr Decl kUnsharpMask[] = {params::number("amount", 1.0f, 500.0f, 50.0f),
                                        params::number("radius", 0.1f, 1000.0f, 1.0f),
                                        params::number("threshold", 0.0f, 255.0f, 0.0f)};
inline constexpr Decl kSmartSharpen[] = {params::number("amount", 1.0f, 500.0f, 100.0f),
                                         params::number("radius", 0.1f, 64.0f, 1.0f),
                                         params::number("reduceNoise", 0.0f, 100.0f, 10.0f)};
// The seed has a type in place of a range. Its limits come from the reader, which converts the
// number itself.
inline constexpr Decl kAddNoise[] = {params::number("amount", 0.1f, 400.0f, 12.5f),
                                     params::choice("distribution", kDistributions),
                                     params::flag("monochromatic"),
                                     params::typed("seed", "u32", 0.0f)};
inline constexpr Decl kMedian[] = {params::number("radius", 1.0f, 500.0f, 1.0f)};
inline constexpr Decl kDustAndScratches[] = {params::number("radius", 1.0f, 500.0f, 1.0f),
                                             params::number("threshold", 0.0f, 255.0f, 0.0f)};
inline constexpr Decl kMosaic[] = {params::number("cellSize", 2.0f, 200.0f, 10.0f)};
// The angle is unclamped, so 270 is read as 270 and not cut to 180.
inline constexpr Decl kEmboss[] = {params::number("angle", -180.0f, 180.0f, 135.0f).unclamped(),
                                   params::number("height", 1.0f, 100.0f, 3.0f),
                                   params::number("amount", 1.0f, 500.0f, 100.0f)};
// Unlike the angles of Motion Blur and Emboss, this one is clamped: 1200 is read as 999.
inline constexpr Decl kTwirl[] = {params::number("angle", -999.0f, 999.0f, 50.0f)};
inline constexpr Decl kPinch[] = {params::number("amount", -100.0f, 100.0f, 50.0f)};
inline constexpr Decl kSpherize[] = {params::number("amount", -100.0f, 100.0f, 100.0f),
                                     params::choice("mode", kSpherizeModes)};
// The range of "generators" is repeated as template arguments where the reader binds it, so a
// change to 1 or 999 has to be made in both places.
inline constexpr Decl kWave[] = {params::number("generators", 1.0f, 999.0f, 5.0f),
                                 params::number("wavelengthMin", 1.0f, 998.0f, 10.0f),
                                 params::number("wavelengthMax", 2.0f, 999.0f, 120.0f),
                                 params::number("amplitudeMin", 1.0f, 998.0f, 5.0f),
                                 params::number("amplitudeMax", 1.0f, 999.0f, 35.0f),
                                 params::choice("type", kWaveTypes),
                                 params::choice("undefinedAreas", kWrapRepeat),
                                 params::typed("seed", "u32", 0.0f)};
inline constexpr Decl kRipple[] = {params::number("amount", -999.0f, 999.0f, 100.0f),
                                   params::choice("size", kRippleSizes)};
inline constexpr Decl kPolarCoordinates[] = {params::choice("mode", kPolarModes)};
inline constexpr Decl kHighPass[] = {params::number("radius", 0.1f, 1000.0f, 10.0f)};
// One array serves two commands, so a change of range, default or order here affects both Minimum
// and Maximum.
inline constexpr Decl kMinimumMaximum[] = {params::number("radius", 0.2f, 500.0f, 1.0f),
                                           params::choice("preserve", kPreserve)};
// The two distances carry no range. The reader rounds them to whole numbers and stops them at the
// ends of the signed 32-bit range.
inline constexpr Decl kOffset[] = {params::typed("horizontal", "px", 0.0f),
                                   params::typed("vertical", "px", 0.0f),
                                   params::choice("undefinedAreas", kUndefinedAreas)};

}  // namespace corvanthel_engine::filters::decls
