#include "framework/every_desktop.h"

namespace orvandel {

// A topmost tool window shows on every virtual desktop here.
void keep_on_every_desktop(QWidget&) {}

}  // namespace orvandel
