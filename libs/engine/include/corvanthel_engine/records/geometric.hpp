// Record JSON of the geometric tool records: the adaptive wide-angle settings and their line
// constraints, Zuruvov strokes, puppet pins and perspective planes, with the names of their
// enumerations ("auto", "fullSpherical", "forwardWarp", ...). Keys are in lower camel case and
// positions are bare [x, y] arrays. The readers keep the values as given; the commands check
// and clamp them. Pure functions, safe from any thread.
#pragma once

#include <vector>

#include "corvanthel_algo/perspective.hpp"
#include "corvanthel_algo/puppet.hpp"
#include "corvanthel_algo/wideangle.hpp"
#include "corvanthel_algo/zuruvov.hpp"
#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"

namespace corvanthel_engine::records {

namespace json = corvanthel_base::json;

// The names of the wide-angle camera models and constraint orientations.
inline constexpr auto kModelNames = corvanthel_base::enum_names<corvanthel_algo::wideangle::WideModel>(
    "auto", "fisheye", "perspective", "fullSpherical");
inline constexpr auto kOrientationNames =
    corvanthel_base::enum_names<corvanthel_algo::wideangle::Orientation>("free", "horizontal", "vertical");
// The names of the Zuruvov tools.
inline constexpr auto kToolNames =
    corvanthel_base::enum_names<corvanthel_algo::zuruvov::ZuruvovTool>(
        "forwardWarp", "reconstruct", "smooth", "twirlCw", "twirlCcw", "pucker", "bloat",
        "pushLeft", "freeze", "thaw", "lassoMask", "reconstructAll", "freezeAll", "thawAll",
        "invertFreeze");

// The names of the puppet modes and mesh densities.
inline constexpr auto kPuppetModeNames =
    corvanthel_base::enum_names<corvanthel_algo::puppet::PuppetMode>("rigid", "normal", "distort");
inline constexpr auto kPuppetDensityNames =
    corvanthel_base::enum_names<corvanthel_algo::puppet::PuppetDensity>("fewer", "normal", "more");

// Every key has a default: {} reads the default settings.
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_algo::wideangle::WideAngle& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_algo::wideangle::Constraint& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_algo::wideangle::WideModel& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_algo::wideangle::Orientation& out);
// Every key has a default; points of any length are kept for the stroke's own check.
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_algo::zuruvov::ZuruvovStroke& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_algo::zuruvov::ZuruvovTool& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_algo::puppet::PuppetPin& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_algo::perspective::Plane& out);

// Lists of the records, read element by element.
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     std::vector<corvanthel_algo::zuruvov::ZuruvovStroke>& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     std::vector<corvanthel_algo::puppet::PuppetPin>& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     std::vector<corvanthel_algo::perspective::Plane>& out);

// All seven keys of a stroke, "amount" null when absent (the form the Zuruvov workspace sends).
json::Value to_json(const corvanthel_algo::zuruvov::ZuruvovStroke& stroke);

// {"constraints": [{"a", "b", "orientation"}, ...], "cropFactor", "focalLength", "model", "scale"}.
json::Value to_json(const corvanthel_algo::wideangle::WideAngle& settings);

// {"dst": [x, y], "src": [x, y]} with "rotate" only when fixed and "depth" only when not 0.
json::Value to_json(const corvanthel_algo::puppet::PuppetPin& pin);
json::Value to_json(const std::vector<corvanthel_algo::puppet::PuppetPin>& pins);

// {"dst": [4 × [x, y]], "src": [4 × [x, y]]}, non-finite coordinates as null.
json::Value to_json(const corvanthel_algo::perspective::Plane& plane);
json::Value to_json(const std::vector<corvanthel_algo::perspective::Plane>& planes);

}  // namespace corvanthel_engine::records
