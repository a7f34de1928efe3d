/*
 * Shows the timeline panel and drives playback. In each frame window takes a snapshot of the
 * active document and passes it in a TimelineBody to body, which draws and records what the user
 * asked for without changing the document. Once the panel is drawn, window applies the close and
 * play flags, runs the one pending command and, while playing, advances the frame. Open state,
 * play state and the time of the last step live in the UI state between frames.
 */
#include "corvanthel_ui/timeline_ui.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/analysis_ui.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::timeline_ui {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;

namespace {

constexpr analysis_ui::PanelPlace kTimelinePlace{"Timeline", 420.0f, 0.0f, 260.0f};

void timeline_label(uik::Ui& ui, const std::string& text, uik::Color32 color) {
  (void)ui.add(uik::Label(text).text_color(color).wrap_mode(false));
}

// The label below repeats the duration and rate written in the command, so the two have to be
// changed together. Thirty frames at 30 fps make one second.
void create_body(uik::Ui& ui, TimelineBody& b) {
  const Tokens t = paint_util::tokens_of(ui);
  if (widgets::button_impl(ui, "Create Video Timeline", t.primary_bg, t.primary_text, true, 200.0f)
          .clicked())
    b.pending = std::pair{std::string("timeline.create"),
                          json::Value(json::Object{{"duration", 30}, {"fps", 30.0}})};
  ui.add_space(4.0f);
  timeline_label(ui, std::string(i18n::t("30 frames @ 30 fps")), t.text_muted);
}

// Needs a non-null b.timeline, which body checks first. Clicks are only noted in `b`; window acts
// on them after drawing.
void controls_row(uik::Ui& ui, TimelineBody& b) {
  const corvanthel_doc::Timeline& tl = *b.timeline;
  ui.horizontal([&](uik::Ui& row) {
    if (icons::button(row, b.playing ? "pause" : "play", b.playing, b.playing ? "Pause" : "Play",
                      22.0f)
            .clicked())
      b.toggle_play = true;
    if (icons::button(row, "chevron-left", false, "Previous frame", 22.0f).clicked())
      b.pending = std::pair{std::string("timeline.previousFrame"), json::Value(json::Object{})};
    timeline_label(row, frame_text(tl), b.primary);
    if (icons::button(row, "chevron-right", false, "Next frame", 22.0f).clicked())
      b.pending = std::pair{std::string("timeline.nextFrame"), json::Value(json::Object{})};
    panels::separator(row);
    timeline_label(row, time_text(tl), b.secondary);
    // This child fills the rest of the row from the right, so the first item added, the trash
    // button, ends up outermost with the rate to its left.
    uik::Ui end = row.child_ui(row.available_rect_before_wrap(),
                               uik::Layout::right_to_left(uik::Align::Center));
    if (icons::button(end, "trash", false, "Delete Timeline", 20.0f).clicked())
      b.pending = std::pair{std::string("timeline.delete"), json::Value(json::Object{})};
    timeline_label(end, fps_text(tl.fps), b.secondary);
    // Makes the row's bounds cover the right-aligned items, which were added to the child and not
    // to the row.
    row.expand_to_include_rect(end.min_rect());
  });
}

}  // namespace

// Frames are stored from 0 and shown from 1: current 0 of duration 30 reads "Frame 1 / 30".
std::string frame_text(const corvanthel_doc::Timeline& timeline) {
  std::string text(i18n::t("Frame {current} / {total}"));
  // Placeholders are filled by name, so a translation may reorder them; one that leaves a
  // placeholder out simply loses that number.
  const auto fill = [&](std::string_view key, std::string value) {
    if (const auto at = text.find(key); at != std::string::npos)
      text.replace(at, key.size(), value);
  };
  fill("{current}", std::to_string(timeline.current + 1));
  fill("{total}", std::to_string(timeline.duration));
  return text;
}

// Frame 45 at 30 fps gives "1.50s". The lower bound on fps keeps a rate of 0 from dividing by
// zero.
std::string time_text(const corvanthel_doc::Timeline& timeline) {
  const double seconds = double(timeline.current) / std::max(double(timeline.fps), 0.001);
  return fmt::format("{:.2f}s", seconds);
}

std::string fps_text(float fps) {
  char buf[32];
  // to_chars writes the shortest digits that read back as the same float, so 29.97 stays "29.97"
  // without trailing noise.
  const auto r = std::to_chars(buf, buf + sizeof buf, fps);
  std::string text(buf, r.ptr);
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text + " fps";
}

// A null timeline means a document without one, and the create button is offered instead.
// `b.pending` holds one command, so a slider change replaces one set by a button in the same
// frame.
void body(uik::Ui& ui, TimelineBody& b) {
  b.close = analysis_ui::title_row(ui, "Timeline");
  if (b.timeline == nullptr) {
    create_body(ui, b);
    return;
  }
  controls_row(ui, b);
  // The playhead: a drag goes to the frame under it.
  const corvanthel_doc::Timeline& tl = *b.timeline;
  // With a single frame the slider's range would run from 0 to 0, so none is drawn.
  if (tl.duration > 1) {
    // The slider edits this local copy; the document moves only through the command. The value is
    // rounded to a whole frame and held at 0 or above before the unsigned cast.
    double frame = double(tl.current);
    if (ui.add(uik::Slider(frame, 0.0, double(tl.duration - 1))).changed())
      b.pending = std::pair{std::string("timeline.setFrame"),
                            json::Value(json::Object{{"frame", std::uint64_t(std::max(
                                                                   std::round(frame), 0.0))}})};
  }
}

void window(const EditContext& c, uik::Context& ctx) {
  UiState& ui = c.ui.ui_state;
  if (!ui.timeline_open) return;
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  // The snapshot stays alive while the commands below replace it.
  const std::shared_ptr<const corvanthel_doc::Document> doc = state ? state->doc : nullptr;
  const Tokens t = Tokens::get(ctx);
  TimelineBody b;
  b.playing = ui.timeline_playing;
  // Points into `doc`, so it stays valid to the end of the function even after a command has
  // replaced the active document.
  b.timeline = doc && doc->timeline ? &*doc->timeline : nullptr;
  b.primary = t.text_strong;
  b.secondary = t.text;
  // Places the panel relative to the canvas when its rectangle is known, otherwise to the whole
  // screen.
  const std::array<float, 4> area =
      c.ui.canvas_rect ? std::array{c.ui.canvas_rect->min.x, c.ui.canvas_rect->min.y,
                                    c.ui.canvas_rect->max.x, c.ui.canvas_rect->max.y}
                       : c.ui.screen_rect;
  analysis_ui::panel_window(ctx, kTimelinePlace, area, c.docs.engine.prefs.workspace_locked,
                            [&](uik::Ui& u) {
                              // Handled here because body would read the missing timeline as an
                              // invitation to create one, which needs a document.
                              if (doc == nullptr) {
                                b.close = analysis_ui::title_row(u, "Timeline");
                                panels::empty(u, i18n::t("No document"));
                                return;
                              }
                              body(u, b);
                            });
  const double now = ctx.input().time;
  // Closing also stops playback, so nothing advances while the panel is hidden.
  if (b.close) {
    ui.timeline_open = false;
    ui.timeline_playing = false;
  }
  if (b.toggle_play) {
    ui.timeline_playing = !ui.timeline_playing;
    // Resetting the clock gives the first frame its full time before playback moves on.
    ui.playback_time = now;
  }
  // Runs after drawing, so the controls of one frame all show the same document state.
  if (b.pending) (void)c.door.run(b.pending->first, b.pending->second);
  // Playback steps one frame each 1/fps seconds, back to the first after the last.
  if (!ui.timeline_playing || b.timeline == nullptr || b.timeline->duration == 0) return;
  const double step = 1.0 / std::max(double(b.timeline->fps), 0.001);
  if (now - ui.playback_time >= step) {
    // The clock restarts from now rather than from the due time, so a late repaint delays playback
    // instead of skipping frames.
    ui.playback_time = now;
    // Wraps by remainder: with duration 30, frame 29 leads to 0. The check for duration 0 above
    // keeps this from dividing by zero.
    const std::uint64_t next = (b.timeline->current + 1) % b.timeline->duration;
    (void)c.door.run("timeline.setFrame", json::Object{{"frame", next}});
  }
  // Asks for another frame while playing; otherwise the next step could wait until some input
  // arrives.
  ctx.request_repaint();
}

}  // namespace corvanthel_ui::timeline_ui
