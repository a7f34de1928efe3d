#include "corvanthel_ui/icons.hpp"

#include <gtest/gtest.h>

#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/tool.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace corvanthel_ui::icons {
namespace {

namespace ui = corvanthel_uikit;

TEST(Icons, Whiten) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"(<svg viewBox="0 0 24 24" stroke="currentColor" stroke-width="2"><path/></svg>)",
       R"(<svg viewBox="0 0 24 24" stroke="#ffffff" stroke-width="1.75" fill="#ffffff"><path/></svg>)"},
      {R"(<svg fill="none" stroke="#000" stroke-width="1.25"><path/></svg>)",
       R"(<svg fill="none" stroke="#ffffff" stroke-width="1.25"><path/></svg>)"},
      {R"(<svg><path fill="black" style="fill:black;stroke:#000;x:#000 y"/><g stroke="#000000"/></svg>)",
       R"(<svg fill="#ffffff"><path fill="#ffffff" style="fill:#ffffff;stroke:#ffffff;x:#ffffff y"/><g stroke="#ffffff"/></svg>)"},
      // Class rules become attributes; a comma selector and an uppercase property are ignored.
      {R"(<svg><style>.a{fill:#000;opacity: 0.5 } .b,.c{fill:#000} .d{Fill:red}</style><path class="a"/><path class="b"/><path class="d"/></svg>)",
       R"(<svg fill="#ffffff"><style>.a{fill:#ffffff;opacity: 0.5 } .b,.c{fill:#000} .d{Fill:red}</style><path fill="#ffffff" opacity="0.5"/><path class="b"/><path class="d"/></svg>)"},
      {"no svg here", "no svg here"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(whiten(in), out) << in;
}

TEST(Icons, ToolsAndTheirIcons) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"Move Tool", "tools-move"},
      {"Rectangular Marquee Tool", "tools-rselect"},
      {"Elliptical Marquee Tool", "tools-eselect"},
      {"Lasso Tool", "tools-lasso"},
      {"Polygonal Lasso Tool", "tools-plasso"},
      {"Magnetic Lasso Tool", "tools-mlasso"},
      {"Magic Wand Tool", "tools-mwand"},
      {"Crop Tool", "tools-rcrop"},
      {"Eyedropper Tool", "tools-eyedropper"},
      {"Ruler Tool", "tools-ruler"},
      {"Note Tool", "message-square"},
      {"Count Tool", "circle-dot"},
      {"Brush Tool", "tools-brush"},
      {"Pencil Tool", "tools-pencil"},
      {"Mixer Brush Tool", "tools-mbrush"},
      {"Eraser Tool", "tools-eraser"},
      {"Background Eraser Tool", "tools-beraser"},
      {"Magic Eraser Tool", "eraser-magic"},
      {"Gradient Tool", "tools-gradient"},
      {"Paint Bucket Tool", "tools-pbucket"},
      {"Horizontal Type Tool", "tools-htype"},
      {"Vertical Type Tool", "tools-vtype"},
      {"Hand Tool", "tools-hand"},
      {"Zoom Tool", "tools-zoom"},
      {"Spot Healing Brush Tool", "tools-shbrush"},
      {"Healing Brush Tool", "tools-hbrush"},
      {"Patch Tool", "tools-patch"},
      {"Content-Aware Move Tool", "tools-camove"},
      {"Clone Stamp Tool", "tools-clone"},
      {"History Brush Tool", "clock"},
      {"Blur Tool", "tools-blur"},
      {"Sharpen Tool", "tools-sharpen"},
      {"Smudge Tool", "tools-smudge"},
      {"Dodge Tool", "tools-dodge"},
      {"Burn Tool", "tools-burn"},
      {"Sponge Tool", "tools-sponge"},
      {"Quick Selection Tool", "tools-qselect"},
      {"Object Selection Tool", "tools-oselect"},
      {"Pen Tool", "tools-pen"},
      {"Freeform Pen Tool", "tools-fpen"},
      {"Curvature Pen Tool", "tools-cpen"},
      {"Add Anchor Point Tool", "tools-addanchor"},
      {"Delete Anchor Point Tool", "tools-delanchor"},
      {"Convert Point Tool", "tools-convert"},
      {"Path Selection Tool", "tools-pselect"},
      {"Direct Selection Tool", "tools-dselect"},
      {"Rectangle Tool", "tools-rect"},
      {"Ellipse Tool", "tools-ellipse"},
      {"Triangle Tool", "triangle"},
      {"Polygon Tool", "pentagon"},
      {"Line Tool", "tools-line"},
      {"Custom Shape Tool", "tools-cshape"},
      {"Slice Tool", "tools-slice"},
      {"Slice Select Tool", "tools-sselect"},
  };
  ASSERT_EQ(std::size(rows), kToolCount);
  for (std::size_t i = 0; i < kToolCount; ++i) {
    EXPECT_EQ(label(static_cast<Tool>(i)), rows[i].first) << i;
    EXPECT_EQ(tool_icon(i), rows[i].second) << i;
  }
  EXPECT_EQ(label(Tool::SliceSelect), "Slice Select Tool");
  EXPECT_EQ(tool_icon(kToolCount), "square");
}

TEST(Icons, Uri) {
  EXPECT_EQ(uri("tools-move", {0x89, 'P', 'N', 'G', 13}), "bytes://icons/tools-move.png");
  EXPECT_EQ(uri("x", {'<', 's'}), "bytes://icons/x.svg");
}

TEST(Icons, ButtonChromeByState) {
  ui::NullBackend b;
  theme::apply(b.ctx(), ThemeKind::Midnight);
  const Tokens t = Tokens::for_kind(ThemeKind::Midnight);
  std::vector<ui::Color32> tints;
  b.frame([&](ui::Context& ctx) {
    ui::Ui root(ctx, ui::LayerId::background(), ui::Id::from("root"), ctx.screen_rect(),
                ctx.screen_rect());
    const ui::Rect r = ui::Rect::from_min_size({10.0f, 10.0f}, {28.0f, 28.0f});
    tints.push_back(button_chrome(root, r, true, true));
    tints.push_back(button_chrome(root, r, false, true));
    tints.push_back(button_chrome(root, r, false, false));
  });
  EXPECT_EQ(tints, (std::vector<ui::Color32>{t.selection_stroke, t.text_strong, t.title_text}));
}

}  // namespace
}  // namespace corvanthel_ui::icons
