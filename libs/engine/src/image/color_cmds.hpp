// The colour-management commands: assigning and converting to a profile ("edit.assignProfile",
// "edit.convertToProfile"), the colour settings command ("edit.colorSettings"), the answer to an
// embedded-profile mismatch ("color.profileMismatch"), the description of a profile
// ("edit.profileInfo") and the soft-proof switches ("view.proofSetup", "view.proofColors",
// "view.gamutWarning"), with their declarations and records.
//
// Everything here runs on the session's thread; the document changes work on the copy of an edit.
#pragma once

#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_decl.hpp"
#include "image/mode_params.hpp"

namespace corvanthel_cms::profile {
struct Profile;
}

namespace corvanthel_engine {

class Session;
struct RunCtx;

namespace color_cmds {

namespace json = corvanthel_base::json;

namespace decls {

using namespace params;

inline constexpr std::string_view kWorkingRgbIds[] = {"srgb",        "display-p3", "clay-rgb-compat",
                                                      "prophoto-compat", "linear-srgb", "rec2020"};
inline constexpr std::string_view kWorkingCmykIds[] = {"coated-cmyk"};
inline constexpr std::string_view kWorkingGrayIds[] = {"sgray", "gray-gamma-2.2"};
inline constexpr std::string_view kMonitorIds[] = {"auto",           "srgb",           "display-p3",
                                                   "clay-rgb-compat", "prophoto-compat", "rec2020"};
inline constexpr std::string_view kPolicyWords[] = {"preserve", "convert", "off"};
inline constexpr std::string_view kSettingsIntents[] = {"relative", "perceptual", "saturation",
                                                    "absolute"};
inline constexpr std::string_view kMismatchActions[] = {"preserve", "convert", "discard",
                                                        "assignWorking"};

inline constexpr Decl kWorkingRgb = choice("workingRgb", kWorkingRgbIds);
inline constexpr Decl kWorkingCmyk = choice("workingCmyk", kWorkingCmykIds);
inline constexpr Decl kWorkingGray = choice("workingGray", kWorkingGrayIds);
inline constexpr Decl kPolicyRgb = choice("policyRgb", kPolicyWords);
inline constexpr Decl kPolicyCmyk = choice("policyCmyk", kPolicyWords);
inline constexpr Decl kPolicyGray = choice("policyGray", kPolicyWords);
inline constexpr Decl kAskOnMismatch = flag("askOnMismatch", true);
inline constexpr Decl kAskOnPaste = flag("askOnPaste", true);
inline constexpr Decl kAskOnMissing = flag("askOnMissing", false);
inline constexpr Decl kDefaultIntent = choice("intent", kSettingsIntents);
inline constexpr Decl kBlendTextGamma =
    number("blendTextGamma", 1.0f, 2.2f, 1.45f).range_in_tenths().or_value("bool").unclamped();
inline constexpr Decl kDefaultBpc = flag("bpc", true);
inline constexpr Decl kDither = flag("dither", true);
inline constexpr Decl kMonitorProfile = choice("monitorProfile", kMonitorIds);
inline constexpr Decl kReset = flag("reset", false);

inline constexpr Decl kColorSettings[] = {
    kWorkingRgb, kWorkingCmyk,    kWorkingGray,    kPolicyRgb, kPolicyCmyk, kPolicyGray,
    kAskOnMismatch, kAskOnPaste, kAskOnMissing, kDefaultIntent, kBlendTextGamma, kDefaultBpc,
    kDither,     kMonitorProfile, kReset,
};
inline constexpr std::string_view kColorSettingsNote =
    "(working spaces and the monitor profile also accept .icc paths; monitor `auto` = the main "
    "display's profile when the platform provides it, else sRGB; the reply's `monitorStatus` "
    "says which profile is in use and why: source auto|manual|fallback, reason)";

inline constexpr Decl kMismatch[] = {choice("action", kMismatchActions)};

// The built-in profiles' ids, in the order of their enumeration.
inline constexpr std::string_view kBuiltinIds[] = {
    "srgb",           "display-p3", "clay-rgb-compat", "prophoto-compat", "linear-srgb",
    "rec2020",        "gray-gamma-2.2", "sgray",       "lab-d50",         "coated-cmyk"};
inline constexpr std::string_view kAssignIds[] = {
    "working",        "srgb",  "display-p3", "clay-rgb-compat", "prophoto-compat", "linear-srgb",
    "rec2020",        "gray-gamma-2.2", "sgray", "lab-d50",     "coated-cmyk",     "none"};
inline constexpr std::string_view kConvertIds[] = {
    "srgb",           "display-p3", "clay-rgb-compat", "prophoto-compat", "linear-srgb", "rec2020",
    "gray-gamma-2.2", "sgray",      "lab-d50",         "coated-cmyk",     "working"};
inline constexpr std::string_view kPathNote = "(or a path to an .icc file)";
inline constexpr Decl kAssign[] = {choice("profile", kAssignIds).noted(kPathNote)};
inline constexpr Decl kConvert[] = {choice("profile", kConvertIds).noted(kPathNote), kIntent, kBpc};
inline constexpr std::string_view kProofIds[] = {
    "working-cmyk",   "srgb",  "display-p3", "clay-rgb-compat", "prophoto-compat", "linear-srgb",
    "rec2020",        "gray-gamma-2.2", "sgray", "lab-d50",     "coated-cmyk"};
inline constexpr Decl kProofSetup[] = {
    choice("profile", kProofIds).noted_before_default(kPathNote).otherwise(R"("working-cmyk")"), kIntent, kBpc,
    flag("simulatePaper", false)};
inline constexpr Decl kOn = flag("on").otherwise("toggle");
inline constexpr Decl kProofColors[] = {kOn};
inline constexpr Decl kGamutWarning[] = {kOn, typed("threshold", "deltaE", 4),
                                         typed("profile", R"("<proof profile override>")")};
inline constexpr Decl kInfo[] = {
    typed("profile", R"("<builtin id>|document|/path/to/profile.icc")").otherwise("document")};

}  // namespace decls

// "edit.assignProfile": tags the active document with the profile "profile" names (resolved
// through the colour state; "none" removes the tag), its pixels untouched; one undo step
// "Assign Profile". Answers {"profile": the description read back from the embedded bytes}.
[[nodiscard]] Result<json::Value> assign_profile(Session& session, const json::Value& params,
                                                 const RunCtx& run);

// "edit.convertToProfile": converts the active document's pixels and stored colours into the
// profile "profile" names, with "intent" and "bpc" (the colour settings' when not given); one
// undo step "Convert to Profile". Answers {"profile", "mode", "intent", "bpc"}.
[[nodiscard]] Result<json::Value> convert_to_profile(Session& session, const json::Value& params,
                                                     const RunCtx& run);

// {"description", "colorSpace", "class", "version", "bytes", "lut", "intents"} of `profile`.
[[nodiscard]] json::Value profile_json(const corvanthel_cms::profile::Profile& profile);

// "edit.profileInfo": the profile "profile" names, else the active document's own (with
// "embedded"), else null, beside the list of built-in profiles. Answers {"profile", "builtins"}.
[[nodiscard]] Result<json::Value> profile_info(Session& session, const json::Value& params,
                                               const RunCtx& run);

// "view.proofSetup": the active document's proof through the profile "profile" names
// ("working-cmyk" when not given; "working" is the CMYK working space) with "intent", "bpc" and
// "simulatePaper", as a profile proof. Changes no document. Answers {"profile", "intent",
// "bpc", "simulatePaper", "proofColors"}.
[[nodiscard]] Result<json::Value> proof_setup(Session& session, const json::Value& params,
                                              const RunCtx& run);
// "view.proofColors": sets Proof Colors to "on", or toggles it. Answers {"on", "profile"}.
[[nodiscard]] Result<json::Value> proof_colors(Session& session, const json::Value& params,
                                               const RunCtx& run);
// "view.gamutWarning": sets the Gamut Warning to "on" (or toggles it) and the threshold, and
// counts the out-of-gamut pixels through the proof profile ("profile" overrides it for this
// count only). Answers {"on", "profile", "threshold", "outOfGamut", "fraction"}.
[[nodiscard]] Result<json::Value> gamut_warning(Session& session, const json::Value& params,
                                                const RunCtx& run);

// "edit.colorSettings": applies the parameters to a copy of the session's colour settings
// ("reset" first, then the working spaces and monitor profile, the policies, the flags, the
// intent and the text gamma), checks the copy and installs it when it differs (the preference
// revision moving by one). Answers {"settings", "working": {"rgb", "cmyk", "gray"}, "monitor",
// "monitorDetected", "monitorStatus", "displays"}: the monitor profile on the window's display.
[[nodiscard]] Result<json::Value> color_settings(Session& session, const json::Value& params,
                                                 const RunCtx& run);

// "color.profileMismatch": keeps the active document's embedded profile, converts the document
// to the working space of its mode, discards the profile or embeds the working space, as
// "action" says (preserve|useEmbedded, convert|convertToWorking, discard|off, assignWorking).
[[nodiscard]] Result<json::Value> profile_mismatch(Session& session, const json::Value& params,
                                                   const RunCtx& run);

// The undo label of converting a document of `mode` to its working space: "Convert to Working
// RGB", "… CMYK", "… Gray" or "… Lab".
[[nodiscard]] std::string_view working_conversion_label(corvanthel_color::ColorMode mode);

// The records of the colour commands, in table order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace color_cmds
}  // namespace corvanthel_engine
