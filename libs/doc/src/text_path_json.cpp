#include "corvanthel_doc/text_path_json.hpp"

#include <utility>

#include "corvanthel_base/json_record.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc::text {

void write_json(json::Writer& w, const TextPath& v) {
  w.begin_object();
  json::finite_field(w, "segments", v.segments);
  json::finite_field(w, "closed", v.closed);
  json::finite_field(w, "start", v.start);
  w.end_object();
}

void write_json(json::Writer& w, const TextWarp& v) {
  w.begin_object();
  json::finite_field(w, "style", v.style);
  json::finite_field(w, "value", v.value);
  json::finite_field(w, "horizontal_distortion", v.horizontal_distortion);
  json::finite_field(w, "vertical_distortion", v.vertical_distortion);
  json::finite_field(w, "horizontal", v.horizontal);
  w.end_object();
}

json::Status from_json(const json::Value& v, json::Source source, TextPath& out) {
  TextPath path;
  json::RecordReader r(v, source, "struct TextPath", 3);
  r.required("segments", path.segments);
  r.required("closed", path.closed);
  r.required("start", path.start);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(path);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, TextWarp& out) {
  TextWarp warp;
  json::RecordReader r(v, source, "struct TextWarp", 5);
  r.required("style", warp.style);
  r.required("value", warp.value);
  r.required("horizontal_distortion", warp.horizontal_distortion);
  r.required("vertical_distortion", warp.vertical_distortion);
  r.required("horizontal", warp.horizontal);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(warp);
  return {};
}

}  // namespace corvanthel_doc::text
