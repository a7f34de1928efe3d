// The document timeline by command: a frame rate, a length in frames, the current frame and a
// work area, kept consistent by the timeline rules; video layers show the current frame.
// Timeline changes replace the document snapshot without an undo step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine {
class Session;
}

namespace corvanthel_engine::timeline_cmds {

// Brings a timeline within its rules: fps > 0 (else 30), duration ≥ 1, current and work start
// below the duration, work start < work end ≤ duration.
void normalize(corvanthel_doc::Timeline& timeline);

// Makes every video layer of `layers` and of the groups below them show frame `frame` (or its
// last frame when it has fewer).
void sync_layers(corvanthel_doc::LayerList& layers, std::uint64_t frame);

// The frame the timeline points at: its current frame, 0 without a timeline.
[[nodiscard]] std::uint64_t current_frame(const corvanthel_doc::Document& document);

// {"timeline": null or {fps, duration, current, workStart, workEnd, time}}.
[[nodiscard]] corvanthel_base::json::Value timeline_json(const corvanthel_doc::Document& document);

// The enabled rule: an open document with a timeline.
std::optional<std::string> has_timeline(const Session& session);

// The answer of "timeline.info", or the no-document error.
[[nodiscard]] Result<corvanthel_base::json::Value> info(const Session& session);

// Moves the current frame by `delta` within the timeline, without wrapping.
[[nodiscard]] Result<corvanthel_base::json::Value> step(Session& session, std::int64_t delta);

// The records of the timeline commands, in the table's order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::timeline_cmds
