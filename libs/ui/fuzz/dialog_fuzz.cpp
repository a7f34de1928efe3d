// Opens dialogs of every kind (command forms from declared parameters, plain command dialogs,
// the rasterize prompt, Image Size, Canvas Size, Export As, Error, About and New Document) on
// an application with one small document on the null backend, sets the fields the input names
// to the values it gives, draws them for a few frames and confirms each through the control bridge:
// every confirmation gets exactly one reply and nothing crashes.
//
// The input is up to sixteen lines "field=json" (a value that does not parse is null); each
// line goes to the dialog of its place in the list, in turn, except that a line "recent=json"
// adds its value to the New Document settings the preferences keep, from which that dialog
// opens and draws its recent cards, a line "fill=json" is the remembered Fill settings, and a
// line "pdf=json" is the remembered Import PDF settings, from which that dialog opens on a
// two-page file and draws its pages: what it takes of them must be one of the values it offers.
// A line "spec=json" whose value is a text opens a generated form over that grammar (as a
// plug-in's form), whose fields are read again each frame; the generated forms of filters and
// the adjustment, Color Range and Fill dialogs are among the dialogs the lines edit, and every
// dialog's command parameters are taken from its values before it is confirmed.
// Lines "web.field=json", "saveas.field=json" and "print.field=json" set a field of the Save for
// Web, Save As and Print dialogs, which draw their previews; before the confirmation their
// destinations are taken out (a Save for Web then finds no save panel) and the print goes to a
// temporary PDF without the spooler. Lines "style.key=json" set a key of the Layer Style dialog's
// form (opened on the document's layer), which draws its three columns and previews; its form
// also goes through validation, the preview document and the commands OK would send.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "../../io/tests/pdf_objects.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/adjust_dialog.hpp"
#include "corvanthel_ui/color_range_ui.hpp"
#include "corvanthel_ui/control.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/export_dialog.hpp"
#include "corvanthel_ui/file_ui.hpp"
#include "corvanthel_ui/fill_ui.hpp"
#include "corvanthel_ui/filter_dialog.hpp"
#include "corvanthel_ui/layer_style.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/new_doc_ui.hpp"
#include "corvanthel_ui/pdf_import_ui.hpp"
#include "corvanthel_ui/rasterize_prompt.hpp"
#include "corvanthel_ui/sizing.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"

namespace {

namespace json = corvanthel_base::json;
using corvanthel_ui::DialogKind;

constexpr std::size_t kMaxLines = 16;
// Commands whose dialogs are forms of their declared parameters, and ones without.
constexpr std::string_view kCommands[] = {"select.modify.border", "select.modify.feather",
                                          "image.imageSize",      "view.newGuideLayout",
                                          "select.all",           "layer.rasterize.type"};

std::string_view next_line(std::string_view& text) {
  const auto end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  return line;
}

json::Value value_of(std::string_view text) {
  if (json::nesting_depth(text) >= 64) return json::Value();
  auto parsed = json::parse(text);
  return parsed ? std::move(*parsed) : json::Value();
}

// Two pages of 20 x 20 points sharing one content stream.
pdf_test::Bytes two_pages() {
  return pdf_test::pdf_of(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>",
       pdf_test::stream("", "0 0 1 rg 0 0 10 10 re f"),
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 20] /Contents 3 0 R >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 20] /Contents 3 0 R >>"});
}

// The Import PDF dialog opened from the remembered settings and drawn; it is dropped unconfirmed,
// as a confirmation would read the file from disk.
template <class Run>
void pdf_dialog(corvanthel_ui::CorvanthelApp& app, corvanthel_uikit::NullBackend& backend,
                const Run& run) {
  namespace pdf_ui = corvanthel_ui::pdf_import_ui;
  pdf_ui::open(app, "fuzz.pdf", two_pages());
  const pdf_ui::ImportPdf& made = *app.pending_pdf;
  const bool valid =
      made.page_count == 2 && made.resolution >= 1.0f && made.resolution <= 2400.0f &&
      (made.mode == "rgb" || made.mode == "grayscale" || made.mode == "cmyk" ||
       made.mode == "lab") &&
      (made.depth == 8 || made.depth == 16) && (made.as == "pixels" || made.as == "layers");
  if (!valid) std::abort();
  for (int frame = 0; frame < 3; ++frame) backend.frame(run);
  app.pending_pdf.reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::pair<std::string, json::Value>> edits;
  while (!input.empty() && edits.size() < kMaxLines) {
    const std::string_view line = next_line(input);
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    edits.emplace_back(std::string(line.substr(0, eq)), value_of(line.substr(eq + 1)));
  }

  corvanthel_engine::Session session;
  session.prefs.interface.language = "en";
  session.add_document(
      corvanthel_doc::Document::with_background(
          "Fuzz", 24, 16, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
          corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1}),
      std::nullopt);
  corvanthel_uikit::NullBackend backend({320.0f, 240.0f});
  corvanthel_ui::CorvanthelApp app(std::move(session), corvanthel_ui::Services{});
  app.attach(backend.ctx());
  const auto run = [&](corvanthel_uikit::Context& c) {
    app.logic(c);
    app.ui(c);
  };
  backend.frame(run);

  std::erase_if(edits, [&](auto& edit) {
    if (edit.first != "recent") return false;
    app.engine.prefs.recent_new_documents.push_back(std::move(edit.second));
    return true;
  });
  std::erase_if(edits, [&](auto& edit) {
    if (edit.first != "fill") return false;
    app.engine.prefs.dialogs.insert_or_assign("edit.fill", std::move(edit.second));
    return true;
  });
  std::erase_if(edits, [&](auto& edit) {
    if (edit.first != "pdf") return false;
    app.engine.prefs.dialogs.insert_or_assign("file.importPdf", std::move(edit.second));
    return true;
  });
  std::vector<std::string> specs;
  std::erase_if(edits, [&](auto& edit) {
    if (edit.first != "spec" || !edit.second.is_string()) return false;
    specs.push_back(edit.second.as_string());
    return true;
  });
  pdf_dialog(app, backend, run);
  auto& ui = app.ui_state;
  std::vector<std::uint64_t> ids;
  // The file dialogs, each with the lines named after it.
  const std::pair<std::string_view, std::uint64_t> file_dialogs[] = {
      {"web.", corvanthel_ui::file_ui::open_web(app)},
      {"saveas.", corvanthel_ui::file_ui::open_save_as(app)},
      {"print.", corvanthel_ui::file_ui::open_print(app)}};
  std::erase_if(edits, [&](auto& edit) {
    for (const auto& [prefix, id] : file_dialogs) {
      if (!edit.first.starts_with(prefix)) continue;
      for (auto& d : ui.dialogs)
        if (d.id == id)
          d.fields.insert_or_assign(edit.first.substr(prefix.size()), std::move(edit.second));
      return true;
    }
    return false;
  });
  for (const auto& [prefix, id] : file_dialogs) ids.push_back(id);
  namespace layer_style = corvanthel_ui::layer_style;
  if (const auto style = layer_style::open(app, std::nullopt)) {
    std::erase_if(edits, [&](auto& edit) {
      if (!edit.first.starts_with("style.")) return false;
      for (auto& d : ui.dialogs)
        if (d.id == *style) d.fields.insert_or_assign(edit.first.substr(6), std::move(edit.second));
      return true;
    });
    ids.push_back(*style);
  }
  for (const std::string& spec : specs) {
    (void)corvanthel_ui::filter_dialog::parse_spec(spec);
    ids.push_back(corvanthel_ui::filter_dialog::open_with_spec(app, "plugin.run", "Fuzz", spec,
                                                               json::Object{{"id", "none"}}));
  }
  for (const std::string_view command : {"filter.blur.gaussianBlur", "filter.other.custom",
                                         "filter.distort.displace", "image.rotation.arbitrary"})
    if (const auto id = corvanthel_ui::filter_dialog::open(app, command)) ids.push_back(*id);
  for (const std::string_view command :
       {"image.adjustments.levels", "image.adjustments.brightnessContrast",
        "image.adjustments.curves"})
    if (const auto id = corvanthel_ui::adjust_dialog::open(app, command)) ids.push_back(*id);
  for (const std::string_view command : kCommands)
    ids.push_back(corvanthel_ui::dialogs::open_command_dialog(ui, command, std::string(command)));
  const auto layer = app.engine.documents[0].active_layer();
  ids.push_back(corvanthel_ui::rasterize_prompt::open(
      ui, {corvanthel_ui::rasterize_prompt::Kind::Type, layer ? layer->value : 0},
      corvanthel_ui::Tool::Brush, {3.0, 4.0, 0.5}));
  for (const std::string_view command : {"image.imageSize", "image.canvasSize"})
    if (const auto id = corvanthel_ui::sizing::open(app, command)) ids.push_back(*id);
  if (const auto id = corvanthel_ui::export_dialog::open(app)) ids.push_back(*id);
  if (layer)
    if (const auto id = corvanthel_ui::export_dialog::open_layer(app, layer->value))
      ids.push_back(*id);
  ids.push_back(corvanthel_ui::color_range_ui::open(app));
  ids.push_back(corvanthel_ui::fill_ui::open(app));
  ids.push_back(ui.open_dialog(DialogKind::Error, json::Object{}));
  ids.push_back(ui.open_dialog(DialogKind::About, json::Object{}));
  ids.push_back(
      ui.open_dialog(DialogKind::NewDocument, corvanthel_ui::new_doc_ui::initial_fields(app)));
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const std::uint64_t id = ids[i % ids.size()];
    for (auto& d : ui.dialogs)
      if (d.id == id) d.fields.insert_or_assign(edits[i].first, edits[i].second);
  }
  for (int frame = 0; frame < 3; ++frame) backend.frame(run);
  for (const auto& d : ui.dialogs) {
    (void)corvanthel_ui::filter_dialog::params_of(d.fields);
    (void)corvanthel_ui::color_range_ui::params(d.fields);
    (void)corvanthel_ui::color_range_ui::controls(d.fields);
    (void)corvanthel_ui::fill_ui::params(d.fields);
    if (d.kind == DialogKind::LayerStyle) {
      (void)layer_style::validate_params(d.fields);
      (void)layer_style::steps(d.fields);
      (void)layer_style::preview_document(*app.engine.documents[0].doc, {}, d.fields);
    }
  }
  // A confirmed New Document or Image Size makes and draws a document of the size its fields
  // hold (1920 x 1080 at the defaults, an A4 page at 300 ppi from a recent setting): seconds per
  // input under the sanitizers. Sizes the commands accept are brought down to 64 pixels, so the
  // confirmations stay quick; sizes they refuse stay as they are.
  const auto number = [](const json::Value& v) {
    switch (v.kind()) {
      case json::Kind::UInt: return double(v.as_uint());
      case json::Kind::Int: return double(v.as_int());
      case json::Kind::Float: return v.as_float();
      default: return 0.0;
    }
  };
  for (auto& d : ui.dialogs)
    for (const char* side : {"width", "height"})
      if (auto* v = d.fields.find(side); v != nullptr && number(*v) > 64.0 && number(*v) <= 300000.0)
        *v = json::Value(std::uint64_t{64});

  const std::string print_pdf = (std::filesystem::temp_directory_path() /
                                 ("dialog-fuzz-" + std::to_string(::getpid()) + ".pdf"))
                                    .string();
  for (auto& d : ui.dialogs) {
    if (corvanthel_ui::file_ui::owns(d.fields) && !d.fields.contains("__print")) {
      for (const char* key : {"path", "dir"}) d.fields.erase(key);
    } else if (d.fields.contains("__print")) {
      d.fields.insert_or_assign("output", print_pdf);
      d.fields.insert_or_assign("dryRun", true);
      d.fields.insert_or_assign("send", false);
    }
  }

  // The dialogs still open (a frame may have ended some) are confirmed in one frame.
  auto [tx, rx] = corvanthel_base::channel<corvanthel_ui::ControlRequest>();
  std::vector<corvanthel_base::Receiver<json::Value>> replies;
  for (const std::uint64_t id : ids) {
    auto [reply_tx, reply_rx] = corvanthel_base::channel<json::Value>();
    (void)tx.send(
        corvanthel_ui::ControlRequest{"ui.dialog.confirm", json::Object{{"dialog", id}}, reply_tx});
    replies.push_back(std::move(reply_rx));
  }
  app.control_rx = std::move(rx);
  std::vector<int> counts(replies.size(), 0);
  const auto collect = [&] {
    bool all = true;
    for (std::size_t i = 0; i < replies.size(); ++i) {
      while (replies[i].try_recv()) ++counts[i];
      all = all && counts[i] > 0;
    }
    return all;
  };
  const auto start = std::chrono::steady_clock::now();
  do {
    backend.frame(run);
  } while (!collect() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10));
  for (int frame = 0; frame < 2; ++frame) {
    backend.frame(run);
    (void)collect();
  }
  app.engine.cancel_all_jobs();
  std::error_code ignored;
  std::filesystem::remove(print_pdf, ignored);
  for (const int count : counts)
    if (count != 1) std::abort();
  return 0;
}
