// Fuzz target for the slice, analysis, count and note commands: byte 0 chooses one of the
// families' commands, the rest is its parameter text (passed as a JSON string when it is not
// JSON). The document is small: 32 × 32 pixels with a Background, two pixel layers, a user
// slice, a layer-based slice, a selection, a ruler line, a measurement scale, two count groups
// (the second hidden), two notes and a log of three rows. Each call gives exactly one result or
// error; after an error the document, its history and the Measurement Log are as they were.
//
// The work of one input is bounded: the divide counts are held to 40 (1000 × 1000 pieces of a
// slice stretched beyond the canvas are legitimate, and bounded only by memory), and a path
// lands in a scratch folder: the note import reads a PSD file with notes written there, every
// other command a CSV file. One input adds at most one count marker to a fresh fixture, so the
// bound on a document's markers is the count tests' business.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/analysis_cmds.hpp"
#include "corvanthel_engine/notes_cmds.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "file/file_cmds.hpp"
#include "slice/slice_cmds.hpp"

namespace {

using namespace corvanthel_engine;
namespace json = corvanthel_base::json;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;

void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

std::vector<std::string> family() {
  std::vector<std::string> ids;
  for (const CommandSpec& spec : slice_cmds::specs()) ids.emplace_back(spec.id);
  for (const CommandSpec& spec : analysis_cmds::specs()) ids.emplace_back(spec.id);
  for (const CommandSpec& spec : notes_cmds::specs()) ids.emplace_back(spec.id);
  return ids;
}

Session fixture() {
  Session s;
  Document doc =
      Document::with_background("Fuzz", 32, 32, ColorMode::Rgb, SampleType::U8,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  const corvanthel_color::PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  for (int i = 0; i < 2; ++i) {
    corvanthel_raster::Surface px(rgba8);
    px.fill_rect({4 + 10 * i, 4, 12 + 10 * i, 20}, std::vector<float>{1, 0, 0, 1});
    doc.layers.emplace_back("Layer " + std::to_string(i + 1),
                            corvanthel_doc::LayerContent::raster(std::move(px)));
  }
  corvanthel_doc::slices::Slice user;
  user.id = 1;
  user.rect = {0, 0, 16, 16};
  corvanthel_doc::slices::Slice follows;
  follows.id = 2;
  follows.origin = corvanthel_doc::slices::SliceOrigin::layer;
  follows.layer = doc.layers[1].id;
  follows.rect = {4, 4, 12, 20};
  doc.slices.list = {user, follows};
  corvanthel_raster::Surface sel({ColorMode::Grayscale, SampleType::U8, false});
  sel.fill_rect({2, 2, 9, 9}, std::vector<float>{1});
  sel.fill_rect({20, 20, 25, 30}, std::vector<float>{1});
  doc.selection = std::move(sel);
  doc.measurement.ruler = corvanthel_doc::analysis::Ruler{{1, 1}, {20, 9}, std::nullopt};
  corvanthel_doc::analysis::CountGroup group;
  group.points = {{3, 3}, {10, 12}};
  corvanthel_doc::analysis::CountGroup hidden = group;
  hidden.visible = false;
  doc.measurement.count_groups = {group, hidden};
  doc.measurement.scale = {20, 1, "mm"};
  doc.notes.resize(2);
  s.add_document(std::move(doc), std::nullopt);
  (void)s.execute("image.analysis.recordMeasurements",
                  json::Object{{"source", json::Value("selection")}});
  return s;
}

// The scratch folder of this process, holding a PSD file with two notes (one far outside the
// fixture's canvas) for the note import to read.
const std::string& scratch() {
  static const std::string dir = [] {
    std::string out = "/tmp/corvanthel_measure_fuzz_" + std::to_string(::getpid());
    ::mkdir(out.c_str(), 0700);
    Document noted("Noted", 8, 8, ColorMode::Rgb, SampleType::U8);
    noted.notes.resize(2);
    noted.notes[0].text = "kept";
    noted.notes[1].position = {-40, 1e9};
    (void)file_cmds::save_doc(noted, out + "/notes.psd");
    return out;
  }();
  return dir;
}

// Counts of pieces held to 40; every path inside the scratch folder: the notes file for the
// note import, a CSV file for every other command.
void bound(std::string_view id, json::Value& params) {
  if (!params.is_object()) return;
  for (const char* key : {"horizontal", "vertical"}) {
    json::Value* v = params.as_object().find(key);
    if (v != nullptr && v->is_number() && !(corvanthel_engine::params::number_value(*v) <= 40))
      *v = json::Value(40);
  }
  if (json::Value* path = params.as_object().find("path"); path != nullptr && path->is_string())
    *path = json::Value(scratch() + (id == "file.import.notes" ? "/notes.psd" : "/log.csv"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const std::vector<std::string> ids = family();
  const std::string& id = ids[data[0] % ids.size()];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto parsed = json::parse(text);
  json::Value params = parsed ? std::move(*parsed) : json::Value(std::string(text));
  bound(id, params);

  Session s = fixture();
  const auto before = s.active_doc()->doc;
  const auto steps = s.active_doc()->history.past().size();
  const auto log = s.analysis.log.size();
  const auto result = s.execute(id, params);
  if (!result) {
    check(s.active_doc()->doc == before || *s.active_doc()->doc == *before,
          "a failure leaves the document");
    check(s.active_doc()->history.past().size() == steps, "a failure records no step");
    check(s.analysis.log.size() == log, "a failure appends no row");
    return 0;
  }
  check(s.active_doc()->history.past().size() <= steps + 1, "one step at most");
  return 0;
}
