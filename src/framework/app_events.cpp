/*
 * Routes page events between windows. operations() builds the emit, emit_to, listen and unlisten
 * handlers, each of which first needs a string "event" argument. listeners_ holds entries keyed by
 * window and id. deliver serialises the payload once and sends it to every listener of that event,
 * optionally only in windows with a given label. forget drops all of a window's entries.
 */
#include "framework/app_events.h"

#include <QString>

#include <functional>

#include "framework/page_bridge.h"
#include "framework/web_window.h"

namespace orvandel {

namespace {

// Gives the string under key only when arguments is an object and that value is a string; a number
// or null there counts as missing.
std::optional<std::string> text(const nlohmann::json& arguments, const char* key) {
    if (!arguments.is_object()) return std::nullopt;
    auto it = arguments.find(key);
    if (it == arguments.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A missing payload, or arguments that are not an object, gives JSON null, so an emit without a
// payload still delivers "null".
nlohmann::json payload(const nlohmann::json& arguments) {
    if (!arguments.is_object()) return nullptr;
    auto it = arguments.find("payload");
    return it == arguments.end() ? nlohmann::json(nullptr) : *it;
}

}  // namespace

std::vector<ServiceOperation> AppEvents::operations() {
    using Body = std::function<Result<nlohmann::json>(const ServiceCall&, const std::string& event)>;
    // Every operation names its event first.
    auto with_event = [](Body body) -> OperationHandler {
        return [body](const ServiceCall& call, const Reply& reply) {
            const std::optional<std::string> event = text(call.arguments, "event");
            if (!event) return reply(make_error("event." + call.operation + ": missing event name"));
            reply(body(call, *event));
        };
    };
    // Listening again under the same id replaces the earlier listener.
    auto listening = [this, with_event](bool listen) {
        return with_event([this, listen](const ServiceCall& call, const std::string& event) -> Result<nlohmann::json> {
            const nlohmann::json& arguments = call.arguments;
            // Only an integer JSON number passes: 3.0 or "3" is rejected.
            if (!arguments.contains("id") || !arguments["id"].is_number_integer()) {
                return make_error("event." + call.operation + ": missing listener id");
            }
            const int id = arguments["id"].get<int>();
            WebWindow* window = call.window;
            std::erase_if(listeners_, [&](const Listener& l) { return l.window == window && l.id == id; });
            // A call with no window only removes entries and never adds one.
            if (listen && window) listeners_.push_back(Listener{window->bridge(), window, event, id});
            return nlohmann::json(nullptr);
        });
    };
    return {
        {"emit", with_event([this](const ServiceCall& call, const std::string& event) -> Result<nlohmann::json> {
             deliver(std::nullopt, event, payload(call.arguments));
             return nlohmann::json(nullptr);
         })},
        {"emit_to", with_event([this](const ServiceCall& call, const std::string& event) -> Result<nlohmann::json> {
             const std::optional<std::string> label = text(call.arguments, "label");
             if (!label) return make_error("event.emit_to: missing label");
             deliver(*label, event, payload(call.arguments));
             return nlohmann::json(nullptr);
         })},
        {"listen", listening(true)},
        {"unlisten", listening(false)},
    };
}

void AppEvents::deliver(const std::optional<std::string>& label, const std::string& event,
                        const nlohmann::json& payload) {
    const QString name = QString::fromStdString(event);
    // Dumped once here and shared as the same text by every target.
    const QString text = QString::fromStdString(payload.dump());
    const std::vector<Listener> targets = listeners_;  // a handler may listen or unlisten meanwhile
    for (const Listener& l : targets) {
        // A listener whose bridge tests false is skipped but stays in the list until unlisten or
        // forget.
        if (!l.bridge || l.event != event) continue;
        // emit passes no label and reaches every window; emit_to needs an exact label match.
        if (label && l.window->label() != *label) continue;
        l.bridge->deliver(l.id, name, text);
    }
}

void AppEvents::forget(const WebWindow* window) {
    // Removes every entry of that window, whatever its event or id.
    std::erase_if(listeners_, [window](const Listener& l) { return l.window == window; });
}

}  // namespace orvandel
