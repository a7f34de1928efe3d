// Preset libraries imported by command: brush libraries (ABR) into a group of brush presets as a
// background job, layer-style libraries (ASL) into a style group with the patterns they use, and
// gradient libraries (GRD) into a group of gradient presets. The file's bytes come as base64 text
// in "data" or from a file named in "path".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_decl.hpp"
#include "corvanthel_engine/presets/gradients.hpp"
#include "corvanthel_psd/grd.hpp"

namespace corvanthel_engine::preset_import_cmds {

namespace json = corvanthel_base::json;

namespace decls {

using namespace params;

inline constexpr Decl kData = typed("data", "base64 bytes").opt();
inline constexpr Decl kGroup = typed("group", "string").opt().otherwise("file name");
inline constexpr Decl kReplace = flag("replace", true).noted("(replace a group of the same name)");
inline constexpr Decl kSelect =
    flag("select", false).noted("(make the first imported preset current)");
inline constexpr Decl kAbr[] = {typed("path", R"(".abr file")").opt(), kData, kGroup, kReplace,
                                kSelect};
inline constexpr Decl kAsl[] = {typed("path", R"(".asl file")").opt(), kData, kGroup, kReplace};
inline constexpr Decl kGrd[] = {typed("path", R"(".grd file")").opt(), kData, kGroup, kReplace};

}  // namespace decls

// The largest file a "path" may name, and the longest "data" text.
inline constexpr std::uintmax_t kMaxFileBytes = 536870912;
inline constexpr std::size_t kMaxDataChars = 715827884;

// The bytes of the library and the name of its source (the file name without extension for a
// "path", empty for "data"); the refusals of command `id`, `kind` naming the file (".abr file").
[[nodiscard]] Result<std::pair<std::vector<std::uint8_t>, std::string>> file_bytes(
    const json::Value& params, std::string_view id, std::string_view kind);
// `wanted`, or the first "wanted n" (n = 2, 3, …) that none of `taken` equals ignoring ASCII
// case.
[[nodiscard]] std::string unique(std::string_view wanted, const std::vector<std::string>& taken);
// One stop of a GRD gradient as a preset colour: the foreground, the background or sRGB.
[[nodiscard]] presets::gradients::StopColor stop_color(const corvanthel_psd::GrdStop& stop);
// The gradients of a parsed GRD library as presets, with the warnings of what was left behind.
[[nodiscard]] std::pair<std::vector<presets::gradients::GradientPreset>, std::vector<std::string>>
convert_gradients(const std::vector<corvanthel_psd::GrdGradient>& gradients);

// "brush.presets.importAbr", "gradient.presets.importGrd" and "style.presets.importAsl".
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::preset_import_cmds
