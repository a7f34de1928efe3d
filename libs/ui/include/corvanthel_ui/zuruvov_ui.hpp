// The Zuruvov workspace: brush strokes recorded over a displacement field and shown live on a
// reduced proxy of the active layer, with undo and redo, freeze masks, whole-field operations,
// its keys, automation and the commit that runs "filter.zuruvov" once; and its window, whose
// preview turns pointer input into the workspace's press, move and release events. While it is
// open nothing in the document changes. Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_algo/zuruvov.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_uikit/input.hpp"
#include "corvanthel_uikit/texture.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui {
struct AppInterface;
struct EditContext;
}  // namespace corvanthel_ui

namespace corvanthel_ui::zuruvov_ui {

using corvanthel_algo::zuruvov::ZuruvovStroke;
using corvanthel_algo::zuruvov::ZuruvovTool;

// The brush and view options, kept between uses under "filter.zuruvov".
struct ZuruvovOpts {
  ZuruvovTool tool = ZuruvovTool::ForwardWarp;
  float size = 100.0f;  // brush diameter in document pixels
  float density = 50.0f;
  float pressure = 100.0f;
  float rate = 80.0f;
  std::uint8_t mesh_size = 1;  // 0 small, 1 medium, 2 large
  bool show_mesh = false;
  bool show_mask = true;
  bool show_backdrop = false;
  float backdrop_opacity = 50.0f;
  float reconstruct_amount = 100.0f;  // percent; never stored

  friend bool operator==(const ZuruvovOpts&, const ZuruvovOpts&) = default;

  // The defaults for a document of `width` × `height`: the size a tenth of the longer side,
  // rounded, within 10..1500.
  [[nodiscard]] static ZuruvovOpts defaults(std::uint32_t width, std::uint32_t height);
  // Reads the members of an object in a fixed order, each only when it has the accepted type;
  // "bad tool: " and the reader's message when "tool" cannot be read (the members before it
  // stay read).
  [[nodiscard]] std::optional<std::string> apply(const corvanthel_base::json::Value& value);
  [[nodiscard]] corvanthel_base::json::Value to_json() const;
};

// The JSON text of a tool.
[[nodiscard]] std::string_view tool_name(ZuruvovTool tool);

// One pointer event of the preview, in document pixels.
struct PointerEvent {
  enum class Kind : std::uint8_t { Press, Move, Release };
  Kind kind = Kind::Press;
  float pressure = 1.0f;
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const PointerEvent&, const PointerEvent&) = default;
};

// The stroke in progress and its last sample (x, y, pressure).
struct CurrentStroke {
  ZuruvovStroke stroke;
  std::array<double, 3> last{};
};

// The freeze-lasso polygon being drawn and the modifiers held at its start.
struct LassoDraft {
  std::vector<corvanthel_geom::Point> points;
  corvanthel_uikit::Modifiers modifiers;
};

// What the preview is looking at: screen points per document pixel (0: fit on the next frame)
// and the document point at the preview's centre.
struct PreviewView {
  float zoom = 0.0f;
  std::array<double, 2> centre{};

  // The screen position of document point (x, y) in a preview centred at `mid`.
  [[nodiscard]] corvanthel_uikit::Vec2 to_screen(corvanthel_uikit::Vec2 mid, double x,
                                                 double y) const;
  // The document point under screen position `p`.
  [[nodiscard]] std::array<double, 2> to_doc(corvanthel_uikit::Vec2 mid,
                                             corvanthel_uikit::Vec2 p) const;
  // Fits a `width` × `height` document into a preview of `size` with 20 points of margin, at a
  // zoom of 0.01..4, centred.
  void fit(corvanthel_uikit::Vec2 size, double width, double height);
  // Zooms by e^(d ÷ 200) within 0.01..32 about the pointer at `q` from the preview's centre.
  void wheel(corvanthel_uikit::Vec2 q, float d);
};

// The state of the open workspace.
struct ZuruvovDialog {
  ZuruvovDialog(corvanthel_doc::LayerId layer, std::string name,
                const corvanthel_geom::Rect& bounds, corvanthel_algo::zuruvov::ProxyImage proxy,
                ZuruvovOpts opts);

  corvanthel_doc::LayerId layer;
  std::string layer_name;
  corvanthel_geom::Rect bounds;
  double cell = 2.0;
  corvanthel_algo::zuruvov::ZuruvovField field;
  std::vector<ZuruvovStroke> strokes;
  std::vector<ZuruvovStroke> redo_list;  // newest last, at most `kRedoLimit`
  std::optional<CurrentStroke> current;
  std::optional<LassoDraft> lasso;
  corvanthel_algo::zuruvov::ProxyImage proxy;
  std::vector<std::array<std::uint8_t, 4>> display;   // the proxy through the field
  std::optional<std::array<std::uint64_t, 4>> dirty;  // proxy pixels still to render and upload
  bool mask_dirty = true;
  corvanthel_uikit::TextureHandle preview_texture;
  corvanthel_uikit::TextureHandle mask_texture;
  corvanthel_uikit::TextureHandle backdrop_texture;
  PreviewView view;
  // Where the window drew the preview in its last frame.
  corvanthel_uikit::Rect preview_rect;
  std::optional<std::array<double, 2>> hover;
  double last_sample_ms = 0.0;
  double dab_ms = 0.0;
  ZuruvovOpts opts;
  // The window's frame: the events its preview queued and the modifiers held meanwhile.
  std::vector<PointerEvent> queued;
  corvanthel_uikit::Modifiers queued_modifiers;

  static constexpr std::size_t kRedoLimit = 100;

  // The node spacing for a `width` × `height` document: 2 up to 4,200,000 pixels, else 4.
  [[nodiscard]] static double cell_for(double width, double height);

  // Applies the segment from the current stroke's last sample to `sample` at `time_ms`.
  void extend(const std::array<double, 3>& sample, double time_ms);
  void undo();
  void redo();
  // Drops every stroke, the redo list and what is being drawn, and empties the field.
  void restore_all();
  // A whole-field operation recorded as a stroke without points.
  void global(ZuruvovTool tool, std::optional<double> amount);
  // The field replayed from the strokes, the whole proxy rendered again.
  void rebuild();
  // Moves the current stroke, unchanged, to the end of the strokes.
  void record_current();
  // Adds a changed document rectangle to `dirty` in proxy pixels.
  void add_dirty(const corvanthel_geom::Rect& changed);
  // Renders `dirty` through the field into `display` (it stays set for the upload).
  void render_dirty();
  // The overlay image of the freeze mask: one premultiplied red pixel per field node.
  [[nodiscard]] corvanthel_uikit::ColorImage mask_image() const;
  // Makes or updates the preview and mask textures.
  void upload(corvanthel_uikit::Context& ctx);
  [[nodiscard]] corvanthel_base::json::Value describe() const;
};

// The workspace's clock in milliseconds: the interface's clock when one is set.
[[nodiscard]] double clock_ms(const AppInterface& ui);

// Opens the workspace on the active layer, or why it cannot.
[[nodiscard]] std::optional<std::string> open(const EditContext& c, corvanthel_uikit::Context& ctx);
// One event of the preview with the modifiers held.
void pointer(const EditContext& c, const PointerEvent& event,
             corvanthel_uikit::Modifiers modifiers);
// The workspace's keys of this frame, taken out of the frame's input.
void keys(const EditContext& c, corvanthel_uikit::Context& ctx);
// Closes the workspace and runs "filter.zuruvov" with the strokes when there are any.
void commit(const EditContext& c);
// Closes the workspace without an edit; its options are kept.
void cancel(const EditContext& c);
// Stores the options as the remembered parameters of "filter.zuruvov".
void remember(const EditContext& c, const ZuruvovOpts& opts);
// An automation request ("commit", "cancel", options, "undo", "redo", "restoreAll",
// "reconstruct", "maskAll", "maskNone", "invertMask"): the description, or what failed.
[[nodiscard]] corvanthel_base::Expected<corvanthel_base::json::Value, std::string> control(
    const EditContext& c, const corvanthel_base::json::Value& request);

// ---- the window ----

// The tooltip of a tool's button: its translated name and its key in parentheses.
[[nodiscard]] std::string tooltip(ZuruvovTool tool);
// The mesh lines where the field shows the source's grid lines, in document pixels: the
// spacing max(W, H) ÷ 64, 40 or 24 for mesh sizes 0, 1, 2, followed on a lattice four times
// finer.
struct MeshLines {
  double spacing = 0.0;
  double step = 0.0;
  std::vector<std::pair<corvanthel_geom::Point, corvanthel_geom::Point>> segments;
};
[[nodiscard]] MeshLines mesh_lines(const corvanthel_algo::zuruvov::ZuruvovField& field,
                                   double width, double height, std::uint8_t mesh_size);
// The window's outer size in a content area of `area`.
[[nodiscard]] corvanthel_uikit::Vec2 window_size(corvanthel_uikit::Vec2 area);
// The window's title: "Zuruvov (layer, zoom%)".
[[nodiscard]] std::string title(const ZuruvovDialog& dialog);
// Draws the window while the workspace is open, then handles its queued events and its OK or
// Cancel.
void show(const EditContext& c, corvanthel_uikit::Context& ctx);

}  // namespace corvanthel_ui::zuruvov_ui
