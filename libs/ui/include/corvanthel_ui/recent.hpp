// The recent files: their thumbnails in the data directory's "recent-thumbs" folder, one PNG per
// path, and the age shown under each on the home screen. The list itself lives in the
// preferences, and the shell keeps it: it adds the files opened and saved, makes the displayed
// list follow the preferences' and empties it.
// Every file-system failure here is ignored: a missing thumbnail shows no picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/lang.hpp"
#include "corvanthel_uikit/texture.hpp"

namespace corvanthel_doc {
struct Document;
}
namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui::recent {

// At most this many recent files are kept, whatever the preferences ask.
inline constexpr std::uint32_t kMaxRecent = 100;

// The thumbnail file name of a path: its 64-bit FNV-1a hash in 16 lower-case hex digits, ".png".
[[nodiscard]] std::string thumb_name(std::string_view path);
// The document's composite at a longest side of 360 pixels as a PNG of straight 8-bit RGBA.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> thumbnail_png(
    const corvanthel_doc::Document& document);
// Deletes the ".png" files of `folder` that are not the thumbnails of `keep`.
void prune(const std::string& folder, const std::vector<std::string>& keep);
// The thumbnail of `path` as a texture, reloaded only when the file's modification time changed.
[[nodiscard]] std::optional<corvanthel_uikit::TextureHandle> texture(corvanthel_uikit::Context& ctx,
                                                                     const std::string& folder,
                                                                     std::string_view path);
// "Just now", "3 minutes ago", ... in `lang` for a file last opened at `then_ms` (milliseconds
// since 1970); empty when `then_ms` is 0. The home screen speaks these in the system's language
// (`i18n::system_lang`), whatever language the interface is set to.
[[nodiscard]] std::string age_text(i18n::Lang lang, std::uint64_t then_ms, std::uint64_t now_ms);

}  // namespace corvanthel_ui::recent

namespace corvanthel_ui::links {

// The address of a help menu item ("help.website", "help.github", "help.reportIssue"), as the
// build sets it; none for other ids and for addresses the build left empty.
[[nodiscard]] std::optional<std::string> url_for(std::string_view id);
// Opens `url` with the system, or in a browser tab through the toolkit when the system cannot;
// says so in the status line and gives {"url": url}.
corvanthel_base::json::Value open(const Services& services, UiState& state,
                                  corvanthel_uikit::Context& ctx, const std::string& url);
// Tells the person that the system could not open `url`, and why.
void launch_failed(UiState& state, std::string_view url, std::string_view reason);

}  // namespace corvanthel_ui::links
