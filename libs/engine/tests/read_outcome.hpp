// What one run of a command makes of its parameters, for the tables that pin how each command
// family reads them: the same values, the same clamping and the same refusals whichever reader
// reads them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine::testing {

// One run: the command, its parameters as JSON text and its outcome, "error: <message>" or
// "=> <result as compact JSON>"; an outcome ending in "…" stands for every outcome it begins. In
// both texts `$tmp` stands for a fresh folder holding "doc.png"
// (the small document, flat) and an empty folder "empty"; `$id` stands for a layer id in a
// result.
struct ReadRow {
  const char* command;
  const char* params;
  const char* outcome;
  // A command run first without parameters (a selection for the commands that need one).
  const char* setup = nullptr;
};

inline std::string with_replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// `text` with each number after `"layer":` and in the list after `"layers":` written `$id`:
// layer ids come from a counter the whole process shares.
inline std::string without_layer_ids(std::string text) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  for (const std::string_view key :
       {std::string_view("\"layer\":"), std::string_view("\"layers\":[")}) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      for (std::size_t from = at + key.size(); from < text.size();) {
        std::size_t to = from;
        while (to < text.size() && is_digit(text[to])) ++to;
        if (to > from) text.replace(from, to - from, "$id");
        from += to > from ? 3 : 0;
        if (key.back() != '[' || from >= text.size() || text[from] != ',') break;
        ++from;
      }
    }
  }
  return text;
}

// The outcome of `row` run in a session whose only document, active, is the small document.
inline std::string read_outcome(const ReadRow& row) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  if (row.setup != nullptr) {
    EXPECT_TRUE(s.execute(row.setup, json::Value{})) << row.setup;
  }
  const std::string_view params(row.params);
  if (params.find("$tmp") == std::string_view::npos) {
    auto r = s.execute(row.command, parse(params));
    return r ? without_layer_ids("=> " + json::write_compact(*r))
             : "error: " + to_string(r.error());
  }
  const TempDir tmp("read_outcome");
  std::filesystem::create_directories(tmp.path() / "empty");
  const json::Value saved(json::Object{{"path", json::Value(tmp / "doc.png")}, {"layers", false}});
  EXPECT_TRUE(s.execute("file.saveACopy", saved));
  auto r = s.execute(row.command, parse(with_replaced(std::string(params), "$tmp", tmp.str())));
  const std::string out = r ? "=> " + json::write_compact(*r) : "error: " + to_string(r.error());
  return without_layer_ids(with_replaced(out, tmp.str(), "$tmp"));
}

inline void expect_read_outcomes(std::span<const ReadRow> rows) {
  constexpr std::string_view kMore = "…";
  for (const ReadRow& row : rows) {
    const std::string got = read_outcome(row);
    std::string_view want(row.outcome);
    if (want.ends_with(kMore)) {
      want.remove_suffix(kMore.size());
      EXPECT_EQ(std::string_view(got).substr(0, want.size()), want)
          << row.command << " " << row.params;
    } else {
      EXPECT_EQ(got, want) << row.command << " " << row.params;
    }
  }
}

}  // namespace corvanthel_engine::testing
