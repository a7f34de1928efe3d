// Video layers and Render Video by command.
#include "video/video_cmds.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "core/memory_budget.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_algo/quantize.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_codecs/web.hpp"
#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_io/io.hpp"
#include "file/file_cmds.hpp"
#include "layer/layer_cmds.hpp"
#include "video/timeline_cmds.hpp"

namespace corvanthel_engine::video_cmds {

namespace {

using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_doc::Timeline;
using corvanthel_doc::VideoData;
using corvanthel_doc::VideoSource;
using corvanthel_raster::Surface;
namespace fs = std::filesystem;

// Lower case and without the dot, because `is_frame_name` compares against a lowered extension.
// The list filters folder entries only; a path that names a single file goes to the importer
// whatever its extension.
constexpr std::string_view kFrameExtensions[] = {"png", "jpg",  "jpeg", "tif", "tiff", "bmp",
                                                 "gif", "tga",  "exr",  "psd", "webp", "zorvik"};
// The fewest bytes an image file of one frame takes on disk, for the space a render needs.
constexpr double kMinFrameFileBytes = 32.0;

// ---- declarations (the records show "{} → {}"; these are the keys their runs read) ----

constexpr params::Decl kPath = params::typed("path", "str");
// Shared by two field tables: the rate of a new layer from a file and the rate set by
// `interpret_footage`.
constexpr params::Decl kFps = params::typed("fps", "number");
constexpr params::Decl kDir = params::typed("dir", "folder");
constexpr params::Decl kFormat = params::typed("format", "str");

// The declaration does not enforce the path, so the runs that need one check for it and answer
// "need `path`" themselves.
struct PathArgs {
  std::optional<std::string> path;
  std::optional<double> fps;
};
struct FpsArgs {
  std::optional<double> fps;
};
// `render_video` requires the folder and takes "png" when no format is given.
struct RenderArgs {
  std::optional<std::string> dir;
  std::optional<std::string> format;
};

constexpr params::Field<PathArgs> kPathFields[] = {params::field<&PathArgs::path>(kPath),
                                                   params::field<&PathArgs::fps>(kFps)};
constexpr params::Field<FpsArgs> kFpsFields[] = {params::field<&FpsArgs::fps>(kFps)};
constexpr params::Field<RenderArgs> kRenderFields[] = {
    params::field<&RenderArgs::dir>(kDir), params::field<&RenderArgs::format>(kFormat)};

// Changes only the letters A to Z and leaves other bytes alone, so the result does not depend on
// the locale.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Whether a folder entry's name has one of the frame extensions.
bool is_frame_name(const std::string& name) {
  // The last dot decides, so "shot.v2.PNG" has the extension "png". A name whose only dot comes
  // first, such as ".png", counts as having no extension and is skipped.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = ascii_lower(std::string_view(name).substr(dot + 1));
  return std::ranges::find(kFrameExtensions, ext) != std::end(kFrameExtensions);
}

// A blank frame: no tiles, the all-zero default pixel.
Surface blank(const corvanthel_color::PixelFormat& format) { return Surface(format); }

// Refuses `count` frame slots the machine cannot hold.
Result<void> frame_slots_fit(std::uint64_t count, std::string_view command) {
  // Worked out in double so that a huge count, which can come straight from a timeline's duration,
  // cannot wrap around. Only the `Surface` objects are counted, as blank frames have no tiles.
  const double bytes = double(count) * double(sizeof(Surface));
  if (auto refused = memory::refuse_beyond(bytes, fmt::format("{} frames", count)))
    return std::unexpected(std::move(*refused));
  // Without an answer from the system, no list of more frames than an address space holds.
  if (bytes > double(std::numeric_limits<std::ptrdiff_t>::max()) / 4)
    return std::unexpected(memory::out_of_memory(command, std::nullopt));
  return {};
}

// After a frame change: the timeline long enough for `frames`, its work area to the end.
void fit_timeline(Document& doc, std::size_t frames) {
  if (!doc.timeline) return;
  Timeline& t = *doc.timeline;
  // The timeline only grows here: 45 frames stretch a duration of 30 to 45, while 10 frames leave
  // it at 30. Deleting frames or replacing footage with a shorter clip therefore never shortens
  // it.
  t.duration = std::max<std::size_t>({t.duration, frames, 1});
  if (!(t.fps > 0)) t.fps = 30.0f;
  t.current = std::min(t.current, t.duration - 1);
  t.work_start = std::min(t.work_start, t.duration - 1);
  // Unlike `timeline_cmds::normalize`, which keeps a valid work end, this moves it to the end
  // every time. The start was limited to `duration - 1` above, so the work area holds at least one
  // frame.
  t.work_end = t.duration;
}

json::Value frames_answer(std::size_t n) {
  return json::Value(json::Object{{"frames", std::uint64_t(n)}});
}

// The common course of the frame commands: the active video layer's data changed at the frame
// position, the timeline fitted, the layers synchronised, one undo step labelled `label`.
template <typename Change>
Result<json::Value> frame_command(Session& s, const RunCtx& r, std::string_view label,
                                  Change change) {
  // The checks up to the edit use the current document, so a command with no active layer, or one
  // that is not a video layer, is refused before an edit begins.
  DocState* d = s.active_doc();
  if (d == nullptr || !d->active_layer()) return std::unexpected(EngineError::no_document());
  const LayerId id = *d->active_layer();
  const Layer* layer = d->doc->layer(id);
  if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  if (!layer->video)
    return std::unexpected(
        EngineError::invalid_params(std::string(label), "the active layer is not a video layer"));
  return s.edit(r, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    // The layer is looked up again by id because `layer` above points into the const document,
    // while the edit works on the one it is handed.
    Layer* edited = doc.layer_mut(id);
    if (edited == nullptr) return std::unexpected(EngineError::no_such_layer(id));
    // This is the timeline's position, not an index known to fit the layer: a 10-frame layer under
    // a 30-frame timeline can get 20 here. Each change that uses `at` must check it against the
    // frame count.
    const std::uint64_t at = timeline_cmds::current_frame(doc);
    // An error from the change leaves at once, before the timeline is fitted or the layers are
    // synchronised.
    CORVANTHEL_TRY(change(doc, *edited->video, at));
    const std::size_t n = edited->video->frames.size();
    fit_timeline(doc, n);
    // Comes last because the layer's visible pixels are a copy of a frame: they are stale until
    // copied again, and `fit_timeline` may have moved the current frame.
    timeline_cmds::sync_layers(doc.layers, timeline_cmds::current_frame(doc));
    return frames_answer(n);
  });
}

// A new video layer above the active one, made active and shown at the current frame.
json::Value add_video_layer(Document& doc, std::optional<LayerId>& slot, std::string_view base,
                            VideoData data) {
  // Counted before `data` is moved into the layer below.
  const std::size_t n = data.frames.size();
  // The layer starts with an empty raster in the document's layer format, which gives
  // `sync_layers` a surface to copy the current frame into.
  Layer layer(doc.next_layer_name(base),
              LayerContent::raster(Surface(commands::layer_pixel_format(doc))));
  layer.video = std::move(data);
  const LayerId id = doc.insert_above(slot, std::move(layer));
  // Writing the new id back to the slot is what makes the new layer the active one.
  slot = id;
  timeline_cmds::sync_layers(doc.layers, timeline_cmds::current_frame(doc));
  json::Object out{{"layer", id.value}};
  if (n > 0) out.insert_or_assign("frames", std::uint64_t(n));
  return json::Value(std::move(out));
}

// ---- the run functions ----

Result<json::Value> new_blank(Session& s, const json::Value&, const RunCtx& r) {
  const DocState* d = s.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::no_document());
  // The blank layer covers the whole timeline: a 30-frame timeline gives 30 frames, no timeline
  // gives one.
  const std::uint64_t n = d->doc->timeline ? std::max<std::uint64_t>(1, d->doc->timeline->duration) : 1;
  // Checked before the edit, so a duration too large to hold is refused before the frame list is
  // allocated or a timeline is created.
  CORVANTHEL_TRY(frame_slots_fit(n, r.id));
  return s.edit(r, "New Blank Video Layer",
                [&](Document& doc, std::optional<LayerId>& slot) -> Result<json::Value> {
                  // One frame at 30 fps, with current and work start 0 and work end 1. It has to
                  // exist before the layer's rate is read from it below.
                  if (!doc.timeline) doc.timeline = Timeline{30.0f, 1, 0, 0, 1};
                  const auto format = commands::layer_pixel_format(doc);
                  VideoData data;
                  data.frames.assign(static_cast<std::size_t>(n), blank(format));
                  data.source = VideoSource{VideoSource::Blank{}};
                  data.fps = doc.timeline->fps;
                  data.show_altered = true;
                  json::Value out = add_video_layer(doc, slot, "Video Layer", std::move(data));
                  // Only the layer id is passed on; the frame count that `add_video_layer` reports
                  // is left out of this answer.
                  return json::Value(json::Object{{"layer", *out.as_object().find("layer")}});
                });
}

// The blank goes directly after the current frame, and the current frame number does not move, so
// in the usual case the picture stays the same until the next step.
Result<json::Value> insert_blank(Session& s, const json::Value&, const RunCtx& r) {
  return frame_command(s, r, "Insert Blank Frame",
                       [&](const Document& doc, VideoData& v, std::uint64_t) -> Result<void> {
                         CORVANTHEL_TRY(frame_slots_fit(std::uint64_t(v.frames.size()) + 1, r.id));
                         // Without a timeline the current frame is 0, so the blank goes to index
                         // 1.
                         const std::uint64_t pos = doc.timeline ? doc.timeline->current + 1 : 1;
                         // Limited to the end of the list: at timeline frame 9 a 5-frame layer
                         // gets its blank at index 5, as its new last frame.
                         const std::size_t at = static_cast<std::size_t>(
                             std::min<std::uint64_t>(pos, v.frames.size()));
                         v.frames.insert(v.frames.begin() + std::ptrdiff_t(at),
                                         blank(commands::layer_pixel_format(doc)));
                         return {};
                       });
}

// The copy goes right behind the original, so later frames move back by one and the current frame
// still shows the same picture.
Result<json::Value> duplicate_frame(Session& s, const json::Value&, const RunCtx& r) {
  return frame_command(s, r, "Duplicate Frame",
                       [&](const Document&, VideoData& v, std::uint64_t at) -> Result<void> {
                         // Past the layer's last frame there is nothing to duplicate, even though
                         // the layer still shows its last frame there; the command succeeds
                         // without adding one.
                         if (at >= v.frames.size()) return {};
                         CORVANTHEL_TRY(frame_slots_fit(std::uint64_t(v.frames.size()) + 1, r.id));
                         const Surface copy = v.frames[static_cast<std::size_t>(at)];
                         v.frames.insert(v.frames.begin() + std::ptrdiff_t(at) + 1, copy);
                         return {};
                       });
}

// The frames behind the deleted one move forward, so the layer then shows the next frame, or the
// new last one if the end was deleted.
Result<json::Value> delete_frame(Session& s, const json::Value&, const RunCtx& r) {
  return frame_command(s, r, "Delete Frame",
                       [](const Document&, VideoData& v, std::uint64_t at) -> Result<void> {
                         // A layer keeps at least one frame: `sync_layers` skips an empty list,
                         // which would leave the old picture standing. A position past the last
                         // frame deletes nothing.
                         if (v.frames.size() > 1 && at < v.frames.size())
                           v.frames.erase(v.frames.begin() + std::ptrdiff_t(at));
                         return {};
                       });
}

Result<json::Value> restore_frame(Session& s, const json::Value&, const RunCtx& r) {
  return frame_command(s, r, "Restore Frame",
                       [](const Document& doc, VideoData& v, std::uint64_t at) -> Result<void> {
                         if (at < v.frames.size())
                           v.frames[static_cast<std::size_t>(at)] =
                               blank(commands::layer_pixel_format(doc));
                         return {};
                       });
}

Result<json::Value> restore_all(Session& s, const json::Value&, const RunCtx& r) {
  return frame_command(s, r, "Restore All Frames",
                       [](const Document& doc, VideoData& v, std::uint64_t) -> Result<void> {
                         for (Surface& f : v.frames) f = blank(commands::layer_pixel_format(doc));
                         return {};
                       });
}

Result<json::Value> show_altered(Session& s, const json::Value&, const RunCtx& r) {
  return frame_command(s, r, "Show Altered Video",
                       [](const Document&, VideoData& v, std::uint64_t) -> Result<void> {
                         v.show_altered = !v.show_altered;
                         return {};
                       });
}

// Sets the rate stored with the layer and leaves the timeline's own rate alone. Without `fps` the
// stored rate stays as it is.
Result<json::Value> interpret_footage(Session& s, const FpsArgs& a, const RunCtx& r) {
  return frame_command(s, r, "Interpret Footage",
                       [&](const Document&, VideoData& v, std::uint64_t) -> Result<void> {
                         if (a.fps) v.fps = static_cast<float>(*a.fps);
                         return {};
                       });
}

// Does not go through `frame_command`, because afterwards there are no frames left to fit or
// synchronise.
Result<json::Value> rasterize(Session& s, const json::Value&, const RunCtx& r) {
  DocState* d = s.active_doc();
  if (d == nullptr || !d->active_layer()) return std::unexpected(EngineError::no_document());
  const LayerId id = *d->active_layer();
  if (d->doc->layer(id) == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  return s.edit(r, "Rasterize Video",
                [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                  Layer* layer = doc.layer_mut(id);
                  if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(id));
                  // Dropping the video data is enough: the layer's raster content already holds
                  // the frame shown last, and it stays as ordinary pixels.
                  layer->video.reset();
                  return json::Value(json::Object{{"rasterized", true}});
                });
}

// Reads and flattens everything before the edit starts, so a missing or unreadable file leaves the
// document as it was.
Result<json::Value> from_file(Session& s, const PathArgs& a, const RunCtx& r) {
  if (!a.path) return std::unexpected(EngineError::invalid_params(std::string(r.id), "need `path`"));
  const double fps = a.fps.value_or(30.0);
  const DocState* d = s.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::no_document());
  CORVANTHEL_TRY_ASSIGN(std::vector<Surface> frames,
                        load_frames(*a.path, commands::layer_pixel_format(*d->doc), r.id));
  std::string base = file_cmds::stem(*a.path);
  if (base.empty()) base = "Video";
  return s.edit(r, "New Video Layer from File",
                [&](Document& doc, std::optional<LayerId>& slot) -> Result<json::Value> {
                  // Taken before the frames are moved into the layer's data below; the timeline
                  // and the answer both need it.
                  const std::size_t n = frames.size();
                  // An existing timeline keeps its own rate and is only lengthened. With a
                  // duration and work end of 30, a 48-frame clip makes the duration 48, but the
                  // work end stays 30 because `normalize` keeps a valid value.
                  if (doc.timeline) {
                    doc.timeline->duration = std::max<std::size_t>({doc.timeline->duration, n, 1});
                    timeline_cmds::normalize(*doc.timeline);
                  } else {
                    const std::size_t duration = std::max<std::size_t>(1, n);
                    const float rate = static_cast<float>(fps);
                    // A new timeline takes the clip's rate and length and a work area over all of
                    // it; a rate that is not above 0 becomes 30.
                    doc.timeline = Timeline{rate > 0 ? rate : 30.0f, duration, 0, 0, duration};
                  }
                  VideoData data;
                  data.frames = std::move(frames);
                  data.source = VideoSource{VideoSource::File{*a.path}};
                  data.fps = static_cast<float>(fps);
                  data.show_altered = true;
                  json::Value out = add_video_layer(doc, slot, base, std::move(data));
                  if (!out.as_object().find("frames")) out.as_object().insert_or_assign("frames", std::uint64_t(n));
                  return out;
                });
}

// Loads first, then lets `frame_command` check the active layer and make the edit. The layer keeps
// its rate and its place in the stack, and the timeline grows if the new footage is longer.
Result<json::Value> replace_footage(Session& s, const PathArgs& a, const RunCtx& r) {
  if (!a.path) return std::unexpected(EngineError::invalid_params(std::string(r.id), "need `path`"));
  const DocState* d = s.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::no_document());
  CORVANTHEL_TRY_ASSIGN(std::vector<Surface> frames,
                        load_frames(*a.path, commands::layer_pixel_format(*d->doc), r.id));
  return frame_command(s, r, "Replace Footage",
                       [&](const Document&, VideoData& v, std::uint64_t) -> Result<void> {
                         v.frames = std::move(frames);
                         v.source = VideoSource{VideoSource::File{*a.path}};
                         return {};
                       });
}

// Reads the whole source again, file or folder, and replaces the layer's full frame list rather
// than the current frame alone. Changes made to any of its frames are lost with the old list.
Result<json::Value> reload_frame(Session& s, const json::Value&, const RunCtx& r) {
  const DocState* d = s.active_doc();
  const Layer* layer =
      d != nullptr && d->active_layer() ? d->doc->layer(*d->active_layer()) : nullptr;
  // No document, no active layer and an active layer without video all give this one answer.
  if (layer == nullptr || !layer->video)
    return std::unexpected(EngineError::invalid_params(std::string(r.id), "not a video layer"));
  // Only a layer whose source is a file has a path to read; one made by `new_blank` has a blank
  // source and is refused here.
  const auto* file = std::get_if<VideoSource::File>(&layer->video->source.kind);
  if (file == nullptr)
    return std::unexpected(EngineError::invalid_params(
        std::string(r.id), "this layer has no file source to reload"));
  const std::string path = file->path;
  CORVANTHEL_TRY_ASSIGN(std::vector<Surface> frames,
                        load_frames(path, commands::layer_pixel_format(*d->doc), r.id));
  return frame_command(s, r, "Reload Frame",
                       [&](const Document&, VideoData& v, std::uint64_t) -> Result<void> {
                         v.frames = std::move(frames);
                         return {};
                       });
}

// The document at timeline frame `k`: a copy whose video layers show that frame.
Document frame_document(const Document& base, std::uint64_t k) {
  // The base stays untouched, so every frame of a render starts from the same document.
  Document copy = base;
  if (copy.timeline) copy.timeline->current = static_cast<std::size_t>(k);
  // Layers shorter than the timeline hold their last frame here too, so they stay visible to the
  // end of the render.
  timeline_cmds::sync_layers(copy.layers, copy.timeline ? k : 0);
  return copy;
}

// Flattens, indexes and collects every frame, then encodes them into one file. An error at any
// frame ends the render before anything is written.
Result<json::Value> render_gif(const Document& base, const std::string& dir,
                               const std::string& stem, std::uint64_t count, double rate) {
  const std::uint32_t w = base.size.width, h = base.size.height;
  // Multiplied as double, since the product of two 32-bit sizes can pass what 32 bits hold. In the
  // check below, 100 frames of 1000 by 1000 come to 100 × 1,000,768 + 16,000,000 = 116,076,800
  // bytes.
  const double pixels = double(w) * double(h);
  // Every indexed frame is held until the file is encoded, beside one frame's colours.
  if (auto refused = memory::refuse_beyond(double(count) * (pixels + 768.0) + pixels * 16.0,
                                           fmt::format("an animated GIF of {} frames", count)))
    return std::unexpected(std::move(*refused));
  // GIF delays are whole hundredths of a second. 30 fps gives 3.33, cut to 3; 24 fps gives 4.17,
  // cut to 4. Rates above 100 would be cut to 0 and are raised to 1.
  const auto delay = static_cast<std::uint16_t>(
      std::clamp<double>(std::trunc(100.0 / rate), 1.0, 65535.0));
  const corvanthel_geom::Rect canvas = corvanthel_geom::Rect::from_size(0, 0, w, h);
  std::vector<corvanthel_codecs::web::GifFrame> frames;
  frames.reserve(static_cast<std::size_t>(count));
  // One buffer serves all frames: each pass overwrites it with the flattened canvas.
  std::vector<corvanthel_raster::Rgba> rgba(static_cast<std::size_t>(pixels));
  namespace quantize = corvanthel_algo::quantize;
  for (std::uint64_t k = 0; k < count; ++k) {
    const Document doc = frame_document(base, k);
    const Surface flat =
        corvanthel_compose::flatten_to_surface(doc, commands::layer_pixel_format(doc), std::nullopt);
    flat.read_rgba_with(canvas, rgba, corvanthel_raster::to_rgba);
    // Each frame gets a palette of its own with up to 256 colours, so colours in one scene do not
    // use up places in another.
    auto palette =
        quantize::build_palette(rgba, quantize::PaletteKind::Adaptive, 256, quantize::ForcedColors::None);
    if (!palette) return std::unexpected(EngineError::failed(palette.error().message));
    corvanthel_codecs::web::GifFrame frame;
    frame.indices = quantize::quantize(rgba, w, *palette, quantize::DitherKind::None, std::nullopt, 0.0f);
    frame.palette.assign(palette->begin(), palette->end());
    frame.delay = delay;
    // Order in this list is play order, so the frames must be appended from 0 upwards.
    frames.push_back(std::move(frame));
  }
  auto bytes = corvanthel_codecs::web::encode_gif_animated(w, h, frames, true);
  if (!bytes) return std::unexpected(EngineError::failed(corvanthel_codecs::to_string(bytes.error())));
  const std::string path = fmt::format("{}/{}.gif", dir, stem);
  CORVANTHEL_TRY(file_cmds::write_file(path, *bytes));
  return json::Value(json::Object{{"frames", std::uint64_t(count)}, {"file", path}});
}

// Writes one file per frame and holds only one exported frame at a time, so unlike the GIF path it
// needs no memory estimate for the whole render.
Result<json::Value> render_files(const Document& base, const std::string& dir,
                                 const std::string& stem, const std::string& format,
                                 std::uint64_t count) {
  std::error_code ec;
  const fs::space_info space = fs::space(dir, ec);
  // A lower bound, meant to stop hopeless renders before the first file: 1,000,000 frames need at
  // least 32,000,000 bytes. When the system cannot tell the free space, the check is skipped and a
  // full disk shows up as a write error instead.
  if (!ec && double(count) * kMinFrameFileBytes > double(space.available))
    return std::unexpected(EngineError::failed(fmt::format(
        "not enough disk space: {} frames need at least {} and `{}` has {}", count,
        memory::readable_size(double(count) * kMinFrameFileBytes), dir,
        memory::readable_size(double(space.available)))));
  for (std::uint64_t k = 0; k < count; ++k) {
    const Document doc = frame_document(base, k);
    // The format reaches the exporter only as the extension of this path; no other argument names
    // it.
    const std::string path = frame_file_name(dir, stem, k, format);
    auto exported = corvanthel_io::export_(doc, path, corvanthel_io::ExportOptions{});
    if (!exported)
      return std::unexpected(EngineError::failed(
          fmt::format("render frame {}: {}", k, corvanthel_io::to_string(exported.error()))));
    // Files are written as the loop goes, so when frame k fails, the files of frames 0 to k - 1
    // stay in the folder.
    CORVANTHEL_TRY(file_cmds::write_file(path, exported->bytes));
  }
  return json::Value(json::Object{{"frames", std::uint64_t(count)}, {"dir", dir}});
}

// Reads the document without editing it, so a render adds no undo step.
Result<json::Value> render_video(Session& s, const RenderArgs& a, const RunCtx& r) {
  if (!a.dir) return std::unexpected(EngineError::invalid_params(std::string(r.id), "need `dir`"));
  std::error_code ec;
  // Creates missing parent folders too, and a folder that already exists is not an error.
  fs::create_directories(*a.dir, ec);
  if (ec) return std::unexpected(EngineError::failed(fmt::format("mkdir `{}`: {}", *a.dir, ec.message())));
  const DocState* d = s.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::no_document());
  // Holding the shared pointer keeps this one document alive for the whole render, even if the
  // session replaces its own.
  const std::shared_ptr<const Document> base = d->doc;
  // The full duration is rendered, not just the work area; a document without a timeline gives one
  // frame.
  const std::uint64_t count = base->timeline ? std::max<std::uint64_t>(1, base->timeline->duration) : 1;
  // Used for the GIF delay only. Rates below 1 count as 1, which also keeps the division there
  // away from zero.
  const double rate = base->timeline ? std::max(double(base->timeline->fps), 1.0) : 30.0;
  // Only the last extension is removed: "clip.v2.psd" gives the stem "clip.v2", and a name without
  // a dot is used whole.
  const std::size_t dot = base->name.rfind('.');
  const std::string stem = dot == std::string::npos ? base->name : base->name.substr(0, dot);
  const std::string format = a.format.value_or("png");
  // "GIF" and "gif" both lead to a single animated file; any other format gives a numbered series
  // with the extension exactly as it was typed.
  if (format.size() == 3 && ascii_lower(format) == "gif")
    return render_gif(*base, *a.dir, stem, count, rate);
  return render_files(*base, *a.dir, stem, format, count);
}

// The returned text is the reason a command is not available; an empty result means it may run.
std::optional<std::string> doc_rule(const Session& session) {
  if (session.active_doc() == nullptr) return "no document";
  return std::nullopt;
}

}  // namespace

// A folder gives one frame for each matching entry in name order; any other path gives a single
// frame. The first entry that cannot be imported ends the load with its error, so the caller never
// gets a partial list.
Result<std::vector<Surface>> load_frames(std::string_view path_text,
                                         const corvanthel_color::PixelFormat& format,
                                         std::string_view command) {
  const std::string path(path_text);
  std::vector<std::string> entries;
  std::error_code ec;
  // A path that cannot be examined also counts as not a folder, so a missing file is reported by
  // the importer below.
  if (fs::is_directory(path, ec)) {
    fs::directory_iterator it(path, ec);
    if (ec) return std::unexpected(EngineError::failed(fmt::format("read dir `{}`: {}", path, ec.message())));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      // Subfolders are not entered, and files without a known image extension are passed over, so
      // notes or other files beside the frames do no harm.
      if (is_frame_name(name)) entries.push_back(it->path().string());
    }
    // A failed `increment` turns the iterator into the end iterator, so the loop can finish
    // without reaching its own check. Without this test a half-read folder would load as if it
    // were complete.
    if (ec) return std::unexpected(EngineError::failed(fmt::format("read dir `{}`: {}", path, ec.message())));
    // Directory order is unspecified, so sorting gives the play order. It compares text, not
    // numbers: "f_10.png" comes before "f_2.png", while zero-padded names such as "f_0002.png" and
    // "f_0010.png" keep their order.
    std::ranges::sort(entries);
    if (entries.empty()) return std::unexpected(EngineError::failed(fmt::format("no images in `{}`", path)));
  } else {
    entries.push_back(path);
  }
  std::vector<Surface> frames;
  double held = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    CORVANTHEL_TRY_ASSIGN(auto imported, file_cmds::import_file(entry));
    const corvanthel_doc::Document& doc = imported.document;
    // The frames to come are estimated at the mean size of those read so far: a load the
    // machine cannot hold ends before its memory does.
    held += double(doc.size.width) * double(doc.size.height) * double(format.bytes_per_pixel());
    // If the first of 200 images is 1000 by 1000 at 4 bytes a pixel, `held` is 4,000,000 and the
    // estimate 800,000,000 bytes. It is redone after every import, so larger images later in the
    // folder raise it.
    const double expected = held / double(i + 1) * double(entries.size());
    if (auto refused = memory::refuse_beyond(
            expected, fmt::format("`{}` loading {} frames", command, entries.size())))
      return std::unexpected(std::move(*refused));
    // A file with several layers becomes one picture in the requested format, which callers take
    // from the document so the frames match its layers.
    frames.push_back(corvanthel_compose::flatten_to_surface(doc, format, std::nullopt));
  }
  return frames;
}

// Numbers start at 0 and are padded to four digits: frame 7 of "clip" gives "clip_0007.png".
// Larger numbers are written in full, and up to 9999 the names sort in frame order when loaded
// back as a folder.
std::string frame_file_name(std::string_view dir, std::string_view stem, std::uint64_t k,
                            std::string_view ext) {
  return fmt::format("{}/{}_{:04}.{}", dir, stem, k, ext);
}

// The availability rule for commands on an existing video layer. No active layer, an id not found
// in the document and a layer without video all give the same hint.
std::optional<std::string> active_video(const Session& session) {
  const DocState* d = session.active_doc();
  if (d == nullptr) return "no document";
  const Layer* layer = d->active_layer() ? d->doc->layer(*d->active_layer()) : nullptr;
  if (layer == nullptr || !layer->video) return "select a video layer";
  return std::nullopt;
}

// `rasterize` is listed twice, under two ids and two menus, so a change to it affects both
// entries. Commands that create a layer or render need only a document; the rest need an active
// video layer.
std::vector<CommandSpec> specs() {
  const auto no = std::nullopt;
  using params::typed_run;
  // The menu paths are static so that they outlive this call, since the returned records can refer
  // to them.
  static constexpr std::string_view kVideoMenu[] = {"Layer", "Video Layers"};
  static constexpr std::string_view kRasterizeMenu[] = {"Layer", "Rasterize"};
  static constexpr std::string_view kExportMenu[] = {"File", "Export"};
  constexpr std::string_view kGrammar = "{} \u2192 {}";
  return {
      {"layer.videoLayers.newBlankVideoLayer", "New Blank Video Layer", kVideoMenu, kGrammar,
       doc_rule, new_blank, no, true},
      {"layer.videoLayers.insertBlankFrame", "Insert Blank Frame", kVideoMenu, kGrammar,
       active_video, insert_blank, no, true},
      {"layer.videoLayers.duplicateFrame", "Duplicate Frame", kVideoMenu, kGrammar, active_video,
       duplicate_frame, no, true},
      {"layer.videoLayers.deleteFrame", "Delete Frame", kVideoMenu, kGrammar, active_video,
       delete_frame, no, true},
      {"layer.videoLayers.restoreFrame", "Restore Frame", kVideoMenu, kGrammar, active_video,
       restore_frame, no, true},
      {"layer.videoLayers.restoreAllFrames", "Restore All Frames", kVideoMenu, kGrammar,
       active_video, restore_all, no, true},
      {"layer.videoLayers.showAlteredVideo", "Show Altered Video", kVideoMenu, kGrammar,
       active_video, show_altered, no, true},
      {"layer.videoLayers.rasterize", "Rasterize", kVideoMenu, kGrammar, active_video, rasterize,
       no, true},
      {"layer.rasterize.video", "Video", kRasterizeMenu, kGrammar, active_video, rasterize, no,
       true},
      {"layer.videoLayers.newVideoLayerFromFile", "New Video Layer from File\u2026", kVideoMenu,
       kGrammar, doc_rule, typed_run<kPathFields, from_file>, no, true},
      {"layer.videoLayers.replaceFootage", "Replace Footage\u2026", kVideoMenu, kGrammar,
       active_video, typed_run<kPathFields, replace_footage>, no, true},
      {"layer.videoLayers.interpretFootage", "Interpret Footage\u2026", kVideoMenu, kGrammar,
       active_video, typed_run<kFpsFields, interpret_footage>, no, true},
      {"layer.videoLayers.reloadFrame", "Reload Frame", kVideoMenu, kGrammar, active_video,
       reload_frame, no, true},
      {"file.export.renderVideo", "Render Video\u2026", kExportMenu, kGrammar, doc_rule,
       typed_run<kRenderFields, render_video>, no, true},
  };
}

}  // namespace corvanthel_engine::video_cmds
