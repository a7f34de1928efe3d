// The displays' monitor profiles. A display's profile is parsed through the shared profile cache
// (keyed by the identity of its bytes); each resolution is remembered under the window display it
// was asked for, with everything it depends on (the setting, the display picked, the detection and
// the identity of the display's bytes), so that asking every frame costs a lookup.
#include "corvanthel_engine/displays.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_cms/transform.hpp"
#include "image/color_convert.hpp"

namespace corvanthel_engine {

namespace {

namespace cms = corvanthel_cms;
namespace json = corvanthel_base::json;
using corvanthel_color::ColorMode;
using display_color::MonitorDetection;
using display_color::MonitorStatus;

// The monitor cache is emptied whole when it has grown to this many entries.
constexpr std::size_t kMonitorLimit = 17;

std::string hex(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

struct MonitorChoice {
  ProfilePtr profile;
  MonitorStatus status;
};

// The candidate monitor profile, or why there is none.
using Candidate = std::variant<ProfilePtr, std::string>;

// Whether the canvas can show sRGB content through `profile`: an RGB profile that a transform
// from the built-in sRGB reaches. The reason when it cannot.
std::optional<std::string> unusable(const ProfilePtr& profile) {
  if (!std::holds_alternative<cms::profile::ColorSpace::Rgb>(profile->color_space.value))
    return fmt::format("`{}` is a {} profile, not RGB", profile->description,
                       cms::profile::to_string(profile->color_space));
  const ProfilePtr srgb = color_cmds::working_profile(ColorMode::Rgb);
  if (auto t =
          cms::transform::Transform::with_options(*srgb, *profile, cms::transform::kFixedOptions);
      !t)
    return fmt::format("`{}` can't be used as a display profile: {}", profile->description,
                       cms::to_string(t.error()));
  return std::nullopt;
}

// The monitor profile the setting, the display and the detection give, without the cache.
MonitorChoice resolve_uncached(const ColorSettings& settings, const DisplayState& state,
                          const display_color::Display* d) {
  MonitorStatus s;
  s.detection = state.detection;
  s.requested = settings.monitor_profile.empty() ? "auto" : settings.monitor_profile;
  const bool automatic = s.requested == "auto";
  if (d != nullptr) s.display = d->name;
  Candidate candidate;
  if (!automatic) {
    auto resolved = color_cmds::resolve_profile(s.requested, nullptr, ColorMode::Rgb);
    if (resolved)
      candidate = *resolved;
    else
      candidate = to_string(resolved.error());
  } else if (d == nullptr) {
    if (std::holds_alternative<MonitorDetection::Pending>(state.detection.state))
      candidate = std::string("the display profile hasn't been read yet");
    else if (const auto* f = std::get_if<MonitorDetection::Failed>(&state.detection.state))
      candidate = f->reason;
    else
      candidate = std::string("this platform doesn't report display profiles");
  } else if (!d->profile) {
    candidate = fmt::format("{} has no ICC profile", d->name);
  } else if (auto parsed = color_cmds::profile_from_bytes(d->profile); parsed) {
    candidate = *parsed;
  } else {
    candidate = "the display profile can't be read: " + cms::to_string(parsed.error());
  }
  if (const ProfilePtr* p = std::get_if<ProfilePtr>(&candidate)) {
    if (auto why = unusable(*p)) candidate = std::move(*why);
  }
  ProfilePtr used;
  if (const ProfilePtr* p = std::get_if<ProfilePtr>(&candidate)) {
    used = *p;
    s.source = automatic ? "auto" : "manual";
    if (automatic) s.profile_name = d->profile_name;
  } else {
    // A copy of the built-in sRGB, so that every fall-back is a profile of its own.
    used = std::make_shared<const cms::profile::Profile>(
        color_cmds::working_profile(ColorMode::Rgb)->clone());
    s.source = "fallback";
    s.reason = std::get<std::string>(std::move(candidate));
  }
  s.profile = used->description;
  s.fingerprint = hex(used->content_hash());
  return {std::move(used), std::move(s)};
}

}  // namespace

// One remembered monitor resolution: what it was asked under and what it gave.
struct DisplayState::MonitorCache {
  struct Entry {
    std::string requested;
    std::optional<std::uint32_t> display;
    MonitorDetection detection;
    corvanthel_base::SharedBytes icc;
    ProfilePtr profile;
    MonitorStatus status;
  };
  std::mutex mutex;
  std::map<std::optional<std::uint32_t>, Entry> entries;
};

std::size_t DisplayState::cached_monitors() const {
  const std::lock_guard lock(monitors_->mutex);
  return monitors_->entries.size();
}

namespace {

MonitorChoice resolve(const ColorSettings& settings, const DisplayState& state,
                 DisplayState::MonitorCache& cache, std::optional<std::uint32_t> display) {
  const std::optional<std::uint32_t> window = display ? display : state.current;
  const display_color::Display* d = window ? state.find(*window) : nullptr;
  if (d == nullptr && !state.list.empty()) d = &state.list.front();
  const bool automatic = settings.monitor_profile.empty() || settings.monitor_profile == "auto";
  const corvanthel_base::SharedBytes icc = automatic && d != nullptr ? d->profile : nullptr;
  const std::optional<std::uint32_t> picked = d ? std::optional(d->id) : std::nullopt;
  const std::lock_guard lock(cache.mutex);
  if (auto it = cache.entries.find(window); it != cache.entries.end()) {
    const auto& e = it->second;
    if (e.requested == settings.monitor_profile && e.display == picked &&
        e.detection == state.detection && e.icc == icc)
      return {e.profile, e.status};
  }
  MonitorChoice r = resolve_uncached(settings, state, d);
  if (cache.entries.size() >= kMonitorLimit) cache.entries.clear();
  cache.entries.insert_or_assign(
      window, DisplayState::MonitorCache::Entry{settings.monitor_profile, picked, state.detection,
                                                icc, r.profile, r.status});
  return r;
}
}  // namespace

json::Value DisplayStatus::to_value() const {
  json::Array frame;
  for (double v : display.frame) frame.emplace_back(v);
  return json::Object{{"frame", json::Value(std::move(frame))},
                      {"id", json::Value(std::uint64_t{display.id})},
                      {"name", json::Value(display.name)},
                      {"status", status.to_value()}};
}

Result<void> DisplayState::set_displays(DisplayReading reading) {
  std::string error;
  if (auto* found = std::get_if<std::vector<display_color::Display>>(&reading)) {
    if (!found->empty()) {
      list = std::move(*found);
      detection.state = MonitorDetection::Found{};
      return {};
    }
    error = "the platform reported no displays";
  } else {
    error = std::move(std::get<std::string>(reading));
  }
  if (list.empty()) {
    detection.state = MonitorDetection::Failed{std::move(error)};
    return {};
  }
  detection.state = MonitorDetection::Retained{error};
  return std::unexpected(EngineError::failed(std::move(error)));
}

const display_color::Display* DisplayState::find(std::uint32_t id) const {
  for (const auto& d : list)
    if (d.id == id) return &d;
  return nullptr;
}

DisplayState::DisplayState() : monitors_(std::make_shared<MonitorCache>()) {}

MonitorStatus DisplayState::resolved_monitor(const ColorSettings& settings,
                                             std::optional<std::uint32_t> display) const {
  return resolve(settings, *this, *monitors_, display).status;
}

std::vector<DisplayStatus> DisplayState::display_statuses(const ColorSettings& settings) const {
  std::vector<DisplayStatus> out;
  out.reserve(list.size());
  for (const auto& d : list) out.push_back({d, resolve(settings, *this, *monitors_, d.id).status});
  return out;
}

ProfilePtr DisplayState::monitor_profile(const ColorSettings& settings,
                                         std::optional<std::uint32_t> display) const {
  return resolve(settings, *this, *monitors_, display).profile;
}

}  // namespace corvanthel_engine
