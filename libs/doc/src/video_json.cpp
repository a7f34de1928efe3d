#include "corvanthel_doc/video_json.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <variant>

#include "corvanthel_base/json_record.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc {

namespace {

constexpr json::Variant kSourceVariants[] = {{"Blank", json::VariantData::Unit},
                                             {"File", json::VariantData::Struct}};

// A frame number counted in machine words ("usize").
json::Status read_frame(const json::Value& v, json::Source, std::size_t& out) {
  std::uint64_t bits = 0;
  CORVANTHEL_JSON_TRY(json::read_integer(v, 0, std::numeric_limits<std::size_t>::max(), "usize", bits));
  out = static_cast<std::size_t>(bits);
  return {};
}

}  // namespace

void write_json(json::Writer& w, const VideoSource& v) {
  if (const auto* file = std::get_if<VideoSource::File>(&v.kind)) {
    w.begin_object();
    w.key("File");
    w.begin_object();
    w.field("path", file->path);
    w.end_object();
    w.end_object();
  } else {
    w.string("Blank");
  }
}

void write_json(json::Writer& w, const Timeline& v) {
  w.begin_object();
  json::finite_field(w, "fps", v.fps);
  w.field("duration", v.duration);
  w.field("current", v.current);
  w.field("work_start", v.work_start);
  w.field("work_end", v.work_end);
  w.end_object();
}

void write_timeline_field(json::Writer& w, const std::optional<Timeline>& v) {
  w.key("timeline");
  if (v) {
    write_json(w, *v);
  } else {
    w.null();
  }
}

json::Status from_json(const json::Value& v, json::Source source, VideoSource& out) {
  auto tagged = json::read_external(v, source, kSourceVariants);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  if (tagged->index == 0) {
    out.kind = VideoSource::Blank{};
    return {};
  }
  VideoSource::File file;
  json::RecordReader r(*tagged->data, source, "struct variant VideoSource::File", 1);
  r.required("path", file.path);
  CORVANTHEL_JSON_TRY(r.finish());
  out.kind = std::move(file);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, Timeline& out) {
  Timeline t;
  json::RecordReader r(v, source, "struct Timeline", 5);
  r.required("fps", t.fps);
  r.required("duration", t.duration, read_frame);
  r.required("current", t.current, read_frame);
  t.work_start = 0;
  r.defaulted("work_start", t.work_start, read_frame);
  r.required("work_end", t.work_end, read_frame);
  CORVANTHEL_JSON_TRY(r.finish());
  out = t;
  return {};
}

}  // namespace corvanthel_doc
