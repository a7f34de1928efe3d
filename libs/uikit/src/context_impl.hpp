// The state behind a Context handle (private to the toolkit).
#pragma once

#include <any>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/response.hpp"

namespace corvanthel_uikit {

void digest_input(InputState& in, RawInput raw);

struct WidgetRect {
  Id id;
  LayerId layer;
  Rect rect;
  Sense sense;
};

struct PluginSlot {
  std::shared_ptr<Plugin> plugin;
  std::unique_ptr<std::mutex> mutex;
  std::type_index type;
};

struct CachedTexture {
  TextureHandle handle;
  Vec2 size_px;
};

struct Context::Impl {
  InputState input;
  Memory memory;
  std::shared_ptr<Style> style = std::make_shared<Style>();
  std::shared_ptr<Fonts> fonts;
  float fonts_ppp = 0.0f;  // the pixels per point `fonts` were made for
  FontDefinitions font_defs;
  bool fonts_dirty = true;
  TextureManager tex;
  std::uint64_t frame_nr = 0;
  bool in_frame = false;

  // Interaction: the widget the pointer pressed on, and the drag state of that press.
  Id active_id;
  int active_button = 0;
  bool active_seen = false;
  bool drag_reported = false;
  Id hit_id;  // topmost sensing widget under the pointer, from the previous frame
  std::optional<LayerId> top_layer;  // the layer under the pointer this frame
  Rect available;                    // the window's space the panels of this frame have not taken
  std::vector<WidgetRect> widgets_prev, widgets_this;
  Id last_click_id;
  double last_click_time = -1e9;
  Id focus_prev;
  bool focus_clear_pending = false;
  // Tab and shift+Tab move the keyboard focus along the focusable widgets in the order they are
  // placed, wrapping at the ends. The move is made while the frame places them.
  enum class FocusMove : std::uint8_t { None, Next, Previous };
  FocusMove focus_move = FocusMove::None;
  bool focus_to_next = false;  // the focused widget was placed: the next focusable one takes it
  Id focus_first, focus_last;  // the first and the latest focusable widget placed this frame
  // The events of an input from a second click on, or from a Tab behind a click: they make the
  // next frame's input, which comes at once (a frame reads one click, and a Tab moves the focus
  // from where the click put it).
  std::vector<Event> held_events;
  Id hover_id;  // for tooltips
  double hover_since = 0.0;

  // Modal layers: the modals shown in the previous frame and in this one (in order), the layers
  // they took (kept above every other window), the modal that counts as top in this frame, the
  // containers something inside asked to close, and whether a pop-up was open at the start.
  std::vector<Id> modals_prev, modals_this;
  std::vector<LayerId> modal_layers_this;
  Id modal_top;
  std::vector<Id> close_requests;
  bool popup_at_start = false;
  // The pop-ups drawn in this window pass, each with the layers it and the submenus inside it
  // took. One closed by the pass's end (an item chosen, a click outside, Escape) is taken off
  // the frame: not drawn, and not in the way of the next frame's pointer.
  struct PopupDrawn {
    Id popup;
    std::vector<LayerId> layers;
  };
  std::vector<PopupDrawn> popups_drawn;
  void withdraw_closed_popups();

  // Layers: those above the background bottom to top (within each order, as they were last
  // brought to the top), and the rectangles each layer covered.
  std::vector<LayerId> area_order;
  std::vector<std::pair<LayerId, Rect>> layer_rects_prev, layer_rects_this;
  std::map<LayerId, std::vector<ClippedShape>> graphics;
  // Whether a shape painted in this window pass may hold a text with characters other than
  // ASCII (set by the painters; a shape they cannot tell about counts as one).
  bool texts_beyond_ascii = false;
  // Changes whenever the lists in `graphics` may move or stand for another window's layers, so
  // that painters know when the list they found is no longer theirs.
  std::uint64_t graphics_epoch = 1;

  // The meshes of painted images. An image painted as the one at its place in the frame
  // before's order of images was (the same texture, rectangle, texture coordinates and tint,
  // bit for bit) takes that mesh again as it is: the output then holds the very mesh the last
  // one held, which those who compare outputs find equal by its address. Any other image is
  // written into a mesh no frame's output holds any more, so that it costs no allocation.
  struct ImageKey {
    TextureId texture;
    Rect rect, uv;
    Color32 tint;
    [[nodiscard]] bool same(const ImageKey& o) const {
      return texture == o.texture && std::memcmp(&rect, &o.rect, sizeof rect) == 0 &&
             std::memcmp(&uv, &o.uv, sizeof uv) == 0 && tint == o.tint;
    }
  };
  struct ImageMesh {
    std::shared_ptr<Mesh> mesh;
    ImageKey key;
  };
  // `image_meshes_used` are this frame's, in the order they were painted; `image_meshes_last`
  // the frame before's; `image_meshes_held` those of earlier frames that an output may still
  // hold, `image_meshes_spare` free ones. A mesh is in one list only: one taken again moves from
  // the last frame's list to this one's.
  std::vector<ImageMesh> image_meshes_used, image_meshes_last;
  // Where in the last frame's list the next image is looked for: past the last one taken.
  std::size_t image_meshes_next = 0;
  std::vector<std::shared_ptr<Mesh>> image_meshes_held, image_meshes_spare;
  // The mesh of one image, written or taken from the frame before, and held in this frame's
  // list.
  std::shared_ptr<const Mesh> image_mesh(const ImageKey& key);
  // At a frame's start: this frame's meshes are the last, and the meshes no output holds any
  // more become spare.
  void recycle_image_meshes();

  // Copies of the style for regions that change theirs, each written again for another region
  // once no region holds it: a change then copies into a style whose texts have their room
  // already, without allocating.
  std::vector<std::shared_ptr<Style>> style_copies;
  [[nodiscard]] std::shared_ptr<Style> style_copy(const Style& from);

  // The lists of an output its backend is done with, emptied with their room kept: the next
  // frame's shapes and descriptions go into them instead of room allocated anew.
  std::vector<ClippedShape> spare_shapes;
  std::vector<AccessNode> spare_access_nodes;
  void give_back(FullOutput&& output);

  PlatformOutput platform_output;
  // The widgets the last frame described.
  std::size_t last_access_nodes = 0;
  std::vector<ViewportCommand> viewport_cmds;
  std::mutex repaint_mutex;
  std::optional<double> repaint_after;

  std::vector<PluginSlot> plugins;

  std::shared_ptr<std::any> payload;
  Id dragged_id;

  std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>, std::less<>> bytes;
  std::vector<std::shared_ptr<ImageLoader>> loaders;
  std::map<std::string, std::variant<CachedTexture, UikitError>, std::less<>> texture_cache;

  // Extra OS windows. The part of the state that belongs to one window (its input, the widgets
  // and layers placed in it, the pointer's interaction) is swapped in while a viewport's contents
  // run; keyboard focus, memory, fonts and textures are shared.
  struct WindowState {
    InputState input;
    Id active_id;
    int active_button = 0;
    bool active_seen = false;
    bool drag_reported = false;
    Id hit_id;
    std::optional<LayerId> top_layer;
    Rect available;
    std::vector<WidgetRect> widgets_prev, widgets_this;
    std::vector<LayerId> area_order;
    std::vector<std::pair<LayerId, Rect>> layer_rects_prev, layer_rects_this;
    std::map<LayerId, std::vector<ClippedShape>> graphics;
    bool texts_beyond_ascii = false;
  };
  void swap_window(WindowState& w);
  bool native_viewports = false;
  std::vector<ViewportInput> viewport_inputs;  // this frame's
  std::map<ViewportId, WindowState> viewport_states;
  std::vector<ViewportOutput> viewport_outputs;
  std::vector<ViewportId> viewport_stack;  // the viewports being built, innermost last
  bool viewport_close = false;             // the innermost one's close request
  std::set<ViewportId> embedded_closed;    // stand-in windows closed by their button
  // The per-window start and end of a frame: hit testing, then the release of the pointer's
  // interaction and the widgets and layers kept for the next frame.
  void begin_window_pass(Context& ctx);
  void end_window_pass();
  // The shapes of every layer, back to front: background, windows in their order, foreground,
  // tooltips, debug.
  void take_shapes(std::vector<ClippedShape>& out);
  // Gives `list` (handed over to an output, empty) room for `room` shapes: a list given back
  // when there is one.
  void renew(std::vector<ClippedShape>& list, std::size_t room);

  // Fonts for the current definitions and pixels per point, made again when either changed;
  // the check is inline, as every text of a frame makes it.
  void ensure_fonts() {
    if (!fonts || fonts_dirty || fonts_ppp != input.pixels_per_point) make_fonts();
  }
  void make_fonts();
  [[nodiscard]] LayerId layer_at(Vec2 pos) const;
  // What a layer holds at one moment of the frame: the shapes painted on it and the widgets
  // placed so far. `move_layer_since` moves what was painted and placed on it after the mark.
  struct LayerMark {
    LayerId layer;
    std::size_t shapes = 0, widgets = 0;
  };
  [[nodiscard]] LayerMark mark_layer(LayerId layer);
  void move_layer_since(const LayerMark& mark, Vec2 by);
  Response interact(const Context& ctx, LayerId layer, Rect clip, Rect rect, Id id, Sense sense,
                    bool enabled);
  // A focusable widget is placed: carries out a pending Tab move.
  void tab_stop(Id id);
  // After the last widget: a Tab move that wraps (or starts from no focus).
  void finish_tab_move();
};

}  // namespace corvanthel_uikit
