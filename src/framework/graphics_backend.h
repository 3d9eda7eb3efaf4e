#pragma once

#include "framework/scoped_environment.h"

namespace orvandel {

// Picks how the windows draw: the toolkit's OpenGL scene graph on a real GPU, its software
// renderer where OpenGL is itself emulated on the CPU (virtual machines, remote desktops,
// Xvfb), where the emulation costs several times the CPU and memory of plain software
// drawing. WORKAROUND: asking OpenGL which renderer it has loads the whole driver into the
// asking process for good, so in software drawing no OpenGL is loaded at all: the question is
// answered by a short-lived child process, and no shared OpenGL context is made. Call before the
// QApplication exists, while no other thread runs, and keep the returned value until the
// QApplication exists. A QT_QUICK_BACKEND set by the user wins.
[[nodiscard]] ScopedEnvironment choose_graphics_backend(int argc, char** argv);

}  // namespace orvandel
