#include "framework/services/window_service.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cmath>

#include "framework/web_window.h"

namespace orvandel {

namespace {

nlohmann::json physical_point(QPoint p, double ratio) {
    return {{"x", std::lround(p.x() * ratio)}, {"y", std::lround(p.y() * ratio)}};
}

nlohmann::json physical_size(QSize s, double ratio) {
    return {{"width", std::lround(s.width() * ratio)}, {"height", std::lround(s.height() * ratio)}};
}

nlohmann::json monitor(const QScreen* screen) {
    if (!screen) return nullptr;
    const double ratio = screen->devicePixelRatio();
    return {{"name", screen->name().toStdString()},
            {"position", physical_point(screen->geometry().topLeft(), ratio)},
            {"size", physical_size(screen->geometry().size(), ratio)},
            {"scaleFactor", ratio}};
}

}  // namespace

void WindowService::call(const ServiceCall& call, const Reply& reply) {
    WebWindow* w = call.window;
    if (!w) {
        reply(make_error("window." + call.operation + ": no window"));
        return;
    }
    const std::string& op = call.operation;
    const double ratio = w->devicePixelRatioF();
    auto done = [&](Result<void> r) {
        if (r) reply(nlohmann::json(nullptr));
        else reply(make_error("window." + op + ": " + r.error()));
    };

    if (op == "show") return done(w->show_window());
    if (op == "hide") return done(w->hide_window());
    if (op == "set_focus") return done(w->set_focus());
    if (op == "title") return reply(nlohmann::json(w->windowTitle().toStdString()));
    if (op == "scale_factor") return reply(nlohmann::json(w->scale_factor()));
    if (op == "inner_position") return reply(physical_point(w->geometry().topLeft(), ratio));
    if (op == "outer_position") return reply(physical_point(w->frameGeometry().topLeft(), ratio));
    if (op == "inner_size") return reply(physical_size(w->size(), ratio));
    if (op == "outer_size") return reply(physical_size(w->frameGeometry().size(), ratio));
    if (op == "is_visible") return reply(nlohmann::json(w->isVisible()));
    if (op == "is_focused") return reply(nlohmann::json(w->isActiveWindow()));
    if (op == "is_maximized") return reply(nlohmann::json(w->isMaximized()));
    if (op == "is_minimized") return reply(nlohmann::json(w->isMinimized()));
    if (op == "is_fullscreen") return reply(nlohmann::json(w->isFullScreen()));
    if (op == "is_resizable") return reply(nlohmann::json(w->definition().resizable));
    if (op == "is_maximizable" || op == "is_minimizable" || op == "is_closable") {
        return reply(nlohmann::json(w->definition().decorations));
    }
    if (op == "is_decorated") return reply(nlohmann::json(w->definition().decorations));
    if (op == "is_enabled") return reply(nlohmann::json(w->isEnabled()));
    if (op == "is_always_on_top") return reply(nlohmann::json(w->definition().always_on_top));
    if (op == "theme") return reply(nlohmann::json(nullptr));
    if (op == "current_monitor") return reply(monitor(w->screen()));
    if (op == "primary_monitor") return reply(monitor(QGuiApplication::primaryScreen()));
    if (op == "available_monitors") {
        nlohmann::json list = nlohmann::json::array();
        for (const QScreen* s : QGuiApplication::screens()) list.push_back(monitor(s));
        return reply(list);
    }
    if (op == "cursor_position") {
        const QPoint p = QCursor::pos();
        const QScreen* s = QGuiApplication::screenAt(p);
        return reply(physical_point(p, s ? s->devicePixelRatio() : 1.0));
    }
    reply(make_error("window." + op + " is not available"));
}

}  // namespace orvandel
