// JSON forms of a video layer's frame source and of the document's timeline in native records.
//
// A source is "Blank" or {"File": {"path": "..."}}; the timeline is
// {"fps", "duration", "current", "work_start", "work_end"} with frame numbers as plain
// integers. The document record writes "timeline" as null when there is none.
#pragma once

#include <optional>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/layer.hpp"

namespace corvanthel_doc {

void write_json(corvanthel_base::json::Writer& w, const VideoSource& v);
void write_json(corvanthel_base::json::Writer& w, const Timeline& v);

// The member "timeline": the record, or null for a document without a timeline.
void write_timeline_field(corvanthel_base::json::Writer& w, const std::optional<Timeline>& v);

// "Blank", or the one-key object {"File": {"path"}} ("struct variant VideoSource::File");
// along the buffered path "Blank" may also hold {} and "File" the array [path].
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, VideoSource& out);
// "struct Timeline": "fps", "duration", "current", "work_end" required, "work_start" 0 when
// absent; frame numbers are "usize". The values are not checked against each other.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source, Timeline& out);

}  // namespace corvanthel_doc
