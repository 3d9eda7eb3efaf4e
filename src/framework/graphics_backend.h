#pragma once

namespace orvandel {

// Picks how the windows draw: the toolkit's OpenGL scene graph on a real GPU, its software
// renderer where OpenGL is itself emulated on the CPU (virtual machines, remote desktops,
// Xvfb), where the emulation costs several times the CPU and memory of plain software
// drawing. Call after the QApplication exists and before the first window. A
// QT_QUICK_BACKEND set by the user wins.
void choose_graphics_backend();

}  // namespace orvandel
