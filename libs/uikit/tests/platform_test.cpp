// Image loaders, textures, paint callbacks, plug-in hooks and screenshots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvanthel_base/panic.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/options.hpp"
#include "corvanthel_uikit/loaders.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "harness.hpp"

namespace corvanthel_uikit {
namespace {

using testing::root;

TEST(Textures, HandlesSendWholeImagesPatchesAndFrees) {
  NullBackend b;
  TextureId id;
  b.frame([&](Context& ctx) {
    TextureHandle h = ctx.load_texture("dots", ColorImage(4, 2, Color32::white()));
    id = h.id();
    h.set_partial({2, 1}, ColorImage(2, 1, Color32::black()));
    EXPECT_THROW(h.set_partial({3, 1}, ColorImage(2, 1)), corvanthel_base::Panic);
    // The last handle goes at the end of this scope: the texture is freed.
  });
  const TexturesDelta& d = b.last_output().textures_delta;
  std::vector<TextureId> set_ids;
  for (const auto& [tid, delta] : d.set) {
    if (tid == id) set_ids.push_back(tid);
  }
  ASSERT_EQ(set_ids.size(), 2u);
  ASSERT_EQ(d.free.size(), 1u);
  EXPECT_EQ(d.free[0], id);
  EXPECT_NE(id, kFontTexture);
  // The backend applied the patch before the free; a texture kept alive shows it.
  TextureHandle kept;
  b.frame([&](Context& ctx) {
    kept = ctx.load_texture("kept", ColorImage(4, 2, Color32::white()));
    kept.set_partial({2, 1}, ColorImage(2, 1, Color32::black()));
  });
  const ColorImage& img = *b.textures().at(kept.id());
  EXPECT_EQ(img.at(1, 1), Color32::white());
  EXPECT_EQ(img.at(2, 1), Color32::black());
  EXPECT_EQ(img.at(3, 0), Color32::white());
}

// A whole image is shared with the caller that keeps it, not copied; a patch is written into the
// backend's own copy, so that the caller's image and one held from an earlier frame keep their
// pixels, and the patches of later frames add to the earlier ones.
TEST(NullBackend, TexturesShareWholeImagesAndPatchCopiesOfTheirOwn) {
  NullBackend b;
  const ColorImage plain(4, 2, Color32::white());
  const auto white = std::make_shared<const ColorImage>(plain);
  TextureHandle h;
  b.frame([&](Context& ctx) { h = ctx.load_texture("shared", white); });
  EXPECT_EQ(b.textures().at(h.id()), white);
  const auto patch = [&](std::array<std::size_t, 2> at) {
    h.set_partial(at, ColorImage(1, 1, Color32::black()));
    b.frame([](Context&) {});
  };
  patch({2, 1});
  const std::shared_ptr<const ColorImage> held = b.textures().at(h.id());
  patch({0, 0});
  EXPECT_EQ(*white, plain);
  ColorImage once = plain;
  once.at(2, 1) = Color32::black();
  EXPECT_EQ(*held, once);
  ColorImage twice = once;
  twice.at(0, 0) = Color32::black();
  EXPECT_EQ(*b.textures().at(h.id()), twice);
  patch({3, 0});
  twice.at(3, 0) = Color32::black();
  EXPECT_EQ(*b.textures().at(h.id()), twice);
  EXPECT_EQ(*held, once);
}

// The null backend gives each output's lists back to the context for the next frame's shapes and
// descriptions: whatever the frames before held, in one layer or several, a frame's output holds
// its own and nothing else.
TEST(NullBackend, EachOutputHoldsItsOwnShapesAndDescriptionsOnly) {
  struct Frame {
    int background, window;  // rectangles painted on the background and on a window's layer
  };
  const Frame frames[] = {{3, 0}, {1, 0}, {0, 0}, {5, 2}, {2, 0}, {0, 4}, {4, 1}};
  const LayerId window{Order::Middle, Id::from("window")};
  NullBackend b;
  for (std::size_t f = 0; f < std::size(frames); ++f) {
    const Frame& k = frames[f];
    const auto fill = [f](int layer, int i) {
      return Color32::from_rgb(std::uint8_t(f), std::uint8_t(layer), std::uint8_t(i));
    };
    const auto label = [f](int i) {
      return "a description long enough to be held apart, frame " + std::to_string(f) +
             ", widget " + std::to_string(i);
    };
    const FullOutput& out = b.frame([&](Context& ctx) {
      for (int i = 0; i < k.background; ++i) {
        ctx.layer_painter(LayerId::background())
            .rect_filled(Rect::from_min_size({float(i), 0}, {1, 1}), {}, fill(0, i));
        ctx.describe({Id::from("widget").with(i), {}, label(i), true});
      }
      for (int i = 0; i < k.window; ++i)
        ctx.layer_painter(window).rect_filled(Rect::from_min_size({float(i), 5}, {1, 1}), {},
                                              fill(1, i));
    });
    std::vector<Color32> fills, expected_fills;
    for (const ClippedShape& c : out.shapes)
      if (const auto* r = std::get_if<shape::RectShape>(&c.shape.v)) fills.push_back(r->fill);
    for (int i = 0; i < k.background; ++i) expected_fills.push_back(fill(0, i));
    for (int i = 0; i < k.window; ++i) expected_fills.push_back(fill(1, i));
    EXPECT_EQ(out.shapes.size(), expected_fills.size()) << "frame " << f;
    EXPECT_EQ(fills, expected_fills) << "frame " << f;
    std::vector<std::string> labels, expected_labels;
    for (const AccessNode& n : out.platform_output.access_nodes) labels.push_back(n.label);
    for (int i = 0; i < k.background; ++i) expected_labels.push_back(label(i));
    EXPECT_EQ(labels, expected_labels) << "frame " << f;
  }
}

TEST(ImageLoaders, PngBytesBecomeAPremultipliedTexture) {
  NullBackend b;
  // A 2 × 1 RGBA image: opaque red and half-transparent white.
  auto img = corvanthel_codecs::Image::from_raw(2, 1, corvanthel_codecs::ChannelLayout::Rgba,
                                                corvanthel_codecs::SampleType::U8,
                                                {255, 0, 0, 255, 255, 255, 255, 128});
  ASSERT_TRUE(img.has_value());
  auto png = corvanthel_codecs::encode(*img, corvanthel_codecs::Format::Png,
                                       corvanthel_codecs::EncodeOptions{});
  ASSERT_TRUE(png.has_value());
  corvanthel_base::Expected<TexturePoll, UikitError> poll, missing, unknown;
  b.frame([&](Context& ctx) {
    install_image_loaders(ctx);
    install_image_loaders(ctx);  // once is enough
    ctx.include_bytes("bytes://icons/pixel.png", *png);
    ctx.include_bytes("bytes://icons/data.bin", {1, 2, 3});
    poll = ctx.try_load_texture("bytes://icons/pixel.png");
    missing = ctx.try_load_texture("bytes://icons/none.png");
    unknown = ctx.try_load_texture("bytes://icons/data.bin");
  });
  ASSERT_TRUE(poll.has_value()) << poll.error();
  EXPECT_EQ(poll->size, Vec2(2, 1));
  const ColorImage& tex = *b.textures().at(poll->id);
  EXPECT_EQ(tex.at(0, 0), Color32::from_rgb(255, 0, 0));
  EXPECT_EQ(tex.at(1, 0), Color32::from_rgba_premultiplied(128, 128, 128, 128));
  EXPECT_EQ(missing.error(), (UikitError{UikitErrorCode::NotFound,
                                         "no bytes registered for `bytes://icons/none.png`"}));
  EXPECT_EQ(unknown.error(), (UikitError{UikitErrorCode::NotFound,
                                         "no image loader takes `bytes://icons/data.bin`"}));
  // A second request is served from the cache: no new texture.
  b.frame([&](Context& ctx) {
    EXPECT_EQ(ctx.try_load_texture("bytes://icons/pixel.png")->id, poll->id);
  });
  EXPECT_TRUE(b.last_output().textures_delta.set.empty());
}

TEST(ImageLoaders, BytesRegisteredAfterAFailedLoadAreUsed) {
  NullBackend b;
  const std::string svg =
      R"(<svg viewBox="0 0 4 4"><rect width="4" height="4" fill="white"/></svg>)";
  const std::string uri = "bytes://icons/late.svg";
  corvanthel_base::Expected<TexturePoll, UikitError> before, before_sized, after, after_sized,
      other;
  b.frame([&](Context& ctx) {
    install_image_loaders(ctx);
    before = ctx.try_load_texture(uri);
    before_sized = ctx.try_load_texture(uri, std::array<std::size_t, 2>{8, 8});
    other = ctx.try_load_texture("bytes://icons/late.svg.png");
  });
  ASSERT_FALSE(before.has_value());
  ASSERT_FALSE(before_sized.has_value());
  b.frame([&](Context& ctx) {
    ctx.include_bytes(uri, std::vector<std::uint8_t>(svg.begin(), svg.end()));
    after = ctx.try_load_texture(uri);
    after_sized = ctx.try_load_texture(uri, std::array<std::size_t, 2>{8, 8});
    other = ctx.try_load_texture("bytes://icons/late.svg.png");
  });
  ASSERT_TRUE(after.has_value()) << after.error();
  ASSERT_TRUE(after_sized.has_value()) << after_sized.error();
  EXPECT_EQ(b.textures().at(after->id)->width(), 4u);
  EXPECT_EQ(b.textures().at(after_sized->id)->width(), 8u);
  // Another address that merely starts with the same text still has no bytes.
  EXPECT_EQ(other.error().message, "no bytes registered for `bytes://icons/late.svg.png`");
}

TEST(ImageLoaders, SvgIsRasterisedAtTheRequestedSize) {
  // The left half of a 24-unit square is filled; a stroke-only line is drawn across the bottom.
  const std::string svg =
      R"(<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
      R"(<!-- an icon --><rect x="0" y="0" width="12" height="24" fill="#ff0000"/>)"
      R"svg(<g transform="translate(12,0)"><path d="M0 0 h12 v12 h-12 z" fill="#0000ff" opacity="0.5"/></g>)svg"
      R"(</svg>)";
  for (std::size_t side : {24u, 48u}) {
    SCOPED_TRACE(side);
    auto img = rasterize_svg(svg, std::array<std::size_t, 2>{side, side});
    ASSERT_TRUE(img.has_value()) << img.error();
    ASSERT_EQ(img->width(), side);
    std::size_t h = side / 2;
    EXPECT_EQ(img->at(0, 0), Color32::from_rgb(255, 0, 0));
    EXPECT_EQ(img->at(h - 1, side - 1), Color32::from_rgb(255, 0, 0));
    EXPECT_EQ(img->at(h, side - 1), Color32::transparent());
    EXPECT_EQ(img->at(h + 1, 1), Color32::from_rgba_premultiplied(0, 0, 128, 128));
    EXPECT_EQ(img->at(side - 1, h), Color32::transparent());
  }
  EXPECT_FALSE(rasterize_svg("<html></html>", std::nullopt).has_value());
  EXPECT_FALSE(rasterize_svg(R"(<svg viewBox="0 0 0 0"></svg>)", std::nullopt).has_value());
}

TEST(ImageLoaders, SvgCirclesArcsAndStrokesCoverTheRightArea) {
  // A circle of radius 8 and an arc-built disc of radius 8: coverage sums to π r², less at most
  // the perimeter × 0.05 (the flattened outline lies up to 0.05 pixel inside the circle).
  const std::string circle =
      R"(<svg width="20" height="20"><circle cx="10" cy="10" r="8" fill="black"/></svg>)";
  const std::string arcs =
      R"(<svg width="20" height="20"><path d="M2 10 A8 8 0 0 1 18 10 A8 8 0 0 1 2 10 Z" fill="black"/></svg>)";
  const std::string stroke =
      R"(<svg width="20" height="20"><line x1="0" y1="10" x2="20" y2="10" stroke="black" stroke-width="4"/></svg>)";
  auto area = [](const ColorImage& img) {
    double a = 0;
    for (const Color32& c : img.pixels) a += c.a / 255.0;
    return a;
  };
  for (const std::string* s : {&circle, &arcs}) {
    auto img = rasterize_svg(*s, std::nullopt);
    ASSERT_TRUE(img.has_value());
    EXPECT_LE(area(*img), 3.14159265 * 64 + 0.01);
    EXPECT_GE(area(*img), 3.14159265 * 64 - 2 * 3.14159265 * 8 * 0.05);
  }
  // Dashes 5 on, 5 off along the same line: half of it, at twice the scale as well.
  const std::string dashed =
      R"(<svg width="20" height="20" viewBox="0 0 20 20"><line x1="0" y1="10" x2="20" y2="10" stroke="black")"
      R"( stroke-width="4" stroke-dasharray="5"/></svg>)";
  auto dash = rasterize_svg(dashed, std::nullopt);
  ASSERT_TRUE(dash.has_value());
  EXPECT_NEAR(area(*dash), 40.0, 0.01);
  EXPECT_EQ(dash->at(2, 10).a, 255);
  EXPECT_EQ(dash->at(7, 10).a, 0);
  auto dash2 = rasterize_svg(dashed, std::array<std::size_t, 2>{40, 40});
  ASSERT_TRUE(dash2.has_value());
  EXPECT_NEAR(area(*dash2), 160.0, 0.02);
  EXPECT_EQ(dash2->at(12, 20).a, 0);
  auto line = rasterize_svg(stroke, std::nullopt);
  ASSERT_TRUE(line.has_value());
  EXPECT_NEAR(area(*line), 80.0, 0.01);
  EXPECT_EQ(line->at(5, 9).a, 255);
  EXPECT_EQ(line->at(5, 12).a, 0);
}

TEST(Widgets, ImageFromUriUsesTheLoaderAtThePixelSize) {
  NullBackend b(Vec2{200, 100}, 2.0f);
  const std::string svg =
      R"(<svg viewBox="0 0 10 10"><rect width="10" height="10" fill="white"/></svg>)";
  std::optional<Image> img;
  b.frame([&](Context& ctx) {
    install_image_loaders(ctx);
    ctx.include_bytes("bytes://icons/square.svg",
                      std::vector<std::uint8_t>(svg.begin(), svg.end()));
    img = Image::from_uri(ctx, "bytes://icons/square.svg", {16, 16});
    root(ctx, ctx.screen_rect(),
         [&](Ui& ui) { ui.add(img->with_tint(Color32::from_rgb(255, 0, 0))); });
  });
  ASSERT_TRUE(img.has_value());
  // 16 points at 2 pixels per point: a 32-pixel texture, drawn tinted red.
  EXPECT_EQ(b.textures().at(img->texture)->width(), 32u);
  ColorImage shot = b.render();
  EXPECT_EQ(shot.at(10, 10), Color32::from_rgb(255, 0, 0));
  EXPECT_EQ(shot.at(40, 40), Color32::black());
}

struct Recorder : Plugin {
  std::vector<std::string>* log;
  explicit Recorder(std::vector<std::string>* l) : log(l) {}
  std::string debug_name() const override { return "recorder"; }
  void input_hook(Context&, RawInput& input) override {
    log->push_back("input");
    // The raw input hook may rewrite input: it swallows every typed "x".
    std::erase_if(input.events, [](const Event& e) {
      auto* t = std::get_if<event::Text>(&e);
      return t && t->text == "x";
    });
  }
  void on_begin_frame(Context&) override { log->push_back("begin"); }
  void on_end_frame(Context&) override { log->push_back("end"); }
  void output_hook(Context& ctx, FullOutput& out) override {
    log->push_back("output " + std::to_string(out.shapes.size()));
    ctx.request_repaint();
  }
};

TEST(Plugins, HooksRunInOrderAndMayChangeInputAndOutput) {
  NullBackend b;
  std::vector<std::string> log;
  EXPECT_TRUE(b.ctx().add_plugin(std::make_shared<Recorder>(&log)));
  EXPECT_FALSE(b.ctx().add_plugin(std::make_shared<Recorder>(&log)));
  EXPECT_TRUE(b.ctx().has_plugin<Recorder>());
  std::vector<std::string> texts;
  b.text("x");
  b.text("y");
  const FullOutput& out = b.frame([&](Context& ctx) {
    log.push_back("ui");
    for (const Event& e : ctx.input().events) {
      if (auto* t = std::get_if<event::Text>(&e)) texts.push_back(t->text);
    }
    ctx.layer_painter(LayerId::background()).rect_filled({{0, 0}, {1, 1}}, {}, Color32::white());
  });
  EXPECT_EQ(log, (std::vector<std::string>{"input", "begin", "ui", "end", "output 1"}));
  EXPECT_EQ(texts, std::vector<std::string>{"y"});
  EXPECT_EQ(out.repaint_after, 0.0);  // asked for by the output hook
  bool called =
      b.ctx().with_plugin<Recorder>([](Recorder& r) { EXPECT_EQ(r.debug_name(), "recorder"); });
  EXPECT_TRUE(called);
}

struct Canvas {
  int prepared = 0;
};

struct CanvasCallback : PaintCallback {
  int frame;
  explicit CanvasCallback(int f) : frame(f) {}
  void prepare(const PaintCallbackInfo&, CallbackResources& res, void*) override {
    Canvas* c = res.get<Canvas>();
    if (!c) c = &res.insert(std::make_shared<Canvas>());
    c->prepared += frame;
  }
  void paint(const PaintCallbackInfo&, const CallbackResources&, void*) override {}
};

TEST(PaintCallbacks, AreTheirOwnPrimitiveAndShareTypedResources) {
  NullBackend b;
  CallbackResources resources;
  for (int f = 1; f <= 2; ++f) {
    b.frame([&](Context& ctx) {
      Painter p = ctx.layer_painter(LayerId::background());
      p.rect_filled({{0, 0}, {10, 10}}, {}, Color32::white());
      p.add_callback({{20, 20}, {60, 60}}, std::make_shared<CanvasCallback>(f));
      p.rect_filled({{0, 0}, {10, 10}}, {}, Color32::white());
    });
    const auto& prims = b.last_primitives();
    ASSERT_EQ(prims.size(), 3u);
    const auto* cb = std::get_if<CallbackPrimitive>(&prims[1].primitive);
    ASSERT_NE(cb, nullptr);
    EXPECT_EQ(cb->rect, Rect({20, 20}, {60, 60}));
    std::unique_lock lock(resources.lock);
    cb->callback->prepare({cb->rect, prims[1].clip_rect, 1.0f, {800, 600}}, resources, nullptr);
  }
  ASSERT_NE(resources.get<Canvas>(), nullptr);
  EXPECT_EQ(resources.get<Canvas>()->prepared, 3);
}

TEST(Screenshot, ArrivesAsAnInputEventOfTheRenderedFrame) {
  NullBackend b(Vec2{40, 30}, 1.0f);
  std::shared_ptr<const ColorImage> shot;
  auto ui_fn = [&](Context& ctx) {
    for (const Event& e : ctx.input().events) {
      if (auto* s = std::get_if<event::Screenshot>(&e)) shot = s->image;
    }
    ctx.layer_painter(LayerId::background())
        .rect_filled({{10, 10}, {20, 20}}, {}, Color32::from_rgb(0, 255, 0));
  };
  b.frame([&](Context& ctx) {
    ui_fn(ctx);
    ctx.send_viewport_cmd({ViewportCommand::Kind::Screenshot, {}, false});
  });
  EXPECT_EQ(shot, nullptr);
  b.frame(ui_fn);
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->width(), 40u);
  EXPECT_EQ(shot->at(15, 15), Color32::from_rgb(0, 255, 0));
  EXPECT_EQ(shot->at(5, 5), Color32::black());
}

}  // namespace
}  // namespace corvanthel_uikit

namespace corvanthel_uikit {
namespace {

// An output hook that adds a fallback font to every family when a frame drew characters that
// no installed font has, the way the interface's CJK fallback works.
struct FallbackAdder : Plugin {
  std::string path;
  int added = 0;
  explicit FallbackAdder(std::string p) : path(std::move(p)) {}
  std::string debug_name() const override { return "fallback-adder"; }
  void output_hook(Context& ctx, FullOutput& out) override {
    // The test draws one Han text: is its first ideograph (U+6F22) drawable?
    bool han_drawn = false;
    for (const ClippedShape& cs : out.shapes) {
      auto* t = std::get_if<shape::TextShape>(&cs.shape.v);
      han_drawn |= t && t->galley->text.find("\xE6\xBC\xA2") != std::string::npos;
    }
    if (!han_drawn || ctx.fonts()->has_glyph({12.0f, FontFamily::proportional()}, U'\u6F22'))
      return;
    FontDefinitions defs = ctx.font_definitions();
    auto data = FontData::from_file(path);
    if (!data) return;
    data->tweak.y_offset_factor = 0.1f;
    defs.font_data["system-cjk-0"] = *data;
    for (auto& [family, names] : defs.families) names.push_back("system-cjk-0");
    ctx.set_fonts(std::move(defs));
    ++added;
    ctx.request_repaint();
  }
};

TEST(Plugins, OutputHookCanAddAFallbackFontForTheNextFrame) {
  const std::string cjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  if (!FontData::from_file(cjk)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  NullBackend b;
  auto plugin = std::make_shared<FallbackAdder>(cjk);
  b.ctx().add_plugin(plugin);
  std::shared_ptr<const Galley> g;
  auto ui_fn = [&](Context& ctx) {
    root(ctx, ctx.screen_rect(), [&](Ui& ui) {
      const std::string text = "A\xE6\xBC\xA2\xE5\xAD\x97";  // A漢字
      g = ctx.layout(text, ui.text_style_font(TextStyle::Body), ui.visuals().text_color());
      ui.label(text);
    });
  };
  const FullOutput& first = b.frame(ui_fn);
  EXPECT_EQ(first.repaint_after, 0.0);
  EXPECT_EQ(plugin->added, 1);
  // This frame's galley was laid out before the font came: its Han glyphs come from no CJK face.
  float before = g->rows[0].stops.back().second;
  b.frame(ui_fn);
  EXPECT_EQ(plugin->added, 1);  // every character now has a glyph
  float after = g->rows[0].stops.back().second;
  EXPECT_NE(before, after);
  // The two Han characters are full-width at the 14-point body size.
  const Row& row = g->rows[0];
  EXPECT_NEAR(row.stops[2].second - row.stops[1].second, 14.0f, 1e-3);
  // The new atlas went out with that frame, whole.
  bool atlas_sent = false;
  for (const auto& [id, d] : b.last_output().textures_delta.set)
    atlas_sent |= id == kFontTexture && !d.pos;
  EXPECT_TRUE(atlas_sent);
}

}  // namespace
}  // namespace corvanthel_uikit

namespace {

// A 2 × 2 texture drawn over 8 × 8 pixels with texture coordinates 0..2: repeated, each texel
// covers 2 pixels and the pattern shows twice; clamped, the far half takes the edge texels.
TEST(NullBackend, RepeatingTexturesTileOutsideTheUnitSquare) {
  using namespace corvanthel_uikit;
  const Color32 a = Color32::from_rgb(255, 0, 0), b = Color32::from_rgb(0, 0, 255);
  for (TextureWrap wrap : {TextureWrap::Repeat, TextureWrap::ClampToEdge}) {
    NullBackend backend({8, 8});
    ColorImage tile(2, 2);
    tile.at(0, 0) = a, tile.at(1, 0) = b, tile.at(0, 1) = b, tile.at(1, 1) = a;
    TextureHandle handle;
    backend.frame([&](Context& ctx) {
      handle =
          ctx.load_texture("tile", tile, {TextureFilter::Nearest, TextureFilter::Nearest, wrap});
      ctx.layer_painter(LayerId::background())
          .image(handle.id(), Rect::from_min_size({}, {8, 8}), Rect::from_min_max({0, 0}, {2, 2}),
                 Color32::white());
    });
    ColorImage img = backend.render();
    EXPECT_EQ(img.at(0, 0), a);
    EXPECT_EQ(img.at(2, 0), b);
    EXPECT_EQ(img.at(3, 3), a);
    EXPECT_EQ(img.at(4, 0), wrap == TextureWrap::Repeat ? a : b);
    EXPECT_EQ(img.at(4, 2), wrap == TextureWrap::Repeat ? b : a);
    EXPECT_EQ(img.at(6, 2), a);
  }
}

}  // namespace
