// The colour settings command, the policy applied to opened documents and the answer to an
// embedded-profile mismatch: the command's table of cases, the opening decision table over every
// colour mode, and files written by ImageMagick opened under each policy.
#include "image/color_cmds.hpp"

#include <lcms2.h>
#include <unistd.h>

#include <cstdlib>
#include <fmt/format.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory_budget.hpp"
#include "corvanthel_base/read_all.hpp"
#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_compose/psblend.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"

namespace corvanthel_engine::testing {
namespace color_cmds_test {
namespace {

namespace builtin = corvanthel_cms::builtin;
using builtin::Builtin;
using corvanthel_base::SharedBytes;
using corvanthel_raster::Surface;

// Tests dereference the result and compare contents, so two calls for the same profile have to
// give equal bytes.
SharedBytes bytes_of(Builtin b) { return builtin::profile(b).to_bytes(); }

std::string description(Builtin b) { return builtin::profile(b).description; }

// The value under `key` of the settings' JSON form.
json::Value setting(const Session& s, std::string_view key) {
  // Both lookups are dereferenced unchecked, so the key must be one that the settings' JSON
  // contains.
  return *s.prefs_view().find("colorSettings")->find(key);
}

TEST(ColorSettingsCommandTest, Records) {
  const CommandSpec* settings = commands::find("edit.colorSettings");
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->label, "Color Settings\u2026");
  EXPECT_EQ(settings->shortcut, std::optional<std::string_view>("Cmd+Shift+K"));
  EXPECT_TRUE(settings->mutating);
  Session none;
  // enabled returns the reason a command is refused, so nullopt means it can run.
  EXPECT_EQ(settings->enabled(none), std::nullopt) << "no document needed";

  const CommandSpec* mismatch = commands::find("color.profileMismatch");
  ASSERT_NE(mismatch, nullptr);
  EXPECT_EQ(mismatch->label, "Embedded Profile Mismatch");
  EXPECT_TRUE(mismatch->menu.empty());
  EXPECT_EQ(mismatch->enabled(none), std::optional<std::string>("no document open"));
}

TEST(ColorSettingsCommandTest, TableOfParameters) {
  // Each refusal in the table starts with this text, so the rows hold just the rest.
  constexpr std::string_view kPrefix = "invalid parameters for `edit.colorSettings`: ";
  struct Case {
    std::string_view params;
    std::string_view error;  // empty: accepted
    std::string_view key;    // a setting to check when accepted
    std::string_view value;  // its JSON form
    // False as well when the call is accepted but the value equals the default, and for refused
    // calls.
    bool moves;              // whether the revision moves
  };
  // A value of the wrong type is mostly ignored, as with `policyGray` 2 or `intent` 3, while an
  // unknown word is refused. `blendTextGamma` is stricter: anything but a number in range or a
  // bool is an error. Rows with two bad values fix the order of the checks: policy before gamma,
  // gamma before intent. `true` stands for 1.45, the default, so the revision stays put; 2.2 is
  // stored as a float and prints as 2.200000047683716.
  const Case cases[] = {
      {"null", "", "intent", R"("relative")", false},
      {"{}", "", "intent", R"("relative")", false},
      {R"({"reset": true, "intent": "perceptual"})", "", "intent", R"("perceptual")", true},
      {R"({"reset": "yes"})", "", "intent", R"("relative")", false},
      {R"({"policyGray": "Convert"})", "`policyGray` must be preserve|convert|off", "", "", false},
      {R"({"policyGray": 2})", "", "policyGray", R"("preserve")", false},
      {R"({"policyCmyk": "convertToWorking"})", "", "policyCmyk", R"("convert")", true},
      {R"({"policyRgb": "preserveEmbedded"})", "", "policyRgb", R"("preserve")", false},
      {R"({"policyRgb": "off"})", "", "policyRgb", R"("off")", true},
      {R"({"blendTextGamma": 2.2})", "", "blendTextGamma", "2.200000047683716", true},
      {R"({"blendTextGamma": 1})", "", "blendTextGamma", "1.0", true},
      {R"({"blendTextGamma": 2.21})", "`blendTextGamma` must be 1.0..2.2 or a bool", "", "", false},
      {R"({"blendTextGamma": 0.99})", "`blendTextGamma` must be 1.0..2.2 or a bool", "", "", false},
      {R"({"blendTextGamma": null})", "`blendTextGamma` must be 1.0..2.2 or a bool", "", "", false},
      {R"({"blendTextGamma": "2"})", "`blendTextGamma` must be 1.0..2.2 or a bool", "", "", false},
      {R"({"blendTextGamma": true})", "", "blendTextGamma", "1.4500000476837158", false},
      {R"({"blendTextGamma": false})", "", "blendTextGamma", "1.0", true},
      {R"({"policyRgb": "keep", "blendTextGamma": 9})", "`policyRgb` must be preserve|convert|off",
       "", "", false},
      {R"({"blendTextGamma": 9, "intent": "vivid"})", "`blendTextGamma` must be 1.0..2.2 or a bool",
       "", "", false},
      {R"({"intent": "Relative Colorimetric"})", "", "intent", R"("relative")", false},
      {R"({"intent": "saturation"})", "", "intent", R"("saturation")", true},
      {R"({"intent": "vivid"})", "unknown intent `vivid` (perceptual|relative|saturation|absolute)",
       "", "", false},
      {R"({"intent": 3})", "", "intent", R"("relative")", false},
      {R"({"workingRgb": "coated-cmyk"})", "working space `coated-cmyk` is Cmyk, not Rgb", "", "",
       false},
      {R"({"workingCmyk": "srgb"})", "working space `srgb` is Rgb, not Cmyk", "", "", false},
      {R"({"workingGray": "display-p3"})", "working space `display-p3` is Rgb, not Gray", "", "",
       false},
      {R"({"workingRgb": 5})", "", "workingRgb", R"("srgb")", false},
      {R"({"workingRgb": "display-p3"})", "", "workingRgb", R"("display-p3")", true},
      {R"({"monitorProfile": ""})", "", "monitorProfile", R"("")", true},
      {R"({"monitorProfile": "coated-cmyk"})", "monitor profile `coated-cmyk` is Cmyk, not RGB", "",
       "", false},
      {R"({"askOnMissing": true, "dither": 0})", "", "askOnMissing", "true", true},
      {R"({"bpc": false, "unknown": 1})", "", "bpc", "false", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // A fresh session for each row starts from the default settings and revision 0, which the
    // expected values count on.
    Session s;
    const ColorSettings before = s.color.settings;
    auto r = s.execute("edit.colorSettings", parse(c.params));
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(to_string(r.error()), std::string(kPrefix) + std::string(c.error));
      // A refusal stores nothing, including the values in the same call that were fine.
      EXPECT_EQ(s.color.settings, before);
    } else {
      ASSERT_TRUE(r) << to_string(r.error());
      // The reply carries the settings in the same JSON form as the preferences.
      EXPECT_EQ(*r->find("settings"), *s.prefs_view().find("colorSettings"));
      EXPECT_EQ(json::write_compact(setting(s, c.key)), c.value);
    }
    // Checked for refused rows too; there it must still be 0.
    EXPECT_EQ(s.prefs_revision, c.moves ? 1u : 0u);
  }
}

TEST(ColorSettingsCommandTest, ReplyRevisionAndTextGamma) {
  Session s;
  const json::Value reply =
      run(s, "edit.colorSettings", R"({"workingRgb": "display-p3", "blendTextGamma": 2.0})");
  EXPECT_EQ(*reply.find("working"),
            json::Value(json::Object{{"rgb", json::Value(description(Builtin::DisplayP3))},
                                     {"cmyk", json::Value(description(Builtin::CoatedCmyk))},
                                     {"gray", json::Value(description(Builtin::SGray))}}));
  // This getter takes no session: the text gamma is shared by the whole process, and the command
  // hands its value on to the compositor.
  EXPECT_EQ(corvanthel_compose::psblend::text_gamma_setting(), 2.0f);
  // Two settings changed in one call move the revision once.
  EXPECT_EQ(s.prefs_revision, 1u);
  // No display has been recorded yet, so nothing is detected and the list is empty.
  EXPECT_EQ(*reply.find("monitorDetected"), json::Value(false));
  EXPECT_EQ(*reply.find("displays"), json::Value(json::Array{}));
  EXPECT_EQ(*reply.find("monitorStatus"), s.color.displays.resolved_monitor(s.color.settings, std::nullopt).to_value());

  // The monitor of the window's display, as the interface recorded it.
  display_color::Display p3{};
  p3.id = 7;
  p3.name = "Wide";
  p3.profile = bytes_of(Builtin::DisplayP3);
  ASSERT_TRUE(s.color.displays.set_displays(std::vector<display_color::Display>{p3}));
  // Selects the display by its id, not by its place in the list.
  s.color.displays.current = 7;
  // Without parameters the command changes nothing and reports the present state. The monitor
  // setting is still at its default, so the current display's profile is the one in use.
  const json::Value seen = run(s, "edit.colorSettings");
  EXPECT_EQ(*seen.find("monitor"), json::Value(description(Builtin::DisplayP3)));
  EXPECT_EQ(*seen.find("monitorDetected"), json::Value(true));
  EXPECT_EQ(seen.find("displays")->as_array().size(), 1u);
  EXPECT_EQ(*seen.find("monitorStatus")->find("display"), json::Value("Wide"));
  run(s, "edit.colorSettings", R"({"workingRgb": "display-p3", "blendTextGamma": 2.0})");
  EXPECT_EQ(s.prefs_revision, 1u) << "the same values twice change nothing";

  // Settings the preferences file carried unchecked fail every call until usable ones come.
  Session loaded;
  ASSERT_TRUE(loaded.load_prefs_json(R"({"colorSettings": {"workingGray": "srgb", "blendTextGamma": 5}})"));
  // The stored setting keeps the 5, as the next line shows, but the compositor gets it limited to
  // 2.2. Further down 0.5 is raised to 1.0 in the same way.
  EXPECT_EQ(corvanthel_compose::psblend::text_gamma_setting(), 2.2f);
  EXPECT_EQ(loaded.color.settings.blend_text_gamma, 5.0f);
  const std::string unusable =
      "invalid parameters for `edit.colorSettings`: working space `srgb` is Rgb, not Gray";
  EXPECT_EQ(run_error(loaded, "edit.colorSettings"), unusable);
  // The new value is fine by itself, but the settings are judged as a whole after the change, so
  // the bad grey space still fails the call.
  EXPECT_EQ(run_error(loaded, "edit.colorSettings", R"({"bpc": false})"), unusable);
  // Replaces both unusable values in one call, after which the settings pass and the gamma reaches
  // the compositor.
  run(loaded, "edit.colorSettings", R"({"workingGray": "sgray", "blendTextGamma": 1.2})");
  EXPECT_EQ(corvanthel_compose::psblend::text_gamma_setting(), 1.2f);

  ASSERT_TRUE(loaded.load_prefs_json(R"({"colorSettings": {"blendTextGamma": 0.5}})"));
  EXPECT_EQ(corvanthel_compose::psblend::text_gamma_setting(), 1.0f);
  // A file without the gamma brings back the default 1.45 and does not keep the 1.0 from the load
  // before.
  ASSERT_TRUE(loaded.load_prefs_json(R"({"colorSettings": {}})"));
  EXPECT_EQ(corvanthel_compose::psblend::text_gamma_setting(), 1.45f);
}

TEST(ColorSettingsCommandTest, RefusedPreferenceKeepsTheSettings) {
  Session s;
  // Moves one setting off its default, so that a refusal which reset the settings would be noticed
  // below.
  ASSERT_TRUE(s.set_pref("colorSettings.intent", json::Value("perceptual")));
  const ColorSettings kept = s.color.settings;
  const std::uint64_t revision = s.prefs_revision;
  for (std::string_view bad : {R"({"workingRgb": "coated-cmyk"})", R"({"intent": "vivid"})",
                               R"({"monitorProfile": "sgray"})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(s.set_pref("colorSettings", parse(bad)));
    EXPECT_EQ(s.color.settings, kept);
    EXPECT_EQ(s.prefs_revision, revision);
  }
  // A single setting addressed by its dotted path goes through the same check as the whole object.
  EXPECT_FALSE(s.set_pref("colorSettings.workingCmyk", json::Value("srgb")));
  EXPECT_EQ(s.color.settings, kept);
}

// ---- the policy of opened documents ----

enum class Tag { Matching, Other, None, Unreadable, WrongSpace };

// Modes that share a colour space, with the profiles to try on them. `working` has to name the
// same profile as `other`, because the test sets the working space from the one and expects the
// bytes of the other.
struct Kind {
  std::string_view what;
  std::vector<ColorMode> modes;
  Builtin other;            // a profile of the mode's colour space other than the default
  Builtin wrong;            // a profile of another colour space
  std::string_view working;  // the setting naming `other` as the working space
};

// Read from Ghostscript's installed files, so the tests that use it need that package; it differs
// from the built-in CMYK profile.
SharedBytes other_cmyk() {
  std::ifstream in("/usr/share/color/icc/ghostscript/default_cmyk.icc", std::ios::binary);
  return corvanthel_base::share_bytes(corvanthel_base::read_all(in));
}

// A document without layers, as just the mode and the profile matter here. A null `icc` makes it
// untagged.
Document opened(ColorMode mode, SharedBytes icc) {
  Document doc("Doc", 4, 4, mode, corvanthel_color::SampleType::U8);
  doc.icc_profile = std::move(icc);
  return doc;
}

TEST(OpenPolicyTest, DecisionTableOverEveryMode) {
  // Rows of the decision table: the action for preserve, convert and off, and whether "ask"
  // comes from askOnMismatch (a usable profile that differs) or askOnMissing ("missing").
  struct Row {
    Tag tag;
    bool default_working;  // whether the working space is the mode's built-in default
    std::string_view actions[3];
  };
  // An untagged document stays untagged while the working space is the default, and is assigned
  // the working space once another one is set, except under "off". There is no Other row for the
  // second case, because there `other` is itself the working space.
  const Row rows[] = {
      {Tag::Matching, true, {"kept", "kept", "kept"}},
      {Tag::Other, true, {"kept", "converted", "discarded"}},
      {Tag::None, true, {"untagged", "untagged", "untagged"}},
      {Tag::Unreadable, true, {"untagged", "untagged", "untagged"}},
      {Tag::WrongSpace, true, {"untagged", "untagged", "untagged"}},
      {Tag::None, false, {"assigned", "assigned", "untagged"}},
      {Tag::WrongSpace, false, {"assigned", "assigned", "untagged"}},
  };
  // CMYK is left to the next test, which takes its second profile from a file.
  const Kind kinds[] = {
      {"rgb", {ColorMode::Rgb, ColorMode::Indexed, ColorMode::Multichannel}, Builtin::DisplayP3,
       Builtin::SGray, "display-p3"},
      {"gray", {ColorMode::Grayscale, ColorMode::Bitmap, ColorMode::Duotone}, Builtin::GrayGamma22,
       Builtin::Srgb, "gray-gamma-2.2"},
  };
  constexpr std::string_view kPolicies[] = {"preserve", "convert", "off"};
  for (const Kind& kind : kinds) {
    for (const ColorMode mode : kind.modes) {
      for (const Row& row : rows) {
        for (std::size_t p = 0; p < 3; ++p) {
          SCOPED_TRACE(::testing::Message() << corvanthel_color::name(mode) << " tag "
                                          << static_cast<int>(row.tag) << " default "
                                          << row.default_working << " " << kPolicies[p]);
          ColorState state;
          // Relies on the enumerators of Policy standing in the order of kPolicies: preserve,
          // convert, off.
          const Policy policy = static_cast<Policy>(p);
          state.settings.policy_rgb = state.settings.policy_gray = state.settings.policy_cmyk = policy;
          // The two ask settings get opposite values, so the "ask" in the answer shows which of
          // them it came from.
          state.settings.ask_on_mismatch = true;
          state.settings.ask_on_missing = false;
          const Builtin working = row.default_working ? (kind.what == "rgb" ? Builtin::Srgb : Builtin::SGray)
                                                      : kind.other;
          if (!row.default_working) {
            // Just the setting of the kind under test changes; the other one keeps its default.
            state.settings.working_rgb = kind.what == "rgb" ? kind.working : "srgb";
            state.settings.working_gray = kind.what == "gray" ? kind.working : "sgray";
          }
          SharedBytes icc;
          switch (row.tag) {
            case Tag::Matching: icc = bytes_of(working); break;
            case Tag::Other: icc = bytes_of(kind.other); break;
            case Tag::None: break;
            // Four bytes are far too short for an ICC header, so these do not parse as a profile.
            case Tag::Unreadable: icc = corvanthel_base::share_bytes({1, 2, 3, 4}); break;
            case Tag::WrongSpace: icc = bytes_of(kind.wrong); break;
          }
          // The document shares the bytes with `icc`, which stays usable for the comparison
          // further down.
          Document doc = opened(mode, icc);
          // Changes the document in place and returns what was done, so both the answer and the
          // document are checked.
          const json::Value answer = state.open_policy(doc);
          const std::string_view action = row.actions[p];
          EXPECT_EQ(*answer.find("action"), json::Value(action));
          EXPECT_EQ(*answer.find("policy"), json::Value(kPolicies[p]));
          EXPECT_EQ(*answer.find("working"), json::Value(description(working)));
          // Usable means that the profile parses and its colour space fits the mode. An unreadable
          // or foreign profile is reported as missing, just like none at all.
          const bool usable = row.tag == Tag::Matching || row.tag == Tag::Other;
          if (usable) {
            EXPECT_EQ(*answer.find("mismatch"), json::Value(row.tag == Tag::Other));
            EXPECT_EQ(answer.find("missing"), nullptr);
            if (row.tag == Tag::Other) {
              EXPECT_EQ(*answer.find("ask"), json::Value(true));
            } else {
              // When the profiles agree there is nothing to ask, and the key is absent instead of
              // false.
              EXPECT_EQ(answer.find("ask"), nullptr);
            }
          } else {
            EXPECT_EQ(*answer.find("missing"), json::Value(true));
            EXPECT_EQ(*answer.find("ask"), json::Value(false));
          }
          // What the action did to the document.
          if (action == "converted" || action == "assigned") {
            ASSERT_TRUE(doc.icc_profile);
            // Compares contents through the pointers: the document must carry exactly the working
            // profile's bytes.
            EXPECT_EQ(*doc.icc_profile, *bytes_of(working));
          } else if (action == "discarded") {
            EXPECT_FALSE(doc.icc_profile);
          } else if (icc) {
            EXPECT_EQ(*doc.icc_profile, *icc) << "kept and untagged leave the bytes alone";
          }
          if (action == "converted") {
            // Converting turns Indexed and Multichannel into Rgb, and Bitmap and Duotone into
            // Grayscale. The other actions keep the mode, even where a profile is assigned.
            EXPECT_EQ(doc.mode, kind.what == "rgb" ? ColorMode::Rgb : ColorMode::Grayscale);
          } else {
            EXPECT_EQ(doc.mode, mode);
          }
        }
      }
    }
  }
}

TEST(OpenPolicyTest, CmykLabAndLinearFloat) {
  const SharedBytes cmyk = other_cmyk();
  // Stops here if the file is not installed or cannot be parsed, since the cases below would then
  // fail for another reason.
  ASSERT_TRUE(corvanthel_cms::profile::Profile::parse(*cmyk)) << "ghostscript's CMYK profile";
  ColorState state;
  state.settings.policy_cmyk = Policy::Convert;
  Document tagged = opened(ColorMode::Cmyk, cmyk);
  json::Value answer = state.open_policy(tagged);
  EXPECT_EQ(*answer.find("action"), json::Value("converted"));
  // The ask settings were not touched, so this also shows that asking on a mismatch is on by
  // default.
  EXPECT_EQ(*answer.find("ask"), json::Value(true));
  EXPECT_EQ(*tagged.icc_profile, *bytes_of(Builtin::CoatedCmyk));

  // A CMYK document carrying an RGB profile counts as untagged; its bytes stay.
  Document rgb_tagged = opened(ColorMode::Cmyk, bytes_of(Builtin::Srgb));
  answer = state.open_policy(rgb_tagged);
  EXPECT_EQ(*answer.find("action"), json::Value("untagged"));
  EXPECT_EQ(*rgb_tagged.icc_profile, *bytes_of(Builtin::Srgb));

  // Lab documents are never touched.
  Document lab = opened(ColorMode::Lab, bytes_of(Builtin::Srgb));
  // The answer has just the action, without policy or working space, as there is no such setting
  // for Lab.
  EXPECT_EQ(state.open_policy(lab), json::Value(json::Object{{"action", json::Value("kept")}}));

  // A 32-bit document in linear sRGB matches an sRGB working space, though it differs.
  ColorState converting;
  converting.settings.policy_rgb = Policy::Convert;
  Document linear("Doc", 4, 4, ColorMode::Rgb, corvanthel_color::SampleType::F32);
  linear.icc_profile = bytes_of(Builtin::LinearSrgb);
  answer = converting.open_policy(linear);
  EXPECT_EQ(*answer.find("action"), json::Value("kept"));
  EXPECT_EQ(*answer.find("mismatch"), json::Value(true));
  EXPECT_EQ(answer.find("ask"), nullptr);
  // The same profile on an 8-bit document is converted, so the exception hangs on the depth as
  // well as on the profile.
  Document linear8 = opened(ColorMode::Rgb, bytes_of(Builtin::LinearSrgb));
  EXPECT_EQ(*converting.open_policy(linear8).find("action"), json::Value("converted"));
}

TEST(ProfileMismatchTest, ActionsAndUndoLabels) {
  struct Case {
    ColorMode mode;
    std::string_view label;
  };
  const Case cases[] = {
      {ColorMode::Rgb, "Convert to Working RGB"},     {ColorMode::Indexed, "Convert to Working RGB"},
      {ColorMode::Cmyk, "Convert to Working CMYK"},   {ColorMode::Grayscale, "Convert to Working Gray"},
      {ColorMode::Duotone, "Convert to Working Gray"}, {ColorMode::Lab, "Convert to Working Lab"},
  };
  // The undo label names the colour space and not the mode: Indexed shares its label with Rgb, and
  // Duotone with Grayscale.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Session s;
    s.add_document(Document::with_background("Doc", 4, 4, c.mode, corvanthel_color::SampleType::U8,
                                             corvanthel_color::Color{c.mode, {0.5f, 0.5f, 0.5f, 0.5f}, 1}),
                   std::nullopt);
    const json::Value reply = run(s, "color.profileMismatch", R"({"action": "convert"})");
    EXPECT_EQ(*reply.find("action"), json::Value("converted"));
    EXPECT_EQ(s.active_doc()->history.current_label(), c.label);
  }

  Session s;
  Document doc = small_document(4, 4);
  doc.icc_profile = bytes_of(Builtin::DisplayP3);
  s.add_document(std::move(doc), std::nullopt);
  // Without an action the profile is kept, and the reply says no more than that.
  EXPECT_EQ(run(s, "color.profileMismatch"), json::Value(json::Object{{"action", json::Value("kept")}}));
  // Action names are matched with their case, so the capital letter makes this one unknown.
  EXPECT_EQ(run_error(s, "color.profileMismatch", R"({"action": "Discard"})"),
            "invalid parameters for `color.profileMismatch`: unknown action `Discard` "
            "(preserve|convert|discard|assignWorking)");
  run(s, "color.profileMismatch", R"({"action": "discard"})");
  EXPECT_FALSE(s.active_doc()->doc->icc_profile);
  EXPECT_EQ(s.active_doc()->history.current_label(), "Discard Profile");
  // The working space changes after the profile was discarded, so the next step shows that
  // assignWorking uses the setting as it stands at the time of the call.
  run(s, "edit.colorSettings", R"({"workingRgb": "rec2020"})");
  const json::Value assigned = run(s, "color.profileMismatch", R"({"action": "assignWorking"})");
  EXPECT_EQ(*assigned.find("profile"), json::Value(description(Builtin::Rec2020)));
  EXPECT_EQ(*s.active_doc()->doc->icc_profile, *bytes_of(Builtin::Rec2020));
  EXPECT_EQ(s.active_doc()->history.current_label(), "Assign Profile");
}

TEST(ProfileCommandsTest, AssignAndConvertRefusals) {
  Session s;
  // The profile given is a good one; the refusal comes from the enabled rule, for want of a
  // document.
  EXPECT_EQ(run_error(s, "edit.assignProfile", R"({"profile": "srgb"})"),
            "command `edit.assignProfile` is not available right now: no document open");
  s.add_document(small_document(4, 4), std::nullopt);
  const std::size_t steps = s.active_doc()->history.past().size();
  // An empty third column marks the row whose message contains a profile description, which has to
  // be put together at run time in the loop below.
  const std::string_view errors[][3] = {
      {"edit.assignProfile", "{}", "invalid parameters for `edit.assignProfile`: missing `profile`"},
      {"edit.assignProfile", R"({"profile": 3})",
       "invalid parameters for `edit.assignProfile`: missing `profile`"},
      {"edit.assignProfile", R"({"profile": "coated-cmyk"})", ""},
      {"edit.convertToProfile", R"({"profile": "srgb", "intent": "vivid"})",
       "invalid parameters for `edit.convertToProfile`: unknown intent `vivid` "
       "(perceptual|relative|saturation|absolute)"},
      {"edit.convertToProfile", "{}", "invalid parameters for `edit.convertToProfile`: missing `profile`"},
  };
  for (const auto& [id, params, error] : errors) {
    SCOPED_TRACE(params);
    const std::string got = run_error(s, id, params);
    if (error.empty()) {
      EXPECT_EQ(got, fmt::format("profile `{}` is Cmyk; the document is Rgb",
                                 description(Builtin::CoatedCmyk)));
    } else {
      EXPECT_EQ(got, error);
    }
  }
  EXPECT_EQ(s.active_doc()->history.past().size(), steps) << "refusals record nothing";

  EXPECT_EQ(run(s, "edit.assignProfile", R"({"profile": "display-p3"})"),
            json::Value(json::Object{{"profile", json::Value(description(Builtin::DisplayP3))}}));
  EXPECT_EQ(s.active_doc()->history.current_label(), "Assign Profile");
  // "none" takes the profile off the document and is echoed as it was given, where a real profile
  // is answered with its description.
  EXPECT_EQ(run(s, "edit.assignProfile", R"({"profile": "none"})"),
            json::Value(json::Object{{"profile", json::Value("none")}}));
  EXPECT_FALSE(s.active_doc()->doc->icc_profile);
  // Sets values other than the defaults, so that the fallback in the next call can be told from
  // them.
  run(s, "edit.colorSettings", R"({"intent": "perceptual", "bpc": false})");
  // Both options have the wrong type, a number for the intent and a string for `bpc`, so the
  // values of the colour settings apply.
  const json::Value converted =
      run(s, "edit.convertToProfile", R"({"profile": "working", "intent": 2, "bpc": "yes"})");
  EXPECT_EQ(*converted.find("intent"), json::Value("perceptual")) << "a number is no intent";
  EXPECT_EQ(*converted.find("bpc"), json::Value(false));
  EXPECT_EQ(*converted.find("mode"), json::Value("Rgb"));
}

// The description of every built-in profile and of icc-profiles-free's files against what Little
// CMS reads from the same bytes.
TEST(ProfileCommandsTest, ProfileInfoAgainstLittleCms) {
  std::vector<std::pair<std::string, SharedBytes>> profiles;
  // Pairs ids with profiles by index, so kBuiltinIds must be in the order of the Builtin
  // enumerators.
  for (std::size_t i = 0; i < builtin::kBuiltinCount; ++i)
    profiles.emplace_back(std::string(color_cmds::decls::kBuiltinIds[i]), bytes_of(static_cast<Builtin>(i)));
  for (const char* file : {"sRGB.icc", "Gray.icc", "ITULab.icc", "LStar-RGB.icc"}) {
    std::ifstream in(std::string("/usr/share/color/icc/") + file, std::ios::binary);
    ASSERT_TRUE(in) << file << " (icc-profiles-free)";
    profiles.emplace_back(file, corvanthel_base::share_bytes(std::vector<std::uint8_t>(
                                    std::istreambuf_iterator<char>(in), {})));
  }
  const std::pair<cmsProfileClassSignature, std::string_view> classes[] = {
      {cmsSigInputClass, "Input"},         {cmsSigDisplayClass, "Display"},
      {cmsSigOutputClass, "Output"},       {cmsSigLinkClass, "DeviceLink"},
      {cmsSigColorSpaceClass, "ColorSpace"}, {cmsSigAbstractClass, "Abstract"},
      {cmsSigNamedColorClass, "NamedColor"}};
  for (const auto& [name, bytes] : profiles) {
    SCOPED_TRACE(name);
    auto parsed = corvanthel_cms::profile::Profile::parse(*bytes);
    ASSERT_TRUE(parsed);
    const json::Value info = color_cmds::profile_json(*parsed);
    cmsHPROFILE peer = cmsOpenProfileFromMem(bytes->data(), static_cast<cmsUInt32Number>(bytes->size()));
    ASSERT_TRUE(peer);
    // Stays "?" if Little CMS reports a class that the table lacks, and the comparison below then
    // fails.
    std::string_view peer_class = "?";
    for (const auto& [sig, text] : classes)
      if (cmsGetDeviceClass(peer) == sig) peer_class = text;
    EXPECT_EQ(*info.find("class"), json::Value(peer_class));
    // The major version is in the top byte and the minor in the four bits below it: 0x04200000
    // reads as 4.2 and 0x02100000 as 2.1.
    const cmsUInt32Number version = cmsGetEncodedICCversion(peer);
    EXPECT_EQ(*info.find("version"),
              json::Value(fmt::format("{}.{}", version >> 24, (version >> 20) & 0xF)));
    EXPECT_EQ(*info.find("bytes"), json::Value(static_cast<std::uint64_t>(bytes->size())));
    // One device-to-Lab table for any intent is enough to count as a table-based profile.
    const bool lut = cmsIsTag(peer, cmsSigAToB0Tag) || cmsIsTag(peer, cmsSigAToB1Tag) ||
                     cmsIsTag(peer, cmsSigAToB2Tag);
    EXPECT_EQ(*info.find("lut"), json::Value(lut));
    // The tables from the connection space to the device decide which intents are offered. A
    // profile with none of them works by matrix and curves and offers all four. With just BToA0
    // the list is "perceptual" alone; BToA1 brings both "relative" and "absolute", which share
    // that table.
    const bool b2a[3] = {cmsIsTag(peer, cmsSigBToA0Tag) != 0, cmsIsTag(peer, cmsSigBToA1Tag) != 0,
                         cmsIsTag(peer, cmsSigBToA2Tag) != 0};
    const bool none = !b2a[0] && !b2a[1] && !b2a[2];
    json::Array intents;
    if (none || b2a[0]) intents.emplace_back("perceptual");
    if (none || b2a[1]) intents.emplace_back("relative");
    if (none || b2a[2]) intents.emplace_back("saturation");
    if (none || b2a[1]) intents.emplace_back("absolute");
    EXPECT_EQ(*info.find("intents"), json::Value(std::move(intents)));
    cmsCloseProfile(peer);
  }

  Session s;
  json::Value reply = run(s, "edit.profileInfo");
  // Without a document there is no profile to describe, but the list of built-in ones still comes.
  EXPECT_TRUE(reply.find("profile")->is_null());
  EXPECT_EQ(reply.find("builtins")->as_array().size(), builtin::kBuiltinCount);
  EXPECT_EQ(run_error(s, "edit.profileInfo", R"({"profile": "document"})"), "no active document");
  reply = run(s, "edit.profileInfo", R"({"profile": "coated-cmyk"})");
  EXPECT_EQ(*reply.find("profile")->find("colorSpace"), json::Value("Cmyk"));
  // "embedded" tells whether a document's profile comes from the document, so it is absent when a
  // profile is asked for by name.
  EXPECT_EQ(reply.find("profile")->find("embedded"), nullptr);
  Document unreadable = small_document(4, 4);
  unreadable.icc_profile = corvanthel_base::share_bytes({1, 2, 3});
  s.add_document(small_document(4, 4), std::nullopt);
  // Added last, so this is the active document for the next call.
  s.add_document(std::move(unreadable), std::nullopt);
  reply = run(s, "edit.profileInfo");
  // Bytes that do not parse are described as sRGB, yet "embedded" stays true because the document
  // does carry a profile.
  EXPECT_EQ(*reply.find("profile")->find("description"), json::Value(description(Builtin::Srgb)));
  EXPECT_EQ(*reply.find("profile")->find("embedded"), json::Value(true));
  // Goes back to the document without a profile: described as sRGB too, but not as embedded.
  run(s, "document.activate", R"({"document": 0})");
  EXPECT_EQ(*run(s, "edit.profileInfo").find("profile")->find("embedded"), json::Value(false));
}

// ---- soft proofs ----

TEST(ProofCommandsTest, SwitchesAndSetup) {
  Session s;
  EXPECT_EQ(run_error(s, "view.proofColors"),
            "command `view.proofColors` is not available right now: no document open");
  s.add_document(small_document(4, 4), std::nullopt);
  const corvanthel_doc::DocId id = s.active_doc()->doc->id;
  const std::size_t steps = s.active_doc()->history.past().size();
  const std::string coated = description(Builtin::CoatedCmyk);
  // Without "on" the command toggles: the first call switches the proof on and the second switches
  // it off. The first one proofs to the default working CMYK.
  EXPECT_EQ(run(s, "view.proofColors"),
            json::Value(json::Object{{"on", json::Value(true)}, {"profile", json::Value(coated)}}));
  EXPECT_EQ(*run(s, "view.proofColors").find("on"), json::Value(false));
  // An explicit value is set and not toggled, so giving it twice leaves the proof on.
  EXPECT_EQ(*run(s, "view.proofColors", R"({"on": true})").find("on"), json::Value(true));
  EXPECT_EQ(*run(s, "view.proofColors", R"({"on": true})").find("on"), json::Value(true));

  // Puts the view into a single-plate proof first, so that the setup command below has something
  // to replace.
  s.color.proof_mut(id).setup.kind = {proof_sim::ProofKind::Kind::WorkingPlate, 2};
  run(s, "edit.colorSettings", R"({"workingCmyk": "/usr/share/color/icc/ghostscript/default_cmyk.icc"})");
  const std::string ghost = corvanthel_cms::profile::Profile::parse(*other_cmyk())->description;
  // The working profile is looked up in the current settings, hence the Ghostscript description.
  // The 0 for `bpc` is no bool and is ignored, so compensation stays at its default, on.
  EXPECT_EQ(run(s, "view.proofSetup", R"({"profile": "working", "simulatePaper": true, "bpc": 0})"),
            json::Value(json::Object{{"profile", json::Value(ghost)},
                                     {"intent", json::Value("relative")},
                                     {"bpc", json::Value(true)},
                                     {"simulatePaper", json::Value(true)},
                                     {"proofColors", json::Value(true)}}));
  const ProofView view = s.color.proof(id);
  EXPECT_EQ(view.setup.profile_id, "working");
  EXPECT_EQ(view.setup.kind, proof_sim::ProofKind{}) << "back to the profile proof";
  EXPECT_EQ(run_error(s, "view.proofSetup", R"({"intent": "vivid"})"),
            "unknown intent `vivid` (perceptual|relative|saturation|absolute)");
  EXPECT_EQ(s.color.proof(id).setup.profile_id, "working") << "a refusal stores nothing";
  // With no profile named, the call proofs to the working CMYK space, which is still the
  // Ghostscript one.
  EXPECT_EQ(*run(s, "view.proofSetup", R"({"intent": "absolute"})").find("profile"),
            json::Value(ghost)) << "working-cmyk when not given";
  EXPECT_EQ(s.active_doc()->history.past().size(), steps) << "no undo steps";
}

// Out-of-gamut counts against a colour difference computed with Little CMS (sRGB to Lab, and sRGB
// through the proof profile to Lab, relative colorimetric without compensation): the two agree
// except for colours within 0.5 of the threshold.
TEST(ProofCommandsTest, GamutWarningAgainstLittleCms) {
  constexpr std::uint32_t kSide = 24;
  Document doc("Doc", kSide, kSide, ColorMode::Rgb, corvanthel_color::SampleType::U8);
  Surface pixels(kRgba8);
  for (std::uint32_t y = 0; y < kSide; ++y)
    for (std::uint32_t x = 0; x < kSide; ++x) {
      // Red grows with x and green with y, while blue jumps about so that it follows neither: x =
      // 5, y = 1 gives 28 % 24 = 4, which is 4/23.
      const float v[4] = {static_cast<float>(x) / (kSide - 1), static_cast<float>(y) / (kSide - 1),
                          static_cast<float>((x * 5 + y * 3) % kSide) / (kSide - 1), 1.0f};
      pixels.write_pixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), v);
    }
  doc.layers.emplace_back("Pixels", LayerContent::raster(pixels));
  Session s;
  s.add_document(std::move(doc), std::nullopt);

  const auto srgb = bytes_of(Builtin::Srgb);
  const auto cmyk = bytes_of(Builtin::CoatedCmyk);
  cmsHPROFILE from = cmsOpenProfileFromMem(srgb->data(), static_cast<cmsUInt32Number>(srgb->size()));
  cmsHPROFILE proof = cmsOpenProfileFromMem(cmyk->data(), static_cast<cmsUInt32Number>(cmyk->size()));
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  // Without these flags Little CMS may replace the chain by a precalculated table, which would
  // blur the reference values.
  const cmsUInt32Number flags = cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE;
  cmsHTRANSFORM direct = cmsCreateTransform(from, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                            INTENT_RELATIVE_COLORIMETRIC, flags);
  // The trip through the proof profile is made in two steps, to ink and back to Lab, so that its
  // result can be set against the direct conversion.
  cmsHTRANSFORM out = cmsCreateTransform(from, TYPE_RGB_DBL, proof, TYPE_CMYK_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, flags);
  cmsHTRANSFORM back = cmsCreateTransform(proof, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                          INTENT_RELATIVE_COLORIMETRIC, flags);
  ASSERT_TRUE(direct && out && back);
  std::vector<double> distances;
  for (std::uint32_t y = 0; y < kSide; ++y)
    for (std::uint32_t x = 0; x < kSide; ++x) {
      float px[4];
      // Reads back the stored 8-bit values, not the floats written above, so both sides start from
      // the same rounded colour.
      pixels.read_pixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), px);
      const double rgb[3] = {px[0], px[1], px[2]};
      double inks[4];
      cmsCIELab a{}, b{};
      cmsDoTransform(direct, rgb, &a, 1);
      cmsDoTransform(out, rgb, inks, 1);
      cmsDoTransform(back, inks, &b, 1);
      // The plain distance between the two Lab colours.
      distances.push_back(cmsDeltaE(&a, &b));
    }
  // At 0 the upper bound takes in every pixel, so the lower one does the work; 1000 is beyond any
  // distance here, so the count must be 0.
  for (const double threshold : {0.0, 2.0, 4.0, 10.0, 1000.0}) {
    SCOPED_TRACE(threshold);
    std::size_t surely = 0, maybe = 0;
    for (const double d : distances) {
      // For a threshold of 4, a distance of 4.7 counts in both, 4.2 just in `maybe` and 3.4 in
      // neither. The command's count has to lie between the two sums.
      surely += d > threshold + 0.5 ? 1 : 0;
      maybe += d > threshold - 0.5 ? 1 : 0;
    }
    const json::Value reply =
        run(s, "view.gamutWarning", fmt::format(R"({{"on": true, "threshold": {}}})", threshold));
    const std::uint64_t count = reply.find("outOfGamut")->as_uint();
    EXPECT_GE(count, surely);
    EXPECT_LE(count, maybe);
    EXPECT_EQ(*reply.find("fraction"), json::Value(static_cast<double>(count) / (kSide * kSide)));
    EXPECT_EQ(*reply.find("on"), json::Value(true));
  }
  // A negative threshold acts as 0, and the next call shows 0.0 as the stored value.
  EXPECT_GT(run(s, "view.gamutWarning", R"({"threshold": -3})").find("outOfGamut")->as_uint(), 0u);
  EXPECT_EQ(*run(s, "view.gamutWarning").find("threshold"), json::Value(0.0));
  // Proofing sRGB colours to sRGB for this call only; the stored setup keeps no profile of its
  // own.
  const json::Value same = run(s, "view.gamutWarning", R"({"profile": "srgb"})");
  EXPECT_EQ(*same.find("profile"), json::Value(description(Builtin::Srgb)));
  EXPECT_EQ(s.color.proof(s.active_doc()->doc->id).setup.profile, nullptr) << "the override is not kept";
  cmsDeleteTransform(direct);
  cmsDeleteTransform(out);
  cmsDeleteTransform(back);
  cmsCloseProfile(from);
  cmsCloseProfile(proof);
  cmsCloseProfile(lab);

  // A transparent document marks nothing; a hostile canvas is refused before its composite.
  Session empty;
  empty.add_document(Document("Doc", 1, 1, ColorMode::Rgb, corvanthel_color::SampleType::U8), std::nullopt);
  EXPECT_EQ(*run(empty, "view.gamutWarning", R"({"threshold": 0})").find("outOfGamut"), json::Value(0u));
  // On a machine of 4 GB the composite alone would not fit.
  const memory::ScopedLimit machine(4e9);
  Session huge;
  // 900 million pixels would take 3.6 GB at just four bytes each. The error must name the size,
  // which shows that the canvas was what caused the refusal.
  huge.add_document(Document("Doc", 30000, 30000, ColorMode::Rgb, corvanthel_color::SampleType::U8),
                    std::nullopt);
  EXPECT_NE(run_error(huge, "view.gamutWarning").find("30000 \u00d7 30000"), std::string::npos);
}

// ---- files written by ImageMagick ----

class OpenedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("corvanthel-color-open-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::filesystem::path p3 = dir_ / "p3.icc";
    // The stream is a temporary, closed at the end of the statement, so the profile is complete on
    // disk before ImageMagick reads it.
    std::ofstream(p3, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes_of(Builtin::DisplayP3)->data()),
               static_cast<std::streamsize>(bytes_of(Builtin::DisplayP3)->size()));
    magick("-size 4x4 xc:'rgb(200,100,50)' " + path("untagged.png"));
    // On an image without a profile, -profile attaches the given one and leaves the pixel values
    // alone, so both PNG files hold the same numbers.
    magick("-size 4x4 xc:'rgb(200,100,50)' -profile " + p3.string() + " " + path("p3.png"));
    // A CMYK JPEG that carries an RGB profile, and linear light in OpenEXR.
    magick("-size 4x4 xc:'cmyk(10%,20%,30%,40%)' -colorspace CMYK " + path("cmyk0.jpg"));
    // Works from the CMYK file made just before, so the order of these two calls matters.
    magick(path("cmyk0.jpg") + " -profile " + p3.string() + " " + path("cmyk.jpg"));
    magick("-size 4x4 xc:'rgb(200,100,50)' -colorspace RGB " + path("linear.exr"));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The text goes through the shell, so callers quote the parentheses of colour names. Messages
  // are dropped and the exit status alone decides. ASSERT ends this function, not the SetUp that
  // called it.
  void magick(const std::string& args) {
    ASSERT_EQ(std::system(("convert " + args + " 2>/dev/null").c_str()), 0) << args;
  }
  std::string path(std::string_view name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

TEST_F(OpenedFilesTest, EachPolicyOverEachWayOfOpening) {
  struct Case {
    std::string_view file;
    std::string_view settings;
    std::string_view action;
    // Read only when `tagged` is set; in the other rows it is a filler.
    Builtin profile;  // the profile the opened document is tagged with
    bool tagged;
  };
  const Case cases[] = {
      {"p3.png", R"({"policyRgb": "preserve"})", "kept", Builtin::DisplayP3, true},
      {"p3.png", R"({"policyRgb": "convert"})", "converted", Builtin::Srgb, true},
      {"p3.png", R"({"policyRgb": "off"})", "discarded", Builtin::Srgb, false},
      {"p3.png", R"({"policyRgb": "convert", "workingRgb": "display-p3"})", "kept",
       Builtin::DisplayP3, true},
      {"untagged.png", R"({"policyRgb": "convert"})", "untagged", Builtin::Srgb, false},
      {"untagged.png", R"({"policyRgb": "preserve", "workingRgb": "display-p3"})", "assigned",
       Builtin::DisplayP3, true},
      {"untagged.png", R"({"policyRgb": "off", "workingRgb": "display-p3"})", "untagged",
       Builtin::Srgb, false},
  };
  for (const Case& c : cases) {
    // Each file is opened by the command and again as a background job, and both must apply the
    // policy and report it under "color" in the same way.
    for (const bool job : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.file << " " << c.settings << (job ? " job" : " openAs"));
      Session s;
      run(s, "edit.colorSettings", c.settings);
      json::Value reply;
      if (job) {
        auto started = s.start_open(std::string(c.file), OpenPath{path(c.file)});
        ASSERT_TRUE(started);
        // Waits until the job is done, so the document is in the session when it is examined
        // below.
        auto done = s.wait_job(started->id);
        ASSERT_TRUE(done) << to_string(done.error());
        reply = *done;
      } else {
        // The doubled braces are literal ones for fmt. The path goes in without JSON escaping,
        // which suits the plain names used here.
        reply = run(s, "file.openAs", fmt::format(R"({{"path": "{}"}})", path(c.file)));
      }
      const json::Value* color = reply.find("color");
      ASSERT_NE(color, nullptr);
      EXPECT_EQ(*color->find("action"), json::Value(c.action));
      const Document& doc = *s.active_doc()->doc;
      EXPECT_EQ(doc.icc_profile != nullptr, c.tagged);
      if (c.tagged) {
        auto embedded = corvanthel_cms::profile::Profile::parse(*doc.icc_profile);
        ASSERT_TRUE(embedded);
        // Compares the colours the profiles describe, not their bytes, since the embedded one has
        // been through a file.
        EXPECT_TRUE(embedded->same_colors(builtin::profile(c.profile)));
      }
    }
  }
}

// A CMYK file whose profile is an RGB one has no usable profile: it opens as untagged (the bytes
// stay) or takes the working CMYK space; linear light in a float document counts as matching an
// sRGB working space.
TEST_F(OpenedFilesTest, ForeignProfilesAndLinearLight) {
  const std::string ghost = corvanthel_cms::profile::Profile::parse(*other_cmyk())->description;
  struct Case {
    std::string_view file, settings;
    json::Value color;
  };
  // The whole answer is compared, so an extra or absent key fails too. In the first case the
  // working space is the default and nothing is assigned, even under "convert". In the second
  // another working space is set, so the file takes it, and "ask" now follows askOnMissing.
  const Case cases[] = {
      {"cmyk.jpg", R"({"policyCmyk": "convert"})",
       json::Value(json::Object{{"action", json::Value("untagged")},
                                {"working", json::Value(description(Builtin::CoatedCmyk))},
                                {"policy", json::Value("convert")},
                                {"ask", json::Value(false)},
                                {"missing", json::Value(true)}})},
      {"cmyk.jpg",
       R"({"policyCmyk": "preserve", "askOnMissing": true, "workingCmyk": "/usr/share/color/icc/ghostscript/default_cmyk.icc"})",
       json::Value(json::Object{{"action", json::Value("assigned")},
                                {"working", json::Value(ghost)},
                                {"policy", json::Value("preserve")},
                                {"ask", json::Value(true)},
                                {"missing", json::Value(true)}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.file << " " << c.settings);
    Session s;
    run(s, "edit.colorSettings", c.settings);
    const json::Value reply = run(s, "file.openAs", fmt::format(R"({{"path": "{}"}})", path(c.file)));
    EXPECT_EQ(*reply.find("color"), c.color);
    const Document& doc = *s.active_doc()->doc;
    EXPECT_EQ(doc.mode, ColorMode::Cmyk);
    ASSERT_TRUE(doc.icc_profile);
    auto embedded = corvanthel_cms::profile::Profile::parse(*doc.icc_profile);
    ASSERT_TRUE(embedded);
    // When untagged, the document still carries the foreign RGB profile it came with; when
    // assigned, that one has been replaced.
    EXPECT_EQ(embedded->description, c.color.find("action")->as_string() == "assigned"
                                         ? ghost
                                         : description(Builtin::DisplayP3));
  }
  // All three policies end the same way: the profile is kept although it differs, and the answer
  // has no "ask".
  for (const std::string_view policy : {"preserve", "convert", "off"}) {
    SCOPED_TRACE(policy);
    Session s;
    run(s, "edit.colorSettings", fmt::format(R"({{"policyRgb": "{}"}})", policy));
    const json::Value reply = run(s, "file.openAs", fmt::format(R"({{"path": "{}"}})", path("linear.exr")));
    EXPECT_EQ(*reply.find("color"),
              json::Value(json::Object{{"action", json::Value("kept")},
                                       {"embedded", json::Value(description(Builtin::LinearSrgb))},
                                       {"working", json::Value(description(Builtin::Srgb))},
                                       {"mismatch", json::Value(true)},
                                       {"policy", json::Value(policy)}}));
    const Document& doc = *s.active_doc()->doc;
    EXPECT_EQ(doc.depth, corvanthel_color::SampleType::F32);
    // The linear values ImageMagick wrote: the sRGB decoding of 200, 100 and 50.
    float px[4];
    doc.layers.at(0).content.as_raster()->read_pixel(1, 1, px);
    // The upper branch of the sRGB curve, which holds above about 0.04; the smallest value here,
    // 50/255, is 0.196. The results are about 0.578, 0.127 and 0.032, so pixels left in sRGB
    // encoding would miss by far more than the tolerance.
    const auto decoded = [](float v) { return std::pow((v / 255.0f + 0.055f) / 1.055f, 2.4f); };
    EXPECT_NEAR(px[0], decoded(200), 2e-3f);
    EXPECT_NEAR(px[1], decoded(100), 2e-3f);
    EXPECT_NEAR(px[2], decoded(50), 2e-3f);
  }
}

}  // namespace
}  // namespace color_cmds_test
}  // namespace corvanthel_engine::testing
