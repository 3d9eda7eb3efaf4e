#include "framework/window_hints.h"

namespace orvandel {

// Qt::Tool already keeps the window out of the taskbar on this platform.
void keep_out_of_taskbar(QWidget&) {}

}  // namespace orvandel
