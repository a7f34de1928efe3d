#include "corvanthel_ui/prefs_ui.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <variant>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/prefs_file.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/dock.hpp"
#include "corvanthel_ui/dock_context.hpp"
#include "corvanthel_ui/notices.hpp"
#include "corvanthel_ui/stock.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/style.hpp"
#include "dock/preset_poll.hpp"

namespace corvanthel_ui::prefs_ui {

namespace json = corvanthel_base::json;
namespace prefs = corvanthel_engine::prefs;
namespace uik = corvanthel_uikit;

namespace {

constexpr double kTooltipDelay = 0.35;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

ThemeKind theme_kind(prefs::Theme theme) {
  return theme_from_name(prefs::kThemeNames.name(theme)).value_or(ThemeKind::Ondrel);
}

prefs::Theme pref_theme(ThemeKind kind) {
  return prefs::kThemeNames.parse(key(kind)).value_or(prefs::Theme::Ondrel);
}

// The interface's process clock: milliseconds since the first time autosave asked, never
// below 0.
double process_ms(const DialogContext& c) {
  const double raw = c.ui.clock_ms ? c.ui.clock_ms()
                                   : std::chrono::duration<double, std::milli>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count();
  Runtime& rt = prefs_ui::runtime(c.ui);
  if (!rt.clock_start) rt.clock_start = raw;
  return std::max(0.0, raw - *rt.clock_start);
}

std::array<float, 3> unit_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f};
}

// Step 2 of the tick: the zoom factor the "uiScale" preference asks for.
void apply_scale(const DialogContext& c, uik::Context& ctx) {
  const auto& raw = ctx.input().raw;
  Runtime& rt = prefs_ui::runtime(c.ui);
  const float zoom = zoom_for(c.docs.engine.prefs.interface.ui_scale, raw.native_pixels_per_point,
                              raw.monitor_size, rt.zoom);
  if (zoom == rt.zoom) return;
  rt.zoom = zoom;
  ctx.request_repaint();
}

// Step 4 of the tick: the preference and the interface theme follow whichever changed.
void apply_theme(const DialogContext& c, uik::Context& ctx) {
  Runtime& rt = prefs_ui::runtime(c.ui);
  const prefs::Theme pref = c.docs.engine.prefs.interface.theme;
  const ThemeKind shown = c.ui.ui_state.theme;
  if (rt.theme_seen && pref == *rt.theme_seen) {
    if (pref_theme(shown) == pref) return;
    // Switched without the preference (the "Next Theme" item): the preference follows.
    c.docs.engine.prefs.interface.theme = pref_theme(shown);
    ++c.docs.engine.prefs_revision;
    rt.theme_seen = c.docs.engine.prefs.interface.theme;
    return;
  }
  rt.theme_seen = pref;
  if (pref_theme(shown) != pref) c.shell.set_theme(ctx, theme_kind(pref));
}

bool previewing_themes(const DialogContext& c) {
  return std::ranges::any_of(c.ui.ui_state.dialogs, [](const Dialog& d) {
    const json::Value* kind = d.fields.find("__prefsui");
    return kind != nullptr && kind->is_string() && kind->as_string() == "prefs";
  });
}

void apply_tooltips(const DialogContext& c, uik::Context& ctx) {
  const prefs::Preferences& p = c.docs.engine.prefs;
  const double delay = p.interface.show_tooltips && p.tools.show_tooltips
                           ? kTooltipDelay
                           : std::numeric_limits<double>::infinity();
  if (ctx.style().interaction.tooltip_delay == delay) return;
  ctx.style_mut().interaction.tooltip_delay = delay;
}

// Step 11 of the tick: writes the preferences when their revision moved, retrying a failure
// after 2, 4, 8, 16 and then every 30 seconds.
void write_changed(const DialogContext& c, uik::Context& ctx) {
  Runtime& rt = prefs_ui::runtime(c.ui);
  const std::uint64_t revision = c.docs.engine.prefs_revision;
  if (revision == rt.saved_revision) return;
  const double now = ctx.input().time;
  if (rt.failures > 0) {
    const double due =
        revision != rt.failed_revision ? std::min(rt.retry_at, rt.failed_at + 2.0) : rt.retry_at;
    if (now < due) {
      ctx.request_repaint_after(due - now);
      return;
    }
  }
  prefs::Form value = prefs::form(c.docs.engine);
  if (!rt.written || *rt.written != value) {
    if (auto written = write_prefs(c, value.whole()); !written) {
      if (rt.failures < std::numeric_limits<std::uint32_t>::max()) ++rt.failures;
      rt.failed_at = now;
      rt.failed_revision = revision;
      const double delay =
          std::min(std::ldexp(1.0, int(std::min<std::uint32_t>(rt.failures, 16))), 30.0);
      rt.retry_at = now + delay;
      if (rt.failures == 1) {
        c.ui.ui_state.status =
            fmt::format("Couldn't save preferences: {}. Retrying…", written.error());
        c.ui.ui_state.status_error = true;
      }
      if (rt.failures == 3) {
        rt.save_notice = notices::post(c.ui.ui_state, "Preferences can't be saved",
                                       {written.error(),
                                        "Ondrel keeps retrying; until a save succeeds, preference "
                                        "changes are lost when it closes."},
                                       true);
      }
      ctx.request_repaint_after(delay);
      return;
    }
  }
  const bool recovered = rt.failures > 0;
  const std::optional<std::uint64_t> notice = rt.save_notice;
  rt.saved_revision = revision;
  rt.written = std::move(value);
  rt.save_notice.reset();
  rt.retry_at = 0.0;
  rt.failed_revision = 0;
  rt.failed_at = 0.0;
  rt.failures = 0;
  if (!recovered) return;
  c.ui.ui_state.status = "Preferences saved";
  c.ui.ui_state.status_error = false;
  if (notice)
    std::erase_if(c.ui.ui_state.notices, [&](const Notice& n) { return n.id == *notice; });
}

void apply_canvas_style(const DialogContext& c) {
  if (!c.canvas.gpu_canvas) return;
  const CanvasStyle style = canvas_style(c.docs.engine.prefs);
  Runtime& rt = prefs_ui::runtime(c.ui);
  if (rt.applied_style == style) return;
  c.canvas.gpu_canvas->set_style(style);
  rt.applied_style = style;
}

// The label a history-log line shows for a command id, without trailing ellipses.
std::string_view log_label(std::string_view id) {
  const corvanthel_engine::CommandSpec* spec = corvanthel_engine::commands::find(id);
  std::string_view label = spec != nullptr ? spec->label : id;
  while (label.ends_with(kEllipsis)) label.remove_suffix(kEllipsis.size());
  return label;
}

bool session_command(std::string_view id) {
  return id == "file.new" || id == "file.open" || id == "file.close" || id == "file.openAs";
}

// Step 14 of the tick: the commands run since the last frame, appended to the history log.
void append_history(const DialogContext& c) {
  Runtime& rt = prefs_ui::runtime(c.ui);
  const auto& journal = c.docs.engine.journal;
  const std::uint64_t count = journal.size();
  const std::uint64_t seen = std::exchange(rt.journal_seen, count);
  if (count <= seen) return;
  const prefs::HistoryLog& log = c.docs.engine.prefs.history_log;
  if (!log.enabled || log.destination == prefs::LogDestination::Metadata || log.file_path.empty() ||
      !c.services.append_text)
    return;
  std::string text;
  for (std::size_t i = seen; i < count; ++i) {
    const auto& [id, params] = journal[i];
    if (log.detail == prefs::LogDetail::SessionsOnly && !session_command(id)) continue;
    text += log_label(id);
    if (log.detail == prefs::LogDetail::Detailed) {
      text += "  ";
      text += id;
      text += ' ';
      text += json::write_compact(params);
    }
    text += '\n';
  }
  if (!text.empty()) (void)c.services.append_text(log.file_path, text);
}

}  // namespace

float zoom_for(prefs::UiScale scale, std::optional<float> native, std::optional<uik::Vec2> monitor,
               float zoom) {
  const float base = native && std::isfinite(*native) && *native > 0.0f ? *native : 1.0f;
  float target = base;
  if (scale == prefs::UiScale::Auto) {
    if (monitor) {
      const double w = double(monitor->x) * base * zoom, h = double(monitor->y) * base * zoom;
      if (std::isfinite(w) && std::isfinite(h) && std::max(w, h) >= 3840.0 &&
          std::min(w, h) >= 2160.0)
        target = std::max(target, 2.0f);
    }
  } else {
    int percent = 100;
    (void)std::from_chars(
        prefs::kUiScaleNames.name(scale).data(),
        prefs::kUiScaleNames.name(scale).data() + prefs::kUiScaleNames.name(scale).size(), percent);
    target = float(percent) / 100.0f;
  }
  return target / base;
}

float font_factor(prefs::UiFontSize size) {
  switch (size) {
    case prefs::UiFontSize::Tiny: return 0.85f;
    case prefs::UiFontSize::Small: return 1.0f;
    case prefs::UiFontSize::Medium: return 1.15f;
    case prefs::UiFontSize::Large: return 1.3f;
    case prefs::UiFontSize::ExtraLarge: return 1.5f;
  }
  return 1.0f;
}

void zoom_input(uik::RawInput& input, float zoom) {
  if (zoom == 1.0f || !(zoom > 0.0f)) return;
  const float native = input.pixels_per_point.value_or(1.0f);
  input.pixels_per_point = native * zoom;
  const auto scaled = [zoom](uik::Vec2 p) { return uik::Vec2{p.x / zoom, p.y / zoom}; };
  if (input.screen_rect)
    input.screen_rect = uik::Rect{scaled(input.screen_rect->min), scaled(input.screen_rect->max)};
  for (uik::Event& e : input.events) {
    if (auto* moved = std::get_if<uik::event::PointerMoved>(&e)) moved->pos = scaled(moved->pos);
    if (auto* button = std::get_if<uik::event::PointerButtonEvent>(&e))
      button->pos = scaled(button->pos);
  }
}

CanvasStyle canvas_style(const prefs::Preferences& p) {
  const auto& t = p.transparency_and_gamut;
  CanvasStyle style;
  style.checker_size =
      canvas::checker_cell(prefs::kCheckerSizeNames.name(t.grid_size)).value_or(0.0f);
  const auto colors = canvas::checker_colors(prefs::kCheckerColorsNames.name(t.grid_colors),
                                             t.custom_light, t.custom_dark);
  style.light = unit_rgb(colors[0].r, colors[0].g, colors[0].b);
  style.dark = unit_rgb(colors[1].r, colors[1].g, colors[1].b);
  const prefs::Rgb8 gamut =
      prefs::parse_hex(t.gamut_warning_color).value_or(prefs::Rgb8{128, 128, 128});
  style.gamut = unit_rgb(gamut.r, gamut.g, gamut.b);
  style.gamut_opacity = float(t.gamut_warning_opacity) / 100.0f;
  return style;
}

void load(const DialogContext& c) {
  Runtime& rt = prefs_ui::runtime(c.ui);
  if (rt.loaded) return;
  rt.loaded = true;
  if (c.services.prefs_read) {
    if (const std::optional<std::string> text = c.services.prefs_read()) {
      if (auto loaded = c.docs.engine.load_prefs_json(*text); !loaded) {
        c.ui.ui_state.status =
            fmt::format("Preferences were reset: {}", corvanthel_engine::to_string(loaded.error()));
      } else if (!loaded->empty()) {
        c.ui.ui_state.status = fmt::format("Preferences were reset: {}", fmt::join(*loaded, "; "));
      }
    }
  }
  dock::restore(c);
  // The arrangement the dock starts with is the file's own: its stored form is not a change.
  if (c.docs.engine.prefs.workspace.remember_workspace_changes)
    c.docs.engine.prefs.panel_layout = dock::stored_form(c.ui.ui_state);
  c.shell.sync_recent();
  rt.saved_revision = c.docs.engine.prefs_revision;
  rt.written = prefs::form(c.docs.engine);
  if (!c.docs.engine.prefs.file_handling.recover_on_launch || !c.services.recovered) return;
  std::vector<Recovered> found = c.services.recovered();
  if (found.empty()) return;
  for (Recovered& entry : found) {
    (void)c.docs.engine.add_document(std::move(entry.document), entry.path);
    corvanthel_engine::DocState* doc = c.docs.engine.active_doc();
    if (doc == nullptr) continue;
    doc->saved_revision = 0;
    rt.autosaved[doc->doc->id.value] = doc->revision;
    if (c.services.adopt_recovery) c.services.adopt_recovery(doc->doc->id, entry.key);
  }
  c.shell.sync_views();
  c.ui.ui_state.status =
      fmt::format("Recovered {} document{}", found.size(), found.size() == 1 ? "" : "s");
}

void tick(const DockContext& dock, uik::Context& ctx) {
  const DialogContext c(dock, dock.services, dock.shell);
  load(c);
  apply_scale(c, ctx);
  theme::set_font_scale(ctx, font_factor(c.docs.engine.prefs.interface.ui_font_size));
  apply_theme(c, ctx);
  if (!previewing_themes(c) && Tokens::get(ctx).kind != c.ui.ui_state.theme)
    theme::apply(ctx, c.ui.ui_state.theme);
  stock::tick(dock);
  // The preset store's opening and its pending texts.
  poll_preset_store(c);
  apply_tooltips(c, ctx);
  c.shell.sync_recent();
  write_changed(c, ctx);
  apply_canvas_style(c);
  autosave(c);
  append_history(c);
}

void autosave(const DialogContext& c) {
  const Services& services = c.services;
  if (!services.autosave_doc) return;
  Runtime& rt = prefs_ui::runtime(c.ui);
  std::map<std::uint64_t, bool> unsaved;
  for (const auto& doc : c.docs.engine.documents) unsaved[doc.doc->id.value] = doc.dirty();
  for (auto it = rt.autosaved.begin(); it != rt.autosaved.end();) {
    const auto open = unsaved.find(it->first);
    if (open != unsaved.end() && open->second) {
      ++it;
      continue;
    }
    if (services.discard_recovery) services.discard_recovery(corvanthel_doc::DocId{it->first});
    it = rt.autosaved.erase(it);
  }
  const prefs::FileHandling& handling = c.docs.engine.prefs.file_handling;
  if (!handling.autosave) return;
  const double now = process_ms(c);
  const double interval = double(std::max<std::uint32_t>(handling.autosave_minutes, 1)) * 60000.0;
  if (rt.next_autosave == 0.0 || rt.next_autosave > now + interval) {
    rt.next_autosave = now + interval;
    return;
  }
  if (now < rt.next_autosave) return;
  rt.next_autosave = now + interval;
  for (const auto& doc : c.docs.engine.documents) {
    if (!doc.dirty()) continue;
    const std::uint64_t id = doc.doc->id.value;
    if (const auto seen = rt.autosaved.find(id);
        seen != rt.autosaved.end() && seen->second == doc.revision)
      continue;
    if (auto saved = services.autosave_doc(doc.doc, doc.revision, doc.path); !saved) {
      c.ui.ui_state.status = fmt::format("Autosave failed: {}", saved.error().message);
      continue;
    }
    rt.autosaved[id] = doc.revision;
  }
}

corvanthel_base::Expected<void, std::string> write_prefs(const DialogContext& c,
                                                         const json::Value& value) {
  return write_prefs(c.ui, c.services, value);
}

corvanthel_base::Expected<void, std::string> write_prefs(const AppInterface& ui,
                                                         const Services& services,
                                                         const json::Value& value) {
  if (!services.prefs_write) return {};
  const std::optional<prefs::Form>& written = prefs_ui::runtime(ui).written;
  std::optional<json::Value> merged;
  if (written && services.prefs_read) {
    if (const std::optional<std::string> text = services.prefs_read()) {
      if (auto parsed = json::parse(*text); parsed && parsed->is_object()) {
        merged = std::move(*parsed);
        merge_changes(written->whole(), value, *merged);
      }
    }
  }
  const std::string text = prefs::prefs_file_text(merged ? *merged : value);
  if (auto done = services.prefs_write(text); !done) return std::unexpected(done.error().message);
  return {};
}

void merge_changes(const json::Value& old_value, const json::Value& new_value,
                   json::Value& target) {
  if (old_value == new_value) return;
  if (!old_value.is_object() || !new_value.is_object() || !target.is_object()) {
    target = new_value;
    return;
  }
  const json::Object& before = old_value.as_object();
  json::Object& into = target.as_object();
  for (const auto& [key, value] : new_value.as_object()) {
    const json::Value* was = before.find(key);
    json::Value* there = into.find(key);
    if (was != nullptr && there != nullptr) {
      merge_changes(*was, value, *there);
    } else if (was != nullptr && *was == value) {
      // Removed from the file elsewhere and not changed here: it stays removed.
    } else {
      into.insert_or_assign(key, value);
    }
  }
  for (const auto& [key, value] : before) {
    if (!new_value.as_object().contains(key)) into.erase(key);
  }
}

Runtime& runtime(AppInterface& ui) { return ui.rows.row<Runtime>("prefs_runtime"); }
const Runtime& runtime(const AppInterface& ui) { return ui.rows.row<Runtime>("prefs_runtime"); }

}  // namespace corvanthel_ui::prefs_ui
