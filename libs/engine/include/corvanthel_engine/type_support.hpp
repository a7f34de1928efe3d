// What the interface's type tool uses of the type commands directly: the automatic name of a
// text layer, the pixel format its text renders in, and the character keys written into a style.
#pragma once

#include <string>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_doc/text.hpp"

namespace corvanthel_doc {
struct Document;
}

namespace corvanthel_engine::type_cmds {

// The automatic name of a layer holding `text`: its first non-blank line, trimmed, at most 40
// characters; "Type Layer" when there is none.
[[nodiscard]] std::string layer_name(std::string_view text);
// The pixel format of rendered text in `doc`: its sample type and colour mode (Bitmap and
// Duotone as Grayscale, Indexed and Multichannel as RGB), with alpha.
[[nodiscard]] corvanthel_color::PixelFormat text_format(const corvanthel_doc::Document& doc);
// Writes the character keys of `params` into `style`; true when at least one key had a value of
// an accepted type. Never fails; false for a value that is not an object.
bool apply_char_props(corvanthel_doc::text::CharStyle& style,
                      const corvanthel_base::json::Value& params);

}  // namespace corvanthel_engine::type_cmds
