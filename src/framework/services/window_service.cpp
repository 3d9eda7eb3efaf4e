/*
 * Builds the window service's table of operations, turning Qt's logical coordinates into physical
 * pixels by the device pixel ratio. Three local builders share the work. on_window turns away a
 * call that has no window. step runs a WebWindow change and replies null or an error. answer
 * replies with a queried JSON value. Rows given an empty handler keep their names in the table.
 */
#include "framework/services/window_service.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cmath>
#include <functional>

#include "framework/web_window.h"

namespace orvandel {

namespace {

// Each coordinate is scaled by the ratio and rounded to nearest, halves away from zero: (10, 7) at
// ratio 1.5 gives 15 and 10.5, so (15, 11).
nlohmann::json physical_point(QPoint p, double ratio) {
    return {{"x", std::lround(p.x() * ratio)}, {"y", std::lround(p.y() * ratio)}};
}

// Same rounding as physical_point: 1366 by 768 at ratio 1.25 gives 1707.5 and 960, so 1708 by 960.
nlohmann::json physical_size(QSize s, double ratio) {
    return {{"width", std::lround(s.width() * ratio)}, {"height", std::lround(s.height() * ratio)}};
}

// A null screen gives JSON null rather than an error. Position and size use the screen's own
// ratio, and scaleFactor is that ratio unrounded.
nlohmann::json monitor(const QScreen* screen) {
    if (!screen) return nullptr;
    const double ratio = screen->devicePixelRatio();
    return {{"name", screen->name().toStdString()},
            {"position", physical_point(screen->geometry().topLeft(), ratio)},
            {"size", physical_size(screen->geometry().size(), ratio)},
            {"scaleFactor", ratio}};
}

}  // namespace

// The table is built anew on each call. The builders capture by reference only locals of this
// call, while each returned handler holds its own copies.
std::vector<ServiceOperation> WindowService::operations() {
    using Body = std::function<void(WebWindow&, const std::string& op, const Reply&)>;
    // Every operation acts on the calling page's own window.
    auto on_window = [](Body body) -> OperationHandler {
        // call.operation is passed on so that error text names the operation that was called.
        return [body](const ServiceCall& call, const Reply& reply) {
            if (!call.window) return reply(make_error("window." + call.operation + ": no window"));
            body(*call.window, call.operation, reply);
        };
    };
    // change points to a WebWindow member returning Result<void>, so show, hide and set_focus
    // share one body.
    auto step = [&](Result<void> (WebWindow::*change)()) {
        return on_window([change](WebWindow& w, const std::string& op, const Reply& reply) {
            // Success replies JSON null; failure replies an error such as "window.show: " followed
            // by the reason.
            Result<void> r = (w.*change)();
            if (r)
                reply(nlohmann::json(nullptr));
            else
                reply(make_error("window." + op + ": " + r.error()));
        });
    };
    // Queries cannot fail here: whatever JSON the query returns is the reply.
    auto answer = [&](std::function<nlohmann::json(WebWindow&)> query) {
        return on_window([query](WebWindow& w, const std::string&, const Reply& reply) { reply(query(w)); });
    };
    // The factor from the window's logical units to physical pixels, used by the four position and
    // size queries.
    const auto ratio = [](WebWindow& w) { return w.devicePixelRatioF(); };
    return {
        {"show", step(&WebWindow::show_window)},
        {"hide", step(&WebWindow::hide_window)},
        {"set_focus", step(&WebWindow::set_focus)},
        {"toggle_maximize", {}},
        {"title", answer([](WebWindow& w) { return nlohmann::json(w.windowTitle().toStdString()); })},
        {"theme", answer([](WebWindow&) { return nlohmann::json(nullptr); })},
        {"scale_factor", answer([](WebWindow& w) { return nlohmann::json(w.scale_factor()); })},
        {"inner_position", answer([=](WebWindow& w) { return physical_point(w.geometry().topLeft(), ratio(w)); })},
        {"outer_position", answer([=](WebWindow& w) { return physical_point(w.frameGeometry().topLeft(), ratio(w)); })},
        {"inner_size", answer([=](WebWindow& w) { return physical_size(w.size(), ratio(w)); })},
        {"outer_size", answer([=](WebWindow& w) { return physical_size(w.frameGeometry().size(), ratio(w)); })},
        {"current_monitor", answer([](WebWindow& w) { return monitor(w.screen()); })},
        {"primary_monitor", answer([](WebWindow&) { return monitor(QGuiApplication::primaryScreen()); })},
        {"available_monitors", answer([](WebWindow&) {
             nlohmann::json list = nlohmann::json::array();
             // The order follows QGuiApplication::screens(); with no screens the reply is an empty
             // array.
             for (const QScreen* s : QGuiApplication::screens()) list.push_back(monitor(s));
             return list;
         })},
        {"monitor_from_point", {}},
        {"cursor_position", answer([](WebWindow&) {
             // The global logical position is scaled by the ratio of the screen under it, or by
             // 1.0 when no screen holds the point.
             const QPoint p = QCursor::pos();
             const QScreen* s = QGuiApplication::screenAt(p);
             return physical_point(p, s ? s->devicePixelRatio() : 1.0);
         })},
        {"list_windows", {}},
        {"is_visible", answer([](WebWindow& w) { return nlohmann::json(w.isVisible()); })},
        {"is_focused", answer([](WebWindow& w) { return nlohmann::json(w.isActiveWindow()); })},
        {"is_maximized", answer([](WebWindow& w) { return nlohmann::json(w.isMaximized()); })},
        {"is_minimized", answer([](WebWindow& w) { return nlohmann::json(w.isMinimized()); })},
        {"is_fullscreen", answer([](WebWindow& w) { return nlohmann::json(w.isFullScreen()); })},
        {"is_resizable", answer([](WebWindow& w) { return nlohmann::json(w.definition().resizable); })},
        {"is_maximizable", answer([](WebWindow& w) { return nlohmann::json(w.definition().decorations); })},
        {"is_minimizable", answer([](WebWindow& w) { return nlohmann::json(w.definition().decorations); })},
        {"is_closable", answer([](WebWindow& w) { return nlohmann::json(w.definition().decorations); })},
        {"is_decorated", answer([](WebWindow& w) { return nlohmann::json(w.definition().decorations); })},
        {"is_enabled", answer([](WebWindow& w) { return nlohmann::json(w.isEnabled()); })},
        {"is_always_on_top", answer([](WebWindow& w) { return nlohmann::json(w.definition().always_on_top); })},
        {"activity_name", {}},
        {"scene_identifier", {}},
    };
}

}  // namespace orvandel
