#include "app/run.h"

#include <QThread>

#include <exception>
#include <iostream>
#include <memory>
#include <optional>

#include "app/handlers.h"
#include "app/program_services.h"
#include "app/setup_app.h"
#include "commands/fetch_ical.h"
#include "commands/handle_command.h"
#include "config/program_config.h"
#include "framework/application.h"
#include "overlay/overlay_state.h"
#include "overlay/qt_overlay_window_ops.h"

#include <QThreadPool>

namespace orvandel {

namespace {

constexpr unsigned kContextThreadStack = 8 * 1024 * 1024;

AppContext context_thread_body(AssetProvider assets) { return build_context(assets); }

bool route_command(const CommandCall& call, const Reply& reply, Application& app, DownloadLoop& downloads) {
    QtOverlayWindowOps overlay(app);
    QThreadPool* workers = app.workers();
    CommandEnvironment env{
        .state = app.state().get<OverlayState>(),
        .overlay = &overlay,
        .run_on_worker = [workers](std::function<void()> task) { workers->start(std::move(task)); },
        .fetch_ical = [&downloads](const nlohmann::json& arguments,
                                   Reply answer) { fetch_ical(downloads, arguments, std::move(answer)); },
    };
    return handle_command(call, reply, env);
}

}  // namespace

int run(int argc, char** argv) {
    // Shared by the command handlers and the cursor watcher.
    auto state = std::make_shared<OverlayState>();
    // The downloads' own thread; started once the application is built (the graphics probe
    // forks while the process has one thread) and ended before the application, whose workers
    // take its answers. No command can arrive before the event loop runs.
    std::unique_ptr<DownloadLoop> downloads;

    AppBuilder builder;
    for (auto& service : program_services(handle_second_instance)) builder.service(std::move(service));
    builder.manage(state);
    builder.on_command([&downloads](const CommandCall& call, const Reply& reply, Application& app) {
        return route_command(call, reply, app, *downloads);
    });
    builder.on_setup([state](Application& app) { return setup_app(app, state); });
    builder.on_window_event(handle_main_window_event);

    // The context is built on a thread of its own with a fixed 8 MiB stack, so that the stack
    // its build may use is the same on every platform, not the main thread's, whose size the
    // system chooses (1 MiB on Windows). It needs far less today; the fixed stack keeps a larger
    // context (more windows, a larger grant) from failing on one platform only. The thread has
    // ended before the application is built, so the graphics probe still forks while the
    // process has one thread. Any failure there ends the start with code 101.
    std::optional<AppContext> context;
    std::string context_failure;
    bool body_ran = false;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        body_ran = true;
        try {
            context = context_thread_body(AssetProvider(embedded_assets()));
        } catch (const std::exception& e) {
            context_failure = e.what();
        }
    }));
    thread->setObjectName(QStringLiteral("build-app-context"));
    thread->setStackSize(kContextThreadStack);
    thread->start();
    thread->wait();
    if (!body_ran) {
        std::cerr << "unable to create thread with 8MiB stack: the system refused to start the thread" << std::endl;
        return 101;
    }
    if (!context_failure.empty()) {
        std::cerr << context_failure << "\nthe generated application context failed during its creation" << std::endl;
        return 101;
    }
    if (!context) {
        std::cerr << "threads should not terminate unexpectedly" << std::endl;
        return 101;
    }

    // A second copy hands over to the first and ends here with an empty application.
    Result<std::unique_ptr<Application>> built = builder.build(std::move(*context), argc, argv);
    if (!built) {
        std::cerr << "error while running the application: " << built.error() << std::endl;
        return 101;
    }
    std::unique_ptr<Application> app = std::move(built.value());
    if (!app) return 0;
    downloads = std::make_unique<DownloadLoop>();

    // Until "Esci" (or closing the settings window when there is no tray).
    const int code = app->run();
    downloads.reset();
    return code;
}

}  // namespace orvandel
