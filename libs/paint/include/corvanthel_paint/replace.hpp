// The choices of the colour replacement and background eraser strokes, read from command
// parameters by name.
#pragma once

#include <cstdint>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"

namespace corvanthel_paint::replace {

namespace json = corvanthel_base::json;

// How the reference colour is sampled.
enum class Sampling : std::uint8_t { Continuous, Once, BackgroundSwatch };
// Which pixels under the tip the stroke may reach.
enum class Limits : std::uint8_t { Discontiguous, Contiguous, FindEdges };
// Which component of the colour is replaced.
enum class ReplaceMode : std::uint8_t { Hue, Saturation, Color, Luminosity };

std::string_view name(Sampling v);
std::string_view name(Limits v);
std::string_view name(ReplaceMode v);

// The name as a string or a one-key object holding null ("string or map", "unknown variant").
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, Sampling& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, Limits& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, ReplaceMode& out);

}  // namespace corvanthel_paint::replace
