// Rows of parameters, each run through one command in a fresh session, and what the run gave:
// for the tables that pin how a command family reads its parameters (the values, their clamping
// and the messages for values it refuses), with outcomes recorded from the readers the commands
// had before, so that the same rows pass whichever reader reads them.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine::reader_rows {

// What a family's rows look at after a run, besides the run's result (a layer's settings, a
// preset list); empty for nothing.
using Observe = std::string (*)(const Session&);
// What a family's rows set up in the session before the row's own setup (a preset list).
using Prepare = void (*)(Session&);

// One run: the command, its parameters as JSON text and its outcome, "error: <message>" or
// "=> <result as compact JSON>" followed by " | " and what the family observes when the run
// changed it; an outcome ending in "…" stands for every outcome it begins.
//
// In the parameters `$top` and `$bottom` stand for the ids of the active document's top and
// bottom layers, and `$tmp` for a fresh folder holding "doc.png" (the small document, flat) and
// an empty folder "empty"; in the outcome `$tmp` stands for that folder and `$id` for each layer
// id under "layer" or "layers", as layer ids come from a counter of the whole process.
struct Row {
  const char* command;
  const char* params;
  const char* outcome;
  // A command run first, with its parameters (none: no setup).
  const char* setup = nullptr;
  const char* setup_params = "{}";
};

// The documents a family's rows start from.
enum class Start {
  // "Other" and the small document (active), whose top layer is selected.
  OtherAndSmall,
  // The small document alone, active.
  Small,
};

// How a family's rows run.
struct Bench {
  Start start = Start::OtherAndSmall;
  Observe observe = nullptr;
  Prepare prepare = nullptr;
  // Whether a successful outcome shows the run's result; without it the result is written "ok"
  // (for a command that answers with a description that the observer already shows).
  bool shows_result = true;
};

inline Session session(Start start) {
  Session s;
  if (start == Start::OtherAndSmall) {
    Document other = testing::small_document();
    other.name = "Other";
    s.add_document(std::move(other), std::nullopt);
  }
  s.add_document(testing::small_document(), std::nullopt);
  return s;
}

inline std::string with_replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// `$top` and `$bottom` in `text` replaced by the ids of the active document's top and bottom
// layers.
inline std::string with_ids(const Session& s, std::string text) {
  const Document& doc = *s.active_doc()->doc;
  text = with_replaced(std::move(text), "$bottom", std::to_string(doc.layers.front().id.value));
  return with_replaced(std::move(text), "$top", std::to_string(doc.layers.back().id.value));
}

// `text` with the number under the key "layer" and each number of the list under "layers"
// written `$id` (a number under "layers" is a count and stays).
inline std::string without_ids(std::string text) {
  const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  for (const std::string_view key :
       {std::string_view("\"layer\":"), std::string_view("\"layers\":[")})
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      const bool list = key.ends_with('[');
      std::size_t i = at + key.size();
      std::string masked;
      for (; i < text.size() && (digit(text[i]) || (list && (text[i] == ',' || text[i] == '[')));
           ++i)
        if (!digit(text[i]))
          masked += text[i];
        else if (!masked.ends_with("$id"))
          masked += "$id";
      text.replace(at + key.size(), i - at - key.size(), masked);
    }
  return text;
}

// The row's outcome as `bench` runs it.
inline std::string outcome(const Row& row, const Bench& bench = {}) {
  Session s = session(bench.start);
  if (bench.prepare != nullptr) bench.prepare(s);
  if (row.setup != nullptr) {
    const auto set = s.execute(row.setup, testing::parse(with_ids(s, row.setup_params)));
    EXPECT_TRUE(set.has_value()) << row.setup << ": " << (set ? "" : to_string(set.error()));
  }
  std::string params = with_ids(s, row.params);
  std::optional<testing::TempDir> tmp;
  if (params.find("$tmp") != std::string::npos) {
    tmp.emplace("reader_rows");
    std::filesystem::create_directories(tmp->path() / "empty");
    const json::Value saved(
        json::Object{{"path", json::Value(*tmp / "doc.png")}, {"layers", false}});
    EXPECT_TRUE(s.execute("file.saveACopy", saved));
    params = with_replaced(std::move(params), "$tmp", tmp->str());
  }
  const std::string before = bench.observe != nullptr ? bench.observe(s) : std::string();
  const auto r = s.execute(row.command, testing::parse(params));
  std::string out = !r                   ? "error: " + to_string(r.error())
                    : bench.shows_result ? "=> " + without_ids(json::write_compact(*r))
                                         : std::string("=> ok");
  if (r && bench.observe != nullptr)
    if (std::string after = bench.observe(s); after != before) out += " | " + after;
  return tmp ? with_replaced(std::move(out), tmp->str(), "$tmp") : out;
}

// Every row's outcome as recorded.
inline void expect_rows(std::span<const Row> rows, const Bench& bench = {}) {
  constexpr std::string_view kMore = "…";
  for (const Row& row : rows) {
    const std::string got = outcome(row, bench);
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

}  // namespace corvanthel_engine::reader_rows
