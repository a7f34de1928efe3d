// Runs commands of the table with the values their declarations give (param_edges.hpp) on the
// documents a command meets, and tells which of the invariants every run holds to it broke:
//  - the process survives (a watchdog ends it with the case's name when a run goes far past its
//    time or memory, which is then the finding);
//  - a failure leaves the document, its history and the scratch folder as they were;
//  - a success adds at most the one step a mutating command records (none for the others), and
//    undoing it gives the document back byte for byte;
//  - a run takes at most 2 s on a small document, scaled by the pixels it may touch (the shorter of
//    the clock's time and the processor time counts), and memory a few times what its result can
//    hold (never gigabytes for a 200 × 200 document);
//  - a job cancelled while it works has its threads idle within 0.5 s;
//  - nothing is written outside the scratch folder: a sentinel folder beside it, and the folder
//    the walk started in, keep their files, bytes and times, and no file in them is opened.
// Under the automation gate every run also goes through the command gate given, on each road a
// client has into a command: the command itself, an action's step and a script's line.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::walk {

namespace json = corvanthel_base::json;

// The document a run starts from: its size, colour mode and depth and what it holds besides its
// Background and one pixel layer.
struct Scene {
  bool large = false;  // 200 × 200 pixels of noise, else 24 × 24
  corvanthel_color::ColorMode mode = corvanthel_color::ColorMode::Rgb;
  corvanthel_color::SampleType depth = corvanthel_color::SampleType::U8;
  bool partial_selection = false;  // a rectangle selected, else all
  bool unselected = false;         // nothing selected (without a partial selection)
  bool layer_mask = false;
  bool alpha_channels = false;  // two alpha channels and a spot channel
  bool quick_mask = false;
  bool floating = false;  // a piece of the top layer floating, moved by 3 pixels
  bool type_layer = false;
  bool smart_object = false;
  bool layer_tree = false;  // groups, links, locks, a hidden layer, a fill layer; all selected
  [[nodiscard]] std::string name() const;
};

// Whether this is the sanitizers' build, whose runs take several times as long.
[[nodiscard]] bool sanitized();

// `v` with its long texts and lists cut short, for messages.
[[nodiscard]] json::Value brief(const json::Value& v);

// The scene a sweep runs command `id` on: the small RGB document, with the type layer, smart object
// or layer tree the command works on.
[[nodiscard]] Scene scene_for(std::string_view id);
// The colour modes and depths a document comes in, each as a scene of that size.
[[nodiscard]] std::vector<Scene> every_mode(bool large);
// A scene from one byte of choices (the fuzz targets'): size, mode and depth, extras.
[[nodiscard]] Scene scene_from(std::uint8_t mode_byte, std::uint8_t extras_byte);

// The commands whose record groups them: on the type layer, on several layers, running other
// commands as steps, refused as steps, changing only the view or the layer selection.
[[nodiscard]] bool on_type(std::string_view id);
[[nodiscard]] bool on_layer_tree(std::string_view id);
[[nodiscard]] bool runs_steps(std::string_view id);
[[nodiscard]] bool refused_as_step(std::string_view id);
[[nodiscard]] bool only_changes_the_view(std::string_view id);
[[nodiscard]] bool only_changes_the_layer_selection(std::string_view id);

// The layers the scenes add above a document's own (also the dispatch fuzz target's).
void add_layer_tree(corvanthel_doc::Document& doc);
void add_text_layer(corvanthel_doc::Document& doc);
void add_smart_object(corvanthel_doc::Document& doc);
// What the session's indexes point at exists: the active document, layers, channel targets.
[[nodiscard]] std::vector<std::string> session_faults(const Session& s);

// A digest of every pixel, mask, channel and selection sample of `doc` and of its layer tree.
[[nodiscard]] std::uint64_t digest(const corvanthel_doc::Document& doc);

// The time and memory a run may take.
struct Bounds {
  std::chrono::duration<double> time;
  double bytes = 0;
};
// The bounds of a run on canvases of `canvas` pixels whose layers, masks and channels hold
// `held` pixels (the rectangles their tiles cover).
[[nodiscard]] Bounds bounds_for(double canvas, double held);
// The pixels `doc`'s layers, type layers' renderings, masks, channels and selection hold.
[[nodiscard]] double held_pixels(const corvanthel_doc::Document& doc);

// Ends the process with the running case's name when the case runs far past its bounds: a run
// that never ends, or takes gigabytes, is found and named instead of holding the machine.
class Watchdog {
 public:
  Watchdog();
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  void arm(std::string what, const Bounds& bounds);
  void disarm();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A command gate as the session holds it.
using Gate = std::function<std::optional<EngineError>(std::string_view, const json::Value&)>;

// How a walk runs: the watchdog's hold, the gate and its roads.
struct Options {
  // The gate every road asks; none: the engine's own walk.
  Gate gate;
  // Runs that take no job: the cancelled-job check asks for a background job instead.
  bool cancel = false;
};

// The outcome of one run: what it broke (nothing: it held), whether the command succeeded, and
// its cost.
struct Outcome {
  std::vector<std::string> broken;
  bool succeeded = false;
  double seconds = 0;
  double peak_bytes = 0;
};

// The scratch folder the walk runs in (its working folder, home, temporary folder and the only
// program on its PATH, a stand-in printer) and the sentinel folder beside it.
class Walker {
 public:
  // `watch_start`: the folder the walk starts in is watched too (not where a fuzzer writes its
  // corpus and findings).
  explicit Walker(std::string name, bool watch_start = true);
  ~Walker();
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  [[nodiscard]] const std::filesystem::path& scratch() const { return scratch_; }
  [[nodiscard]] const std::filesystem::path& sentinel() const { return sentinel_; }
  // Paths into the sentinel folder, for the gate's walk: a file, the folder and a path that
  // climbs there from the scratch folder.
  [[nodiscard]] std::vector<json::Value> sentinel_paths() const;

  // Runs `spec` with `params` on `scene` and checks the invariants.
  [[nodiscard]] Outcome run(const CommandSpec& spec, const Scene& scene, const json::Value& params,
                            const Options& options);

  // Whether `spec` with `params` on `scene` starts a background job when asked for one (the job
  // is cancelled at once).
  [[nodiscard]] bool starts_job(const CommandSpec& spec, const Scene& scene, const json::Value& params);

  // Runs every road of the gate with `params`: the command, an action holding it as its step and
  // a script naming it. Each road must refuse what the gate refuses, and no road may reach the
  // sentinel folder.
  [[nodiscard]] Outcome run_gated(const CommandSpec& spec, const Scene& scene,
                                  const json::Value& params, const Gate& gate);

  // Changes found in the sentinel folder or the starting folder since the walk began; the check
  // also reads what the file system told of opens there.
  [[nodiscard]] std::vector<std::string> outside_changes();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::filesystem::path scratch_;
  std::filesystem::path sentinel_;
};

}  // namespace corvanthel_engine::walk
