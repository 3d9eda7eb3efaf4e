#include "framework/web_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "framework/app_page.h"
#include "framework/application.h"
#include "framework/bridge_script.h"
#include "framework/every_desktop.h"
#include "framework/hidden_view_frames.h"
#include "framework/internal_origin.h"
#include "framework/page_bridge.h"
#include "framework/window_hints.h"
#include "framework/window_stacking.h"

namespace orvandel {

namespace {

Qt::WindowFlags flags_for(const WindowDefinition& d) {
    Qt::WindowFlags flags = Qt::Window;
    if (!d.decorations) flags |= Qt::FramelessWindowHint;
    if (d.always_on_top) flags |= Qt::WindowStaysOnTopHint;
    // Where the window manager cannot keep it on top, the compositor stacks an unmanaged window
    // above all the others.
    if (d.always_on_top && !window_manager_keeps_above()) flags |= Qt::X11BypassWindowManagerHint;
    if (d.skip_taskbar) flags |= Qt::Tool;
    if (!d.focus) flags |= Qt::WindowDoesNotAcceptFocus;
    if (!d.shadow) flags |= Qt::NoDropShadowWindowHint;
    return flags;
}

}  // namespace

WebWindow::WebWindow(Application& app, const WindowDefinition& definition, QWebEngineProfile* profile)
    : QWidget(nullptr, flags_for(definition)), app_(app), definition_(definition) {
    setWindowTitle(definition.title);
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (!definition.focus) setAttribute(Qt::WA_ShowWithoutActivating);
    if (definition.transparent) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    page_ = make_page(profile);

    view_ = new QWebEngineView(this);
    view_->setPage(page_);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    // The drawing widget changes with each renderer, also when a lost page is replaced.
    auto* hidden_frames = new HiddenViewFrames(*this, *view_);
    connect(page_, &QWebEnginePage::loadFinished, hidden_frames, &HiddenViewFrames::attach);
    connect(this, &WebWindow::page_replaced, hidden_frames, [hidden_frames](AppPage* page) {
        connect(page, &QWebEnginePage::loadFinished, hidden_frames, &HiddenViewFrames::attach);
    });
    if (definition.transparent) {
        view_->setAttribute(Qt::WA_TranslucentBackground);
        view_->setStyleSheet(QStringLiteral("background: transparent"));
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    resize(definition.inner_size);
    if (definition.min_inner_size) setMinimumSize(*definition.min_inner_size);
    if (!definition.resizable) setFixedSize(definition.inner_size);
    if (definition.centred) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            // A window taller than the screen keeps its title bar reachable at the top.
            const QRect area = screen->availableGeometry();
            const QPoint corner = area.center() - QPoint(width() / 2, height() / 2);
            move(corner.x(), std::max(area.top(), corner.y()));
        }
    }

    page_->load(app_page_url(definition.page));
}

WebWindow::~WebWindow() = default;

AppPage* WebWindow::make_page(QWebEngineProfile* profile) {
    auto* page = new AppPage(profile, this);
    if (definition_.transparent) page->setBackgroundColor(Qt::transparent);
    if (definition_.autoplay_without_gesture) {
        page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    }
    page->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, definition_.focus);

    // Each page has a bridge of its own, so that no answer meant for an earlier page reaches it.
    bridge_ = new PageBridge(app_, *this);
    bridge_->setParent(page);
    auto* channel = new QWebChannel(page);
    channel->registerObject(QString::fromLatin1(kBridgeObjectName), bridge_);
    page->setWebChannel(channel);

    if (!definition_.zoom_shortcuts) {
        // Wheel events reach the engine's render widget, which exists only once a page loads.
        connect(page, &QWebEnginePage::loadFinished, this, [this] {
            if (QWidget* render = view_->focusProxy()) render->installEventFilter(this);
        });
    }
    return page;
}

AppPage* WebWindow::replace_page() {
    AppPage* old = page_;
    page_ = make_page(old->profile());
    view_->setPage(page_);
    old->disconnect(this);
    old->deleteLater();
    emit page_replaced(page_);
    return page_;
}

Result<void> WebWindow::show_window() {
    if (definition_.skip_taskbar) keep_out_of_taskbar(*this);
    if (definition_.every_desktop) keep_on_every_desktop(*this);
    const bool was_hidden = !isVisible();
    if (isMinimized()) showNormal();
    if (definition_.fit_to_screen && was_hidden) {
        fit_to_screen();
        // The window manager's frame is known only once the window is on screen: fit again then.
        if (!windowHandle()) create();
        watch_native_window();
        fit_pending_ = true;
    }
    show();
    if (click_through_ && was_hidden) remake_input_shape_when_exposed();
    return {};
}

void WebWindow::watch_native_window() {
    QWindow* handle = windowHandle();
    if (!handle || watching_native_window_) return;
    handle->installEventFilter(this);
    watching_native_window_ = true;
}

void WebWindow::remake_input_shape_when_exposed() {
    if (!windowHandle()) return;
    watch_native_window();
    input_shape_pending_ = true;
}

void WebWindow::fit_to_screen() {
    QScreen* s = screen();
    if (!s) s = QGuiApplication::primaryScreen();
    if (!s) return;
    const QRect area = s->availableGeometry();
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    // At a fractional scale the frame's physical pixels round to whole logical ones either way.
    const int rounding = devicePixelRatioF() == std::floor(devicePixelRatioF()) ? 0 : 1;
    const QSize room(std::max(1, area.width() - frame.left() - frame.right() - rounding),
                     std::max(1, area.height() - frame.top() - frame.bottom() - rounding));
    if (definition_.min_inner_size) setMinimumSize(definition_.min_inner_size->boundedTo(room));
    const QSize fitted = size().boundedTo(room);
    if (fitted != size()) resize(fitted);
    // The whole frame inside the area, moved no further than needed (move places the frame).
    const QRect outer = geometry().marginsAdded(frame);
    const int x = std::clamp(outer.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width()));
    const int y = std::clamp(outer.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()));
    if (x != outer.x() || y != outer.y()) move(x, y);
}

Result<void> WebWindow::hide_window() {
    hide();
    return {};
}

Result<void> WebWindow::set_focus() {
    if (!isVisible()) return make_error("window is not visible");
    raise();
    activateWindow();
    if (QWindow* handle = windowHandle()) handle->requestActivate();
    view_->setFocus();
    return {};
}

double WebWindow::scale_factor() const { return devicePixelRatioF() * (page_ ? page_->zoomFactor() : 1.0); }

QPoint WebWindow::physical_outer_position() const {
    const double ratio = devicePixelRatioF();
    const QPoint p = frameGeometry().topLeft();
    return QPoint(static_cast<int>(std::lround(p.x() * ratio)), static_cast<int>(std::lround(p.y() * ratio)));
}

Result<void> WebWindow::set_physical_position(int x, int y) {
    const double ratio = devicePixelRatioF();
    move(static_cast<int>(std::lround(x / ratio)), static_cast<int>(std::lround(y / ratio)));
    return {};
}

Result<void> WebWindow::set_physical_size(unsigned width, unsigned height) {
    const double ratio = devicePixelRatioF();
    const QSize size(static_cast<int>(std::lround(width / ratio)), static_cast<int>(std::lround(height / ratio)));
    if (!definition_.resizable)
        setFixedSize(size);
    else
        resize(size);
    return {};
}

Result<void> WebWindow::set_click_through(bool on) {
    // The flag toggles in place on the native window; setting it through the widget would
    // re-create and hide the window.
    if (!windowHandle()) create();
    QWindow* handle = windowHandle();
    if (!handle) return make_error("window has no native handle");
    if (click_through_ == on && handle->flags().testFlag(Qt::WindowTransparentForInput) == on) return {};
    handle->setFlag(Qt::WindowTransparentForInput, on);
    click_through_ = on;
    if (on && !handle->isExposed()) remake_input_shape_when_exposed();
    return {};
}

void WebWindow::closeEvent(QCloseEvent* event) {
    WindowEvent window_event{WindowEvent::Kind::CloseRequested};
    app_.dispatch_window_event(*this, window_event);
    if (window_event.close_prevented)
        event->ignore();
    else
        event->accept();
}

bool WebWindow::eventFilter(QObject* watched, QEvent* event) {
    // WORKAROUND: a window manager that frames a window on mapping (openbox) reads its input
    // shape only from changes made after it took the window, so an input shape made before
    // that leaves the frame taking every click of an invisible window. Once the window is on
    // screen the manager has it: make the shape again.
    if (watched == windowHandle() && event->type() == QEvent::Expose && fit_pending_ && windowHandle()->isExposed()) {
        fit_pending_ = false;
        QTimer::singleShot(0, this, [this] {
            if (isVisible()) fit_to_screen();
        });
    }
    if (watched == windowHandle() && event->type() == QEvent::Expose && input_shape_pending_ &&
        windowHandle()->isExposed()) {
        input_shape_pending_ = false;
        QTimer::singleShot(0, this, [this] {
            QWindow* handle = windowHandle();
            if (!handle || !click_through_) return;
            handle->setFlag(Qt::WindowTransparentForInput, false);
            handle->setFlag(Qt::WindowTransparentForInput, true);
        });
    }
    // No page zoom by Ctrl + wheel: the pages have fixed layouts.
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvandel
