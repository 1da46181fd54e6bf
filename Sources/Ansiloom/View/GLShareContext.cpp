#include "Ansiloom/View/GLShareContext.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace ansiloom::view {

namespace {

QOpenGLContext* deferred = nullptr;

// A start-up routine of the application object: the ones added later run
// first, so this one runs ahead of the web engine's, which creates the
// context when none is in place, and the toolkit's own creation after them
// finds one too.
void installDeferred() {
    if (qt_gl_global_share_context()) return;
    deferred = new QOpenGLContext;
    qt_gl_set_global_share_context(deferred);
}

}  // namespace

void GLShareContext::deferCreation() { qAddPreRoutine(installDeferred); }

QOpenGLContext* GLShareContext::ensureCreated() {
    if (deferred && !deferred->isValid()) {
        deferred->setFormat(QSurfaceFormat::defaultFormat());
        deferred->create();
    }
    return qt_gl_global_share_context();
}

}  // namespace ansiloom::view
