#include "framework/window_stacking.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <algorithm>
#include <vector>

#include "framework/platform/linux/x11_atoms.h"

namespace orvandel {

namespace {

// A Wayland compositor's X server names its outputs XWAYLAND0, XWAYLAND1...
bool on_xwayland() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen && screen->name().startsWith(QLatin1String("XWAYLAND"));
}

bool offers_state_above(xcb_connection_t* connection, xcb_window_t root) {
    const xcb_atom_t supported = intern_atom(connection, "_NET_SUPPORTED");
    const xcb_atom_t above = intern_atom(connection, "_NET_WM_STATE_ABOVE");
    if (supported == XCB_ATOM_NONE || above == XCB_ATOM_NONE) return false;
    const std::vector<xcb_atom_t> offered = atom_list(connection, root, supported);
    return std::find(offered.begin(), offered.end(), above) != offered.end();
}

}  // namespace

bool window_manager_keeps_above() {
    // On an X11 desktop the window manager may start after the program: only a compositor's own
    // window manager, there from the start, is judged by what it offers.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !on_xwayland()) return true;
    xcb_connection_t* connection = x11->connection();
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem) return true;
    return offers_state_above(connection, screens.data->root);
}

}  // namespace orvandel
