// The displays' monitor profiles. A display's profile is parsed through the shared profile cache
// (keyed by the identity of its bytes); whether sRGB converts into it is remembered by the
// profile's content hash, so that asking every frame costs a lookup.
#include "corvanthel_engine/displays.hpp"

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

std::string hex(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Whether the canvas can show sRGB content through `profile`: an RGB profile that a transform
// from the built-in sRGB reaches. Remembered per content hash.
std::optional<std::string> unusable(const ProfilePtr& profile) {
  if (!std::holds_alternative<cms::profile::ColorSpace::Rgb>(profile->color_space.value))
    return std::string("it is not an RGB profile");
  static std::mutex mutex;
  static std::map<std::uint64_t, std::optional<std::string>> known;
  const std::uint64_t key = profile->content_hash();
  {
    const std::lock_guard lock(mutex);
    if (auto it = known.find(key); it != known.end()) return it->second;
  }
  const ProfilePtr srgb = color_cmds::working_profile(ColorMode::Rgb);
  std::optional<std::string> why;
  if (auto t =
          cms::transform::Transform::with_options(*srgb, *profile, cms::transform::kFixedOptions);
      !t)
    why = cms::to_string(t.error());
  const std::lock_guard lock(mutex);
  if (known.size() >= 64) known.clear();
  known.emplace(key, why);
  return why;
}

struct Resolved {
  ProfilePtr profile;
  MonitorStatus status;
};

void describe(MonitorStatus& s, const ProfilePtr& p) {
  if (!p->description.empty()) s.profile_name = p->description;
  s.fingerprint = hex(p->content_hash());
}

Resolved fallback(MonitorStatus s, std::optional<std::string> reason) {
  const ProfilePtr srgb = color_cmds::working_profile(ColorMode::Rgb);
  s.source = "fallback";
  s.profile = "srgb";
  s.profile_name.reset();
  describe(s, srgb);
  s.reason = std::move(reason);
  return {srgb, std::move(s)};
}

Resolved resolve(const ColorSettings& settings, const DisplayState& state,
                 std::optional<std::uint32_t> display) {
  MonitorStatus s;
  s.detection = state.detection;
  s.requested = settings.monitor_profile.empty() ? "auto" : settings.monitor_profile;
  const std::optional<std::uint32_t> id = display ? display : state.current;
  const display_color::Display* d = id ? state.find(*id) : nullptr;
  if (d != nullptr) s.display = d->name;
  if (s.requested != "auto") {
    auto resolved = color_cmds::resolve_profile(s.requested, nullptr, ColorMode::Rgb);
    // The reason is written before `s` moves into the call: the order in which a call's
    // arguments are evaluated is the compiler's choice.
    const std::string cannot = "the monitor profile `" + s.requested + "` cannot be used: ";
    if (!resolved) return fallback(std::move(s), cannot + to_string(resolved.error()));
    if (auto why = unusable(*resolved)) return fallback(std::move(s), cannot + *why);
    s.source = "setting";
    s.profile = s.requested;
    describe(s, *resolved);
    return {*resolved, std::move(s)};
  }
  if (d == nullptr) {
    std::optional<std::string> reason;
    if (const auto* f = std::get_if<MonitorDetection::Failed>(&state.detection.state))
      reason = f->reason;
    return fallback(std::move(s), std::move(reason));
  }
  if (!d->profile || d->profile->empty()) {
    // A display without a profile of its own is taken to be sRGB: nothing was unusable.
    Resolved r = fallback(std::move(s), std::string("the display reports no colour profile"));
    r.status.source = "assumed";
    return r;
  }
  auto parsed = color_cmds::profile_from_bytes(d->profile);
  if (!parsed)
    return fallback(std::move(s), "the display's colour profile cannot be read: " +
                                      cms::to_string(parsed.error()));
  if (auto why = unusable(*parsed))
    return fallback(std::move(s), "the display's colour profile cannot be used: " + *why);
  s.source = "auto";
  s.profile = "display";
  describe(s, *parsed);
  if (!s.profile_name) s.profile_name = d->profile_name;
  return {*parsed, std::move(s)};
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

MonitorStatus DisplayState::resolved_monitor(const ColorSettings& settings,
                                             std::optional<std::uint32_t> display) const {
  return resolve(settings, *this, display).status;
}

std::vector<DisplayStatus> DisplayState::display_statuses(const ColorSettings& settings) const {
  std::vector<DisplayStatus> out;
  out.reserve(list.size());
  for (const auto& d : list) out.push_back({d, resolve(settings, *this, d.id).status});
  return out;
}

ProfilePtr DisplayState::monitor_profile(const ColorSettings& settings,
                                         std::optional<std::uint32_t> display) const {
  return resolve(settings, *this, display).profile;
}

}  // namespace corvanthel_engine
