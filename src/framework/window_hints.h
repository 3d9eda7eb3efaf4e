#pragma once
// WORKAROUND: window-manager hints that Qt does not set on every platform (on X11 it offers no
// way to keep a window out of taskbars and pagers); one implementation per platform
// (framework/platform/<os>/window_hints.cpp), chosen by the build.

class QWidget;

namespace orvandel {

// Keeps a tool window out of taskbars and pagers; call before every show.
void keep_out_of_taskbar(QWidget& window);

}  // namespace orvandel
