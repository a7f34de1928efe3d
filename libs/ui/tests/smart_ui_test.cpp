// Smart object rows of the Layers panel: the filter rows' order, texts and eyes, the reopened
// dialog with the stored parameters, the confirmation that stores them back, and the thumbnail
// badge of smart objects only.
#include "corvanthel_ui/smart_ui.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/filter_dialog.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_uikit/loaders.hpp"
#include "widget_fixture.hpp"

namespace smart_ui_test {
namespace {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
namespace smart = corvanthel_ui::smart_ui;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_doc::SmartFilter;
using app_fixture::parse;

// By default the filter is visible and has an empty object as its parameters, so a test spells out
// only what it is about.
SmartFilter filter_of(std::string command, json::Value params = json::Object{},
                      bool visible = true) {
  SmartFilter f;
  f.command = std::move(command);
  f.params = std::move(params);
  f.visible = visible;
  return f;
}

// Filters keep the order given, and their position here is the index that commands carry. The
// panel lists them the other way round.
Layer smart_layer(std::vector<SmartFilter> filters, bool enabled = true) {
  LayerContent::Smart s;
  s.smart_filters = std::move(filters);
  s.filters_enabled = enabled;
  return Layer("Object", LayerContent(std::move(s)));
}

TEST(SmartRows, FilterLabels) {
  struct Case {
    SmartFilter filter;
    const char* label;
  };
  // A known command shows its title, and one without a title shows the part after its last dot, or
  // the whole text if there is no dot. A kept filter uses its stored name without the trailing
  // dots, whether three full stops or one ellipsis character. A name that is absent or not a
  // string, such as 3, gives the generic label.
  const Case cases[] = {
      {filter_of("filter.blur.gaussianBlur"), "Gaussian Blur"},
      {filter_of("psd.unsupportedFilter", parse(R"({"name": "Oil Paint..."})")),
       "Oil Paint (kept, not editable)"},
      {filter_of("psd.unsupportedFilter", parse(R"({"name": "Liquify\u2026"})")),
       "Liquify (kept, not editable)"},
      {filter_of("psd.unsupportedFilter"), "Duruzuvaz filter (kept, not editable)"},
      {filter_of("psd.unsupportedFilter", parse(R"({"name": 3})")),
       "Duruzuvaz filter (kept, not editable)"},
      {filter_of("plugin.someVendor.glowEdges"), "glowEdges"},
      {filter_of("nodots"), "nodots"},
  };
  for (const Case& c : cases) EXPECT_EQ(smart::filter_label(c.filter), c.label) << c.label;
}

// The rows of one layer drawn alone; the texts, their x positions and what the clicks sent.
struct SmartRows {
  app_fixture::Harness h;
  // One filter of each kind the rows treat differently: index 0 is visible and has a dialog, index
  // 1 is hidden, and index 2 is visible but cannot be edited.
  Layer layer = smart_layer({filter_of("filter.blur.gaussianBlur"),
                             filter_of("filter.noise.addNoise", json::Object{}, false),
                             filter_of("psd.unsupportedFilter")});
  std::size_t depth = 0;
  smart::Commands sent;
  // The eyes are drawn as images and counted that way, so the loaders must be in place before the
  // first frame.
  SmartRows() { uik::install_image_loaders(h.backend.ctx()); }
  uik::NullBackend::UiFn draw() {
    return widget_fixture::in_region({{0, 0}, {300, 200}}, [this](uik::Ui& ui) {
      // With no gap between rows, row n starts at exactly n × kFilterRowHeight, which the click
      // positions in the tests rely on.
      ui.spacing_mut().item_spacing.y = 0.0f;
      smart::filter_rows(h.app, ui, layer, depth, sent);
    });
  }
  // Draws a new frame on each call, so changes to layer or depth show up in the result.
  std::vector<std::pair<std::string, uik::Vec2>> texts() {
    h.backend.frame(draw());
    return widget_fixture::texts(h.backend.last_output());
  }
};

TEST(SmartRows, HeaderThenNewestFirstWithTheirEyes) {
  SmartRows r;
  const auto texts = r.texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].first, "Smart Filters");
  EXPECT_EQ(texts[1].first, "Duruzuvaz filter (kept, not editable)");
  EXPECT_EQ(texts[3].first, "Gaussian Blur");
  // Text at depth × 14 + 64, filter rows 16 further.
  EXPECT_FLOAT_EQ(texts[0].second.x, 64.0f);
  EXPECT_FLOAT_EQ(texts[1].second.x, 80.0f);
  // At depth 2 the row's text starts at 2 × 14 + 64 + 16 = 108. The depth stays at 2 for the
  // clicks below, which still find the eyes at x 7 and 15, so the eye column is not indented with
  // the text.
  r.depth = 2;
  EXPECT_FLOAT_EQ(r.texts()[2].second.x, 108.0f);
  // Eyes: the header's and the two visible filters' (the hidden one has none).
  r.h.backend.frame(r.draw());
  EXPECT_EQ(widget_fixture::image_rects(r.h.backend.last_output()).size(), 3u);
  struct Case {
    std::size_t row;
    float x;
    std::optional<std::pair<std::string, json::Value>> want;
  };
  const std::uint64_t id = r.layer.id.value;
  // Row 0 is the header and the filters follow newest first, so with three filters the index is 3
  // minus the row: row 1 sends index 2 and row 3 sends index 0.
  const Case cases[] = {
      {0, 15, std::pair{std::string("layer.smartFilter.disableSmartFilters"),
                        json::Value(json::Object{{"layer", id}})}},
      {1, 15, std::pair{std::string("layer.smartFilter.setVisible"),
                        json::Value(json::Object{{"layer", id}, {"index", 2u}})}},
      {3, 7, std::pair{std::string("layer.smartFilter.setVisible"),
                       json::Value(json::Object{{"layer", id}, {"index", 0u}})}},
      {2, 40, std::nullopt},  // a single click on a row does nothing
  };
  for (const Case& c : cases) {
    r.sent.clear();
    // Lets enough time pass that this click is not paired with the previous one as a double click.
    r.h.backend.advance_time(1.0);
    r.h.backend.click({c.x, float(c.row) * smart::kFilterRowHeight + 11.0f}, r.draw());
    if (c.want) {
      ASSERT_EQ(r.sent.size(), 1u) << c.row;
      EXPECT_EQ(r.sent[0], *c.want) << c.row;
    } else {
      EXPECT_TRUE(r.sent.empty()) << c.row;
    }
  }
  // A double click reopens a filter's dialog only when its command has one.
  const auto double_click = [&](std::size_t row) {
    // Time moves on only before the pair, not between its two clicks, so they count as one double
    // click separate from earlier ones.
    r.h.backend.advance_time(1.0);
    const uik::Vec2 at{120.0f, float(row) * smart::kFilterRowHeight + 11.0f};
    r.h.backend.click(at, r.draw());
    r.h.backend.click(at, r.draw());
  };
  // Row 1 is the kept filter, which has no dialog. It goes first so that the empty list proves
  // nothing opened; row 3 is the blur, which has one.
  double_click(1);
  EXPECT_TRUE(r.h.app.ui_state.dialogs.empty());
  double_click(3);
  ASSERT_EQ(r.h.app.ui_state.dialogs.size(), 1u);
  EXPECT_EQ(*r.h.app.ui_state.dialogs[0].fields.find("__smartFilter"),
            (json::Value(json::Object{{"layer", id}, {"index", 0u}})));
  // No filters, or no smart object: no rows.
  r.layer = smart_layer({});
  EXPECT_TRUE(r.texts().empty());
  // The count includes the header, so a smart object without filters takes up no rows at all.
  EXPECT_EQ(smart::filter_row_count(r.layer), 0u);
  r.layer = Layer("Group", LayerContent::group());
  EXPECT_TRUE(r.texts().empty());
}

TEST(SmartRows, ConfirmCommandOnlyRedirectsSmartFilterDialogs) {
  const json::Value params = parse(R"({"radius": 4})");
  struct Case {
    const char* form;
    const char* id;
    json::Value want;
  };
  // The mere presence of __smartFilter redirects the command. A missing index, or a value that is
  // not an object, is passed on as null and not replaced by a default. Without the key, the
  // command and parameters come back unchanged.
  const Case cases[] = {
      {R"({"__smartFilter": {"layer": 7, "index": 1}})", "layer.smartFilter.setParams",
       parse(R"({"layer": 7, "index": 1, "params": {"radius": 4}})")},
      {R"({"__smartFilter": {"layer": 7}})", "layer.smartFilter.setParams",
       parse(R"({"layer": 7, "index": null, "params": {"radius": 4}})")},
      {R"({"__smartFilter": "x"})", "layer.smartFilter.setParams",
       parse(R"({"layer": null, "index": null, "params": {"radius": 4}})")},
      {R"({"__command": "filter.blur.gaussianBlur"})", "filter.blur.gaussianBlur", params},
  };
  for (const Case& c : cases) {
    const auto [id, sent] =
        smart::confirm_command(parse(c.form).as_object(), "filter.blur.gaussianBlur", params);
    EXPECT_EQ(id, c.id) << c.form;
    EXPECT_EQ(sent, c.want) << c.form;
  }
}

TEST(SmartRows, AReopenedDialogCarriesTheStoredParametersAndStoresThemBack) {
  app_fixture::Harness h;
  h.add_document("doc");
  // Checked first, so that a blur without a dialog is reported here and not as a failure of
  // open_editor.
  ASSERT_TRUE(corvanthel_ui::filter_dialog::has_dialog("filter.blur.gaussianBlur"));
  const Layer layer =
      smart_layer({filter_of("psd.unsupportedFilter"),
                   filter_of("filter.blur.gaussianBlur", parse(R"({"radius": 7.5, "extra": 1})"))});
  // A filter without a dialog, or past the list, opens nothing.
  smart::open_editor(h.app, layer.id, layer, 0);
  // The list holds two filters, so index 5 is past its end and must be ignored without reading it.
  smart::open_editor(h.app, layer.id, layer, 5);
  EXPECT_TRUE(h.app.ui_state.dialogs.empty());
  smart::open_editor(h.app, layer.id, layer, 1);
  ASSERT_EQ(h.app.ui_state.dialogs.size(), 1u);
  // A reference into the open dialog, so it is read only before the confirmation, which may close
  // that dialog.
  const json::Object& form = h.app.ui_state.dialogs[0].fields;
  EXPECT_FALSE(form.contains("__preview"));
  EXPECT_EQ(*form.find("__smartFilter"),
            (json::Value(json::Object{{"layer", layer.id.value}, {"index", 1u}})));
  ASSERT_TRUE(form.contains("radius"));
  EXPECT_EQ(*form.find("radius"), json::Value(7.5));
  // The form takes over only parameters the dialog knows; the stored extra is left out of it.
  EXPECT_FALSE(form.contains("extra"));
  // Confirming sends the stored-parameters command, never the filter itself.
  std::vector<std::pair<std::string, json::Value>> ran;
  // Installed after the dialog is opened, so the log holds only what the confirmation sends.
  h.app.command_hook = [&](std::string_view id, const json::Value& p) {
    ran.emplace_back(std::string(id), p);
  };
  (void)corvanthel_ui::dialogs::confirm(h.app, h.app.ui_state.dialogs[0].id);
  ASSERT_FALSE(ran.empty());
  // Only the first command is pinned down; further ones may follow it.
  EXPECT_EQ(ran[0].first, "layer.smartFilter.setParams");
  EXPECT_EQ(*ran[0].second.find("layer"), json::Value(layer.id.value));
  EXPECT_EQ(*ran[0].second.find("index"), json::Value(1u));
  EXPECT_EQ(*ran[0].second.find("params")->find("radius"), json::Value(7.5));
}

TEST(SmartRows, TheBadgeIsForSmartObjectsOnly) {
  widget_fixture::Backend b;
  uik::install_image_loaders(b.ctx());
  const uik::Rect tile{{10, 10}, {42, 42}};
  // The smart object has no filters, which shows that the badge depends on the layer's kind and
  // not on its filters.
  const std::pair<Layer, std::size_t> cases[] = {
      {smart_layer({}), 1}, {Layer("Group", LayerContent::group()), 0}};
  for (const auto& [layer, icons] : cases) {
    const auto draw = widget_fixture::in_region(
        {{0, 0}, {100, 100}}, [&](uik::Ui& ui) { smart::thumb_badge(ui, layer, tile); });
    b.frame(draw);
    b.frame(draw);
    const auto drawn = widget_fixture::image_rects(b.last_output());
    ASSERT_EQ(drawn.size(), icons) << layer.name;
    // The icon sits in the 11-point square overhanging the tile's corner by 2 points.
    if (icons == 1) {
      // The square runs from 42 - 9 = 33 to 33 + 11 = 44, 2 points past the tile's corner at 42,
      // so its centre is at 38.5 on both axes.
      EXPECT_NEAR(drawn[0].center().x, 42.0f - 9.0f + 5.5f, 0.6f);
      EXPECT_NEAR(drawn[0].center().y, 42.0f - 9.0f + 5.5f, 0.6f);
    }
  }
}

}  // namespace
}  // namespace smart_ui_test
