#include "corvanthel_ops/history.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "corvanthel_doc/document.hpp"

namespace corvanthel_ops {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_raster::Surface;

const corvanthel_raster::PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr std::uint64_t kTile8 = 65536 * 4;  // one RGBA 8-bit tile

// Fills `columns` × `rows` tiles of `surface` from the origin, each tile by its own fill so that
// each is a tile of its own (one fill shares one tile among the tiles it covers alike).
void fill_tiles(Surface& surface, std::int32_t columns, std::int32_t rows,
                const std::vector<float>& pixel) {
  for (std::int32_t ty = 0; ty < rows; ++ty)
    for (std::int32_t tx = 0; tx < columns; ++tx)
      surface.fill_rect({tx * 256, ty * 256, tx * 256 + 256, ty * 256 + 256}, pixel);
}

// A document whose one raster layer holds `tiles_across` × 1 tiles.
std::shared_ptr<Document> doc_with_tiles(std::int32_t tiles_across) {
  auto doc = std::make_shared<Document>("d", 256 * tiles_across, 256, ColorMode::Rgb, SampleType::U8);
  Layer layer("paint", LayerContent::raster(Surface(kRgba8)));
  fill_tiles(*layer.content.as_raster(), tiles_across, 1, {1, 0, 0, 1});
  doc->layers.push_back(std::move(layer));
  return doc;
}

// A copy of `doc` in which tile column `column` of the first layer was written.
std::shared_ptr<Document> edited(const Document& doc, std::int32_t column, float value = 0.5f) {
  auto next = std::make_shared<Document>(doc);
  next->layers.mut(0).content.as_raster()->write_pixel(column * 256, 0, std::vector<float>{value, value, value, 1});
  return next;
}

LayerSelection select(const Layer& l) { return {l.id, {l.id}}; }

TEST(History, FreshHistory) {
  const History h;
  EXPECT_EQ(h.entries(), std::vector<std::string>{"Open"});
  EXPECT_EQ(h.max_states(), 50u);
  EXPECT_EQ(h.max_bytes(), 0u);
  EXPECT_EQ(h.state(0), nullptr);
}

TEST(History, RecordUndoRedoMoveStatesAndSelections) {
  const auto d0 = doc_with_tiles(1);
  const auto d1 = edited(*d0, 0);
  const auto d2 = edited(*d1, 0, 0.25f);
  const Layer& layer = d0->layers[0];
  History h(select(layer));
  h.record("Brush", d0, {std::nullopt, {}});
  h.record("Fill", d1, {layer.id, {}});
  EXPECT_EQ(h.entries(), (std::vector<std::string>{"Open", "Brush", "Fill"}));
  EXPECT_EQ(h.state(0), d0);
  EXPECT_EQ(h.state(1), d1);
  EXPECT_EQ(h.state(2), nullptr);  // at the length of past

  auto back = h.undo(d2);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->document, d1);
  EXPECT_EQ(back->selection, (LayerSelection{std::nullopt, {}}));
  EXPECT_EQ(h.entries(), (std::vector<std::string>{"Open", "Brush"}));  // "Fill" waits in the future
  ASSERT_EQ(h.future().size(), 1u);
  EXPECT_EQ(h.future()[0].label, "Fill");
  EXPECT_EQ(h.future()[0].document, d2);

  back = h.undo(d1);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->document, d0);
  EXPECT_EQ(back->selection, select(layer));
  EXPECT_EQ(h.entries(), std::vector<std::string>{"Open"});
  EXPECT_FALSE(h.undo(d0));  // nothing left: no change
  EXPECT_EQ(h.future().size(), 2u);

  auto fwd = h.redo(d0);
  ASSERT_TRUE(fwd);
  EXPECT_EQ(fwd->document, d1);
  EXPECT_EQ(fwd->selection, (LayerSelection{std::nullopt, {}}));
  fwd = h.redo(d1);
  ASSERT_TRUE(fwd);
  EXPECT_EQ(fwd->document, d2);
  EXPECT_EQ(fwd->selection, (LayerSelection{layer.id, {}}));
  EXPECT_FALSE(h.redo(d2));
  EXPECT_EQ(h.entries(), (std::vector<std::string>{"Open", "Brush", "Fill"}));
}

TEST(History, SetSelectionIsWhatTheNextRecordKeeps) {
  const auto d0 = doc_with_tiles(1);
  const Layer& layer = d0->layers[0];
  History h;
  h.set_selection(select(layer));
  EXPECT_EQ(h.selection(), select(layer));
  h.record("Brush", d0, {});
  EXPECT_EQ(h.selection(), LayerSelection{});
  const auto back = h.undo(d0);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->selection, select(layer));
  EXPECT_EQ(h.selection(), select(layer));
}

TEST(History, RecordAfterUndoDropsTheFuture) {
  const auto d0 = doc_with_tiles(1);
  History h;
  h.record("One", d0, {});
  h.record("Two", d0, {});
  // The undone state holds the only reference to its document.
  std::weak_ptr<const corvanthel_doc::Document> undone;
  {
    auto d1 = doc_with_tiles(2);
    undone = d1;
    ASSERT_TRUE(h.undo(std::move(d1)));
  }
  ASSERT_EQ(h.future().size(), 1u);
  h.record("Three", d0, {});
  EXPECT_TRUE(h.future().empty());
  EXPECT_EQ(h.entries(), (std::vector<std::string>{"Open", "One", "Three"}));
  // It is freed, and nothing else of the history goes with it.
  EXPECT_TRUE(undone.expired());
  EXPECT_EQ(d0.use_count(), 3);  // here and in the two past states
}

TEST(History, MaxStatesKeepsTheNewest) {
  const auto d = doc_with_tiles(1);
  History h;
  h.set_max_states(1);
  h.record("a", d, {});
  h.record("b", d, {});
  h.record("c", d, {});
  EXPECT_EQ(h.entries(), (std::vector<std::string>{"b", "c"}));
  // Lowering the maximum takes effect at the next record, not at redo.
  History g;
  for (const char* l : {"1", "2", "3", "4"}) g.record(l, d, {});
  ASSERT_TRUE(g.undo(d));
  g.set_max_states(2);
  ASSERT_TRUE(g.redo(d));
  EXPECT_EQ(g.past().size(), 4u);
  g.record("5", d, {});
  EXPECT_EQ(g.entries(), (std::vector<std::string>{"3", "4", "5"}));
}

TEST(History, PurgeLastAndClear) {
  const auto d = doc_with_tiles(1);
  History h;
  EXPECT_FALSE(h.purge_last());
  h.record("a", d, {});
  h.record("b", d, {});
  ASSERT_TRUE(h.undo(d));
  EXPECT_TRUE(h.purge_last());  // drops the future and "Open"'s successor state
  EXPECT_TRUE(h.future().empty());
  EXPECT_EQ(h.entries(), std::vector<std::string>{"a"});
  h.set_current_label("Brush");
  h.record("c", d, {});
  h.clear();
  EXPECT_EQ(h.entries(), std::vector<std::string>{"c"});
}

TEST(History, TileBytesCountsEachSharedTileOnce) {
  auto doc = doc_with_tiles(3);
  // A mask that reveals everything holds no tile and costs nothing.
  doc->layers.mut(0).mask = corvanthel_doc::LayerMask::reveal_all();
  TileSet seen;
  EXPECT_EQ(tile_bytes(*doc, seen), 3 * kTile8);
  EXPECT_EQ(tile_bytes(*doc, seen), 0u);  // already seen

  // Masks, alpha channels, the quick mask and caches count; the selection and fill caches do not.
  auto full = std::make_shared<Document>(*doc);
  full->layers.mut(0).mask->surface.fill_rect({0, 0, 1, 1}, std::vector<float>{0});  // gray 8-bit: 64 KiB
  corvanthel_doc::AlphaChannel ch{"a", Surface(kRgba8), std::nullopt, {}, 0.5f, {}};
  ch.surface.fill_rect({0, 0, 1, 1}, std::vector<float>{1, 1, 1, 1});
  full->channels.push_back(ch);  // shares its tile with the quick mask below
  full->quick_mask = ch;
  full->selection = ch.surface;
  corvanthel_doc::vector::ShapeLayer shape;
  shape.cache = Surface(kRgba8);
  shape.cache->fill_rect({0, 0, 1, 1}, std::vector<float>{1, 1, 1, 1});
  full->layers.push_back(Layer("shape", LayerContent{shape}));
  Layer fill("fill", LayerContent{corvanthel_doc::Fill{}});
  fill.fill_cache = corvanthel_doc::FillCache{corvanthel_doc::Fill{}, ch.surface};
  fill.fill_cache->surface.fill_rect({600, 600, 601, 601}, std::vector<float>{1, 1, 1, 1});
  full->layers.push_back(fill);
  TileSet fresh;
  EXPECT_EQ(tile_bytes(*full, fresh), 3 * kTile8 + 65536 + kTile8 + kTile8);
}

TEST(History, FiftySingleTileStepsAccountingAndTrim) {
  // A 4096 × 4096 layer: 256 tiles. Each step changes one tile.
  constexpr std::int32_t kSide = 16;
  auto base = std::make_shared<Document>("big", 4096, 4096, ColorMode::Rgb, SampleType::U8);
  Layer layer("paint", LayerContent::raster(Surface(kRgba8)));
  fill_tiles(*layer.content.as_raster(), kSide, kSide, {0, 0, 1, 1});
  base->layers.push_back(std::move(layer));

  History h;
  std::shared_ptr<const Document> current = base;
  std::vector<std::shared_ptr<const Document>> snapshots;
  for (int step = 0; step < 50; ++step) {
    auto next = std::make_shared<Document>(*current);
    next->layers.mut(0).content.as_raster()->write_pixel((step % kSide) * 256, (step / kSide) * 256,
                                                     std::vector<float>{1, 1, 1, 1});
    h.record("Brush " + std::to_string(step), current, {});
    snapshots.push_back(current);
    current = next;
  }
  ASSERT_EQ(h.past().size(), 50u);

  // The distinct tile records held by the current document and every state.
  TileSet distinct;
  auto collect = [&](const Document& d) {
    for (const auto& [c, t] : d.layers[0].content.as_raster()->tiles()) distinct.insert(t.get());
  };
  collect(*current);
  for (const auto& s : h.past()) collect(*s.document);
  ASSERT_EQ(distinct.size(), 256u + 50u);
  EXPECT_EQ(h.pixel_bytes(*current), distinct.size() * kTile8);
  EXPECT_EQ(h.unique_bytes(*current), 50 * kTile8);  // one replaced tile per step

  // Budget: the current document plus ten replaced tiles. Counting from the newest state, each
  // state adds the one tile its successor replaced, so the ten newest fit.
  h.set_max_bytes(256 * kTile8 + 10 * kTile8);
  EXPECT_EQ(h.trim(*current), 40u);
  ASSERT_EQ(h.past().size(), 10u);
  EXPECT_EQ(h.past().front().label, "Brush 39");  // the oldest went first (a state carries the label it had)
  EXPECT_EQ(h.past().back().label, "Brush 48");
  EXPECT_EQ(h.current_label(), "Brush 49");
  EXPECT_EQ(h.pixel_bytes(*current), (256 + 10) * kTile8);
  EXPECT_EQ(h.trim(*current), 0u);  // already within budget

  // A budget of 0 never trims.
  h.set_max_bytes(0);
  EXPECT_EQ(h.trim(*current), 0u);
}

// Trim remembers the distinct tiles of the layers it walked. A document changed in place after a
// trim (its layers held by nothing else) must still be counted as it now is: compare every count
// with one taken tile by tile over the current document and every state.
TEST(History, CountsStayExactWhenTheCurrentDocumentChangesInPlace) {
  auto current =
      std::make_shared<Document>("d", 256 * 64, 256 * 64, ColorMode::Rgb, SampleType::U8);
  Layer white("white", LayerContent::raster(Surface(kRgba8)));
  // One fill over 64 × 64 tile places shares a single tile among them.
  white.content.as_raster()->fill_rect({0, 0, 256 * 64, 256 * 64}, std::vector<float>{1, 1, 1, 1});
  current->layers.push_back(std::move(white));
  Layer paint("paint", LayerContent::raster(Surface(kRgba8)));
  fill_tiles(*paint.content.as_raster(), 3, 1, {1, 0, 0, 1});
  current->layers.push_back(std::move(paint));

  auto exact = [](const std::vector<const Document*>& docs) {
    TileSet distinct;
    for (const Document* d : docs)
      for (const Layer& l : d->layers)
        for (const auto& [c, t] : l.content.as_raster()->tiles()) distinct.insert(t.get());
    return distinct.size() * kTile8;
  };

  History h;
  h.set_max_bytes(std::uint64_t{1} << 40);
  std::vector<std::shared_ptr<const Document>> kept;
  for (int step = 0; step < 6; ++step) {
    auto before = std::make_shared<const Document>(*current);
    h.record("step " + std::to_string(step), before, {});
    kept.push_back(before);
    // The edit goes to the layers the current document now shares with the state just recorded.
    current->layers.mut(1).content.as_raster()->write_pixel(step * 256, 0,
                                                            std::vector<float>{0, 0, 1, 1});
    EXPECT_EQ(h.trim(*current), 0u);
    // Changed in place: after a trim nothing else holds the current document's new layer node.
    current->layers.mut(1).content.as_raster()->write_pixel(step * 256, 256,
                                                            std::vector<float>{0, 1, 0, 1});
    std::vector<const Document*> all{current.get()};
    for (const auto& s : h.past()) all.push_back(s.document.get());
    EXPECT_EQ(h.pixel_bytes(*current), exact(all)) << "step " << step;
    EXPECT_EQ(h.trim(*current), 0u);
    EXPECT_EQ(h.pixel_bytes(*current), exact(all)) << "step " << step;
  }
  EXPECT_LT(h.pixel_bytes(*current), 40 * kTile8);  // the white layer is one tile, not 4,096
}

TEST(History, TrimEdgeCases) {
  const auto d0 = doc_with_tiles(4);
  const auto d1 = edited(*d0, 0);
  const auto d2 = edited(*d1, 1);
  // One past state is never removed, even far over budget.
  History one;
  one.set_max_bytes(1);
  one.record("a", d0, {});
  EXPECT_EQ(one.trim(*d1), 0u);

  // The current document alone exceeds the budget: the newest state stays, every older one
  // goes, even one that adds no new tile.
  History h;
  h.set_max_bytes(kTile8);
  h.record("same", d0, {});
  h.record("a", d0, {});
  h.record("b", d1, {});  // past: Open (d0), same (d0), a (d1)
  EXPECT_EQ(h.trim(*d2), 2u);
  EXPECT_EQ(h.entries(), (std::vector<std::string>{"a", "b"}));

  // Tiles shared with the current document count once, as the current document's.
  History shared;
  shared.record("x", d0, {});
  shared.record("y", d0, {});
  EXPECT_EQ(shared.unique_bytes(*d0), 0u);
  EXPECT_EQ(shared.pixel_bytes(*d0), 4 * kTile8);
  EXPECT_EQ(shared.trim(*d0), 0u);  // no budget set

  // Future states count before past ones: without the future's new tile everything would fit.
  History f;
  f.set_max_bytes(5 * kTile8);
  f.record("p0", d0, {});
  f.record("p1", d0, {});
  f.record("p2", d1, {});  // past: Open (d0), p0 (d0), p1 (d1)
  ASSERT_TRUE(f.undo(d2));  // current d1; d2 with its new tile waits in the future
  // d1 (4 tiles) + d2 (1) + p0's d0 (1, newest, stays) = 6 > 5: "Open" goes.
  EXPECT_EQ(f.trim(*d1), 1u);
  ASSERT_EQ(f.past().size(), 1u);
  EXPECT_EQ(f.past()[0].label, "p0");
  f.record("p3", d0, {});  // drops the future
  EXPECT_EQ(f.trim(*d1), 0u);  // d1 + p0's d0 + p1's d0: 5 tiles, within budget
}

// The distinct tiles of the top-level raster layers of `docs`, counted from scratch.
std::uint64_t flat_tile_bytes(std::initializer_list<const Document*> docs) {
  std::set<const corvanthel_raster::Tile*> seen;
  for (const Document* d : docs)
    for (const Layer& l : d->layers)
      for (const auto& [c, t] : l.content.as_raster()->tiles()) seen.insert(t.get());
  return seen.size() * kTile8;
}

// The count compares neighbouring states a chunk of top-level layers at a time. An edit that
// changes one layer and adds, removes or inserts another leaves some chunks shared at other
// places of lists of other sizes; the trim must still see every layer that differs.
TEST(History, TrimAcrossLayerChunkEdges) {
  enum class Tail { None, Push, Pop, InsertFront };
  struct Case {
    int layers;
    std::size_t painted;
    Tail tail;
  };
  const Case cases[] = {{10, 3, Tail::None},        {32, 5, Tail::Push},
                        {64, 10, Tail::Push},       {64, 40, Tail::Push},
                        {96, 50, Tail::Push},       {65, 10, Tail::Pop},
                        {33, 0, Tail::InsertFront}, {64, 63, Tail::InsertFront}};
  auto one_tile_layer = [](float v) {
    Layer l("layer", LayerContent::raster(Surface(kRgba8)));
    fill_tiles(*l.content.as_raster(), 1, 1, {v, 0, 0, 1});
    return l;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.layers << " layers, layer " << c.painted << " painted");
    auto s0 = std::make_shared<Document>("d", 256, 256, ColorMode::Rgb, SampleType::U8);
    for (int i = 0; i < c.layers; ++i)
      s0->layers.push_back(one_tile_layer(static_cast<float>(i) / 128));
    auto s1 = std::make_shared<Document>(*s0);
    s1->layers.mut(c.painted).content.as_raster()->write_pixel(0, 0,
                                                               std::vector<float>{0, 1, 0, 1});
    auto current = std::make_shared<Document>(*s1);
    current->layers.mut(c.painted).opacity = 0.5f;
    switch (c.tail) {
      case Tail::None: break;
      case Tail::Push: current->layers.push_back(one_tile_layer(0.9f)); break;
      case Tail::Pop: current->layers.pop_back(); break;
      case Tail::InsertFront:
        current->layers.insert(current->layers.begin(), one_tile_layer(0.9f));
        break;
    }
    const std::uint64_t all = flat_tile_bytes({s0.get(), s1.get(), current.get()});
    const std::uint64_t newest = flat_tile_bytes({s1.get(), current.get()});
    ASSERT_LT(newest, all);  // the painted layer's old tile is only in the oldest state
    for (const auto& [budget, removed] : {std::pair{all, 0u}, std::pair{newest, 1u}}) {
      History h;
      h.record("a", s0, {});
      h.record("b", s1, {});
      h.set_max_bytes(budget);
      EXPECT_EQ(h.trim(*current), removed) << "budget " << budget;
    }
  }
}

// The byte count that trims the history follows each edit without walking the whole document.
// Against a count taken from scratch (every surface of every state, tile by tile, from the
// newest state back), random histories must trim exactly alike: edits of pixels and properties,
// layers added, removed and reordered, groups edited inside, channels and the quick mask,
// the current document changed in place, undo and redo, and budgets set right at the edge.
TEST(History, TrimMatchesACountFromScratchOnRandomHistories) {
  using Tiles = std::set<const corvanthel_raster::Tile*>;
  auto add_surface = [](const Surface& surface, Tiles& seen, std::uint64_t& bytes) {
    const std::uint64_t per = corvanthel_raster::kTilePixels * surface.format().bytes_per_pixel();
    for (const auto& [c, t] : surface.tiles())
      if (t && seen.insert(t.get()).second) bytes += per;
  };
  std::function<void(const corvanthel_doc::LayerList&, Tiles&, std::uint64_t&)> add_list =
      [&](const corvanthel_doc::LayerList& list, Tiles& seen, std::uint64_t& bytes) {
        for (const Layer& l : list) {
          if (const auto* px = l.content.pixels()) add_surface(*px, seen, bytes);
          if (l.mask) add_surface(l.mask->surface, seen, bytes);
          if (const auto* kids = l.children()) add_list(*kids, seen, bytes);
        }
      };
  auto add_doc = [&](const Document& d, Tiles& seen, std::uint64_t& bytes) {
    add_list(d.layers, seen, bytes);
    for (const auto& ch : d.channels) add_surface(ch.surface, seen, bytes);
    if (d.quick_mask) add_surface(d.quick_mask->surface, seen, bytes);
  };
  // How many states a trim must drop, counted from scratch; and the bytes of everything.
  auto expected = [&](const History& h, const Document& current, std::uint64_t budget,
                      std::uint64_t* all) {
    Tiles seen;
    std::uint64_t bytes = 0;
    add_doc(current, seen, bytes);
    for (auto it = h.future().rbegin(); it != h.future().rend(); ++it)
      add_doc(*it->document, seen, bytes);
    std::size_t remove = 0;
    for (std::size_t i = h.past().size(); i-- > 0;) {
      add_doc(*h.past()[i].document, seen, bytes);
      if (remove == 0 && i + 1 != h.past().size() && bytes > budget) remove = i + 1;
    }
    if (all) *all = bytes;
    return remove;
  };

  const corvanthel_raster::PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};
  std::mt19937 rng(20261227);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  auto raster = [&](const std::string& name) {
    Layer l(name, LayerContent::raster(Surface(kRgba8)));
    fill_tiles(*l.content.as_raster(), 1 + static_cast<std::int32_t>(pick(3)), 1,
               {0.2f, 0.4f, 0.6f, 1});
    return l;
  };
  // A change of `doc`, as one edit makes it.
  auto change = [&](Document& doc) {
    switch (pick(9)) {
      case 0:  // pixels of a top-level raster layer
      case 1: {
        const std::size_t i = pick(doc.layers.size());
        if (auto* px = doc.layers.mut(i).content.as_raster())
          px->write_pixel(static_cast<std::int32_t>(pick(3)) * 256, 3,
                          std::vector<float>{1, 0, 0, 1});
        else
          doc.layers.mut(i).opacity = 0.5f;
        break;
      }
      case 2:  // a property only: the node is copied, its tiles shared
        doc.layers.mut(pick(doc.layers.size())).opacity = static_cast<float>(pick(100)) / 100.0f;
        break;
      case 3: doc.layers.push_back(raster("added")); break;
      case 4:
        if (doc.layers.size() > 2)
          doc.layers.erase(doc.layers.begin() +
                           static_cast<std::ptrdiff_t>(pick(doc.layers.size())));
        break;
      case 5: {  // two layers swap places
        const std::size_t a = pick(doc.layers.size());
        const std::size_t b = pick(doc.layers.size());
        if (a != b) {
          auto na = (doc.layers.begin() + static_cast<std::ptrdiff_t>(a)).node();
          auto nb = (doc.layers.begin() + static_cast<std::ptrdiff_t>(b)).node();
          doc.layers.erase(doc.layers.begin() + static_cast<std::ptrdiff_t>(std::max(a, b)));
          doc.layers.erase(doc.layers.begin() + static_cast<std::ptrdiff_t>(std::min(a, b)));
          doc.layers.insert(doc.layers.begin() + static_cast<std::ptrdiff_t>(std::min(a, b)),
                            a < b ? nb : na);
          doc.layers.insert(doc.layers.begin() + static_cast<std::ptrdiff_t>(std::max(a, b)),
                            a < b ? na : nb);
        }
        break;
      }
      case 6: {  // inside a group: add a child or paint one
        for (std::size_t i = 0; i < doc.layers.size(); ++i)
          if (doc.layers[i].children()) {
            auto* kids = doc.layers.mut(i).children();
            if (kids->empty() || pick(2) == 0)
              kids->push_back(raster("child"));
            else if (auto* px = kids->mut(pick(kids->size())).content.as_raster())
              px->write_pixel(0, 0, std::vector<float>{0, 1, 0, 1});
            break;
          }
        break;
      }
      case 7:  // a channel painted or added
        if (doc.channels.empty() || pick(3) == 0) {
          doc.channels.push_back({"Alpha", Surface(kGray8), std::nullopt, {}, 0.5f, {}});
        }
        doc.channels[pick(doc.channels.size())].surface.write_pixel(
            static_cast<std::int32_t>(pick(2)) * 256, 0, std::vector<float>{1});
        break;
      default:  // the quick mask comes or goes
        if (doc.quick_mask) {
          doc.quick_mask.reset();
        } else {
          corvanthel_doc::AlphaChannel qm{
              "Quick Mask", Surface(kGray8), std::nullopt, {}, 0.5f, {}};
          qm.surface.write_pixel(0, 0, std::vector<float>{1});
          doc.quick_mask = std::move(qm);
        }
        break;
    }
  };

  // The last runs take documents of many layers, whose common ends are long.
  for (int run = 0; run < 46; ++run) {
    auto current = std::make_shared<Document>("d", 768, 256, ColorMode::Rgb, SampleType::U8);
    const int layers = run < 40 ? 4 : 75;
    for (int i = 0; i < layers; ++i) current->layers.push_back(raster("layer"));
    current->layers.push_back(Layer("group", LayerContent::group({raster("inner")})));
    History h;
    h.set_max_states(12);
    h.set_max_bytes(std::uint64_t{1} << 40);
    for (int step = 0; step < 60; ++step) {
      SCOPED_TRACE(testing::Message() << "run " << run << " step " << step);
      const std::size_t what = pick(10);
      if (what < 6) {  // an edit: the document before it goes into the past
        std::shared_ptr<const Document> before = current;
        current = std::make_shared<Document>(*before);
        change(*current);
        h.record("edit", before, {});
      } else if (what == 6) {  // changed in place since the last count
        change(*current);
      } else if (what == 7 || what == 8) {
        auto restored = what == 7 ? h.undo(current) : h.redo(current);
        if (restored) current = std::make_shared<Document>(*restored->document);
        continue;
      } else if (h.past().size() > 3 && pick(4) == 0) {
        (void)h.purge_last();
      }
      // A budget at the edge of what the newest states need.
      std::uint64_t all = 0;
      (void)expected(h, *current, std::uint64_t{1} << 40, &all);
      const std::uint64_t budget = pick(3) == 0
                                       ? std::uint64_t{1} << 40
                                       : all - std::min<std::uint64_t>(all, pick(4) * kTile8 / 2);
      h.set_max_bytes(budget);
      const std::size_t want = expected(h, *current, budget, nullptr);
      ASSERT_EQ(h.trim(*current), want);
      std::uint64_t left = 0;
      (void)expected(h, *current, budget, &left);
      EXPECT_EQ(h.pixel_bytes(*current), left);
    }
  }
}

}  // namespace
}  // namespace corvanthel_ops
