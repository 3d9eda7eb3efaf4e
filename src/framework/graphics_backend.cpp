#include "framework/graphics_backend.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <chrono>

#include "framework/platform/child_probe.h"

namespace orvandel {

namespace {

constexpr std::chrono::milliseconds kProbeTimeout{5000};

bool emulated_opengl() {
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) return true;
    const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const QByteArray name = QByteArray(renderer ? renderer : "").toLower();
    context.doneCurrent();
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "swiftshader", "software rasterizer"}) {
        if (name.contains(software)) return true;
    }
    return false;
}

}  // namespace

ScopedEnvironment choose_graphics_backend(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) {
        if (qgetenv("QT_QUICK_BACKEND") != "software") QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return {};
    }
    const std::optional<bool> emulated = answer_in_child_process(
        [argc, argv]() mutable {
            QGuiApplication probe(argc, argv);
            return emulated_opengl();
        },
        /*on_failure=*/true, kProbeTimeout);
    if (emulated.value_or(false)) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // WORKAROUND (Qt WebEngine 6.4): the engine makes a shared OpenGL context while the
        // QApplication is built, whatever the drawing; on X11 that loads the whole driver (for
        // llvmpipe also LLVM and its threads). Without an OpenGL integration, read once at that
        // moment, the context is simply not made. Other platforms ignore the variable.
        if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
            return ScopedEnvironment("QT_XCB_GL_INTEGRATION", "none");
        return {};
    }
    // The engine draws with OpenGL through the toolkit's shared context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return {};
}

}  // namespace orvandel
