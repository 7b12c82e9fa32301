// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "WindowSystem.h"

#include <QGuiApplication>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <xcb/xcbext.h>

#include "TextProperty.h"

namespace forms::x11 {
namespace {

// xcb allocates replies with malloc and leaves them to the caller, so they must be released with
// free, not delete.
struct FreeReply {
    void operator()(void* reply) const noexcept { std::free(reply); }
};
// Owns one xcb reply. It is empty when the request failed or the connection broke, so test it
// before reading through it.
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// The atoms this layer uses, interned with one round trip that overlaps the
// toolkit's own start.
struct Atoms {
    xcb_atom_t frame_extents = XCB_ATOM_NONE;
    xcb_atom_t icon_name = XCB_ATOM_NONE;
    xcb_atom_t utf8_string = XCB_ATOM_NONE;
    xcb_atom_t visible_name = XCB_ATOM_NONE;
    xcb_atom_t compound_text = XCB_ATOM_NONE;
    xcb_atom_t name = XCB_ATOM_NONE;
    xcb_atom_t sm_client_id = XCB_ATOM_NONE;
    xcb_atom_t client_leader = XCB_ATOM_NONE;
    xcb_atom_t window_role = XCB_ATOM_NONE;
    xcb_atom_t wm_state = XCB_ATOM_NONE;
    xcb_atom_t desktop = XCB_ATOM_NONE;
    xcb_atom_t net_state = XCB_ATOM_NONE;
    xcb_atom_t state_above = XCB_ATOM_NONE;
    xcb_atom_t state_below = XCB_ATOM_NONE;
    xcb_atom_t state_sticky = XCB_ATOM_NONE;
};

// In the order of Atoms' members.
constexpr std::array<std::string_view, 15> kAtomNames = {"_NET_FRAME_EXTENTS",  "_NET_WM_ICON_NAME",
                                                         "UTF8_STRING",         "_NET_WM_VISIBLE_NAME",
                                                         "COMPOUND_TEXT",       "_NET_WM_NAME",
                                                         "SM_CLIENT_ID",        "WM_CLIENT_LEADER",
                                                         "WM_WINDOW_ROLE",      "WM_STATE",
                                                         "_NET_WM_DESKTOP",     "_NET_WM_STATE",
                                                         "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_BELOW",
                                                         "_NET_WM_STATE_STICKY"};

// The cookies are valid only once `sent` is true, and each can be exchanged for its reply just
// once, which KnownAtoms does.
struct AtomRequests {
    bool sent = false;
    std::array<xcb_intern_atom_cookie_t, kAtomNames.size()> cookies{};
};

// Shared by RequestAtoms, which fills it, and KnownAtoms, which redeems it. Being a local static,
// it exists from the first call, whatever the order in which globals are initialised.
AtomRequests& PendingAtoms() {
    static AtomRequests requests;
    return requests;
}

// The answer to `cookie`, taken without waiting where it has come: the
// server answers in order, so once the answer to a later request has been
// read, this one is in too. Waits only on a connection that broke meanwhile.
xcb_atom_t AnsweredAtom(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie) {
    void* answer = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Zero means the reply has not arrived, and only then is the waiting call made. Nonzero with a
    // null answer is a request that failed: the atom then comes out as XCB_ATOM_NONE.
    if (xcb_poll_for_reply(c, cookie.sequence, &answer, &error) == 0) {
        answer = xcb_intern_atom_reply(c, cookie, &error);
    }
    // The error belongs to the caller too; freeing null does nothing when there was none.
    std::free(error);
    const Reply<xcb_intern_atom_reply_t> reply(static_cast<xcb_intern_atom_reply_t*>(answer));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

const Atoms& KnownAtoms() {
    static const Atoms kAtoms = [] {
        RequestAtoms();  // a no-op when asked for already
        xcb_connection_t* c = Connection();
        std::array<xcb_atom_t, kAtomNames.size()> found{};
        // One wait, for the last answer; the others have come before it.
        const Reply<xcb_intern_atom_reply_t> last(
            xcb_intern_atom_reply(c, PendingAtoms().cookies.back(), nullptr));
        found.back() = last ? last->atom : xcb_atom_t{XCB_ATOM_NONE};
        for (std::size_t i = 0; i + 1 < found.size(); ++i)
            found[i] = AnsweredAtom(c, PendingAtoms().cookies[i]);
        return Atoms{found[0], found[1], found[2],  found[3],  found[4],  found[5],  found[6], found[7],
                     found[8], found[9], found[10], found[11], found[12], found[13], found[14]};
    }();
    return kAtoms;
}

// `text` as an ICCCM text property (WM_NAME, WM_ICON_NAME): STRING where it
// fits Latin-1, else COMPOUND_TEXT. Readers of these decode by the type.
void SetIcccmText(xcb_window_t window, xcb_atom_t property, const std::string& text) {
    const TextProperty encoded = IcccmText(text);
    // STRING is a predefined atom with a fixed value, so only text beyond Latin-1 needs the
    // interned COMPOUND_TEXT.
    const xcb_atom_t type =
        encoded.encoding == TextEncoding::kString ? xcb_atom_t{XCB_ATOM_STRING} : KnownAtoms().compound_text;
    xcb_change_property(Connection(), XCB_PROP_MODE_REPLACE, window, property, type, 8,
                        static_cast<std::uint32_t>(encoded.bytes.size()), encoded.bytes.data());
}

// With format 8 the length counts bytes, not characters, and no terminating zero is stored: "é" is
// written as 2 bytes.
void SetUtf8Text(xcb_window_t window, xcb_atom_t property, const std::string& text) {
    xcb_change_property(Connection(), XCB_PROP_MODE_REPLACE, window, property, KnownAtoms().utf8_string, 8,
                        static_cast<std::uint32_t>(text.size()), text.data());
}

// The left and top widths of the frame from a _NET_FRAME_EXTENTS reply
// (left, right, top, bottom), or nullopt where the manager sets none.
// The values of a property of format 32 (CARDINAL, ATOM, WINDOW...); none
// for a missing property or another format.
std::span<const std::uint32_t> Values32(const xcb_get_property_reply_t* reply) {
    if (reply == nullptr || reply->format != 32) return {};
    return {static_cast<const std::uint32_t*>(xcb_get_property_value(reply)),
            static_cast<std::size_t>(xcb_get_property_value_length(reply)) / sizeof(std::uint32_t)};
}

std::optional<ScreenPoint> FrameExtents(const xcb_get_property_reply_t* reply) {
    const std::span<const std::uint32_t> v = Values32(reply);
    if (v.size() != 4) return std::nullopt;
    return ScreenPoint{static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[2])};
}

// Position of the child of the root that holds `window` (the frame a
// reparenting window manager made), starting from the parent `window` has.
std::optional<ScreenPoint> TopLevelAncestorPosition(xcb_connection_t* c, xcb_window_t window,
                                                    xcb_window_t parent) {
    // Climbs one level per round trip until the parent is the root. For a client inside P inside
    // F, it starts at P, moves to F and stops there with `window` set to F. A parent of none means
    // there is nothing further to climb.
    for (;;) {
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr));
        if (!tree) return std::nullopt;
        window = parent;
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) break;
        parent = tree->parent;
    }
    // Geometry is relative to the parent, here the root, so these are already screen coordinates.
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry) return std::nullopt;
    return ScreenPoint{geometry->x, geometry->y};
}

// The top bit only marks events sent by another client, so it is masked off before comparing: 0x96
// and 0x16 are both ConfigureNotify (22).
std::uint8_t EventType(const xcb_generic_event_t& event) { return event.response_type & 0x7f; }

// The ConfigureNotify about `window` that `event` is, when a client (the
// window manager) sent it, for `sent`, or the server made it; else null.
const xcb_configure_notify_event_t* ConfigureOf(const xcb_generic_event_t& event, xcb_window_t window,
                                                bool sent) {
    if (((event.response_type & 0x80) != 0) != sent || EventType(event) != XCB_CONFIGURE_NOTIFY)
        return nullptr;
    const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(&event);
    return configure->window == window ? configure : nullptr;
}

}  // namespace

// Only words the message from DISPLAY; it makes no attempt to connect, so call it once a
// connection is known to have failed.
std::string ConnectionFailure() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return "Cannot connect to the X server: DISPLAY is not set";
    return std::string("Cannot connect to the X server at ") + name;
}

// The connection belongs to Qt and must not be closed here. The application object has to exist;
// the result is null when Qt runs on a platform other than X11.
xcb_connection_t* Connection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Sends the intern requests without waiting for answers, so that a call early in the start lets
// the server work meanwhile. KnownAtoms calls it too, so calling it first is optional.
void RequestAtoms() {
    AtomRequests& requests = PendingAtoms();
    if (requests.sent) return;
    requests.sent = true;
    xcb_connection_t* c = Connection();
    for (std::size_t i = 0; i < kAtomNames.size(); ++i)
        requests.cookies[i] =
            xcb_intern_atom(c, 0, static_cast<std::uint16_t>(kAtomNames[i].size()), kAtomNames[i].data());
    // Without the flush the requests could sit in xcb's output buffer until something else sends
    // them, and the head start would be lost.
    xcb_flush(c);
}

// Sends every request up front and returns; Result collects the answers later, so the caller can
// do other work during the round trip. The first use of KnownAtoms may still wait here for the
// atoms.
FrameQuery::FrameQuery(xcb_window_t window, std::optional<ScreenPoint> reported_client)
    : window_(window), reported_client_(reported_client) {
    xcb_connection_t* c = Connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    attributes_ = xcb_get_window_attributes(c, window);
    // Maps the client's own origin (0, 0) to root coordinates, which gives its place on the screen
    // however deeply it is nested.
    translate_ = xcb_translate_coordinates(c, window, root, 0, 0);
    extents_ = xcb_get_property(c, 0, window, KnownAtoms().frame_extents, XCB_ATOM_CARDINAL, 0, 4);
    tree_ = xcb_query_tree(c, window);
    xcb_flush(c);
}

// Replies that nobody collects would stay queued in xcb, so a query dropped without a call to
// Result gives up its four cookies here.
FrameQuery::~FrameQuery() {
    if (answered_) return;
    xcb_connection_t* c = Connection();
    xcb_discard_reply(c, attributes_.sequence);
    xcb_discard_reply(c, translate_.sequence);
    xcb_discard_reply(c, extents_.sequence);
    xcb_discard_reply(c, tree_.sequence);
}

// Takes the frame's position from the best source there is: the reported client position less the
// extents, the translated position less the extents, the window itself if it has no frame, or else
// the outermost ancestor. Call it once, since it uses up the cookies.
std::optional<ScreenPoint> FrameQuery::Result(Mapping mapping) {
    // Set before the replies are taken: from here on the destructor must leave the cookies alone.
    // All four are read before the first return, so none is left behind.
    answered_ = true;
    xcb_connection_t* c = Connection();
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, attributes_, nullptr));
    const Reply<xcb_translate_coordinates_reply_t> translated(
        xcb_translate_coordinates_reply(c, translate_, nullptr));
    const Reply<xcb_get_property_reply_t> extents_reply(xcb_get_property_reply(c, extents_, nullptr));
    const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, tree_, nullptr));
    const auto extents = FrameExtents(extents_reply.get());
    // A client reported at (105, 230) with a left width of 5 and a top width of 30 gives (100,
    // 200). This comes before the mapping test, so kViewableOnly does not hold back a reported
    // position.
    if (reported_client_ && extents)  // the place as it was when the manager moved the window
        return ScreenPoint{reported_client_->x - extents->x, reported_client_->y - extents->y};
    // Missing extents are no failure, as the parent chain can answer instead; the other three
    // replies are required.
    if (!attributes || !translated || !tree) return std::nullopt;
    if (mapping == Mapping::kViewableOnly && attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return std::nullopt;
    if (extents) return ScreenPoint{translated->dst_x - extents->x, translated->dst_y - extents->y};
    if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
        return ScreenPoint{translated->dst_x, translated->dst_y};  // no frame: the window itself
    // The parent is known from the query above, which saves the walk its first round trip.
    return TopLevelAncestorPosition(c, window_, tree->parent);
}

// The values must follow the order of the mask bits, x before y. Negative positions survive the
// cast: -10 becomes 0xFFFFFFF6, and the server reads it back as signed. The request is only
// queued.
void MoveWindow(xcb_window_t window, ScreenPoint position) {
    const std::uint32_t values[] = {static_cast<std::uint32_t>(position.x),
                                    static_cast<std::uint32_t>(position.y)};
    xcb_configure_window(Connection(), window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
}

unsigned int ResizeWindow(xcb_window_t window, ScreenSize size) {
    const std::uint32_t values[] = {size.width, size.height};
    return xcb_configure_window(Connection(), window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                values)
        .sequence;
}

std::optional<ReportedSize> ConfiguredSize(const xcb_generic_event_t& event, xcb_window_t window) {
    // A ConfigureNotify that the window manager sent says the size it had
    // in mind, maybe not yet the one asked for since; the server's own say
    // what the window has.
    const xcb_configure_notify_event_t* configure = ConfigureOf(event, window, false);
    if (configure == nullptr) return std::nullopt;
    return ReportedSize{{configure->width, configure->height}, configure->sequence};
}

bool MadeBefore(std::uint16_t event_sequence, unsigned int request) {
    // Events carry the low 16 bits: compare on that circle.
    const auto behind = static_cast<std::uint16_t>(static_cast<std::uint16_t>(request) - event_sequence);
    return behind != 0 && behind < 0x8000;
}

// Asks for the window's size hints ahead of time; Read collects them and Write stores them with a
// new position.
PositionHint::PositionHint(xcb_window_t window)
    : window_(window),
      cookie_(xcb_get_property(Connection(), 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0,
                               kLength)) {
    xcb_flush(Connection());
}

// Gives up the reply if Read never took it.
PositionHint::~PositionHint() {
    if (!read_) xcb_discard_reply(Connection(), cookie_.sequence);
}

// Must run before Write, and only once, since it spends the cookie.
void PositionHint::Read() {
    read_ = true;
    const Reply<xcb_get_property_reply_t> hints(xcb_get_property_reply(Connection(), cookie_, nullptr));
    // The reply has to fill values_ exactly; a missing or shorter property leaves the hints
    // unread, and Write is then not enabled by this call.
    if (!hints || hints->format != 32 || xcb_get_property_value_length(hints.get()) != sizeof values_) return;
    std::memcpy(values_, xcb_get_property_value(hints.get()), sizeof values_);
    constexpr std::uint32_t kUSPosition = 1, kPPosition = 4;
    // Either position flag will do. Flags of 12 (8 and 4) pass, while 8 alone gives 0, so a window
    // whose hints state no position is not given one.
    valid_ = (values_[0] & (kUSPosition | kPPosition)) != 0;
}

// Works on a copy with only x and y replaced, so the flags and the other hints go back as they
// were read, and it can be called again with another position.
void PositionHint::Write(ScreenPoint position) const {
    if (!valid_) return;
    std::uint32_t v[kLength];
    std::memcpy(v, values_, sizeof v);
    v[1] = static_cast<std::uint32_t>(position.x);
    v[2] = static_cast<std::uint32_t>(position.y);
    xcb_change_property(Connection(), XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, kLength, v);
}

// The server handles no other client's requests while the grab lasts, so keep its scope short.
ServerGrab::ServerGrab() { xcb_grab_server(Connection()); }

// The flush matters: an ungrab left in the output buffer would keep the other clients blocked.
ServerGrab::~ServerGrab() {
    xcb_ungrab_server(Connection());
    Flush();
}

// Sets the ICCCM property and its _NET counterpart together, so that managers reading either one
// see the same name.
void SetIconName(xcb_window_t window, const std::string& name) {
    SetIcccmText(window, XCB_ATOM_WM_ICON_NAME, name);
    SetUtf8Text(window, KnownAtoms().icon_name, name);
}

void SetWindowName(xcb_window_t window, const std::string& name) {
    SetIcccmText(window, XCB_ATOM_WM_NAME, name);
    SetUtf8Text(window, KnownAtoms().name, name);
}

// The role is written whenever its atom is known. The client id needs both remaining atoms and a
// non-empty value, otherwise neither session property is touched.
void SetSessionNames(xcb_window_t window, const std::string& role, const std::string& client_id) {
    xcb_connection_t* c = Connection();
    const Atoms& atoms = KnownAtoms();
    if (atoms.window_role != XCB_ATOM_NONE)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atoms.window_role, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(role.size()), role.data());
    if (client_id.empty() || atoms.sm_client_id == XCB_ATOM_NONE || atoms.client_leader == XCB_ATOM_NONE)
        return;
    // The window names itself as its leader, and the id below goes on that same window, because
    // session managers look for SM_CLIENT_ID on the leader.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atoms.client_leader, XCB_ATOM_WINDOW, 32, 1,
                        &window);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atoms.sm_client_id, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(client_id.size()), client_id.data());
}

void SetStartWorkspaceAndLayer(xcb_window_t window, const session::WindowPlacement& placement) {
    xcb_connection_t* c = Connection();
    const Atoms& atoms = KnownAtoms();
    if (placement.workspace && atoms.desktop != XCB_ATOM_NONE)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atoms.desktop, XCB_ATOM_CARDINAL, 32, 1,
                            &*placement.workspace);
    std::vector<xcb_atom_t> states;
    if (placement.layer == session::Layer::kAbove) states.push_back(atoms.state_above);
    if (placement.layer == session::Layer::kBelow) states.push_back(atoms.state_below);
    // xfwm4 and others pin a window by this state at its map: 0xFFFFFFFF
    // alone puts it on their last workspace.
    if (placement.workspace == session::kAllWorkspaces) states.push_back(atoms.state_sticky);
    std::erase(states, xcb_atom_t{XCB_ATOM_NONE});
    // Appended: Qt adds its own states to the list as it maps the window.
    if (!states.empty() && atoms.net_state != XCB_ATOM_NONE)
        xcb_change_property(c, XCB_PROP_MODE_APPEND, window, atoms.net_state, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(states.size()), states.data());
}

WorkspaceQuery::WorkspaceQuery(xcb_window_t window) {
    xcb_connection_t* c = Connection();
    desktop_ = xcb_get_property(c, 0, window, KnownAtoms().desktop, XCB_ATOM_CARDINAL, 0, 1);
    state_ = xcb_get_property(c, 0, window, KnownAtoms().net_state, XCB_ATOM_ATOM, 0, kLongestStateList);
    xcb_flush(c);
}

WorkspaceQuery::~WorkspaceQuery() {
    if (answered_) return;
    xcb_discard_reply(Connection(), desktop_.sequence);
    xcb_discard_reply(Connection(), state_.sequence);
}

WorkspaceAndLayer WorkspaceQuery::Result() {
    answered_ = true;
    xcb_connection_t* c = Connection();
    const Reply<xcb_get_property_reply_t> desktop(xcb_get_property_reply(c, desktop_, nullptr));
    const Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(c, state_, nullptr));
    WorkspaceAndLayer result;
    if (const auto values = Values32(desktop.get()); values.size() == 1 && desktop->type == XCB_ATOM_CARDINAL)
        result.workspace = values[0];
    if (const std::span<const xcb_atom_t> list = Values32(state.get());
        !list.empty() && state->type == XCB_ATOM_ATOM) {
        // Above wins where a manager has both: the window stays in sight.
        if (std::ranges::find(list, KnownAtoms().state_above) != list.end())
            result.layer = session::Layer::kAbove;
        else if (std::ranges::find(list, KnownAtoms().state_below) != list.end())
            result.layer = session::Layer::kBelow;
    }
    return result;
}

bool WorkspaceOrLayerChanged(const xcb_generic_event_t& event, xcb_window_t window) {
    if (EventType(event) != XCB_PROPERTY_NOTIFY) return false;
    const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    return property.window == window &&
           (property.atom == KnownAtoms().desktop || property.atom == KnownAtoms().net_state);
}

void SetVisibleName(xcb_window_t window, const std::string& name) {
    SetUtf8Text(window, KnownAtoms().visible_name, name);
}

// Tells a deletion from a new value but not who made the change: writes by SetVisibleName are
// reported as well.
PropertyChange VisibleNameChange(const xcb_generic_event_t& event, xcb_window_t window) {
    if (EventType(event) != XCB_PROPERTY_NOTIFY) return PropertyChange::kNone;
    const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    if (property.window != window || property.atom != KnownAtoms().visible_name) return PropertyChange::kNone;
    return property.state == XCB_PROPERTY_DELETE ? PropertyChange::kDeleted : PropertyChange::kNewValue;
}

// True when the window has no WM_STATE or the state is withdrawn; normal (1) and iconic (3) give
// false. Waits for one round trip. A failed query also counts as let go, so a caller waiting for
// this does not wait for ever.
bool ManagerHasLetGo(xcb_window_t window) {
    xcb_connection_t* c = Connection();
    const xcb_atom_t wm_state = KnownAtoms().wm_state;
    if (c == nullptr || wm_state == XCB_ATOM_NONE) return true;
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, wm_state, wm_state, 0, 1), nullptr));
    // A property that is absent or of another type comes back without a value, so it ends here
    // too.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return true;
    constexpr std::uint32_t kWithdrawnState = 0;  // ICCCM 4.1.3.1
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get())) == kWithdrawnState;
}

// Reports deletion as well as a new value; ManagerHasLetGo then reads what the state is.
bool WmStateChanged(const xcb_generic_event_t& event, xcb_window_t window) {
    if (EventType(event) != XCB_PROPERTY_NOTIFY) return false;
    const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    return property.window == window && property.atom == KnownAtoms().wm_state;
}

// Only a hint that the position should be queried again. It compares the window that changed, not
// the one the event was selected on, so events about children are ignored.
bool MayMoveFrame(const xcb_generic_event_t& event, xcb_window_t window) {
    switch (EventType(event)) {
        case XCB_CONFIGURE_NOTIFY:
            return reinterpret_cast<const xcb_configure_notify_event_t&>(event).window == window;
        case XCB_MAP_NOTIFY:
            return reinterpret_cast<const xcb_map_notify_event_t&>(event).window == window;
        case XCB_UNMAP_NOTIFY:
            return reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window == window;
        case XCB_REPARENT_NOTIFY:
            return reinterpret_cast<const xcb_reparent_notify_event_t&>(event).window == window;
        // New extents shift the computed frame corner even if the client window stays where it is.
        case XCB_PROPERTY_NOTIFY: {
            const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            return property.window == window && property.atom == KnownAtoms().frame_extents;
        }
        default:
            return false;
    }
}

// True for mapped, false for unmapped, nullopt for an event that is neither or concerns another
// window. Test has_value() first: an optional holding false still converts to true.
std::optional<bool> MappingChange(const xcb_generic_event_t& event, xcb_window_t window) {
    switch (EventType(event)) {
        case XCB_MAP_NOTIFY:
            if (reinterpret_cast<const xcb_map_notify_event_t&>(event).window == window) return true;
            break;
        case XCB_UNMAP_NOTIFY:
            if (reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window == window) return false;
            break;
        default:
            break;
    }
    return std::nullopt;
}

void Withdraw(xcb_window_t window) {
    xcb_unmap_window(Connection(), window);
    xcb_flush(Connection());
}

std::optional<ScreenPoint> ReportedClientPosition(const xcb_generic_event_t& event, xcb_window_t window) {
    const xcb_configure_notify_event_t* configure = ConfigureOf(event, window, true);
    if (configure == nullptr) return std::nullopt;
    return ScreenPoint{configure->x, configure->y};
}

// Does nothing without an X11 connection.
void Flush() {
    if (xcb_connection_t* c = Connection()) xcb_flush(c);
}

}  // namespace forms::x11
