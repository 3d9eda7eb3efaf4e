/*
 * AppBuilder collects services, shared state, one command handler, one setup hook and any number
 * of window-event handlers; build() picks the display platform, gives the toolkit a fixed argument
 * list, creates the QApplication, moves the builder's parts into a new Application and starts
 * every service, then installs the asset scheme and bridge script on the default profile.
 * Environment variables are set only while the toolkit or engine reads them, then restored. run()
 * creates the context's windows and calls the setup hook from inside the event loop, and stops the
 * services once after it ends. Pages reach the host through dispatch_command and
 * dispatch_service_call.
 */
#include "framework/application.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <exception>
#include <iostream>

#include "framework/app_events.h"
#include "framework/app_page.h"
#include "framework/asset_scheme.h"
#include "framework/bridge_script.h"
#include "framework/display_choice.h"
#include "framework/engine_flags.h"
#include "framework/graphics_backend.h"
#include "framework/internal_origin.h"
#include "framework/main_thread.h"
#include "framework/page_recovery.h"
#include "framework/permissions.h"
#include "framework/platform/display_platform.h"
#include "framework/scoped_environment.h"
#include "framework/tray_icon.h"
#include "framework/web_window.h"

namespace orvandel {

// Services start in registration order, after the app events service that build() puts first.
AppBuilder& AppBuilder::service(std::unique_ptr<Service> service) {
    services_.push_back(std::move(service));
    return *this;
}

// A later call replaces the earlier handler; only one command handler exists.
AppBuilder& AppBuilder::on_command(CommandHandler handler) {
    command_handler_ = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::on_setup(SetupHook hook) {
    setup_hook_ = std::move(hook);
    return *this;
}

// Handlers accumulate; dispatch_window_event calls all of them in this order.
AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
    window_event_handlers_.push_back(std::move(handler));
    return *this;
}

Result<std::unique_ptr<Application>> AppBuilder::build(AppContext context, int argc, char** argv) {
    // The toolkit aborts where it finds no display; and on a Wayland session it would pick
    // Wayland, where the overlay cannot stay on top, although the session's X server is there.
    const DisplayChoice display = choose_display_platform();
    // A display failure ends the build before any toolkit object exists.
    if (!display.failure.empty()) return make_error(display.failure);
    if (!display.note.empty()) std::cerr << display.note << std::endl;
    // Read once, by the QApplication; the programs this one starts later get the user's own.
    ScopedEnvironment platform = display.platform ? ScopedEnvironment("QT_QPA_PLATFORM",
                                                                      QByteArray::fromStdString(*display.platform))
                                                  : ScopedEnvironment();

    // Qt requires custom schemes to be registered before the QApplication is created.
    register_internal_scheme();

    std::unique_ptr<Application> app(new Application());
    app->context_ = std::make_unique<AppContext>(std::move(context));
    // The program reads no option of its own, and the toolkit and the engine take none from
    // whoever starts it (a "-reverse" or a "--remote-debugging-port" would change or open up the
    // running copy): they get the program's name and the engine switches the program itself
    // adds, after "--webEngineArgs". The real arguments are kept for the hand-over.
    for (int i = 0; i < argc && argv[i]; ++i)
        app->launch_arguments_.push_back(QString::fromLocal8Bit(argv[i]).toStdString());
    // With argv {"/usr/bin/app", "-reverse"} and engine arguments {"--disable-gpu"}, the toolkit
    // gets {"/usr/bin/app", "--webEngineArgs", "--disable-gpu"}, while launch_arguments_ keeps
    // both originals; with no argv[0], the product name stands first.
    app->arguments_.push_back(argc > 0 && argv[0] ? std::string(argv[0]) : app->context_->product_name);
    if (!app->context_->engine_arguments.empty()) {
        app->arguments_.push_back("--webEngineArgs");
        for (const std::string& a : app->context_->engine_arguments) app->arguments_.push_back(a);
    }
    // Held until after the default profile exists below, since the engine reads these switches
    // when the profile is created.
    ScopedEnvironment engine_flags = merge_engine_arguments_into_environment(app->context_->engine_arguments);
    // argv_ points into the strings of arguments_, so arguments_ must not change from here on.
    for (std::string& a : app->arguments_) app->argv_.push_back(a.data());
    // The null terminator follows C convention; argc_ counts only the real entries.
    app->argv_.push_back(nullptr);
    app->argc_ = static_cast<int>(app->arguments_.size());
    ScopedEnvironment graphics = choose_graphics_backend(app->argc_, app->argv_.data());
    app->qt_app_ = std::make_unique<QApplication>(app->argc_, app->argv_.data());
    // Restored right after construction, so programs started later inherit the user's environment.
    graphics.restore();
    platform.restore();
    QApplication::setApplicationName(QString::fromStdString(app->context_->product_name));
    QApplication::setApplicationVersion(QString::fromStdString(app->context_->version));
    QApplication::setQuitOnLastWindowClosed(false);  // a tray program: hidden windows keep it alive
    // The builder's parts move into the application.
    app->state_ = std::move(state_);
    app->command_handler_ = std::move(command_handler_);
    app->setup_hook_ = std::move(setup_hook_);
    app->window_event_handlers_ = std::move(window_event_handlers_);
    // Parented to the application, so the pool goes with it.
    app->workers_ = new QThreadPool(app.get());

    // The app events service is first in services_, so it starts first; events_ stays valid
    // because services_ owns it.
    auto events = std::make_unique<AppEvents>();
    app->events_ = events.get();
    app->services_.push_back(std::move(events));
    for (auto& service : services_) app->services_.push_back(std::move(service));
    // The grant is checked against the registered services before any of them starts.
    if (Result<void> matches = check_services_against_grant(app->services_, app->context_->permissions); !matches) {
        return make_error(matches.error());
    }
    for (auto& service : app->services_) {
        Result<StartOutcome> started = service->start(*app);
        // The error names its service, as "name: message".
        if (!started) return make_error(service->name() + ": " + started.error());
        if (started.value() == StartOutcome::ExitNow) {
            for (auto& s : app->services_) s->stop();
            // An empty pointer without an error tells the caller to exit with code 0.
            return std::unique_ptr<Application>();
        }
    }

    // create_window passes this profile to every WebWindow, so every page gets the scheme handler
    // and the script installed here.
    app->profile_ = QWebEngineProfile::defaultProfile();  // the engine has read its switches
    engine_flags.restore();
    app->profile_->installUrlSchemeHandler(kInternalScheme,
                                           new AssetSchemeHandler(app->context_->assets, app->workers_, app.get()));
    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("orvandel-bridge"));
    bridge.setSourceCode(bridge_script());
    // Injected at document creation into the main world, so the page's own scripts find the
    // bridge; subframes get none.
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridge.setWorldId(QWebEngineScript::MainWorld);
    bridge.setRunsOnSubFrames(false);
    app->profile_->scripts()->insert(bridge);
    return app;
}

// Without these clears, members would be destroyed in reverse declaration order, trays before
// windows; this makes the windows go first.
Application::~Application() {
    windows_.clear();
    trays_.clear();
}

// Linear search; create_window keeps labels unique, so at most one window matches.
WebWindow* Application::window(std::string_view label) const {
    for (const auto& w : windows_) {
        if (w->label() == label) return w.get();
    }
    return nullptr;
}

Result<WebWindow*> Application::create_window(const WindowDefinition& definition) {
    // Both checks run before any window is built.
    if (definition.label.empty()) return make_error("a window needs a label");
    if (window(definition.label)) return make_error("a window labelled " + definition.label + " already exists");
    auto created = std::make_unique<WebWindow>(*this, definition, profile_);
    WebWindow* w = created.get();
    // A new document starts without listeners.
    auto forget_listeners = [this, w] { events_->forget(w); };
    // Bound to the initial page; the connection below rebinds each replacement page.
    connect(w->page(), &QWebEnginePage::loadStarted, this, forget_listeners);
    connect(w, &WebWindow::page_replaced, this, [this, forget_listeners](AppPage* page) {
        forget_listeners();
        connect(page, &QWebEnginePage::loadStarted, this, forget_listeners);
    });
    // A page whose renderer ends comes back by itself; until then its listeners are gone too.
    auto* recovery = new PageRecovery(*w);
    connect(recovery, &PageRecovery::page_lost, this, forget_listeners);
    windows_.push_back(std::move(created));
    if (definition.visible) {
        Result<void> shown = w->show_window();
        if (!shown) return make_error(shown.error());
    }
    return w;
}

// Always succeeds; windows without this label receive nothing.
Result<void> Application::emit_event_to(const std::string& label, const std::string& event,
                                        const nlohmann::json& payload) {
    events_->deliver(label, event, payload);
    return {};
}

Result<void> Application::add_tray_icon(const TrayIconDefinition& definition) {
    if (definition.icon.isNull()) return make_error("tray icon " + definition.id + " has no image");
    trays_.push_back(std::make_unique<TrayIcon>(*this, definition));
    // The icon is kept even without a system tray; has_tray_ records only whether one existed when
    // it was added.
    if (system_tray_available()) has_tray_ = true;
    return {};
}

// Checked live on each call, since the tray may appear or vanish after start-up.
bool Application::tray_holds_icon() const {
    if (!system_tray_available()) return false;
    for (const auto& tray : trays_) {
        if (tray->native() && tray->native()->isVisible()) return true;
    }
    return false;
}

void Application::request_exit(int code) {
    exit_code_ = code;
    // QApplication::exit does nothing while no event loop runs.
    if (qt_app_) qt_app_->exit(code);
}

void Application::fail_start(const std::string& message) {
    std::cerr << message << std::endl;
    request_exit(101);
}

int Application::run() {
    // Deferred with a zero timer so window creation and the setup hook run inside the running
    // loop, where request_exit can end it.
    QTimer::singleShot(0, this, [this] {
        for (const WindowDefinition& definition : context_->windows) {
            Result<WebWindow*> created = create_window(definition);
            // The first failed window ends the loop; later windows and the setup hook are skipped.
            if (!created) {
                std::cerr << "error while creating window " << definition.label << ": " << created.error() << "\n";
                request_exit(101);
                return;
            }
        }
        if (setup_hook_) {
            Result<void> setup = setup_hook_(*this);
            if (!setup) {
                std::cerr << "Failed to setup app: error encountered during setup hook: " << setup.error() << std::endl;
                request_exit(101);
            }
        }
    });
    const int code = qt_app_->exec();
    close_main_loop();
    // stopped_ makes sure the services are stopped only once.
    if (!stopped_) {
        stopped_ = true;
        for (auto& service : services_) service->stop();
    }
    return code;
}

void Application::dispatch_command(std::string name, nlohmann::json arguments, Reply reply) {
    const CommandCall call{std::move(name), std::move(arguments)};
    bool taken = false;
    try {
        // With no handler set, or when the handler returns false, the call gets "Command save not
        // found" for a command named save; a handler that took the call answers it itself.
        taken = command_handler_ && command_handler_(call, reply, *this);
    } catch (const std::exception&) {
        // The exception's own text never reaches the page.
        reply(make_error("Command " + call.name + " failed"));
        return;
    }
    if (!taken) reply(make_error("Command " + call.name + " not found"));
}

void Application::dispatch_service_call(WebWindow& window, const std::string& page_origin, const std::string& service,
                                        const std::string& operation, nlohmann::json arguments, Reply respond) {
    // Permission is checked, using the window label and page origin against the internal origin,
    // before any service is looked up.
    Result<void> allowed = check_service_call(context_->permissions, service, operation, window.label(), page_origin,
                                              kInternalOrigin);
    if (!allowed) {
        respond(make_error(allowed.error()));
        return;
    }
    try {
        for (auto& s : services_) {
            if (s->name() == service) {
                s->call(ServiceCall{operation, std::move(arguments), &window}, respond);
                return;
            }
        }
        // The start made sure every granted service is registered, so this answers only calls
        // the grant has refused above; it stays so that every call gets its one answer.
        respond(make_error(service + "." + operation + " is not available"));
    } catch (const std::exception&) {
        // No exception may reach the event loop; the texts of the services never carry values.
        respond(make_error(service + "." + operation + " failed"));
    }
}

void Application::dispatch_window_event(WebWindow& window, WindowEvent& event) {
    // Each handler gets the same mutable event, so later handlers see changes made by earlier
    // ones.
    for (const auto& handler : window_event_handlers_) handler(*this, window, event);
}

}  // namespace orvandel
