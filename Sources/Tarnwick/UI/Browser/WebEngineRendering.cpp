/*
 * Settles once whether web views draw in software or with OpenGL, and prepares what that choice
 * needs. chooseRendering() has to run before prepareProfile(), which reads the stored result and
 * would otherwise take the OpenGL path.
 */
#include "Tarnwick/UI/Browser/WebEngineRendering.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

#include "Ansiloom/View/GLShareContext.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Panes/RendererChoice.h"

namespace tarnwick::webengine {

namespace {

bool softwareChosen = false;

}  // namespace

void chooseRendering() {
    // The static initialiser runs its body on the first call only. The graphics API and the
    // Chromium flags must be set before Qt Quick and the web engine start, as later changes have
    // no effect.
    static const bool chosen = [] {
        const panes::WebRendering rendering = panes::chooseWebRendering(
            panes::gpuDevicePresent(), qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").toStdString());
        softwareChosen = rendering.software;
        if (softwareChosen) {
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray::fromStdString(rendering.chromiumFlags));
        }
        TWDebugLog::log(std::string("web panes: draw with ") +
                        (rendering.software ? "the software scene graph (no GPU device)" : "OpenGL"));
        return true;
    }();
    (void)chosen;
}

void prepareProfile() {
    if (!softwareChosen) ansiloom::view::GLShareContext::ensureCreated();
}

}  // namespace tarnwick::webengine
