#include "framework/graphics_backend.h"

#include <QByteArray>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace orvandel {

namespace {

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

void choose_graphics_backend() {
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) return;
    if (emulated_opengl()) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

}  // namespace orvandel
