// The colour-management commands: the colour settings command ("edit.colorSettings") and the
// answer to an embedded-profile mismatch ("color.profileMismatch"), with their declarations and
// records.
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
inline constexpr std::string_view kIntentWords[] = {"relative", "perceptual", "saturation",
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
inline constexpr Decl kIntent = choice("intent", kIntentWords);
inline constexpr Decl kBlendTextGamma =
    number("blendTextGamma", 1.0f, 2.2f, 1.45f).range_in_tenths().or_value("bool").unclamped();
inline constexpr Decl kBpc = flag("bpc", true);
inline constexpr Decl kDither = flag("dither", true);
inline constexpr Decl kMonitorProfile = choice("monitorProfile", kMonitorIds);
inline constexpr Decl kReset = flag("reset", false);

inline constexpr Decl kColorSettings[] = {
    kWorkingRgb, kWorkingCmyk,    kWorkingGray,    kPolicyRgb, kPolicyCmyk, kPolicyGray,
    kAskOnMismatch, kAskOnPaste, kAskOnMissing, kIntent,    kBlendTextGamma, kBpc,
    kDither,     kMonitorProfile, kReset,
};
inline constexpr std::string_view kColorSettingsNote =
    "(working spaces and the monitor profile also accept .icc paths; monitor `auto` = the main "
    "display's profile when the platform provides it, else sRGB; the reply's `monitorStatus` "
    "says which profile is in use and why: source auto|manual|fallback, reason)";

inline constexpr Decl kMismatch[] = {choice("action", kMismatchActions)};

}  // namespace decls

// "edit.colorSettings": applies the parameters to a copy of the session's colour settings
// ("reset" first, then the working spaces and monitor profile, the policies, the flags, the
// intent and the text gamma), checks the copy and installs it when it differs (the preference
// revision moving by one). Answers {"settings", "working": {"rgb", "cmyk", "gray"}}.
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
