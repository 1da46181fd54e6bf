#include "Ansiloom/View/GLTerminalSurface.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QPointer>
#include <QScreen>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Ansiloom/Render/RenderDebugLog.h"
#include "Ansiloom/View/CaretView.h"
#include "Ansiloom/View/GLShareContext.h"
#include "Ansiloom/View/TerminalView.h"

namespace ansiloom::view {

using render::GLRenderError;
using render::GLSwapChain;
using render::GLTerminalRenderer;

namespace {

QSurfaceFormat coreFormat() {
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setAlphaBufferSize(8);
    return format;
}

}  // namespace

namespace {

struct ProbeResult {
    std::optional<GLRenderError> error;
    std::string description;
};

ProbeResult probeOnce() {
    render::Signpost probing("GL.Probe");
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return {GLRenderError(GLRenderError::Kind::deviceUnavailable), {}};
    QOpenGLContext context;
    context.setFormat(coreFormat());
    // In the views' share group (when the application has one), the
    // programs the probe links are the ones the first view uses.
    context.setShareContext(GLShareContext::ensureCreated());
    QOffscreenSurface surface;
    surface.setFormat(coreFormat());
    surface.create();
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface))
        return {GLRenderError(GLRenderError::Kind::deviceUnavailable), {}};
    ProbeResult result;
    try {
        // The whole set-up, shaders included, so that a failure shows here.
        GLTerminalRenderer renderer(context, nullptr);
        result.description = renderer.rendererName() + " " + renderer.versionName();
    } catch (const GLRenderError& e) {
        result.error = e;
    }
    context.doneCurrent();
    return result;
}

}  // namespace

std::optional<GLRenderError> probeOpenGL(std::string* description) {
    // The platform and its driver stay what they are for the process; a
    // probe costs a context and seven programs (most of a second on a
    // software rasteriser), so every view after the first reuses it.
    static const ProbeResult result = probeOnce();
    if (description) *description = result.description;
    return result.error;
}

std::optional<std::string> openGLRendererName() {
    static const std::optional<std::string> name = []() -> std::optional<std::string> {
        render::Signpost probing("GL.RendererName");
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return std::nullopt;
        QOpenGLContext context;
        context.setFormat(coreFormat());
        QOffscreenSurface surface;
        surface.setFormat(coreFormat());
        surface.create();
        if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) return std::nullopt;
        const QSurfaceFormat format = context.format();
        const bool core33 = !context.isOpenGLES() &&
                            (format.majorVersion() > 3 || (format.majorVersion() == 3 && format.minorVersion() >= 3));
        auto* gl = core33 ? QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(&context) : nullptr;
        const auto* text = gl ? reinterpret_cast<const char*>(gl->glGetString(GL_RENDERER)) : nullptr;
        std::optional<std::string> result;
        if (gl) result = std::string(text ? text : "");
        context.doneCurrent();
        return result;
    }();
    return name;
}

// Everything the render thread owns; made and dropped on its queue.
struct GLTerminalSurface::Thread {
    std::shared_ptr<render::RenderScheduler> scheduler;
    std::shared_ptr<RenderDamage> damage;
    std::unique_ptr<QOffscreenSurface> offscreen;  // main thread
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<GLTerminalRenderer> renderer;
    std::unique_ptr<GLSwapChain> chain;
    std::atomic<int> width{0}, height{0};
    std::atomic<double> scale{1};
    std::shared_ptr<const render::CursorBlink> blink;
    std::string error;
    // Render thread only: a completion watch is queued.
    bool watching = false;
};

namespace {

// How long one watch waits on the GPU before letting queued frames run, and
// how many watches follow a frame before the display ticks take over.
constexpr std::uint64_t completionSliceNs = 2'000'000;
constexpr int completionSlices = 50;

}  // namespace

// After a submit, on the render queue: a frame's completion (its present
// into the chain, the widget's update) follows the GPU's finish instead of
// waiting for the next display tick to poll, which cost up to a refresh
// period per frame. Waits in short slices so frames queued meanwhile run.
void GLTerminalSurface::watchCompletions(const std::shared_ptr<Thread>& t, int slicesLeft) {
    if (!t->renderer || !t->renderer->hasPendingFrames() || slicesLeft <= 0) {
        t->watching = false;
        return;
    }
    t->renderer->waitForCompletion(completionSliceNs);
    if (!t->renderer->hasPendingFrames()) {
        t->watching = false;
        return;
    }
    t->scheduler->queue().post([t, slicesLeft] { watchCompletions(t, slicesLeft - 1); });
}

GLTerminalSurface::GLTerminalSurface(TerminalView& view, bool renderThread)
    : QOpenGLWidget(&view), view_(view), source_(view), renderThread_(renderThread) {
    GLShareContext::ensureCreated();  // the widget's context is made in its share group
    setFormat(coreFormat());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(view.rect());
    // Focus decides whether the cursor is drawn and blinks.
    view.installEventFilter(this);
    // The last two steps of a render-thread frame, beside the scheduler's:
    // the window composed with it and swapped.
    connect(this, &QOpenGLWidget::frameSwapped, this, [this] {
        if (thread_) thread_->scheduler->trace("swapped");
    });
    pollTimer_.setSingleShot(true);
    pollTimer_.setInterval(2);
    connect(&pollTimer_, &QTimer::timeout, this, [this] {
        if (!renderer_) return;
        makeCurrent();
        renderer_->pollCompletions();
        const bool more = renderer_->hasPendingFrames();
        doneCurrent();
        if (more) pollSoon();
    });
}

GLTerminalSurface::~GLTerminalSurface() {
    tearDownRenderThread();
    if (renderer_ || scaled_) {
        makeCurrent();
        renderer_.reset();
        scaled_.reset();
        doneCurrent();
    }
}

void GLTerminalSurface::pollSoon() {
    if (!pollTimer_.isActive()) pollTimer_.start();
}

void GLTerminalSurface::fail(const std::string& description) {
    if (failed_) return;
    failed_ = true;
    std::fprintf(stderr, "Ansiloom: OpenGL renderer rebind failed; falling back to QPainter: %s\n",
                 description.c_str());
    render::RenderDebugLog::write("render: rebind failed pane=" + paneNumber() + " -> QPainter: " + description);
    Q_EMIT failed(QString::fromStdString(description));
}

void GLTerminalSurface::contextGoing() {
    // A new window means a new context: free what lives in the old one
    // while it can still be made current; the CPU copies stay.
    tearDownRenderThread();
    if (renderer_ || scaled_) {
        makeCurrent();
        if (renderer_) renderer_->releaseGLObjects();
        scaled_.reset();
        doneCurrent();
    }
}

void GLTerminalSurface::initializeGL() {
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &GLTerminalSurface::contextGoing,
            Qt::DirectConnection);
    if (renderThread_) {
        setUpRenderThread();
        return;
    }
    try {
        if (renderer_)
            renderer_->attach(*context());
        else
            renderer_ = std::make_unique<GLTerminalRenderer>(*context(), &source_);
        // A frame refused while one was on the GPU is drawn when it ends.
        renderer_->requestRedrawFromCompletion = [this] { update(); };
        renderer_->requestBlinkDisplay = [this] { update(); };
    } catch (const GLRenderError& e) {
        renderer_.reset();
        fail(e.description());
    }
}

void GLTerminalSurface::setUpRenderThread() {
    tearDownRenderThread();
    auto t = std::make_shared<Thread>();
    t->offscreen = std::make_unique<QOffscreenSurface>();
    t->offscreen->setFormat(context()->format());
    t->offscreen->create();
    t->scheduler = render::RenderScheduler::make("terminal-render");
    // The host outlives the view's surfaces; the damage is borrowed.
    t->damage = std::shared_ptr<RenderDamage>(std::shared_ptr<RenderDamage>(), &view_.host().renderDamage());
    const double scale = view_.glRenderingScaleFactor();
    t->scale = scale;
    t->width = static_cast<int>(width() * scale);
    t->height = static_cast<int>(height() * scale);

    // The context is made on the render thread and shares with ours; ours
    // must not be current meanwhile.
    QOpenGLContext* share = context();
    doneCurrent();
    t->scheduler->queue().post([t, share, source = &source_] {
        t->context = std::make_unique<QOpenGLContext>();
        t->context->setFormat(share->format());
        t->context->setShareContext(share);
        if (!t->context->create() || !t->context->makeCurrent(t->offscreen.get())) {
            t->error = GLRenderError(GLRenderError::Kind::deviceUnavailable).description();
            t->context.reset();
            return;
        }
        try {
            t->renderer = std::make_unique<GLTerminalRenderer>(*t->context, source);
            t->chain = std::make_unique<GLSwapChain>(t->renderer->functions());
        } catch (const GLRenderError& e) {
            t->error = e.description();
        }
    });
    t->scheduler->queue().drain();
    makeCurrent();
    if (!t->error.empty()) {
        thread_ = t;
        tearDownRenderThread();
        fail(t->error);
        return;
    }

    QPointer<GLTerminalSurface> self(this);
    std::weak_ptr<render::RenderScheduler> weakScheduler = t->scheduler;
    t->scheduler->poll = [t] {
        if (t->renderer) t->renderer->pollCompletions();
    };
    t->scheduler->frameBody = [t, weakScheduler, self, counter = &frames_] {
        if (!t->renderer) return false;
        t->chain->resize(t->width, t->height);
        const bool submitted = t->renderer->renderFrame(*t->chain, t->scale, *t->damage,
                                                        [weakScheduler, self, counter, damage = t->damage] {
                                                            counter->fetch_add(1);
                                                            QMetaObject::invokeMethod(
                                                                qApp,
                                                                [self] {
                                                                    if (self) self->update();
                                                                },
                                                                Qt::QueuedConnection);
                                                            if (auto s = weakScheduler.lock()) {
                                                                s->frameCompleted();
                                                                // A frame refused a drawable while this one was out
                                                                // draws now, not at the next tick.
                                                                s->kick(damage, "afterComplete");
                                                            }
                                                        });
        if (submitted && !t->watching) {
            t->watching = true;
            t->scheduler->queue().post([t] { watchCompletions(t, completionSlices); });
        }
        return submitted;
    };
    // Read on the display ticker's thread: the blink state outlives the renderer.
    t->blink = t->renderer->cursorBlink();
    t->scheduler->extraNeedsFrame = [blink = t->blink] { return blink->needsFrame(); };
    t->renderer->requestRedrawFromCompletion = [damage = t->damage] { damage->bump("enableRenderThreadSurface"); };
    t->damage->setOnBump([weakScheduler, damage = t->damage](std::string_view reason) {
        if (auto s = weakScheduler.lock()) s->kick(damage, reason);
    });
    thread_ = t;
    if (!isVisible()) t->scheduler->setPaused(true);
    t->damage->requestFull();
    t->damage->bump("enableRenderThreadSurface");
    if (isVisible()) showEvent(nullptr);
}

void GLTerminalSurface::tearDownRenderThread() {
    auto t = std::move(thread_);
    if (!t) return;
    render::DisplayLinkHub::shared().unsubscribe(t.get());
    t->scheduler->setPaused(true);
    t->damage->setOnBump(nullptr);
    // Behind the last queued frame, on the thread that owns the context.
    t->scheduler->queue().post([t] {
        if (t->context && t->offscreen) t->context->makeCurrent(t->offscreen.get());
        // The renderer first: its last completions still present into the chain.
        t->renderer.reset();
        t->chain.reset();
        if (t->context) t->context->doneCurrent();
        t->context.reset();
    });
    t->scheduler->queue().drain();
    t->scheduler->frameBody = nullptr;
    t->scheduler->poll = nullptr;
}

bool GLTerminalSurface::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate: {
            // After the view has taken the change in.
            QPointer<GLTerminalSurface> self(this);
            QMetaObject::invokeMethod(
                this,
                [self] {
                    if (!self) return;
                    self->view_.host().renderDamage().bump("focus");
                    self->update();
                },
                Qt::QueuedConnection);
            break;
        }
        default: break;
    }
    return QOpenGLWidget::eventFilter(watched, event);
}

namespace {

std::string rectText(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

std::string flag(bool on) { return on ? "true" : "false"; }

std::string decimal(double value) { return QString::number(value, 'g', 6).toStdString(); }

}  // namespace

std::string GLTerminalSurface::paneNumber() const {
    return std::to_string(reinterpret_cast<std::uintptr_t>(&view_) & 0xFFFF);
}

void GLTerminalSurface::showEvent(QShowEvent* event) {
    if (event) QOpenGLWidget::showEvent(event);
    watchWindowVisibility();
    if (!thread_) return;
    if (render::RenderDebugLog::active())
        render::RenderDebugLog::write("render: attach pane=" + paneNumber() +
                                      " paused=" + flag(thread_->scheduler->isPaused()) +
                                      " surfaceContents=" + flag(frames_.load() > 0) +
                                      " device=" + flag(thread_->context && thread_->context->isValid()));
    thread_->scheduler->setPaused(false);
    auto& hub = render::DisplayLinkHub::shared();
    const double rate = screen() ? screen()->refreshRate() : 60;
    hub.setRefreshRateSource([rate] { return rate; });
    std::weak_ptr<render::RenderScheduler> weak = thread_->scheduler;
    hub.subscribe(thread_.get(), [weak, damage = thread_->damage] {
        if (auto s = weak.lock()) s->tick(damage);
    });
    // What the paused thread last drew may be stale: a whole frame now, and
    // again once the window has laid the view out.
    forceFullFrame("attach");
    QPointer<GLTerminalSurface> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->isVisible()) self->forceFullFrame("attach");
        },
        Qt::QueuedConnection);
}

void GLTerminalSurface::hideEvent(QHideEvent* event) {
    QOpenGLWidget::hideEvent(event);
    // Nothing blinks unseen; the next shown frame starts it again.
    if (renderer_) renderer_->updateCursorBlinkTimer(false);
    if (!thread_) return;
    if (render::RenderDebugLog::active()) render::RenderDebugLog::write("render: detach pause pane=" + paneNumber());
    render::DisplayLinkHub::shared().unsubscribe(thread_.get());
    thread_->scheduler->setPaused(true);
}

void GLTerminalSurface::forceFullFrame(std::string_view reason) {
    if (!thread_) return;
    thread_->damage->requestFull();
    thread_->damage->bump(reason);
}

void GLTerminalSurface::watchWindowVisibility() {
    QWindow* window = this->window() ? this->window()->windowHandle() : nullptr;
    if (window == watchedWindow_) return;
    disconnect(visibilityConnection_);
    watchedWindow_ = window;
    if (!window) return;
    // A window shown again after it was minimised or covered: its render
    // thread may have kept drawing into a surface no one saw.
    visibilityConnection_ = connect(window, &QWindow::visibilityChanged, this, [this](QWindow::Visibility v) {
        if (v == QWindow::Hidden || v == QWindow::Minimized || !thread_ || !isVisible()) return;
        if (render::RenderDebugLog::active())
            render::RenderDebugLog::write("render: occlusion visible -> requestFull pane=" + paneNumber());
        forceFullFrame("occlusion");
    });
}

bool liveResizeThrottleFrom(const char* value) {
    if (!value) return true;
    const std::string_view v(value);
    return v != "0" && v != "false" && v != "FALSE";
}

bool liveResizeThrottleEnabled() {
    static const bool enabled = liveResizeThrottleFrom(std::getenv("ANSILOOM_GL_LIVE_RESIZE_THROTTLE"));
    return enabled;
}

void GLTerminalSurface::resizeEvent(QResizeEvent* event) {
    QOpenGLWidget::resizeEvent(event);
    // The main-thread renderer draws each size at once only when asked:
    // by default the sizes of a drag coalesce into the next paint.
    if (renderer_ && !liveResizeThrottleEnabled() && isVisible()) repaint();
}

std::optional<render::ThumbnailRows> GLTerminalSurface::renderThreadRows() {
    if (!thread_ || thread_->scheduler->isPaused()) return std::nullopt;
    return source_.latestThumbnailRows();
}

void GLTerminalSurface::setOpaque(bool opaque) {
    if (opaque == opaque_) return;
    opaque_ = opaque;
    update();
}

void GLTerminalSurface::finishOntoWidget(QOpenGLFunctions_3_3_Core& gl) {
    if (!opaque_) return;
    // Whatever the background's alpha, the window sees an opaque surface.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    gl.glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    gl.glClearColor(0, 0, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void GLTerminalSurface::paintGL() {
    const double dpr = devicePixelRatioF();
    const double scale = view_.glRenderingScaleFactor();
    const int w = static_cast<int>(width() * dpr), h = static_cast<int>(height() * dpr);
    const int sw = static_cast<int>(width() * scale), sh = static_cast<int>(height() * scale);
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context());
    if (!gl) return;
    if (renderer_) {
        if (sw == w && sh == h) {
            scaled_.reset();
            renderer_->draw({defaultFramebufferObject(), w, h}, scale);
        } else {
            // A scale of its own: drawn at that size, then stretched onto
            // the widget.
            if (!scaled_ || scaled_->size() != QSize(sw, sh))
                scaled_ = std::make_unique<QOpenGLFramebufferObject>(QSize(sw, sh));
            renderer_->draw({scaled_->handle(), sw, sh}, scale);
            gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, scaled_->handle());
            gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, defaultFramebufferObject());
            gl->glBlitFramebuffer(0, 0, sw, sh, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        }
        finishOntoWidget(*gl);
        renderer_->updateCursorBlinkTimer(isVisible() && renderer_->cursorShouldBlink());
        ++frames_;
        if (renderer_->hasPendingFrames()) pollSoon();
        return;
    }
    if (!thread_ || !thread_->chain) {
        gl->glClearColor(0, 0, 0, 0);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    if (thread_->width != sw || thread_->height != sh || thread_->scale != scale) {
        thread_->width = sw;
        thread_->height = sh;
        thread_->scale = scale;
        thread_->damage->requestFull();
        thread_->damage->epoch.fetchAdd(1);
        thread_->damage->bump("syncRenderThreadSurfaceGeometry()");
    }
    const auto shown = thread_->chain->beginDisplay();
    const render::Float4 bg = render::colorToSIMD(view_.screenBackground());
    gl->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    gl->glClearColor(bg.r * bg.a, bg.g * bg.a, bg.b * bg.a, bg.a);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    if (!shown.texture) {
        finishOntoWidget(*gl);
        return;
    }
    GLuint read = 0;
    gl->glGenFramebuffers(1, &read);
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    gl->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, shown.texture, 0);
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, defaultFramebufferObject());
    // The drawable's extent in widget pixels (an older frame may be of
    // another size until the next one lands).
    const int dw = static_cast<int>(shown.width * dpr / scale), dh = static_cast<int>(shown.height * dpr / scale);
    gl->glBlitFramebuffer(0, 0, shown.width, shown.height, 0, 0, dw, dh, GL_COLOR_BUFFER_BIT,
                          dw == shown.width && dh == shown.height ? GL_NEAREST : GL_LINEAR);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    gl->glDeleteFramebuffers(1, &read);
    finishOntoWidget(*gl);
    GLsync fence = gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl->glFlush();
    thread_->chain->endDisplay(shown.index, fence);
    thread_->scheduler->trace("shown");
}

std::map<std::string, std::string> GLTerminalSurface::surfaceDiagnostics() const {
    const double scale = view_.glRenderingScaleFactor();
    const QRect drawable(QPoint(0, 0),
                         QSize(static_cast<int>(width() * scale), static_cast<int>(height() * scale)));
    const QWidget* top = window();
    return {
        {"frame", rectText(geometry())},
        // The drawing surface itself, in pixels.
        {"layerFrame", rectText(drawable)},
        {"superlayer", flag(parentWidget() != nullptr)},
        {"layerHidden", flag(isHidden())},
        {"viewHidden", flag(!isVisible())},
        // A child widget has no opacity of its own; translucency is the
        // opaque flag's business.
        {"opacity", "1"},
        {"hasContents", flag(frames_.load() > 0)},
        {"inWindow", flag(top && top != this && top->windowHandle() != nullptr)},
        {"contentsScale", decimal(scale)},
        {"device", flag(context() && context()->isValid())},
    };
}

std::map<std::string, std::string> GLTerminalSurface::diagnostics() const {
    std::map<std::string, std::string> out;
    if (!thread_) {
        out["active"] = "false";
        return out;
    }
    const auto s = thread_->scheduler->stats();
    out["active"] = "true";
    out["paused"] = flag(thread_->scheduler->isPaused());
    out["focus"] = flag(view_.hasFocusForCaret());
    out["tracksFocus"] = flag(view_.caretView() && view_.caretView()->tracksFocus());
    out["blinkActive"] = flag(thread_->blink && thread_->blink->active());
    out["ticks"] = std::to_string(s.ticks);
    out["enqueued"] = std::to_string(s.enqueued);
    out["skippedNoNeed"] = std::to_string(s.skippedNoNeed);
    out["skippedEnqueued"] = std::to_string(s.skippedEnqueued);
    out["skippedInFlight"] = std::to_string(s.skippedInFlight);
    out["submitted"] = std::to_string(s.submitted);
    out["notSubmitted"] = std::to_string(s.notSubmitted);
    out["kicks"] = std::to_string(s.kicks);
    out["lastSkip"] = thread_->renderer ? thread_->renderer->lastFrameSkipReason() : "";
    out["lastDrawableWaitNs"] = std::to_string(thread_->renderer ? thread_->renderer->lastNextDrawableWaitNs() : 0);
    out["drawableSize"] = std::to_string(thread_->width.load()) + "x" + std::to_string(thread_->height.load());
    out["viewBounds"] = rectText(view_.rect());
    out["damage"] = std::to_string(thread_->damage->seq.load());
    out["submittedDamage"] = std::to_string(thread_->damage->lastSubmitted.load());
    out["presentedDamage"] = std::to_string(thread_->damage->lastPresented.load());
    // The trace as compact JSON: [{"ev":…,"ns":…}, …], oldest first.
    QJsonArray trace;
    for (const auto& e : thread_->scheduler->traceDump())
        trace.append(QJsonObject{{"ev", QString::fromStdString(e.ev)}, {"ns", static_cast<qint64>(e.ns)}});
    out["trace"] = QJsonDocument(trace).toJson(QJsonDocument::Compact).toStdString();
    for (auto& [key, value] : surfaceDiagnostics()) out["surface." + key] = value;
    int index = -1, count = 0;
    for (QObject* child : view_.children()) {
        if (!child->isWidgetType()) continue;
        if (child == this) index = count;
        ++count;
    }
    out["surfaceIndex"] = std::to_string(index);
    out["subviewCount"] = std::to_string(count);
    return out;
}

}  // namespace ansiloom::view
