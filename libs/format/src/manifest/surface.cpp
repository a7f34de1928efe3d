#include "corvanthel_format/manifest/surface.hpp"

#include "corvanthel_base/json_record.hpp"
#include "corvanthel_color/color_json.hpp"
#include "corvanthel_doc/document_json.hpp"
#include "corvanthel_doc/fill_json.hpp"
#include "corvanthel_doc/video_json.hpp"

namespace corvanthel_format::manifest {

void write_json(json::Writer& w, const TileRef& v) {
  w.begin_object();
  w.field("tx", v.tx);
  w.field("ty", v.ty);
  w.field("hash", v.hash);
  w.end_object();
}

void write_json(json::Writer& w, const SurfaceM& v) {
  w.begin_object();
  w.field("format", v.format);
  w.field("default", v.default_pixel);
  w.field("tiles", v.tiles);
  w.end_object();
}

void write_json(json::Writer& w, const ChannelM& v) {
  w.begin_object();
  w.field("name", v.name);
  w.field("surface", v.surface);
  json::finite_field(w, "spot", v.spot);
  w.field("color", v.color);
  json::finite_field(w, "opacity", v.opacity);
  w.field("indicates", v.indicates);
  w.end_object();
}

void write_json(json::Writer& w, const FillCacheM& v) {
  w.begin_object();
  w.field("fill", v.fill);
  w.field("surface", v.surface);
  w.end_object();
}

void write_json(json::Writer& w, const PatternM& v) {
  w.begin_object();
  w.field("id", v.id);
  w.field("name", v.name);
  w.field("width", v.width);
  w.field("height", v.height);
  w.field("surface", v.surface);
  w.end_object();
}

void write_json(json::Writer& w, const MaskM& v) {
  w.begin_object();
  w.field("surface", v.surface);
  w.field("enabled", v.enabled);
  w.field("linked", v.linked);
  json::finite_field(w, "density", v.density);
  json::finite_field(w, "feather", v.feather);
  w.end_object();
}

void write_json(json::Writer& w, const VideoDataM& v) {
  w.begin_object();
  w.field("frames", v.frames);
  w.field("source", v.source);
  json::finite_field(w, "fps", v.fps);
  w.field("show_altered", v.show_altered);
  w.end_object();
}

void write_mask_field(json::Writer& w, std::string_view key, const std::optional<MaskM>& v) {
  w.field(key, v);
}

json::Status from_json(const json::Value& v, json::Source source, TileRef& out) {
  TileRef t;
  json::RecordReader r(v, source, "struct TileRef", 3);
  r.required("tx", t.tx);
  r.required("ty", t.ty);
  r.required("hash", t.hash);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(t);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, SurfaceM& out) {
  SurfaceM s;
  json::RecordReader r(v, source, "struct SurfaceM", 3);
  r.required("format", s.format);
  r.required("default", s.default_pixel);
  r.required("tiles", s.tiles);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(s);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, ChannelM& out) {
  ChannelM c;
  json::RecordReader r(v, source, "struct ChannelM", 6);
  r.required("name", c.name);
  r.required("surface", c.surface);
  r.optional("spot", c.spot);
  r.defaulted("color", c.color);
  r.defaulted("opacity", c.opacity);
  r.defaulted("indicates", c.indicates);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(c);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, FillCacheM& out) {
  FillCacheM c;
  json::RecordReader r(v, source, "struct FillCacheM", 2);
  r.required("fill", c.fill);
  r.required("surface", c.surface);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(c);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, PatternM& out) {
  PatternM p;
  json::RecordReader r(v, source, "struct PatternM", 5);
  r.required("id", p.id);
  r.required("name", p.name);
  r.required("width", p.width);
  r.required("height", p.height);
  r.required("surface", p.surface);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(p);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, MaskM& out) {
  MaskM m;
  json::RecordReader r(v, source, "struct MaskM", 5);
  r.required("surface", m.surface);
  r.required("enabled", m.enabled);
  r.required("linked", m.linked);
  r.required("density", m.density);
  r.required("feather", m.feather);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(m);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, VideoDataM& out) {
  VideoDataM d;
  json::RecordReader r(v, source, "struct VideoDataM", 4);
  r.required("frames", d.frames);
  r.required("source", d.source);
  r.required("fps", d.fps);
  r.defaulted("show_altered", d.show_altered);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(d);
  return {};
}

}  // namespace corvanthel_format::manifest
