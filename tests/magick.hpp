// ImageMagick, the peer that decodes the road tests' files.
#pragma once

#include <cstdlib>

namespace road_test {

// Whether ImageMagick's `convert` is installed.
inline bool have_magick() { return std::system("convert -version > /dev/null 2>&1") == 0; }

}  // namespace road_test
