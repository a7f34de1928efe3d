// The colour settings command, the policy applied to opened documents and the answer to an
// embedded-profile mismatch: the command's table of cases, the opening decision table over every
// colour mode, and files written by ImageMagick opened under each policy.
#include "image/color_cmds.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fmt/format.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_compose/psblend.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"

namespace corvanthel_engine::testing {
namespace {

namespace builtin = corvanthel_cms::builtin;
using builtin::Builtin;
using corvanthel_base::SharedBytes;

SharedBytes bytes_of(Builtin b) { return builtin::profile(b).to_bytes(); }

std::string description(Builtin b) { return builtin::profile(b).description; }

// The value under `key` of the settings' JSON form.
json::Value setting(const Session& s, std::string_view key) {
  return *s.prefs_view().find("colorSettings")->find(key);
}

TEST(ColorSettingsCommandTest, GrammarsComeFromTheDeclarations) {
  const CommandSpec* settings = commands::find("edit.colorSettings");
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->params,
            R"({"workingRgb":"srgb|display-p3|clay-rgb-compat|prophoto-compat|linear-srgb|rec2020",)"
            R"("workingCmyk":"coated-cmyk","workingGray":"sgray|gray-gamma-2.2",)"
            R"("policyRgb":"preserve|convert|off","policyCmyk":"preserve|convert|off",)"
            R"("policyGray":"preserve|convert|off","askOnMismatch":bool=true,"askOnPaste":bool=true,)"
            R"("askOnMissing":bool=false,"intent":"relative|perceptual|saturation|absolute",)"
            R"("blendTextGamma":1.0..2.2|bool=1.45,"bpc":bool=true,"dither":bool=true,)"
            R"("monitorProfile":"auto|srgb|display-p3|clay-rgb-compat|prophoto-compat|rec2020",)"
            R"("reset":bool=false} (working spaces and the monitor profile also accept .icc paths; )"
            R"(monitor `auto` = the main display's profile when the platform provides it, else )"
            R"(sRGB; the reply's `monitorStatus` says which profile is in use and why: source )"
            R"(auto|manual|fallback, reason))");
  EXPECT_EQ(settings->label, "Color Settings\u2026");
  EXPECT_EQ(settings->shortcut, std::optional<std::string_view>("Cmd+Shift+K"));
  EXPECT_TRUE(settings->mutating);
  Session none;
  EXPECT_EQ(settings->enabled(none), std::nullopt) << "no document needed";

  const CommandSpec* mismatch = commands::find("color.profileMismatch");
  ASSERT_NE(mismatch, nullptr);
  EXPECT_EQ(mismatch->params, R"({"action":"preserve|convert|discard|assignWorking"})");
  EXPECT_EQ(mismatch->label, "Embedded Profile Mismatch");
  EXPECT_TRUE(mismatch->menu.empty());
  EXPECT_EQ(mismatch->enabled(none), std::optional<std::string>("no document open"));
}

TEST(ColorSettingsCommandTest, TableOfParameters) {
  constexpr std::string_view kPrefix = "invalid parameters for `edit.colorSettings`: ";
  struct Case {
    std::string_view params;
    std::string_view error;  // empty: accepted
    std::string_view key;    // a setting to check when accepted
    std::string_view value;  // its JSON form
    bool moves;              // whether the revision moves
  };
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
      {R"({"blendTextGamma": 1})", "", "blendTextGamma", "1", true},
      {R"({"blendTextGamma": 2.21})", "`blendTextGamma` must be 1.0..2.2 or a bool", "", "", false},
      {R"({"blendTextGamma": 0.99})", "`blendTextGamma` must be 1.0..2.2 or a bool", "", "", false},
      {R"({"blendTextGamma": null})", "`blendTextGamma` must be 1.0..2.2 or a bool", "", "", false},
      {R"({"blendTextGamma": "2"})", "`blendTextGamma` must be 1.0..2.2 or a bool", "", "", false},
      {R"({"blendTextGamma": true})", "", "blendTextGamma", "1.4500000476837158", false},
      {R"({"blendTextGamma": false})", "", "blendTextGamma", "1", true},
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
    Session s;
    const ColorSettings before = s.color.settings;
    auto r = s.execute("edit.colorSettings", parse(c.params));
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(to_string(r.error()), std::string(kPrefix) + std::string(c.error));
      EXPECT_EQ(s.color.settings, before);
    } else {
      ASSERT_TRUE(r) << to_string(r.error());
      EXPECT_EQ(*r->find("settings"), *s.prefs_view().find("colorSettings"));
      EXPECT_EQ(json::write_compact(setting(s, c.key)), c.value);
    }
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
  EXPECT_EQ(corvanthel_compose::psblend::text_gamma_setting(), 2.0f);
  EXPECT_EQ(s.prefs_revision, 1u);
  run(s, "edit.colorSettings", R"({"workingRgb": "display-p3", "blendTextGamma": 2.0})");
  EXPECT_EQ(s.prefs_revision, 1u) << "the same values twice change nothing";

  // Settings the preferences file carried unchecked fail every call until usable ones come.
  Session loaded;
  ASSERT_TRUE(loaded.load_prefs_json(R"({"colorSettings": {"workingGray": "srgb", "blendTextGamma": 5}})"));
  EXPECT_EQ(corvanthel_compose::psblend::text_gamma_setting(), 2.2f);
  EXPECT_EQ(loaded.color.settings.blend_text_gamma, 5.0f);
  const std::string unusable =
      "invalid parameters for `edit.colorSettings`: working space `srgb` is Rgb, not Gray";
  EXPECT_EQ(run_error(loaded, "edit.colorSettings"), unusable);
  EXPECT_EQ(run_error(loaded, "edit.colorSettings", R"({"bpc": false})"), unusable);
  run(loaded, "edit.colorSettings", R"({"workingGray": "sgray", "blendTextGamma": 1.2})");
  EXPECT_EQ(corvanthel_compose::psblend::text_gamma_setting(), 1.2f);

  ASSERT_TRUE(loaded.load_prefs_json(R"({"colorSettings": {"blendTextGamma": 0.5}})"));
  EXPECT_EQ(corvanthel_compose::psblend::text_gamma_setting(), 1.0f);
  ASSERT_TRUE(loaded.load_prefs_json(R"({"colorSettings": {}})"));
  EXPECT_EQ(corvanthel_compose::psblend::text_gamma_setting(), 1.45f);
}

TEST(ColorSettingsCommandTest, RefusedPreferenceKeepsTheSettings) {
  Session s;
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
  EXPECT_FALSE(s.set_pref("colorSettings.workingCmyk", json::Value("srgb")));
  EXPECT_EQ(s.color.settings, kept);
}

// ---- the policy of opened documents ----

enum class Tag { Matching, Other, None, Unreadable, WrongSpace };

struct Kind {
  std::string_view what;
  std::vector<ColorMode> modes;
  Builtin other;            // a profile of the mode's colour space other than the default
  Builtin wrong;            // a profile of another colour space
  std::string_view working;  // the setting naming `other` as the working space
};

SharedBytes other_cmyk() {
  std::ifstream in("/usr/share/color/icc/ghostscript/default_cmyk.icc", std::ios::binary);
  return corvanthel_base::share_bytes(
      std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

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
  const Row rows[] = {
      {Tag::Matching, true, {"kept", "kept", "kept"}},
      {Tag::Other, true, {"kept", "converted", "discarded"}},
      {Tag::None, true, {"untagged", "untagged", "untagged"}},
      {Tag::Unreadable, true, {"untagged", "untagged", "untagged"}},
      {Tag::WrongSpace, true, {"untagged", "untagged", "untagged"}},
      {Tag::None, false, {"assigned", "assigned", "untagged"}},
      {Tag::WrongSpace, false, {"assigned", "assigned", "untagged"}},
  };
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
          const Policy policy = static_cast<Policy>(p);
          state.settings.policy_rgb = state.settings.policy_gray = state.settings.policy_cmyk = policy;
          state.settings.ask_on_mismatch = true;
          state.settings.ask_on_missing = false;
          const Builtin working = row.default_working ? (kind.what == "rgb" ? Builtin::Srgb : Builtin::SGray)
                                                      : kind.other;
          if (!row.default_working) {
            state.settings.working_rgb = kind.what == "rgb" ? kind.working : "srgb";
            state.settings.working_gray = kind.what == "gray" ? kind.working : "sgray";
          }
          SharedBytes icc;
          switch (row.tag) {
            case Tag::Matching: icc = bytes_of(working); break;
            case Tag::Other: icc = bytes_of(kind.other); break;
            case Tag::None: break;
            case Tag::Unreadable: icc = corvanthel_base::share_bytes({1, 2, 3, 4}); break;
            case Tag::WrongSpace: icc = bytes_of(kind.wrong); break;
          }
          Document doc = opened(mode, icc);
          const json::Value answer = state.open_policy(doc);
          const std::string_view action = row.actions[p];
          EXPECT_EQ(*answer.find("action"), json::Value(action));
          EXPECT_EQ(*answer.find("policy"), json::Value(kPolicies[p]));
          EXPECT_EQ(*answer.find("working"), json::Value(description(working)));
          const bool usable = row.tag == Tag::Matching || row.tag == Tag::Other;
          if (usable) {
            EXPECT_EQ(*answer.find("mismatch"), json::Value(row.tag == Tag::Other));
            EXPECT_EQ(answer.find("missing"), nullptr);
            if (row.tag == Tag::Other) {
              EXPECT_EQ(*answer.find("ask"), json::Value(true));
            } else {
              EXPECT_EQ(answer.find("ask"), nullptr);
            }
          } else {
            EXPECT_EQ(*answer.find("missing"), json::Value(true));
            EXPECT_EQ(*answer.find("ask"), json::Value(false));
          }
          // What the action did to the document.
          if (action == "converted" || action == "assigned") {
            ASSERT_TRUE(doc.icc_profile);
            EXPECT_EQ(*doc.icc_profile, *bytes_of(working));
          } else if (action == "discarded") {
            EXPECT_FALSE(doc.icc_profile);
          } else if (icc) {
            EXPECT_EQ(*doc.icc_profile, *icc) << "kept and untagged leave the bytes alone";
          }
          if (action == "converted") {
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
  ASSERT_TRUE(corvanthel_cms::profile::Profile::parse(*cmyk)) << "ghostscript's CMYK profile";
  ColorState state;
  state.settings.policy_cmyk = Policy::Convert;
  Document tagged = opened(ColorMode::Cmyk, cmyk);
  json::Value answer = state.open_policy(tagged);
  EXPECT_EQ(*answer.find("action"), json::Value("converted"));
  EXPECT_EQ(*answer.find("ask"), json::Value(true));
  EXPECT_EQ(*tagged.icc_profile, *bytes_of(Builtin::CoatedCmyk));

  // A CMYK document carrying an RGB profile counts as untagged; its bytes stay.
  Document rgb_tagged = opened(ColorMode::Cmyk, bytes_of(Builtin::Srgb));
  answer = state.open_policy(rgb_tagged);
  EXPECT_EQ(*answer.find("action"), json::Value("untagged"));
  EXPECT_EQ(*rgb_tagged.icc_profile, *bytes_of(Builtin::Srgb));

  // Lab documents are never touched.
  Document lab = opened(ColorMode::Lab, bytes_of(Builtin::Srgb));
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
  EXPECT_EQ(run(s, "color.profileMismatch"), json::Value(json::Object{{"action", json::Value("kept")}}));
  EXPECT_EQ(run_error(s, "color.profileMismatch", R"({"action": "Discard"})"),
            "invalid parameters for `color.profileMismatch`: unknown action `Discard` "
            "(preserve|convert|discard|assignWorking)");
  run(s, "color.profileMismatch", R"({"action": "discard"})");
  EXPECT_FALSE(s.active_doc()->doc->icc_profile);
  EXPECT_EQ(s.active_doc()->history.current_label(), "Discard Profile");
  run(s, "edit.colorSettings", R"({"workingRgb": "rec2020"})");
  const json::Value assigned = run(s, "color.profileMismatch", R"({"action": "assignWorking"})");
  EXPECT_EQ(*assigned.find("profile"), json::Value(description(Builtin::Rec2020)));
  EXPECT_EQ(*s.active_doc()->doc->icc_profile, *bytes_of(Builtin::Rec2020));
  EXPECT_EQ(s.active_doc()->history.current_label(), "Assign Profile");
}

// ---- files written by ImageMagick ----

class OpenedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("corvanthel-color-open-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::filesystem::path p3 = dir_ / "p3.icc";
    std::ofstream(p3, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes_of(Builtin::DisplayP3)->data()),
               static_cast<std::streamsize>(bytes_of(Builtin::DisplayP3)->size()));
    magick("-size 4x4 xc:'rgb(200,100,50)' " + path("untagged.png"));
    magick("-size 4x4 xc:'rgb(200,100,50)' -profile " + p3.string() + " " + path("p3.png"));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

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
    for (const bool job : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.file << " " << c.settings << (job ? " job" : " openAs"));
      Session s;
      run(s, "edit.colorSettings", c.settings);
      json::Value reply;
      if (job) {
        auto started = s.start_open(std::string(c.file), OpenPath{path(c.file)});
        ASSERT_TRUE(started);
        auto done = s.wait_job(started->id);
        ASSERT_TRUE(done) << to_string(done.error());
        reply = *done;
      } else {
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
        EXPECT_TRUE(embedded->same_colors(builtin::profile(c.profile)));
      }
    }
  }
}

}  // namespace
}  // namespace corvanthel_engine::testing
