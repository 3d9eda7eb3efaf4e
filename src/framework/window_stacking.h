#pragma once
// Whether the desktop's window manager can keep a window above all others. Where it cannot (a
// Wayland compositor's X11 window manager that offers no "above" state, as weston's), an
// always-on-top window bypasses it and is stacked by the compositor above every window. One
// implementation per platform (framework/platform/<os>/window_stacking.cpp), chosen by the build.

namespace orvandel {

// Call once the application exists.
bool window_manager_keeps_above();

}  // namespace orvandel
