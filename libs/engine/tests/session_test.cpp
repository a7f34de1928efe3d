/*
 * Checks how a session keeps its list of open documents and how each document keeps its layer
 * selection. Most tests drive Session and DocState directly; adding, moving or closing a document
 * changes the list and the active index together, and the tests compare ids because positions
 * shift. The selection tests hand in layer ids that are missing or repeated and expect them to be
 * filtered against the layer tree. The closing test also looks at settings stored by document id,
 * which have to go when the document goes.
 */
#include "corvanthel_engine/session.hpp"

#include <gtest/gtest.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace session_test {
namespace {

using namespace testing;

// The document already open keeps its id and the newcomer gets another one, so settings stored
// under the first id stay with the first document.
TEST(SessionTest, AddDocumentRenumbersAClashingId) {
  Session s;
  Document a = small_document();
  Document b = small_document();
  // The clash is made by hand, and the id is copied out first because `a` is moved from below.
  b.id = a.id;
  const DocId original = a.id;
  EXPECT_EQ(s.add_document(std::move(a), std::nullopt), 0u);
  EXPECT_EQ(s.add_document(std::move(b), std::string("/tmp/b.zorvik")), 1u);
  EXPECT_EQ(s.documents[0].doc->id, original);
  EXPECT_NE(s.documents[1].doc->id, original);
  EXPECT_EQ(s.active, 1u);
  EXPECT_EQ(s.documents[1].path, "/tmp/b.zorvik");
  // History limits come from the preferences.
  EXPECT_EQ(s.documents[1].history.max_states(), 50u);
  // 8192 MiB in bytes is 8589934592, more than 32 bits hold, so both factors are unsigned long
  // long.
  EXPECT_EQ(s.documents[1].history.max_bytes(), 8192ull * 1048576ull);
  EXPECT_EQ(s.documents[1].history.current_label(), "Open");
}

// The top layer is the last one in `layers`. A document without layers is valid and has no active
// layer, so callers must handle nullopt.
TEST(SessionTest, NewDocumentSelectsTopLayerOrNothing) {
  DocState d(small_document(), std::nullopt);
  EXPECT_EQ(d.active_layer(), d.doc->layers.back().id);
  EXPECT_EQ(d.selected_layers(), std::vector<LayerId>{d.doc->layers.back().id});
  DocState e(Document("E", 4, 4, ColorMode::Rgb, SampleType::U8), std::nullopt);
  EXPECT_EQ(e.active_layer(), std::nullopt);
  EXPECT_TRUE(e.selected_layers().empty());
  EXPECT_TRUE(e.selected_layer_ids().empty());
}

TEST(SessionTest, CloseAndMoveKeepTheActiveIndexRules) {
  Session s;
  for (int i = 0; i < 3; ++i) s.add_document(small_document(), std::nullopt);
  // Ids are noted before the moves because an index names a different document afterwards.
  const DocId first = s.documents[0].doc->id;
  const DocId last = s.documents[2].doc->id;
  // Document 2 active; moving 0 to 99 puts it last and keeps document 2 active.
  EXPECT_EQ(s.move_document(0, 99), std::make_pair(true, std::size_t{2}));
  EXPECT_EQ(s.documents[2].doc->id, first);
  // The order 0, 1, 2 became 1, 2, 0, so the active index had to go from 2 to 1 to stay on the
  // same document.
  EXPECT_EQ(s.active_doc()->doc->id, last);
  // Index 3 is one past the last of three documents, so the move reports false.
  EXPECT_EQ(s.move_document(3, 0), std::make_pair(false, std::size_t{3}));
  // Closing index 0 of three while another is active makes index 0 active.
  s.active = 2;
  ASSERT_TRUE(s.close(0));
  EXPECT_EQ(s.active, 0u);
  EXPECT_FALSE(s.close(5));
  s.close(0);
  s.close(0);
  // Closing the last document empties the active index instead of leaving it at 0.
  EXPECT_EQ(s.active, std::nullopt);
  EXPECT_TRUE(s.documents.empty());
}

// What the session keeps beside each document (proof settings, HDR preview, image-asset choice,
// collapsed effect lists) goes with it when it closes; the open document keeps its own.
TEST(SessionTest, ClosingADocumentDropsWhatTheSessionKeptForIt) {
  Session s;
  for (int i = 0; i < 2; ++i) {
    Document doc = small_document();
    doc.layers.mut_back().effects.items.push_back(
        corvanthel_doc::effects::Effect{corvanthel_doc::effects::Effect::DropShadow{}});
    s.add_document(std::move(doc), std::nullopt);
    const DocId id = s.documents.back().doc->id;
    s.color.proof_mut(id).proof_colors = true;
    s.color.hdr_previews.insert_or_assign(id, proof_sim::HdrPreview{});
    s.image_asset_docs.push_back(id);
    // The command acts on the active document, which is the one just added, so each pass collapses
    // the list of its own document.
    ASSERT_EQ(json::write_compact(run(s, "layer.setEffectsExpanded")),
              R"({"expanded":false,"layers":1})");
  }
  const DocId kept = s.documents[0].doc->id, closed = s.documents[1].doc->id;
  ASSERT_TRUE(s.close(1));
  EXPECT_FALSE(s.color.proof_views.contains(closed));
  EXPECT_FALSE(s.color.hdr_previews.contains(closed));
  EXPECT_EQ(s.image_asset_docs, std::vector<DocId>{kept});
  // This state is looked up by document id alone, without the session, so it would outlive the
  // document if closing did not clear it.
  EXPECT_TRUE(fx_view_cmds::collapsed_effects(closed).empty());
  EXPECT_TRUE(s.color.proof(kept).proof_colors);
  EXPECT_TRUE(s.color.hdr_previews.contains(kept));
  EXPECT_EQ(fx_view_cmds::collapsed_effects(kept).size(), 1u);
}

// Selecting a layer raises the revision, so observers can notice it, but does not count as an
// unsaved change. A refused selection leaves the active layer as it was.
TEST(SessionTest, SelectLayerKeepsACleanDocumentClean) {
  Session s;
  EXPECT_EQ(error_text(s.select_layer(LayerId{1})), "no active document");
  s.add_document(small_document(), std::nullopt);
  DocState& d = s.documents[0];
  const LayerId bottom = d.doc->layers[0].id;
  const std::uint64_t rev = d.revision;
  ASSERT_TRUE(s.select_layer(bottom));
  EXPECT_EQ(d.revision, rev + 1);
  EXPECT_FALSE(d.dirty());
  EXPECT_EQ(d.active_layer(), bottom);
  EXPECT_EQ(d.selected_layers(), std::vector<LayerId>{bottom});
  EXPECT_EQ(error_text(s.select_layer(LayerId{0})), "no such layer LayerId(0)");
  EXPECT_EQ(d.active_layer(), bottom);
}

TEST(SessionTest, FixSelectionDropsGoneLayersAndRepeats) {
  DocState d(small_document(), std::nullopt);
  const LayerId bottom = d.doc->layers[0].id;
  const LayerId top = d.doc->layers[1].id;
  // Of top, 0, bottom, top, the unknown 0 and the second top are dropped. The anchor 0 is gone too
  // and falls back to top.
  d.set_layer_selection(d.active_layer(), {top, LayerId{0}, bottom, top}, LayerId{0});
  EXPECT_EQ(d.selected_layers(), (std::vector<LayerId>{top, bottom}));
  EXPECT_EQ(d.anchor_layer(), top);
  EXPECT_EQ(d.selected_layer_ids(), (std::vector<LayerId>{bottom, top}));  // walk order
  EXPECT_EQ(d.layer_selection(), (std::vector<LayerId>{top, bottom}));     // active first
  // The active layer has to be part of the selection; a list without it is given up for the active
  // layer alone.
  d.set_layer_selection(d.active_layer(), {bottom});
  EXPECT_EQ(d.selected_layers(), std::vector<LayerId>{top});
}

TEST(SessionTest, RestoreSelectionKeepsIdsInTheTree) {
  DocState d(small_document(), std::nullopt);
  const LayerId bottom = d.doc->layers[0].id;
  // The first id still in the tree becomes active, and the history's copy of the selection
  // follows. When no id survives, the current selection stays.
  d.restore_selection({LayerId{0}, bottom});
  EXPECT_EQ(d.active_layer(), bottom);
  EXPECT_EQ(d.selected_layers(), std::vector<LayerId>{bottom});
  EXPECT_EQ(d.history.selection().active_layer, bottom);
  d.restore_selection({LayerId{0}});
  EXPECT_EQ(d.active_layer(), bottom);
}

TEST(SessionTest, MoveItem) {
  std::vector<int> v = {0, 1, 2, 3};
  move_item(v, 0, 99);
  EXPECT_EQ(v, (std::vector<int>{1, 2, 3, 0}));
  // Index 3 holds the value 0; taken out and put in at index 1 it gives 1, 0, 2, 3. A target past
  // the end means the last place, and a source past the end changes nothing.
  move_item(v, 3, 1);
  EXPECT_EQ(v, (std::vector<int>{1, 0, 2, 3}));
  move_item(v, 4, 0);
  EXPECT_EQ(v, (std::vector<int>{1, 0, 2, 3}));
}

}  // namespace
}  // namespace session_test
}  // namespace corvanthel_engine
