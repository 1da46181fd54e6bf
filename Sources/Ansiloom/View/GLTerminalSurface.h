#pragma once
// The OpenGL drawing surface of a terminal view: a QOpenGLWidget child that
// covers the view below its caret, drawing either on the main thread
// (paintGL builds and encodes the frame) or from a render thread paced by
// the display (paintGL shows the newest finished frame). No native child
// window, so the application's overlays stay above it.

#include <QOffscreenSurface>
#include <QOpenGLFramebufferObject>
#include <QOpenGLWidget>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Ansiloom/Render/GLTerminalRenderer.h"
#include "Ansiloom/Render/RenderScheduler.h"
#include "Ansiloom/View/TerminalViewRenderSource.h"

class QOpenGLFunctions_3_3_Core;

namespace ansiloom::view {

class TerminalView;

// Whether a 3.3 core context can be had here, checked with a context on an
// offscreen surface (never a widget: one on a platform without GL takes
// the process down). Nothing when it can; else the error. `description`
// gets "<GL_RENDERER> <GL_VERSION>" when it can. Probed once per process
// (main thread).
std::optional<render::GLRenderError> probeOpenGL(std::string* description = nullptr);

// GL_RENDERER of a 3.3 core context on an offscreen surface, nothing when
// none can be had (offscreen and minimal platforms are not tried). Cheaper
// than probeOpenGL: no programs are linked. Once per process (main thread).
std::optional<std::string> openGLRendererName();

// Whether the main-thread surface lets the sizes of a window resize coalesce
// into its next paint: true unless ANSILOOM_GL_LIVE_RESIZE_THROTTLE is "0",
// "false" or "FALSE" (then each size is drawn at once). Read once.
bool liveResizeThrottleEnabled();
// The rule on the variable's value (none: unset).
bool liveResizeThrottleFrom(const char* value);

class GLTerminalSurface final : public QOpenGLWidget {
    Q_OBJECT
public:
    GLTerminalSurface(TerminalView& view, bool renderThread);
    ~GLTerminalSurface() override;

    bool usesRenderThread() const { return renderThread_; }
    // Alpha forced to 1 on the widget when opaque.
    void setOpaque(bool opaque);
    bool isOpaque() const { return opaque_; }
    // The main-thread renderer (none on the render thread or after a failure).
    render::GLTerminalRenderer* mainThreadRenderer() const { return renderer_.get(); }
    int frames() const { return frames_.load(); }
    // The rows the render thread last published, while it runs unpaused
    // (a paused thread's copy falls behind the terminal).
    std::optional<render::ThumbnailRows> renderThreadRows();
    // Render-thread state for diagnostics ("active" false on the main thread).
    std::map<std::string, std::string> diagnostics() const;
    // The surface's own state (keys "frame", "layerFrame", "superlayer",
    // "layerHidden", "viewHidden", "opacity", "hasContents", "inWindow",
    // "contentsScale", "device"); the view reports them prefixed "surface.".
    std::map<std::string, std::string> surfaceDiagnostics() const;

Q_SIGNALS:
    // GL cannot go on (construction after a new context failed): the view
    // returns to QPainter drawing.
    void failed(const QString& description);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void initializeGL() override;
    void paintGL() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Thread;
    static void watchCompletions(const std::shared_ptr<Thread>& t, int slicesLeft);
    void fail(const std::string& description);
    void setUpRenderThread();
    void tearDownRenderThread();
    void contextGoing();
    void pollSoon();
    void finishOntoWidget(QOpenGLFunctions_3_3_Core& gl);
    // The render thread draws a whole frame next.
    void forceFullFrame(std::string_view reason);
    void watchWindowVisibility();
    // The view as render log lines name it.
    std::string paneNumber() const;

    TerminalView& view_;
    TerminalViewRenderSource source_;
    bool renderThread_;
    std::unique_ptr<render::GLTerminalRenderer> renderer_;  // main-thread drawing
    std::shared_ptr<Thread> thread_;                         // render-thread drawing
    QTimer pollTimer_;
    std::atomic<int> frames_{0};
    bool failed_ = false;
    bool opaque_ = true;
    // The main-thread frame when the drawing scale is not the widget's.
    std::unique_ptr<QOpenGLFramebufferObject> scaled_;
    QPointer<QWindow> watchedWindow_;
    QMetaObject::Connection visibilityConnection_;
};

}  // namespace ansiloom::view
