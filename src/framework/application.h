#pragma once
// Our small desktop web-view framework: labelled windows with pages from the asset table, host
// commands, platform services behind page permissions, app events, state for command
// handlers, a start-up hook, window-event handlers, a tray icon and an exit with a code.

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app_context.h"
#include "framework/command_call.h"
#include "framework/result.h"
#include "framework/service.h"

class QApplication;
class QThreadPool;
class QWebEngineProfile;

namespace orvandel {

class AppEvents;
class TrayIcon;
class WebWindow;
struct WindowEvent;
struct TrayIconDefinition;

class Application;

// Whether the handler took the call; a call it took is answered once through the Reply.
using CommandHandler = std::function<bool(const CommandCall&, const Reply&, Application&)>;
using SetupHook = std::function<Result<void>(Application&)>;
using WindowEventHandler = std::function<void(Application&, WebWindow&, WindowEvent&)>;

// State handed to command handlers, keyed by type.
class StateRegistry {
public:
    template <class T>
    void manage(std::shared_ptr<T> value) {
        values_[typeid(T)] = std::move(value);
    }
    template <class T>
    std::shared_ptr<T> get() const {
        auto it = values_.find(typeid(T));
        return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

private:
    std::map<std::type_index, std::shared_ptr<void>> values_;
};

class AppBuilder {
public:
    AppBuilder& service(std::unique_ptr<Service> service);
    template <class T>
    AppBuilder& manage(std::shared_ptr<T> value) {
        state_.manage(std::move(value));
        return *this;
    }
    AppBuilder& on_command(CommandHandler handler);
    AppBuilder& on_setup(SetupHook hook);
    AppBuilder& on_window_event(WindowEventHandler handler);

    // Creates the application and starts the services in registration order. An empty pointer
    // with no error means a service asked to end the process now (exit code 0).
    Result<std::unique_ptr<Application>> build(AppContext context, int argc, char** argv);

private:
    friend class Application;
    std::vector<std::unique_ptr<Service>> services_;
    StateRegistry state_;
    CommandHandler command_handler_;
    SetupHook setup_hook_;
    std::vector<WindowEventHandler> window_event_handlers_;
};

class Application : public QObject {
    Q_OBJECT
public:
    ~Application() override;

    const AppContext& context() const { return *context_; }
    const StateRegistry& state() const { return state_; }
    QThreadPool* workers() const { return workers_; }
    // The command-line arguments the process was started with (the toolkit never sees them).
    const std::vector<std::string>& launch_arguments() const { return launch_arguments_; }

    WebWindow* window(std::string_view label) const;
    Result<WebWindow*> create_window(const WindowDefinition& definition);

    // App events to the pages of the windows with one label.
    Result<void> emit_event_to(const std::string& label, const std::string& event, const nlohmann::json& payload);

    Result<void> add_tray_icon(const TrayIconDefinition& definition);
    // Whether a tray icon was added while the desktop offered a system tray to show it in.
    bool has_tray() const { return has_tray_; }
    // Whether a system tray holds one of the program's icons now: a panel's tray may come up
    // after the program, or go.
    bool tray_holds_icon() const;

    // Ends the event loop; the process then exits with this code after the services' exit work.
    void request_exit(int code);
    // A fatal start-up error: the message goes to stderr and the process ends with code 101.
    void fail_start(const std::string& message);

    // Runs the event loop: creates the context's windows, calls the start-up hook, then
    // delivers events until an exit request. Returns the exit code.
    int run();

    // Entry points for the page bridge and windows.
    void dispatch_command(std::string name, nlohmann::json arguments, Reply reply);
    void dispatch_service_call(WebWindow& window, const std::string& page_origin, const std::string& service,
                               const std::string& operation, nlohmann::json arguments, Reply respond);
    void dispatch_window_event(WebWindow& window, WindowEvent& event);

private:
    friend class AppBuilder;
    Application() = default;

    std::unique_ptr<AppContext> context_;
    StateRegistry state_;
    std::vector<std::unique_ptr<Service>> services_;  // the app events first
    AppEvents* events_ = nullptr;
    CommandHandler command_handler_;
    SetupHook setup_hook_;
    std::vector<WindowEventHandler> window_event_handlers_;
    std::vector<std::string> launch_arguments_;
    std::vector<std::string> arguments_;  // what QApplication gets; it keeps pointers into these
    std::vector<char*> argv_;
    int argc_ = 0;
    std::unique_ptr<QApplication> qt_app_;
    QThreadPool* workers_ = nullptr;
    QWebEngineProfile* profile_ = nullptr;
    std::vector<std::unique_ptr<WebWindow>> windows_;
    std::vector<std::unique_ptr<TrayIcon>> trays_;
    int exit_code_ = 0;
    bool has_tray_ = false;
    bool stopped_ = false;
};

}  // namespace orvandel
