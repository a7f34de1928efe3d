/*
 * Checks the icon set from its stored table through to the pixels that end up on screen. The data
 * tests hold names, file kinds, whitened SVG text and tool pairings against lists written out
 * here, so a change to the icon table or the tools has to be matched in those lists. The drawing
 * tests run frames on a NullBackend and read the last frame's meshes back, with their textures or
 * with their rectangles. Tests that expect artwork install the image loaders on the context before
 * its first frame, because without them nothing is drawn.
 */
#include "corvanthel_ui/icons.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ranges>
#include <set>

#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_uikit/loaders.hpp"
#include "widgets/icon_table.hpp"

#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/tool.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace corvanthel_ui::icons {
namespace icons_test {
namespace {

namespace ui = corvanthel_uikit;

// Every icon name, and those of the tool pictures stored as PNG images.
constexpr std::string_view kNames =
    "align-center align-h0 align-h1 align-h2 align-hG align-justify align-left align-right "
    "align-v0 align-v1 align-v2 align-vG app-window arrow-left-right ban bandage blend brush "
    "brush-cleaning caps-butt caps-round caps-square check chevron-down chevron-right "
    "chevron-up chevrons-left chevrons-right circle circle-dashed circle-dot clock cloud "
    "compass contrast copy crop diamond droplet ellipsis eraser eraser-background eraser-magic "
    "eye eye-off file file-plus flame folder folder-open folder-plus gauge grid-2x2 grid-3x3 "
    "hand house image info joints-bevel joints-miter joints-round lasso lasso-select layers "
    "link liq-blow liq-pleft liq-reconstruct liq-shrink liq-smooth liq-smudge liq-twirl lock "
    "lock-open lollipop lrs-adj lrs-arrow_down lrs-arrow_right lrs-bin lrs-chain lrs-clipping "
    "lrs-eye lrs-folder lrs-fx lrs-link lrs-lock lrs-makepath lrs-makesel lrs-mask "
    "lrs-newlayer maximize-2 message-square minus moon mouse-pointer-2 move navigation "
    "paint-bucket palette panel-right panels-actions panels-brush panels-channels "
    "panels-character panels-colour panels-css panels-glyphs panels-guides panels-histogram "
    "panels-history panels-images panels-info panels-layer-comps panels-layers "
    "panels-navigator panels-paragraph panels-paths panels-properties panels-swatches "
    "panels-tool-presets panels-top-left par-aind par-bind par-center par-flind par-jall "
    "par-jcenter par-jleft par-jright par-left par-lind par-right par-rind pause pen-tool "
    "pencil pentagon pipette play plus pointer rectangle-horizontal rectangle-vertical redo-2 "
    "rotate-cw ruler scaling scan scan-line scissors search set-difference set-front "
    "set-intersection set-union set-xor settings slash slice-knife sliders-horizontal sparkles "
    "spline square square-dashed square-dashed-mouse-pointer square-dot square-plus "
    "squares-subtract stamp sun swatch-book text-cursor toggle-left toggle-right "
    "tools-addanchor tools-beraser tools-blur tools-brush tools-burn tools-camove tools-clone "
    "tools-convert tools-corner tools-cpen tools-crepl tools-cshape tools-delanchor "
    "tools-dodge tools-dselect tools-ellipse tools-eraser tools-eselect tools-eyedropper "
    "tools-eyedropper_add tools-eyedropper_rm tools-fpen tools-gradient tools-grid-4x4 "
    "tools-hand tools-hbrush tools-htype tools-keyframe-align-horizontal tools-lasso "
    "tools-line tools-mbrush tools-mlasso tools-move tools-mwand tools-oselect tools-patch "
    "tools-pbucket tools-pcrop tools-pen tools-pencil tools-plasso tools-pselect tools-pshape "
    "tools-qselect tools-rcrop tools-rect tools-redeye tools-rselect tools-ruler tools-rview "
    "tools-sharpen tools-shbrush tools-slice tools-smudge tools-sponge tools-sselect "
    "tools-transform tools-triangle tools-vtype tools-zoom trash triangle triangle-alert "
    "triangle-right type type-bold type-caps type-italic type-scaps type-strike type-sub "
    "type-sup type-under ui-aspect-lock ui-keyboard ui-menu ui-plus ui-reorder ui-submenu "
    "undo-2 unlink wand wand-sparkles x zoom-in ";
// The tools- prefix does not decide membership: tools-pen, tools-fpen and tools-cpen stand in
// kNames but not here, so their bytes must not begin as a PNG. An icon that changes from a drawing
// to a picture has to be added to this list while staying in kNames.
constexpr std::string_view kPictures =
    "tools-addanchor tools-beraser tools-blur tools-brush tools-burn tools-camove tools-clone "
    "tools-convert tools-corner tools-cshape tools-delanchor tools-dodge tools-dselect "
    "tools-ellipse tools-eraser tools-eselect tools-eyedropper tools-eyedropper_add "
    "tools-eyedropper_rm tools-gradient tools-hand tools-hbrush tools-htype tools-lasso "
    "tools-line tools-mbrush tools-mlasso tools-move tools-mwand tools-oselect tools-patch "
    "tools-pbucket tools-pcrop tools-pencil tools-plasso tools-pshape tools-qselect "
    "tools-rcrop tools-rect tools-redeye tools-rselect tools-ruler tools-sharpen tools-shbrush "
    "tools-slice tools-smudge tools-sponge tools-sselect tools-transform tools-triangle "
    "tools-vtype tools-zoom ";

// Both lists end in a space, so the split yields an empty last piece, which the check drops. The
// result has the same std::less<> comparator as the sets built in the tests, since == needs both
// sides to be of one type.
std::set<std::string, std::less<>> words(std::string_view text) {
  std::set<std::string, std::less<>> out;
  for (const auto w : std::views::split(text, ' '))
    if (!w.empty()) out.emplace(w.begin(), w.end());
  return out;
}

// One byte is enough to tell the two kinds apart: a PNG signature starts with 0x89, while SVG text
// starts with an ASCII character such as '<', which is below 0x80. The emptiness test must come
// first, as b[0] may not be read from an empty vector.
bool png(const std::vector<std::uint8_t>& b) { return !b.empty() && b[0] == 0x89; }

TEST(Icons, TableHoldsEveryIconOnceWithTheToolPicturesAsPng) {
  // This counts rows, not names. The map below is keyed by name and tools-pselect takes two rows,
  // so 260 rows give 259 entries.
  EXPECT_EQ(icon_table().size(), 260u);
  const auto& map = white_icons();
  std::set<std::string, std::less<>> names;
  std::set<std::string, std::less<>> pictures;
  for (const auto& [name, bytes] : map) {
    names.insert(name);
    if (png(*bytes)) pictures.insert(name);
  }
  // Set equality works both ways: an icon missing from the map and one missing from the list both
  // fail here.
  EXPECT_EQ(names, words(kNames));
  EXPECT_EQ(map.size(), 259u);
  EXPECT_EQ(pictures, words(kPictures));
  // The path selection tool is listed first as a picture, then as a drawing; the drawing wins.
  const auto pselect = std::ranges::count_if(
      icon_table(), [](const IconEntry& e) { return e.name == "tools-pselect"; });
  // Counted in the table itself, because the map keeps one entry for the name and could not show
  // the second row.
  EXPECT_EQ(pselect, 2);
  EXPECT_FALSE(png(*map.find("tools-pselect")->second));
}

// Every icon draws something, and nothing but white: whitening reaches every black or
// current-colour part of every drawing, and the tool pictures are white artwork of 256 × 256.
TEST(Icons, EveryIconDrawsWhiteOnly) {
  for (const auto& [name, bytes] : white_icons()) {
    std::vector<ui::Color32> pixels;
    if (png(*bytes)) {
      // The picture is decoded by the codec library directly, with no context or loader involved,
      // so its stored bytes can be checked before any tinting or scaling.
      auto img = corvanthel_codecs::decode(*bytes);
      ASSERT_TRUE(img) << name;
      ASSERT_EQ(img->width, 256u) << name;
      ASSERT_EQ(img->height, 256u) << name;
      // The loop below steps four bytes at a time and takes the fourth as alpha, which holds for
      // this layout alone; hence the ASSERT rather than an EXPECT.
      ASSERT_EQ(img->layout, corvanthel_codecs::ChannelLayout::Rgba) << name;
      for (std::size_t i = 0; i + 3 < img->data.size(); i += 4) {
        const std::uint8_t a = img->data[i + 3];
        // The colour stored under a fully transparent pixel is never seen, so it may be anything.
        if (a == 0) continue;
        EXPECT_EQ(img->data[i], 255) << name;
        EXPECT_EQ(img->data[i + 1], 255) << name;
        EXPECT_EQ(img->data[i + 2], 255) << name;
        // The decoded colour is not multiplied by alpha, whereas the check below wants
        // premultiplied values. White at alpha 128 is therefore added as {128, 128, 128, 128}, and
        // pictures and drawings can share that check.
        pixels.push_back({a, a, a, a});
      }
    } else {
      // The view looks into the map's own bytes without copying them. A fixed raster of 48 × 48
      // gives each drawing the same 2304 pixels to cover.
      const auto img = ui::rasterize_svg(
          std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
          std::array<std::size_t, 2>{48, 48});
      ASSERT_TRUE(img) << name << ": " << img.error();
      for (const ui::Color32 c : img->pixels)
        if (c.a != 0) pixels.push_back(c);
    }
    // Pixels with alpha 0 were left out above, so this counts what is visible. A drawing that
    // parses but comes out blank would pass the colour check with an empty list, and is caught
    // here.
    EXPECT_GT(pixels.size(), 30u) << name << " draws almost nothing";
    // In premultiplied form white has each channel equal to alpha. Black at half coverage is (0,
    // 0, 0, 128) and opaque mid-grey is (128, 128, 128, 255), so both fail, while a soft white
    // edge passes.
    const auto grey = [](ui::Color32 c) { return c.r == c.a && c.g == c.a && c.b == c.a; };
    EXPECT_TRUE(std::ranges::all_of(pixels, grey)) << name << " has colours other than white";
  }
}

TEST(Icons, Whiten) {
  // The first two rows show that a root tag without a fill gains a white one while fill="none" is
  // kept, and that a stroke width of 2 becomes 1.75 while 1.25 stays. In the third, black is
  // replaced by value, even in the invented property x, and the word after it survives. Text with
  // no svg tag comes back as it was.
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
  // Whole strings are compared, so the place of an inserted attribute matters too: the root's fill
  // goes last in its tag, and the declarations of class a take the place of the class attribute,
  // with the spaces around 0.5 trimmed.
  for (const auto& [in, out] : cases) EXPECT_EQ(whiten(in), out) << in;
}

TEST(Icons, ToolsAndTheirIcons) {
  // The order is part of the test: row i is compared with the tool whose number is i. A tool
  // inserted in the middle of the enumeration needs its row at the same place.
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
  // An ASSERT, because the loop runs to kToolCount and would read past the end of a shorter list.
  ASSERT_EQ(std::size(rows), kToolCount);
  for (std::size_t i = 0; i < kToolCount; ++i) {
    EXPECT_EQ(label(static_cast<Tool>(i)), rows[i].first) << i;
    EXPECT_EQ(tool_icon(i), rows[i].second) << i;
  }
  // The loop reaches the tools by number; this ties one enumerator to its label by name.
  EXPECT_EQ(label(Tool::SliceSelect), "Slice Select Tool");
  // An index one past the last tool is accepted and gets the square, the same icon that stands in
  // for unknown names when drawing.
  EXPECT_EQ(tool_icon(kToolCount), "square");
}

// The textures of the images a frame drew, in drawing order, with their tints.
std::vector<std::pair<ui::ColorImage, ui::Color32>> images(const ui::NullBackend& b) {
  // Images are copied into the result, so it stays usable after the backend is destroyed. The
  // sharing test depends on this, as its backend lives only inside a lambda.
  std::vector<std::pair<ui::ColorImage, ui::Color32>> out;
  for (const auto& c : b.last_output().shapes)
    if (const auto* m = std::get_if<ui::shape::MeshShape>(&c.shape.v)) {
      // A mesh without a known texture has no image to report, and one without vertices has no
      // front vertex to take the tint from, so both are passed over.
      const auto it = b.textures().find(m->mesh->texture_id);
      if (it != b.textures().end() && !m->mesh->vertices.empty())
        out.emplace_back(*it->second, m->mesh->vertices.front().color);
    }
  return out;
}

TEST(Icons, ImagesDrawTheirArtworkAndUnknownNamesTheSquare) {
  ui::NullBackend b;
  ui::install_image_loaders(b.ctx());
  const ui::Color32 tint = ui::Color32::from_rgb(200, 10, 10);
  const auto draw = [&](ui::Context& ctx) {
    ui::Ui root(ctx, ui::LayerId::background(), ui::Id::from("root"), ctx.screen_rect(),
                ctx.screen_rect());
    // The unknown name comes just before the real square so that the two results can be compared.
    // The third name is a picture and the other two known ones are drawings.
    for (const std::string_view name : {"no-such-icon", "square", "tools-move", "circle"})
      image(root, name, tint, ui::Rect::from_min_size({10.0f, 10.0f}, {24.0f, 24.0f}));
  };
  // Two frames still give four meshes rather than eight, since the backend's last output covers
  // one frame.
  b.frame(draw);
  b.frame(draw);
  const auto drawn = images(b);
  // Guards the indexing below, both of drawn and of the four entries in sides.
  ASSERT_EQ(drawn.size(), 4u);
  // Drawings are rasterised at the drawn size; the tool pictures come as their 256 × 256 PNG.
  const std::size_t sides[] = {24, 24, 256, 24};
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const auto& [img, colour] = drawn[i];
    EXPECT_EQ(img.size, (std::array<std::size_t, 2>{sides[i], sides[i]}));
    // The tint sits in the vertex colour and not in the pixels, so one white texture can be drawn
    // in different colours.
    EXPECT_EQ(colour, tint);
    EXPECT_TRUE(std::ranges::any_of(img.pixels, [](ui::Color32 c) { return c.a > 0; }));
  }
  EXPECT_EQ(drawn[0].first, drawn[1].first);
  // The square and the circle are both 24 × 24, so a difference here lies in the pixels and not in
  // the size. It also shows that the equality above is not simply all drawings looking alike.
  EXPECT_NE(drawn[1].first, drawn[3].first);
}

// Icons are decoded once per process and shared between contexts: a later context, drawing the
// same icons at the same sides in another order, gets for each side the pixels an earlier one got
// for it; a context without the image loaders draws none.
TEST(Icons, ContextsShareTheIconsDecodedAtEachSide) {
  const ui::Color32 tint = ui::Color32::from_rgb(10, 200, 10);
  // Each call makes a context of its own, so anything two calls have in common must be kept
  // outside the contexts.
  const auto drawn_at = [&](bool loaders, std::vector<float> sides) {
    ui::NullBackend b;
    if (loaders) ui::install_image_loaders(b.ctx());
    const auto draw = [&](ui::Context& ctx) {
      ui::Ui root(ctx, ui::LayerId::background(), ui::Id::from("root"), ctx.screen_rect(),
                  ctx.screen_rect());
      for (const float side : sides)
        image(root, "pipette", tint, ui::Rect::from_min_size({10.0f, 10.0f}, {side, side}));
    };
    b.frame(draw);
    return images(b);
  };
  const auto first = drawn_at(true, {17.0f, 31.0f});
  // The order is turned round and 31 is repeated, so a cache that answered by name alone or by the
  // order of requests would hand back an image of the wrong side.
  const auto second = drawn_at(true, {31.0f, 17.0f, 31.0f});
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(first[0].first.size, (std::array<std::size_t, 2>{17, 17}));
  EXPECT_EQ(first[1].first.size, (std::array<std::size_t, 2>{31, 31}));
  EXPECT_EQ(second[0].first, first[1].first);
  EXPECT_EQ(second[1].first, first[0].first);
  EXPECT_EQ(second[2].first, first[1].first);
  // By now the icon has been decoded at both sides, so the empty result shows that shared icons do
  // not free a context from needing its own loaders.
  EXPECT_TRUE(drawn_at(false, {17.0f, 31.0f}).empty());
}

// The rectangles and tints of the images a frame drew, in drawing order.
std::vector<std::pair<ui::Rect, ui::Color32>> image_rects(const ui::NullBackend& b) {
  std::vector<std::pair<ui::Rect, ui::Color32>> out;
  // Meshes on the font texture are skipped because they are not icon images. The emptiness test
  // protects the calls to front() in the body.
  for (const auto& c : b.last_output().shapes)
    if (const auto* m = std::get_if<ui::shape::MeshShape>(&c.shape.v);
        m && m->mesh->texture_id != ui::kFontTexture && !m->mesh->vertices.empty()) {
      // The box starts at the first vertex and not at the origin, which would otherwise be drawn
      // into it. Joining a zero-size rectangle for each vertex then gives the bounding box.
      ui::Rect r{m->mesh->vertices.front().pos, m->mesh->vertices.front().pos};
      for (const auto& v : m->mesh->vertices) r = r.union_with({v.pos, v.pos});
      out.emplace_back(r, m->mesh->vertices.front().color);
    }
  return out;
}

TEST(Icons, CursorsPutTheHotSpotOnThePointer) {
  const ui::Vec2 pointer{100.0f, 100.0f};
  // The four values are already premultiplied: this is white at alpha 235, not an opaque light
  // grey.
  const ui::Color32 halo = ui::Color32::from_rgba_premultiplied(235, 235, 235, 235);
  const ui::Color32 ink = ui::Color32::from_rgb(0x10, 0x10, 0x10);
  // The hot spot is a fraction of the icon's side, so the corner is pointer − hot × 20. For (0.5,
  // 0.5) that is 100 − 10 = 90 on both axes; for (0, 1) it is 100 across and 100 − 20 = 80 down.
  struct Case {
    ui::Vec2 hot;
    ui::Vec2 top_left;
  };
  for (const Case c : {Case{{0.5f, 0.5f}, {90.0f, 90.0f}}, Case{{0.0f, 1.0f}, {100.0f, 80.0f}},
                       Case{{0.0f, 0.0f}, {100.0f, 100.0f}}}) {
    ui::NullBackend b;
    ui::install_image_loaders(b.ctx());
    const auto draw = [&](ui::Context& ctx) { cursor(ctx, "pipette", pointer, c.hot, 20.0f); };
    b.frame(draw);
    b.frame(draw);
    const auto drawn = image_rects(b);
    ASSERT_EQ(drawn.size(), 9u);
    // Eight halo copies around the icon, then the icon itself.
    const ui::Vec2 halo_offsets[] = {{-0.7f, 0.0f},  {0.7f, 0.0f},  {0.0f, -0.7f}, {0.0f, 0.7f},
                                     {-0.7f, -0.7f}, {0.7f, 0.7f},  {-0.7f, 0.7f}, {0.7f, -0.7f}};
    // Offsets are matched by index, so the order in which the copies are drawn is fixed as well as
    // their places.
    for (std::size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(drawn[i].second, halo);
      // Sums with 0.7 are not exact in float, hence the tolerance. The icon's own rectangle has
      // whole coordinates and is compared exactly.
      EXPECT_NEAR(drawn[i].first.min.x, c.top_left.x + halo_offsets[i].x, 1e-4f);
      EXPECT_NEAR(drawn[i].first.min.y, c.top_left.y + halo_offsets[i].y, 1e-4f);
    }
    // The dark icon has to come last, or the light copies would cover it.
    EXPECT_EQ(drawn[8].second, ink);
    EXPECT_EQ(drawn[8].first, ui::Rect::from_min_size(c.top_left, {20.0f, 20.0f}));
  }
}

TEST(Icons, Uri) {
  // The ending follows from the bytes and not from the name: 0x89 at the start gives .png, text
  // gives .svg.
  EXPECT_EQ(uri("tools-move", {0x89, 'P', 'N', 'G', 13}), "bytes://icons/tools-move.png");
  EXPECT_EQ(uri("x", {'<', 's'}), "bytes://icons/x.svg");
}

TEST(Icons, ButtonChromeByState) {
  ui::NullBackend b;
  // The theme is applied before the frame and the expected tokens come from the same kind; with
  // two different kinds the colours below would not match.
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
  // The first flag outranks the second: with both set the tint is the selection stroke, with the
  // second alone the strong text colour, and with neither the title colour. No pointer is moved in
  // this test, so the states come from the arguments.
  EXPECT_EQ(tints, (std::vector<ui::Color32>{t.selection_stroke, t.text_strong, t.title_text}));
}

}  // namespace
}  // namespace icons_test
}  // namespace corvanthel_ui::icons
