// The image of a file named on the system clipboard (a file manager's copy): the first of the
// files that the codecs read as an image, whole, where the clipboard's own image may be only a
// preview or absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_ui/services.hpp"

namespace corvanthel_ui::clipboard_files {

// The leading bytes that tell a file's image format.
inline constexpr std::size_t kHeadBytes = 256;

// Reads the file at `path`: its first `limit` bytes (fewer when it is shorter), or all of it
// without a limit; none when it cannot be read, or may not be by whom the paste is for.
using Reader = std::function<std::optional<std::vector<std::uint8_t>>(
    const std::string& path, std::optional<std::size_t> limit)>;

// The first of `paths` that is an image, as 8-bit RGBA: a file is read whole only when its first
// bytes name an image format (a Targa file, which carries no mark of its own, only when its
// name says Targa too); a file that cannot be read, is no image or does not decode is passed
// over. None when no file gives an image.
[[nodiscard]] std::optional<ClipboardImage> first_image(const std::vector<std::string>& paths,
                                                        const Reader& read);

}  // namespace corvanthel_ui::clipboard_files
