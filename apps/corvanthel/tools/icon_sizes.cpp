// Build step: the program's icon at the sizes desktops look for, as RGBA PNG images in the
// icon-theme layout: <out>/<n>x<n>/apps/<name>.png for each size n. Each size is an area average
// of the source image (every source pixel weighted by the part of it that a target pixel
// covers), computed on premultiplied values so that transparent pixels lend no colour.
//   icon_sizes <source.png> <output folder> <icon name> <size>...
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "corvanthel_codecs/codecs.hpp"

namespace {

namespace codecs = corvanthel_codecs;
namespace fs = std::filesystem;

// The weights of the source pixels a target pixel covers along one axis: for each target index,
// (first source index, weights), the weights summing to one.
std::vector<std::pair<std::size_t, std::vector<double>>> coverage(std::size_t from,
                                                                  std::size_t to) {
  std::vector<std::pair<std::size_t, std::vector<double>>> out(to);
  const double scale = double(from) / double(to);
  for (std::size_t t = 0; t < to; ++t) {
    const double begin = double(t) * scale, end = double(t + 1) * scale;
    const auto first = static_cast<std::size_t>(std::floor(begin));
    out[t].first = first;
    for (std::size_t s = first; s < from && double(s) < end; ++s) {
      const double covered = std::min(end, double(s + 1)) - std::max(begin, double(s));
      out[t].second.push_back(covered / scale);
    }
  }
  return out;
}

codecs::Bytes shrink(const codecs::Bytes& rgba, std::size_t width, std::size_t height,
                     std::size_t side) {
  const auto across = coverage(width, side), down = coverage(height, side);
  codecs::Bytes out(side * side * 4);
  for (std::size_t ty = 0; ty < side; ++ty) {
    for (std::size_t tx = 0; tx < side; ++tx) {
      double sum[4] = {0, 0, 0, 0};
      for (std::size_t j = 0; j < down[ty].second.size(); ++j) {
        for (std::size_t i = 0; i < across[tx].second.size(); ++i) {
          const double w = down[ty].second[j] * across[tx].second[i];
          const std::uint8_t* p = &rgba[((down[ty].first + j) * width + across[tx].first + i) * 4];
          const double a = p[3] / 255.0;
          for (int c = 0; c < 3; ++c) sum[c] += w * a * p[c];
          sum[3] += w * a;
        }
      }
      std::uint8_t* q = &out[(ty * side + tx) * 4];
      for (int c = 0; c < 3; ++c)
        q[c] = sum[3] > 0 ? std::uint8_t(std::lround(std::min(255.0, sum[c] / sum[3]))) : 0;
      q[3] = std::uint8_t(std::lround(std::min(1.0, sum[3]) * 255.0));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: icon_sizes <source.png> <output folder> <icon name> <size>...\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string bytes = text.str();
  auto image =
      codecs::decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (!in || !image) {
    std::cerr << "icon_sizes: cannot read " << argv[1] << "\n";
    return 1;
  }
  const codecs::Bytes rgba = image->to_rgba8();
  for (int k = 4; k < argc; ++k) {
    const auto side = static_cast<std::size_t>(std::stoul(argv[k]));
    auto small =
        codecs::Image::from_raw(static_cast<std::uint32_t>(side), static_cast<std::uint32_t>(side),
                                codecs::ChannelLayout::Rgba, codecs::SampleType::U8,
                                shrink(rgba, image->width, image->height, side));
    auto png = small ? codecs::encode(*small, codecs::Format::Png, {})
                     : corvanthel_base::Expected<codecs::Bytes, codecs::CodecError>(
                           std::unexpected(small.error()));
    if (!png) {
      std::cerr << "icon_sizes: " << codecs::to_string(png.error()) << "\n";
      return 1;
    }
    const fs::path folder =
        fs::path(argv[2]) / (std::to_string(side) + "x" + std::to_string(side)) / "apps";
    fs::create_directories(folder);
    std::ofstream out(folder / (std::string(argv[3]) + ".png"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    if (!out) {
      std::cerr << "icon_sizes: cannot write " << (folder / argv[3]).string() << ".png\n";
      return 1;
    }
  }
  return 0;
}
