// Font bytes and the default font set read from the system's font files.
#include "corvanthel_uikit/fonts.hpp"

#include <string_view>

#include "corvanthel_base/read_file.hpp"
#include "corvanthel_uikit/font_paths.hpp"

namespace corvanthel_uikit {

FontData FontData::from_owned(std::vector<std::uint8_t> bytes, std::uint32_t index) {
  return {std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), index, {}};
}

std::optional<FontData> FontData::from_file(const std::string& path, std::uint32_t index) {
  auto bytes = corvanthel_base::read_regular_file(path);
  if (!bytes || bytes->empty()) return std::nullopt;
  return from_owned(std::move(*bytes), index);
}

FontDefinitions FontDefinitions::default_() {
  // Read once per process: the bytes are shared by every context.
  static const FontDefinitions defaults = [] {
    FontDefinitions d;
    auto first = [](auto paths) -> std::optional<FontData> {
      for (std::string_view p : paths) {
        if (auto f = FontData::from_file(std::string(p))) return f;
      }
      return std::nullopt;
    };
    auto add = [&d](const std::string& name, std::optional<FontData> data, FontFamily family) {
      if (!data) return;
      d.font_data[name] = std::move(*data);
      d.families[family].push_back(name);
    };
    add("Inter-Regular", first(font_paths::kInterRegular), FontFamily::proportional());
    add("DejaVuSans", FontData::from_file(std::string(font_paths::kDejaVuSans)),
        FontFamily::proportional());
    add("JetBrainsMono-Regular", first(font_paths::kJetBrainsMono), FontFamily::monospace());
    add("DejaVuSansMono", FontData::from_file(std::string(font_paths::kDejaVuSansMono)),
        FontFamily::monospace());
    d.families.try_emplace(FontFamily::proportional());
    d.families.try_emplace(FontFamily::monospace());
    return d;
  }();
  return defaults;
}

}  // namespace corvanthel_uikit
