#pragma once
// What the toolkit's windowing platform needs before the application object exists: the
// platform to ask for, a line to say, or the display that cannot be opened. One implementation
// per platform (framework/platform/<os>/display_platform.cpp).

#include "framework/display_choice.h"

namespace orvandel {

// Looks at the desktop now (it connects to it and disconnects); call before the QApplication.
DisplayChoice choose_display_platform();

}  // namespace orvandel
