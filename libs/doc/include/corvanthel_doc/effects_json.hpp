// JSON forms of layer effects in native records: the common settings, contours, the global
// light, effect gradients and paints, the shadow, glow, stroke, satin and bevel records and
// one effect of a layer's list.
//
// Records are objects of their keys in declared order; choices without data are their variant
// names; an effect is an object whose one key, the kind's name, holds the kind's record. Every
// record has a writer (indented text, declared key order, non-finite numbers written as the
// nearest finite value) and a reader for either path of the record-mapping kit (the parsed
// tree or a buffered copy) with the kit's fixed messages. No reader checks a range.
#pragma once

#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_doc/effects.hpp"
#include "corvanthel_doc/fill.hpp"
#include "corvanthel_doc/fill_json.hpp"

namespace corvanthel_doc::effects {

namespace json = corvanthel_base::json;

void write_json(json::Writer& w, GlowTechnique v);
void write_json(json::Writer& w, GlowSource v);
void write_json(json::Writer& w, StrokePosition v);
void write_json(json::Writer& w, BevelStyle v);
void write_json(json::Writer& w, BevelTechnique v);
// {"enabled", "blend", "opacity"}.
void write_json(json::Writer& w, const FxCommon& v);
// "Linear", or {"Custom": {"name", "points"}}.
void write_json(json::Writer& w, const Contour& v);
// {"angle", "altitude"}.
void write_json(json::Writer& w, const GlobalLight& v);
// The eight keys "stops" ... "offset".
void write_json(json::Writer& w, const Gradient& v);
// {"Color": colour}, {"Gradient": gradient} or {"Pattern": {"name", "id", "scale"}}.
void write_json(json::Writer& w, const FxPaint& v);
void write_json(json::Writer& w, const Shadow& v);
void write_json(json::Writer& w, const Glow& v);
void write_json(json::Writer& w, const StrokeFx& v);
void write_json(json::Writer& w, const Satin& v);
void write_json(json::Writer& w, const BevelContour& v);
void write_json(json::Writer& w, const BevelTexture& v);
// All seventeen keys; an absent "contour" or "texture" as null.
void write_json(json::Writer& w, const Bevel& v);
// The kind's one-key object.
void write_json(json::Writer& w, const Effect& v);

// Choices: the name, or the one-key object form of a unit variant ("unit"; buffered: {} too).
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, GlowTechnique& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, GlowSource& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, StrokePosition& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, BevelStyle& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, BevelTechnique& out);
// "struct FxCommon": all three keys required.
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, FxCommon& out);
// `Linear` or `Custom`; "Custom" holds "name" and "points" ("struct variant Contour::Custom").
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, Contour& out);
// "struct GlobalLight": both keys required.
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, GlobalLight& out);
// "struct Gradient": all eight keys required; stop lists kept in their order.
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, Gradient& out);
// `Color`, `Gradient` or `Pattern` ("struct variant FxPaint::Pattern").
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, FxPaint& out);
// "struct Shadow", "struct Glow", "struct StrokeFx", "struct Satin": every key required.
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, Shadow& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, Glow& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, StrokeFx& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, Satin& out);
// "struct BevelContour", "struct BevelTexture": every key required.
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, BevelContour& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, BevelTexture& out);
// "struct Bevel": the first fifteen keys required; "contour" and "texture" absent when missing.
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, Bevel& out);
// One of the ten kinds; the overlays' fields are read here ("struct variant Effect::...").
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, Effect& out);

}  // namespace corvanthel_doc::effects
