// The members of the layer effects' records, listed once for every JSON form of them: the
// manifest form (this library's record JSON) and the command form (the engine's records). The
// forms differ only in how the members that are values of their own (the common fields,
// colours, contours, paints, the enumerations) are written and read, which a form chooses
// through the member policy it hands the mapping, as a mapping context does. For the sources
// that define the records' JSON functions; a policy's `field` and `defaulted_to` take the IO of
// the JSON mapping kit.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "corvanthel_doc/effects.hpp"

namespace corvanthel_doc::effects {

// Every member handed to the IO as it is: the manifest form (each member through its own JSON
// functions), or a form whose IO places each member itself.
struct OwnMembers {
  template <typename IO, typename T>
  void field(IO& io, std::string_view key, T& v) const {
    io.field(key, v);
  }
  template <typename IO, typename T>
  void items(IO& io, std::string_view key, T& v) const {
    io.field(key, v);
  }
  template <typename IO, typename T, typename D>
  void defaulted_to(IO& io, std::string_view key, T& v, D&& missing) const {
    io.defaulted_to(key, v, std::forward<D>(missing));
  }
};

template <typename IO, typename M>
void mapping(IO& io, FxCommon& v, const M& m) {
  io.field("enabled", v.enabled);
  m.field(io, "blend", v.blend);
  io.field("opacity", v.opacity);
}

template <typename IO, typename M>
void mapping(IO& io, Gradient& v, const M& m) {
  m.field(io, "stops", v.stops);
  io.field("opacity_stops", v.opacity_stops);
  m.field(io, "style", v.style);
  io.field("angle", v.angle);
  io.field("scale", v.scale);
  io.field("reverse", v.reverse);
  io.field("align", v.align);
  io.field("offset", v.offset);
}

template <typename IO, typename M>
void mapping(IO& io, Contour::Custom& v, const M& m) {
  io.field("name", v.name);
  m.items(io, "points", v.points);
}

template <typename IO, typename M>
void mapping(IO& io, FxPaint::Pattern& v, const M&) {
  io.field("name", v.name);
  io.field("id", v.id);
  io.field("scale", v.scale);
}

template <typename IO, typename M>
void mapping(IO& io, BevelContour& v, const M& m) {
  m.field(io, "contour", v.contour);
  io.field("range", v.range);
  io.field("anti_alias", v.anti_alias);
}

template <typename IO, typename M>
void mapping(IO& io, BevelTexture& v, const M&) {
  io.field("name", v.name);
  io.field("id", v.id);
  io.field("scale", v.scale);
  io.field("depth", v.depth);
  io.field("invert", v.invert);
  io.field("link", v.link);
  io.field("phase", v.phase);
}

// Another form: those members through `codec`, lists of them through `list_codec`. A
// defaulted member that is missing keeps the value the read starts with, so that form's reader
// starts from the values it wants.
template <typename Codec, typename ListCodec = Codec>
struct MembersVia {
  Codec codec;
  ListCodec list_codec;
  template <typename IO, typename T>
  void field(IO& io, std::string_view key, T& v) const {
    io.field_with(key, v, codec);
  }
  template <typename IO, typename T>
  void items(IO& io, std::string_view key, T& v) const {
    io.field_with(key, v, list_codec);
  }
  template <typename IO, typename T, typename D>
  void defaulted_to(IO& io, std::string_view key, T& v, D&&) const {
    io.defaulted_with(key, v, codec);
  }
};

template <typename IO, typename M>
void mapping(IO& io, Shadow& v, const M& m) {
  m.field(io, "common", v.common);
  m.field(io, "color", v.color);
  io.field("angle", v.angle);
  io.field("use_global_light", v.use_global_light);
  io.field("distance", v.distance);
  io.field("spread", v.spread);
  io.field("size", v.size);
  m.field(io, "contour", v.contour);
  io.field("anti_alias", v.anti_alias);
  io.field("noise", v.noise);
  io.field("knocks_out", v.knocks_out);
}

template <typename IO, typename M>
void mapping(IO& io, Glow& v, const M& m) {
  m.field(io, "common", v.common);
  m.field(io, "paint", v.paint);
  m.field(io, "technique", v.technique);
  io.field("spread", v.spread);
  io.field("size", v.size);
  m.field(io, "contour", v.contour);
  io.field("anti_alias", v.anti_alias);
  io.field("range", v.range);
  io.field("jitter", v.jitter);
  io.field("noise", v.noise);
  m.field(io, "source", v.source);
}

template <typename IO, typename M>
void mapping(IO& io, StrokeFx& v, const M& m) {
  m.field(io, "common", v.common);
  io.field("size", v.size);
  m.field(io, "position", v.position);
  m.field(io, "paint", v.paint);
}

template <typename IO, typename M>
void mapping(IO& io, Satin& v, const M& m) {
  m.field(io, "common", v.common);
  m.field(io, "color", v.color);
  io.field("angle", v.angle);
  io.field("distance", v.distance);
  io.field("size", v.size);
  m.field(io, "contour", v.contour);
  io.field("anti_alias", v.anti_alias);
  io.field("invert", v.invert);
}

// The array form may stop after 15 or 16 elements: the sub-effects are then none.
template <typename IO, typename M>
void mapping(IO& io, Bevel& v, const M& m) {
  io.field("enabled", v.enabled);
  m.field(io, "style", v.style);
  m.field(io, "technique", v.technique);
  io.field("depth", v.depth);
  io.field("up", v.up);
  io.field("size", v.size);
  io.field("soften", v.soften);
  io.field("angle", v.angle);
  io.field("altitude", v.altitude);
  io.field("use_global_light", v.use_global_light);
  m.field(io, "gloss_contour", v.gloss_contour);
  m.field(io, "highlight", v.highlight);
  m.field(io, "highlight_color", v.highlight_color);
  m.field(io, "shadow", v.shadow);
  m.field(io, "shadow_color", v.shadow_color);
  m.defaulted_to(io, "contour", v.contour, std::nullopt);
  m.defaulted_to(io, "texture", v.texture, std::nullopt);
}

// The overlays carry their fields directly.
template <typename IO, typename M>
void mapping(IO& io, Effect::ColorOverlay& v, const M& m) {
  m.field(io, "common", v.common);
  m.field(io, "color", v.color);
}

template <typename IO, typename M>
void mapping(IO& io, Effect::GradientOverlay& v, const M& m) {
  m.field(io, "common", v.common);
  m.field(io, "gradient", v.gradient);
  io.field("dither", v.dither);
}

template <typename IO, typename M>
void mapping(IO& io, Effect::PatternOverlay& v, const M& m) {
  m.field(io, "common", v.common);
  io.field("name", v.name);
  io.field("id", v.id);
  io.field("scale", v.scale);
  io.defaulted_to("angle", v.angle, 0.0f);
  io.defaulted_to("link", v.link, true);
  io.defaulted_to("phase", v.phase, std::pair<float, float>{0.0f, 0.0f});
}

}  // namespace corvanthel_doc::effects
