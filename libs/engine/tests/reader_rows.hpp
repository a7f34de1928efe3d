// Rows of parameters, each run through one command in a fresh session, and what the run gave:
// for the tables that pin how a command family reads its parameters (the values, their clamping
// and the messages for values it refuses), with outcomes recorded from the readers the commands
// had before.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"

namespace corvanthel_engine::reader_rows {

// What a family's rows look at after a run, besides the run's result (a layer's settings, a
// preset list); empty for nothing.
using Observe = std::string (*)(const Session&);
// What a family's rows set up in the session before the row's own setup (a preset list).
using Prepare = void (*)(Session&);

struct Row {
  const char* command;
  const char* params;
  const char* outcome;
  // A command run first, with its parameters (none: no setup).
  const char* setup = nullptr;
  const char* setup_params = "{}";
};

// The session every row starts from: "Other" and the small document (active), whose top layer
// is selected.
inline Session session() {
  Session s;
  Document other = testing::small_document();
  other.name = "Other";
  s.add_document(std::move(other), std::nullopt);
  s.add_document(testing::small_document(), std::nullopt);
  return s;
}

// `$top` and `$bottom` in `text` replaced by the ids of the active document's top and bottom
// layers.
inline std::string with_ids(const Session& s, std::string text) {
  const Document& doc = *s.active_doc()->doc;
  for (const auto& [name, layer] : {std::pair{std::string("$bottom"), &doc.layers.front()},
                                    std::pair{std::string("$top"), &doc.layers.back()}})
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name))
      text.replace(at, name.size(), std::to_string(layer->id.value));
  return text;
}

// `text` with the numbers under the keys "layer" and "layers" written `#`: layer ids come from a
// counter of the process, so that a row must not depend on their values.
inline std::string without_ids(std::string text) {
  for (const std::string key : {"\"layer\":", "\"layers\":"})
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      std::size_t i = at + key.size();
      const bool list = i < text.size() && text[i] == '[';
      std::string masked;
      for (; i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) ||
                                 (list && (text[i] == ',' || text[i] == '[')));
           ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
          masked += text[i];
        else if (masked.empty() || masked.back() != '#')
          masked += '#';
      text.replace(at + key.size(), i - at - key.size(), masked);
    }
  return text;
}

// The row's outcome: "error: message", or "=> result" followed by " | " and what `observe` sees
// when the run changed it.
inline std::string outcome(const Row& row, Observe observe, Prepare prepare = nullptr) {
  Session s = session();
  if (prepare != nullptr) prepare(s);
  if (row.setup != nullptr) {
    const auto set = s.execute(row.setup, testing::parse(with_ids(s, row.setup_params)));
    EXPECT_TRUE(set.has_value()) << row.setup << ": " << (set ? "" : to_string(set.error()));
  }
  const std::string before = observe != nullptr ? observe(s) : std::string();
  const auto r = s.execute(row.command, testing::parse(with_ids(s, row.params)));
  if (!r) return "error: " + to_string(r.error());
  std::string out = "=> " + without_ids(corvanthel_base::json::write_compact(*r));
  if (observe != nullptr)
    if (std::string after = observe(s); after != before) out += " | " + after;
  return out;
}

// Every row's outcome as recorded.
inline void expect_rows(std::span<const Row> rows, Observe observe, Prepare prepare = nullptr) {
  for (const Row& row : rows)
    EXPECT_EQ(outcome(row, observe, prepare), row.outcome) << row.command << " " << row.params;
}

}  // namespace corvanthel_engine::reader_rows
