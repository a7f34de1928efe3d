// The channel commands: listing and targeting, alpha channels, Save and Load Selection, quick
// mask, channel options and visibility.
#include <gtest/gtest.h>

#include "corvanthel_algo/selection.hpp"
#include "fixture.hpp"
#include "select/channel_cmds.hpp"
#include "corvanthel_doc/document.hpp"

namespace corvanthel_engine {
namespace channel_cmds_test {
namespace {

using namespace testing;
using channel_cmds::ViewTarget;

// Drives the channel commands by id with JSON parameters against an in-memory Session, then checks
// the returned JSON, the document's channels, the view target and the undo history. Tests on this
// fixture start with one small document, and gtest builds a fresh fixture for each test, so
// nothing carries over between them. Inside a test the steps share that one session, so their
// order matters: a channel made or targeted early is what later steps index. Where commands can't
// easily produce a starting state, a test copies the Document, edits the copy and swaps it in
// through replace_doc. ChannelTableTest, outside the fixture, checks only the static command
// table.
class ChannelCmdsTest : public ::testing::Test {
 protected:
  Session s;
  void SetUp() override { s.add_document(small_document(), std::nullopt); }
  // Looks up the active document on each call, so it follows document.activate and commands that
  // open another document. It dereferences without a check, so a document must be open.
  DocState& state() { return *s.active_doc(); }
  // Refers into the current Document. Fetch it again after a command, because an edit swaps in a
  // different Document and an older reference would not show the change.
  const Document& doc() { return *state().doc; }
  // Each name is followed by a semicolon, so two channels read "Red copy;RGB copy;" and an empty
  // string means there are no channels.
  std::string names() {
    std::string out;
    for (const auto& c : doc().channels) out += c.name + ";";
    return out;
  }
  // The index is not checked, so the channel must already exist.
  float channel_at(std::size_t i, std::int32_t x, std::int32_t y) {
    return value_at(doc().channels[i].surface, x, y);
  }
  // Runs channel.list anew and serialises one top-level member, which lets a test compare one part
  // of the listing. The key must be present, since the result of find is dereferenced.
  std::string listing_key(const char* key) {
    return json::write_compact(*run(s, "channel.list").find(key));
  }
};

// The channel family's 26 rows as published: order, labels, menus, shortcuts and the mutating
// flag.
TEST(ChannelTableTest, RowsInTableOrder) {
  // A null menu or shortcut means the command has none; the loop below turns it into an empty list
  // or nullopt before comparing.
  const struct Row {
    const char* id;
    const char* label;
    const char* menu;
    const char* shortcut;
    bool mutating;
  } rows[] = {
      {"select.saveSelection", "Save Selection…", "Select", nullptr, true},
      {"select.loadSelection", "Load Selection…", "Select", nullptr, true},
      {"select.editInQuickMaskMode", "Edit in Quick Mask Mode", "Select", "Q", true},
      {"image.applyImage", "Apply Image…", "Image", nullptr, true},
      {"image.calculations", "Calculations…", "Image", nullptr, true},
      {"channel.new", "New Channel…", nullptr, nullptr, true},
      {"channel.newSpot", "New Spot Channel…", nullptr, nullptr, true},
      {"channel.duplicate", "Duplicate Channel…", nullptr, nullptr, true},
      {"channel.delete", "Delete Channel", nullptr, nullptr, true},
      {"channel.rename", "Rename Channel", nullptr, nullptr, true},
      {"channel.move", "Reorder Channel", nullptr, nullptr, true},
      {"channel.target", "Target Channel", nullptr, nullptr, true},
      {"channel.setVisible", "Channel Visibility", nullptr, nullptr, true},
      {"channel.options", "Channel Options…", nullptr, nullptr, true},
      {"channel.mergeSpot", "Merge Spot Channel", nullptr, nullptr, true},
      {"channel.split", "Split Channels", nullptr, nullptr, true},
      {"channel.merge", "Merge Channels…", nullptr, nullptr, true},
      {"channel.list", "Channels", nullptr, nullptr, false},
      {"channel.target.composite", "Target Composite Channel", nullptr, "Cmd+2", true},
      {"channel.target.slot3", "Target Channel 3", nullptr, "Cmd+3", true},
      {"channel.target.slot4", "Target Channel 4", nullptr, "Cmd+4", true},
      {"channel.target.slot5", "Target Channel 5", nullptr, "Cmd+5", true},
      {"channel.target.slot6", "Target Channel 6", nullptr, "Cmd+6", true},
      {"channel.target.slot7", "Target Channel 7", nullptr, "Cmd+7", true},
      {"channel.target.slot8", "Target Channel 8", nullptr, "Cmd+8", true},
      {"channel.target.slot9", "Target Channel 9", nullptr, "Cmd+9", true},
  };
  const auto specs = channel_cmds::specs();
  // This has to stop the test on a mismatch, because the loop indexes rows by the position in
  // specs and would run past the array if specs were longer.
  ASSERT_EQ(specs.size(), std::size(rows));
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const Row& row = rows[i];
    const CommandSpec& spec = specs[i];
    // Reports the position, not the id, because the id is the very thing that may differ here; the
    // later checks can name the row.
    EXPECT_EQ(spec.id, row.id) << i;
    EXPECT_EQ(spec.label, row.label) << row.id;
    // Copied into a vector so that it can be compared with a list of one menu name or none.
    const std::vector<std::string_view> menu(spec.menu.begin(), spec.menu.end());
    EXPECT_EQ(menu,
              row.menu ? std::vector<std::string_view>{row.menu} : std::vector<std::string_view>{})
        << row.id;
    EXPECT_EQ(spec.shortcut,
              row.shortcut ? std::optional<std::string_view>(row.shortcut) : std::nullopt)
        << row.id;
    EXPECT_EQ(spec.mutating, row.mutating) << row.id;
  }
}

TEST_F(ChannelCmdsTest, ListingOfAFreshDocument) {
  // The whole listing is compared as compact text, so key order and number formatting count too.
  // Keys come out in alphabetical order.
  EXPECT_EQ(
      json::write_compact(run(s, "channel.list")),
      R"({"alpha":[],"colors":[{"name":"Red","visible":true},{"name":"Green","visible":true},{"name":"Blue","visible":true}],"composite":"RGB","compositeVisible":true,"layerMask":null,"quickMask":null,"target":{"kind":"composite"}})");
  // Opacity is given in percent and stored as a fraction: 50 becomes 0.5.
  run(s, "channel.new", R"({"opacity":50})");
  EXPECT_EQ(
      listing_key("alpha"),
      R"([{"color":[1.0,0.0,0.0],"index":0,"indicates":"maskedAreas","name":"Alpha 1","opacity":0.5,"spot":null,"visible":true}])");
  // A new channel becomes the target, and targeting an alpha channel hides the colour channels,
  // hence the false below.
  EXPECT_EQ(listing_key("target"), R"({"index":0,"kind":"alpha"})");
  EXPECT_EQ(listing_key("compositeVisible"), "false");
}

TEST_F(ChannelCmdsTest, EnabledRules) {
  const struct {
    const char* id;
    const char* reason;
  } refused[] = {
      {"channel.delete", "the document has no alpha channels"},
      {"channel.rename", "the document has no alpha channels"},
      {"channel.move", "the document has no alpha channels"},
      {"select.saveSelection", "no selection"},
      {"channel.target.slot6", "no channel for \u23186"},
  };
  for (const auto& r : refused)
    EXPECT_EQ(run_error(s, r.id, "{}"),
              std::string("command `") + r.id + "` is not available right now: " + r.reason);
  // With no document open the reason is the same for all four commands, even for channel.delete,
  // which otherwise complains about missing alpha channels. The reason is asked for directly,
  // without running the command.
  Session empty;
  for (const char* id :
       {"channel.list", "channel.target.slot3", "select.saveSelection", "channel.delete"})
    EXPECT_EQ(empty.disabled_reason_with(id, json::Value{}), "no document open") << id;
}

TEST_F(ChannelCmdsTest, TargetCommands) {
  run(s, "channel.new");
  run(s, "channel.new");
  // Marks the present state as saved, so that the dirty() check after the loop shows that
  // targeting does not count as an edit, although the table flags these commands as mutating.
  state().saved_revision = state().revision;
  // The cases run in order on one session. Names match whatever their case ("RED", "rgb"), and the
  // bare {} follows a case that targets Alpha 2, so landing on the composite shows that a missing
  // channel means composite and not "leave as is". A default ViewTarget is the composite.
  const struct {
    const char* id;
    const char* params;
    ViewTarget want;
  } cases[] = {
      {"channel.target", R"({"channel":"RED"})", {ViewTarget::Kind::Color, 0}},
      {"channel.target", R"({"channel":"rgb"})", {}},
      {"channel.target", R"({"channel":"Alpha 2"})", {ViewTarget::Kind::Alpha, 1}},
      {"channel.target", "{}", {}},
      {"channel.target.slot5", "{}", {ViewTarget::Kind::Color, 2}},
      {"channel.target.slot7", "{}", {ViewTarget::Kind::Alpha, 1}},
      {"channel.target.composite", "{}", {}},
  };
  for (const auto& c : cases) {
    run(s, c.id, c.params);
    EXPECT_EQ(state().channel_view.target, c.want) << c.id << " " << c.params;
  }
  EXPECT_FALSE(state().dirty());
  const std::string refusal =
      "invalid parameters for `channel.target`: `channel` must be \"composite\", a colour "
      "channel name or an alpha channel";
  // Each value fails for its own reason: a source that can't be targeted, a colour index past the
  // end, alpha index 2 when only 0 and 1 exist, the quick mask outside its mode, and a value of
  // the wrong type. All share one message.
  for (const char* bad : {R"({"channel":"Selection"})", R"({"channel":{"color":5}})",
                          R"({"channel":2})", R"({"channel":"quickMask"})", R"({"channel":true})"})
    EXPECT_EQ(run_error(s, "channel.target", bad), refusal) << bad;
  // Slot 8 would be alpha index 8 - 6 = 2, one past the two channels made above.
  EXPECT_EQ(run_error(s, "channel.target.slot8"),
            "command `channel.target.slot8` is not available right now: no "
            "channel for \u23188");
}

TEST_F(ChannelCmdsTest, NewChannelNamesAndOptions) {
  // Builds the starting channels by hand, since the test needs a lower-case "alpha 2" beside
  // "Alpha 1".
  auto with = std::make_shared<Document>(doc());
  corvanthel_doc::AlphaChannel a{
      "Alpha 1",    Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false}),
      std::nullopt, corvanthel_color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1},
      0.5f,         corvanthel_doc::ColorIndicates::MaskedAreas};
  with->channels.push_back(a);
  // The same struct is pushed twice under different names; push_back copies, so the first entry
  // keeps "Alpha 1".
  a.name = "alpha 2";
  with->channels.push_back(a);
  state().replace_doc(with, state().active_layer());
  // Bad values fall back or clamp and do not fail the command: opacity 250 becomes 1.0, the
  // unknown indication becomes masked areas, and the last two hex digits of the colour leave its
  // RGB unaffected.
  EXPECT_EQ(json::write_compact(
                run(s, "channel.new",
                    R"({"fill":"White","opacity":250,"indicates":"bogus","color":"#00ff0080"})")),
            R"({"channel":2})");
  // Used only up to the next command, which replaces the document it points into.
  const auto& c = doc().channels[2];
  // The automatic name is neither channel count plus one, which would give "Alpha 3", nor blocked
  // by "alpha 2": the comparison with existing names is case-sensitive.
  EXPECT_EQ(c.name, "Alpha 2");
  EXPECT_EQ(c.opacity, 1.0f);
  EXPECT_EQ(c.indicates, corvanthel_doc::ColorIndicates::MaskedAreas);
  EXPECT_EQ(c.color.to_rgb(), (std::array<float, 3>{0, 1, 0}));
  EXPECT_EQ(channel_at(2, 3, 3), 0.0f);  // "White" is not "white"
  EXPECT_EQ(state().history.current_label(), "New Channel");
  // An empty name that is given explicitly is kept; only a missing one gets an automatic name.
  run(s, "channel.new", R"({"fill":"white","name":""})");
  EXPECT_EQ(doc().channels[3].name, "");
  EXPECT_EQ(channel_at(3, 31, 31), 1.0f);
  // The rectangle covers pixels 0 to 3 both ways, so (3,3) is its last pixel and (4,4) the first
  // outside it.
  run(s, "select.rect", R"({"x":0,"y":0,"width":4,"height":4})");
  run(s, "channel.new", R"({"fill":"selection"})");
  EXPECT_EQ(channel_at(4, 3, 3), 1.0f);
  EXPECT_EQ(channel_at(4, 4, 4), 0.0f);
  EXPECT_EQ(state().channel_view.target, (ViewTarget{ViewTarget::Kind::Alpha, 4}));
}

TEST_F(ChannelCmdsTest, DuplicateDeleteRenameMove) {
  run(s, "channel.duplicate", R"({"channel":"red"})");
  run(s, "channel.duplicate", R"({"channel":"composite","invert":true})");
  EXPECT_EQ(names(), "Red copy;RGB copy;");
  EXPECT_EQ(channel_at(0, 5, 5), 1.0f);                         // red of the red square
  // Pure red has a grey value of 0.299, so its inverse is about 0.701; the tolerance is one 8-bit
  // step.
  EXPECT_NEAR(channel_at(1, 5, 5), 1.0f - 0.299f, 1.0f / 255);  // inverted grey of red
  EXPECT_EQ(run_error(s, "channel.duplicate", R"({"channel":"quickMask"})"),
            "invalid parameters for `channel.duplicate`: not in Quick Mask mode");
  EXPECT_EQ(run_error(s, "channel.duplicate", R"({"channel":9})"),
            "invalid parameters for `channel.duplicate`: no alpha channel 9");
  // Into a new document: the source gets no step.
  const auto past = state().history.past().size();
  // The copy opens as document 1. The checks below address both documents by index, and document 0
  // is activated afterwards so that state() and doc() mean the source again.
  EXPECT_EQ(json::write_compact(
                run(s, "channel.duplicate", R"({"channel":0,"document":"new","name":"Copy"})")),
            R"({"document":1})");
  EXPECT_EQ(s.documents[1].doc->name, "Copy");
  EXPECT_EQ(s.documents[1].doc->mode, ColorMode::Grayscale);
  EXPECT_EQ(s.documents[0].history.past().size(), past);
  run(s, "document.activate", R"({"document":0})");

  // Targets the channel that is about to move, so that the move can be seen to carry the target
  // along.
  run(s, "channel.target", R"({"channel":1})");
  // Rename trims the name, and one that is blank after trimming is refused as missing, unlike New
  // Channel, which keeps an empty name.
  run(s, "channel.rename", R"({"channel":1,"name":" Mask A "})");
  EXPECT_EQ(names(), "Red copy;Mask A;");
  EXPECT_EQ(run_error(s, "channel.rename", R"({"channel":1,"name":"  "})"),
            "invalid parameters for `channel.rename`: missing `name`");
  EXPECT_EQ(run_error(s, "channel.rename", R"({"channel":5,"name":"x"})"),
            "invalid parameters for `channel.rename`: no alpha channel 5 (document has 2)");
  EXPECT_EQ(run_error(s, "channel.rename", R"({"channel":"red","name":"x"})"),
            "invalid parameters for `channel.rename`: `channel` must name an alpha channel (index "
            "or name)");
  // The position must be an integer in the JSON; 1.0 is read as if `to` were absent.
  EXPECT_EQ(run_error(s, "channel.move", R"({"channel":1,"to":1.0})"),
            "invalid parameters for `channel.move`: missing `to`");
  const auto before_move = state().history.past().size();
  // Moving a channel to where it already is succeeds but adds no history step.
  EXPECT_EQ(json::write_compact(run(s, "channel.move", R"({"channel":1,"to":1})")),
            R"({"channel":1})");
  EXPECT_EQ(state().history.past().size(), before_move);
  EXPECT_EQ(json::write_compact(run(s, "channel.move", R"({"channel":1,"to":0})")),
            R"({"channel":0})");
  EXPECT_EQ(names(), "Mask A;Red copy;");
  EXPECT_EQ(state().channel_view.target,
            (ViewTarget{ViewTarget::Kind::Alpha, 0}));  // the target moved with it
  // Deleting an entry before the target keeps the target; deleting the target clears it.
  run(s, "channel.target", R"({"channel":1})");
  // The target was index 1, "Red copy". With index 0 gone the same channel sits at index 0, so the
  // target index drops by one.
  run(s, "channel.delete", R"({"channel":0})");
  EXPECT_EQ(state().channel_view.target, (ViewTarget{ViewTarget::Kind::Alpha, 0}));
  // Without a channel the command deletes the targeted one.
  run(s, "channel.delete", "{}");
  EXPECT_EQ(state().channel_view.target, ViewTarget{});
  // Targeting the alpha channel had hidden the colours; they must come back once the target is
  // gone, or nothing would be shown.
  EXPECT_TRUE(state().channel_view.hidden_colors.empty());
  EXPECT_EQ(names(), "");
}

TEST_F(ChannelCmdsTest, SaveSelectionOperations) {
  run(s, "select.rect", R"({"x":0,"y":0,"width":8,"height":8})");
  EXPECT_EQ(json::write_compact(run(s, "select.saveSelection")),
            R"({"channel":0,"document":0,"name":"Alpha 1"})");
  // The default operation is "new", even with a channel named.
  EXPECT_EQ(json::write_compact(run(s, "select.saveSelection", R"({"channel":0,"name":"Two"})")),
            R"({"channel":1,"document":0,"name":"Two"})");
  // This selection spans x 4 to 11, while both saved channels span x 0 to 7, so they overlap in 4
  // to 7.
  run(s, "select.rect", R"({"x":4,"y":0,"width":8,"height":8})");
  // 0 to 7 minus 4 to 11 leaves 0 to 3: x = 2 stays and x = 5 is cleared. With no name given the
  // channel keeps its own.
  run(s, "select.saveSelection", R"({"channel":0,"operation":"subtract"})");
  EXPECT_EQ(channel_at(0, 2, 2), 1.0f);
  EXPECT_EQ(channel_at(0, 5, 2), 0.0f);
  EXPECT_EQ(doc().channels[0].name, "Alpha 1");
  // 0 to 7 intersected with 4 to 11 leaves 4 to 7: x = 5 stays and x = 2 is cleared. A given name
  // is trimmed and renames the channel.
  run(s, "select.saveSelection", R"({"channel":"Two","operation":"intersect","name":" Both "})");
  EXPECT_EQ(channel_at(1, 5, 2), 1.0f);
  EXPECT_EQ(channel_at(1, 2, 2), 0.0f);
  EXPECT_EQ(doc().channels[1].name, "Both");
  // Operation names are case-sensitive, and an empty one is an error, not a request for the
  // default. The unknown document is reported without the usual "invalid parameters" prefix.
  const struct {
    const char* params;
    const char* error;
  } errors[] = {
      {R"({"operation":"Add"})",
       "invalid parameters for `select.saveSelection`: unknown operation `Add`"},
      {R"({"operation":""})",
       "invalid parameters for `select.saveSelection`: unknown operation ``"},
      {R"({"channel":"Alpha 9","operation":"add"})",
       "invalid parameters for `select.saveSelection`: `channel` must be \"new\" or an existing "
       "alpha channel"},
      {R"({"document":3})", "no open document 3"},
  };
  for (const auto& e : errors)
    EXPECT_EQ(run_error(s, "select.saveSelection", e.params), e.error) << e.params;
  // Into another open document of the same size: written there, this one stays active.
  s.add_document(small_document(), std::nullopt);
  // Document 2 is 8 by 8 and serves for the size mismatch below.
  s.add_document(small_document(8, 8), std::nullopt);
  run(s, "document.activate", R"({"document":0})");
  const auto past = state().history.past().size();
  // The name is picked against the destination's channels: document 0 already has an "Alpha 1",
  // but document 1 has none.
  EXPECT_EQ(json::write_compact(run(s, "select.saveSelection", R"({"document":1})")),
            R"({"channel":0,"document":1,"name":"Alpha 1"})");
  EXPECT_EQ(s.active, 0u);
  EXPECT_EQ(state().history.past().size(), past);
  EXPECT_EQ(s.documents[1].doc->channels.size(), 1u);
  EXPECT_EQ(run_error(s, "select.saveSelection", R"({"document":2})"),
            "invalid parameters for `select.saveSelection`: the destination document must have the "
            "same size");
  EXPECT_EQ(s.active, 0u);
}

TEST_F(ChannelCmdsTest, LoadSelectionSourcesAndLabels) {
  auto with_mask = std::make_shared<Document>(doc());
  // A mask that reveals everything gives the "mask" source something to load, with 1.0 inside and
  // outside the layer's square.
  with_mask->layers.mut(1).mask = corvanthel_doc::LayerMask::reveal_all();
  state().replace_doc(with_mask, state().active_layer());
  // Order matters, because the last case inverts the selection left by the one before it: 0 inside
  // and 1 outside become 1 and 0. Point (5,5) lies in the layer's opaque square and (20,20)
  // outside it.
  const struct {
    const char* params;
    const char* label;
    float inside, outside;
  } cases[] = {
      {R"({"channel":"mask"})", "Load Layer Mask", 1.0f, 1.0f},
      {R"({"channel":"transparency"})", "Load Transparency", 1.0f, 0.0f},
      {R"({"channel":"transparency","invert":true,"operation":"replace"})", "Load Transparency",
       0.0f, 1.0f},
      {R"({"channel":"selection","invert":true})", "Load Selection", 1.0f, 0.0f},
  };
  for (const auto& c : cases) {
    run(s, "select.loadSelection", c.params);
    EXPECT_EQ(state().history.current_label(), c.label) << c.params;
    EXPECT_EQ(value_at(*doc().selection, 5, 5), c.inside) << c.params;
    EXPECT_EQ(value_at(*doc().selection, 20, 20), c.outside) << c.params;
  }
  // An all-zero channel leaves no selection.
  run(s, "channel.new");
  // The new channel has the default black fill, so there is nothing to select.
  EXPECT_EQ(json::write_compact(run(s, "select.loadSelection", R"({"channel":0})")),
            R"({"selected":false})");
  // Some failures carry the "invalid parameters" prefix and others, such as a missing alpha
  // channel or layer, come through bare, so the full text is compared.
  const struct {
    const char* params;
    const char* error;
  } errors[] = {
      {"{}", "invalid parameters for `select.loadSelection`: missing `channel`"},
      {R"({"channel":"nothing"})",
       "invalid parameters for `select.loadSelection`: unknown `channel`"},
      {R"({"channel":5})", "no alpha channel 5"},
      {R"({"channel":"quickMask"})", "not in Quick Mask mode"},
      {R"({"channel":"composite","layer":99999})", "no such layer LayerId(99999)"},
      {R"({"channel":0,"operation":"union"})",
       "invalid parameters for `select.loadSelection`: unknown operation `union`"},
  };
  for (const auto& e : errors)
    EXPECT_EQ(run_error(s, "select.loadSelection", e.params), e.error) << e.params;
}

TEST_F(ChannelCmdsTest, QuickMaskRoundTrip) {
  // Targets green first, so that the check below shows that entering quick mask mode moves the
  // target back to the composite.
  channel_cmds::target(s, channel_cmds::ChannelRef{channel_cmds::ChannelRef::Kind::Color, 1});
  EXPECT_EQ(json::write_compact(run(s, "select.editInQuickMaskMode")), R"({"quickMask":true})");
  ASSERT_TRUE(doc().quick_mask);
  EXPECT_EQ(doc().quick_mask->name, "Quick Mask");
  // With no selection the mask starts fully selected, 1.0 up to the last pixel, which matches the
  // exit rule that a full mask means no selection.
  EXPECT_EQ(value_at(doc().quick_mask->surface, 31, 31), 1.0f);
  EXPECT_FALSE(doc().selection);
  EXPECT_EQ(state().channel_view.target, ViewTarget{});
  EXPECT_EQ(state().history.current_label(), "Edit in Quick Mask");
  const auto past = state().history.past().size();
  // Asking for the state it is already in changes nothing and adds no step.
  EXPECT_EQ(json::write_compact(run(s, "select.editInQuickMaskMode", R"({"on":true})")),
            R"({"quickMask":true})");
  EXPECT_EQ(state().history.past().size(), past);
  // "yes" is not a boolean, so it does not count as on: the command toggles, and here that means
  // leaving the mode.
  run(s, "select.editInQuickMaskMode", R"({"on":"yes"})");
  EXPECT_FALSE(doc().quick_mask);
  EXPECT_FALSE(doc().selection);  // everything selected leaves no selection
  EXPECT_EQ(state().history.current_label(), "Exit Quick Mask");
  // A feathered selection comes back as it went in.
  run(s, "select.rect", R"({"x":4,"y":4,"width":10,"height":10,"feather":3})");
  // Taken as a plain mask over the whole canvas before entering, so that the soft edge values can
  // be compared exactly afterwards.
  const auto before =
      corvanthel_algo::selection::mask_from_surface(doc().selection, {0, 0, 32, 32});
  // The first call enters quick mask mode and the second leaves it.
  run(s, "select.editInQuickMaskMode");
  run(s, "select.editInQuickMaskMode");
  EXPECT_EQ(corvanthel_algo::selection::mask_from_surface(doc().selection, {0, 0, 32, 32}), before);
}

TEST_F(ChannelCmdsTest, QuickMaskThreshold) {
  // Two values on either side of the 0.998 limit: at 0.999 the mask still counts as fully selected
  // and leaves no selection, at 0.99 it leaves one.
  for (const float low : {0.999f, 0.99f}) {
    run(s, "select.editInQuickMaskMode", R"({"on":true})");
    auto next = std::make_shared<Document>(doc());
    // Float samples are needed here. In 8 bits 0.999 would be stored as 255, which is exactly 1.0,
    // and the case near the limit would not be tested.
    next->quick_mask->surface = Surface(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
    next->quick_mask->surface.fill_rect({0, 0, 32, 32}, std::vector<float>{1.0f});
    next->quick_mask->surface.fill_rect({3, 3, 4, 4}, std::vector<float>{low});
    state().replace_doc(next, state().active_layer());
    run(s, "select.editInQuickMaskMode", R"({"on":false})");
    EXPECT_EQ(doc().selection.has_value(), low < 0.998f) << low;
  }
}

TEST_F(ChannelCmdsTest, OptionsAndVisibility) {
  run(s, "channel.new");
  // Turning a channel into a spot channel starts it at solidity 0 and takes over its overlay
  // colour, red by default.
  run(s, "channel.options", R"({"channel":0,"indicates":"spot"})");
  ASSERT_TRUE(doc().channels[0].spot);
  EXPECT_EQ(doc().channels[0].spot->second, 0.0f);
  EXPECT_EQ(doc().channels[0].spot->first.to_rgb(), (std::array<float, 3>{1, 0, 0}));
  // On a spot channel opacity sets the solidity, and the channel's own opacity stays at 0.5.
  run(s, "channel.options", R"({"channel":0,"opacity":80})");
  EXPECT_FLOAT_EQ(doc().channels[0].spot->second, 0.8f);
  EXPECT_EQ(doc().channels[0].opacity, 0.5f);
  // When both are given, solidity wins over opacity.
  run(s, "channel.options", R"({"channel":0,"opacity":80,"solidity":30})");
  EXPECT_FLOAT_EQ(doc().channels[0].spot->second, 0.3f);
  // Any indication other than spot drops the spot data, and a blank name is ignored, not refused
  // as in channel.rename.
  run(s, "channel.options", R"({"channel":0,"indicates":"selected","name":"  "})");
  EXPECT_FALSE(doc().channels[0].spot);
  EXPECT_EQ(doc().channels[0].indicates, corvanthel_doc::ColorIndicates::SelectedAreas);
  EXPECT_EQ(doc().channels[0].name, "Alpha 1");
  EXPECT_EQ(state().history.current_label(), "Channel Options");
  const struct {
    const char* params;
    const char* message;
  } errors[] = {
      {R"({"channel":0,"indicates":"masks"})", "unknown `indicates` masks"},
      {R"({"channel":"quickMask","indicates":"spot"})", "Quick Mask can't be a spot channel"},
      {R"({"channel":"red"})", "`channel` must be an alpha/spot channel or \"quickMask\""},
      {R"({"channel":4})", "`channel` must be an alpha/spot channel or \"quickMask\""},
      {"{}", "missing or unknown `channel`"},
  };
  for (const auto& e : errors)
    EXPECT_EQ(run_error(s, "channel.options", e.params),
              std::string("invalid parameters for `channel.options`: ") + e.message)
        << e.params;
  // The quick-mask settings outside quick mask mode: no step; in it, one step.
  const auto past = state().history.past().size();
  // The colour is remembered although there is no quick mask yet; the mask created two steps later
  // comes up blue.
  run(s, "channel.options", R"({"channel":"quickMask","color":"#0000ff"})");
  EXPECT_EQ(state().history.past().size(), past);
  run(s, "select.editInQuickMaskMode");
  EXPECT_EQ(doc().quick_mask->color.to_rgb(), (std::array<float, 3>{0, 0, 1}));
  run(s, "channel.options", R"({"channel":"quickMask","opacity":20})");
  EXPECT_FLOAT_EQ(doc().quick_mask->opacity, 0.2f);
  EXPECT_EQ(state().history.current_label(), "Quick Mask Options");

  // Visibility is view state.
  state().saved_revision = state().revision;
  // Without `visible` the command toggles, so the shown quick mask becomes hidden.
  run(s, "channel.setVisible", R"({"channel":"quickMask"})");
  // Opacity is a float written out as a double, so 0.2 prints as 0.20000000298023224.
  EXPECT_EQ(
      listing_key("quickMask"),
      R"({"color":[0.0,0.0,1.0],"indicates":"maskedAreas","opacity":0.20000000298023224,"visible":false})");
  run(s, "channel.target.composite");
  // Hides the alpha channel as well, so that with the quick mask already hidden the colours are
  // the last thing shown.
  run(s, "channel.setVisible", R"({"channel":0,"visible":false})");
  run(s, "channel.setVisible", R"({"channel":"composite"})");
  // Nothing would be shown, so the colours come back.
  EXPECT_EQ(listing_key("compositeVisible"), "true");
  // Shows the alpha channel again. Hiding green alone then leaves red and blue visible, and
  // nothing is forced back.
  run(s, "channel.setVisible", R"({"channel":0})");
  run(s, "channel.setVisible", R"({"channel":"green","visible":false})");
  EXPECT_EQ(
      listing_key("colors"),
      R"([{"name":"Red","visible":true},{"name":"Green","visible":false},{"name":"Blue","visible":true}])");
  EXPECT_FALSE(state().dirty());
  // The selection is a known channel reference but can't be shown or hidden, so it gets its own
  // message.
  EXPECT_EQ(run_error(s, "channel.setVisible", R"({"channel":"selection"})"),
            "invalid parameters for `channel.setVisible`: that channel has no visibility");
}

}  // namespace
}  // namespace channel_cmds_test
}  // namespace corvanthel_engine
