/*
 * Carries out the colour-management commands: assigning, converting or discarding a document's
 * profile, reporting on profiles, soft proofing, the gamut warning and the colour settings. A
 * command reads its JSON parameters, turns profile names into profiles through the resolvers, and
 * then acts on one of two kinds of state. Changes to the document go through session.edit, which
 * hands a clone to a lambda, while proof views and settings live in session.color and leave the
 * document alone. The profile-changing commands settle names and intents before they start an
 * edit, so a bad parameter is reported with the document unchanged. specs() lists the handlers for
 * the command registry.
 */
#include "image/color_cmds.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_cms/transform.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "image/color_convert.hpp"
#include "image/gamut_mask.hpp"
#include "prefs/prefs_cmds.hpp"

namespace corvanthel_engine::color_cmds {

namespace {

namespace cms = corvanthel_cms;
using corvanthel_color::ColorMode;
using corvanthel_doc::Document;
using corvanthel_doc::LayerId;

// These ids serve both the table in specs() and the refusals, so a refused parameter is reported
// under the id of the command that received it.
constexpr std::string_view kAssignId = "edit.assignProfile";
constexpr std::string_view kConvertId = "edit.convertToProfile";
constexpr std::string_view kSettingsId = "edit.colorSettings";
constexpr std::string_view kMismatchId = "color.profileMismatch";

// Used where the caller's parameters are at fault; a missing document or a profile of the wrong
// colour space is reported through other EngineError constructors.
EngineError refuse(std::string_view id, std::string text) {
  return EngineError::invalid_params(std::string(id), std::move(text));
}

// The policy word the command takes: the three words of the settings and the longer forms of
// the first two.
std::optional<Policy> policy_word(std::string_view word) {
  // The match is exact and case-sensitive: "Preserve" falls through to nullopt, which applied()
  // turns into a refusal.
  if (word == "preserve" || word == "preserveEmbedded") return Policy::Preserve;
  if (word == "convert" || word == "convertToWorking") return Policy::Convert;
  if (word == "off") return Policy::Off;
  return std::nullopt;
}

// `settings` with the parameters applied in the command's order; the first refusal otherwise.
Result<ColorSettings> applied(ColorSettings settings, const json::Value& params) {
  // Parameters that are not an object change nothing, which lets the settings command double as a
  // plain query.
  if (!params.is_object()) return settings;
  // Reset has to come first so that the other parameters of the same call land on top of the
  // defaults: reset true together with a working RGB name gives default settings with that one
  // name replaced. A value other than the boolean true does not reset.
  if (const json::Value* reset = params::value_of(params, decls::kReset);
      reset != nullptr && reset->is_bool() && reset->as_bool())
    settings = ColorSettings{};
  // Each row pairs a parameter declaration with a pointer to the member it sets, so a new text
  // setting needs just a row here. The names are stored as given; whether they are usable is
  // decided later by validate_settings in color_settings.
  const std::pair<const params::Decl&, std::string ColorSettings::*> texts[] = {
      {decls::kWorkingRgb, &ColorSettings::working_rgb},
      {decls::kWorkingCmyk, &ColorSettings::working_cmyk},
      {decls::kWorkingGray, &ColorSettings::working_gray},
      {decls::kMonitorProfile, &ColorSettings::monitor_profile},
  };
  // A parameter that yields no text leaves its field at the current value, so callers can send
  // just the settings they want to change.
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
    // Returning halfway is harmless: `settings` is this function's own copy, so the fields already
    // written are dropped and the session keeps its old settings.
    if (!policy)
      return std::unexpected(refuse(kSettingsId, fmt::format("`{}` must be preserve|convert|off", decl.key)));
    settings.*field = *policy;
  }
  const std::pair<const params::Decl&, bool ColorSettings::*> flags[] = {
      {decls::kAskOnMismatch, &ColorSettings::ask_on_mismatch},
      {decls::kAskOnPaste, &ColorSettings::ask_on_paste},
      {decls::kAskOnMissing, &ColorSettings::ask_on_missing},
      {decls::kDefaultBpc, &ColorSettings::bpc},
      {decls::kDither, &ColorSettings::dither},
  };
  for (const auto& [decl, field] : flags)
    if (auto on = params::given_flag(params, decl)) settings.*field = *on;
  if (auto intent = params::read_text(params, decls::kDefaultIntent)) {
    // A recognised word is stored in the spelling of intent_word, so different spellings of one
    // intent compare equal in color_settings. An unrecognised word is kept as it came;
    // settings_intent reads such text as relative colorimetric.
    const auto parsed = cms::parse_intent(*intent);
    settings.intent = parsed ? std::string(intent_word(*parsed)) : std::string(*intent);
  }
  // This parameter accepts two types, so it is read as a raw JSON value instead of through the
  // typed readers used above.
  if (const json::Value* gamma = params::value_of(params, decls::kBlendTextGamma)) {
    const params::Decl& d = decls::kBlendTextGamma;
    if (gamma->is_bool()) {
      // True selects the declaration's fallback gamma and false its lower bound. For other values,
      // anything that is not a number becomes -1.0, which lies below the range and so reaches the
      // same refusal as a number out of range: 1.8 is stored, 2.5 and a string are refused. NaN
      // fails both comparisons and is refused too.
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
  // The names are resolved without a document, so the answer describes the session's working
  // spaces and not an embedded profile. Calling value() untested makes it a precondition that all
  // three working names resolve under the current settings.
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

// The text under "profile", or the invalid-parameters error "missing `profile`".
Result<std::string> profile_name(std::string_view id, const json::Value& params,
                                 const params::Decl& decl) {
  // The declaration comes from the calling command's own table and the id from its constant, so
  // assign and convert share this check yet report under their own names.
  const auto name = params::read_text(params, decl);
  if (!name) return std::unexpected(refuse(id, "missing `profile`"));
  return std::string(*name);
}

}  // namespace

// Replaces the profile attached to the document and leaves the pixel values alone, so the same
// numbers are read as different colours. convert_to_profile is the counterpart that passes the
// document through convert_document.
Result<json::Value> assign_profile(Session& session, const json::Value& params, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const std::string name, profile_name(kAssignId, params, decls::kAssign[0]));
  const DocState* active = session.active_doc();
  if (active == nullptr) return std::unexpected(EngineError::no_document());
  // Stays null for the name "none", and storing that null in the clone is what removes the
  // embedded profile.
  corvanthel_base::SharedBytes bytes;
  std::string described = "none";
  if (name != "none") {
    CORVANTHEL_TRY_ASSIGN(const ProfilePtr profile, session.color.resolve(name, active->doc.get(), std::nullopt));
    const ColorMode mode = active->doc->mode;
    // A profile can describe the document's numbers only if its colour space fits the mode, so a
    // CMYK profile on an RGB document is refused here, before an edit begins.
    if (profile->color_space != space_of(mode))
      return std::unexpected(EngineError::failed(fmt::format(
          "profile `{}` is {}; the document is {}", profile->description,
          cms::profile::to_string(profile->color_space), corvanthel_color::name(mode))));
    bytes = profile->to_bytes();
    // The description in the answer is taken from the serialised bytes, not from the resolved
    // object, so it tells what a later reader of the document will find. It is empty when the
    // bytes cannot be read back.
    auto read_back = profile_from_bytes(bytes);
    described = read_back && *read_back ? (*read_back)->description : std::string();
  }
  auto done = session.edit(run, "Assign Profile",
                           [&](Document& clone, std::optional<LayerId>&) -> Result<json::Value> {
                             clone.icc_profile = bytes;
                             return json::Value{};
                           });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"profile", json::Value(described)}});
}

Result<json::Value> convert_to_profile(Session& session, const json::Value& params,
                                       const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const std::string name, profile_name(kConvertId, params, decls::kConvert[0]));
  const DocState* active = session.active_doc();
  if (active == nullptr) return std::unexpected(EngineError::no_document());
  // The target is not compared with the document's mode as in assign_profile, since a conversion
  // may lead to another colour space.
  CORVANTHEL_TRY_ASSIGN(const ProfilePtr target, session.color.resolve(name, active->doc.get(), std::nullopt));
  // The settings supply the default intent. An explicit word overrides it and must be valid:
  // unknown text in the settings falls back to relative colorimetric, whereas an unknown word in
  // the parameters is refused.
  cms::Intent intent = settings_intent(session.color.settings);
  if (auto word = params::read_text(params, decls::kIntent)) {
    const auto parsed = cms::parse_intent(*word);
    if (!parsed)
      return std::unexpected(refuse(
          kConvertId, fmt::format("unknown intent `{}` (perceptual|relative|saturation|absolute)", *word)));
    intent = *parsed;
  }
  const bool bpc = params::given_flag(params, decls::kBpc).value_or(session.color.settings.bpc);
  auto done = session.edit(run, "Convert to Profile",
                           [&](Document& clone, std::optional<LayerId>&) -> Result<json::Value> {
                             // A failed conversion leaves the lambda as an error, which
                             // session.edit hands back through `done`.
                             CORVANTHEL_TRY(convert_document(clone, *target, intent, bpc));
                             return json::Value{};
                           });
  if (!done) return std::unexpected(std::move(done.error()));
  // The document is fetched again through the session so that the reported mode is the one after
  // the conversion, not the one the command started from.
  return json::Value(json::Object{{"profile", json::Value(target->description)},
                                  {"mode", json::Value(corvanthel_color::name(session.active_doc()->doc->mode))},
                                  {"intent", json::Value(intent_word(intent))},
                                  {"bpc", json::Value(bpc)}});
}

json::Value profile_json(const cms::profile::Profile& profile) {
  const auto& b2a = profile.b2a;
  // A profile without any BToA table is taken to support all four intents. Once one table exists,
  // an intent counts only if its own table is there: with BToA0 and BToA1 but no BToA2, the list
  // is perceptual, relative and absolute, without saturation.
  const bool any_b2a = b2a[0] || b2a[1] || b2a[2];
  // Perceptual renders through BToA0, relative and absolute through BToA1, saturation BToA2.
  const bool renders[4] = {!any_b2a || b2a[0].has_value(), !any_b2a || b2a[1].has_value(),
                           !any_b2a || b2a[2].has_value(), !any_b2a || b2a[1].has_value()};
  json::Array intents;
  // The index is cast straight to cms::Intent, so the order of `renders` has to follow the enum's
  // values: perceptual, relative, saturation, absolute.
  for (std::size_t i = 0; i < 4; ++i)
    if (renders[i]) intents.emplace_back(intent_word(static_cast<cms::Intent>(i)));
  const auto bytes = profile.to_bytes();
  // ICC keeps the minor version in the high four bits of its byte, hence the shift: major 4 with
  // minor byte 0x20 gives "4.2". A profile that yields no bytes reports size 0, and "lut" is true
  // as soon as one AToB table is present.
  return json::Value(json::Object{
      {"description", json::Value(profile.description)},
      {"colorSpace", json::Value(cms::profile::to_string(profile.color_space))},
      {"class", json::Value(cms::profile::to_string(profile.class_))},
      {"version", json::Value(fmt::format("{}.{}", profile.version_major, profile.version_minor >> 4))},
      {"bytes", json::Value(static_cast<std::uint64_t>(bytes ? bytes->size() : 0))},
      {"lut", json::Value(profile.a2b[0] || profile.a2b[1] || profile.a2b[2])},
      {"intents", json::Value(std::move(intents))},
  });
}

Result<json::Value> profile_info(Session& session, const json::Value& params, const RunCtx&) {
  json::Array builtins;
  // The position in kBuiltinIds doubles as the value of the Builtin enum, so both must keep the
  // same order and length; otherwise an id would be listed with another profile's description.
  for (std::size_t i = 0; i < std::size(decls::kBuiltinIds); ++i) {
    const auto& p = cms::builtin::profile(static_cast<cms::builtin::Builtin>(i));
    builtins.push_back(json::Value(json::Object{
        {"id", json::Value(decls::kBuiltinIds[i])},
        {"description", json::Value(p.description)},
        {"colorSpace", json::Value(cms::profile::to_string(p.color_space))}}));
  }
  const DocState* active = session.active_doc();
  json::Value profile;
  // A named profile wins over the active document's. With neither a name nor a document, `profile`
  // stays null and the answer still lists the built-ins.
  if (auto name = params::read_text(params, decls::kInfo[0])) {
    CORVANTHEL_TRY_ASSIGN(const ProfilePtr resolved,
                          resolve_profile(*name, active ? active->doc.get() : nullptr, std::nullopt));
    profile = profile_json(*resolved);
  } else if (active != nullptr) {
    profile = profile_json(*document_profile(*active->doc));
    // Added just for the document's own profile, because document_profile also gives an answer
    // when nothing is embedded, and the caller could not tell the two cases apart.
    profile.as_object().insert_or_assign("embedded", json::Value(active->doc->icc_profile != nullptr));
  }
  return json::Value(json::Object{{"profile", std::move(profile)},
                                  {"builtins", json::Value(std::move(builtins))}});
}

namespace {

// The description of a proof setup's profile (the built-in coated CMYK when none is resolved).
std::string proof_description(const ProofSetup& setup) {
  return setup.profile ? setup.profile->description
                       : cms::builtin::profile(cms::builtin::Builtin::CoatedCmyk).description;
}

// A JSON number, or null when it is not finite.
json::Value finite_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value{}; }

}  // namespace

// Stores the proofing condition for the active document in the session's view state. No edit is
// made, so the document itself does not change.
Result<json::Value> proof_setup(Session& session, const json::Value& params, const RunCtx&) {
  const DocState* active = session.active_doc();
  if (active == nullptr) return std::unexpected(EngineError::no_document());
  const std::string name(params::read_text(params, decls::kProofSetup[0]).value_or("working-cmyk"));
  // The CMYK mode is passed as a hint for the resolver, since the default proofing target is the
  // working CMYK space.
  CORVANTHEL_TRY_ASSIGN(ProfilePtr profile, session.color.resolve(name, active->doc.get(), ColorMode::Cmyk));
  // Proofing starts from fixed defaults, relative colorimetric here and black point compensation
  // on below, whereas convert_to_profile takes both from the settings.
  cms::Intent intent = cms::Intent::RelativeColorimetric;
  if (auto word = params::read_text(params, decls::kIntent)) {
    const auto parsed = cms::parse_intent(*word);
    if (!parsed)
      return std::unexpected(EngineError::failed(
          fmt::format("unknown intent `{}` (perceptual|relative|saturation|absolute)", *word)));
    intent = *parsed;
  }
  const bool bpc = params::given_flag(params, decls::kBpc).value_or(true);
  const bool paper = params::given_flag(params, decls::kProofSetup[3]).value_or(false);
  // The view is fetched and written after the last check that can fail, so a refused call leaves
  // the previous setup whole. Views are kept per document id.
  ProofView& view = session.color.proof_mut(active->doc->id);
  view.setup.profile_id = name;
  view.setup.profile = std::move(profile);
  // The kind goes back to its default, so nothing from an earlier setup carries over into the new
  // one. The proof_colors switch is left as it was and is merely reported in the answer.
  view.setup.kind = proof_sim::ProofKind{};
  view.setup.bpc = bpc;
  view.setup.simulate_paper = paper;
  view.setup.intent = static_cast<std::uint8_t>(intent);
  return json::Value(json::Object{{"profile", json::Value(proof_description(view.setup))},
                                  {"intent", json::Value(intent_word(intent))},
                                  {"bpc", json::Value(bpc)},
                                  {"simulatePaper", json::Value(paper)},
                                  {"proofColors", json::Value(view.proof_colors)}});
}

Result<json::Value> proof_colors(Session& session, const json::Value& params, const RunCtx&) {
  const DocState* active = session.active_doc();
  if (active == nullptr) return std::unexpected(EngineError::no_document());
  ProofView& view = session.color.proof_mut(active->doc->id);
  // Without an explicit value the call toggles: a view that is off turns on, and a second call
  // turns it off again. An explicit value sets the state whatever it was.
  view.proof_colors = params::given_flag(params, decls::kOn).value_or(!view.proof_colors);
  return json::Value(json::Object{{"on", json::Value(view.proof_colors)},
                                  {"profile", json::Value(proof_description(view.setup))}});
}

Result<json::Value> gamut_warning(Session& session, const json::Value& params, const RunCtx&) {
  const DocState* active = session.active_doc();
  if (active == nullptr) return std::unexpected(EngineError::no_document());
  const Document& doc = *active->doc;
  ProofView& view = session.color.proof_mut(doc.id);
  view.gamut_warning = params::given_flag(params, decls::kOn).value_or(!view.gamut_warning);
  // Negative thresholds are raised to zero, so -3 is stored as 0. Without the parameter the view's
  // earlier threshold stays in force.
  if (auto threshold = params::given_number(params, decls::kGamutWarning[1]))
    view.gamut_threshold = static_cast<float>(std::max(*threshold, 0.0));
  // Works on a copy so that a profile named in this call applies to this one measurement, and the
  // stored proof setup keeps its own profile.
  ProofSetup setup = view.setup;
  if (auto name = params::read_text(params, decls::kGamutWarning[2])) {
    CORVANTHEL_TRY_ASSIGN(setup.profile, resolve_profile(*name, &doc, ColorMode::Cmyk));
  }
  // The mask is computed even when the warning has just been switched off, so the answer has a
  // count in both states.
  CORVANTHEL_TRY_ASSIGN(const auto mask, gamut_mask(doc, setup, view.gamut_threshold));
  // The sides are widened before they are multiplied so that a large canvas cannot overflow an
  // integer, and the floor of 1 prevents a division by zero for an empty one. On a 1000 × 500
  // canvas, 25000 pixels out of gamut give a fraction of 0.05.
  const double area =
      std::max(1.0, static_cast<double>(doc.size.width) * static_cast<double>(doc.size.height));
  return json::Value(json::Object{
      {"on", json::Value(view.gamut_warning)},
      {"profile", json::Value(proof_description(setup))},
      {"threshold", finite_or_null(view.gamut_threshold)},
      {"outOfGamut", json::Value(static_cast<std::uint64_t>(mask.second))},
      {"fraction", finite_or_null(static_cast<double>(mask.second) / area)}});
}

Result<json::Value> color_settings(Session& session, const json::Value& params, const RunCtx&) {
  // The changes are made on a copy and checked as a whole before the session sees them, so one bad
  // value rejects the entire call.
  CORVANTHEL_TRY_ASSIGN(ColorSettings next, applied(session.color.settings, params));
  if (auto unusable = validate_settings(next))
    return std::unexpected(refuse(kSettingsId, std::move(*unusable)));
  // Equal settings are not installed again, so a query or a repeated call does not raise
  // prefs_revision and looks like no change to whoever compares that number.
  if (next != session.color.settings) {
    session.color.install(std::move(next));
    ++session.prefs_revision;
  }
  // From here on the answer is read from the installed state, since `next` may have been moved
  // from.
  const ColorState& color = session.color;
  json::Array displays;
  for (const DisplayStatus& status : color.displays.display_statuses(color.settings))
    displays.push_back(status.to_value());
  return json::Value(json::Object{
      {"settings", prefs::color_settings_json(color.settings)},
      {"working", working_json(color)},
      {"monitor", json::Value(color.displays.monitor_profile(color.settings, std::nullopt)->description)},
      {"monitorDetected", json::Value(!color.displays.list.empty())},
      {"monitorStatus", color.displays.resolved_monitor(color.settings, std::nullopt).to_value()},
      {"displays", json::Value(std::move(displays))},
  });
}

std::string_view working_conversion_label(ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return "Convert to Working Gray";
    case ColorMode::Cmyk: return "Convert to Working CMYK";
    case ColorMode::Lab: return "Convert to Working Lab";
    // These modes share the RGB label after the switch. They are listed by name instead of under a
    // default, which lets the compiler point out a mode that is added later.
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel: break;
  }
  return "Convert to Working RGB";
}

Result<json::Value> profile_mismatch(Session& session, const json::Value& params,
                                     const RunCtx& run) {
  const auto given = params::read_text(params, decls::kMismatch[0]);
  // The view refers to text held by `params` or to the literal, both of which outlive its use in
  // this function.
  const std::string_view action = given.value_or("preserve");
  const DocState* active = session.active_doc();
  if (active == nullptr) return std::unexpected(EngineError::no_document());
  const ColorMode mode = active->doc->mode;
  // Keeping the profile is already the document's state, so this answers without an edit and adds
  // nothing to the history.
  if (action == "preserve" || action == "useEmbedded")
    return json::Value(json::Object{{"action", json::Value("kept")}});
  if (action == "convert" || action == "convertToWorking") {
    // The target follows the document's mode, and intent and black point compensation come from
    // the settings, because this command has no parameters for them.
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
                               // Leaves the document without a profile and with its pixel values
                               // unchanged, the same result as assigning "none".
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
                               // Tags the document with the working profile without converting it.
                               // The profile was chosen from the document's own mode, so the user
                               // names none here.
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
  // These have static storage so that the returned records can go on referring to them after the
  // function ends.
  static constexpr std::string_view kEdit[] = {"Edit"};
  static constexpr std::string_view kView[] = {"View"};
  static constexpr std::span<const std::string_view> kNone{};
  // Color Settings and Profile Info are enabled without an open document, and their handlers cope
  // with a null active document. The other entries require has_doc, and their handlers still test
  // for a document themselves, so a direct call gets a proper error.
  return {
      {kAssignId, "Assign Profile\u2026", kEdit, kDeclared, has_doc, assign_profile, std::nullopt,
       true, decls::kAssign},
      {kConvertId, "Convert to Profile\u2026", kEdit, kDeclared, has_doc, convert_to_profile,
       std::nullopt, true, decls::kConvert},
      {kSettingsId, "Color Settings\u2026", kEdit, kDeclared, brush_cmds::always, color_settings,
       "Cmd+Shift+K", true, decls::kColorSettings, decls::kColorSettingsNote},
      {kMismatchId, "Embedded Profile Mismatch", kNone, kDeclared, has_doc, profile_mismatch,
       std::nullopt, true, decls::kMismatch},
      {"edit.profileInfo", "Profile Info", kNone, kDeclared, brush_cmds::always, profile_info,
       std::nullopt, false, decls::kInfo},
      {"view.proofSetup", "Proof Setup\u2026", kNone, kDeclared, has_doc, proof_setup, std::nullopt,
       false, decls::kProofSetup},
      {"view.proofColors", "Proof Colors", kView, kDeclared, has_doc, proof_colors, "Cmd+Y", false,
       decls::kProofColors},
      {"view.gamutWarning", "Gamut Warning", kView, kDeclared, has_doc, gamut_warning,
       "Cmd+Shift+Y", false, decls::kGamutWarning},
  };
}

}  // namespace corvanthel_engine::color_cmds
