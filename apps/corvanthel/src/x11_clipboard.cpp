/*
 * Offers an image on the X11 CLIPBOARD selection and reads images or file lists from its owner,
 * over a connection and a 1x1 window of its own. `Clipboard::open` sets these up and starts a
 * thread in `State::run`, which takes the connection's events. That thread answers other programs'
 * requests and queues the replies that `read` and `files` wait for on a condition variable.
 * `State::mutex` guards the offer, the queue and the stop flag. A read first asks for the list of
 * targets, then for one of them, and gathers its bytes, in pieces if the owner sends them so.
 */
#include "corvanthel/x11_clipboard.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "corvanthel_base/utf8.hpp"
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
  // A copy would free the same reply twice.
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

// The order is the preference: `best_image_type` takes the first of these that is on offer.
const std::vector<std::string_view>& image_types() {
  static const std::vector<std::string_view> types = {"image/png",  "image/tiff",  "image/webp",
                                                      "image/bmp",  "image/x-bmp", "image/x-MS-bmp",
                                                      "image/jpeg", "image/gif"};
  return types;
}

// Walks our own list rather than the owner's, so the owner's order does not matter: {"image/jpeg",
// "image/png"} gives "image/png". The match is exact, including case.
std::optional<std::string> best_image_type(const std::vector<std::string>& offered) {
  for (std::string_view type : image_types())
    if (std::ranges::find(offered, type) != offered.end()) return std::string(type);
  return std::nullopt;
}

const std::vector<std::string_view>& file_list_types() {
  static const std::vector<std::string_view> types = {"x-special/gnome-copied-files",
                                                      "text/uri-list"};
  return types;
}

namespace {

// The value 0 to 15 of a hex digit in either case, or -1 for any other character, which
// `local_path` takes to mean that the '%' starts no escape.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path of a "file:" URI, its escapes decoded; none for another scheme or host.
std::optional<std::string> local_path(std::string_view uri) {
  constexpr std::string_view kScheme = "file:";
  if (uri.size() < kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(uri[i])) != kScheme[i]) return std::nullopt;
  uri.remove_prefix(kScheme.size());
  if (uri.starts_with("//")) {
    uri.remove_prefix(2);
    const std::size_t slash = uri.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = uri.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    uri.remove_prefix(slash);
  }
  if (!uri.starts_with('/')) return std::nullopt;
  std::string path;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    // An escape needs two more characters, both hex digits; otherwise the '%' is kept as it
    // stands. "/a%20b" becomes "/a b" (2 << 4 | 0 is 0x20), but in "/a%2" the test at i = 2 is 4 <
    // 4, so the text stays "/a%2".
    const int hi = uri[i] == '%' && i + 2 < uri.size() ? hex_digit(uri[i + 1]) : -1;
    const int lo = hi >= 0 ? hex_digit(uri[i + 2]) : -1;
    if (lo >= 0) {
      path.push_back(static_cast<char>(hi << 4 | lo));
      i += 2;
    } else {
      path.push_back(uri[i]);
    }
  }
  return path;
}

}  // namespace

// Splits the list into lines and keeps those that `local_path` accepts. Blank lines, '#' comments
// and URIs of other schemes or hosts are skipped without an error, so the result may be empty
// although the clipboard held a list.
std::vector<std::string> file_paths(std::string_view type, std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::vector<std::string> out;
  bool first = true;
  // `at` may equal the size, where `find` gives npos and the last line is empty; `at = end + 1`
  // then passes the size and ends the loop. Empty input thus takes one round and yields nothing.
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // The lists end their lines with CR LF.
    while (line.ends_with('\r')) line.remove_suffix(1);
    // A file manager's own list says first whether the files were copied or cut.
    if (std::exchange(first, false) && type == "x-special/gnome-copied-files" &&
        (line == "copy" || line == "cut"))
      continue;
    if (line.empty() || line.starts_with('#')) continue;
    std::optional<std::string> path = local_path(line);
    if (!path) continue;
    if (corvanthel_base::is_valid_utf8(*path))
      while (path->ends_with('\r')) path->pop_back();
    if (!path->empty()) out.push_back(std::move(*path));
  }
  return out;
}

// The size is checked before the codec sees the bytes, so an oversized image costs no decoding.
// The codec's own error comes back as text.
corvanthel_base::Expected<Rgba, std::string> decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxTransfer)
    return std::unexpected(fmt::format("a clipboard image of more than {} bytes", kMaxTransfer));
  auto image = corvanthel_codecs::decode(bytes);
  if (!image) return std::unexpected(corvanthel_codecs::to_string(image.error()));
  return Rgba{image->width, image->height, image->to_rgba8()};
}

// Everything the caller's thread and the event thread share. It lives on the heap and the thread
// holds a plain pointer to it, so a `Clipboard` can be moved while the thread runs.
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
    // `png_of` and `own` read the image on different threads; it is filled in before the offer is
    // published and not changed afterwards.
    Rgba image;
    Encoder encode;
    // Separate from `State::mutex`, so that a slow encoding does not block `own`, `offer` or a
    // waiting `next`.
    std::mutex mutex;
    std::shared_ptr<const Bytes> png;
    // Remembers a failed encoding, so that later requests are refused at once instead of running
    // the encoder again.
    bool failed = false;
  };
  std::shared_ptr<Offer> offered;
  // The selection and property events of our own window, for `read`.
  std::deque<xcb_generic_event_t> events;
  bool stopping = false;

  // One image on its way to another program. Its share of the bytes keeps them alive even when a
  // new offer replaces the one it came from.
  struct Transfer {
    std::shared_ptr<const Bytes> data;
    std::size_t offset = 0;
    Clock::time_point started;
  };
  // Keyed by the requestor's window and property, the two values a property event carries, so that
  // a deletion leads straight to its transfer.
  std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> transfers;  // event thread only
  std::jthread thread;

  // The thread is usually blocked in `xcb_wait_for_event`, so setting `stopping` is not enough: a
  // message to our own window wakes it. The flag comes first, so the thread sees it on waking.
  // Disconnecting has to wait for the join, since the thread uses the connection. When `open`
  // fails early there is no thread, and only the connection is closed.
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

  // Creates the atom if the server does not know it yet. Waits for the server's reply; a failed
  // one gives `XCB_ATOM_NONE`.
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
    // An empty name for a failed lookup lets `targets_of` still add one name per atom. The name in
    // the reply has no terminating zero, hence the explicit length.
    if (!r) return {};
    return std::string(xcb_get_atom_name_name(r.p),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(r.p)));
  }

  // Tells the requestor that its request is done. `property` names where the data was put, and
  // `XCB_ATOM_NONE` means refusal. The data must already be written, because the requestor may
  // read it as soon as this arrives.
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
    // Small enough for one property change, so the whole PNG goes at once. Anything larger than
    // `piece` takes the INCR way below.
    if (data->size() <= piece) {
      xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, png, 8,
                          static_cast<std::uint32_t>(data->size()), data->data());
      return notify(request, property);
    }
    // In pieces: the requestor deletes each piece to ask for the next.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Must come before the notify: the requestor deletes the property once it has read it, and
    // without this mask that deletion would not reach `run` and the transfer would never start.
    xcb_change_window_attributes(connection, request.requestor, XCB_CW_EVENT_MASK, &mask);
    // An INCR property holds the size as one 32-bit number, so larger sizes are capped. No image
    // bytes go out yet; the first piece follows the first deletion.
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
    // Deletions of properties that belong to no transfer also arrive here and are ignored.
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

  // The event thread's loop and the one place that waits for X events; the callers' threads get
  // theirs through `events`. It ends when the connection breaks or `stopping` is set.
  void run() {
    for (;;) {
      xcb_generic_event_t* raw = xcb_wait_for_event(connection);
      if (raw == nullptr) return;  // the connection broke
      Reply<xcb_generic_event_t> event(raw);
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
      }
      // The top bit marks events sent by another client with SendEvent, as selection answers are;
      // masking it off leaves the plain type.
      switch (event->response_type & 0x7f) {
        case XCB_SELECTION_REQUEST:
          serve(*reinterpret_cast<xcb_selection_request_event_t*>(raw));
          break;
        // Another program took the clipboard, so the offer is dropped. Transfers already under way
        // keep their data and go on.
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
          // A property on another window belongs to a requestor, and only its deletion matters: it
          // asks for the next piece.
          if (e.window != window) {
            if (e.state == XCB_PROPERTY_DELETE) continue_transfer(e);
            break;
          }
          // On our own window only new values count. Our own reads delete the property and raise
          // events too, which would otherwise pass for arriving pieces.
          if (e.state != XCB_PROPERTY_NEW_VALUE || e.atom != property) break;
          [[fallthrough]];
        }
        case XCB_SELECTION_NOTIFY: {
          std::lock_guard lock(mutex);
          events.push_back(*raw);
          // Nobody may be reading, so the queue is bounded; the oldest event goes first.
          if (events.size() > 64) events.pop_front();
          arrived.notify_all();
          break;
        }
        default: break;
      }
      // `serve` and `continue_transfer` only queue their requests, and waiting for events does not
      // send them, so without this flush the answers could sit in the buffer.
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
  // Deleting on read is also the signal that makes an INCR sender write its next piece. The server
  // deletes the property only when nothing of it is left unread, so one that is too long stays and
  // gives an error.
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
      // Also discards the property event raised when the owner wrote its answer. For INCR this
      // matters: the next property event that `fetch` sees is then the first piece, not the
      // announcement.
      auto e = next(XCB_SELECTION_NOTIFY, deadline);
      if (!e) return std::unexpected(std::string("the clipboard's owner did not answer"));
      const auto& n = *reinterpret_cast<const xcb_selection_notify_event_t*>(&*e);
      // A late answer to an earlier request for another target is passed over; the deadline stays
      // the same.
      if (n.selection != clipboard || n.target != target) continue;
      if (n.property == XCB_ATOM_NONE) return std::optional<Property>();
      auto got = take_property(kMaxTransfer);
      if (!got) return std::unexpected(std::move(got.error()));
      return std::optional<Property>(std::move(*got));
    }
  }
};

// The thread starts last, after the window, atoms and piece size are set, since `run` reads them
// without a lock. On an early return the `State` destructor closes the connection.
corvanthel_base::Expected<Clipboard, std::string> Clipboard::open() {
  auto state = std::make_unique<State>();
  int screen_number = 0;
  state->connection = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(state->connection))
    return std::unexpected(std::string("no X display to share a clipboard with"));
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(state->connection));
  // `xcb_connect` gives the screen's number from the display name; the iterator has to be stepped
  // to it.
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return std::unexpected(std::string("the X display has no such screen"));
  const xcb_screen_t* screen = screens.data;
  state->window = xcb_generate_id(state->connection);
  // Without this mask the window would get no events for new property values, and `fetch` would
  // wait in vain for pieces.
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
  // The server gives its limit in units of 4 bytes. For 65535 units that is 262140 bytes, less
  // 1024 makes 261116, which is under the cap of 262144. A much larger limit is cut to 262144.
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

namespace {

// The types another program's clipboard offers, as names and atoms in its order.
struct Targets {
  // The owner when the list was asked for; `fetch` compares it with the current one to explain a
  // stalled transfer.
  xcb_window_t owner = XCB_WINDOW_NONE;
  std::vector<std::string> names;
  std::vector<xcb_atom_t> atoms;
  [[nodiscard]] std::optional<xcb_atom_t> atom_of(std::string_view name) const {
    const auto it = std::ranges::find(names, name);
    if (it == names.end()) return std::nullopt;
    return atoms[std::size_t(it - names.begin())];
  }
};

xcb_window_t owner_of(Clipboard::State& s) {
  Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      s.connection, xcb_get_selection_owner(s.connection, s.clipboard), nullptr));
  return owner ? owner->owner : xcb_window_t{XCB_WINDOW_NONE};
}

// What the clipboard's owner offers; none without an owner (or when it is this program, with
// `others_only`) or a list of its types.
corvanthel_base::Expected<std::optional<Targets>, std::string> targets_of(
    Clipboard::State& s, std::chrono::milliseconds timeout, bool others_only) {
  Targets t;
  t.owner = owner_of(s);
  if (t.owner == XCB_WINDOW_NONE || (others_only && t.owner == s.window))
    return std::optional<Targets>();
  {
    std::lock_guard lock(s.mutex);
    // Drops what earlier requests left behind, so that an old answer is not taken for the new one.
    s.events.clear();
  }
  auto offered = s.convert(s.targets, Clock::now() + timeout);
  if (!offered) return std::unexpected(std::move(offered.error()));
  if (!*offered || (*offered)->type != XCB_ATOM_ATOM || (*offered)->format != 32)
    return std::optional<Targets>();
  // Atoms are 4 bytes each, so 12 bytes give three. The copy avoids reading the byte buffer
  // through a pointer of another type.
  t.atoms.resize((*offered)->bytes.size() / 4);
  std::memcpy(t.atoms.data(), (*offered)->bytes.data(), t.atoms.size() * 4);
  // One round trip to the server for each atom.
  for (xcb_atom_t a : t.atoms) t.names.push_back(s.atom_name(a));
  return std::optional<Targets>(std::move(t));
}

// The owner's bytes of `target`, in pieces (INCR) when it sends them so; none when it refuses.
corvanthel_base::Expected<std::optional<Bytes>, std::string> fetch(
    Clipboard::State& s, const Targets& t, xcb_atom_t target, std::chrono::milliseconds timeout) {
  // Counted afresh for every wait, so `timeout` limits the silence between pieces and not the
  // whole transfer, which may take longer.
  const auto deadline = [&] { return Clock::now() + timeout; };
  auto got = s.convert(target, deadline());
  if (!got) return std::unexpected(std::move(got.error()));
  if (!*got) return std::optional<Bytes>();
  // Any type but INCR means the bytes are already complete. An INCR property holds only a size,
  // which is not used; reading it has deleted it, and that asks for the first piece.
  if ((*got)->type != s.incr) return std::optional<Bytes>(std::move((*got)->bytes));
  // In pieces: each new value of the property is the next piece, an empty one the end.
  Bytes bytes;
  for (;;) {
    if (!s.next(XCB_PROPERTY_NOTIFY, deadline())) {
      // The wait has already failed here; the owner is looked up only to choose the message.
      if (owner_of(s) != t.owner)
        return std::unexpected(
            std::string("the clipboard's owner went away before the image was complete"));
      return std::unexpected(std::string("the clipboard's owner stopped sending"));
    }
    // Each piece may use only what is left of the total, so many small pieces cannot add up past
    // the limit unnoticed.
    auto part = s.take_property(kMaxTransfer - bytes.size());
    if (!part) return std::unexpected(std::move(part.error()));
    if (part->bytes.empty()) break;
    bytes.insert(bytes.end(), part->bytes.begin(), part->bytes.end());
  }
  return std::optional<Bytes>(std::move(bytes));
}

}  // namespace

// Returns the chosen type with its undecoded bytes. An empty result means no owner, no image type
// that we know, or a refusal. When this program owns the clipboard, its own event thread serves
// the request.
corvanthel_base::Expected<std::optional<Offered>, std::string> Clipboard::read(
    std::chrono::milliseconds timeout) {
  State& s = *state_;
  auto offered = targets_of(s, timeout, false);
  if (!offered) return std::unexpected(std::move(offered.error()));
  if (!*offered) return std::optional<Offered>();
  const Targets& t = **offered;
  const auto type = best_image_type(t.names);
  if (!type) return std::optional<Offered>();
  // `atom_of` surely finds the type, because `best_image_type` picked it from the same names.
  auto got = fetch(s, t, *t.atom_of(*type), timeout);
  if (!got) return std::unexpected(std::move(got.error()));
  if (!*got) return std::optional<Offered>();
  return std::optional<Offered>(Offered{*type, std::move(**got)});
}

corvanthel_base::Expected<std::vector<std::string>, std::string> Clipboard::files(
    std::chrono::milliseconds timeout) {
  State& s = *state_;
  auto offered = targets_of(s, timeout, true);
  if (!offered) return std::unexpected(std::move(offered.error()));
  if (!*offered) return std::vector<std::string>();
  const Targets& t = **offered;
  // If the owner refuses the first type, the next is tried; an error ends the search. Our own
  // clipboard gives an empty list, as it offers no files.
  for (std::string_view type : file_list_types()) {
    const std::optional<xcb_atom_t> target = t.atom_of(type);
    if (!target) continue;
    auto got = fetch(s, t, *target, timeout);
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got) return file_paths(type, **got);
  }
  return std::vector<std::string>();
}

// A copy of the image we offer, without going through a transfer. The server is asked as well,
// because `offered` may still be set when another program has just taken the clipboard and the
// event thread has not handled that yet.
std::optional<Rgba> Clipboard::own() {
  State& s = *state_;
  Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      s.connection, xcb_get_selection_owner(s.connection, s.clipboard), nullptr));
  // Taken only after the server's reply, so the event thread is not held up during the round trip.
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

// Takes the image without encoding it; `png_of` runs `encode` later, on the event thread, so
// whatever `encode` uses must remain valid and usable there.
corvanthel_base::Expected<void, std::string> Clipboard::offer(Rgba image, Encoder encode) {
  State& s = *state_;
  {
    auto offer = std::make_shared<State::Offer>();
    offer->image = std::move(image);
    offer->encode = std::move(encode);
    std::lock_guard lock(s.mutex);
    // Set before the selection is claimed: a request may come as soon as we own it, and `serve`
    // would refuse it if there were no offer.
    s.offered = std::move(offer);
  }
  xcb_set_selection_owner(s.connection, s.window, s.clipboard, XCB_CURRENT_TIME);
  // Claiming the selection brings no reply of its own, so asking for the owner shows whether it
  // worked. If it did not, the offer is withdrawn.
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
