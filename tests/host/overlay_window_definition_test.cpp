// The overlay window's definition: what the framework makes of it is tested end to end; these
// are the facts a wrong flag would silently lose.
#include "overlay/overlay_window.h"

#include <gtest/gtest.h>

#include "config/windows.h"

namespace orvandel {
namespace {

TEST(OverlayWindowDefinition, IsATransparentToolWindowOnTopOfEveryDesktopWithoutZoom) {
    const WindowDefinition w = overlay_window_definition();
    EXPECT_EQ(w.label, kOverlayWindowLabel);
    EXPECT_EQ(w.title, QString::fromUtf8(kOverlayWindowTitle));
    EXPECT_TRUE(w.transparent);
    EXPECT_FALSE(w.decorations);
    EXPECT_FALSE(w.resizable);
    EXPECT_TRUE(w.always_on_top);
    EXPECT_FALSE(w.focus);
    EXPECT_TRUE(w.skip_taskbar);
    EXPECT_FALSE(w.shadow);
    EXPECT_TRUE(w.visible);
    EXPECT_TRUE(w.autoplay_without_gesture);
    EXPECT_TRUE(w.every_desktop);
    EXPECT_FALSE(w.zoom_shortcuts) << "page zoom by Ctrl + wheel and keyboard stays off, as in the settings window";
}

}  // namespace
}  // namespace orvandel
