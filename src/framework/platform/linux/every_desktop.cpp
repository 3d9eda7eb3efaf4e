/*
 * Marks an X11 window as shown on every virtual desktop by writing _NET_WM_DESKTOP and adding the
 * sticky state, then flushes so the requests reach the server; without an X11 connection it does
 * nothing.
 */
#include "framework/every_desktop.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include "framework/platform/linux/x11_atoms.h"

namespace orvandel {

namespace {

// The _NET_WM_DESKTOP value meaning all desktops, written as one 32-bit cardinal.
constexpr uint32_t kAllDesktops = 0xFFFFFFFF;

}  // namespace

void keep_on_every_desktop(QWidget& window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());

    // The desktop "all", and the sticky state for managers that read only that.
    if (const xcb_atom_t desktop = intern_atom(connection, "_NET_WM_DESKTOP"); desktop != XCB_ATOM_NONE) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &kAllDesktops);
    }
    add_window_states(connection, id, {intern_atom(connection, "_NET_WM_STATE_STICKY")});
    xcb_flush(connection);
}

}  // namespace orvandel
