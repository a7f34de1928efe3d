/*
 * Converts vector paths to and from JSON. Reading nests: a path reads its subpaths and a subpath
 * its knots through list_reader, with the from_json overload picked by the element's type. The
 * record readers fill a local value and assign it to the output once finish() has succeeded, so a
 * failed read leaves the caller's record as it was. Writing mirrors this through list and the
 * to_json overloads, with the defaulted fields written out too.
 */
#include "corvanthel_engine/records/path.hpp"

#include "common.hpp"
#include "corvanthel_engine/records/basic.hpp"

namespace corvanthel_engine::records {

namespace vec = corvanthel_doc::vector;

namespace {

// Serves read_enum and to_json alike, so both directions share one spelling.
const auto kPathOpNames = detail::names_from<vec::PathOp, 5>([](vec::PathOp v) { return vec::name(v); });
const auto kFillRuleNames = detail::names_from<vec::FillRule, 2>([](vec::FillRule v) { return vec::name(v); });

// The type of `out` picks the from_json overload where the lambda is called, so one reader serves
// points, enumerations and list elements.
auto reader() {
  return [](const json::Value& v, json::Source s, auto& out) { return from_json(v, s, out); };
}
template <typename T>
auto list_reader() {
  return [](const json::Value& v, json::Source s, std::vector<T>& out) { return detail::read_list(v, s, out, reader()); };
}

template <typename T>
json::Value list(const std::vector<T>& items) {
  // An empty vector becomes an empty array, not null.
  json::Array a;
  a.reserve(items.size());
  for (const T& item : items) a.push_back(to_json(item));
  return a;
}

}  // namespace

json::Status from_json(const json::Value& v, json::Source, vec::PathOp& out) {
  return detail::read_enum(v, kPathOpNames, out);
}
json::Status from_json(const json::Value& v, json::Source, vec::FillRule& out) {
  return detail::read_enum(v, kFillRuleNames, out);
}

json::Status from_json(const json::Value& v, json::Source source, vec::Knot& out) {
  vec::Knot k;
  // The 4 equals the number of field calls that follow; adding a field means changing both. The
  // other records here keep the same match.
  json::RecordReader r(v, source, "struct Knot", 4);
  r.required("anchor", k.anchor, reader());
  r.required("in_ctrl", k.in_ctrl, reader());
  r.required("out_ctrl", k.out_ctrl, reader());
  r.defaulted("smooth", k.smooth);
  // The field calls above aren't tested one by one, so a bad field surfaces here, before `out` is
  // touched.
  CORVANTHEL_JSON_TRY(r.finish());
  out = k;
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, vec::Subpath& out) {
  vec::Subpath sp;
  json::RecordReader r(v, source, "struct Subpath", 3);
  r.required("closed", sp.closed);
  r.required("knots", sp.knots, list_reader<vec::Knot>());
  r.defaulted("op", sp.op, reader());
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(sp);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, vec::Path& out) {
  vec::Path p;
  json::RecordReader r(v, source, "struct Path", 3);
  r.required("subpaths", p.subpaths, list_reader<vec::Subpath>());
  r.defaulted("fill_rule", p.fill_rule, reader());
  r.defaulted("inverted", p.inverted);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(p);
  return {};
}

json::Value to_json(vec::PathOp op) { return json::Value(kPathOpNames.name(op)); }
json::Value to_json(vec::FillRule rule) { return json::Value(kFillRuleNames.name(rule)); }

json::Value to_json(const vec::Knot& k) {
  return json::Object{{"anchor", to_json(k.anchor)},
                      {"in_ctrl", to_json(k.in_ctrl)},
                      {"out_ctrl", to_json(k.out_ctrl)},
                      {"smooth", k.smooth}};
}

json::Value to_json(const vec::Subpath& sp) {
  return json::Object{{"closed", sp.closed}, {"knots", list(sp.knots)}, {"op", to_json(sp.op)}};
}

json::Value to_json(const vec::Path& p) {
  return json::Object{{"subpaths", list(p.subpaths)}, {"fill_rule", to_json(p.fill_rule)}, {"inverted", p.inverted}};
}

}  // namespace corvanthel_engine::records
