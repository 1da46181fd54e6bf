// Switching a terminal view between QPainter and OpenGL drawing.
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdio>

#include "Ansiloom/View/GLTerminalSurface.h"
#include "Ansiloom/View/TerminalView.h"

namespace ansiloom::view {

void TerminalView::setUseGL(bool enabled) {
    if (enabled == (glSurface_ != nullptr)) return;
    if (!enabled) {
        // The member is cleared before the delete, so code that runs during destruction already
        // sees no surface.
        GLTerminalSurface* surface = std::exchange(glSurface_, nullptr);
        delete surface;
        if (caretView_) caretView_->show();
        update();
        return;
    }
    // Probe before any GL widget exists: a widget on a platform without GL
    // does not fail politely.
    if (auto error = probeOpenGL()) throw *error;
    // A set preferRenderThread wins; renderThreadEnabled decides only when it is empty.
    const bool thread = preferRenderThread.value_or(renderThreadEnabled());
    auto* surface = new GLTerminalSurface(*this, thread);
    surface->setOpaque(surfaceIsOpaque_);
    // Placed under its siblings, so that the find bar and other child widgets stay visible over
    // it.
    surface->lower();
    // Connected before show, so a failure while the surface starts up is already heard.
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

void TerminalView::setSurfaceIsOpaque(bool opaque) {
    // Kept even without a surface, because setUseGL hands it to the next one it creates.
    surfaceIsOpaque_ = opaque;
    if (glSurface_) glSurface_->setOpaque(opaque);
}

void TerminalView::setGLScaleFactorOverride(std::optional<double> scale) {
    const bool changed = scale != glScaleFactorOverride_;
    glScaleFactorOverride_ = scale;
    // An unchanged value or a missing surface needs no redraw; the stored override still counts
    // for later calls of glRenderingScaleFactor.
    if (!changed || !glSurface_) return;
    host().renderDamage().requestFull();
    host().renderDamage().bump("glScaleFactorOverride");
    glSurface_->update();
}

// The override comes first, then the window once it has a native handle, then the primary screen.
// The result is at least 1, so an override of 0.5 also gives 1.
double TerminalView::glRenderingScaleFactor() const {
    double scale = 1;
    if (glScaleFactorOverride_)
        scale = *glScaleFactorOverride_;
    else if (const QWidget* top = window(); top && top->windowHandle())
        scale = top->devicePixelRatioF();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        scale = screen->devicePixelRatio();
    return std::max(scale, 1.0);
}

// Returns 1 for a widget above the surface, 0 for one below, and -1 when there is no answer: no
// surface, a null widget, one that is not a direct child, or the surface itself.
int TerminalView::layerAboveGLSurface(const QWidget* widget) const {
    if (!glSurface_ || !widget || widget->parentWidget() != this) return -1;
    // Qt stacks siblings in the order of the children list, later above.
    int surfaceAt = -1, widgetAt = -1, index = 0;
    // The list can hold children that are not widgets. They are counted too, which does no harm
    // because only the order of the two indexes matters.
    for (const QObject* child : children()) {
        if (child == glSurface_) surfaceAt = index;
        if (child == widget) widgetAt = index;
        ++index;
    }
    if (surfaceAt < 0 || widgetAt < 0 || surfaceAt == widgetAt) return -1;
    return widgetAt > surfaceAt ? 1 : 0;
}

// Empty while QPainter draws, so callers need another source for the rows then.
std::optional<render::ThumbnailRows> TerminalView::lockFreeThumbnailRows() const {
    return glSurface_ ? glSurface_->renderThreadRows() : std::nullopt;
}

// The two ways of drawing keep separate counts, so the number can jump, even downwards, when
// setUseGL switches.
int TerminalView::framesDrawn() const { return glSurface_ ? glSurface_->frames() : paintedFrames_; }

}  // namespace ansiloom::view
