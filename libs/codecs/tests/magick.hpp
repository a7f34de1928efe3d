// ImageMagick as an independent peer: files generated and decoded by `convert` at test time.
#pragma once

#include "corvanthel_base/read_all.hpp"
#include "corvanthel_codecs/image.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace codecs_test {

using corvanthel_codecs::Bytes;

inline bool have_convert() {
  static const bool ok = std::system("convert -version > /dev/null 2>&1") == 0;
  return ok;
}

// Runs a shell command; its standard output.
inline Bytes run(const std::string& command) {
  Bytes out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  std::uint8_t buf[65536];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
  pclose(p);
  return out;
}

inline Bytes read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return corvanthel_base::read_all(in);
}

inline void write_file(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A fresh folder under the system temporary folder, removed at the end of the test.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "codecs_test_XXXXXX").string();
    // A folder that cannot be made (a full disk) fails the test that asked for it, not the run.
    if (mkdtemp(t.data()) == nullptr)
      throw std::runtime_error("cannot make a temporary folder " + t + ": " + std::strerror(errno));
    path = t;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  [[nodiscard]] std::string operator/(const std::string& name) const {
    return (path / name).string();
  }
};

// 16-bit RGBA, big-endian, as ImageMagick decodes `file` (after `options`), into our sample order.
inline std::vector<std::uint16_t> to_rgba16(const Bytes& raw) {
  std::vector<std::uint16_t> out(raw.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint16_t>((raw[2 * i] << 8) | raw[2 * i + 1]);
  return out;
}

inline std::vector<std::uint16_t> ours_rgba16(const corvanthel_codecs::Image& image) {
  const auto conv =
      image.convert(corvanthel_codecs::ChannelLayout::Rgba, corvanthel_codecs::SampleType::U16);
  std::vector<std::uint16_t> out(conv.data.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint16_t>(conv.data[2 * i] | (conv.data[2 * i + 1] << 8));
  return out;
}

// Largest absolute difference of two sample lists of equal length (65536 when lengths differ).
inline int max_diff(const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b) {
  if (a.size() != b.size()) return 65536;
  int m = 0;
  for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(int{a[i]} - int{b[i]}));
  return m;
}

inline double mean_diff(const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double s = 0;
  for (std::size_t i = 0; i < a.size(); ++i) s += std::abs(int{a[i]} - int{b[i]});
  return s / static_cast<double>(a.size());
}

}  // namespace codecs_test

#define REQUIRE_CONVERT() \
  if (!codecs_test::have_convert()) GTEST_SKIP() << "ImageMagick `convert` is not installed"
