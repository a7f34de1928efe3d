// The document timeline by command.
#include "video/timeline_cmds.hpp"

#include <algorithm>
#include <cmath>

#include "core/typed_run.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::timeline_cmds {

namespace {

using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::Timeline;

// With `kDefaultFps` this makes a timeline created without parameters one second long: 30 frames
// at 30 frames a second.
constexpr std::uint64_t kDefaultDuration = 30;
constexpr float kDefaultFps = 30.0f;

// ---- declarations ----

constexpr params::Decl kCreateDecls[] = {
    params::given("duration", 30).bare_key().opt_key(),
    params::given("fps", 30).bare_key().opt_key().after_spaced_comma()};
constexpr params::Decl kFrameDecls[] = {params::named("frame").bare_key()};
constexpr params::Decl kPropsDecls[] = {
    params::named("fps").bare_key().opt(),
    params::named("duration").bare_key().opt().after_spaced_comma(),
    params::named("workStart").bare_key().opt().after_spaced_comma(),
    params::named("workEnd").bare_key().opt().after_spaced_comma()};

// An empty optional means the parameter was not sent; `create` then fills in the defaults above.
struct CreateArgs {
  std::optional<std::uint64_t> duration;
  std::optional<double> fps;
};
struct FrameArgs {
  std::optional<std::uint64_t> frame;
};
// Empty members stand for settings to leave alone, so `set_props` can tell "not sent" from a value
// of 0.
struct PropsArgs {
  std::optional<double> fps;
  std::optional<std::uint64_t> duration, work_start, work_end;
};

// Each member is tied to its declaration by index, so a reordering of `kCreateDecls` must be
// repeated here.
constexpr params::Field<CreateArgs> kCreateFields[] = {
    params::field<&CreateArgs::duration>(kCreateDecls[0]),
    params::field<&CreateArgs::fps>(kCreateDecls[1])};
constexpr params::Field<FrameArgs> kFrameFields[] = {
    params::field<&FrameArgs::frame>(kFrameDecls[0])};
constexpr params::Field<PropsArgs> kPropsFields[] = {
    params::field<&PropsArgs::fps>(kPropsDecls[0]),
    params::field<&PropsArgs::duration>(kPropsDecls[1]),
    params::field<&PropsArgs::work_start>(kPropsDecls[2]),
    params::field<&PropsArgs::work_end>(kPropsDecls[3])};

// Replaces the active document by a changed copy without an undo step: the change, then the
// video layers synchronised to the resulting frame; the revision counts the change.
template <typename Change>
Result<json::Value> change_timeline(Session& session, Change change) {
  DocState* d = session.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::no_document());
  // The published document is const and shared, so the change is made on a copy. Anyone still
  // holding the old pointer, such as a render in progress, keeps an unchanged document.
  Document copy = *d->doc;
  change(copy);
  // Runs after the change because the change may move the current frame or remove the timeline,
  // and the layers must show the frame that results.
  sync_layers(copy.layers, current_frame(copy));
  // Built before the next line moves `copy` away.
  json::Value answer = timeline_json(copy);
  d->doc = std::make_shared<const Document>(std::move(copy));
  d->revision += 1;
  d->dirty_rect.reset();
  return answer;
}

// ---- the run functions ----

Result<json::Value> create(Session& s, const CreateArgs& a, const RunCtx&) {
  return change_timeline(s, [&](Document& d) {
    Timeline t;
    // A requested duration of 0 becomes 1, so a last frame always exists.
    t.duration = std::max<std::uint64_t>(1, a.duration.value_or(kDefaultDuration));
    const float fps = a.fps ? static_cast<float>(*a.fps) : kDefaultFps;
    // Zero, negative and NaN rates all fail the comparison and fall back to 30.
    t.fps = fps > 0 ? fps : kDefaultFps;
    t.current = 0;
    t.work_start = 0;
    t.work_end = t.duration;
    d.timeline = t;
  });
}

// With the timeline gone `current_frame` gives 0, so the video layers go back to their first frame
// and the answer is {"timeline": null}.
Result<json::Value> remove(Session& s, const json::Value&, const RunCtx&) {
  return change_timeline(s, [](Document& d) { d.timeline.reset(); });
}

Result<json::Value> set_frame(Session& s, const FrameArgs& a, const RunCtx& r) {
  if (!a.frame)
    return std::unexpected(EngineError::invalid_params(std::string(r.id), "need `frame`"));
  return change_timeline(s, [&](Document& d) {
    // Without a timeline nothing is set, but `change_timeline` still publishes the copy, raises
    // the revision and answers with a null timeline.
    if (!d.timeline) return;
    Timeline& t = *d.timeline;
    // Frames count from 0: with a duration of 30, a request for frame 99 lands on 29.
    t.current = std::min<std::uint64_t>(*a.frame, std::max<std::uint64_t>(t.duration, 1) - 1);
    normalize(t);
  });
}

Result<json::Value> next_frame(Session& s, const json::Value&, const RunCtx&) { return step(s, 1); }
Result<json::Value> previous_frame(Session& s, const json::Value&, const RunCtx&) {
  return step(s, -1);
}

// Stores whatever was sent first and repairs the combination once at the end, so the values need
// not be valid one by one. Sending only duration 10 to a timeline with current 25 and work area 0
// to 30 gives current 9 and work end 10.
Result<json::Value> set_props(Session& s, const PropsArgs& a, const RunCtx&) {
  return change_timeline(s, [&](Document& d) {
    if (!d.timeline) return;
    Timeline& t = *d.timeline;
    if (a.fps) t.fps = static_cast<float>(*a.fps);
    if (a.duration) t.duration = *a.duration;
    if (a.work_start) t.work_start = *a.work_start;
    if (a.work_end) t.work_end = *a.work_end;
    normalize(t);
  });
}

Result<json::Value> info_run(Session& s, const json::Value&, const RunCtx&) { return info(s); }

std::optional<std::string> doc_rule(const Session& session) {
  if (session.active_doc() == nullptr) return "no document";
  return std::nullopt;
}

}  // namespace

// The order matters: the duration is raised to at least 1 before `duration - 1` is used, which
// would otherwise wrap around for 0, and the work start is settled before the work end is measured
// against it.
void normalize(Timeline& t) {
  // Written as a negation so that NaN is caught as well as zero and negative rates.
  if (!(t.fps > 0)) t.fps = kDefaultFps;
  t.duration = std::max<std::size_t>(t.duration, 1);
  t.current = std::min<std::size_t>(t.current, t.duration - 1);
  t.work_start = std::min<std::size_t>(t.work_start, t.duration - 1);
  // The work end is exclusive. With duration 30, start 5 and end 50 it becomes 30; with start 5
  // and end 3 it becomes 6. The start is at most `duration - 1` by now, so start + 1 never passes
  // the duration.
  t.work_end = t.work_end > t.work_start ? std::min(t.work_end, t.duration) : t.work_start + 1;
}

// Overwrites the raster content of each video layer with a stored frame, so it must run again
// after any change to the frames or to the current frame. Layers with an empty frame list or
// without raster content keep what they have.
void sync_layers(corvanthel_doc::LayerList& layers, std::uint64_t frame) {
  for (Layer& layer : layers.mut_all()) {
    if (layer.video && !layer.video->frames.empty()) {
      if (corvanthel_raster::Surface* pixels = layer.content.as_raster()) {
        // Holds the last frame when the timeline runs longer than the layer: frame 12 of a
        // 10-frame layer shows index 9.
        const std::size_t at =
            static_cast<std::size_t>(std::min<std::uint64_t>(frame, layer.video->frames.size() - 1));
        *pixels = layer.video->frames[at];
      }
    }
    if (corvanthel_doc::LayerList* children = layer.children()) sync_layers(*children, frame);
  }
}

std::uint64_t current_frame(const Document& document) {
  return document.timeline ? document.timeline->current : 0;
}

json::Value timeline_json(const Document& document) {
  if (!document.timeline) return json::Value(json::Object{{"timeline", json::Value{}}});
  const Timeline& t = *document.timeline;
  // JSON has no infinity or NaN, so such values are answered as null.
  const auto finite_or_null = [](float v) {
    return std::isfinite(v) ? json::Value(static_cast<double>(v)) : json::Value{};
  };
  // Seconds from the start: frame 45 at 30 fps gives 1.5. The lower bound keeps a rate of 0 from
  // dividing by zero.
  const float time = static_cast<float>(t.current) / std::max(t.fps, 0.001f);
  return json::Value(json::Object{
      {"timeline", json::Value(json::Object{{"fps", finite_or_null(t.fps)},
                                            {"duration", std::uint64_t(t.duration)},
                                            {"current", std::uint64_t(t.current)},
                                            {"workStart", std::uint64_t(t.work_start)},
                                            {"workEnd", std::uint64_t(t.work_end)},
                                            {"time", finite_or_null(time)}})}});
}

std::optional<std::string> has_timeline(const Session& session) {
  const DocState* d = session.active_doc();
  if (d == nullptr) return "no document";
  if (!d->doc->timeline) return "no timeline (create one first)";
  return std::nullopt;
}

Result<json::Value> info(const Session& session) {
  const DocState* d = session.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::no_document());
  return timeline_json(*d->doc);
}

// Both directions compare before they subtract or add, because the frame numbers are unsigned.
// From frame 3 a delta of -5 stops at 0; from frame 28 with last frame 29 a delta of 5 stops at
// 29.
Result<json::Value> step(Session& session, std::int64_t delta) {
  return change_timeline(session, [&](Document& d) {
    if (!d.timeline) return;
    Timeline& t = *d.timeline;
    const std::uint64_t last = std::max<std::uint64_t>(t.duration, 1) - 1;
    if (delta < 0)
      t.current = t.current >= std::uint64_t(-delta) ? t.current - std::uint64_t(-delta) : 0;
    else
      t.current = t.current >= last || last - t.current < std::uint64_t(delta)
                      ? last
                      : t.current + std::uint64_t(delta);
    // Needed for backward steps from beyond the end: current 40 with last frame 29 and delta -1
    // gives 39, which is brought to 29.
    t.current = std::min<std::uint64_t>(t.current, last);
    normalize(t);
  });
}

// Create and info need only an open document; the other commands also need a timeline. Commands
// marked `kDeclared` carry their declaration table and read it through `typed_run`, while the rest
// take the raw JSON and ignore it.
std::vector<CommandSpec> specs() {
  const auto no = std::nullopt;
  using params::typed_run;
  constexpr std::span<const std::string_view> none{};
  return {
      {"timeline.create", "Create Video Timeline", none, kDeclared, doc_rule,
       typed_run<kCreateFields, create>, no, false, kCreateDecls, "\u2192 {timeline}"},
      {"timeline.delete", "Delete Timeline", none, "{} \u2192 {timeline:null}", has_timeline,
       remove, no, false},
      {"timeline.setFrame", "Go to Frame", none, kDeclared, has_timeline,
       typed_run<kFrameFields, set_frame>, no, false, kFrameDecls, "\u2192 {timeline}"},
      {"timeline.nextFrame", "Next Frame", none, "{} \u2192 {timeline}", has_timeline, next_frame,
       no, false},
      {"timeline.previousFrame", "Previous Frame", none, "{} \u2192 {timeline}", has_timeline,
       previous_frame, no, false},
      {"timeline.setProps", "Timeline Settings", none, kDeclared, has_timeline,
       typed_run<kPropsFields, set_props>, no, false, kPropsDecls, "\u2192 {timeline}"},
      {"timeline.info", "Timeline Info", none, "{} \u2192 {timeline}", doc_rule, info_run, no,
       false},
  };
}

}  // namespace corvanthel_engine::timeline_cmds
