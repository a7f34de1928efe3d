/*
 * Maps video sources and timelines to and from JSON, with one mapping function per type serving
 * both the writer and the reader. VideoSource is handled as a set of named alternatives and
 * Timeline as a plain record.
 */
#include "corvanthel_doc/video_json.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>

#include "corvanthel_base/json_mapping.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc {

namespace {

// Listed in the order of the alternatives of VideoSource, so a new one belongs at the matching
// position.
constexpr json::Alternative kSources[] = {{"Blank", ""},
                                          {"File", "struct variant VideoSource::File"}};

// Empty because Blank has no fields, yet needed for kVideoMapping to accept each alternative.
template <typename IO>
void mapping(IO&, VideoSource::Blank&) {}
template <typename IO>
void mapping(IO& io, VideoSource::File& v) {
  io.field("path", v.path);
}
template <typename IO>
void mapping(IO& io, Timeline& v) {
  io.field("fps", v.fps);
  io.field_with("duration", v.duration, json::Usize{});
  io.field_with("current", v.current, json::Usize{});
  // The one timeline field that may be missing from the input.
  io.defaulted_with("work_start", v.work_start, json::Usize{});
  io.field_with("work_end", v.work_end, json::Usize{});
}

constexpr auto kVideoMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

void write_json(json::Writer& w, const VideoSource& v) {
  json::write_external(w, v.kind, kSources, kVideoMapping);
}

void write_json(json::Writer& w, const Timeline& v) { json::write_record(w, v, kVideoMapping); }

void write_timeline_field(json::Writer& w, const std::optional<Timeline>& v) {
  // The key is written even without a timeline, with null as its value.
  w.key("timeline");
  if (v) {
    write_json(w, *v);
  } else {
    w.null();
  }
}

json::Status from_json(const json::Value& v, json::Source source, VideoSource& out) {
  return json::read_external(v, source, kSources, out.kind, kVideoMapping);
}

json::Status from_json(const json::Value& v, json::Source source, Timeline& out) {
  return json::read_record(v, source, "struct Timeline", out, kVideoMapping);
}

}  // namespace corvanthel_doc
