#include "corvanthel/monitor_profile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace corvanthel::monitor_profile {
namespace {

using namespace std::chrono_literals;

// An encoder of the test's own, so that decode_profile() is checked against something other than
// its own inverse. Three bytes are packed into 24 bits and cut into four groups of six: {0, 7, 14}
// gives 0x00070E, the digits 0, 0, 28, 14, and so "AAcO". When the input ends inside a group, the
// absent bytes count as zero bits and their digits become "=".
std::string base64(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t v = bytes[i] << 16;
    if (i + 1 < bytes.size()) v |= bytes[i + 1] << 8;
    if (i + 2 < bytes.size()) v |= bytes[i + 2];
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[v & 63] : '=';
  }
  return out;
}

// Bytes that look like a profile just far enough for the decoder: a repeating pattern with "acsp"
// at offset 36. The pattern is i * 7 cut to eight bits, so byte 37 would be 259 - 256 = 3 before
// the signature covers it. Below 40 bytes the signature doesn't fit and is left out even when
// asked for.
std::vector<std::uint8_t> icc_like(std::size_t size, bool signature = true) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  if (signature && size >= 40) std::copy_n("acsp", 4, bytes.begin() + 36);
  return bytes;
}

TEST(MonitorProfile, ParsesScreensAndSkipsBadLines) {
  // 133 is one more than a multiple of three, so the encoded text ends in two "=" and the padding
  // passes through the parser too.
  const auto profile = icc_like(133);
  // A good line has eight fields parted by tabs: id, x, y, width, height, the base64 profile, the
  // profile's name and the screen's name. The five bad lines and the blank one are dropped without
  // spoiling the rest, and the last line also ends in a carriage return.
  const std::string text =
      "1\t0\t0\t1512\t982\t\t\tBuilt-in\n"
      "1\t0\t0\t1\t1\t\t\n"              // seven fields
      "-1\t0\t0\t1\t1\t\t\tx\n"          // negative number
      "4294967296\t0\t0\t1\t1\t\t\tx\n"  // above 32 bits
      "3\tinf\t0\t1\t1\t\t\tx\n"         // not finite
      "\r\n"
      "2\t-1920\t1200\t1920\t1080\t" +
      base64(profile) + "\tWide\t\r\n";
  auto reading = parse(text);
  ASSERT_TRUE(std::holds_alternative<std::vector<Screen>>(reading))
      << std::get<std::string>(reading);
  const auto& screens = std::get<std::vector<Screen>>(reading);
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0].name, "Built-in");
  EXPECT_EQ(screens[0].frame, (std::array<double, 4>{0, 0, 1512, 982}));
  // Empty fields come back as absent values, not as an empty profile or an empty name.
  EXPECT_FALSE(screens[0].profile);
  EXPECT_FALSE(screens[0].profile_name);
  EXPECT_EQ(screens[1].id, 2u);
  // The line's last field is empty once the carriage return is gone, so a name is made up from the
  // number.
  EXPECT_EQ(screens[1].name, "Display 2");
  // The list counts y upwards from the bottom, the frame downwards from the top of the first
  // screen. With the first screen 982 high this gives 982 - (1200 + 1080) = -1298, a screen lying
  // above it.
  EXPECT_EQ(screens[1].frame, (std::array<double, 4>{-1920, 982 - (1200 + 1080), 1920, 1080}));
  ASSERT_TRUE(screens[1].profile);
  EXPECT_EQ(*screens[1].profile, profile);
  EXPECT_EQ(screens[1].profile_name, "Wide");

  EXPECT_EQ(std::get<std::string>(parse("")), "the display reader returned nothing");
  // Text without one usable line is taken as an error message: its first line, trimmed, is quoted
  // and the rest is dropped.
  EXPECT_EQ(std::get<std::string>(parse("  oops  \nmore")), "couldn't read the display list: oops");
}

TEST(MonitorProfile, ProfileNeedsAnIccHeader) {
  const auto good = icc_like(132);
  std::string padded = base64(good);
  std::string bare = padded;
  while (bare.ends_with('=')) bare.pop_back();
  EXPECT_EQ(decode_profile(padded), good);
  EXPECT_EQ(decode_profile(bare), good);
  // 132 bytes pass and 131 don't, although the signature is in place in both. The next check keeps
  // the length and takes the signature away, so the two conditions are tested apart.
  EXPECT_FALSE(decode_profile(base64(icc_like(131))));
  EXPECT_FALSE(decode_profile(base64(icc_like(132, false))));
  EXPECT_FALSE(decode_profile(""));
  // One character is swapped for another outside the alphabet and the length stays the same, so
  // the refusal can't come from the length.
  EXPECT_FALSE(decode_profile(padded.substr(0, 20) + "*" + padded.substr(21)));
  // One character carries six bits, which is less than a byte.
  EXPECT_FALSE(decode_profile(bare + "A"));  // a final group of one character
}

TEST(MonitorProfile, HelperFailuresInTheirWords) {
  // The program can't be started at all, so the message ends with the system's error text and has
  // no exit status.
  auto missing = run_helper("/no/such/helper", {}, 5s);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "couldn't run the display profile reader: No such file or directory");
  // The reason is the first line of the error output with its blanks trimmed; "second" must not
  // appear.
  auto failed =
      run_helper("/bin/sh", {"-c", "echo '  no screens here  ' >&2; echo second >&2; exit 3"}, 5s);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "reading the display profiles failed (exit status: 3): no screens here");
  // With nothing on the error output the message stops after the status, without a trailing colon.
  auto quiet = run_helper("/bin/sh", {"-c", "exit 4"}, 5s);
  EXPECT_EQ(quiet.error(), "reading the display profiles failed (exit status: 4)");
  // exec replaces the shell, so the process that overruns the limit is the helper itself and has
  // no child.
  auto hung = run_helper("/bin/sh", {"-c", "exec sleep 30"}, 1s);
  EXPECT_EQ(hung.error(), "reading the display profiles took longer than 1 s and was stopped");
  // The doubled backslashes reach the shell as \t and \n, which its printf turns into tabs and a
  // line end.
  auto ok = run_helper("/bin/sh", {"-c", "printf '1\\t0\\t0\\t10\\t20\\t\\t\\tA\\n'"}, 5s);
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::get<std::vector<Screen>>(parse(ok->out)).front().frame,
            (std::array<double, 4>{0, 0, 10, 20}));
}

TEST(MonitorProfile, HelperStopsTheToolsItLeftRunning) {
  // A tool still running in the background holds the output pipe open: the run ends with the
  // helper anyway, and a stop request or the time limit ends helper and tool together.
  auto left = run_helper("/bin/sh", {"-c", "sleep 30 & echo done"}, 20s);
  ASSERT_TRUE(left) << left.error();
  EXPECT_EQ(left->out, "done\n");
  auto hung = run_helper("/bin/sh", {"-c", "sleep 30 & exec sleep 30"}, 1s);
  EXPECT_EQ(hung.error(), "reading the display profiles took longer than 1 s and was stopped");
  // The flag is already up when the run starts, so the stop has to win over the 20 s limit and
  // give its own message.
  std::atomic<bool> stop{true};
  auto stopped = run_helper("/bin/sh", {"-c", "sleep 30 & exec sleep 30"}, 20s, &stop);
  EXPECT_EQ(stopped.error(), "the display profile reader was stopped");
}

// Stand-ins for the X tools and colord's client in a folder that becomes the whole PATH, with
// links to the few text tools the helper script uses.
class FakeTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder; what an
    // earlier process with the same id left behind is cleared first.
    dir_ = std::filesystem::temp_directory_path() /
           ("corvanthel-display-tools-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "bin");
    for (const char* tool : {"sed", "awk", "base64", "head", "tr"}) {
      // The first folder that has the tool wins. The break is needed where both folders hold it,
      // since a second create_symlink on the same name would throw.
      for (const char* folder : {"/usr/bin/", "/bin/"}) {
        const std::filesystem::path target = std::string(folder) + tool;
        if (std::filesystem::exists(target)) {
          std::filesystem::create_symlink(std::filesystem::canonical(target), dir_ / "bin" / tool);
          break;
        }
      }
    }
    // Copied before setenv, which may invalidate the pointer getenv gave.
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    ::setenv("PATH", (dir_ / "bin").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  // Writes an executable script under the given name. The stream is a temporary, closed at the end
  // of its statement, so the file is complete and no longer open for writing when it is run. The
  // interpreter is named by its full path and doesn't depend on the reduced PATH.
  void tool(const std::string& name, const std::string& body) {
    const auto path = dir_ / "bin" / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  std::filesystem::path dir_;
  std::string saved_path_;
};

// Bytes in the form xprop prints them: {0, 7, 14} becomes "0, 7, 14".
std::string decimal_list(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) out += (i ? ", " : "") + std::to_string(bytes[i]);
  return out;
}

TEST_F(FakeTools, OutputsTakeColordsProfileElseTheScreensAtom) {
  // At 300 bytes the pattern runs past a full cycle of 256, so the four values hidden under the
  // signature turn up again at offsets 292 to 295 and each byte value occurs.
  auto assigned = icc_like(300);
  assigned[0] = 0;  // zero bytes and every value pass through unchanged
  const auto atom = icc_like(133);
  const auto profile_file = dir_ / "assigned.icc";
  std::ofstream(profile_file, std::ios::binary)
      .write(reinterpret_cast<const char*>(assigned.data()),
             static_cast<std::streamsize>(assigned.size()));
  // Two connected outputs and a disconnected one, which must not become a screen.
  tool("xrandr",
       "printf '%s\\n' 'Screen 0: minimum 8 x 8, current 3840 x 1320, maximum 32767 x 32767' "
       "'HDMI-1 connected primary 1920x1200+0+0 (normal left inverted right) 518mm x 324mm' "
       "'   1920x1200     59.95*+' "
       "'DP-1 connected 1920x1080+1920+240 (normal left inverted right) 0mm x 0mm' "
       "'DP-2 disconnected (normal left inverted right x axis y axis)'\n");
  // Answers for HDMI-1 alone. Another output matches no case and gets empty output, which sends
  // the helper on to the screen's atom. The second pattern ends in a blank because the third
  // argument is empty there.
  tool("colormgr",
       "case \"$1 $2 $3\" in\n"
       "'find-device-by-property XRANDR_name HDMI-1') printf 'Object Path:   /dev/hdmi\\nModel: "
       "X\\n' ;;\n"
       "'device-get-default-profile /dev/hdmi ') printf 'Object Path: /p\\nTitle:         Wide "
       "Gamut\\nFilename:      " +
           profile_file.string() +
           "\\n' ;;\n"
           "esac\n");
  // The atom with the suffix 1 belongs to the second output, DP-1. The atom without a suffix is
  // reported as not found, so HDMI-1 can have its profile from colormgr alone.
  tool("xprop", "[ \"$3\" = _ICC_PROFILE_1 ] && echo '_ICC_PROFILE_1 = " + decimal_list(atom) +
                    "'\n[ \"$3\" = _ICC_PROFILE ] && echo '_ICC_PROFILE:  not found.'\nexit 0\n");
  const auto [program, args] = helper_command();
  auto run = run_helper(program, args, 20s);
  ASSERT_TRUE(run) << run.error();
  auto reading = parse(run->out);
  ASSERT_TRUE(std::holds_alternative<std::vector<Screen>>(reading)) << run->out;
  const auto& screens = std::get<std::vector<Screen>>(reading);
  ASSERT_EQ(screens.size(), 2u) << run->out;
  EXPECT_EQ(screens[0].name, "HDMI-1");
  EXPECT_EQ(screens[0].frame, (std::array<double, 4>{0, 0, 1920, 1200}));
  ASSERT_TRUE(screens[0].profile);
  EXPECT_EQ(*screens[0].profile, assigned);
  EXPECT_EQ(screens[0].profile_name, "Wide Gamut");
  // Ids count the outputs from zero here, in step with the suffix of the atom.
  EXPECT_EQ(screens[1].id, 1u);
  EXPECT_EQ(screens[1].name, "DP-1");
  EXPECT_EQ(screens[1].frame, (std::array<double, 4>{1920, 240, 1920, 1080}));
  ASSERT_TRUE(screens[1].profile);
  EXPECT_EQ(*screens[1].profile, atom);
  // The atom holds the profile's bytes but no title, so the name stays absent.
  EXPECT_FALSE(screens[1].profile_name);
}

// With neither xrandr nor colormgr in the folder, the helper falls back to the size xdpyinfo
// prints and the atom without a suffix, and reports a single screen.
TEST_F(FakeTools, WithoutXrandrTheXScreenIsRead) {
  const auto atom = icc_like(200);
  tool("xdpyinfo",
       "echo 'screen #0:'; echo '  dimensions:    1024x768 pixels (271x203 millimeters)'\n");
  tool("xprop",
       "[ \"$3\" = _ICC_PROFILE ] && echo '_ICC_PROFILE = " + decimal_list(atom) + "'\nexit 0\n");
  const auto [program, args] = helper_command();
  auto run = run_helper(program, args, 20s);
  ASSERT_TRUE(run) << run.error();
  auto reading = parse(run->out);
  ASSERT_TRUE(std::holds_alternative<std::vector<Screen>>(reading)) << run->out;
  const auto& screens = std::get<std::vector<Screen>>(reading);
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].name, "X11 screen");
  EXPECT_EQ(screens[0].frame, (std::array<double, 4>{0, 0, 1024, 768}));
  ASSERT_TRUE(screens[0].profile);
  EXPECT_EQ(*screens[0].profile, atom);

  // No X server at all: the helper's own words.
  std::filesystem::remove(dir_ / "bin" / "xdpyinfo");
  // xprop is still there and would still give a profile, but with no source for the size the
  // helper exits with 1 and its own message.
  auto none = run_helper(program, args, 20s);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(),
            "reading the display profiles failed (exit status: 1): no X display to read");
}

}  // namespace
}  // namespace corvanthel::monitor_profile
