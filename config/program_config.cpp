#include "config/program_config.h"

#include "config/page_permissions.h"
#include "config/windows.h"

namespace orvandel {

namespace {

const unsigned char kIconRgba[32 * 32 * 4] = {
#include "config/icons/app_icon_32.inc"
};

WindowDefinition settings_window() {
    WindowDefinition w;
    w.label = kMainWindowLabel;
    w.page = QString::fromUtf8(kMainWindowPage);
    w.title = QString::fromUtf8(kMainWindowTitle);
    w.inner_size = QSize(520, 780);
    w.min_inner_size = QSize(460, 600);
    w.centred = true;
    // On a small or scaled screen its buttons stay reachable.
    w.fit_to_screen = true;
    w.visible = false;  // its page shows it when no calendar is configured
    w.zoom_shortcuts = false;
    return w;
}

}  // namespace

QImage application_icon() {
    // A deep copy: the image outlives nothing it refers to.
    return QImage(kIconRgba, 32, 32, 32 * 4, QImage::Format_RGBA8888).copy();
}

AppContext build_context(AssetProvider assets) {
    return AppContext{
        .product_name = kProductName,
        .version = kVersion,
        .identifier = kIdentifier,
        .windows = {settings_window()},
        .permissions = page_permissions(),
        .icon = application_icon(),
        .assets = assets,
        // Both pages are ours and light: one renderer process serves them, which saves about
        // a hundred megabytes over one renderer each.
        // WORKAROUND (Qt WebEngine 6.4 / Chromium 102): the engine's audio runs in the program's
        // own process: as a process of its own it would stay, about 19 MiB, for the rest of the
        // session after the first reminder's sound.
        .engine_arguments = {"--renderer-process-limit=1", "--disable-features=AudioServiceOutOfProcess"},
    };
}

}  // namespace orvandel
