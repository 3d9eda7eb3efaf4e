#pragma once
// Keeps a window on every virtual desktop, so that a desktop switch never leaves it behind. One
// implementation per platform (framework/platform/<os>/every_desktop.cpp), chosen by the build.

class QWidget;

namespace orvandel {

// Call before every show: window managers read it when the window is mapped.
void keep_on_every_desktop(QWidget& window);

}  // namespace orvandel
