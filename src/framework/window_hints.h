#pragma once
// Window-manager hints that Qt does not set on every platform.

class QWidget;

namespace orvandel {

// Keeps a tool window out of taskbars and pagers; call before every show.
void keep_out_of_taskbar(QWidget& window);

}  // namespace orvandel
