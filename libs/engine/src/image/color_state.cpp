// The colour state's profile lookups: working spaces from the settings, with the built-in default
// of the mode whenever a setting does not give a usable profile.
#include "corvanthel_engine/color_state.hpp"

#include <fmt/format.h>

#include <functional>

#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/transform.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_doc/document.hpp"
#include "image/color_convert.hpp"

namespace corvanthel_engine {

namespace {

using corvanthel_color::ColorMode;
using CS = corvanthel_cms::profile::ColorSpace;

// The setting `text` resolved for `mode` when it gives a profile of the colour space `expected`,
// else the built-in default of `mode`.
ProfilePtr setting_or_default(const std::string& text, ColorMode mode, const CS& expected) {
  auto resolved = color_cmds::resolve_profile(text, nullptr, mode);
  if (resolved && *resolved && (*resolved)->color_space == expected) return *resolved;
  return color_cmds::working_profile(mode);
}

constexpr std::string_view kPolicyNames[] = {"preserve", "convert", "off"};

// The setting resolved for `mode`: the profile's colour space when it is not `expected`, or the
// resolution's own message.
std::optional<std::string> check_space(const std::string& text, ColorMode mode, const CS& expected,
                                       const std::function<std::string(const std::string&)>& mismatch) {
  auto resolved = color_cmds::resolve_profile(text, nullptr, mode);
  if (!resolved) return to_string(resolved.error());
  if (*resolved && (*resolved)->color_space != expected) return mismatch(corvanthel_cms::profile::to_string((*resolved)->color_space));
  return std::nullopt;
}

}  // namespace

std::string_view name(Policy v) { return kPolicyNames[static_cast<std::size_t>(v)]; }

std::optional<std::string> color_cmds::validate_settings(const ColorSettings& settings) {
  struct Working {
    const std::string& text;
    ColorMode mode;
    CS space;
  };
  const Working working[] = {{settings.working_rgb, ColorMode::Rgb, CS::Rgb{}},
                             {settings.working_cmyk, ColorMode::Cmyk, CS::Cmyk{}},
                             {settings.working_gray, ColorMode::Grayscale, CS::Gray{}}};
  for (const Working& w : working) {
    auto failed = check_space(w.text, w.mode, w.space, [&](const std::string& found) {
      return fmt::format("working space `{}` is {}, not {}", w.text, found, corvanthel_cms::profile::to_string(w.space));
    });
    if (failed) return failed;
  }
  const std::string& monitor = settings.monitor_profile;
  if (!monitor.empty() && monitor != "auto") {
    auto failed = check_space(monitor, ColorMode::Rgb, CS::Rgb{}, [&](const std::string& found) {
      return fmt::format("monitor profile `{}` is {}, not RGB", monitor, found);
    });
    if (failed) return failed;
  }
  if (!corvanthel_cms::parse_intent(settings.intent))
    return fmt::format("unknown intent `{}` (perceptual|relative|saturation|absolute)", settings.intent);
  return std::nullopt;
}

ProfilePtr ColorState::working(ColorMode mode) const {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return setting_or_default(settings.working_gray, mode, CS::Gray{});
    case ColorMode::Cmyk: return setting_or_default(settings.working_cmyk, mode, CS::Cmyk{});
    case ColorMode::Lab: return color_cmds::working_profile(ColorMode::Lab);
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel: break;
  }
  return setting_or_default(settings.working_rgb, mode, CS::Rgb{});
}

Result<ProfilePtr> ColorState::resolve(std::string_view id, const corvanthel_doc::Document* doc,
                                       std::optional<ColorMode> mode) const {
  if (id == "working" || id == "default")
    return working(mode ? *mode : doc ? doc->mode : ColorMode::Rgb);
  if (id == "workingRgb" || id == "working-rgb")
    return setting_or_default(settings.working_rgb, ColorMode::Rgb, CS::Rgb{});
  if (id == "workingCmyk" || id == "working-cmyk")
    return setting_or_default(settings.working_cmyk, ColorMode::Cmyk, CS::Cmyk{});
  if (id == "workingGray" || id == "working-gray")
    return setting_or_default(settings.working_gray, ColorMode::Grayscale, CS::Gray{});
  return color_cmds::resolve_profile(id, doc, mode);
}

}  // namespace corvanthel_engine
