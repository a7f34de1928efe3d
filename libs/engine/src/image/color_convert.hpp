// Colour conversion of documents: profile resolution by id or path, the default and effective
// profiles of a document, the process-wide cache of parsed embedded profiles, the conversion of a
// whole document into another profile (surfaces and stored colours), and the colour-mode change
// behind Image > Mode (RGB, Grayscale, CMYK, Lab) with its command records.
//
// The profile cache is the only shared state (one mutex); the conversions change the document
// they are given and run their pixel work on the shared data-parallel pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/shared_bytes.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_engine/color_state.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_doc {
struct Document;
struct Layer;
}  // namespace corvanthel_doc
namespace corvanthel_raster {
class Surface;
}  // namespace corvanthel_raster
namespace corvanthel_cms {
enum class Intent : std::uint8_t;
struct CmsError;
}  // namespace corvanthel_cms
namespace corvanthel_cms::transform {
class Transform;
}  // namespace corvanthel_cms::transform
namespace corvanthel_cms::profile {
struct ColorSpace;
}  // namespace corvanthel_cms::profile

namespace corvanthel_engine {

class Session;
struct RunCtx;
struct CommandSpec;

namespace color_cmds {

using corvanthel_color::ColorMode;

// The profile named `name`, tested in this order on the exact text: "working"/"default" (the
// default profile of `mode`, else of the document's mode, else of RGB); "workingRgb",
// "workingCmyk", "workingGray" and their dashed forms (the built-in defaults); "document" (the
// document's effective profile; without a document the no-active-document error); a built-in id;
// a path (a name ending in ".icc" or ".icm" in any case, or holding "/" or "\"), read as a regular
// file of at most 512 MiB; anything else is the unknown-profile error listing the built-in ids.
[[nodiscard]] Result<ProfilePtr> resolve_profile(std::string_view name,
                                                 const corvanthel_doc::Document* doc,
                                                 std::optional<ColorMode> mode);

// The built-in default profile of the mode's colour space: gray modes sGray, RGB-like modes
// sRGB, CMYK the coated CMYK, Lab the Lab D50 identity. Never fails.
[[nodiscard]] ProfilePtr working_profile(ColorMode mode);

// The colour space a document of `mode` is expressed in: Gray for Bitmap, Grayscale and
// Duotone, Cmyk, Lab, else Rgb.
[[nodiscard]] corvanthel_cms::profile::ColorSpace space_of(ColorMode mode);

// The profile the rendered composite is in: the document's own for RGB-like modes, sRGB for the
// others (the compositor renders CMYK, Lab and grey documents to sRGB display colours).
[[nodiscard]] ProfilePtr composite_profile(const corvanthel_doc::Document& doc);

// The document's embedded profile when it parses and suits the document's mode, else
// `working_profile` of the mode. Never fails.
[[nodiscard]] ProfilePtr document_profile(const corvanthel_doc::Document& doc);

// The word of a rendering intent in replies and messages: "perceptual", "relative",
// "saturation", "absolute".
[[nodiscard]] std::string_view intent_word(corvanthel_cms::Intent intent);

// "colour management: {}" with the error's text.
[[nodiscard]] EngineError cms_err(const corvanthel_cms::CmsError& error);

// Converts every layer surface (masks excepted) and every colour the layers hold from the
// document's effective profile to `target` with `intent` and black-point compensation, sets the
// mode of the target's colour space, embeds the target's bytes and drops the colour table and the
// duotone inks; the depth stays. Fails, with nothing changed, when the target's colour space is
// not Lab, RGB, Gray or CMYK or no transform can be built.
[[nodiscard]] Result<void> convert_document(corvanthel_doc::Document& doc,
                                            const corvanthel_cms::profile::Profile& target,
                                            corvanthel_cms::Intent intent, bool bpc);

// `surface` in `target`'s mode: through `transform` (keeping the surface's own sample type and
// alpha flag, alpha copied) when it is stored in `source_mode` and the transform's channel counts
// and the alpha flags fit; otherwise the plain format conversion to `target`. Absent tiles stay
// absent; the default pixel is converted too.
[[nodiscard]] corvanthel_raster::Surface convert_surface(
    const corvanthel_raster::Surface& surface, ColorMode source_mode,
    const corvanthel_color::PixelFormat& target,
    const corvanthel_cms::transform::Transform& transform);

// Converts the colours that `layer` and the layers inside it hold (effect colours and paints,
// fill-layer and shape fills and strokes, text colours and character runs) whose mode is
// `source_mode` into `target_mode` through the transform's exact pipeline, each clamped to 0..1;
// colours in any other mode stay. Gives whether anything changed.
bool convert_layer_colors(corvanthel_doc::Layer& layer, ColorMode source_mode,
                          ColorMode target_mode,
                          const corvanthel_cms::transform::Transform& transform);

// What a colour-mode change reads: the profile (any value given asks for a conversion, even to
// the document's mode; a text names it), the intent as a word and black point compensation as a
// flag, each the settings' own when not given.
struct ConvertArgs {
  const corvanthel_base::json::Value* profile = nullptr;
  std::optional<std::string_view> intent;
  std::optional<bool> bpc;
};
extern const params::Field<ConvertArgs> kConvertFields[3];

// The colour-mode change of the active document to `target` (Grayscale, Rgb, Cmyk or Lab) with
// the parameters {"profile", "intent", "bpc"}, read against `state`'s settings; one undo step
// "Mode Change". A Multichannel document is rebuilt from its ink channels into one layer.
[[nodiscard]] Result<corvanthel_base::json::Value> convert_mode(
    Session& session, const RunCtx& run, const ColorState& state, ColorMode target,
    const corvanthel_base::json::Value& params);
// The same with the parameters read, against the session's colour state.
[[nodiscard]] Result<corvanthel_base::json::Value> convert_mode(Session& session, const RunCtx& run,
                                                                ColorMode target,
                                                                const ConvertArgs& args);

}  // namespace color_cmds

}  // namespace corvanthel_engine
