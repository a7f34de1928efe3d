#include "shell/clipboard_files.hpp"

#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/format.hpp"

namespace corvanthel_ui::clipboard_files {

std::optional<ClipboardImage> first_image(const std::vector<std::string>& paths,
                                          const Reader& read) {
  namespace format = corvanthel_codecs::format;
  using corvanthel_codecs::Format;
  for (const std::string& path : paths) {
    const std::optional<std::vector<std::uint8_t>> head = read(path, kHeadBytes);
    if (!head) continue;
    std::optional<Format> detected = format::detect(*head);
    // Targa has no mark of its own at its start (its footer is at the end): a file taken for
    // one is one only when its name says so too.
    const bool targa_name = format::from_extension(path) == Format::Tga;
    if (detected == Format::Tga ? !targa_name : !detected && !targa_name) continue;
    const std::optional<std::vector<std::uint8_t>> bytes = read(path, std::nullopt);
    if (!bytes) continue;
    if (!detected && format::detect(*bytes) != Format::Tga) continue;
    auto image = corvanthel_codecs::decode(*bytes);
    if (!image || image->width == 0 || image->height == 0) continue;
    return ClipboardImage{image->width, image->height, image->to_rgba8()};
  }
  return std::nullopt;
}

}  // namespace corvanthel_ui::clipboard_files
