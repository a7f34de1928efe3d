// The Export As dialog.
#include "corvanthel_ui/export_dialog.hpp"
#include "corvanthel_ui/panel_dialog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>

#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/notices.hpp"
#include "corvanthel_ui/sizing.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/numbers.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::export_dialog {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

// The first member is the id stored in the form, the second the label in the dropdown. Ids also
// serve as file extensions, except for "webpLossless", which extension() maps to "webp".
constexpr Format kFormats[] = {{"png", "PNG"},   {"jpg", "JPG"},
                               {"webp", "WebP"}, {"webpLossless", "WebP (lossless)"},
                               {"tif", "TIFF"},  {"tga", "TGA"}};
constexpr double kDefaultQuality = 85.0;
constexpr double kDefaultScale = 100.0;
// Longest side, in pixels, of the document copy rendered for the preview. kEstimateSide below is
// the same limit for the copy encoded to guess the file size.
constexpr std::uint32_t kPreviewSide = 360;
constexpr std::uint32_t kEstimateSide = 512;
constexpr float kPreviewBox = 300.0f;
// Settings that change faster than this reuse the last estimate.
constexpr double kEstimateInterval = 0.12;

// Counts the estimates handed to the exporter. Cached answers do not raise it, so it shows whether
// the throttling in estimate() works.
std::atomic<std::uint64_t> g_estimates{0};

namespace pd = corvanthel_engine::params;

// The dialog's own fields: "format" the file format's id, "transparency" whether transparency
// is kept (kept unless it is false), "__layer" the id of the one layer exported.
constexpr pd::Decl kFormatDecl = pd::text("format");
constexpr pd::Decl kTransparencyDecl = pd::flag("transparency");
constexpr pd::Decl kLayerDecl = pd::json("__layer");
// Typed view of the form fields this dialog reads. Absent fields stay empty, and each reader picks
// its own default.
struct ExportForm {
  std::optional<std::string> format;
  std::optional<bool> transparency;
  const json::Value* transparency_given = nullptr;  // as it stands, for the preview's key
  std::optional<std::uint64_t> layer;
};
// The transparency declaration is bound twice, once as a parsed flag and once as the raw value.
constexpr pd::Field<ExportForm> kExportFields[] = {
    pd::field<&ExportForm::format>(kFormatDecl),
    pd::field<&ExportForm::transparency>(kTransparencyDecl),
    pd::field<&ExportForm::transparency_given>(kTransparencyDecl),
    pd::field<&ExportForm::layer>(kLayerDecl)};

using ExportRead = widgets::FormRead<ExportForm>;

std::optional<double> ex_number(const json::Object& form, std::string_view key) {
  return widgets::json_number(form.find(key));
}

bool transparency_of(const json::Object& form) {
  return ExportRead(form, kExportFields)->transparency.value_or(true);
}

// An empty optional does not equal false, so a form without the field keeps its transparency, in
// agreement with transparency_of. JPG flattens whatever the flag says.
bool flattens(const json::Object& form) {
  return ExportRead(form, kExportFields)->transparency == false || s_fmt(form) == "jpg";
}

std::string bytes_text(std::optional<std::uint64_t> bytes) {
  return bytes ? sizing::human_bytes(double(*bytes)) : std::string("\u2014");
}

// What the preview column keeps between frames.
struct PreviewEntry {
  std::string signature;
  std::shared_ptr<uik::TextureHandle> texture;
};
// The last estimate with the settings text and frame time it was made for. An empty estimate is
// stored as well, so a failed encode is not repeated on every frame.
struct EstimateEntry {
  std::optional<std::uint64_t> estimate;
  std::string settings;
  double time = 0.0;
};

// Joins the settings that make a preview stale. The document and its revision are left out because
// they are already part of the key the entry is stored under. A new setting that alters the
// picture must be added here, or the old texture stays on screen.
std::string signature_of(const json::Object& form) {
  const ExportRead read(form, kExportFields);
  const json::Value* t = read->transparency_given;
  return fmt::format("{}{}{}{}", s_fmt(form), ex_number(form, "quality").value_or(kDefaultQuality),
                     t != nullptr ? json::write_compact(*t) : std::string(),
                     ex_number(form, "scale").value_or(kDefaultScale));
}

// Guesses the exported size by encoding a reduced copy and scaling its byte count by area. Returns
// nothing when there is no exporter or when preparing or encoding the copy fails.
std::optional<std::uint64_t> encode_estimate(const DialogContext& c,
                                             const corvanthel_doc::Document& source,
                                             const json::Object& form) {
  if (!c.services.exporter) return std::nullopt;
  const auto copy = export_document(source, form, true, kEstimateSide);
  if (!copy) return std::nullopt;
  ++g_estimates;
  const auto file = c.services.exporter(*copy, fmt::format("estimate.{}", extension(s_fmt(form))),
                                        settings(form));
  if (!file) return std::nullopt;
  const double s = ex_number(form, "scale").value_or(kDefaultScale) / 100.0;
  const double whole = double(source.size.width) * double(source.size.height);
  const double part = std::max(double(copy->size.width) * double(copy->size.height), 1.0);
  // Output pixels over encoded pixels, times the encoded bytes. A 4000 by 2000 source at 50% has
  // 2,000,000 output pixels; if its 512 by 256 copy (131,072 pixels) takes 100,000 bytes, the
  // estimate is 1,525,878. The floor of 1 on the divisor prevents a division by zero.
  const double e = s * (s * whole) * double(file->bytes.size()) / part;
  // Converting a negative or non-finite double to an unsigned integer is undefined, so such
  // results become "no estimate".
  if (!std::isfinite(e) || e < 0.0) return std::nullopt;
  return std::uint64_t(e);
}

// The estimate for the settings and the document's revision, encoded again at most once per
// interval: a change within it shows the last estimate until the interval has passed, and a
// frame is asked for then, so that the estimate shown always catches up with the settings.
std::optional<std::uint64_t> estimate(const DialogContext& c, uik::Context& ctx, uik::Id column,
                                      const corvanthel_doc::Document& source,
                                      const json::Object& form, std::uint64_t revision) {
  // The whole form goes into the text, so a change to any field counts as new settings, as does an
  // edit that raises the revision.
  const std::string text =
      fmt::format("{}@{}", json::write_compact(json::Value(form)), revision);
  const double now = ctx.input().time;
  if (const auto kept = ctx.data().get_temp<EstimateEntry>(column)) {
    if (kept->settings == text) return kept->estimate;
    if (const double since = now - kept->time; since < kEstimateInterval) {
      // The kept entry is left unchanged, so the next frame still sees a mismatch and tries again.
      // With an encode at 10.00 s and a change at 10.05 s, the repaint is asked for 0.07 s later.
      ctx.request_repaint_after(kEstimateInterval - since);
      return kept->estimate;
    }
  }
  EstimateEntry fresh{encode_estimate(c, source, form), text, now};
  const auto value = fresh.estimate;
  ctx.data().insert_temp(column, std::move(fresh));
  return value;
}

// Translates its text itself, whereas ex_label draws what it is given and leaves translation to
// the caller. The huge wrap width keeps the text on one line.
void heading(uik::Ui& ui, std::string_view text, uik::Color32 color) {
  const uik::FontId font{12.0f, uik::FontFamily::named("semibold")};
  auto galley = ui.ctx().layout(i18n::t(text), font, color, 1e30f);
  const auto [rect, response] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
  (void)response;
  ui.painter().galley(rect.min, std::move(galley), color);
}

void ex_label(uik::Ui& ui, std::string_view text, float size, uik::Color32 color) {
  auto galley = ui.ctx().layout(text, {size, uik::FontFamily::proportional()}, color, 1e30f);
  const auto [rect, response] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
  (void)response;
  ui.painter().galley(rect.min, std::move(galley), color);
}

// Draws the controls and writes their values back to the form every frame, so missing fields get
// explicit defaults and numbers become whole.
void settings_column(uik::Ui& ui, json::Object& form, const corvanthel_doc::Document& doc) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.vertical([&](uik::Ui& col) {
    col.set_width(220.0f);
    heading(col, "File Settings", t.text_strong);
    // Read before the dropdown runs, so a newly chosen format changes which rows appear from the
    // next frame on. The string must also outlive the view into it that the dropdown is given.
    const std::string format = s_fmt(form);
    col.horizontal([&](uik::Ui& row) {
      ex_label(row, i18n::t("Format"), 13.0f, t.text);
      std::array<std::pair<std::string_view, std::string_view>, std::size(kFormats)> options;
      for (std::size_t i = 0; i < options.size(); ++i)
        options[i] = {kFormats[i].value, kFormats[i].label};
      std::string_view chosen = format;
      if (widgets::dropdown(row, "export-format", chosen, options, 130.0f))
        form.insert_or_assign("format", std::string(chosen));
    });
    // Only these two formats use a quality. For the others the stored value is left alone and is
    // there again when the user switches back.
    if (format == "jpg" || format == "webp") {
      float quality = float(ex_number(form, "quality").value_or(kDefaultQuality));
      (void)widgets::slider_row(col, "Quality", quality, {1.0f, 100.0f}, "%");
      form.insert_or_assign("quality", std::round(double(quality)));
    }
    // JPG cannot keep transparency, so the checkbox is hidden but the stored choice is not
    // touched.
    if (format != "jpg") {
      bool keep = transparency_of(form);
      (void)widgets::checkbox(col, keep, "Transparency");
      form.insert_or_assign("transparency", keep);
    }
    col.add_space(8.0f);
    heading(col, "Image Size", t.text_strong);
    float scale = float(ex_number(form, "scale").value_or(kDefaultScale));
    col.horizontal([&](uik::Ui& row) {
      ex_label(row, i18n::t("Scale"), 13.0f, t.text);
      (void)widgets::value_field(row, scale, {1.0f, 1000.0f}, "%", 70.0f);
    });
    form.insert_or_assign("scale", std::round(double(scale)));
    // The form's size fields are set when the dialog opens; without them the document's own size
    // is used.
    const float w = float(ex_number(form, "__w").value_or(double(doc.size.width)));
    const float h = float(ex_number(form, "__h").value_or(double(doc.size.height)));
    const float s = float(std::round(double(scale)));
    // Each side is scaled and rounded by itself: 1920 by 1080 at 33% reads 634 × 356.
    ex_label(col,
             fmt::format("{} \u00d7 {} px", std::int64_t(std::round(s * w / 100.0f)),
                         std::int64_t(std::round(s * h / 100.0f))),
             11.5f, t.text);
  });
}

// Shows the export result over a checkerboard with its estimated size. The texture is rebuilt as
// soon as the signature changes, while the size estimate has its own throttled cache.
void preview_column(const DialogContext& c, uik::Ui& ui, json::Object& form,
                    const std::shared_ptr<const corvanthel_doc::Document>& doc,
                    std::uint64_t revision) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.vertical([&](uik::Ui& col) {
    uik::Context ctx = col.ctx();
    const uik::Id column = col.id().with("export-estimate");
    // An edit raises the revision and so leads to a new entry; a settings change keeps the key and
    // replaces the entry stored there.
    const uik::Id key =
        uik::Id::from("export-preview").with(std::uint64_t(doc->id.value)).with(revision);
    const std::string signature = signature_of(form);
    auto entry = ctx.data().get_temp<std::shared_ptr<PreviewEntry>>(key);
    if (!entry || !*entry || (*entry)->signature != signature) {
      auto fresh = std::make_shared<PreviewEntry>();
      fresh->signature = signature;
      // The picture passes through the same scaling and flattening as the real export. If that
      // fails, the plain document is shown. The result must stay in scope because `shown` may
      // refer to it.
      auto prepared = export_document(*doc, form, true, kPreviewSide);
      const corvanthel_doc::Document& shown = prepared ? *prepared : *doc;
      const auto buffer = corvanthel_compose::thumbnail_buffer(shown, kPreviewSide);
      const std::vector<std::uint8_t> rgba = buffer.to_rgba8();
      uik::ColorImage image(buffer.width(), buffer.height());
      // The buffer holds four bytes per pixel with alpha not multiplied in, so pixel i starts at
      // byte 4 * i.
      for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = uik::Color32::from_rgba_unmultiplied(rgba[4 * i], rgba[4 * i + 1],
                                                               rgba[4 * i + 2], rgba[4 * i + 3]);
      // An empty image gets no texture, and the drawing code below then shows only the
      // checkerboard. The entry is stored either way, so the work is not repeated each frame.
      if (image.width() > 0 && image.height() > 0)
        fresh->texture = std::make_shared<uik::TextureHandle>(
            ctx.load_texture("export-preview", std::move(image), {}));
      ctx.data().insert_temp(key, fresh);
      entry = fresh;
    }
    const auto shown_estimate = estimate(c, ctx, column, *doc, form, revision);
    const auto [box, response] =
        col.allocate_exact_size({kPreviewBox, kPreviewBox}, uik::Sense::hover());
    (void)response;
    // Must be painted before the image, so that it shows through transparent pixels.
    widgets::checker(col.painter(), box, 8.0f);
    if ((*entry)->texture) {
      const auto size = (*entry)->texture->size();
      const float tw = float(size[0]), th = float(size[1]);
      // Fits the longer side to the box: a 360 by 180 texture gets a zoom of 300 / 360 and is
      // drawn 300 by 150. Small images are enlarged.
      const float zoom = std::min(kPreviewBox / std::max({tw, th, 1.0f}), 1000.0f);
      col.painter().image((*entry)->texture->id(),
                          uik::Rect::from_center_size(box.center(), {tw * zoom, th * zoom}),
                          uik::Rect::from_min_max({0.0f, 0.0f}, {1.0f, 1.0f}),
                          uik::Color32::white());
    }
    col.painter().rect_stroke(box.expand(0.5f), {}, uik::Stroke{1.0f, t.hairline});
    std::string shown_format = std::string(extension(s_fmt(form)));
    // Uppercases ASCII letters only, which is enough for the format ids and does not depend on the
    // locale.
    for (char& c : shown_format)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    ex_label(col, fmt::format("{}  \u2248 {}", shown_format, bytes_text(shown_estimate)), 11.5f,
             t.text);
  });
}

}  // namespace

std::span<const Format> formats() { return kFormats; }

std::string_view extension(std::string_view format) {
  return format == "webpLossless" ? std::string_view("webp") : format;
}

// Opens the dialog with a form filled with defaults for the active document and returns what
// open_dialog gives back. Fails when no document is active.
Result<std::uint64_t> open(const DocumentsContext& c) {
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr || !state->doc) return std::unexpected(std::string("no document"));
  json::Object form{{"__export", true},
                    {"__label", "Export As"},
                    {"format", "png"},
                    {"quality", std::uint64_t{85}},
                    {"transparency", true},
                    {"scale", std::uint64_t{100}},
                    {"__w", std::uint64_t{state->doc->size.width}},
                    {"__h", std::uint64_t{state->doc->size.height}}};
  return c.ui.ui_state.open_dialog(DialogKind::Command, std::move(form));
}

std::string s_fmt(const json::Object& form) {
  return ExportRead(form, kExportFields)->format.value_or(std::string("png"));
}

// Turns the form into exporter settings. Only the chosen lossy format gets its quality set; the
// other formats, lossless WebP included, leave both qualities at their defaults.
ExportSettings settings(const json::Object& form) {
  ExportSettings s;
  const double q = std::clamp(ex_number(form, "quality").value_or(kDefaultQuality), 1.0, 100.0);
  // A NaN passes through the clamp because its comparisons are false, and casting it to an integer
  // would be undefined, hence the finite test. Fractions are cut off: 84.9 becomes 84.
  const auto quality = std::uint8_t(std::isfinite(q) ? std::trunc(q) : kDefaultQuality);
  const std::string format = s_fmt(form);
  if (format == "jpg") s.jpeg_quality = quality;
  if (format == "webp") s.webp_quality = quality;
  s.layers = true;
  s.web_flag = true;
  return s;
}

// Replaces what follows the last dot: "Poster.v2.psd" as png gives "Poster.v2.png", and a name
// without a dot simply gains the extension.
std::string suggested_name(std::string_view name, std::string_view format) {
  const auto dot = name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  return fmt::format("{}.{}", stem, extension(format));
}

// Returns the active document itself, shared and not copied, or a new document holding only the
// layer named in the form.
Result<std::shared_ptr<const corvanthel_doc::Document>> source_document(const DocumentsView& c,
                                                                        const json::Object& form) {
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr || !state->doc) return std::unexpected(std::string("no document"));
  const std::optional<std::uint64_t> layer = ExportRead(form, kExportFields)->layer;
  if (!layer) return state->doc;
  auto alone = corvanthel_engine::layer_menu_cmds::layer_document(*state->doc,
                                                                  corvanthel_doc::LayerId{*layer});
  if (!alone) return std::unexpected(to_string(alone.error()));
  return std::make_shared<const corvanthel_doc::Document>(std::move(*alone));
}

// Builds the layer's document first, so a layer that cannot be isolated fails before any dialog
// opens. It then opens the ordinary dialog and overwrites its label, layer and size fields.
Result<std::uint64_t> open_layer(const DocumentsContext& c, std::uint64_t layer) {
  const json::Object form{{"__layer", layer}};
  auto alone = source_document(c, form);
  if (!alone) return std::unexpected(alone.error());
  auto opened = open(c);
  if (!opened) return opened;
  auto& dialogs = c.ui.ui_state.dialogs;
  // The dialog is found again by the id open() returned, since the fields to change belong to the
  // stored dialog.
  const auto at = std::ranges::find(dialogs, *opened, &Dialog::id);
  if (at == dialogs.end()) return std::unexpected(std::string("export failed"));
  json::Object& fields = at->fields;
  fields.insert_or_assign("__layer", layer);
  fields.insert_or_assign("__label", "Export As: " + (*alone)->name);
  fields.insert_or_assign("__w", std::uint64_t{(*alone)->size.width});
  fields.insert_or_assign("__h", std::uint64_t{(*alone)->size.height});
  return opened;
}

// Exports in the preferred format without showing the Export As dialog. The save panel appears
// only if the preference is not the same folder or the document has no path yet.
Result<json::Value> quick_export_png(const DialogContext& c) {
  const auto& prefs = c.docs.engine.prefs.export_;
  const std::string_view ext =
      corvanthel_engine::prefs::names_of(prefs.quick_export_format).name(prefs.quick_export_format);
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr || !state->doc) return std::unexpected(std::string("no document"));
  // Captures nothing and takes its context as an argument, so the save panel's callback can hold a
  // copy and run it with whatever context it is given.
  const auto export_to = [](const DialogContext& to, json::Object params) -> CommandResult {
    auto done = to.door.run("file.export.quickExport", params);
    if (!done) return done;
    const json::Value* path = done->is_object() ? done->find("path") : nullptr;
    to.ui.ui_state.status = i18n::fmt(
        i18n::t("Exported {path}"),
        {{"path",
          path != nullptr && path->is_string() ? std::string_view(path->as_string()) : ""}});
    to.ui.ui_state.status_error = false;
    return done;
  };
  json::Object params;
  if (prefs.quick_export_location != corvanthel_engine::prefs::ExportLocation::SameFolder ||
      !state->path) {
    if (!c.services.save_panel) return std::unexpected(std::string("cancelled"));
    const auto path =
        file_panel::save_path(c, suggested_name(state->doc->name, ext), "Quick Export",
                              [export_to](const DialogContext& to, const std::string& chosen) {
                                return export_to(to, json::Object{{"path", chosen}});
                              });
    if (!path) return std::unexpected(std::string("cancelled"));
    params.insert_or_assign("path", *path);
  }
  // When the panel was skipped, the parameters are empty and the command is left to choose the
  // path.
  auto done = export_to(c, std::move(params));
  if (!done) return std::unexpected(done.error().message);
  return std::move(*done);
}

// Goes straight to confirm with a fixed form, so the user meets only the save panel. With no size
// fields in the form, the size comes from the document and the scale of 100.
Result<json::Value> quick_export_layer_png(const DialogContext& c, std::uint64_t layer) {
  return confirm(c, json::Object{{"format", "png"},
                                 {"transparency", true},
                                 {"scale", std::uint64_t{100}},
                                 {"__layer", layer}});
}

// Makes the scaled and, if needed, flattened copy used for previews, estimates and real exports.
// The commands run in a temporary session on a copy, so the source and its history stay unchanged.
// The limit counts only when `preview` is set.
Result<corvanthel_doc::Document> export_document(const corvanthel_doc::Document& source,
                                                 const json::Object& form, bool preview,
                                                 std::uint32_t limit) {
  corvanthel_engine::Session session;
  (void)session.add_document(corvanthel_doc::Document(source), std::nullopt);
  const double scale = ex_number(form, "scale").value_or(kDefaultScale) / 100.0;
  const double w = double(source.size.width);
  const double longest = scale * std::max(w, double(source.size.height));
  double target = std::max(std::round(scale * w), 1.0);
  // The limit applies to the longest side, but the target is a width. A 3000 by 4000 document at
  // 50% has a longest side of 2000 and a width of 1500; with a limit of 360 the target is 1500 *
  // 360 / 2000 = 270. Smaller documents are not enlarged to reach the limit.
  if (preview && longest > double(limit))
    target = std::max(std::round(target * double(limit) / longest), 1.0);
  // A NaN scale survives the max calls above and would otherwise reach the resize command.
  if (!std::isfinite(target)) return std::unexpected(std::string("export failed"));
  const auto run = [&](std::string_view id, json::Value params) -> Result<void> {
    auto done = session.execute(id, params);
    if (!done) return std::unexpected(to_string(done.error()));
    return {};
  };
  // Both widths are whole numbers, so this skips resampling when the width stays the same.
  // Previews trade quality for speed with bilinear sampling.
  if (std::fabs(target - w) >= 1.0) {
    if (auto r =
            run("image.imageSize",
                json::Object{{"width", target}, {"resample", preview ? "bilinear" : "bicubic"}});
        !r)
      return std::unexpected(r.error());
  }
  if (flattens(form)) {
    if (auto r = run("layer.flattenImage", json::Object{}); !r) return std::unexpected(r.error());
  }
  const auto* made = session.active_doc();
  if (made == nullptr || !made->doc) return std::unexpected(std::string("export failed"));
  // Copied out because the session ends with this function.
  return corvanthel_doc::Document(*made->doc);
}

namespace {

// Exports the form's document to the chosen path.
Result<json::Value> export_to(const DialogContext& c, const json::Object& form,
                              const std::string& chosen) {
  // Resolves the source when the path is known, reading the document that is active at that
  // moment.
  auto source = source_document(c, form);
  if (!source) return std::unexpected(source.error());
  const std::optional<std::string> path = chosen;
  auto document = export_document(**source, form, false, 0);
  if (!document) return std::unexpected(document.error());
  if (!c.services.exporter) return std::unexpected(std::string("no exporter configured"));
  // The format id is not passed along: the path's extension and the quality settings are all the
  // exporter receives about the format. Encoding finishes before anything is written, so a failed
  // encode leaves the target untouched.
  auto file = c.services.exporter(*document, *path, settings(form));
  if (!file) return std::unexpected(file.error().message);
  if (!c.services.write_file) return std::unexpected(std::string("no writer configured"));
  if (auto written = c.services.write_file(*path, file->bytes); !written)
    return std::unexpected(written.error().message);
  const std::uint64_t bytes = file->bytes.size();
  c.ui.ui_state.status = i18n::fmt(i18n::t("Exported {path} ({size})"),
                                   {{"path", *path}, {"size", sizing::human_bytes(double(bytes))}});
  c.ui.ui_state.status_error = false;
  const std::string name = std::filesystem::path(*path).filename().string();
  (void)notices::post(c.ui.ui_state, i18n::fmt(i18n::t("Exported {name}"), {{"name", name}}),
                      file->notices, false);
  // The exporter's notices go both to the user, through the posted notice, and to the caller as
  // warnings in the result.
  json::Array warnings;
  for (const std::string& w : file->notices) warnings.emplace_back(w);
  return json::Value(
      json::Object{{"path", *path}, {"bytes", bytes}, {"warnings", std::move(warnings)}});
}

}  // namespace

// Asks for a path and exports there. The source is resolved first to suggest a name and to report
// a bad document or layer before the panel opens; export_to then resolves it again.
Result<json::Value> confirm(const DialogContext& c, const json::Object& form) {
  auto source = source_document(c, form);
  if (!source) return std::unexpected(source.error());
  const std::string format = s_fmt(form);
  if (!c.services.save_panel) return std::unexpected(std::string("cancelled"));
  const auto path = file_panel::save_path(
      c, suggested_name((*source)->name, format), "Export As",
      [form](const DialogContext& to, const std::string& chosen) -> CommandResult {
        auto done = export_to(to, form, chosen);
        // export_to reports errors as plain text, so they are wrapped in the error type the
        // callback must return.
        if (!done) return std::unexpected(UiError{UiErrorCode::Command, std::move(done.error())});
        return std::move(*done);
      });
  if (!path) return std::unexpected(std::string("cancelled"));
  return export_to(c, form, *path);
}

// Draws the dialog for one frame, or nothing without an active document. For a layer export, the
// layer's own document takes the place of the active one in both columns.
void body(const DialogContext& c, uik::Ui& ui, json::Object& form) {
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr || !state->doc) return;
  std::shared_ptr<const corvanthel_doc::Document> doc = state->doc;
  // Also used for layer exports, so an edit to the parent document refreshes the layer's preview
  // and estimate.
  const std::uint64_t revision = state->revision;
  // A layer's document is rendered once per revision of the document it comes from, not once a
  // frame; its id keys the preview.
  if (const std::optional<std::uint64_t> layer = widgets::read_form(form, kExportFields).layer) {
    uik::Context ctx = ui.ctx();
    const uik::Id key = uik::Id::from("export-layer-source")
                            .with(std::uint64_t(doc->id.value))
                            .with(revision)
                            .with(*layer);
    auto cached = ctx.data().get_temp<std::shared_ptr<const corvanthel_doc::Document>>(key);
    // Only a successful result is cached; after a failure the error is shown in place of the
    // columns, and the next frame tries again.
    if (!cached || !*cached) {
      auto alone = source_document(c, form);
      if (!alone) {
        widgets::section_label(ui, alone.error());
        return;
      }
      cached = *alone;
      ctx.data().insert_temp(key, *cached);
    }
    doc = *cached;
  }
  ui.with_layout(uik::Layout::left_to_right(uik::Align::Min), [&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 12.0f;
    // The settings column must come first: it updates the form, and the preview then reads the new
    // values in the same frame.
    settings_column(row, form, *doc);
    preview_column(c, row, form, doc, revision);
  });
}

std::uint64_t estimates_encoded() { return g_estimates.load(); }

}  // namespace corvanthel_ui::export_dialog
