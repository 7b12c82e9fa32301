/*
 * Positions, names and watches top-level X windows directly over the connection that Qt holds.
 * Functions take that connection from Connection(), so the application object must exist first;
 * DisplayProblem is the exception and opens one of its own. Atoms are interned together on first
 * use by KnownAtoms() and kept. Queries wait for the server's answer, while plain changes may stay
 * buffered until Flush, Withdraw, the end of a ServerGrab or a later wait sends them. The event
 * functions take raw xcb events and first check that they concern the given window.
 */
#include "X11.h"

#include <QGuiApplication>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "TextProperty.h"

namespace forms::x11 {
namespace {

// Deleter for memory that xcb got from malloc, which delete must not release.
struct FreeReply {
    void operator()(void* reply) const noexcept { std::free(reply); }
};
// Empty after a failed request, so check it before use.
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// Filled by position in KnownAtoms: a new member needs its name at the same place in kNames and
// one more entry in the returned list.
struct Atoms {
    xcb_atom_t FrameExtents;
    xcb_atom_t IconName;
    xcb_atom_t Utf8String;
    xcb_atom_t VisibleName;
    xcb_atom_t CompoundText;
    xcb_atom_t Name;
};

// The first call waits for the server; later ones return the stored atoms. A failed lookup is
// stored as XCB_ATOM_NONE and not tried again.
const Atoms& KnownAtoms() {
    static const Atoms atoms = [] {
        xcb_connection_t* c = Connection();
        // In the order of Atoms' members. Every request goes out before the
        // first answer is awaited: one round trip for all of them.
        constexpr std::array<std::string_view, 6> kNames = {"_NET_FRAME_EXTENTS", "_NET_WM_ICON_NAME",
                                                            "UTF8_STRING",        "_NET_WM_VISIBLE_NAME",
                                                            "COMPOUND_TEXT",      "_NET_WM_NAME"};
        std::array<xcb_intern_atom_cookie_t, kNames.size()> cookies{};
        // The 0 asks the server to create a name it does not know yet, so the atoms are valid even
        // before a window manager has used them.
        for (std::size_t i = 0; i < kNames.size(); ++i)
            cookies[i] =
                xcb_intern_atom(c, 0, static_cast<std::uint16_t>(kNames[i].size()), kNames[i].data());
        std::array<xcb_atom_t, kNames.size()> found{};
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
            found[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        }
        return Atoms{found[0], found[1], found[2], found[3], found[4], found[5]};
    }();
    return atoms;
}

// `text` as an ICCCM text property (WM_NAME, WM_ICON_NAME): STRING where it
// fits Latin-1, else COMPOUND_TEXT. Readers of these decode by the type.
void SetIcccmText(xcb_window_t window, xcb_atom_t property, const std::string& text) {
    const TextProperty encoded = IcccmText(text);
    // STRING is predefined, so text that fits Latin-1 needs no interned atom for its type.
    const xcb_atom_t type =
        encoded.encoding == TextEncoding::kString ? xcb_atom_t{XCB_ATOM_STRING} : KnownAtoms().CompoundText;
    xcb_change_property(Connection(), XCB_PROP_MODE_REPLACE, window, property, type, 8,
                        static_cast<std::uint32_t>(encoded.bytes.size()), encoded.bytes.data());
}

// The length is in bytes, as format 8 requires, and leaves out the terminating zero.
void SetUtf8Text(xcb_window_t window, xcb_atom_t property, const std::string& text) {
    xcb_change_property(Connection(), XCB_PROP_MODE_REPLACE, window, property, KnownAtoms().Utf8String, 8,
                        static_cast<std::uint32_t>(text.size()), text.data());
}

// Position of the child of the root that holds `window` (the frame a
// reparenting window manager made, or the window itself).
std::optional<Point> TopLevelAncestorPosition(xcb_connection_t* c, xcb_window_t window) {
    // Each step up costs a round trip. A window directly under the root ends the loop at once, so
    // an unframed window yields its own position.
    for (;;) {
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree) return std::nullopt;
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) break;
        window = tree->parent;
    }
    // The window found is a child of the root, so its geometry is in screen coordinates.
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry) return std::nullopt;
    return Point{geometry->x, geometry->y};
}

}  // namespace

// Returns the message to show, or nullopt if the display can be reached. It tries a short-lived
// connection of its own, so it can run before the application object exists.
std::optional<std::string> DisplayProblem() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return std::string("Cannot connect to the X server: DISPLAY is not set");
    // xcb_connect returns an object even when it fails, never null, so the error has to be asked
    // for and the object disconnected in both cases.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool failed = xcb_connection_has_error(c) != 0;
    xcb_disconnect(c);
    if (failed) return std::string("Cannot connect to the X server at ") + name;
    return std::nullopt;
}

// Borrowed from Qt, so never disconnect it; null when Qt is not running on X11.
xcb_connection_t* Connection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Finds the frame's top left corner from the client's screen position and the extents the manager
// published, or by walking up to the outermost ancestor if there are none. Returns nullopt if a
// needed reply fails, or if ViewableOnly is asked for and the window is not viewable.
std::optional<Point> OuterFramePosition(xcb_window_t window, Mapping mapping) {
    xcb_connection_t* c = Connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    // Three requests in flight at once: one round trip.
    const auto attributes_cookie = xcb_get_window_attributes(c, window);
    // The client's origin (0, 0) expressed in root coordinates.
    const auto translate_cookie = xcb_translate_coordinates(c, window, root, 0, 0);
    const auto extents_cookie =
        xcb_get_property(c, 0, window, KnownAtoms().FrameExtents, XCB_ATOM_CARDINAL, 0, 4);
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, attributes_cookie, nullptr));
    const Reply<xcb_translate_coordinates_reply_t> translated(
        xcb_translate_coordinates_reply(c, translate_cookie, nullptr));
    const Reply<xcb_get_property_reply_t> extents(xcb_get_property_reply(c, extents_cookie, nullptr));
    // Missing extents are allowed here, since the walk below replaces them.
    if (!attributes || !translated) return std::nullopt;
    if (mapping == Mapping::ViewableOnly && attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return std::nullopt;
    // Accepts exactly four 32-bit values. A client at (105, 230) with widths 5, 5, 30, 5 has its
    // frame at (100, 200).
    if (extents && extents->format == 32 && xcb_get_property_value_length(extents.get()) == 16) {
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(extents.get()));
        // left, right, top, bottom
        return Point{translated->dst_x - static_cast<std::int32_t>(v[0]),
                     translated->dst_y - static_cast<std::int32_t>(v[2])};
    }
    return TopLevelAncestorPosition(c, window);
}

// x comes before y, as the mask bits are ordered. A negative coordinate keeps its bits in the cast
// and is read as signed by the server.
void MoveWindow(xcb_window_t window, Point position) {
    const std::uint32_t values[] = {static_cast<std::uint32_t>(position.X),
                                    static_cast<std::uint32_t>(position.Y)};
    xcb_configure_window(Connection(), window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
}

// Rewrites x and y in the size hints the window already has, and leaves it alone if it has none or
// they state no position. Waits for one round trip to read them.
void SetPositionHint(xcb_window_t window, Point position) {
    xcb_connection_t* c = Connection();
    // flags, x, y, width, height, ... (ICCCM 4.1.2.3): 18 values.
    constexpr std::uint32_t kLength = 18, kUSPosition = 1, kPPosition = 4;
    const Reply<xcb_get_property_reply_t> hints(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, kLength),
        nullptr));
    // Requires all 18 values, 72 bytes; a shorter property is not rewritten, as the copy below
    // reads the full length.
    if (!hints || hints->format != 32 || xcb_get_property_value_length(hints.get()) != 4 * kLength) return;
    std::uint32_t v[kLength];
    std::memcpy(v, xcb_get_property_value(hints.get()), sizeof v);
    // Tests bits 1 and 4: flags of 5 pass, flags of 8 do not.
    if ((v[0] & (kUSPosition | kPPosition)) == 0) return;
    v[1] = static_cast<std::uint32_t>(position.X);
    v[2] = static_cast<std::uint32_t>(position.Y);
    // The whole array goes back, so the hints other than the position keep their values.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                        32, kLength, v);
}

// Holds up the requests of all other clients until the destructor runs, so keep the scope small.
ServerGrab::ServerGrab() { xcb_grab_server(Connection()); }

// Flushes at once, because the others stay blocked until the ungrab leaves the output buffer.
ServerGrab::~ServerGrab() {
    xcb_ungrab_server(Connection());
    Flush();
}

// Writes both the ICCCM and the _NET form, so that readers of either find the same name.
void SetIconName(xcb_window_t window, const std::string& name) {
    SetIcccmText(window, XCB_ATOM_WM_ICON_NAME, name);
    SetUtf8Text(window, KnownAtoms().IconName, name);
}

void SetWindowName(xcb_window_t window, const std::string& name) {
    SetIcccmText(window, XCB_ATOM_WM_NAME, name);
    SetUtf8Text(window, KnownAtoms().Name, name);
}

void SetVisibleName(xcb_window_t window, const std::string& name) {
    SetUtf8Text(window, KnownAtoms().VisibleName, name);
}

// Puts `name` back when the visible name was changed or deleted. If another client writes "A <2>"
// over "A", the values differ and "A" is written; the notification of that write then finds them
// equal and ends the exchange.
void KeepVisibleName(const void* event, xcb_window_t window, const std::string& name) {
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    if ((generic->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return;
    const auto* property = static_cast<const xcb_property_notify_event_t*>(event);
    if (property->window != window || property->atom != KnownAtoms().VisibleName) return;
    // Our own write comes back as a notification too: compare, or the two
    // would answer each other for ever.
    xcb_connection_t* c = Connection();
    // Asks for UTF8_STRING only: a value of another type comes back empty, and a deleted property
    // has format 0.
    const Reply<xcb_get_property_reply_t> current(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, KnownAtoms().VisibleName, KnownAtoms().Utf8String, 0, 1024),
        nullptr));
    if (current && current->format == 8 &&
        std::string_view(static_cast<const char*>(xcb_get_property_value(current.get())),
                         static_cast<std::size_t>(xcb_get_property_value_length(current.get()))) == name)
        return;
    SetVisibleName(window, name);
}

// Says that the frame may have moved, not where it is; OuterFramePosition can then find out. The
// notification's `window` field is compared, so changes to child windows do not count.
bool MayMoveFrame(const void* event, xcb_window_t window) {
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    switch (generic->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY:
            return static_cast<const xcb_configure_notify_event_t*>(event)->window == window;
        case XCB_MAP_NOTIFY:
            return static_cast<const xcb_map_notify_event_t*>(event)->window == window;
        case XCB_UNMAP_NOTIFY:
            return static_cast<const xcb_unmap_notify_event_t*>(event)->window == window;
        case XCB_REPARENT_NOTIFY:
            return static_cast<const xcb_reparent_notify_event_t*>(event)->window == window;
        // Changed extents alter the computed corner without any move of the client.
        case XCB_PROPERTY_NOTIFY: {
            const auto* property = static_cast<const xcb_property_notify_event_t*>(event);
            return property->window == window && property->atom == KnownAtoms().FrameExtents;
        }
        default:
            return false;
    }
}

// nullopt means the event says nothing about this window's mapping. Do not test the optional
// itself for mapped, as one holding false still converts to true.
std::optional<bool> MappingChange(const void* event, xcb_window_t window) {
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    switch (generic->response_type & 0x7f) {
        case XCB_MAP_NOTIFY:
            if (static_cast<const xcb_map_notify_event_t*>(event)->window == window) return true;
            break;
        case XCB_UNMAP_NOTIFY:
            if (static_cast<const xcb_unmap_notify_event_t*>(event)->window == window) return false;
            break;
        default:
            break;
    }
    return std::nullopt;
}

// The flush sends the unmap now instead of with some later request.
void Withdraw(xcb_window_t window) {
    xcb_unmap_window(Connection(), window);
    xcb_flush(Connection());
}

// Uses the client position that a window manager sends in a ConfigureNotify, less the extents read
// at this moment, which costs a round trip. Without usable extents it returns nullopt and does not
// walk the ancestors.
std::optional<Point> ReportedFramePosition(const void* event, xcb_window_t window) {
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    // The top bit marks an event sent by a client. The server's own ConfigureNotify is skipped,
    // because its coordinates are relative to the parent, which may be the frame.
    const bool sent = (generic->response_type & 0x80) != 0;
    if (!sent || (generic->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY) return std::nullopt;
    const auto* configure = static_cast<const xcb_configure_notify_event_t*>(event);
    if (configure->window != window) return std::nullopt;
    xcb_connection_t* c = Connection();
    const Reply<xcb_get_property_reply_t> extents(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, KnownAtoms().FrameExtents, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    if (!extents || extents->format != 32 || xcb_get_property_value_length(extents.get()) != 16)
        return std::nullopt;
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(extents.get()));
    // left, right, top, bottom
    return Point{configure->x - static_cast<std::int32_t>(v[0]),
                 configure->y - static_cast<std::int32_t>(v[2])};
}

// May be called without an X11 connection; it then does nothing.
void Flush() {
    if (xcb_connection_t* c = Connection()) xcb_flush(c);
}

}  // namespace forms::x11
