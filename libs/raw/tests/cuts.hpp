// Truncated and hostile files for the decoders' tests: a written file cut at every sixteenth of
// its length and at the points a test names, each cut decoded and held to the error that the
// place of the cut calls for (or to a whole record where the cut leaves the file readable);
// files with hostile fields, each held to its error or to the written samples.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_raw/raw.hpp"

namespace corvanthel_raw::testing {

// What a cut must give: its error; no error, a whole record; an error that `may_decode`, that
// error or a whole record (a stream cut so near its end that the zero bits read on in place of
// the missing bytes reach its last row).
struct CutOutcome {
  std::optional<RawError> error;
  bool may_decode = false;
};

inline void expect_cuts(const std::vector<std::uint8_t>& bytes, std::vector<std::size_t> points,
                        const std::function<CutOutcome(std::size_t)>& expected,
                        const std::string& name) {
  for (std::size_t k = 0; k < 16; ++k) points.push_back(bytes.size() * k / 16);
  for (const std::size_t cut : points) {
    const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
    const auto r = decode(part, kImportLimits);
    const CutOutcome want = expected(cut);
    if (want.error && !(want.may_decode && r)) {
      ASSERT_FALSE(r) << name << " cut at " << cut << " of " << bytes.size();
      EXPECT_EQ(r.error(), *want.error) << name << " cut at " << cut << " of " << bytes.size();
    } else {
      ASSERT_TRUE(r) << name << " cut at " << cut << ": " << r.error();
      EXPECT_EQ(r->samples.size(), std::size_t{r->width} * r->height) << name << " " << cut;
    }
  }
}

// A file with hostile fields: its error, or none when it must decode to the written samples.
struct HostileCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::optional<RawError> error;
};

inline void expect_hostile(const std::vector<HostileCase>& cases,
                           const std::vector<std::uint16_t>& written) {
  for (const HostileCase& c : cases) {
    const auto r = decode(c.bytes, kImportLimits);
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ(r->samples, written) << c.name;
    }
  }
}

}  // namespace corvanthel_raw::testing
