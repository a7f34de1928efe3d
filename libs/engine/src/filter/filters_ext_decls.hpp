// The declared parameters of the extended filter commands, in grammar order: the records write
// their grammars from them and the readers read by them. Several filters clamp a number to
// another range than its grammar shows, or take it as written: those declarations keep the
// written range apart from the clamp.
#pragma once

#include <limits>
#include <string_view>

#include "corvanthel_engine/param_decl.hpp"

namespace corvanthel_engine::filters_ext::decls {

using params::Decl;

// As the upper end of a clamp this leaves a value open above, since no finite number exceeds
// infinity: with a clamp from 0.001 to kNoEnd, 4 stays 4 and 0 becomes 0.001.
inline constexpr float kNoEnd = std::numeric_limits<float>::infinity();

// The words in these lists are the spellings callers write in JSON, and the command journal and
// kept smart filters hold them too. Renaming one leaves stored parameters with a word that no
// longer matches.
inline constexpr std::string_view kMezzotintTypes[] = {
    "fineDots",  "mediumDots",   "grainyDots",    "coarseDots",  "shortLines",
    "mediumLines", "longLines", "shortStrokes", "mediumStrokes", "longStrokes"};
inline constexpr std::string_view kDiffuseModes[] = {"normal", "darkenOnly", "lightenOnly",
                                                     "anisotropic"};
inline constexpr std::string_view kExtrudeTypes[] = {"blocks", "pyramids"};
inline constexpr std::string_view kDepthModes[] = {"random", "levelBased"};
inline constexpr std::string_view kTileFills[] = {"background", "foreground", "inverse",
                                                  "unaltered"};
inline constexpr std::string_view kEdges[] = {"lower", "upper"};
inline constexpr std::string_view kWindMethods[] = {"wind", "blast", "stagger"};
inline constexpr std::string_view kDirections[] = {"fromRight", "fromLeft"};
inline constexpr std::string_view kFits[] = {"stretch", "tile"};
inline constexpr std::string_view kRepeatWrap[] = {"repeat", "wrap"};
// The words of kRepeatWrap in the other order: Displace lists `repeat` first and Shear `wrap`.
// Merging the two arrays would change the order one of the filters declares.
inline constexpr std::string_view kWrapRepeat[] = {"wrap", "repeat"};
inline constexpr std::string_view kZigZagStyles[] = {"pondRipples", "outFromCenter",
                                                     "aroundCenter"};
inline constexpr std::string_view kLenses[] = {"zoom", "prime35", "prime105", "moviePrime"};
inline constexpr std::string_view kLightTypes[] = {"spot", "point", "infinite"};
inline constexpr std::string_view kTextures[] = {"none", "red",   "green",
                                                 "blue", "alpha", "luminance"};
inline constexpr std::string_view kQualities[] = {"high", "medium", "low"};
inline constexpr std::string_view kSmartBlurModes[] = {"normal", "edgeOnly", "overlayEdge"};
inline constexpr std::string_view kIrisShapes[] = {"hexagon",  "triangle", "square",
                                                   "pentagon", "heptagon", "octagon"};
inline constexpr std::string_view kDepthMaps[] = {"none", "transparency", "layerMask"};
inline constexpr std::string_view kDistributions[] = {"uniform", "gaussian"};
inline constexpr std::string_view kBlurShapes[] = {"circle",   "ring",    "square",
                                                   "diamond",  "triangle", "hexagon",
                                                   "star",     "heart",   "cross"};
inline constexpr std::string_view kInputModes[] = {"rgb", "hsb", "hsl"};
inline constexpr std::string_view kRowOrders[] = {"hsb", "hsl", "rgb"};
inline constexpr std::string_view kEliminate[] = {"oddFields", "evenFields"};
inline constexpr std::string_view kCreateBy[] = {"interpolation", "duplication"};

// One declaration serves the nine filters here that take a seed, so key, type and fallback stay
// the same for all of them. A command without a seed gets 0, not a fresh number for each run.
inline constexpr Decl kSeed = params::typed("seed", "u32", 0.0f);

// The arrays need static storage, because a FilterRow holds only a span of its declarations.
// `maxRadius` is clamped, so 200 becomes 127, but the channel values are taken as written: 400
// stays 400 although the grammar shows 360 as the end.
inline constexpr Decl kColorHalftone[] = {
    params::number("maxRadius", 4.0f, 127.0f, 8.0f),
    params::number("channel1", -360.0f, 360.0f, 108.0f).unclamped(),
    params::number("channel2", -360.0f, 360.0f, 162.0f).unclamped(),
    params::number("channel3", -360.0f, 360.0f, 90.0f).unclamped(),
    params::number("channel4", -360.0f, 360.0f, 45.0f).unclamped()};
inline constexpr Decl kCrystallize[] = {
    params::number("cellSize", 3.0f, 300.0f, 10.0f),
    kSeed};
inline constexpr Decl kMezzotint[] = {
    params::choice("type", kMezzotintTypes),
    kSeed};
inline constexpr Decl kPointillize[] = {
    params::number("cellSize", 3.0f, 300.0f, 5.0f),
    kSeed,
    params::json("background")};
inline constexpr Decl kDiffuse[] = {
    params::choice("mode", kDiffuseModes),
    kSeed};
// Entries stand in the order of the written grammar, so a new parameter goes where it should
// appear there. A `size` of 1 becomes 2 and a `depth` of 0 becomes 1, so neither is zero once
// read.
inline constexpr Decl kExtrude[] = {
    params::choice("type", kExtrudeTypes),
    params::number("size", 2.0f, 255.0f, 30.0f),
    params::number("depth", 1.0f, 255.0f, 30.0f),
    params::choice("depthMode", kDepthModes),
    params::flag("solidFrontFaces"),
    params::flag("maskIncompleteBlocks"),
    kSeed};
// The lower ends of 0.1 keep `stylization` and `scale` above zero, while the other clamped numbers
// may be 0. `lighting` is on unless the command turns it off.
inline constexpr Decl kOilPaint[] = {
    params::number("stylization", 0.1f, 10.0f, 4.0f),
    params::number("cleanliness", 0.0f, 10.0f, 5.0f),
    params::number("scale", 0.1f, 10.0f, 1.0f),
    params::number("bristleDetail", 0.0f, 10.0f, 5.0f),
    params::flag("lighting", true),
    params::number("angle", -180.0f, 180.0f, -60.0f).unclamped(),
    params::number("shine", 0.0f, 10.0f, 1.0f)};
inline constexpr Decl kTiles[] = {
    params::number("count", 1.0f, 99.0f, 10.0f),
    params::number("maxOffset", 1.0f, 99.0f, 10.0f),
    params::choice("fill", kTileFills),
    kSeed,
    params::json("foreground"),
    params::json("background")};
inline constexpr Decl kTraceContour[] = {
    params::number("level", 0.0f, 255.0f, 128.0f),
    params::choice("edge", kEdges)};
inline constexpr Decl kWind[] = {
    params::choice("method", kWindMethods),
    params::choice("direction", kDirections),
    kSeed};
// The last three parameters only name the displacement map. A reader touches nothing but its
// arguments, so it can't look up a document; filters_ext::resolve takes the Session and supplies
// the map of a value that has none.
inline constexpr Decl kDisplace[] = {
    params::number("horizontal", -999.0f, 999.0f, 10.0f),
    params::number("vertical", -999.0f, 999.0f, 10.0f),
    params::choice("fit", kFits),
    params::choice("undefinedAreas", kRepeatWrap),
    params::typed("mapDocument", "doc"),
    params::text("mapPath"),
    params::json("mapLayer")};
inline constexpr Decl kShear[] = {
    params::number("amount", -100.0f, 100.0f, 0.0f),
    params::choice("undefinedAreas", kWrapRepeat),
    params::json("points")};
inline constexpr Decl kZigZag[] = {
    params::number("amount", -100.0f, 100.0f, 10.0f),
    params::number("ridges", 0.0f, 20.0f, 5.0f),
    params::choice("style", kZigZagStyles)};
inline constexpr Decl kFibers[] = {
    params::number("variance", 1.0f, 64.0f, 16.0f),
    params::number("strength", 1.0f, 64.0f, 4.0f),
    kSeed,
    params::json("foreground"),
    params::json("background")};
// The grammar offers centres from 0 to 1, but the clamp runs from -0.5 to 1.5: 1.2 stays 1.2 and 2
// becomes 1.5. Changing the written range doesn't move the clamp.
inline constexpr Decl kLensFlare[] = {
    params::number("brightness", 10.0f, 300.0f, 100.0f),
    params::number("centerX", 0.0f, 1.0f, 0.5f).clamped_apart(-0.5f, 1.5f),
    params::number("centerY", 0.0f, 1.0f, 0.5f).clamped_apart(-0.5f, 1.5f),
    params::choice("lens", kLenses)};
// Three number rules meet here. The light and target x and y and `angle` are taken as written;
// `lightZ` shows 0 to 2 but is clamped to 0 to 10, so 5 stays 5 and 12 becomes 10; the rest are
// clamped to the range shown. Entries of `lights` read through filters_ext::light.
inline constexpr Decl kLightingEffects[] = {
    params::choice("lightType", kLightTypes),
    params::number("intensity", -100.0f, 100.0f, 75.0f),
    params::number("lightX", 0.0f, 1.0f, 0.25f).unclamped(),
    params::number("lightY", 0.0f, 1.0f, 0.2f).unclamped(),
    params::number("lightZ", 0.0f, 2.0f, 0.6f).clamped_apart(0.0f, 10.0f),
    params::number("targetX", 0.0f, 1.0f, 0.5f).unclamped(),
    params::number("targetY", 0.0f, 1.0f, 0.55f).unclamped(),
    params::number("cone", 1.0f, 89.0f, 45.0f),
    params::number("hotspot", 0.0f, 100.0f, 50.0f),
    params::number("angle", -180.0f, 180.0f, 135.0f).unclamped(),
    params::number("elevation", 0.0f, 90.0f, 45.0f),
    params::number("gloss", -100.0f, 100.0f, 0.0f),
    params::number("metallic", -100.0f, 100.0f, 0.0f),
    params::number("exposure", -100.0f, 100.0f, 0.0f),
    params::number("ambience", -100.0f, 100.0f, 8.0f),
    params::choice("texture", kTextures),
    params::number("height", 0.0f, 100.0f, 50.0f),
    params::flag("whiteIsHigh", true),
    params::json("lights")};
// Relight checks its numbers with filters_ext::relight_num, which returns a Result and so can turn
// a value down, where the other readers never fail. Its `angle` is the only one of that name here
// not marked unclamped.
inline constexpr Decl kRelight[] = {
    params::number("angle", -180.0f, 180.0f, 45.0f),
    params::number("elevation", 0.0f, 90.0f, 40.0f),
    params::number("intensity", 0.0f, 100.0f, 40.0f),
    params::number("ambient", 0.0f, 100.0f, 55.0f),
    params::number("warmth", -100.0f, 100.0f, 0.0f),
    params::number("softness", 1.0f, 100.0f, 25.0f)};
inline constexpr Decl kReduceNoise[] = {
    params::number("strength", 0.0f, 10.0f, 6.0f),
    params::number("preserveDetails", 0.0f, 100.0f, 60.0f),
    params::number("reduceColorNoise", 0.0f, 100.0f, 45.0f),
    params::number("sharpenDetails", 0.0f, 100.0f, 25.0f),
    params::flag("removeJpegArtifact")};
inline constexpr Decl kSmartBlur[] = {
    params::number("radius", 0.1f, 100.0f, 3.0f),
    params::number("threshold", 0.1f, 100.0f, 25.0f),
    params::choice("quality", kQualities),
    params::choice("mode", kSmartBlurModes)};
// `rotation` is the one number taken as written, so 450 stays 450. `threshold` falls back to 255,
// the top of its range, while `focalDistance`, with the same range, falls back to 0.
inline constexpr Decl kLensBlur[] = {
    params::number("radius", 0.0f, 100.0f, 15.0f),
    params::choice("shape", kIrisShapes),
    params::number("bladeCurvature", 0.0f, 100.0f, 0.0f),
    params::number("rotation", 0.0f, 360.0f, 0.0f).unclamped(),
    params::choice("depthMap", kDepthMaps),
    params::number("focalDistance", 0.0f, 255.0f, 0.0f),
    params::flag("invert"),
    params::number("brightness", 0.0f, 100.0f, 0.0f),
    params::number("threshold", 0.0f, 255.0f, 255.0f),
    params::number("noise", 0.0f, 100.0f, 0.0f),
    params::choice("distribution", kDistributions),
    params::flag("monochromatic"),
    kSeed};
inline constexpr Decl kShapeBlur[] = {
    params::number("radius", 5.0f, 1000.0f, 10.0f),
    params::choice("shape", kBlurShapes)};
// The centre and `angle` are taken as written. `focus` may go up to 2, past the 1 the grammar
// shows, and a `transition` of 0 becomes 0.001, so it is never zero once read.
inline constexpr Decl kTiltShift[] = {
    params::number("blur", 0.0f, 500.0f, 15.0f),
    params::number("centerX", 0.0f, 1.0f, 0.5f).unclamped(),
    params::number("centerY", 0.0f, 1.0f, 0.5f).unclamped(),
    params::number("angle", -90.0f, 90.0f, 0.0f).unclamped(),
    params::number("focus", 0.0f, 1.0f, 0.1f).clamped_apart(0.0f, 2.0f),
    params::number("transition", 0.01f, 1.0f, 0.15f).clamped_apart(0.001f, 2.0f)};
// The radii have no upper end but never fall below 0.001. `feather` stops short of 1, so 1 becomes
// 0.99. Entries of `pins` read through filters_ext::iris_pin; Field Blur and Spin Blur have pin
// readers of their own.
inline constexpr Decl kIrisBlur[] = {
    params::number("blur", 0.0f, 500.0f, 15.0f),
    params::number("centerX", 0.0f, 1.0f, 0.5f).unclamped(),
    params::number("centerY", 0.0f, 1.0f, 0.5f).unclamped(),
    params::number("radiusX", 0.01f, 1.0f, 0.35f).clamped_apart(0.001f, kNoEnd),
    params::number("radiusY", 0.01f, 1.0f, 0.25f).clamped_apart(0.001f, kNoEnd),
    params::number("angle", -180.0f, 180.0f, 0.0f).unclamped(),
    params::number("roundness", 0.0f, 100.0f, 0.0f),
    params::number("feather", 0.0f, 0.99f, 0.5f),
    params::json("pins")};
inline constexpr Decl kFieldBlur[] = {
    params::number("blur", 0.0f, 500.0f, 15.0f),
    params::number("centerX", 0.0f, 1.0f, 0.5f).unclamped(),
    params::number("centerY", 0.0f, 1.0f, 0.5f).unclamped(),
    params::json("pins")};
// `blurAngle` is clamped and `angle` is not: 400 becomes 360 for the first and stays 400 for the
// second. The radii are clamped as in Iris Blur.
inline constexpr Decl kSpinBlur[] = {
    params::number("blurAngle", 0.0f, 360.0f, 15.0f),
    params::number("centerX", 0.0f, 1.0f, 0.5f).unclamped(),
    params::number("centerY", 0.0f, 1.0f, 0.5f).unclamped(),
    params::number("radiusX", 0.01f, 1.0f, 0.3f).clamped_apart(0.001f, kNoEnd),
    params::number("radiusY", 0.01f, 1.0f, 0.3f).clamped_apart(0.001f, kNoEnd),
    params::number("angle", -180.0f, 180.0f, 0.0f).unclamped(),
    params::json("pins")};
// Both end points are taken as written, so an `endX` of 1.4 stays 1.4; only `speed` and `taper`
// are clamped.
inline constexpr Decl kPathBlur[] = {
    params::number("speed", 0.0f, 500.0f, 50.0f),
    params::number("taper", 0.0f, 100.0f, 0.0f),
    params::number("startX", 0.0f, 1.0f, 0.2f).unclamped(),
    params::number("startY", 0.0f, 1.0f, 0.5f).unclamped(),
    params::number("endX", 0.0f, 1.0f, 0.8f).unclamped(),
    params::number("endY", 0.0f, 1.0f, 0.5f).unclamped(),
    params::json("paths")};
// The type text states the kernel's size, but filters_ext::kernel applies the limits: it takes at
// most 25 weights and clamps each to -999..999, so 1500 becomes 999. A `scale` of 0 becomes 1.
inline constexpr Decl kCustom[] = {
    params::typed("kernel", "int[25]"),
    params::number("scale", 1.0f, 9999.0f, 1.0f),
    params::number("offset", -9999.0f, 9999.0f, 0.0f)};
inline constexpr Decl kHsbHsl[] = {
    params::choice("inputMode", kInputModes),
    params::choice("rowOrder", kRowOrders)};
inline constexpr Decl kDeInterlace[] = {
    params::choice("eliminate", kEliminate),
    params::choice("createBy", kCreateBy)};

}  // namespace corvanthel_engine::filters_ext::decls
