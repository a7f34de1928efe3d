#include "image/color_cmds.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>

#include "core/param_decl.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_cms/transform.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "image/color_convert.hpp"
#include "prefs/prefs_cmds.hpp"

namespace corvanthel_engine::color_cmds {

namespace {

namespace cms = corvanthel_cms;
using corvanthel_color::ColorMode;
using corvanthel_doc::Document;
using corvanthel_doc::LayerId;

constexpr std::string_view kSettingsId = "edit.colorSettings";
constexpr std::string_view kMismatchId = "color.profileMismatch";

EngineError refuse(std::string_view id, std::string text) {
  return EngineError::invalid_params(std::string(id), std::move(text));
}

// The policy word the command takes: the three words of the settings and the longer forms of
// the first two.
std::optional<Policy> policy_word(std::string_view word) {
  if (word == "preserve" || word == "preserveEmbedded") return Policy::Preserve;
  if (word == "convert" || word == "convertToWorking") return Policy::Convert;
  if (word == "off") return Policy::Off;
  return std::nullopt;
}

// The canonical word of a rendering intent.
std::string_view intent_word(cms::Intent intent) {
  switch (intent) {
    case cms::Intent::Perceptual: return "perceptual";
    case cms::Intent::RelativeColorimetric: return "relative";
    case cms::Intent::Saturation: return "saturation";
    case cms::Intent::AbsoluteColorimetric: return "absolute";
  }
  return "relative";
}

// `settings` with the parameters applied in the command's order; the first refusal otherwise.
Result<ColorSettings> applied(ColorSettings settings, const json::Value& params) {
  if (!params.is_object()) return settings;
  if (const json::Value* reset = params::value_of(params, decls::kReset);
      reset != nullptr && reset->is_bool() && reset->as_bool())
    settings = ColorSettings{};
  const std::pair<const params::Decl&, std::string ColorSettings::*> texts[] = {
      {decls::kWorkingRgb, &ColorSettings::working_rgb},
      {decls::kWorkingCmyk, &ColorSettings::working_cmyk},
      {decls::kWorkingGray, &ColorSettings::working_gray},
      {decls::kMonitorProfile, &ColorSettings::monitor_profile},
  };
  for (const auto& [decl, field] : texts)
    if (auto text = params::read_text(params, decl)) settings.*field = std::string(*text);
  const std::pair<const params::Decl&, Policy ColorSettings::*> policies[] = {
      {decls::kPolicyRgb, &ColorSettings::policy_rgb},
      {decls::kPolicyCmyk, &ColorSettings::policy_cmyk},
      {decls::kPolicyGray, &ColorSettings::policy_gray},
  };
  for (const auto& [decl, field] : policies) {
    const auto word = params::read_text(params, decl);
    if (!word) continue;
    const auto policy = policy_word(*word);
    if (!policy)
      return std::unexpected(refuse(kSettingsId, fmt::format("`{}` must be preserve|convert|off", decl.key)));
    settings.*field = *policy;
  }
  const std::pair<const params::Decl&, bool ColorSettings::*> flags[] = {
      {decls::kAskOnMismatch, &ColorSettings::ask_on_mismatch},
      {decls::kAskOnPaste, &ColorSettings::ask_on_paste},
      {decls::kAskOnMissing, &ColorSettings::ask_on_missing},
      {decls::kBpc, &ColorSettings::bpc},
      {decls::kDither, &ColorSettings::dither},
  };
  for (const auto& [decl, field] : flags)
    if (auto on = params::given_flag(params, decl)) settings.*field = *on;
  if (auto intent = params::read_text(params, decls::kIntent)) {
    const auto parsed = cms::parse_intent(*intent);
    settings.intent = parsed ? std::string(intent_word(*parsed)) : std::string(*intent);
  }
  if (const json::Value* gamma = params::value_of(params, decls::kBlendTextGamma)) {
    const params::Decl& d = decls::kBlendTextGamma;
    if (gamma->is_bool()) {
      settings.blend_text_gamma = gamma->as_bool() ? d.fallback : d.lo;
    } else if (const double g = gamma->is_number() ? params::number_value(*gamma) : -1.0;
               g >= static_cast<double>(d.lo) && g <= static_cast<double>(d.hi)) {
      settings.blend_text_gamma = static_cast<float>(g);
    } else {
      return std::unexpected(refuse(kSettingsId, "`blendTextGamma` must be 1.0..2.2 or a bool"));
    }
  }
  return settings;
}

json::Value working_json(const ColorState& state) {
  return json::Value(json::Object{
      {"rgb", json::Value(state.resolve("workingRgb", nullptr, std::nullopt).value()->description)},
      {"cmyk", json::Value(state.resolve("workingCmyk", nullptr, std::nullopt).value()->description)},
      {"gray", json::Value(state.resolve("workingGray", nullptr, std::nullopt).value()->description)},
  });
}

// The settings' rendering intent, relative colorimetric when the text names none.
cms::Intent settings_intent(const ColorSettings& settings) {
  return cms::parse_intent(settings.intent).value_or(cms::Intent::RelativeColorimetric);
}

}  // namespace

Result<json::Value> color_settings(Session& session, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(ColorSettings next, applied(session.color.settings, params));
  if (auto unusable = validate_settings(next))
    return std::unexpected(refuse(kSettingsId, std::move(*unusable)));
  if (next != session.color.settings) {
    session.color.install(std::move(next));
    ++session.prefs_revision;
  }
  return json::Value(json::Object{
      {"settings", prefs::color_settings_json(session.color.settings)},
      {"working", working_json(session.color)},
  });
}

std::string_view working_conversion_label(ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return "Convert to Working Gray";
    case ColorMode::Cmyk: return "Convert to Working CMYK";
    case ColorMode::Lab: return "Convert to Working Lab";
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel: break;
  }
  return "Convert to Working RGB";
}

Result<json::Value> profile_mismatch(Session& session, const json::Value& params,
                                     const RunCtx& run) {
  const auto given = params::read_text(params, decls::kMismatch[0]);
  const std::string_view action = given.value_or("preserve");
  const DocState* active = session.active_doc();
  if (active == nullptr) return std::unexpected(EngineError::no_document());
  const ColorMode mode = active->doc->mode;
  if (action == "preserve" || action == "useEmbedded")
    return json::Value(json::Object{{"action", json::Value("kept")}});
  if (action == "convert" || action == "convertToWorking") {
    const ProfilePtr target = session.color.working(mode);
    const cms::Intent intent = settings_intent(session.color.settings);
    const bool bpc = session.color.settings.bpc;
    auto done = session.edit(run, working_conversion_label(mode),
                             [&](Document& clone, std::optional<LayerId>&) -> Result<json::Value> {
                               CORVANTHEL_TRY(convert_document(clone, *target, intent, bpc));
                               return json::Value{};
                             });
    if (!done) return std::unexpected(std::move(done.error()));
    return json::Value(json::Object{{"action", json::Value("converted")},
                                    {"profile", json::Value(target->description)}});
  }
  if (action == "discard" || action == "off") {
    auto done = session.edit(run, "Discard Profile",
                             [](Document& clone, std::optional<LayerId>&) -> Result<json::Value> {
                               clone.icc_profile.reset();
                               return json::Value{};
                             });
    if (!done) return std::unexpected(std::move(done.error()));
    return json::Value(json::Object{{"action", json::Value("discarded")}});
  }
  if (action == "assignWorking") {
    const ProfilePtr target = session.color.working(mode);
    auto done = session.edit(run, "Assign Profile",
                             [&](Document& clone, std::optional<LayerId>&) -> Result<json::Value> {
                               clone.icc_profile = target->to_bytes();
                               return json::Value{};
                             });
    if (!done) return std::unexpected(std::move(done.error()));
    return json::Value(json::Object{{"action", json::Value("assigned")},
                                    {"profile", json::Value(target->description)}});
  }
  return std::unexpected(refuse(
      kMismatchId, fmt::format("unknown action `{}` (preserve|convert|discard|assignWorking)", action)));
}

std::vector<CommandSpec> specs() {
  static constexpr std::string_view kEdit[] = {"Edit"};
  static constexpr std::span<const std::string_view> kNone{};
  return {
      {kSettingsId, "Color Settings\u2026", kEdit, kDeclared, brush_cmds::always, color_settings,
       "Cmd+Shift+K", true, decls::kColorSettings, decls::kColorSettingsNote},
      {kMismatchId, "Embedded Profile Mismatch", kNone, kDeclared, has_doc, profile_mismatch,
       std::nullopt, true, decls::kMismatch},
  };
}

}  // namespace corvanthel_engine::color_cmds
