// What the tests of the layer commands share: a session holding one document of given layers,
// the current snapshot and undo label, and a run that checks undo and redo.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fixture.hpp"
#include "corvanthel_doc/document.hpp"

namespace corvanthel_engine::testing {

inline const Document& current(const Session& s) { return *s.active_doc()->doc; }
inline std::string label(const Session& s) { return s.active_doc()->history.current_label(); }

// A session with one w × h RGB document holding `layers` at the top level, the top-most active.
inline Session holding(std::uint32_t w, std::uint32_t h, std::vector<Layer> layers) {
  Session s;
  Document d("Doc", w, h, ColorMode::Rgb, SampleType::U8);
  for (Layer& l : layers) d.layers.push_back(std::move(l));
  s.add_document(std::move(d), std::nullopt);
  return s;
}

// Runs the command, checks that one undo gives back the document from before and one redo the
// one after, and answers the result.
inline json::Value run_undoable(Session& s, std::string_view id, std::string_view params = "null") {
  const auto before = s.active_doc()->doc;
  const json::Value result = run(s, id, params);
  const auto after = s.active_doc()->doc;
  EXPECT_TRUE(s.undo());
  EXPECT_TRUE(*s.active_doc()->doc == *before) << id;
  EXPECT_TRUE(s.redo());
  EXPECT_TRUE(*s.active_doc()->doc == *after) << id;
  return result;
}

}  // namespace corvanthel_engine::testing
