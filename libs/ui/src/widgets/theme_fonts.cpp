// The interface fonts: Inter for text (its medium and semibold cuts as named families) and
// JetBrains Mono for code, read from the Debian font packages, ahead of the toolkit's own fonts.
#include <cmath>

#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/font_paths.hpp"
#include "corvanthel_uikit/fonts.hpp"
#include "widgets/cjk_fonts.hpp"

namespace corvanthel_ui::theme {

namespace ui = corvanthel_uikit;
namespace paths = corvanthel_uikit::font_paths;

namespace {

const ui::Id kScaleId = ui::Id::from("corvanthel_ui::font_scale");

template <std::size_t N>
std::optional<ui::FontData> first_readable(const std::array<std::string_view, N>& candidates) {
  for (std::string_view p : candidates)
    if (auto data = ui::FontData::from_file(std::string(p))) return data;
  return std::nullopt;
}

}  // namespace

void set_fonts(ui::Context& ctx, float scale) {
  ui::FontDefinitions defs = ui::FontDefinitions::default_();
  auto add = [&](const std::string& name, std::optional<ui::FontData> data) {
    if (data) defs.font_data[name] = std::move(*data);
    return data.has_value();
  };
  // Debian has no system interface font: "Inter" is always the packaged Inter Regular.
  const bool inter = add("Inter", first_readable(paths::kInterRegular));
  const bool medium =
      add("Inter-Medium", ui::FontData::from_file(std::string(paths::kInterMedium)));
  const bool semibold =
      add("Inter-SemiBold", ui::FontData::from_file(std::string(paths::kInterSemiBold)));
  const bool mono = add("JetBrainsMono", first_readable(paths::kJetBrainsMono));
  for (auto& [name, data] : defs.font_data) data.tweak.scale = scale;

  auto& proportional = defs.families[ui::FontFamily::proportional()];
  if (inter) proportional.insert(proportional.begin(), "Inter");
  auto& monospace = defs.families[ui::FontFamily::monospace()];
  if (mono) monospace.insert(monospace.begin(), "JetBrainsMono");
  auto named = [&](const char* family, bool have, const char* font) {
    std::vector<std::string> names;
    if (have) names.push_back(font);
    names.insert(names.end(), proportional.begin(), proportional.end());
    defs.families[ui::FontFamily::named(family)] = std::move(names);
  };
  named("medium", medium, "Inter-Medium");
  named("semibold", semibold, "Inter-SemiBold");
  // The CJK fonts added for what the interface showed stay, at the new scale.
  cjk_fonts::keep_fallbacks(ctx, defs);
  ctx.set_fonts(std::move(defs));
}

void set_font_scale(ui::Context& ctx, float scale) {
  const float stored = ctx.data().get_temp<float>(kScaleId).value_or(1.0f);
  if (std::fabs(scale - stored) <= 0.001f) return;
  set_fonts(ctx, scale);
  ctx.data().insert_temp(kScaleId, scale);
}

}  // namespace corvanthel_ui::theme
