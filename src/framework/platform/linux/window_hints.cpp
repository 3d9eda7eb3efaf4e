#include "framework/window_hints.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace orvandel {

namespace {

xcb_atom_t intern(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

}  // namespace

void keep_out_of_taskbar(QWidget& window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11) return;  // another windowing system: Qt::Tool is all we have
    xcb_connection_t* connection = x11->connection();
    if (!connection) return;
    const auto id = static_cast<xcb_window_t>(window.winId());

    const xcb_atom_t state = intern(connection, "_NET_WM_STATE");
    const xcb_atom_t skip_taskbar = intern(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t skip_pager = intern(connection, "_NET_WM_STATE_SKIP_PAGER");
    const xcb_atom_t above = intern(connection, "_NET_WM_STATE_ABOVE");
    if (state == XCB_ATOM_NONE) return;

    // Append to what Qt already put there (it writes _NET_WM_STATE itself before mapping).
    std::vector<xcb_atom_t> atoms;
    xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 64);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        const auto* existing = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / static_cast<int>(sizeof(xcb_atom_t));
        atoms.assign(existing, existing + count);
        free(reply);
    }
    for (xcb_atom_t atom : {skip_taskbar, skip_pager, above}) {
        if (atom == XCB_ATOM_NONE) continue;
        if (atom == above && !(window.windowFlags() & Qt::WindowStaysOnTopHint)) continue;
        bool present = false;
        for (xcb_atom_t a : atoms) present = present || a == atom;
        if (!present) atoms.push_back(atom);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.data());
    xcb_flush(connection);
}

}  // namespace orvandel
