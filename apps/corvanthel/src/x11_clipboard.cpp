#include "corvanthel/x11_clipboard.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "corvanthel_codecs/codecs.hpp"

namespace corvanthel::x11_clipboard {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// An X reply, freed with the C library's free as XCB wants.
template <typename T>
struct Reply {
  T* p = nullptr;
  explicit Reply(T* r) : p(r) {}
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() { std::free(p); }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// Outgoing transfers in pieces that wait at once, at most; a requestor that went away leaves
// its transfer until newer ones push it out.
constexpr std::size_t kMaxTransfers = 16;

}  // namespace

const std::vector<std::string_view>& image_types() {
  static const std::vector<std::string_view> types = {"image/png",  "image/tiff",  "image/webp",
                                                      "image/bmp",  "image/x-bmp", "image/x-MS-bmp",
                                                      "image/jpeg", "image/gif"};
  return types;
}

std::optional<std::string> best_image_type(const std::vector<std::string>& offered) {
  for (std::string_view type : image_types())
    if (std::ranges::find(offered, type) != offered.end()) return std::string(type);
  return std::nullopt;
}

corvanthel_base::Expected<Rgba, std::string> decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxTransfer)
    return std::unexpected(fmt::format("a clipboard image of more than {} bytes", kMaxTransfer));
  auto image = corvanthel_codecs::decode(bytes);
  if (!image) return std::unexpected(corvanthel_codecs::to_string(image.error()));
  return Rgba{image->width, image->height, image->to_rgba8()};
}

struct Clipboard::State {
  xcb_connection_t* connection = nullptr;
  xcb_window_t window = 0;
  xcb_atom_t clipboard = 0, targets = 0, incr = 0, png = 0, property = 0, wake = 0;
  std::size_t piece = 0;  // the most bytes one property change carries

  std::mutex mutex;
  std::condition_variable arrived;
  // What is offered while this program owns the clipboard: the image, and its PNG once a
  // program asked for it.
  struct Offer {
    Rgba image;
    Encoder encode;
    std::mutex mutex;
    std::shared_ptr<const Bytes> png;
    bool failed = false;
  };
  std::shared_ptr<Offer> offered;
  // The selection and property events of our own window, for `read`.
  std::deque<xcb_generic_event_t> events;
  bool stopping = false;

  struct Transfer {
    std::shared_ptr<const Bytes> data;
    std::size_t offset = 0;
    Clock::time_point started;
  };
  std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> transfers;  // event thread only
  std::jthread thread;

  ~State() {
    if (thread.joinable()) {
      {
        std::lock_guard lock(mutex);
        stopping = true;
      }
      xcb_client_message_event_t e{};
      e.response_type = XCB_CLIENT_MESSAGE;
      e.window = window;
      e.type = wake;
      e.format = 32;
      xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                     reinterpret_cast<const char*>(&e));
      xcb_flush(connection);
      thread.join();
    }
    if (connection) xcb_disconnect(connection);
  }

  xcb_atom_t atom(std::string_view name) {
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  std::string atom_name(xcb_atom_t a) {
    Reply<xcb_get_atom_name_reply_t> r(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, a), nullptr));
    if (!r) return {};
    return std::string(xcb_get_atom_name_name(r.p),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(r.p)));
  }

  void notify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = request.time;
    n.requestor = request.requestor;
    n.selection = request.selection;
    n.target = request.target;
    n.property = property;
    xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&n));
  }

  // The PNG of what is offered, encoded the first time a program asks for it; none when it
  // cannot be encoded.
  static std::shared_ptr<const Bytes> png_of(Offer& offer) {
    std::lock_guard lock(offer.mutex);
    if (!offer.png && !offer.failed) {
      auto png = offer.encode(offer.image);
      if (png)
        offer.png = std::make_shared<const Bytes>(std::move(*png));
      else
        offer.failed = true;
    }
    return offer.png;
  }

  // Answers another program's request for what we offer.
  void serve(const xcb_selection_request_event_t& request) {
    std::shared_ptr<Offer> offer;
    {
      std::lock_guard lock(mutex);
      offer = offered;
    }
    // Clients of the old conventions name no property: the target stands for it.
    const xcb_atom_t property =
        request.property != XCB_ATOM_NONE ? request.property : request.target;
    if (!offer || request.selection != clipboard) return notify(request, XCB_ATOM_NONE);
    if (request.target == targets) {
      const xcb_atom_t list[] = {targets, png};
      xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                          XCB_ATOM_ATOM, 32, 2, list);
      return notify(request, property);
    }
    if (request.target != png) return notify(request, XCB_ATOM_NONE);
    const std::shared_ptr<const Bytes> data = png_of(*offer);
    if (!data) return notify(request, XCB_ATOM_NONE);
    if (data->size() <= piece) {
      xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, png, 8,
                          static_cast<std::uint32_t>(data->size()), data->data());
      return notify(request, property);
    }
    // In pieces: the requestor deletes each piece to ask for the next.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, request.requestor, XCB_CW_EVENT_MASK, &mask);
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(data->size(), UINT32_MAX));
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, incr, 32, 1,
                        &size);
    if (transfers.size() >= kMaxTransfers) {
      auto oldest = std::ranges::min_element(
          transfers, {}, [](const auto& entry) { return entry.second.started; });
      transfers.erase(oldest);
    }
    transfers[{request.requestor, property}] = Transfer{data, 0, Clock::now()};
    notify(request, property);
  }

  // The next piece of a transfer whose last piece the requestor took; an empty piece ends it.
  void continue_transfer(const xcb_property_notify_event_t& e) {
    auto it = transfers.find({e.window, e.atom});
    if (it == transfers.end()) return;
    Transfer& t = it->second;
    const std::size_t n = std::min(piece, t.data->size() - t.offset);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, e.window, e.atom, png, 8,
                        static_cast<std::uint32_t>(n), t.data->data() + t.offset);
    t.offset += n;
    if (n == 0) {
      const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
      xcb_change_window_attributes(connection, e.window, XCB_CW_EVENT_MASK, &none);
      transfers.erase(it);
    }
  }

  void run() {
    for (;;) {
      xcb_generic_event_t* raw = xcb_wait_for_event(connection);
      if (raw == nullptr) return;  // the connection broke
      Reply<xcb_generic_event_t> event(raw);
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
      }
      switch (event->response_type & 0x7f) {
        case XCB_SELECTION_REQUEST:
          serve(*reinterpret_cast<xcb_selection_request_event_t*>(raw));
          break;
        case XCB_SELECTION_CLEAR: {
          const auto& e = *reinterpret_cast<xcb_selection_clear_event_t*>(raw);
          if (e.selection == clipboard) {
            std::lock_guard lock(mutex);
            offered.reset();
          }
          break;
        }
        case XCB_PROPERTY_NOTIFY: {
          const auto& e = *reinterpret_cast<xcb_property_notify_event_t*>(raw);
          if (e.window != window) {
            if (e.state == XCB_PROPERTY_DELETE) continue_transfer(e);
            break;
          }
          if (e.state != XCB_PROPERTY_NEW_VALUE || e.atom != property) break;
          [[fallthrough]];
        }
        case XCB_SELECTION_NOTIFY: {
          std::lock_guard lock(mutex);
          events.push_back(*raw);
          if (events.size() > 64) events.pop_front();
          arrived.notify_all();
          break;
        }
        default: break;
      }
      xcb_flush(connection);
    }
  }

  // The next event for `read` of kind `type` before `deadline`.
  std::optional<xcb_generic_event_t> next(std::uint8_t type, Clock::time_point deadline) {
    std::unique_lock lock(mutex);
    for (;;) {
      while (!events.empty()) {
        const xcb_generic_event_t e = events.front();
        events.pop_front();
        if ((e.response_type & 0x7f) == type) return e;
      }
      if (arrived.wait_until(lock, deadline) == std::cv_status::timeout && events.empty())
        return std::nullopt;
    }
  }

  // The property our window received, deleted as it is read; none when it is missing.
  struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    Bytes bytes;
  };
  corvanthel_base::Expected<Property, std::string> take_property(std::size_t limit) {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         static_cast<std::uint32_t>(limit / 4 + 1)),
        nullptr));
    if (!r) return std::unexpected(std::string("the clipboard's property could not be read"));
    if (r->bytes_after > 0)
      return std::unexpected(fmt::format("a clipboard image of more than {} bytes", kMaxTransfer));
    const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(r.p));
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(r.p));
    return Property{r->type, r->format, Bytes(value, value + length)};
  }

  // Asks the clipboard's owner for `target` and waits for the answer's property.
  corvanthel_base::Expected<std::optional<Property>, std::string> convert(
      xcb_atom_t target, Clock::time_point deadline) {
    xcb_convert_selection(connection, window, clipboard, target, property, XCB_CURRENT_TIME);
    xcb_flush(connection);
    for (;;) {
      auto e = next(XCB_SELECTION_NOTIFY, deadline);
      if (!e) return std::unexpected(std::string("the clipboard's owner did not answer"));
      const auto& n = *reinterpret_cast<const xcb_selection_notify_event_t*>(&*e);
      if (n.selection != clipboard || n.target != target) continue;
      if (n.property == XCB_ATOM_NONE) return std::optional<Property>();
      auto got = take_property(kMaxTransfer);
      if (!got) return std::unexpected(std::move(got.error()));
      return std::optional<Property>(std::move(*got));
    }
  }
};

corvanthel_base::Expected<Clipboard, std::string> Clipboard::open() {
  auto state = std::make_unique<State>();
  int screen_number = 0;
  state->connection = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(state->connection))
    return std::unexpected(std::string("no X display to share a clipboard with"));
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(state->connection));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return std::unexpected(std::string("the X display has no such screen"));
  const xcb_screen_t* screen = screens.data;
  state->window = xcb_generate_id(state->connection);
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(state->connection, XCB_COPY_FROM_PARENT, state->window, screen->root, 0, 0, 1,
                    1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK,
                    &mask);
  state->clipboard = state->atom("CLIPBOARD");
  state->targets = state->atom("TARGETS");
  state->incr = state->atom("INCR");
  state->png = state->atom("image/png");
  state->property = state->atom("CORVANTHEL_CLIPBOARD");
  state->wake = state->atom("CORVANTHEL_WAKE");
  // The request's own header takes some of the largest request the server takes.
  const std::size_t largest = std::size_t{xcb_get_maximum_request_length(state->connection)} * 4;
  state->piece = std::min<std::size_t>(largest > 1024 ? largest - 1024 : 1024, 256 * 1024);
  xcb_flush(state->connection);
  State* s = state.get();
  state->thread = std::jthread([s] { s->run(); });
  return Clipboard(std::move(state));
}

Clipboard::Clipboard(std::unique_ptr<State> state) : state_(std::move(state)) {}
Clipboard::Clipboard(Clipboard&&) noexcept = default;
Clipboard& Clipboard::operator=(Clipboard&&) noexcept = default;
Clipboard::~Clipboard() = default;

corvanthel_base::Expected<std::optional<Offered>, std::string> Clipboard::read(
    std::chrono::milliseconds timeout) {
  State& s = *state_;
  const auto owner_now = [&] {
    Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        s.connection, xcb_get_selection_owner(s.connection, s.clipboard), nullptr));
    return owner ? owner->owner : xcb_window_t{XCB_WINDOW_NONE};
  };
  const xcb_window_t owner = owner_now();
  if (owner == XCB_WINDOW_NONE) return std::optional<Offered>();
  {
    std::lock_guard lock(s.mutex);
    s.events.clear();
  }
  const auto deadline = [&] { return Clock::now() + timeout; };
  auto offered = s.convert(s.targets, deadline());
  if (!offered) return std::unexpected(std::move(offered.error()));
  if (!*offered || (*offered)->type != XCB_ATOM_ATOM || (*offered)->format != 32)
    return std::optional<Offered>();
  std::vector<std::string> names;
  std::vector<xcb_atom_t> atoms((*offered)->bytes.size() / 4);
  std::memcpy(atoms.data(), (*offered)->bytes.data(), atoms.size() * 4);
  for (xcb_atom_t a : atoms) names.push_back(s.atom_name(a));
  const auto type = best_image_type(names);
  if (!type) return std::optional<Offered>();
  const xcb_atom_t target = atoms[std::size_t(std::ranges::find(names, *type) - names.begin())];
  auto got = s.convert(target, deadline());
  if (!got) return std::unexpected(std::move(got.error()));
  if (!*got) return std::optional<Offered>();
  if ((*got)->type != s.incr)
    return std::optional<Offered>(Offered{*type, std::move((*got)->bytes)});
  // In pieces: each new value of the property is the next piece, an empty one the end.
  Bytes bytes;
  for (;;) {
    if (!s.next(XCB_PROPERTY_NOTIFY, deadline())) {
      if (owner_now() != owner)
        return std::unexpected(
            std::string("the clipboard's owner went away before the image was complete"));
      return std::unexpected(std::string("the clipboard's owner stopped sending"));
    }
    auto part = s.take_property(kMaxTransfer - bytes.size());
    if (!part) return std::unexpected(std::move(part.error()));
    if (part->bytes.empty()) break;
    bytes.insert(bytes.end(), part->bytes.begin(), part->bytes.end());
  }
  return std::optional<Offered>(Offered{*type, std::move(bytes)});
}

std::optional<Rgba> Clipboard::own() {
  State& s = *state_;
  Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      s.connection, xcb_get_selection_owner(s.connection, s.clipboard), nullptr));
  std::lock_guard lock(s.mutex);
  if (!owner || owner->owner != s.window || !s.offered) return std::nullopt;
  return s.offered->image;
}

bool Clipboard::held_elsewhere() {
  State& s = *state_;
  Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      s.connection, xcb_get_selection_owner(s.connection, s.clipboard), nullptr));
  return owner && owner->owner != XCB_WINDOW_NONE && owner->owner != s.window;
}

corvanthel_base::Expected<void, std::string> Clipboard::offer(Rgba image, Encoder encode) {
  State& s = *state_;
  {
    auto offer = std::make_shared<State::Offer>();
    offer->image = std::move(image);
    offer->encode = std::move(encode);
    std::lock_guard lock(s.mutex);
    s.offered = std::move(offer);
  }
  xcb_set_selection_owner(s.connection, s.window, s.clipboard, XCB_CURRENT_TIME);
  Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      s.connection, xcb_get_selection_owner(s.connection, s.clipboard), nullptr));
  if (!owner || owner->owner != s.window) {
    std::lock_guard lock(s.mutex);
    s.offered.reset();
    return std::unexpected(std::string("the X server did not give this program the clipboard"));
  }
  return {};
}

}  // namespace corvanthel::x11_clipboard
