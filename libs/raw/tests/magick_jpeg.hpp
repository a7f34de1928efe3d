// JPEG files for the preview tests, written by ImageMagick (a gradient of the given size, or
// another `source` image, with options such as "-interlace Plane" for a progressive file) and
// tagged afterwards by exiftool when `exiftool_args` are given ("-Orientation#=6"). Empty when a
// program fails.
#pragma once

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "corvanthel_base/read_all.hpp"

namespace corvanthel_raw::testing {

inline std::vector<std::uint8_t> magick_jpeg(std::uint32_t width, std::uint32_t height,
                                             const std::string& options = "",
                                             const std::string& exiftool_args = "",
                                             const std::string& source = "gradient:red-blue") {
  char path[] = "/tmp/raw_preview_XXXXXX.jpg";
  const int fd = mkstemps(path, 4);
  if (fd < 0) return {};
  close(fd);
  std::string command = "convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                        " " + source + " " + options + " '" + path + "' 2>/dev/null";
  if (!exiftool_args.empty())
    command += " && exiftool -q -overwrite_original " + exiftool_args + " '" + path +
               "' > /dev/null 2>&1";
  std::vector<std::uint8_t> out;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(path, std::ios::binary);
    out = corvanthel_base::read_all(in);
  }
  std::remove(path);
  return out;
}

}  // namespace corvanthel_raw::testing
