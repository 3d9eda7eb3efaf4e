#include "framework/graphics_backend.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <chrono>

#include "framework/child_probe.h"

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

void choose_graphics_backend(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) {
        if (qgetenv("QT_QUICK_BACKEND") != "software") QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return;
    }
    const std::optional<bool> emulated = answer_in_child_process(
        [argc, argv]() mutable {
            QGuiApplication probe(argc, argv);
            return emulated_opengl();
        },
        /*on_failure=*/true, kProbeTimeout);
    if (emulated.value_or(false)) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // On X11 the toolkit loads its OpenGL integration, and with it the whole driver (for
        // llvmpipe also LLVM and its threads), as soon as a window asks about OpenGL; software
        // drawing never needs it. Other platforms ignore the variable.
        if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
    } else {
        // The engine draws with OpenGL through the toolkit's shared context.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
}

}  // namespace orvandel
