/*
 * Keeps an X11 window out of the taskbar and pager by adding the skip states to its _NET_WM_STATE,
 * plus the above state when the window asks to stay on top; other windowing systems are left to
 * Qt::Tool.
 */
#include "framework/window_hints.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include "framework/platform/linux/x11_atoms.h"

namespace orvandel {

void keep_out_of_taskbar(QWidget& window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11) return;  // another windowing system: Qt::Tool is all we have
    xcb_connection_t* connection = x11->connection();
    if (!connection) return;
    const auto id = static_cast<xcb_window_t>(window.winId());

    // A state that is not wanted is passed as XCB_ATOM_NONE, which add_window_states skips.
    const bool on_top = window.windowFlags() & Qt::WindowStaysOnTopHint;
    add_window_states(connection, id,
                      {intern_atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                       intern_atom(connection, "_NET_WM_STATE_SKIP_PAGER"),
                       on_top ? intern_atom(connection, "_NET_WM_STATE_ABOVE") : xcb_atom_t{XCB_ATOM_NONE}});
    xcb_flush(connection);
}

}  // namespace orvandel
