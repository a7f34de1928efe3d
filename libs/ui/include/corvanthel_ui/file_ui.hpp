// The file dialogs: Save As (the Save for Web form in a mode that adds the layered formats),
// Save in place with its repeat of a web export, Save for Web with its live previews, and Print
// with its page preview. Interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/contexts.hpp"

namespace corvanthel_uikit {
class Ui;
}
namespace corvanthel_doc {
struct Document;
}

namespace corvanthel_ui::file_ui {

namespace json = corvanthel_base::json;

// ---- tables ----

// A choice of a drop-down: the value stored and its English label.
struct Choice {
  std::string_view value;
  std::string_view label;
};

// One Save As format with whether it writes the layered document itself.
struct SaveFormat {
  std::string_view value;
  std::string_view label;
  bool layered;
};
// The twelve Save As formats in table order: the five layered ones, then the seven web ones.
[[nodiscard]] std::span<const SaveFormat> save_formats();
// The same sorted by their labels compared in lower case.
[[nodiscard]] std::array<SaveFormat, 12> save_formats_by_label();
// The seven web formats in the order the Save for Web dialog offers them.
[[nodiscard]] std::span<const Choice> web_formats();
// The file extension of a web format value ("jpg" for "jpeg"); "jpg" for a value not listed.
[[nodiscard]] std::string_view web_extension(std::string_view format);
// Whether a Save As format writes the document itself: "psd", "psb", "tif", "exr", "pdf".
[[nodiscard]] bool layered_format(std::string_view format);

[[nodiscard]] std::span<const Choice> palette_choices();
[[nodiscard]] std::span<const Choice> dither_choices();
// The WBMP drop-down offers the first three dither methods only.
[[nodiscard]] std::span<const Choice> wbmp_dither_choices();
[[nodiscard]] std::span<const Choice> metadata_choices();
[[nodiscard]] std::span<const Choice> resample_choices();
// "[Unnamed]" (stored as the empty text) and the twelve presets the dialog offers.
[[nodiscard]] std::span<const Choice> preset_choices();

// ---- helpers of the file dialogs ----

// The lower-case text after the last "." of the whole path; empty without one.
[[nodiscard]] std::string ext_of(std::string_view path);
// The Save As format of a document's file: "jpeg" for jpg and jpeg, "png24" for png, "tif" for
// tiff, the format itself for gif, psd, psb, tif, exr, pdf, wbmp and webp, else "psd".
[[nodiscard]] std::string save_as_format(const std::optional<std::string>& path);
// The file extension a Save As format writes: the value of a layered format, the web
// extension of a web one.
[[nodiscard]] std::string_view save_extension(std::string_view format);
// Where a Save As writes and in which format, so that the bytes match the name: the extension
// of the file name (any letter case) chooses the format it names (the chosen one when both
// share the extension, as PNG-8 and PNG-24 do); a name without an extension, or with one the
// list does not know, gets the chosen format's added.
struct SaveTarget {
  std::string path;
  std::string format;
  friend bool operator==(const SaveTarget&, const SaveTarget&) = default;
};
[[nodiscard]] SaveTarget save_as_target(std::string_view path, std::string_view format);
// The same for the web formats of Save for Web: a name with a web format's extension writes that
// format, any other name gets the chosen format's extension added.
[[nodiscard]] SaveTarget web_target(std::string_view path, std::string_view format);
// Whether writing the document to a file of this path flattens it: the file's kind keeps one
// plain layer (no PSD, PSB, PDF, TIFF or native bundle) and the document holds more.
[[nodiscard]] bool flattens(const corvanthel_doc::Document& doc, std::string_view path);
// Whether a file of this path can be written back in place.
[[nodiscard]] bool writable_in_place(std::string_view path);
// The command parameters of a dialog record: its keys that do not begin with "__".
[[nodiscard]] json::Object params(const json::Object& record);
// The text before the last "/" or "\" of a path; "." without either.
[[nodiscard]] std::string folder_of(std::string_view path);
// The first character in capitals, the rest unchanged.
[[nodiscard]] std::string title_case(std::string_view word);
// The name stem of a document name: the text before its last ".".
[[nodiscard]] std::string doc_stem(std::string_view name);

// ---- Save for Web computations ----

// The shared preview view: a zoom in points per output pixel and a centre in output pixels.
struct View {
  std::optional<float> zoom;
  std::optional<std::array<float, 2>> centre;
  friend bool operator==(const View&, const View&) = default;
};
struct Placement {
  float zoom = 1.0f;
  float cx = 0.0f;
  float cy = 0.0f;
  friend bool operator==(const Placement&, const Placement&) = default;
};
// The zoom and centre a pane draws with.
[[nodiscard]] Placement web_layout(float pane_w, float pane_h, float out_w, float out_h,
                                   const View& view);

// The output size of a form over a document: size × "percent" / 100 rounded, at least 1.
[[nodiscard]] std::pair<std::uint32_t, std::uint32_t> output_size(const json::Object& form,
                                                                  std::uint32_t doc_w,
                                                                  std::uint32_t doc_h);
// The preview proxy of an output size: at most 640 pixels on its long side, and the factor by
// which its area scales encoded sizes.
struct Proxy {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  double area_factor = 1.0;
  friend bool operator==(const Proxy&, const Proxy&) = default;
};
[[nodiscard]] Proxy proxy_of(double out_w, double out_h);

// The pixels the panes start from: the document as the export sees it, at the proxy size.
struct ProxyImage {
  std::vector<std::array<float, 4>> pixels;  // straight alpha
  std::vector<std::uint8_t> rgba;            // the same in 8 bits
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  double area_factor = 1.0;
};
// The proxy of a document at an output size; none when the engine cannot prepare it.
[[nodiscard]] std::optional<ProxyImage> make_proxy(const corvanthel_doc::Document& document,
                                                   double out_w, double out_h);
// One pane's image: the proxy as it is (no settings) or optimised with the settings, with the
// estimated size of the whole output; a failed optimisation is a transparent image without
// facts.
struct PanePreview {
  bool present = false;
  std::optional<std::size_t> colors;
  std::uint64_t bytes = 0;
  std::string format;  // in capitals
  std::vector<std::uint8_t> rgba;
};
[[nodiscard]] PanePreview pane_preview(const ProxyImage& proxy, const json::Object* settings);
// How many pane images were optimised since the start (an idle dialog optimises none).
[[nodiscard]] std::uint64_t panes_optimised();

// "1K", "3.3M", "1.25G".
[[nodiscard]] std::string size_text(std::uint64_t bytes);
// "8 sec @ 56.6 Kbps".
[[nodiscard]] std::string time_text(std::uint64_t bytes);
// The right-hand caption lines of an optimised pane.
[[nodiscard]] std::vector<std::string> settings_caption(const json::Object& settings,
                                                        std::optional<std::size_t> colors);

// The "percent" that an output side of `pixels` gives a document side of `side` pixels:
// 1..1000.
[[nodiscard]] double percent_for_side(double pixels, std::uint32_t side);
// Picking a preset: its settings merged into the form, and its name as "__preset"; "[Unnamed]"
// (the empty name) or a name the engine does not know changes nothing else.
void apply_preset(json::Object& form, std::string_view name);

// The lower two panes of 4-Up: the settings with quality or colours divided by `divisor`.
[[nodiscard]] json::Object variant(const json::Object& settings, int divisor);

// The zoom steps in percent, and the steps the bottom bar's buttons move to.
[[nodiscard]] std::span<const float> zoom_steps();
[[nodiscard]] float zoom_out_step(float percent);
[[nodiscard]] float zoom_in_step(float percent);
// The zoom menu's label of a step ("66%").
[[nodiscard]] std::string zoom_label(float step);

// ---- Print computations ----

struct PrintKey {
  std::string_view key;
  json::Value fallback;
};
// The print record's keys with their defaults, in table order.
[[nodiscard]] std::span<const PrintKey> print_defaults();
[[nodiscard]] std::span<const Choice> paper_choices();
[[nodiscard]] std::span<const Choice> orientation_choices();
[[nodiscard]] std::span<const Choice> color_handling_choices();
[[nodiscard]] std::span<const Choice> profile_choices();
[[nodiscard]] std::span<const Choice> intent_choices();

// Where the page and the image land in the preview box, in points on screen.
struct PagePreview {
  float k = 1.0f;
  std::array<float, 4> paper{};  // left, top, right, bottom
  std::array<float, 4> image{};
  bool on_paper = true;
  std::string caption;
};
// The page of a layout of paper P × Q points with the image at (x, y) (from the lower left), w
// × h points and scale s, fitted into a box.
[[nodiscard]] PagePreview page_preview(std::array<float, 4> box, double paper_w, double paper_h,
                                       double x, double y, double w, double h, double scale);
// The segments of the corner crop marks of an image rectangle: pairs of points.
[[nodiscard]] std::vector<std::array<float, 4>> corner_marks(std::array<float, 4> image);
// The centres of the four registration marks.
[[nodiscard]] std::array<std::array<float, 2>, 4> registration_centres(std::array<float, 4> image);

// ---- the dialogs ----

// Whether a dialog record is one of these file dialogs.
[[nodiscard]] bool owns(const json::Object& record);
// Opens the Save for Web dialog; its id.
std::uint64_t open_web(const DocumentsContext& c);
// Opens the Save As dialog for the active document; its id.
std::uint64_t open_save_as(const DocumentsContext& c);
// Opens the Save As dialog for a document its own file cannot hold whole: PSD, the document's
// stem, in its file's folder. Its id.
std::uint64_t open_save_as_keeping(const DocumentsContext& c);
// Opens the print dialog; its id.
std::uint64_t open_print(const DocumentsContext& c);
// Draws a file dialog's body.
void body(const DialogContext& c, corvanthel_uikit::Ui& ui, json::Object& record);
// The OK of a file dialog: the Save As, Save for Web or print steps.
CommandResult confirm(const DialogContext& c, const json::Object& record);
// Records that the active document was written to `path`: its file, saved, the status line.
void saved_as(const DialogContext& c, const std::string& path);

// Saves the active document in place: none (not handled) when it is the open contents of a
// smart object, has no file, or its file's kind cannot be written; else what the save gave. A
// document last written by a web export of the same extension repeats that export. A save
// that would lose part of the document (its layers, channels, paths, depth, mode...) asks first
// (Flatten and Save or Save Anyway, Save As…, Cancel) and answers {"dialog": the question's id};
// an unchanged document whose file is there is not written again ({"path", "unchanged": true}).
[[nodiscard]] std::optional<CommandResult> save_in_place(const DialogContext& c);
// Saves the active document in place when its file can be written again, else through the
// save panel (the failure "cancelled" when it is dismissed, or while the flatten question
// waits for its answer).
[[nodiscard]] SaveResult save_or_pick(const DialogContext& c);

}  // namespace corvanthel_ui::file_ui
