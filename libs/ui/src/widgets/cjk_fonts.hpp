// The interface's CJK font fallback: a toolkit plug-in that watches each frame's text for CJK
// characters no installed font can draw and then loads one system font for them, chosen by the
// interface locale, at most one font per frame. Runs on the interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "corvanthel_text/cjk.hpp"
#include "corvanthel_uikit/context.hpp"

namespace corvanthel_ui::cjk_fonts {

using corvanthel_text::cjk::CjkClass;
using corvanthel_text::cjk::CjkScript;
using corvanthel_text::cjk::FontFile;

// Where fallback fonts come from; tests inject their own.
struct Sources {
  std::function<std::optional<std::string>()> locale;
  std::function<std::vector<FontFile>(CjkScript)> files;
  std::function<std::vector<FontFile>()> last_resort;
  // The interface locale and the Debian font files.
  static Sources system();
};

struct LoadedFont {
  std::string name;
  std::string path;
  std::uint32_t face = 0;
  friend bool operator==(const LoadedFont&, const LoadedFont&) = default;
};

// A font ready to be added: its registered name, bytes and face.
struct NewFont {
  std::string name;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::uint32_t face = 0;
};

struct CjkFallback {
  std::vector<CjkScript> tried_scripts;
  std::vector<std::string> tried_paths;
  std::vector<LoadedFont> loaded;
  Sources sources;
  std::optional<corvanthel_text::cjk::ScriptOrder> script_order;  // none until first needed
  bool last_resort_tried = false;

  // The next font to add for a character of `kind`: the scripts that kind prefers first, each
  // tried once, then the last-resort files once.
  [[nodiscard]] std::optional<NewFont> next_font(CjkClass kind);
  // The first candidate not loaded before that is a readable regular file of 1 byte to 128 MiB.
  [[nodiscard]] std::optional<NewFont> load_first(const std::vector<FontFile>& candidates);
  [[nodiscard]] bool exhausted() const { return tried_scripts.size() == 4 && last_resort_tried; }
};

class CjkFontPlugin final : public corvanthel_uikit::Plugin {
 public:
  explicit CjkFontPlugin(Sources sources) { state.sources = std::move(sources); }
  [[nodiscard]] std::string debug_name() const override { return "corvanthel-cjk-fonts"; }
  void output_hook(corvanthel_uikit::Context& ctx, corvanthel_uikit::FullOutput& output) override;
  // Places the fonts added so far into `defs` as the hook placed them: last in every family.
  void add_fallbacks(corvanthel_uikit::FontDefinitions& defs) const;

  CjkFallback state;

 private:
  // The texts of other characters than ASCII whose CJK characters (if any) the fonts all have,
  // by galley, while frames keep showing them: a frame reads only the texts it shows anew. Each
  // galley is held, so that its address stands for it alone; all are let go when the fonts
  // change.
  struct Covered {
    std::shared_ptr<const corvanthel_uikit::Galley> galley;
    std::uint64_t shown = 0;  // the last frame that showed it
  };
  // Reads the texts of `shape` that have other characters than ASCII and adds their characters
  // the fonts lack to `chars`; true when the fonts have all of them.
  bool scan(const corvanthel_uikit::Shape& shape, corvanthel_uikit::Fonts& fonts,
            std::vector<char32_t>& chars);
  // The same over a kept region's shapes. A list whose texts the fonts all have is passed by
  // while frames keep showing it (it never changes), held as the galleys are.
  using ShapeList = std::shared_ptr<const std::vector<corvanthel_uikit::ClippedShape>>;
  bool scan_list(const ShapeList& list, corvanthel_uikit::Fonts& fonts,
                 std::vector<char32_t>& chars);
  struct CoveredList {
    ShapeList list;
    std::uint64_t shown = 0;
  };
  std::unordered_map<const corvanthel_uikit::Galley*, Covered> covered_;
  std::unordered_map<const std::vector<corvanthel_uikit::ClippedShape>*, CoveredList>
      covered_lists_;
  std::weak_ptr<corvanthel_uikit::Fonts> covered_fonts_;
  std::uint64_t frame_ = 0;
  // The fonts added, in the order they were, at scale 1 with their vertical offsets in ems:
  // definitions made anew get them back at the scale of their interface fonts.
  std::vector<std::pair<std::string, corvanthel_uikit::FontData>> added_;
};

// Adds the plug-in to the context unless it has one already.
void install_with(corvanthel_uikit::Context& ctx, Sources sources);
// Gives definitions about to replace the context's the fallback fonts the plug-in of `ctx` has
// added (nothing without one), at the scale of the interface fonts in `defs`, so that they
// outlive a change of the interface fonts: the scripts they were loaded for are never tried
// again.
void keep_fallbacks(corvanthel_uikit::Context& ctx, corvanthel_uikit::FontDefinitions& defs);

struct VerticalMetrics {
  float ascender = 0.0f, descender = 0.0f, line_gap = 0.0f;  // in em
};
// The hhea metrics of a face of an OpenType file or collection; none for short or broken data.
[[nodiscard]] std::optional<VerticalMetrics> vertical_metrics(std::span<const std::uint8_t> bytes,
                                                              std::uint32_t face);
// The vertical offset, in units of the font size, that centres the fallback font's line box on
// the interface font's: limited to −0.5 … 0.5, 0 when either metrics is missing.
[[nodiscard]] float fallback_offset(const std::optional<VerticalMetrics>& ui,
                                    const std::optional<VerticalMetrics>& fallback);

}  // namespace corvanthel_ui::cjk_fonts

namespace corvanthel_ui::missing_char {
// Adds the CJK characters of the shape's texts to `chars`, each once, at most 256 in all.
void collect(const corvanthel_uikit::Shape& shape, std::vector<char32_t>& chars);
}  // namespace corvanthel_ui::missing_char
