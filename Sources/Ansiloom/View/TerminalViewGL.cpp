// Switching a terminal view between QPainter and OpenGL drawing.
#include <cstdio>

#include "Ansiloom/View/GLTerminalSurface.h"
#include "Ansiloom/View/TerminalView.h"

namespace ansiloom::view {

void TerminalView::setUseGL(bool enabled) {
    if (enabled == (glSurface_ != nullptr)) return;
    if (!enabled) {
        GLTerminalSurface* surface = std::exchange(glSurface_, nullptr);
        delete surface;
        if (caretView_) caretView_->show();
        update();
        return;
    }
    // Probe before any GL widget exists: a widget on a platform without GL
    // does not fail politely.
    if (auto error = probeOpenGL()) throw *error;
    const bool thread = preferRenderThread.value_or(renderThreadEnabled());
    auto* surface = new GLTerminalSurface(*this, thread);
    surface->lower();
    connect(surface, &GLTerminalSurface::failed, this, [this](const QString&) {
        // Later, not inside the surface's own GL call.
        QMetaObject::invokeMethod(this, [this] { setUseGL(false); }, Qt::QueuedConnection);
    });
    glSurface_ = surface;
    surface->setGeometry(rect());
    surface->show();
    // The renderer draws the cursor.
    if (caretView_) caretView_->hide();
    host().renderDamage().requestFull();
    host().renderDamage().bump("setUseGL");
    surface->update();
}

bool TerminalView::usesRenderThread() const { return glSurface_ && glSurface_->usesRenderThread(); }

std::map<std::string, std::string> TerminalView::renderThreadDiagnostics() const {
    if (!glSurface_) return {{"active", "false"}};
    return glSurface_->diagnostics();
}

int TerminalView::framesDrawn() const { return glSurface_ ? glSurface_->frames() : paintedFrames_; }

}  // namespace ansiloom::view
