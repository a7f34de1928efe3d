// The monitor on X11: a connection of its own to the window's display, on which it selects the
// input extension's (version 2) device motion on the window and the raw motion and button
// events and the device hierarchy's changes on the root window, and the older extension's
// proximity events of each tablet tool on the window (version 2 has none). Event selections are
// the connection's own, so the window layer's connection and its events stay as they were.
// Every event read is copied into the records of xi2.hpp and handed to the pen reader.
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>

#include <fmt/format.h>

#include "corvanthel_tablet/tablet.hpp"
#include "corvanthel_tablet/xi2.hpp"

namespace corvanthel_tablet {

namespace {

// The errors of a group of requests on one connection, caught instead of ending the process
// (Xlib's own handler exits). Other connections' errors go to the handler that was there.
Display* trapped = nullptr;
int trapped_code = 0;
XErrorHandler outer = nullptr;

int on_error(Display* display, XErrorEvent* error) {
  if (display == trapped) {
    if (trapped_code == 0) trapped_code = error->error_code;
    return 0;
  }
  return outer ? outer(display, error) : 0;
}

// One at a time: a trap is never set while another is.
class Trap {
 public:
  explicit Trap(Display* display) : display_(display) {
    XSync(display_, False);
    active_ = true;
    trapped = display_;
    trapped_code = 0;
    outer = XSetErrorHandler(on_error);
  }
  // The first error the requests since the trap was set caused; 0 for none.
  int finish() {
    if (active_) {
      active_ = false;
      XSync(display_, False);
      XSetErrorHandler(outer);
      trapped = nullptr;
    }
    return trapped_code;
  }
  ~Trap() { (void)finish(); }
  Trap(const Trap&) = delete;
  Trap& operator=(const Trap&) = delete;

 private:
  Display* display_;
  bool active_ = false;
};

bool on_main_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

xi2::Values values_of(const XIValuatorState& state) {
  return xi2::unpack({state.mask, static_cast<std::size_t>(std::max(state.mask_len, 0))},
                     state.values);
}

}  // namespace

struct Monitor::Impl {
  Display* display = nullptr;
  Window window = 0;
  int opcode = 0;
  Sink sink;
  xi2::Reader reader;
  // The tablet tools opened for their proximity events, by device id, and the event types
  // those events arrive as.
  std::map<int, XDevice*> tools;
  int proximity_in = -1;
  int proximity_out = -1;
  bool pumping = false;

  ~Impl() {
    if (!display) return;
    for (auto& [id, device] : tools) XCloseDevice(display, device);
    XCloseDisplay(display);
  }

  void deliver(const xi2::Event& event) {
    const auto out = reader.handle(event);
    if (!out || !sink) return;
    sink(*out ? std::optional<Sample>(normalised(**out)) : std::nullopt);
  }

  std::optional<xi2::DeviceInfo> describe(int id) {
    Trap trap(display);
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, id, &count);
    std::optional<xi2::DeviceInfo> out;
    if (devices && count == 1) out = describe(devices[0]);
    if (devices) XIFreeDeviceInfo(devices);
    return trap.finish() == 0 ? out : std::nullopt;
  }

  xi2::DeviceInfo describe(const XIDeviceInfo& device) {
    xi2::DeviceInfo info{device.deviceid, device.name ? device.name : "", false, {}};
    for (int c = 0; c < device.num_classes; ++c) {
      const XIAnyClassInfo* any = device.classes[c];
      if (any->type == XIValuatorClass) {
        const auto* v = reinterpret_cast<const XIValuatorClassInfo*>(any);
        std::string label;
        if (v->label != 0) {
          if (char* name = XGetAtomName(display, v->label)) {
            label = name;
            XFree(name);
          }
        }
        info.axes.push_back({v->number, std::move(label), v->min, v->max});
      } else if (any->type == XITouchClass) {
        info.direct_touch |= reinterpret_cast<const XITouchClassInfo*>(any)->mode == XIDirectTouch;
      }
    }
    return info;
  }

  // The pointers among the physical devices: the ones attached to a master pointer and the
  // floating ones (a tablet's tools may be either).
  static bool physical_pointer(int use) { return use == XISlavePointer || use == XIFloatingSlave; }

  void add(const xi2::DeviceInfo& info) {
    deliver(xi2::event::Added{info});
    const xi2::Device* d = reader.device(info.id);
    const bool tool = d && (d->kind == xi2::Kind::Pen || d->kind == xi2::Kind::Eraser ||
                            d->kind == xi2::Kind::Cursor);
    if (tool && !tools.contains(info.id)) {
      Trap trap(display);
      XDevice* device = XOpenDevice(display, static_cast<XID>(info.id));
      if (trap.finish() == 0 && device) tools[info.id] = device;
      select_proximity();
    }
  }

  void remove(int id) {
    deliver(xi2::event::Removed{id});
    if (auto it = tools.find(id); it != tools.end()) {
      Trap trap(display);
      XCloseDevice(display, it->second);
      tools.erase(it);
      (void)trap.finish();
      select_proximity();
    }
  }

  // The proximity events of every open tool, selected on the window in one list (a selection
  // replaces the one before). A server that refuses them leaves proximity to the motion events.
  void select_proximity() {
    std::vector<XEventClass> classes;
    for (const auto& [id, device] : tools) {
      int type = -1;
      XEventClass cls = 0;
      ProximityIn(device, type, cls);
      if (type >= 0) {
        proximity_in = type;
        classes.push_back(cls);
      }
      type = -1;
      ProximityOut(device, type, cls);
      if (type >= 0) {
        proximity_out = type;
        classes.push_back(cls);
      }
    }
    Trap trap(display);
    XSelectExtensionEvent(display, window, classes.data(), static_cast<int>(classes.size()));
    (void)trap.finish();
  }

  void list_devices() {
    std::vector<xi2::DeviceInfo> found;
    {
      Trap trap(display);
      int count = 0;
      XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
      for (int i = 0; devices && i < count; ++i)
        if (physical_pointer(devices[i].use) && devices[i].enabled)
          found.push_back(describe(devices[i]));
      if (devices) XIFreeDeviceInfo(devices);
      if (trap.finish() != 0) return;
    }
    for (const xi2::DeviceInfo& info : found) add(info);
  }

  void hierarchy(const XIHierarchyEvent& e) {
    for (int i = 0; i < e.num_info; ++i) {
      const XIHierarchyInfo& h = e.info[i];
      if ((h.flags & (XISlaveRemoved | XIDeviceDisabled)) != 0) {
        remove(h.deviceid);
      } else if ((h.flags & (XISlaveAdded | XIDeviceEnabled | XISlaveAttached | XISlaveDetached)) !=
                     0 &&
                 physical_pointer(h.use) && h.enabled) {
        if (auto info = describe(h.deviceid)) add(*info);
      }
    }
  }

  void generic(XGenericEventCookie& cookie) {
    switch (cookie.evtype) {
      case XI_Motion: {
        const auto* e = static_cast<const XIDeviceEvent*>(cookie.data);
        deliver(xi2::event::Motion{e->sourceid, values_of(e->valuators)});
        break;
      }
      case XI_RawMotion:
      case XI_RawButtonPress:
      case XI_RawButtonRelease: {
        const auto* e = static_cast<const XIRawEvent*>(cookie.data);
        deliver(xi2::event::Motion{e->sourceid, values_of(e->valuators)});
        break;
      }
      case XI_HierarchyChanged:
        hierarchy(*static_cast<const XIHierarchyEvent*>(cookie.data));
        break;
      default: break;
    }
  }

  void pump() {
    if (pumping) return;  // a sink that pumps again waits for the outer call
    pumping = true;
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      XGenericEventCookie& cookie = event.xcookie;
      if (cookie.type == GenericEvent && cookie.extension == opcode) {
        if (XGetEventData(display, &cookie)) {
          generic(cookie);
          XFreeEventData(display, &cookie);
        }
      } else if (event.type == proximity_in || event.type == proximity_out) {
        const auto& p = reinterpret_cast<const XProximityNotifyEvent&>(event);
        deliver(xi2::event::Proximity{static_cast<int>(p.deviceid), event.type == proximity_in});
      }
    }
    pumping = false;
  }
};

namespace {

// Opens a connection of the monitor's own to the window's display, selects the device events on
// the window and the raw and hierarchy events on the root window, and lists the devices.
corvanthel_base::Expected<std::unique_ptr<Monitor::Impl>, Error> open_x11(const X11Window& target,
                                                                          Sink sink) {
  auto impl = std::make_unique<Monitor::Impl>();
  impl->display = XOpenDisplay(target.display.c_str());
  if (!impl->display)
    return std::unexpected(
        Error{Error::Failed{fmt::format("cannot open the X display \"{}\"", target.display)}});
  Display* display = impl->display;
  int event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &impl->opcode, &event, &error))
    return std::unexpected(Error{Error::Unsupported{"the X display has no XInput extension"}});
  // XInput 2's events travel as the Generic Event Extension's: a server without it has none.
  int ge_opcode = 0;
  if (!XQueryExtension(display, "Generic Event Extension", &ge_opcode, &event, &error))
    return std::unexpected(
        Error{Error::Unsupported{"the X display has no Generic Event Extension for XInput 2"}});
  int major = 2, minor = 2;
  if (XIQueryVersion(display, &major, &minor) != Success || major < 2)
    return std::unexpected(Error{Error::Unsupported{"the X display has no XInput 2"}});
  impl->window = static_cast<Window>(target.id);
  impl->sink = std::move(sink);

  std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> on_window{}, on_root{};
  XISetMask(on_window.data(), XI_Motion);
  XISetMask(on_root.data(), XI_RawMotion);
  XISetMask(on_root.data(), XI_RawButtonPress);
  XISetMask(on_root.data(), XI_RawButtonRelease);
  XISetMask(on_root.data(), XI_HierarchyChanged);
  XIEventMask window_mask{XIAllMasterDevices, static_cast<int>(on_window.size()), on_window.data()};
  XIEventMask root_mask{XIAllDevices, static_cast<int>(on_root.size()), on_root.data()};
  {
    Trap trap(display);
    XISelectEvents(display, impl->window, &window_mask, 1);
    XISelectEvents(display, DefaultRootWindow(display), &root_mask, 1);
    if (const int code = trap.finish(); code != 0) {
      std::array<char, 128> text{};
      XGetErrorText(display, code, text.data(), static_cast<int>(text.size()));
      return std::unexpected(
          Error{Error::Failed{fmt::format("selecting the pen events: {}", text.data())}});
    }
  }
  impl->list_devices();
  return impl;
}

}  // namespace

corvanthel_base::Expected<Monitor, Error> Monitor::install(Sink sink, const Target& target) {
  if (!on_main_thread()) return std::unexpected(Error{Error::NotMainThread{}});
  if (const auto* system = std::get_if<std::string>(&target))
    return std::unexpected(Error{
        Error::Unsupported{fmt::format("{} windows give this program no pen events", *system)}});
  auto impl = open_x11(std::get<X11Window>(target), std::move(sink));
  if (!impl) return std::unexpected(impl.error());
  return Monitor(std::move(*impl));
}

Monitor::Monitor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Monitor::Monitor(Monitor&&) noexcept = default;
Monitor& Monitor::operator=(Monitor&&) noexcept = default;
Monitor::~Monitor() = default;

void Monitor::pump() {
  if (impl_) impl_->pump();
}

}  // namespace corvanthel_tablet
