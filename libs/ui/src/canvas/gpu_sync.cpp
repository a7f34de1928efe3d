// The CPU canvas's service to the GPU canvas: each document's display lookup table, and the
// release of documents no longer open.
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/canvas_display.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/cpu_canvas.hpp"
#include "corvanthel_ui/gpu_canvas.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_uikit/shape.hpp"

namespace corvanthel_ui::canvas {

namespace ui = corvanthel_uikit;

// Returns the paint mode for this document on this display: 0 without a table, 1 with one, 2 with
// one while the proof's gamut warning is on. The mode is kept in lut_records beside the signature
// it was built for, so an unchanged signature answers without building the table again.
std::uint32_t sync_display_lut(const CanvasContext& c, const corvanthel_doc::Document& doc,
                               std::uint64_t doc_id, std::optional<std::uint32_t> display) {
  if (!c.canvas.gpu_canvas) return 0;
  const gpu_canvas::GpuCanvas& gpu = *c.canvas.gpu_canvas;
  const std::uint32_t display_id = display.value_or(0);
  const corvanthel_engine::ColorState& color = c.docs.engine.color;
  const corvanthel_engine::ProofView proof = c.docs.engine.color.proof(doc.id);
  const std::uint64_t signature =
      corvanthel_engine::canvas_color::display_signature_for(color, doc, display, proof);
  ui::CallbackResources* store = gpu.state().resources;
  if (!store) return 0;
  {
    // This shared lock must end with the block: the unique lock below takes the same mutex, and a
    // thread that still held it shared would deadlock.
    std::shared_lock lock(store->lock);
    const gpu_canvas::Resources* r = gpu.resources();
    if (!r) return 0;
    auto it = r->lut_records.find({doc_id, display_id});
    if (it != r->lut_records.end() && it->second.first == signature) return it->second.second;
  }
  std::uint8_t mode = 0;
  auto table = corvanthel_engine::canvas_color::canvas_lut_with(color, doc, 33, false, display, proof);
  if (!table) {
    c.ui.ui_state.status = fmt::format(
        fmt::runtime(i18n::tr(i18n::Lang::from_pref(c.docs.engine.prefs.interface.language),
                              "Color management: {e}")),
        fmt::arg("e", corvanthel_engine::to_string(table.error())));
    // A failed build clears the table, and mode 0 is recorded below under the same signature, so
    // the build is not repeated for each call until the signature changes.
    gpu.set_display_lut(doc_id, display_id, 33, std::nullopt);
  } else if (*table) {
    gpu.set_display_lut(doc_id, display_id, 33, std::span<const std::uint8_t>(**table));
    mode = proof.gamut_warning ? 2 : 1;
  } else {
    gpu.set_display_lut(doc_id, display_id, 33, std::nullopt);
  }
  std::unique_lock lock(store->lock);
  // The resources are fetched again because the lock was let go while the table was built.
  if (gpu_canvas::Resources* r = gpu.resources()) {
    r->lut_records[{doc_id, display_id}] = {signature, mode};
  }
  return mode;
}

void retain_gpu_documents(const CanvasContext& c, std::optional<std::uint64_t> proxy) {
  const auto open = [&c](std::uint64_t id) {
    return std::ranges::any_of(c.docs.engine.documents, [id](const auto& state) {
      return state.doc && state.doc->id.value == id;
    });
  };
  if (!c.canvas.gpu_canvas) return;
  std::erase_if(c.canvas.gpu_canvas->shown, [&](const auto& e) { return !open(e.first); });
  std::vector<std::uint64_t> keep;
  for (const corvanthel_engine::DocState& state : c.docs.engine.documents) {
    if (!state.doc) continue;
    const std::uint64_t id = state.doc->id.value;
    // Three keys are kept per open document: the id itself and the id with bit 61 or bit 62
    // flipped. Id 5 keeps 5, 2^61 + 5 and 2^62 + 5.
    keep.insert(keep.end(), {id, id ^ (1ull << 61), id ^ (1ull << 62)});
  }
  if (proxy) keep.push_back(*proxy);
  c.canvas.gpu_canvas->retain(keep);
}

}  // namespace corvanthel_ui::canvas
