#pragma once
// App events between pages: the "event" service, whose rows let a page emit to every page or to
// one window's pages and listen or stop listening. The host emits through deliver().

#include <QPointer>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/service.h"

namespace orvandel {

class PageBridge;
class WebWindow;

class AppEvents final : public Service {
public:
    std::string name() const override { return "event"; }
    std::vector<ServiceOperation> operations() override;

    // To the listeners of every window, or of the windows with this label.
    void deliver(const std::optional<std::string>& label, const std::string& event, const nlohmann::json& payload);
    // A window's document is gone (a new one loads, or its renderer ended): so are its listeners.
    void forget(const WebWindow* window);

private:
    struct Listener {
        QPointer<PageBridge> bridge;
        WebWindow* window;
        std::string event;
        int id;
    };

    std::vector<Listener> listeners_;
};

}  // namespace orvandel
