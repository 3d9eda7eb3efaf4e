/*
 * Linux compositing detection and window shaping, both through the toolkit's own X11 connection.
 * Without one (Wayland) compositing counts as always on and shaping does nothing. On X11 the watch
 * reads once whether the screen's compositing-manager selection has an owner. Where XFixes is
 * present, a native event filter keeps that flag current from selection-notify events and calls
 * the callback on each flip. set_visible_region sets the bounding shape through the SHAPE
 * extension.
 */
#include "framework/platform/compositing.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "framework/platform/linux/x11_atoms.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

namespace orvandel {

namespace {

xcb_connection_t* x11_connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The screen of the display name, "[host]:display[.screen]"; 0 when it names none.
int screen_number() {
    // ":0.1" gives 1 and "host:0" gives 0; the '.' is sought only after the last colon, so dots in
    // a host name are not taken.
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    if (colon < 0) return 0;
    const int dot = display.indexOf('.', colon);
    if (dot < 0) return 0;
    bool ok = false;
    const int number = display.mid(dot + 1).toInt(&ok);
    return ok && number >= 0 ? number : 0;
}

xcb_window_t root_of_screen(xcb_connection_t* connection, int number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // An out-of-range screen number falls back to the first root; with no screens the result is
    // XCB_WINDOW_NONE.
    const xcb_window_t first = it.rem ? it.data->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
    for (int i = 0; it.rem; xcb_screen_next(&it), ++i)
        if (i == number) return it.data->root;
    return first;
}

bool has_owner(xcb_connection_t* connection, xcb_atom_t selection) {
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    // A failed request counts as no owner, so it reads as not composited.
    if (!reply) return false;
    const bool owned = reply->owner != XCB_WINDOW_NONE;
    free(reply);
    return owned;
}

// Another windowing system (Wayland) composites on its own.
class AlwaysComposited final : public CompositingWatch {
public:
    bool composited() const override { return true; }
};

// A compositing manager of X11 screen n owns the selection _NET_WM_CM_Sn while it runs; XFixes
// reports each change of the selection's owner.
class X11CompositingWatch final : public CompositingWatch, public QAbstractNativeEventFilter {
public:
    X11CompositingWatch(xcb_connection_t* connection, std::function<void()> changed)
        : connection_(connection), changed_(std::move(changed)) {
        selection_ = intern_atom(connection_, "_NET_WM_CM_S" + std::to_string(screen_number()));
        // Without the atom the watch stays at not composited and never changes.
        if (selection_ == XCB_ATOM_NONE) return;
        const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
        if (xfixes && xfixes->present) {
            // XFixes needs this version query before its other requests; only the round trip
            // matters, so the reply is freed unread.
            free(xcb_xfixes_query_version_reply(connection_,
                                                xcb_xfixes_query_version(connection_, XCB_XFIXES_MAJOR_VERSION,
                                                                         XCB_XFIXES_MINOR_VERSION),
                                                nullptr));
            // Extension events are numbered from the extension's first event code.
            notify_type_ = static_cast<uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
            // Asked before the owner is read, so that no change between the two goes unseen.
            xcb_xfixes_select_selection_input(connection_, root_of_screen(connection_, screen_number()), selection_,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            QCoreApplication::instance()->installNativeEventFilter(this);
            filtering_ = true;
        }
        // Without XFixes this is the only read, so the flag never changes afterwards.
        composited_ = has_owner(connection_, selection_);
    }

    ~X11CompositingWatch() override {
        if (filtering_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool composited() const override { return composited_; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit of response_type marks events sent by another client; masking it lets those
        // count too.
        if ((event->response_type & 0x7f) != notify_type_) return false;
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        if (notify->selection != selection_) return false;
        // The new owner, or none when the owner released it, closed or lost its window.
        const bool now = notify->owner != XCB_WINDOW_NONE;
        if (now != composited_) {
            composited_ = now;
            if (changed_) changed_();
        }
        return true;
    }

private:
    xcb_connection_t* connection_;
    std::function<void()> changed_;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    uint8_t notify_type_ = 0;
    bool filtering_ = false;
    bool composited_ = false;
};

}  // namespace

std::unique_ptr<CompositingWatch> watch_compositing(std::function<void()> changed) {
    xcb_connection_t* connection = x11_connection();
    // The callback is never called in this case.
    if (!connection) return std::make_unique<AlwaysComposited>();
    return std::make_unique<X11CompositingWatch>(connection, std::move(changed));
}

void set_visible_region(QWidget& window, const std::vector<DeviceRect>* visible) {
    xcb_connection_t* connection = x11_connection();
    if (!connection) return;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection, &xcb_shape_id);
    if (!shape || !shape->present) return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    if (!visible) {
        // A mask of no pixmap removes the bounding shape, so the whole window shows again.
        xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0, XCB_PIXMAP_NONE);
    } else {
        std::vector<xcb_rectangle_t> rectangles;
        rectangles.reserve(visible->size());
        for (const DeviceRect& r : *visible) {
            // Empty or negative rectangles are dropped; when every one is, the empty list hides
            // the whole window, as an empty `visible` does.
            if (r.width <= 0 || r.height <= 0) continue;
            // X11 rectangles hold 16-bit values: x 40000 becomes 32767 and width 70000 becomes
            // 65535.
            rectangles.push_back(xcb_rectangle_t{static_cast<int16_t>(std::clamp(r.x, -32768, 32767)),
                                                 static_cast<int16_t>(std::clamp(r.y, -32768, 32767)),
                                                 static_cast<uint16_t>(std::min(r.width, 65535)),
                                                 static_cast<uint16_t>(std::min(r.height, 65535))});
        }
        xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                             static_cast<uint32_t>(rectangles.size()), rectangles.data());
    }
    // The requests sit in the buffer until flushed, so the shape could otherwise wait for an
    // unrelated flush.
    xcb_flush(connection);
}

}  // namespace orvandel
