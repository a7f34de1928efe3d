#include "corvanthel_format/manifest/layer.hpp"

#include "corvanthel_base/json_record.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_color/color_json.hpp"
#include "corvanthel_doc/adjust_json.hpp"
#include "corvanthel_doc/comps_json.hpp"
#include "corvanthel_doc/fill_json.hpp"
#include "corvanthel_doc/masks_json.hpp"
#include "corvanthel_doc/mode_json.hpp"
#include "corvanthel_doc/shape_json.hpp"
#include "corvanthel_doc/text_json.hpp"
#include "corvanthel_doc/text_path_json.hpp"
#include "corvanthel_doc/vector_json.hpp"
#include "corvanthel_geom/geom_json.hpp"
#include "corvanthel_geom/warp_json.hpp"

namespace corvanthel_format::manifest {

namespace {

constexpr std::array<std::string_view, 2> kSourceKinds = {"embedded", "linked"};

// A live shape, or null for none. The shape has no default value to read into, so the first
// variant stands in until the reader replaces it.
json::Status read_live(const json::Value& v, json::Source source,
                       std::optional<corvanthel_doc::vector::LiveShape>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  corvanthel_doc::vector::LiveShape shape{corvanthel_doc::vector::LiveShape::Rect{}};
  CORVANTHEL_JSON_TRY(from_json(v, source, shape));
  out = std::move(shape);
  return {};
}

// An adjustment: it has no default kind, so Invert stands in until the reader replaces it.
json::Status read_adjustment(const json::Value& v, json::Source source,
                             corvanthel_doc::adjust::Adjustment& out) {
  return corvanthel_doc::adjust::from_json(v, source, out);
}

void write_text_body(json::Writer& w, const TextM& t) {
  w.field("text", t.text);
  w.field("font_family", t.font_family);
  json::finite_field(w, "size_pt", t.size_pt);
  w.field("color", t.color);
  json::finite_field(w, "transform", t.transform);
  w.field("cache", t.cache);
  w.field("psd_raw", t.psd_raw);
  w.field("runs", t.runs);
  w.field("paragraphs", t.paragraphs);
  w.field("shape", t.shape);
  w.field("orientation", t.orientation);
  w.field("antialias", t.antialias);
  w.field("warp", t.warp);
  if (t.path) w.field("path", *t.path);
}

void write_shape_body(json::Writer& w, const ShapeM& s) {
  w.field("fill", s.fill);
  w.field("cache", s.cache);
  w.field("psd_raw", s.psd_raw);
  w.field("path", s.path);
  w.field("stroke", s.stroke);
  w.field("live", s.live);
}

void write_smart_body(json::Writer& w, const SmartM& s) {
  w.field("source", s.source);
  json::finite_field(w, "transform", s.transform);
  w.field("smart_filters", s.smart_filters);
  w.field("cache", s.cache);
  w.field("psd_raw", s.psd_raw);
  w.field("filters_enabled", s.filters_enabled);
  write_mask_field(w, "filter_mask", s.filter_mask);
  w.field("warp", s.warp);
  w.field("stack_mode", s.stack_mode);
  if (s.perspective) json::finite_field(w, "perspective", *s.perspective);
}

json::Status read_text_body(const json::RecordInput& input, TextM& out) {
  TextM t;
  json::RecordReader r(input, json::Source::Buffered, "struct variant ContentM::Text", 14);
  r.required("text", t.text);
  r.required("font_family", t.font_family);
  r.required("size_pt", t.size_pt);
  r.required("color", t.color);
  r.required("transform", t.transform);
  r.optional("cache", t.cache);
  r.optional("psd_raw", t.psd_raw);
  r.defaulted("runs", t.runs);
  r.defaulted("paragraphs", t.paragraphs);
  r.defaulted("shape", t.shape);
  r.defaulted("orientation", t.orientation);
  r.defaulted("antialias", t.antialias);
  r.defaulted("warp", t.warp);
  r.defaulted("path", t.path);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(t);
  return {};
}

json::Status read_shape_body(const json::RecordInput& input, ShapeM& out) {
  ShapeM s;
  json::RecordReader r(input, json::Source::Buffered, "struct variant ContentM::Shape", 6);
  r.optional("fill", s.fill);
  r.optional("cache", s.cache);
  r.optional("psd_raw", s.psd_raw);
  r.defaulted("path", s.path);
  r.defaulted("stroke", s.stroke);
  r.defaulted("live", s.live, read_live);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(s);
  return {};
}

json::Status read_smart_body(const json::RecordInput& input, SmartM& out) {
  SmartM s;
  json::RecordReader r(input, json::Source::Buffered, "struct variant ContentM::Smart", 10);
  r.required("source", s.source);
  r.required("transform", s.transform);
  r.required("smart_filters", s.smart_filters);
  r.optional("cache", s.cache);
  r.optional("psd_raw", s.psd_raw);
  r.defaulted("filters_enabled", s.filters_enabled);
  r.defaulted("filter_mask", s.filter_mask);
  r.defaulted("warp", s.warp);
  r.defaulted("stack_mode", s.stack_mode);
  r.defaulted("perspective", s.perspective);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(s);
  return {};
}

}  // namespace

void write_json(json::Writer& w, const SmartSourceM& v) {
  w.begin_object();
  std::visit(corvanthel_base::overloaded{
                 [&](const SmartSourceM::Embedded& e) {
                   w.field("kind", kSourceKinds[0]);
                   w.field("file_name", e.file_name);
                   w.field("blob", e.blob);
                 },
                 [&](const SmartSourceM::Linked& l) {
                   w.field("kind", kSourceKinds[1]);
                   w.field("path", l.path);
                 },
             },
             v.kind);
  w.end_object();
}

void write_json(json::Writer& w, const ContentM& v) {
  w.begin_object();
  w.field("kind", kContentKinds[v.kind.index()]);
  std::visit(corvanthel_base::overloaded{
                 [&](const ContentM::Raster& c) { w.field("surface", c.surface); },
                 [&](const ContentM::Group& c) {
                   write_layers_field(w, "children", c.children);
                   w.field("expanded", c.expanded);
                   w.field("artboard", c.artboard);
                   if (!c.divider_blocks.empty()) w.field("divider_blocks", c.divider_blocks);
                 },
                 [&](const ContentM::Adjustment& c) { w.field("adjustment", c.adjustment); },
                 [&](const ContentM::Fill& c) { w.field("fill", c.fill); },
                 [&](const TextM& c) { write_text_body(w, c); },
                 [&](const ShapeM& c) { write_shape_body(w, c); },
                 [&](const SmartM& c) { write_smart_body(w, c); },
             },
             v.kind);
  w.end_object();
}

void write_json(json::Writer& w, const LayerM& v) {
  w.begin_object();
  w.field("id", v.id);
  w.field("name", v.name);
  w.field("visible", v.visible);
  w.field("locks", v.locks);
  corvanthel_color::blend::write_blend_field(w, v.blend);
  json::finite_field(w, "opacity", v.opacity);
  json::finite_field(w, "fill_opacity", v.fill_opacity);
  w.field("clipped", v.clipped);
  write_mask_field(w, "mask", v.mask);
  w.field("vector_mask", v.vector_mask);
  write_effects_field(w, v.effects);
  w.field("label", v.label);
  w.field("content", v.content);
  w.field("psd_blocks", v.psd_blocks);
  w.field("psd_id", v.psd_id);
  w.field("fill_cache", v.fill_cache);
  w.field("link_group", v.link_group);
  if (v.excluded_channels != 0) w.field("excluded_channels", v.excluded_channels);
  corvanthel_doc::write_blend_if_field(w, v.blend_if);
  corvanthel_doc::write_knockout_field(w, v.knockout);
  if (!v.blend_clipped) w.field("blend_clipped", false);
  if (v.blend_interior) w.field("blend_interior", true);
  if (v.mask_hides_effects) w.field("mask_hides_effects", true);
  if (v.vector_mask_hides_effects) w.field("vector_mask_hides_effects", true);
  w.field("video", v.video);
  w.end_object();
}

void write_layers_field(json::Writer& w, std::string_view key, const std::vector<LayerM>& layers) {
  w.field(key, layers);
}

json::Status from_json(const json::Value& v, json::Source source, SmartSourceM& out) {
  auto tagged = json::read_internal(v, source, "SmartSourceM", kSourceKinds);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  if (tagged->index == 0) {
    SmartSourceM::Embedded e;
    json::RecordReader r(tagged->data, json::Source::Buffered,
                         "struct variant SmartSourceM::Embedded", 2);
    r.required("file_name", e.file_name);
    r.required("blob", e.blob);
    CORVANTHEL_JSON_TRY(r.finish());
    out.kind = std::move(e);
    return {};
  }
  SmartSourceM::Linked l;
  json::RecordReader r(tagged->data, json::Source::Buffered, "struct variant SmartSourceM::Linked",
                       1);
  r.required("path", l.path);
  CORVANTHEL_JSON_TRY(r.finish());
  out.kind = std::move(l);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, ContentM& out) {
  auto tagged = json::read_internal(v, source, "ContentM", kContentKinds);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  constexpr json::Source kBuffered = json::Source::Buffered;
  switch (tagged->index) {
    case 0: {
      ContentM::Raster c;
      json::RecordReader r(tagged->data, kBuffered, "struct variant ContentM::Raster", 1);
      r.required("surface", c.surface);
      CORVANTHEL_JSON_TRY(r.finish());
      out.kind = std::move(c);
      return {};
    }
    case 1: {
      ContentM::Group c;
      json::RecordReader r(tagged->data, kBuffered, "struct variant ContentM::Group", 4);
      r.required("children", c.children);
      r.required("expanded", c.expanded);
      r.defaulted("artboard", c.artboard);
      r.defaulted("divider_blocks", c.divider_blocks);
      CORVANTHEL_JSON_TRY(r.finish());
      out.kind = std::move(c);
      return {};
    }
    case 2: {
      ContentM::Adjustment c;
      json::RecordReader r(tagged->data, kBuffered, "struct variant ContentM::Adjustment", 1);
      r.required("adjustment", c.adjustment, read_adjustment);
      CORVANTHEL_JSON_TRY(r.finish());
      out.kind = std::move(c);
      return {};
    }
    case 3: {
      ContentM::Fill c;
      json::RecordReader r(tagged->data, kBuffered, "struct variant ContentM::Fill", 1);
      r.required("fill", c.fill);
      CORVANTHEL_JSON_TRY(r.finish());
      out.kind = std::move(c);
      return {};
    }
    case 4: {
      TextM body;
      CORVANTHEL_JSON_TRY(read_text_body(tagged->data, body));
      out.kind = std::move(body);
      return {};
    }
    case 5: {
      ShapeM body;
      CORVANTHEL_JSON_TRY(read_shape_body(tagged->data, body));
      out.kind = std::move(body);
      return {};
    }
    default: {
      SmartM body;
      CORVANTHEL_JSON_TRY(read_smart_body(tagged->data, body));
      out.kind = std::move(body);
      return {};
    }
  }
}

json::Status from_json(const json::Value& v, json::Source source, LayerM& out) {
  LayerM l;
  json::RecordReader r(v, source, "struct LayerM", 25);
  r.required("id", l.id);
  r.required("name", l.name);
  r.required("visible", l.visible);
  r.required("locks", l.locks);
  r.required("blend", l.blend);
  r.required("opacity", l.opacity);
  r.required("fill_opacity", l.fill_opacity);
  r.required("clipped", l.clipped);
  r.optional("mask", l.mask);
  r.defaulted("vector_mask", l.vector_mask);
  r.required("effects", l.effects);
  r.required("label", l.label);
  r.required("content", l.content);
  r.required("psd_blocks", l.psd_blocks);
  r.optional("psd_id", l.psd_id);
  r.optional("fill_cache", l.fill_cache);
  r.defaulted("link_group", l.link_group);
  r.defaulted("excluded_channels", l.excluded_channels);
  r.defaulted("blend_if", l.blend_if);
  r.defaulted("knockout", l.knockout);
  r.defaulted("blend_clipped", l.blend_clipped);
  r.defaulted("blend_interior", l.blend_interior);
  r.defaulted("mask_hides_effects", l.mask_hides_effects);
  r.defaulted("vector_mask_hides_effects", l.vector_mask_hides_effects);
  r.defaulted("video", l.video);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(l);
  return {};
}

}  // namespace corvanthel_format::manifest

namespace corvanthel_doc {

namespace json = corvanthel_base::json;

void write_json(json::Writer& w, const SmartFilter& v) {
  w.begin_object();
  w.field("command", v.command);
  w.field("params", v.params);
  corvanthel_color::blend::write_blend_field(w, v.blend);
  json::finite_field(w, "opacity", v.opacity);
  w.field("visible", v.visible);
  w.end_object();
}

json::Status from_json(const json::Value& v, json::Source source, SmartFilter& out) {
  SmartFilter f;
  json::RecordReader r(v, source, "struct SmartFilter", 5);
  r.required("command", f.command);
  r.required("params", f.params,
             [](const json::Value& value, json::Source, json::Value& params) -> json::Status {
               params = value;
               return {};
             });
  r.required("blend", f.blend);
  r.required("opacity", f.opacity);
  r.required("visible", f.visible);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(f);
  return {};
}

}  // namespace corvanthel_doc
