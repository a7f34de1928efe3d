// The interface's main types declared without their definitions, for headers that only name
// them: the application object, its four parts and the contexts of them that modules take, and
// the records most modules pass on.
#pragma once

#include <cstdint>

namespace corvanthel_ui {

class CorvanthelApp;
struct AppDocuments;
struct AppServices;
struct AppCanvas;
struct AppInterface;
class CommandDoor;
struct DocumentsView;
struct DocumentsContext;
struct EditContext;
struct GestureContext;
struct PanelContext;
struct ToolMenuContext;
struct PrefsContext;
struct CanvasView;
struct CanvasContext;
struct DockContext;
struct DialogContext;

struct UiState;
struct ToolOptions;
struct Services;
struct Tokens;
enum class Tool : std::uint8_t;

}  // namespace corvanthel_ui
