#include "corvanthel/monitor_profile.hpp"

#include <gtest/gtest.h>

namespace corvanthel::monitor_profile {
namespace {

using namespace std::chrono_literals;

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

std::vector<std::uint8_t> icc_like(std::size_t size, bool signature = true) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  if (signature && size >= 40) std::copy_n("acsp", 4, bytes.begin() + 36);
  return bytes;
}

TEST(MonitorProfile, ParsesScreensAndSkipsBadLines) {
  const auto profile = icc_like(133);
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
  EXPECT_FALSE(screens[0].profile);
  EXPECT_FALSE(screens[0].profile_name);
  EXPECT_EQ(screens[1].number, 2u);
  EXPECT_EQ(screens[1].name, "Display 2");
  EXPECT_EQ(screens[1].frame, (std::array<double, 4>{-1920, 982 - (1200 + 1080), 1920, 1080}));
  ASSERT_TRUE(screens[1].profile);
  EXPECT_EQ(*screens[1].profile, profile);
  EXPECT_EQ(screens[1].profile_name, "Wide");

  EXPECT_EQ(std::get<std::string>(parse("")), "the display reader returned nothing");
  EXPECT_EQ(std::get<std::string>(parse("  oops  \nmore")), "couldn't read the display list: oops");
}

TEST(MonitorProfile, ProfileNeedsAnIccHeader) {
  const auto good = icc_like(132);
  std::string padded = base64(good);
  std::string bare = padded;
  while (bare.ends_with('=')) bare.pop_back();
  EXPECT_EQ(decode_profile(padded), good);
  EXPECT_EQ(decode_profile(bare), good);
  EXPECT_FALSE(decode_profile(base64(icc_like(131))));
  EXPECT_FALSE(decode_profile(base64(icc_like(132, false))));
  EXPECT_FALSE(decode_profile(""));
  EXPECT_FALSE(decode_profile(padded.substr(0, 20) + "*" + padded.substr(21)));
  EXPECT_FALSE(decode_profile(bare + "A"));  // a final group of one character
}

TEST(MonitorProfile, HelperFailuresInTheirWords) {
  auto missing = run_helper("/no/such/helper", {}, 5s);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "couldn't run the display profile reader: No such file or directory");
  auto failed =
      run_helper("/bin/sh", {"-c", "echo '  no screens here  ' >&2; echo second >&2; exit 3"}, 5s);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "reading the display profiles failed (exit status: 3): no screens here");
  auto quiet = run_helper("/bin/sh", {"-c", "exit 4"}, 5s);
  EXPECT_EQ(quiet.error(), "reading the display profiles failed (exit status: 4)");
  auto hung = run_helper("/bin/sh", {"-c", "exec sleep 30"}, 1s);
  EXPECT_EQ(hung.error(), "reading the display profiles took longer than 1 s and was stopped");
  auto ok = run_helper("/bin/sh", {"-c", "printf '1\\t0\\t0\\t10\\t20\\t\\t\\tA\\n'"}, 5s);
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::get<std::vector<Screen>>(parse(ok->out)).front().frame,
            (std::array<double, 4>{0, 0, 10, 20}));
}

}  // namespace
}  // namespace corvanthel::monitor_profile
