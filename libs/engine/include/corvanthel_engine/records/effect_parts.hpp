// Record JSON of the pieces that layer effects are built from: FxCommon, FxPaint, the effect
// Gradient, Contour, the two bevel sub-effects and the six plain enumerations of effects.
//
// Every field of these records is required. FxCommon, Gradient, BevelContour, BevelTexture and
// the curve point also read from an array of all their fields in order; the data of Contour's
// "Custom" and FxPaint's "Pattern" must be objects. Contour and FxPaint are tagged externally:
// {"Variant": data}, with "Linear" (or {"Linear": null}) for the identity contour. Writers give
// the object form with every key. Pure functions, safe from any thread.
#pragma once

#include <optional>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_doc/effects.hpp"
#include "corvanthel_doc/fill.hpp"

namespace corvanthel_engine::records {

namespace json = corvanthel_base::json;

[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, corvanthel_doc::effects::FxCommon& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, corvanthel_doc::effects::FxPaint& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, corvanthel_doc::effects::Gradient& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, corvanthel_doc::effects::Contour& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_doc::effects::BevelContour& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_doc::effects::BevelTexture& out);
// The optional sub-effects of a bevel: null reads as none.
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     std::optional<corvanthel_doc::effects::BevelContour>& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     std::optional<corvanthel_doc::effects::BevelTexture>& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, corvanthel_doc::GradientStyle& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, corvanthel_doc::effects::GlowTechnique& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, corvanthel_doc::effects::GlowSource& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_doc::effects::StrokePosition& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, corvanthel_doc::effects::BevelStyle& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_doc::effects::BevelTechnique& out);

json::Value to_json(const corvanthel_doc::effects::FxCommon& v);
json::Value to_json(const corvanthel_doc::effects::FxPaint& v);
json::Value to_json(const corvanthel_doc::effects::Gradient& v);
json::Value to_json(const corvanthel_doc::effects::Contour& v);
json::Value to_json(const corvanthel_doc::effects::BevelContour& v);
json::Value to_json(const corvanthel_doc::effects::BevelTexture& v);
// An absent sub-effect is written as null.
json::Value to_json(const std::optional<corvanthel_doc::effects::BevelContour>& v);
json::Value to_json(const std::optional<corvanthel_doc::effects::BevelTexture>& v);
json::Value to_json(corvanthel_doc::GradientStyle v);
json::Value to_json(corvanthel_doc::effects::GlowTechnique v);
json::Value to_json(corvanthel_doc::effects::GlowSource v);
json::Value to_json(corvanthel_doc::effects::StrokePosition v);
json::Value to_json(corvanthel_doc::effects::BevelStyle v);
json::Value to_json(corvanthel_doc::effects::BevelTechnique v);

}  // namespace corvanthel_engine::records
