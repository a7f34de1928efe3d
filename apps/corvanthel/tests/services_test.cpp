/*
 * Covers the desktop services: file panels and their fallback chain, the launcher for outside
 * programs, plain and workspace file access, preferences, the lens database and streamed saving.
 * External programs are played by shell scripts in a temporary folder put on PATH, and disk
 * failures by a file system that refuses writes. PATH and the bus address belong to the whole
 * process, so tests that change them put them back at their end and can't run beside each other in
 * threads. The saving tests compare the file on disk with the export built in memory.
 */
#include "corvanthel/services.hpp"

#include "corvanthel/app_dirs.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_format/atomic.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel::services {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names(const std::vector<Filter>& filters) {
  std::vector<std::string> out;
  for (const auto& f : filters) out.push_back(f.name);
  return out;
}

TEST(SavePanel, FilterNamedByTheExtensionComesFirst) {
  // The order when no extension matches. Each case moves at most one of these rows.
  const std::vector<std::string> defaults = {"Duruzuvaz", "PNG",   "JPEG",    "WebP",
                                             "TIFF",      "Targa", "OpenEXR", "PDF"};
  struct Case {
    std::string suggested;
    std::string first;
  };
  // Case is ignored, a folder in front is skipped and the last extension counts, so "a.b.exr"
  // gives OpenEXR. The filters list jpg and tif, not jpeg and tiff, so those two names change
  // nothing.
  const Case cases[] = {
      {"picture.PNG", "PNG"},       {"a.jpeg", "Duruzuvaz"}, {"a.tiff", "Duruzuvaz"},
      {"one/two/three.pdf", "PDF"}, {"x.psb", "Duruzuvaz"},  {"x.tga", "Targa"},
      {"..", "Duruzuvaz"},          {"noext", "Duruzuvaz"},  {"a.b.exr", "OpenEXR"},
  };
  for (const auto& c : cases) {
    const auto got = names(save_filters(c.suggested));
    EXPECT_EQ(got.front(), c.first) << c.suggested;
    // The other rows keep their order.
    auto rest = defaults;
    // For "x.tga" this leaves Duruzuvaz, PNG, JPEG, WebP, TIFF, OpenEXR, PDF. The first name has
    // to be one of the defaults, since erasing at end() is undefined.
    rest.erase(std::find(rest.begin(), rest.end(), c.first));
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), rest) << c.suggested;
  }
  EXPECT_EQ(suggested_name("one/two/three.pdf"), "three.pdf");
  // The count is fixed here, so a format added to the first open filter needs a change on this
  // line as well.
  EXPECT_EQ(open_filters().front().extensions.size(), 39u);
}

TEST(ZenityPanels, ArgumentsAndAnswers) {
  // The folder is dropped from the suggested name and the PNG filter moves to the front.
  EXPECT_EQ(zenity_save_args("dir/Untitled.png"),
            (std::vector<std::string>{
                "--file-selection", "--save", "--confirm-overwrite", "--filename=Untitled.png",
                "--file-filter=PNG | *.png", "--file-filter=Duruzuvaz | *.psd *.psb",
                "--file-filter=JPEG | *.jpg", "--file-filter=WebP | *.webp",
                "--file-filter=TIFF | *.tif", "--file-filter=Targa | *.tga",
                "--file-filter=OpenEXR | *.exr", "--file-filter=PDF | *.pdf"}));
  // The separator is a line end because zenity's own default, a bar, may occur in a file name.
  EXPECT_EQ(zenity_open_args({{"Brushes", {"abr"}}}, true),
            (std::vector<std::string>{"--file-selection", "--multiple", "--separator=\n",
                                      "--file-filter=Brushes | *.abr"}));

  // A stand-in zenity on PATH: it answers with its first argument's file, or cancels.
  const fs::path bin =
      fs::temp_directory_path() / ("corvanthel-zenity-" + std::to_string(getpid()));
  fs::create_directories(bin);
  const fs::path picked = bin / "picked.txt";
  std::ofstream(picked) << "abc";
  {
    // The block closes the script before it is run; Linux refuses to execute a file that is still
    // open for writing.
    std::ofstream script(bin / "zenity");
    script << "#!/bin/sh\nif [ -e \"" << (bin / "cancel").string() << "\" ]; then exit 1; fi\n"
           << "printf '%s\\n' \"" << picked.string() << "\"\n";
  }
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  // Copied, because a later setenv may invalidate what getenv returned.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  // zenity alone, so that a desktop portal on the machine running the test is not asked.
  const Native n = native(std::nullopt, {{"zenity", zenity_panel}});
  auto read = n.open_and_read();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->first, picked.string());
  EXPECT_EQ(read->second, (Bytes{'a', 'b', 'c'}));
  // A file that is gone by the time it is read gives the path with the read error.
  fs::remove(picked);
  read = n.open_and_read();
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->second);
  // From here on the script finds this file and exits with 1, which the members report as no
  // choice.
  std::ofstream(bin / "cancel") << "";
  EXPECT_FALSE(n.save_panel("x.png"));
  EXPECT_FALSE(n.pick_files());
  ::setenv("PATH", old_path.c_str(), 1);
  fs::remove_all(bin);
}

// Stand-ins for the three system panels, each answering as it is told, with the order in which
// they were asked.
struct Stand {
  std::vector<std::string> asked;
  // Builds one stage for each outcome, in the order portal, zenity, kdialog, so at most three can
  // be given. A stage keeps its own copy of the outcome, which lets callers pass a temporary list,
  // but it points back to this Stand to record the call: the Stand must outlive the stages and
  // stay where it is.
  std::vector<PanelStage> stages(const std::vector<PanelOutcome>& outcomes) {
    static const char* const kNames[] = {"portal", "zenity", "kdialog"};
    std::vector<PanelStage> out;
    for (std::size_t i = 0; i < outcomes.size(); ++i)
      out.push_back({kNames[i], [this, i, o = outcomes[i]](const PanelRequest&) {
                       asked.emplace_back(kNames[i]);
                       return o;
                     }});
    return out;
  }
};

// A failure passes the request on to the next panel; a choice or a cancel ends the chain. When all
// fail, the reasons are joined in the order of asking.
TEST(PanelChain, EachPanelInTurnUntilOneStarts) {
  using panel_outcome::Cancelled;
  using panel_outcome::Chosen;
  using panel_outcome::Failed;
  const Failed gone{"not there"};
  struct Case {
    std::vector<PanelOutcome> outcomes;  // portal, zenity, kdialog
    std::vector<std::string> asked;
    // The chosen path, "" for a cancel, or "!" and the failure's text.
    std::string result;
  };
  // In the fourth row the portal is cancelled, so zenity's waiting answer must not be used: the
  // user has already decided.
  const Case cases[] = {
      {{Chosen{{"/a.psd"}}, Chosen{{"/b.psd"}}, Chosen{{"/c.psd"}}}, {"portal"}, "/a.psd"},
      {{gone, Chosen{{"/b.psd"}}, Chosen{{"/c.psd"}}}, {"portal", "zenity"}, "/b.psd"},
      {{gone, Failed{"`zenity` ended with exit status 255"}, Chosen{{"/c.psd"}}},
       {"portal", "zenity", "kdialog"},
       "/c.psd"},
      {{Cancelled{}, Chosen{{"/b.psd"}}, Chosen{{"/c.psd"}}}, {"portal"}, ""},
      {{gone, Cancelled{}, Chosen{{"/c.psd"}}}, {"portal", "zenity"}, ""},
      {{Failed{"no session bus"}, Failed{"`zenity` is not installed"},
        Failed{"`kdialog` is not installed"}},
       {"portal", "zenity", "kdialog"},
       "!no system file panel could start: no session bus; `zenity` is not installed; `kdialog` "
       "is not installed"},
  };
  const PanelRequest request{PanelRequest::Kind::Save, "Save", save_filters("x.psd"), "x.psd"};
  for (const Case& c : cases) {
    Stand stand;
    const auto shown = show_first(stand.stages(c.outcomes), request);
    EXPECT_EQ(stand.asked, c.asked) << c.result;
    // Three results in one value: an error with its text, an empty optional for a cancel, or the
    // choice, of which the first path is taken.
    const std::string got = !shown ? "!" + shown.error() : *shown ? shown->value().front() : "";
    EXPECT_EQ(got, c.result);
  }
}

TEST(PanelChain, TheMembersSayWhyNoPanelStartedOnce) {
  Stand stand;
  Native n = native(std::nullopt, stand.stages({panel_outcome::Failed{"no session bus"},
                                                panel_outcome::Failed{"`zenity` is missing"}}));
  EXPECT_FALSE(n.save_panel("x.png"));
  EXPECT_EQ(n.panel_failure(),
            "no system file panel could start: no session bus; `zenity` is missing");
  // Reading the failure clears it, so the same reason isn't shown twice.
  EXPECT_EQ(n.panel_failure(), std::nullopt);
  EXPECT_FALSE(n.open_and_read());
  EXPECT_FALSE(n.pick_files());
  EXPECT_FALSE(n.pick_file("LUT", {"cube"}));
  // Three panels have failed since the last reading, and the failure is there to be read again.
  EXPECT_TRUE(n.panel_failure());
  // Four calls opened a panel (save_panel, open_and_read, pick_files and pick_file) and each went
  // through both stages: 4 * 2 = 8.
  EXPECT_EQ(stand.asked.size(), 8u);

  // A cancel is no failure; a choice clears an earlier one.
  Stand cancelling;
  n = native(std::nullopt, cancelling.stages({panel_outcome::Cancelled{}}));
  EXPECT_FALSE(n.save_panel("x.png"));
  EXPECT_EQ(n.panel_failure(), std::nullopt);
}

// Here PATH is the test's folder alone, not that folder in front of the old PATH, so a zenity or
// kdialog installed on the machine can't be found.
TEST(PanelChain, ZenityAndKdialogOnPathOrNot) {
  const fs::path bin =
      fs::temp_directory_path() / ("corvanthel-panels-" + std::to_string(getpid()));
  fs::remove_all(bin);
  fs::create_directories(bin);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", bin.string().c_str(), 1);
  struct Case {
    std::string program;
    std::string script;  // none: not installed
    // "chosen:" and the paths, "cancelled", or "failed:" and a part of the reason.
    std::string expected;
  };
  // Exit status 1 with a silent error output is a cancel; with the display warning it is a
  // failure, which lets the chain go on. A program ended by signal 9 is reported with 128 + 9 =
  // 137.
  const Case cases[] = {
      {"zenity", "", "failed:`zenity` is not installed"},
      {"zenity", "printf '/a b.psd\\n'", "chosen:/a b.psd"},
      {"zenity", "exit 1", "cancelled"},
      // zenity ends with the cancel's status when it cannot reach the display.
      {"zenity", "echo 'Gtk-WARNING: cannot open display: :9' >&2; exit 1",
       "failed:cannot open display"},
      {"zenity", "exit 255", "failed:exit status 255"},
      {"zenity", "kill -9 $$", "failed:exit status 137"},
      {"kdialog", "", "failed:`kdialog` is not installed"},
      {"kdialog", "printf '/x.png\\n/y.png\\n'", "chosen:/x.png,/y.png"},
      {"kdialog", "exit 1", "cancelled"},
  };
  for (const Case& c : cases) {
    // Takes the previous row's script away, so a row with an empty script really finds no program.
    // Removing a file that isn't there is no error.
    fs::remove(bin / c.program);
    if (!c.script.empty()) {
      std::ofstream(bin / c.program) << "#!/bin/sh\n" << c.script << "\n";
      fs::permissions(bin / c.program, fs::perms::owner_all);
    }
    // OpenMany, so that the row with two printed lines gives two paths.
    const PanelRequest request{PanelRequest::Kind::OpenMany, "Open", open_filters(), {}};
    const PanelOutcome got = c.program == "zenity" ? zenity_panel(request) : kdialog_panel(request);
    std::string shown;
    if (const auto* chosen = std::get_if<panel_outcome::Chosen>(&got)) {
      shown = "chosen:";
      for (std::size_t i = 0; i < chosen->paths.size(); ++i)
        shown += (i ? "," : "") + chosen->paths[i];
    } else if (std::holds_alternative<panel_outcome::Cancelled>(got)) {
      shown = "cancelled";
    } else {
      shown = "failed:" + std::get<panel_outcome::Failed>(got).reason;
    }
    // A failure is matched by a part of its reason. The 7 skips the length of "failed:", and what
    // follows has to occur somewhere in the text.
    if (c.expected.starts_with("failed:"))
      EXPECT_TRUE(shown.starts_with("failed:") &&
                  shown.find(c.expected.substr(7)) != std::string::npos)
          << c.program << " " << c.script << " -> " << shown;
    else
      EXPECT_EQ(shown, c.expected) << c.program << " " << c.script;
  }
  ::setenv("PATH", old_path.c_str(), 1);
  fs::remove_all(bin);
}

TEST(PanelChain, AFreshMachineWithoutPanelsSaysSo) {
  // No session bus and nothing on PATH: every system panel fails, and the reason names each.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const char* old_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // The value is copied, while the pointer serves below just to tell whether the variable was set.
  const std::string bus = old_bus ? old_bus : "";
  ::setenv("PATH", "/nonexistent", 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  // Without a list of stages the real system panels are used, which is why both variables point to
  // nowhere.
  const Native n = native(std::nullopt);
  EXPECT_FALSE(n.save_panel("Untitled-1.psd"));
  const auto why = n.panel_failure();
  ASSERT_TRUE(why);
  for (const char* name : {"session bus", "zenity", "kdialog"})
    EXPECT_NE(why->find(name), std::string::npos) << *why;
  ::setenv("PATH", old_path.c_str(), 1);
  // A variable that was absent is removed again, since an empty one is not the same as none.
  if (old_bus)
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  else
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST(PanelChain, ArgumentsAndPortalAnswers) {
  // kdialog wants the patterns before the label, zenity the label before the patterns.
  EXPECT_EQ(kdialog_save_args("dir/Untitled.png"),
            (std::vector<std::string>{"--getsavefilename", "Untitled.png",
                                      "*.png|PNG\n*.psd *.psb|Duruzuvaz\n*.jpg|JPEG\n*.webp|WebP\n"
                                      "*.tif|TIFF\n*.tga|Targa\n*.exr|OpenEXR\n*.pdf|PDF"}));
  EXPECT_EQ(kdialog_open_args({{"Brushes", {"abr"}}}, true),
            (std::vector<std::string>{"--getopenfilename", "--multiple", "--separate-output", ".",
                                      "*.abr|Brushes"}));
  struct Case {
    std::string uri;
    std::optional<std::string> path;
  };
  // A percent sign without two hex digits after it stays as it is, so "100%" survives. An encoded
  // zero byte is refused, as it would cut the path short in a C string. The host may be empty or
  // localhost; another host, another scheme or a bare path gives nothing.
  const Case cases[] = {
      {"file:///home/u/a%20b.psd", "/home/u/a b.psd"},
      {"file:///tmp/%C3%A9t%C3%A9.png", "/tmp/\u00e9t\u00e9.png"},
      {"file://localhost/tmp/x", "/tmp/x"},
      {"file:///tmp/100%", "/tmp/100%"},
      {"file:///tmp/%zz", "/tmp/%zz"},
      {"file://other/tmp/x", std::nullopt},
      {"file:///tmp/a%00b", std::nullopt},
      {"https://example.org/x.png", std::nullopt},
      {"/tmp/x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(path_of_file_uri(c.uri), c.path) << c.uri;
}

// The launcher may wait for the program it starts (a browser that stays in the foreground):
// asking it answers at once, and a failure found later is kept, with why, and wakes the window.
TEST(SystemLauncher, AnswersAtOnceAndTellsOfALaterFailure) {
  const fs::path bin =
      fs::temp_directory_path() / ("corvanthel-launcher-" + std::to_string(getpid()));
  fs::remove_all(bin);
  fs::create_directories(bin);
  // The launcher script waits for this file, which lets the test decide when the launch fails.
  const fs::path go = bin / "go";
  {
    // It waits until told to go (or ten seconds), then fails.
    std::ofstream script(bin / "xdg-open");
    // The wait is at most 200 rounds of 0.05 s, ten seconds, so the script ends even if the test
    // stops early. It notes its argument and then fails with status 3.
    script << "#!/bin/sh\nn=0\nwhile [ ! -e \"" << go.string()
           << "\" ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done\n"
           << "echo \"$1\" > \"" << (bin / "asked").string() << "\"\nexit 3\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  (void)take_launch_failures();
  // Atomic because the callback may run on a thread other than the test's.
  std::atomic<int> woken{0};
  on_launch_failed([&woken] { ++woken; });

  const Native n = native(std::nullopt);
  EXPECT_EQ(n.open_external("-odd name"), std::nullopt);  // answered while the launcher waits
  // The script writes this file after its wait, so its absence shows that the answer came while
  // the launcher was still running.
  EXPECT_FALSE(fs::exists(bin / "asked"));
  EXPECT_TRUE(take_launch_failures().empty());
  std::ofstream(go) << "";
  std::vector<std::pair<std::string, std::string>> failed;
  // Polls for up to 400 * 25 ms, ten seconds. Taking the failures empties the list, so the loop
  // ends on the first one found and keeps it.
  for (int i = 0; i < 400 && failed.empty(); ++i) {
    failed = take_launch_failures();
    if (failed.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(failed, (std::vector<std::pair<std::string, std::string>>{
                        {"-odd name", "Launcher xdg-open failed with exit status: 3"}}));
  EXPECT_EQ(woken.load(), 1);
  std::ifstream asked(bin / "asked");
  std::string line;
  std::getline(asked, line);
  EXPECT_EQ(line, "./-odd name");  // never read as an option

  // No launcher on PATH: said at once.
  ::setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(n.open_external("https://example.invalid/"),
            "`xdg-open` is not installed (package xdg-utils)");
  ::setenv("PATH", old_path.c_str(), 1);
  // The callback refers to a local counter, so it has to be removed before the test returns.
  on_launch_failed({});
  fs::remove_all(bin);
}

TEST(NativeMembers, FilesPngAndWorkspace) {
  const fs::path dir =
      fs::temp_directory_path() / ("corvanthel-services-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "in");
  fs::create_directories(dir / "out");
  // Reading is tied to "in" and writing to "out".
  auto workspace = corvanthel_automation::AuthorizedWorkspace::create((dir / "in").string(),
                                                                      (dir / "out").string());
  ASSERT_TRUE(workspace);
  const Native n = native(*workspace);

  const std::string log = (dir / "log.txt").string();
  // A result here is an error message, so false means the text was written. The second call must
  // add to the file, not replace it.
  EXPECT_FALSE(n.append_text(log, "a"));
  EXPECT_FALSE(n.append_text(log, "b"));
  std::ifstream in(log);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
            "ab");
  // The folder doesn't exist and isn't created, so the call reports an error.
  EXPECT_TRUE(n.append_text((dir / "none/log.txt").string(), "a"));

  // Four RGBA pixels need 16 bytes; 15 are refused.
  EXPECT_FALSE(n.encode_png(2, 2, Bytes(15, 0)));
  auto png = n.encode_png(2, 1, Bytes{255, 0, 0, 255, 0, 0, 255, 128});
  ASSERT_TRUE(png);
  EXPECT_EQ(Bytes(png->begin(), png->begin() + 4), (Bytes{0x89, 'P', 'N', 'G'}));

  std::ofstream(dir / "in/pic.txt") << "xy";
  fs::create_directories(dir / "in/sub");
  std::ofstream(dir / "in/sub/b.txt") << "z";
  auto got = n.workspace_read("sub/b.txt");
  ASSERT_TRUE(got);
  // The name comes back without the folder it was read from.
  EXPECT_EQ(got->first, "b.txt");
  EXPECT_EQ(got->second, Bytes{'z'});
  // log.txt was written above and exists, so it is the way out of the folder that is refused, not
  // a missing file.
  EXPECT_FALSE(n.workspace_read("../log.txt"));
  // No error, and the next check finds the file in the output folder.
  EXPECT_FALSE(n.workspace_write("b.txt", Bytes{'q'}));
  EXPECT_TRUE(fs::exists(dir / "out/b.txt"));
  EXPECT_EQ(
      n.authorize_command("image.mode.rgb", corvanthel_base::json::Object{}),
      "automation command `image.mode.rgb` uses ambient filesystem paths and is disabled; use "
      "capability-scoped document methods");
  EXPECT_EQ(n.authorize_command("file.new", corvanthel_base::json::Object{}), std::nullopt);
  // Without a workspace the member is an empty function, so callers have to test it before
  // calling.
  EXPECT_FALSE(native(std::nullopt).workspace_read);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvanthel::services

namespace corvanthel::services {
namespace {

// What stands where the preferences file should be: only a readable regular file of UTF-8 text
// gives a text; a folder (whose end offset is the largest there is) and a FIFO nobody writes give
// none at once, and writing the preferences over the folder fails with a message.
TEST(PreferencesFile, OnlyAFileOfTextIsRead) {
  const fs::path dir = fs::temp_directory_path() / ("corvanthel-prefs-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "text") << R"({"a": 1})";
  // In UTF-8 the byte E9 opens a sequence of three bytes; alone it is not valid text.
  std::ofstream(dir / "latin1") << "\xE9";
  // An ordinary open for reading would block here until a writer came, and the test would hang.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_preferences_file(dir / "text"), std::optional<std::string>(R"({"a": 1})"));
  for (const char* name : {"folder", "fifo", "latin1", "none"})
    EXPECT_EQ(read_preferences_file(dir / name), std::nullopt) << name;
  const std::string text = "{}";
  const auto written = app_dirs::write_atomic(
      dir / "folder", std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // A value here is the error message; success would leave it absent.
  ASSERT_TRUE(written.has_value());
  EXPECT_FALSE(written->empty());
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  fs::remove_all(dir);
}

// The loader holds the path and not the contents: it gives nothing while the file is missing and
// works again once the file is back.
TEST(LensLoader, ReadsTheFileAnewOnEachCall) {
  const fs::path dir = fs::temp_directory_path() / ("corvanthel-lens-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "lens-database.json";
  std::ofstream(file) << "{}";
  auto load = lens_loader(file);
  EXPECT_EQ(load(), (Bytes{'{', '}'}));
  fs::remove(file);
  EXPECT_EQ(load(), std::nullopt);
  std::ofstream(file) << "[]";
  EXPECT_EQ(load(), (Bytes{'[', ']'}));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvanthel::services

namespace corvanthel::services {
namespace {

namespace atomic = corvanthel_format::atomic;

// A document of two layers: a background and a layer of noise large enough that its file is
// handed to the file in several writes, and that lengths are written back over bytes already
// handed on.
corvanthel_doc::Document layered_document() {
  using corvanthel_color::ColorMode;
  using corvanthel_color::SampleType;
  constexpr std::uint32_t kSide = 1200;
  corvanthel_doc::Document doc("doc", kSide, kSide, ColorMode::Rgb, SampleType::U8);
  const corvanthel_color::PixelFormat rgba{ColorMode::Rgb, SampleType::U8, true};
  corvanthel_raster::Surface back(rgba);
  back.fill_rect({0, 0, kSide, kSide}, std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f});
  doc.layers.emplace_back("Background", corvanthel_doc::LayerContent::raster(std::move(back)));
  // 1200 * 1200 * 4 = 5,760,000 bytes.
  Bytes noise(std::size_t{kSide} * kSide * 4);
  // A fixed start makes the noise the same in each run.
  std::uint32_t state = 12345;
  // A linear congruential generator that wraps at 32 bits. The first round gives 87628868, whose
  // top byte is 5. The top byte is taken because the low bits of such a generator repeat after
  // short cycles. Noise offers hardly any runs to compress, so the file stays large.
  for (auto& b : noise) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  doc.layers.emplace_back(
      "Noise", corvanthel_doc::LayerContent::raster(corvanthel_raster::Surface::from_interleaved(
                   rgba, {0, 0, kSide, kSide}, noise)));
  return doc;
}

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The real file system, but the new file refuses any write that would take it past `budget`
// bytes, and (when `refuse_back`) every write back.
class FailingFs final : public atomic::RealFs {
 public:
  std::uint64_t budget = UINT64_MAX;
  bool refuse_back = false;
  // Counts attempts, refused ones included, and adds up over all files written through this
  // object.
  std::size_t writes = 0;

  corvanthel_base::Expected<void, corvanthel_format::IoError> write_new_from(
      const fs::path& path, const atomic::Producer& produce) override {
    // The qualified call reaches the base version; an unqualified one would call this override
    // again without end.
    return RealFs::write_new_from(path, [&](atomic::NewFile& file) {
      Limited limited(*this, file);
      return produce(limited);
    });
  }

 private:
  // Lives for one producer call, so the byte total starts at 0 for each new file. It holds
  // references to the file system and the file, and both outlive the call.
  class Limited final : public atomic::NewFile {
   public:
    Limited(FailingFs& fs, atomic::NewFile& file) : fs_(fs), file_(file) {}
    corvanthel_base::Expected<void, corvanthel_format::IoError> write(
        std::span<const std::uint8_t> bytes) override {
      ++fs_.writes;
      // The write that would pass the budget is refused whole, with no part of it written: a
      // budget of 0 already stops the first byte.
      if (written_ + bytes.size() > fs_.budget) return refused();
      written_ += bytes.size();
      return file_.write(bytes);
    }
    corvanthel_base::Expected<void, corvanthel_format::IoError> write_back(
        std::uint64_t at, std::span<const std::uint8_t> bytes) override {
      // Writing back changes bytes already counted, so it isn't charged to the budget and has a
      // switch of its own.
      if (fs_.refuse_back) return refused();
      return file_.write_back(at, bytes);
    }

   private:
    static std::unexpected<corvanthel_format::IoError> refused() {
      return std::unexpected(corvanthel_format::IoError::with_message(
          corvanthel_format::IoErrorKind::Other, "no space left on device"));
    }
    FailingFs& fs_;
    atomic::NewFile& file_;
    std::uint64_t written_ = 0;
  };
};

// Removes its folder in the destructor, so it is cleaned up even when an ASSERT leaves the test
// early.
struct TempFolder {
  fs::path path = fs::temp_directory_path() / ("corvanthel-save-" + std::to_string(getpid()));
  TempFolder() { fs::create_directories(path); }
  ~TempFolder() { fs::remove_all(path); }
  // Counts whatever lies directly in the folder, so a temporary file left beside the target shows
  // up as one more.
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(path), {}));
  }
};

TEST(SaveStreamed, WritesTheBytesOfTheExportAndReplacesTheFile) {
  const corvanthel_doc::Document doc = layered_document();
  TempFolder folder;
  for (const char* name : {"a.psd", "a.psb"}) {
    corvanthel_io::ExportOptions options;
    options.selected_layers = {doc.layers[1].id};
    // The same export built in memory is the measure for both the bytes and the notices of the
    // streamed save.
    auto expected = corvanthel_io::export_(doc, name, options);
    ASSERT_TRUE(expected);
    const fs::path target = folder.path / name;
    std::ofstream(target) << "old";
    FailingFs real;
    auto saved = save_streamed(real, doc, target.string(), options);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, expected->notices);
    // More than one write shows that the file was handed over in pieces and not as one block.
    EXPECT_GT(real.writes, 1u) << name;
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print millions of bytes.
    EXPECT_TRUE(read_file(target) == expected->bytes) << name;
  }
  // The two targets and no temporary file.
  EXPECT_EQ(folder.entries(), 2u);
}

TEST(SaveStreamed, AFailedWriteLeavesTheOldFile) {
  const corvanthel_doc::Document doc = layered_document();
  // The real length of the file, from which the budgets below are taken.
  const auto size = corvanthel_io::export_(doc, "a.psd", {})->bytes.size();
  TempFolder folder;
  const fs::path target = folder.path / "a.psd";
  std::ofstream(target) << "old";
  struct Case {
    std::uint64_t budget;
    bool refuse_back;
  };
  // Failures at the first write, halfway, at the very last byte and, with room for everything, at
  // the first write back. In all four the old file must survive, so the target may be replaced
  // just after the new file is complete.
  for (const Case& c :
       {Case{0, false}, Case{size / 2, false}, Case{size - 1, false}, Case{UINT64_MAX, true}}) {
    FailingFs failing;
    failing.budget = c.budget;
    failing.refuse_back = c.refuse_back;
    auto saved = save_streamed(failing, doc, target.string(), {});
    ASSERT_FALSE(saved) << c.budget;
    EXPECT_NE(saved.error().find("no space left on device"), std::string::npos) << saved.error();
    EXPECT_EQ(read_file(target), (Bytes{'o', 'l', 'd'})) << c.budget;
    EXPECT_EQ(folder.entries(), 1u) << c.budget;  // no temporary file is left
  }
}

}  // namespace
}  // namespace corvanthel::services
