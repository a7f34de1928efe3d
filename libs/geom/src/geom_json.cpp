/*
 * Converts rectangles, points, sizes and affine transforms to JSON and back. Each record has a
 * streamed form through a Writer, a Value tree, and a reader that fills an existing object from
 * such a tree. The three spell out the same keys separately, so a field that is added or renamed
 * must change in all of them. The readers do not look at single fields' results: the RecordReader
 * is asked once, through finish(), for the status.
 */
#include "corvanthel_geom/geom_json.hpp"

namespace corvanthel_geom {

namespace json = corvanthel_base::json;

void write_json(json::Writer& w, const Rect& r) {
  w.begin_object().field("x0", r.x0).field("y0", r.y0).field("x1", r.x1).field("y1", r.y1).end_object();
}

void write_json(json::Writer& w, const Point& p) {
  w.begin_object().field("x", p.x).field("y", p.y).end_object();
}

void write_json(json::Writer& w, const Size& s) {
  w.begin_object().field("width", s.width).field("height", s.height).end_object();
}

void write_json(json::Writer& w, const Affine& a) { w.begin_object().field("m", a.m).end_object(); }

json::Value to_json(const Rect& r) {
  return json::Object{{"x0", r.x0}, {"y0", r.y0}, {"x1", r.x1}, {"y1", r.y1}};
}

json::Value to_json(const Point& p) { return json::Object{{"x", p.x}, {"y", p.y}}; }

json::Value to_json(const Size& s) { return json::Object{{"width", s.width}, {"height", s.height}}; }

json::Value to_json(const Affine& a) { return json::Object{{"m", json::to_json(a.m)}}; }

json::Status from_json(const json::Value& v, json::Source source, Rect& out) {
  // The last argument equals the number of fields read below, so keep the two in step.
  json::RecordReader r(v, source, "struct Rect", 4);
  r.required("x0", out.x0);
  r.required("y0", out.y0);
  r.required("x1", out.x1);
  r.required("y1", out.y1);
  return r.finish();
}

json::Status from_json(const json::Value& v, json::Source source, Point& out) {
  json::RecordReader r(v, source, "struct Point", 2);
  r.required("x", out.x);
  r.required("y", out.y);
  return r.finish();
}

json::Status from_json(const json::Value& v, json::Source source, Size& out) {
  json::RecordReader r(v, source, "struct Size", 2);
  r.required("width", out.width);
  r.required("height", out.height);
  return r.finish();
}

json::Status from_json(const json::Value& v, json::Source source, Affine& out) {
  json::RecordReader r(v, source, "struct Affine", 1);
  r.required("m", out.m);
  return r.finish();
}

}  // namespace corvanthel_geom
