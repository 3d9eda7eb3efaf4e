#include "framework/every_desktop.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace orvandel {

namespace {

constexpr uint32_t kAllDesktops = 0xFFFFFFFF;

xcb_atom_t intern(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

}  // namespace

void keep_on_every_desktop(QWidget& window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());

    // The desktop "all", and the sticky state for managers that read only that.
    if (const xcb_atom_t desktop = intern(connection, "_NET_WM_DESKTOP"); desktop != XCB_ATOM_NONE) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &kAllDesktops);
    }
    const xcb_atom_t state = intern(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = intern(connection, "_NET_WM_STATE_STICKY");
    if (state != XCB_ATOM_NONE && sticky != XCB_ATOM_NONE) {
        // Added to what stands there (the toolkit's and the other hints' atoms).
        std::vector<xcb_atom_t> atoms;
        xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 64);
        if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
            const auto* existing = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / static_cast<int>(sizeof(xcb_atom_t));
            atoms.assign(existing, existing + count);
            free(reply);
        }
        bool present = false;
        for (xcb_atom_t a : atoms) present = present || a == sticky;
        if (!present) {
            atoms.push_back(sticky);
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                                static_cast<uint32_t>(atoms.size()), atoms.data());
        }
    }
    xcb_flush(connection);
}

}  // namespace orvandel
