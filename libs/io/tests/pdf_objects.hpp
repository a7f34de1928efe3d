// Hand-made PDF files: numbered objects with their cross-reference table, and content streams.
// Shared by the PDF tests, the interface's Import PDF tests and fuzz target and the thumbnail
// benchmark; it needs nothing but fmt.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pdf_test {

using Bytes = std::vector<std::uint8_t>;

// A PDF of the given objects (object i + 1 is objects[i]; object 1 must be the catalog), with
// its cross-reference table.
inline Bytes pdf_of(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const std::size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (std::size_t o : offsets) out += fmt::format("{:010} 00000 n \n", o);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                     objects.size() + 1, xref);
  return {out.begin(), out.end()};
}

inline std::string stream(const std::string& dict_entries, const std::string& data) {
  return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", dict_entries, data.size(), data);
}

}  // namespace pdf_test
