// The View > Proof Setup presets (the working plates, the legacy Macintosh RGB display and the
// two colour-blindness simulations), the 32-bit Preview Options command, and the display table
// through which the canvas shows a document while one of them is on.
//
// The commands run on the session's thread and change only the colour state, never a document;
// the table builder and the per-colour functions are pure and may run on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_cms/lut3d.hpp"
#include "corvanthel_engine/color_state.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_decl.hpp"
#include "corvanthel_engine/proof_sim.hpp"

namespace corvanthel_engine {

class Session;
struct RunCtx;

namespace proof_sim {

namespace decls {
using namespace params;
inline constexpr std::string_view kMethods[] = {"exposureGamma", "highlightCompression"};
inline constexpr Decl kMethod = choice("method", kMethods, "exposureGamma");
inline constexpr Decl kExposure = number("exposure", -20.0f, 20.0f, 0.0f);
inline constexpr Decl kGamma = number("gamma", 0.1f, 9.99f, 1.0f);
inline constexpr Decl kPreview32[] = {kMethod, kExposure, kGamma};
inline constexpr std::string_view kPresetNote = "(sets the proof and turns Proof Colors on)";
}  // namespace decls

using Rgb = std::array<float, 3>;

// The sRGB transfer function and its inverse (negative inputs pass the linear segment).
[[nodiscard]] float srgb_encode(float linear);
[[nodiscard]] float srgb_decode(float encoded);

// A document colour read as gamma 1.8 and re-encoded with the sRGB curve, each channel.
[[nodiscard]] Rgb legacy_macintosh(const Rgb& c);
// The dichromat simulation of an sRGB colour (encoded in, encoded out): protanopia when
// `protan`, else deuteranopia.
[[nodiscard]] Rgb dichromat(const Rgb& srgb, bool protan);
// The coordinate `v` as the 32-bit preview's exposure and gamma show it: decoded from sRGB,
// scaled by 2^exposure, raised to 1/gamma, clamped to 0..1 and encoded again.
[[nodiscard]] float preview_coordinate(float v, const HdrPreview& preview);

// The table that shows `doc` on the monitor while Proof Colors is on with a preset kind, or
// while its 32-bit preview options count (`preview` set and `ColorState::hdr_preview` giving
// them): `n` points per axis (2 at least), red fastest, alpha 1. None when neither holds, so that
// the caller bakes its ordinary display transform. Fails with "plate previews need a CMYK proof
// profile" for a plate kind over another proof profile, and with "colour management: {}" when a
// transform cannot be built.
[[nodiscard]] Result<std::optional<corvanthel_cms::lut3d::Lut3d>> display_lut_with(
    const ColorState& state, const corvanthel_doc::Document& doc, std::size_t n, bool preview,
    std::optional<std::uint32_t> display, const ProofView& proof,
    const DisplayState* displays = nullptr);

// Sets the active document's proof kind (the plates take the working CMYK space as their proof
// profile) and turns Proof Colors on. Answers {"proof", "profile", "proofColors": true}.
[[nodiscard]] Result<corvanthel_base::json::Value> set_kind(Session& session, ProofKind kind);
// "view.thirtyTwoBitPreviewOptions": the method, exposure and gamma of the active document's
// 32-bit preview. Answers {"method", "exposure", "gamma"}.
[[nodiscard]] Result<corvanthel_base::json::Value> preview_32(
    Session& session, const corvanthel_base::json::Value& params, const RunCtx& run);
// "no document open", "32-bit Preview Options apply to 32-bit documents", or available.
[[nodiscard]] std::optional<std::string> is_32(const Session& session);

// The eight proof presets and the 32-bit preview options, in menu order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace proof_sim
}  // namespace corvanthel_engine
