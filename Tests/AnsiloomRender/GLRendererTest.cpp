// The OpenGL renderer: error texts and set-up failures, the main-thread
// frame slot and its redraw request, the render-thread skip reasons and
// damage counters, rebuilding on a new context, and thumbnails drawn from
// the render thread's rows.

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QOpenGLWidget>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Ansiloom/Render/GLTerminalRenderer.h"
#include "Ansiloom/View/GLTerminalSurface.h"
#include "Ansiloom/View/TerminalThumbnail.h"
#include "Ansiloom/View/TerminalView.h"
#include "Ansiloom/View/TerminalViewRenderSource.h"
#include "Support/FixtureFiles.h"
#include "Support/HeldHostLock.h"
#include "Support/ScreenCells.h"

using namespace ansiloom;
using namespace ansiloom::render;
using ansiloom::view::TerminalView;
using ansiloom::view::TerminalViewRenderSource;

namespace {

// An offscreen OpenGL 3.3 core context that is current once built. The format and the share
// context have to be set before create(), which is when they take effect. Check ok before use,
// since creation or making it current can fail on a machine without such a driver. The destructor
// lets go of the context before the surface and the context are destroyed.
struct GLContext {
    explicit GLContext(QOpenGLContext* share = nullptr) {
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        context.setFormat(format);
        context.setShareContext(share);
        surface.setFormat(format);
        surface.create();
        ok = context.create() && context.makeCurrent(&surface);
    }
    ~GLContext() { context.doneCurrent(); }
    QOpenGLContext context;
    QOffscreenSurface surface;
    bool ok = false;
};

TerminalView::Options viewOptions() {
    TerminalView::Options o;
    o.hostMode = TerminalHost::Mode::inlineMain;
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSize(10);
    o.font = font;
    return o;
}

// A 20x5 view drawn through GL into an offscreen framebuffer.
struct Rig {
    explicit Rig(GLTerminalRenderer::Options o = {}, int columns = 20, QOpenGLContext* share = nullptr)
        : gl(share), view(nullptr, viewOptions()) {
        const QSizeF cell = *view.cellDimension();
        view.resize(static_cast<int>(std::ceil(cell.width() * columns)),
                    static_cast<int>(std::ceil(cell.height() * 5)));
        view.resizeTerminal(columns, 5);
        view.setCaretViewTracksFocus(false);
        qApp->processEvents();
        // The gate decides when the renderer may regard a frame as finished. It stays shut until
        // completeGpu opens it, so a test can keep frames in flight for as long as it needs,
        // however fast the driver is. The lambda holds this, so a Rig must stay where it was
        // built.
        o.completionGate = [this] { return gpuDone; };
        renderer = std::make_unique<GLTerminalRenderer>(gl.context, &source, o);
        auto& f = renderer->functions();
        // The target is a texture the size of the view, so drawing at scale 1 gives one pixel per
        // widget pixel and glReadPixels can fetch the picture without a window.
        f.glGenTextures(1, &texture);
        f.glBindTexture(GL_TEXTURE_2D, texture);
        f.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, view.width(), view.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                       nullptr);
        f.glGenFramebuffers(1, &framebuffer);
        f.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        f.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    }
    ~Rig() {
        // The renderer goes first, while its context, view and source still exist. Another rig's
        // context may be current by now, so this one is made current before the names are deleted:
        // they mean something else, or nothing, in another context. The functions come from the
        // context because the renderer that supplied them is gone.
        renderer.reset();
        gl.context.makeCurrent(&gl.surface);
        auto* f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(&gl.context);
        f->glDeleteFramebuffers(1, &framebuffer);
        f->glDeleteTextures(1, &texture);
    }
    FrameTarget target() { return {framebuffer, view.width(), view.height()}; }
    void feed(const std::string& text) {
        view.feed(text);
        qApp->processEvents();
    }
    void completeGpu() {
        // Waits for the real GPU work, then opens the gate for a single poll, which runs the
        // completions. The gate is shut again at once, so frames drawn afterwards count as in
        // flight until the next call.
        renderer->functions().glFinish();
        gpuDone = true;
        renderer->pollCompletions();
        gpuDone = false;
    }
    RenderDamage& damage() { return view.host().renderDamage(); }
    // Draws with this rig's context current and reads the picture back.
    std::vector<std::uint8_t> drawAndRead() {
        gl.context.makeCurrent(&gl.surface);
        damage().bump("test");
        renderer->draw(target(), 1);
        completeGpu();
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(view.width()) * view.height() * 4);
        auto& f = renderer->functions();
        // glReadPixels reads whichever framebuffer is bound, so the rig's own is bound again after
        // the draw instead of relying on what the renderer left behind.
        f.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        f.glReadPixels(0, 0, view.width(), view.height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // Members are destroyed in reverse, so the context outlives all the others. The gate reads
    // gpuDone and the renderer holds a pointer to source, which is why both are declared before
    // the renderer.
    GLContext gl;
    TerminalView view;
    TerminalViewRenderSource source{view};
    bool gpuDone = false;
    std::unique_ptr<GLTerminalRenderer> renderer;
    GLuint texture = 0, framebuffer = 0;
};

// Returns the built-in set with the text of one shader swapped. A name that matches none leaves
// the set as it was, so a misspelt one would make a failure test build successfully.
std::vector<ShaderSource> replacing(const std::string& name, const std::string& text) {
    auto shaders = builtinShaders();
    for (auto& s : shaders)
        if (s.name == name) s.text = text;
    return shaders;
}

}  // namespace

TEST(GLRenderError, DescriptionsNameOpenGL) {
    using K = GLRenderError::Kind;
    struct Case {
        K kind;
        const char* payload;
        const char* text;
    };
    // The first five kinds end with their payload, such as the shader's name or the compiler's
    // log. The last four have a fixed sentence and are given an empty payload.
    const Case cases[] = {
        {K::shaderLibraryLoadFailed, "bad", "Failed to load OpenGL library: bad"},
        {K::shaderFunctionMissing, "a, b", "OpenGL library missing required function: a, b"},
        {K::shaderSourceMissing, "x", "Failed to load OpenGL shader source: x"},
        {K::shaderCompilationFailed, "log", "Failed to compile OpenGL shader source: log"},
        {K::pipelineCreationFailed, "text/color/cell", "Failed to create OpenGL pipeline: text/color/cell"},
        {K::deviceUnavailable, "", "No OpenGL device is available."},
        {K::commandQueueUnavailable, "", "Failed to create OpenGL command queue."},
        {K::atlasUnavailable, "", "Failed to create the glyph atlas."},
        {K::samplerUnavailable, "", "Failed to create OpenGL sampler state."},
    };
    for (const Case& c : cases) EXPECT_EQ(GLRenderError(c.kind, c.payload).description(), c.text);
}

TEST(GLRenderer, ProfilingOnlyForExactlyOne) {
    for (const char* v : {"true", "01", "", "yes"}) EXPECT_FALSE(profileEnabledFromEnvironment(v)) << v;
    // getenv returns null for a variable that is not set, so null must be accepted and mean off.
    EXPECT_FALSE(profileEnabledFromEnvironment(nullptr));
    EXPECT_TRUE(profileEnabledFromEnvironment("1"));
}

TEST(GLRenderer, SetUpFailuresCarryTheirOwnError) {
    GLContext gl;
    ASSERT_TRUE(gl.ok) << "no OpenGL 3.3 core context";
    struct Case {
        const char* what;
        std::vector<ShaderSource> shaders;
        GLRenderError::Kind kind;
        std::string contains;
    };
    // Taking out one shader is enough to fail, but the expected message lists all seven required
    // functions, not just the absent one. The set is checked as a whole.
    auto missing = builtinShaders();
    std::erase_if(missing, [](const ShaderSource& s) { return s.name == "terminal_color_fragment"; });
    const Case cases[] = {
        {"compile error", replacing("terminal_text_fragment_gray", "#version 330 core\nvoid main() { nonsense; }"),
         GLRenderError::Kind::shaderCompilationFailed, "terminal_text_fragment_gray: "},
        {"missing shader", missing, GLRenderError::Kind::shaderFunctionMissing,
         "terminal_text_vertex, terminal_cell_text_vertex, terminal_text_fragment, terminal_text_fragment_gray, "
         "terminal_color_vertex, terminal_cell_color_vertex, terminal_color_fragment"},
        // No main: compiles on its own, fails to link.
        {"link error",
         replacing("terminal_color_fragment", "#version 330 core\nvec4 helper() { return vec4(1.0); }\n"),
         GLRenderError::Kind::pipelineCreationFailed, "Failed to create OpenGL pipeline: text/color/cell"},
    };
    for (const Case& c : cases) {
        GLTerminalRenderer::Options o;
        o.shaders = c.shaders;
        // Caught by hand rather than with EXPECT_THROW, because both the kind and the text are
        // checked. The source may be null here, since set-up fails before a frame could ask for
        // one.
        try {
            GLTerminalRenderer renderer(gl.context, nullptr, o);
            ADD_FAILURE() << c.what << ": built";
        } catch (const GLRenderError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.what;
            EXPECT_NE(std::string(e.what()).find(c.contains), std::string::npos) << c.what << ": " << e.what();
        }
    }
    // Not current: no device.
    gl.context.doneCurrent();
    try {
        GLTerminalRenderer renderer(gl.context, nullptr);
        ADD_FAILURE() << "built without a current context";
    } catch (const GLRenderError& e) {
        EXPECT_EQ(e.kind(), GLRenderError::Kind::deviceUnavailable);
    }
}

TEST(GLRenderer, MainThreadFrameRefusedInFlightIsRedrawnOnCompletion) {
    Rig rig;
    int redraws = 0;
    rig.renderer->requestRedrawFromCompletion = [&] { ++redraws; };
    rig.feed("hello");
    rig.renderer->draw(rig.target(), 1);
    // The first frame stays in flight because the gate is shut. The second draw is refused and
    // remembered, and completing the first clears that note and asks for one redraw. The last
    // completion asks for none, as nothing was refused in between, so the count stays at 1.
    EXPECT_TRUE(rig.renderer->hasPendingFrames());
    rig.feed(" world");
    rig.renderer->draw(rig.target(), 1);  // the first is still on the GPU
    EXPECT_TRUE(rig.renderer->pendingRedraw());
    EXPECT_EQ(redraws, 0);
    rig.completeGpu();
    EXPECT_FALSE(rig.renderer->pendingRedraw());
    EXPECT_EQ(redraws, 1);
    // The slot is free again: the next frame draws.
    rig.renderer->draw(rig.target(), 1);
    EXPECT_FALSE(rig.renderer->pendingRedraw());
    rig.completeGpu();
    EXPECT_EQ(redraws, 1);
}

TEST(GLRenderer, RenderThreadFramesRecordWhyTheyWereNotDrawn) {
    Rig rig;
    GLSwapChain chain(rig.renderer->functions());
    int completed = 0;
    auto done = [&] { ++completed; };

    // A chain without width cannot be drawn into. The frame is refused with a reason, and a full
    // frame is requested so that the change is not lost once the surface gets a size. The counter
    // is zeroed first to show that the request comes from this call.
    chain.resize(0, 300);
    rig.damage().forceFull.store(0);
    EXPECT_FALSE(rig.renderer->renderFrame(chain, 1, rig.damage(), done));
    EXPECT_EQ(rig.renderer->lastFrameSkipReason().rfind("zeroSize ", 0), 0u) << rig.renderer->lastFrameSkipReason();
    EXPECT_EQ(rig.damage().forceFull.load(), 1u);

    chain.resize(rig.view.width(), rig.view.height());
    rig.feed("abc");
    // Submitting and presenting are counted apart. lastSubmitted reaches this sequence number as
    // soon as the frame is handed over, while lastPresented follows when the GPU has finished,
    // which is also when the done callback runs.
    const auto seq = rig.damage().seq.load();
    EXPECT_TRUE(rig.renderer->renderFrame(chain, 1, rig.damage(), done));
    EXPECT_EQ(rig.renderer->lastFrameSkipReason(), "ok");
    EXPECT_EQ(rig.damage().lastSubmitted.load(), seq);
    EXPECT_NE(rig.damage().lastPresented.load(), seq);
    rig.completeGpu();
    EXPECT_EQ(rig.damage().lastPresented.load(), seq);
    EXPECT_EQ(completed, 1);
    EXPECT_NE(chain.beginDisplay().texture, 0u);
    for (int i = 0; i < 3; ++i) chain.endDisplay(i, nullptr);

    // The newest shown and two on the GPU (as many as the scheduler lets
    // out): a third frame starts while the second is still out; a fourth
    // finds no drawable.
    rig.feed("d");
    EXPECT_TRUE(rig.renderer->renderFrame(chain, 1, rig.damage(), done));
    rig.feed("e");
    EXPECT_TRUE(rig.renderer->renderFrame(chain, 1, rig.damage(), done));
    rig.feed("f");
    EXPECT_FALSE(rig.renderer->renderFrame(chain, 1, rig.damage(), done));
    EXPECT_EQ(rig.renderer->lastFrameSkipReason(), "noDrawable");
    rig.completeGpu();

    // Synchronized output holds the frame back and asks for a full one.
    rig.feed("\x1b[?2026hheld");
    // A held frame must leave lastSubmitted alone. If it moved, the damage would look handled and
    // the held output could stay off the screen. Ending synchronized output lets the next frame
    // through.
    const auto submitted = rig.damage().lastSubmitted.load();
    rig.damage().forceFull.store(0);
    EXPECT_FALSE(rig.renderer->renderFrame(chain, 1, rig.damage(), done));
    EXPECT_EQ(rig.renderer->lastFrameSkipReason(), "synchronizedOutput");
    EXPECT_EQ(rig.damage().forceFull.load(), 1u);
    EXPECT_EQ(rig.damage().lastSubmitted.load(), submitted);
    rig.feed("\x1b[?2026l");
    EXPECT_TRUE(rig.renderer->renderFrame(chain, 1, rig.damage(), done));
    rig.completeGpu();
}

TEST(GLRenderer, ANewContextRebuildsFromTheCpuCopies) {
    Rig rig;
    rig.feed("\x1b[41mred\x1b[0m text");
    rig.renderer->draw(rig.target(), 1);
    rig.completeGpu();
    EXPECT_GT(rig.renderer->mirroredTextures(), 0u);

    // The first picture is read before the objects are released, because the framebuffer it is
    // read from belongs to the first context, which is no longer current further down.
    std::vector<std::uint8_t> before(static_cast<std::size_t>(rig.view.width()) * rig.view.height() * 4);
    auto& f = rig.renderer->functions();
    f.glBindFramebuffer(GL_FRAMEBUFFER, rig.framebuffer);
    f.glReadPixels(0, 0, rig.view.width(), rig.view.height(), GL_RGBA, GL_UNSIGNED_BYTE, before.data());

    rig.renderer->releaseGLObjects();
    EXPECT_FALSE(rig.renderer->isAttached());
    EXPECT_EQ(rig.renderer->mirroredTextures(), 0u);

    GLContext other;
    ASSERT_TRUE(other.ok);
    // The new context is current since its construction and shares nothing with the first. The old
    // texture and framebuffer names are therefore useless here, and a second target is made with
    // the functions of the context just attached.
    rig.renderer->attach(other.context);
    auto& g = rig.renderer->functions();
    GLuint texture = 0, framebuffer = 0;
    g.glGenTextures(1, &texture);
    g.glBindTexture(GL_TEXTURE_2D, texture);
    g.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rig.view.width(), rig.view.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   nullptr);
    g.glGenFramebuffers(1, &framebuffer);
    g.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    g.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    rig.damage().bump("test");  // the rows are cached: the frame draws them from their CPU copies
    rig.renderer->draw({framebuffer, rig.view.width(), rig.view.height()}, 1);
    rig.completeGpu();
    std::vector<std::uint8_t> after(before.size());
    g.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    g.glReadPixels(0, 0, rig.view.width(), rig.view.height(), GL_RGBA, GL_UNSIGNED_BYTE, after.data());
    EXPECT_EQ(before, after);
    // The other context is destroyed before the rig, so the target and the renderer's objects are
    // released while it is still current. The rig then deletes its own target in the first
    // context.
    g.glDeleteFramebuffers(1, &framebuffer);
    g.glDeleteTextures(1, &texture);
    rig.renderer->releaseGLObjects();
}

TEST(GLPrograms, AreLinkedOncePerShareGroupAndOutliveTheFirstView) {
    const std::string text = "\x1b[41mred\x1b[0m \x1b[1;32mgreen\x1b[0m text";
    // The counter covers the whole process and other tests add to it, so the test compares
    // differences and takes a new starting value before each step.
    const auto linked = [] { return GLTerminalRenderer::programsLinked(); };

    std::uint64_t before = linked();
    auto first = std::make_unique<Rig>(GLTerminalRenderer::Options{}, 20);
    EXPECT_EQ(linked() - before, 7u) << "a new group links its own programs";
    // Another size, so that a viewport left over from the first view shows.
    before = linked();
    Rig second({}, 33, &first->gl.context);
    EXPECT_EQ(linked() - before, 0u) << "the group's programs are reused";
    before = linked();
    Rig alone({}, 33);
    EXPECT_EQ(linked() - before, 7u) << "a context of another group links again";
    // The two views with contexts of their own match the sharing ones in size, 20 and 33 columns.
    // They supply the pictures that the sharing views must reproduce byte for byte, and so show
    // whether uniforms or a viewport leak from one view into the other.
    Rig firstAlone({}, 20);

    for (Rig* r : {first.get(), &second, &alone, &firstAlone}) r->feed(text);
    const auto expectedFirst = firstAlone.drawAndRead();
    const auto expectedSecond = alone.drawAndRead();
    EXPECT_EQ(first->drawAndRead(), expectedFirst);
    EXPECT_EQ(second.drawAndRead(), expectedSecond);
    EXPECT_EQ(first->drawAndRead(), expectedFirst) << "drawn again after the other view";

    // The context that made the programs goes; the other keeps drawing.
    first.reset();
    for (Rig* r : {&second, &alone}) r->feed("\r\nmore");
    // Objects of a share group live as long as one of its contexts does, so destroying the first
    // context must not take the programs away from the second.
    EXPECT_EQ(second.drawAndRead(), alone.drawAndRead());
}

TEST(GLPrograms, AFailedSetIsNotKeptForTheGroup) {
    Rig rig;
    const auto broken = replacing("terminal_color_fragment", "#version 330 core\nnot glsl");
    // Two attempts, because a broken set kept after the first failure would let the second one
    // through or fail it differently. Although the group already has working programs, other
    // shader texts must be compiled and not answered with those.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        GLContext shared(&rig.gl.context);
        ASSERT_TRUE(shared.ok);
        GLTerminalRenderer::Options o;
        o.shaders = broken;
        try {
            GLTerminalRenderer renderer(shared.context, nullptr, o);
            ADD_FAILURE() << "a broken set built";
        } catch (const GLRenderError& e) {
            EXPECT_EQ(e.kind(), GLRenderError::Kind::shaderCompilationFailed);
        }
    }
    // The good set of the group is untouched by the failures.
    GLContext shared(&rig.gl.context);
    ASSERT_TRUE(shared.ok);
    const auto before = GLTerminalRenderer::programsLinked();
    // The renderer is declared after its context and so goes first, while that context is still
    // current. With the built-in shaders it finds the group's programs and links nothing.
    GLTerminalRenderer renderer(shared.context, nullptr);
    EXPECT_EQ(GLTerminalRenderer::programsLinked() - before, 0u);
}

TEST(GLRenderer, RenderThreadBlinkAsksForFramesOnlyForAVisibleBlinkingCursor) {
    struct Case {
        const char* name;
        const char* input;
        bool tracksFocus;
        bool blinks;
    };
    const Case cases[] = {
        {"blinking block", "", false, true},
        {"blinking bar", "\x1b[5 q", false, true},
        {"steady block", "\x1b[2 q", false, false},
        {"hidden", "\x1b[?25l", false, false},
        {"unfocused, caret follows focus", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double now = 10;
        GLTerminalRenderer::Options o;
        // The blink reads this variable instead of a real clock, so phases change exactly when the
        // test moves it. It is declared before the rig, whose renderer keeps a reference to it
        // until it is destroyed.
        o.blinkClock = [&now] { return now; };
        Rig rig(o);
        rig.view.setCaretViewTracksFocus(c.tracksFocus);
        GLSwapChain chain(rig.renderer->functions());
        chain.resize(rig.view.width(), rig.view.height());
        auto frame = [&] {
            rig.damage().bump("test");
            EXPECT_TRUE(rig.renderer->renderFrame(chain, 1, rig.damage(), nullptr));
            rig.completeGpu();
        };
        rig.feed(std::string("$ ") + c.input);
        frame();  // captures the cursor
        frame();  // knows what the last one showed
        EXPECT_EQ(rig.renderer->cursorBlink()->active(), c.blinks);
        // Adding 0.3 stays within the first period of 0.7 s. Another 0.5 makes 0.8 in total, which
        // is phase 1, so a visible blinking cursor now wants a frame and the others still do not.
        now += 0.3;
        EXPECT_FALSE(rig.renderer->blinkNeedsFrame()) << "same phase";
        now += 0.5;
        EXPECT_EQ(rig.renderer->blinkNeedsFrame(), c.blinks);
        frame();
        EXPECT_FALSE(rig.renderer->blinkNeedsFrame()) << "the frame took the phase";
        // Checked for the steady and hidden cursors too: the flag follows the clock alone, and
        // whether the cursor blinks at all is decided separately.
        EXPECT_FALSE(rig.renderer->builder()->cursorBlinkOn) << "odd phases hide a blinking cursor";
        chain.resize(0, 0);
    }
}

namespace {

// A shown window holding a terminal view, drawn through GL.
struct Window {
    // The view is created as a child of top and is deleted by it, so the raw pointer needs no
    // delete. A test that moves the view to another parent has to bring it back, or take over that
    // ownership.
    Window() : view(new TerminalView(&top, viewOptions())) {
        top.resize(400, 200);
        view->resize(400, 200);
    }
    // Runs the event loop for the full time even when nothing is pending, since timers and the
    // render thread may post work later. It does not tell whether a frame has arrived; tests that
    // depend on one check for it themselves.
    void settle(int ms = 200) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) qApp->processEvents(QEventLoop::AllEvents, 10);
    }
    QWidget top;
    TerminalView* view;
};

}  // namespace

TEST(GLView, ModesSwitchOnceAndFallBackCleanly) {
    Window w;
    EXPECT_EQ(w.view->renderThreadDiagnostics(), (std::map<std::string, std::string>{{"active", "false"}}));
    w.view->setUseGL(false);  // QPainter already: nothing
    EXPECT_FALSE(w.view->isUsingGLRenderer());
    EXPECT_NE(w.view->drawDebugInfo().find(" metal=false "), std::string::npos);

    w.view->preferRenderThread = false;
    w.view->setUseGL(true);
    // Asking twice must not build a second surface, which is why exactly one QOpenGLWidget is
    // expected among the children.
    w.view->setUseGL(true);
    EXPECT_TRUE(w.view->isUsingGLRenderer());
    EXPECT_NE(w.view->drawDebugInfo().find(" metal=true "), std::string::npos);
    EXPECT_FALSE(w.view->usesRenderThread());
    EXPECT_EQ(w.view->findChildren<QOpenGLWidget*>().size(), 1);
    w.top.show();
    w.view->feed("main thread");
    w.settle();
    EXPECT_GT(w.view->framesDrawn(), 0);

    // Another window: a new context, the GL objects built again.
    QWidget other;
    other.resize(400, 200);
    w.view->setParent(&other);
    // QWidget hides a widget when its parent changes, so the view has to be shown again or it
    // would draw nothing in the new window.
    w.view->show();
    other.show();
    const int before = w.view->framesDrawn();
    w.view->feed(" moved");
    w.settle();
    EXPECT_TRUE(w.view->isUsingGLRenderer());
    EXPECT_GT(w.view->framesDrawn(), before);
    w.view->setParent(&w.top);  // back, for the window to own it again

    w.view->setUseGL(false);
    EXPECT_FALSE(w.view->isUsingGLRenderer());
    EXPECT_TRUE(w.view->findChildren<QOpenGLWidget*>().empty());
    EXPECT_NE(w.view->drawDebugInfo().find(" metal=false "), std::string::npos);
}

TEST(GLView, ARebindThatCannotBuildItsProgramsFallsBackToQPainter) {
    Window w;
    w.view->preferRenderThread = false;
    w.view->setUseGL(true);
    w.top.show();
    w.view->feed("before");
    w.settle();
    auto* renderer = w.view->findChild<view::GLTerminalSurface*>()->mainThreadRenderer();
    ASSERT_NE(renderer, nullptr);
    // The running programs are not touched by this. The broken text is compiled when the move to
    // another window brings a new context. The pointer must not be used after that, since the
    // fallback removes the surface that owns the renderer.
    renderer->setShaders(replacing("terminal_color_fragment", "#version 330 core\nnot glsl"));

    ::testing::internal::CaptureStderr();
    QWidget other;
    other.resize(400, 200);
    w.view->setParent(&other);
    w.view->show();
    other.show();
    w.settle();
    // Capturing ends before the checks, so that their own messages reach the real stderr.
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Ansiloom: OpenGL renderer rebind failed; falling back to QPainter: Failed to compile "
                       "OpenGL shader source: terminal_color_fragment"),
              std::string::npos)
        << log;
    EXPECT_FALSE(w.view->isUsingGLRenderer());
    EXPECT_TRUE(w.view->findChildren<QOpenGLWidget*>().empty());
    // QPainter draws from here on.
    const int before = w.view->framesDrawn();
    w.view->feed(" after");
    w.settle();
    EXPECT_GT(w.view->framesDrawn(), before);
    // The other window is declared after w and is destroyed first. If the view were still its
    // child it would be deleted along with it.
    w.view->setParent(&w.top);
}

TEST(GLView, RenderThreadDrawsOffTheMainThreadAndReportsItsState) {
    Window w;
    w.view->preferRenderThread = true;
    w.top.show();
    w.view->setUseGL(true);
    // This has to hold before the diagnostics are read. Without a render thread the map holds
    // nothing but "active", and at() would throw on the other keys.
    ASSERT_TRUE(w.view->usesRenderThread());
    w.view->feed("render thread");
    // Until the output has been presented (a loaded machine takes longer).
    QElapsedTimer t;
    t.start();
    auto d = w.view->renderThreadDiagnostics();
    // Waits until the newest damage was both submitted and presented, for at most 5 seconds. On a
    // timeout the loop just ends and the comparisons below report what was still behind.
    while (t.elapsed() < 5000 &&
           (d.at("presentedDamage") != d.at("damage") || d.at("submittedDamage") != d.at("damage"))) {
        w.settle(20);
        d = w.view->renderThreadDiagnostics();
    }
    EXPECT_EQ(d.at("active"), "true");
    EXPECT_EQ(d.at("paused"), "false");
    EXPECT_GT(std::stoi(d.at("submitted")), 0);
    EXPECT_EQ(d.at("lastSkip"), "ok");
    EXPECT_EQ(d.at("presentedDamage"), d.at("submittedDamage"));
    EXPECT_GT(w.view->framesDrawn(), 0);
    // The caret follows focus and the view has none: no blinking.
    EXPECT_EQ(d.at("focus"), "false");
    EXPECT_EQ(d.at("tracksFocus"), "true");
    EXPECT_EQ(d.at("blinkActive"), "false");
    EXPECT_EQ(d.at("viewBounds"), "0,0 400x200");
    // The surface's own keys, and where it sits among the view's children.
    for (const auto& [key, value] : std::map<std::string, std::string>{{"surface.superlayer", "true"},
                                                                       {"surface.viewHidden", "false"},
                                                                       {"surface.layerHidden", "false"},
                                                                       {"surface.inWindow", "true"},
                                                                       {"surface.hasContents", "true"},
                                                                       {"surface.device", "true"},
                                                                       {"surface.frame", "0,0 400x200"}})
        EXPECT_EQ(d.at(key), value) << key;
    const int index = std::stoi(d.at("surfaceIndex"));
    EXPECT_GE(index, 0);
    EXPECT_LT(index, std::stoi(d.at("subviewCount")));
    // The trace: JSON records "ev" and "ns", oldest first.
    const auto trace = QJsonDocument::fromJson(QByteArray::fromStdString(d.at("trace"))).array();
    ASSERT_FALSE(trace.isEmpty());
    bool sawSubmitted = false;
    // Starting from zero lets the first record pass. Equal times are accepted, because two events
    // can fall on the same clock reading.
    double lastNs = 0;
    for (const QJsonValue& e : trace) {
        const QJsonObject o = e.toObject();
        ASSERT_TRUE(o.contains("ev") && o.contains("ns"));
        EXPECT_GE(o["ns"].toDouble(), lastNs);
        lastNs = o["ns"].toDouble();
        sawSubmitted = sawSubmitted || o["ev"].toString() == "submitted";
    }
    EXPECT_TRUE(sawSubmitted);
    w.view->setUseGL(false);
    EXPECT_EQ(w.view->renderThreadDiagnostics().at("active"), "false");

    // Turned off with frames still on the GPU: their completions run
    // before what they present into goes away.
    w.view->setUseGL(true);
    // Pending events run after each line but there is no settling, so frames are likely still out
    // when the renderer is switched off right after the loop.
    for (int i = 0; i < 20; ++i) {
        w.view->feed("line " + std::to_string(i) + "\r\n");
        qApp->processEvents();
    }
    w.view->setUseGL(false);
    EXPECT_FALSE(w.view->isUsingGLRenderer());
}

TEST(GLView, MainThreadBlinkTimerRunsWhileAShownFocusedCursorBlinks) {
    Window w;
    w.view->preferRenderThread = false;
    w.view->setUseGL(true);
    w.top.show();
    w.view->feed("$ ");
    w.settle();
    auto* surface = w.view->findChild<view::GLTerminalSurface*>();
    ASSERT_NE(surface, nullptr);
    GLTerminalRenderer* renderer = surface->mainThreadRenderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_FALSE(renderer->hasBlinkTimer()) << "the caret follows focus and the view has none";

    // Keyboard focus reaches a widget only in the active window, so the window is activated first.
    // Settling then lets the focus events arrive and the timer react.
    auto focus = [&] {
        QApplication::setActiveWindow(&w.top);
        w.view->setFocus();
        w.settle();
    };
    focus();
    ASSERT_TRUE(w.view->hasFocusForCaret());
    EXPECT_TRUE(renderer->hasBlinkTimer());

    // Each fire flips the phase and draws a frame.
    const int before = w.view->framesDrawn();
    // Fires the timer by hand instead of waiting for it. The cursor goes from shown to hidden, and
    // the short settle afterwards gives the running timer little time to flip it back.
    renderer->blinkTimerFired();
    w.settle(50);
    EXPECT_FALSE(renderer->builder()->cursorBlinkOn);
    EXPECT_GT(w.view->framesDrawn(), before);

    // Losing focus stops it with the cursor left shown.
    w.view->clearFocus();
    w.settle();
    EXPECT_FALSE(renderer->hasBlinkTimer());
    // Stopping in a hidden phase would leave the view without a cursor until blinking resumed, so
    // the flag has to return to shown.
    EXPECT_TRUE(renderer->builder()->cursorBlinkOn);

    // A steady style stops it; a blinking one starts it again.
    focus();
    EXPECT_TRUE(renderer->hasBlinkTimer());
    w.view->feed("\x1b[2 q");
    w.settle();
    EXPECT_FALSE(renderer->hasBlinkTimer());
    w.view->feed("\x1b[1 q");
    w.settle();
    EXPECT_TRUE(renderer->hasBlinkTimer());

    // Hidden: nothing blinks.
    w.top.hide();
    w.settle(50);
    EXPECT_FALSE(renderer->hasBlinkTimer());
}

namespace {

// Waits until the view's output has been drawn (and, on the render thread,
// presented), then grabs what the surface shows.
QImage shownPicture(Window& w) {
    QElapsedTimer t;
    t.start();
    w.settle(100);
    // The main-thread renderer has no such counters and makes do with the 100 ms above. On the
    // render thread the loop gives up after 5 seconds and grabs the picture anyway, leaving it to
    // the caller's pixel checks to fail.
    while (w.view->usesRenderThread() && t.elapsed() < 5000) {
        const auto d = w.view->renderThreadDiagnostics();
        if (d.at("presentedDamage") == d.at("damage")) break;
        w.settle(20);
    }
    return w.view->findChild<view::GLTerminalSurface*>()->grabFramebuffer();
}

bool hasInk(const QImage& picture, QRect area, QRgb background) {
    // QRect's bottom and right are the last row and column inside it, hence the inclusive
    // comparisons: a height of 100 from 0 ends at 99. Alpha is masked out, so a pixel differing
    // only in opacity is not ink. The area must lie within the picture.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((picture.pixel(x, y) & 0xffffff) != (background & 0xffffff)) return true;
    return false;
}

}  // namespace

TEST(GLView, AnOpaqueSurfaceHidesATranslucentBackground) {
    for (const bool thread : {false, true})
        for (const bool opaque : {true, false}) {
            SCOPED_TRACE(std::string(thread ? "render thread" : "main thread") + (opaque ? ", opaque" : ""));
            Window w;
            w.view->setNativeBackgroundColor(QColor(0, 0, 255, 128));
            w.view->setSurfaceIsOpaque(opaque);
            w.view->preferRenderThread = thread;
            w.top.show();
            w.view->setUseGL(true);
            w.view->feed("x");
            const QImage picture = shownPicture(w);
            // The single letter sits in the top left corner, so this point shows background alone.
            // Opaque surfaces must force alpha to 255, while the translucent one may be off by one
            // from rounding.
            const int alpha = qAlpha(picture.pixel(300, 150));
            if (opaque)
                EXPECT_EQ(alpha, 255);
            else
                EXPECT_NEAR(alpha, 128, 1);
        }
}

// The rows a narrowing reflow adds to a coloured listing are drawn as
// background, not as light bars.
TEST(GLView, ReflowedBlanksAreDrawnAsBackground) {
    Window w;
    const QSizeF cell = *w.view->cellDimension();
    // Sizes the window and the view to the given number of columns and ten rows, rounding up so
    // that the last column still fits. The terminal follows the widget's size, and the 44 columns
    // are confirmed before any cell is looked at.
    auto sizeTo = [&](int cols) {
        const QSize size(static_cast<int>(std::ceil(cell.width() * cols)),
                         static_cast<int>(std::ceil(cell.height() * 10)));
        w.top.resize(size);
        w.view->resize(size);
        w.settle(100);
    };
    sizeTo(90);
    w.top.show();
    w.view->setUseGL(true);
    w.view->feed(tarnwick::test::readFixture("render/ls-usr-color.bin"));
    sizeTo(44);
    const QImage picture = shownPicture(w);
    const double scale = picture.devicePixelRatio();
    const QColor background = w.view->nativeBackgroundColor().toRgb();
    w.view->withTerminalState([&] {
        ASSERT_EQ(w.view->getTerminal().cols(), 44);
        const auto empty = ansiloom::testing::emptyScreenCells(w.view->getTerminal());
        // Guards against an empty loop: with fewer blank cells among the 440 on screen, the colour
        // check would prove little.
        ASSERT_GT(empty.size(), 100u);
        for (const Position p : empty) {
            // Samples the centre of the cell, half a cell in from its corner, and converts to
            // device pixels, because the grabbed picture can be larger than the widget.
            const QColor drawn = picture.pixelColor(static_cast<int>((p.col + 0.5) * cell.width() * scale),
                                                    static_cast<int>((p.row + 0.5) * cell.height() * scale));
            EXPECT_EQ(drawn.toRgb(), background) << p.col << "," << p.row;
        }
    });
}

// DECSCNM through GL, on either thread: the screen and the blank cells are
// drawn in the foreground colour while it is set, and back after.
TEST(GLView, ScreenReverseSwapsTheDefaultColours) {
    const QColor fg(200, 190, 180), bg(10, 20, 30);
    for (const bool thread : {false, true}) {
        SCOPED_TRACE(thread ? "render thread" : "main thread");
        Window w;
        w.view->setNativeForegroundColor(fg);
        w.view->setNativeBackgroundColor(bg);
        w.view->preferRenderThread = thread;
        w.top.show();
        w.view->setUseGL(true);
        const QSizeF cell = *w.view->cellDimension();
        // Reads the middle of column 3 on row 1. The only letter is in the first cell of row 0, so
        // this cell is blank and shows the default background.
        const auto blankCell = [&](const QImage& picture) {
            const double scale = picture.devicePixelRatio();
            return picture
                .pixelColor(static_cast<int>(3.5 * cell.width() * scale), static_cast<int>(1.5 * cell.height() * scale))
                .toRgb();
        };
        // The mode is seen by the view some time after the bytes are fed, so this polls for up to
        // 10 seconds. It returns the final state, which lets the ASSERT report a timeout before
        // any picture is taken.
        const auto settleUntil = [&](bool reversed) {
            QElapsedTimer t;
            t.start();
            while (w.view->screenReversed() != reversed && t.elapsed() < 10000) w.settle(10);
            return w.view->screenReversed() == reversed;
        };
        w.view->feed("x\x1b[?5h");
        ASSERT_TRUE(settleUntil(true));
        EXPECT_EQ(blankCell(shownPicture(w)), fg);
        EXPECT_EQ(shownPicture(w).pixelColor(390, 190).toRgb(), fg) << "past the last cell";
        w.view->feed("\x1b[?5l");
        ASSERT_TRUE(settleUntil(false));
        EXPECT_EQ(blankCell(shownPicture(w)), bg);
    }
}

TEST(GLView, ScaleOverrideSetsTheDrawingScale) {
    Window w;
    struct Case {
        std::optional<double> override;
        double scale;
    };
    // Xvfb's screen has a scale of 1; below 1 is never used.
    for (const Case c : {Case{std::nullopt, 1}, Case{0.5, 1}, Case{2, 2}, Case{1.5, 1.5}}) {
        w.view->setGLScaleFactorOverride(c.override);
        EXPECT_EQ(w.view->glRenderingScaleFactor(), c.scale) << c.override.value_or(-1);
    }

    for (const bool thread : {false, true}) {
        SCOPED_TRACE(thread ? "render thread" : "main thread");
        Window v;
        v.view->preferRenderThread = thread;
        v.view->setNativeBackgroundColor(Qt::black);
        v.view->setGLScaleFactorOverride(2);
        v.top.show();
        v.view->setUseGL(true);
        v.view->feed("scaled");
        const QImage picture = shownPicture(v);
        // Drawn at twice the size and brought back to the widget's: the
        // text still sits in the first cell row, and nothing beyond it.
        const QSizeF cell = *v.view->cellDimension();
        // The caller still gets a picture of the widget's size. That twice as many pixels were
        // drawn shows in the diagnostics below: 400x200 at scale 2 is a drawable of 800x400.
        EXPECT_EQ(picture.size(), QSize(400, 200));
        EXPECT_TRUE(hasInk(picture, QRect(0, 0, static_cast<int>(cell.width() * 6), static_cast<int>(cell.height())),
                           qRgb(0, 0, 0)));
        // "scaled" fills columns 0 to 5 and the cursor stands in column 6, so the empty area
        // starts at column 7. Text left at double size would reach into it.
        EXPECT_FALSE(hasInk(picture, QRect(static_cast<int>(cell.width() * 7), 0, 100, 100), qRgb(0, 0, 0)));
        if (thread) {
            const auto d = v.view->renderThreadDiagnostics();
            EXPECT_EQ(d.at("drawableSize"), "800x400");
            EXPECT_EQ(d.at("surface.contentsScale"), "2");
        }
    }
}

TEST(GLView, StackingAgainstTheSurfaceFollowsTheChildOrder) {
    Window w;
    // These widgets are declared after the window, so they are destroyed before the view that is
    // their parent and are not deleted twice. The stranger has no parent and cannot be ordered
    // against the surface, which gives -1, the same answer as when there is no surface.
    QWidget below(w.view), stranger;
    EXPECT_EQ(w.view->layerAboveGLSurface(&below), -1) << "no surface";
    w.view->setUseGL(true);
    below.lower();
    QWidget above(w.view);
    EXPECT_EQ(w.view->layerAboveGLSurface(&above), 1);
    EXPECT_EQ(w.view->layerAboveGLSurface(w.view->caretView()), 1);
    EXPECT_EQ(w.view->layerAboveGLSurface(&below), 0);
    EXPECT_EQ(w.view->layerAboveGLSurface(&stranger), -1);
    // Raising one child and then the other puts the second on top, so the answer has to come from
    // the present child order and not from where the widget was first placed.
    above.raise();
    below.raise();
    EXPECT_EQ(w.view->layerAboveGLSurface(&below), 1);
}

TEST(GLView, ViewsOfOneWindowShareTheirPrograms) {
    for (const bool renderThread : {false, true}) {
        SCOPED_TRACE(renderThread ? "render thread" : "main thread");
        Window w;
        w.view->preferRenderThread = renderThread;
        w.view->setUseGL(true);
        w.top.show();
        w.view->feed("first");
        w.settle();
        ASSERT_TRUE(w.view->isUsingGLRenderer());

        // Taken after the first view has drawn, so its own programs are already counted. A
        // difference of 0 then means that the second view linked none.
        const auto before = GLTerminalRenderer::programsLinked();
        auto* second = new TerminalView(&w.top, viewOptions());
        second->setGeometry(0, 100, 400, 100);
        w.view->resize(400, 100);
        second->preferRenderThread = renderThread;
        second->setUseGL(true);
        second->show();
        second->feed("second");
        w.settle();
        ASSERT_TRUE(second->isUsingGLRenderer());
        EXPECT_EQ(second->usesRenderThread(), renderThread);
        EXPECT_EQ(GLTerminalRenderer::programsLinked() - before, 0u);
        EXPECT_GT(second->framesDrawn(), 0);

        // The first view, whose context made the programs, goes away. The pointer is moved to the
        // second so that settle and shownPicture work on the survivor, which the same window
        // already owns.
        delete w.view;
        w.view = second;
        const QImage picture = shownPicture(w);
        // The last pixel lies far from the text at the top left, so it serves as the background
        // colour without the test having to know the theme.
        const QRgb background = picture.pixel(picture.width() - 1, picture.height() - 1);
        EXPECT_TRUE(hasInk(picture, QRect(0, 0, picture.width() / 2, picture.height() / 2), background));
        const int drawn = second->framesDrawn();
        second->feed(" more");
        w.settle();
        EXPECT_GT(second->framesDrawn(), drawn) << "the second view draws on alone";
    }
}

TEST(GLView, ARunningRenderThreadsThumbnailIsDrawnWithoutTheTerminalLock) {
    struct Case {
        const char* name;
        bool renderThread;
        bool hidden;
        bool lockFree;
    };
    const Case cases[] = {
        {"render thread", true, false, true},
        // Paused: its rows fall behind the terminal.
        {"hidden render thread", true, true, false},
        {"main thread", false, false, false},
    };
    const std::string bytes =
        "\x1b]4;1;rgb:12/a4/56\x07\x1b[41mred\x1b[0m \x1b[38;5;208;48;2;20;40;200morange\x1b[0m\r\n"
        "\x1b[1;4mbold\x1b[0m \xe2\x94\x80\xe2\x94\x80\r\n\x1b[7minverse\x1b[0m";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        w.view->preferRenderThread = c.renderThread;
        w.top.show();
        w.view->setUseGL(true);
        ASSERT_EQ(w.view->usesRenderThread(), c.renderThread);
        w.view->feed(bytes);
        QElapsedTimer t;
        t.start();
        // A published set of rows may still predate the output, so it counts once all three lines
        // have text. The other two cases wait for the first drawn frame instead, which shows that
        // the missing rows are not due to a view that has yet to draw.
        const auto published = [&] {
            const auto rows = w.view->lockFreeThumbnailRows();
            return rows && view::TerminalThumbnail(*w.view, *rows).rowsWithText() == 3;
        };
        while (t.elapsed() < 5000 && (c.lockFree ? !published() : w.view->framesDrawn() == 0)) w.settle(20);
        if (c.hidden) {
            w.top.hide();
            w.settle(50);
        }
        if (!c.lockFree) {
            EXPECT_FALSE(w.view->lockFreeThumbnailRows());
            continue;
        }
        QImage copy(w.view->size(), QImage::Format_ARGB32_Premultiplied);
        {
            // Getting the rows, building the thumbnail and painting it all happen while the lock
            // is held elsewhere. The final check confirms that it was held to the end, so the
            // drawing did not simply wait for it.
            ansiloom::testing::HeldHostLock parser(w.view->host().stateLock());
            const auto thumbnail = view::TerminalThumbnail::lockFree(*w.view);
            ASSERT_TRUE(thumbnail);
            QPainter painter(&copy);
            thumbnail->draw(painter, w.view->rect());
            EXPECT_TRUE(parser.stillHeld());
        }
        // The same screen drawn by a view of its own, under its lock.
        TerminalView twin(nullptr, viewOptions());
        // The twin has the same font, size and bytes but paints through QPainter without GL, so
        // the comparison does not depend on the rows that the render thread published.
        twin.resize(w.view->size());
        twin.feed(bytes);
        qApp->processEvents();
        QImage locked(twin.size(), QImage::Format_ARGB32_Premultiplied);
        twin.render(&locked, QPoint(), QRegion(), QWidget::RenderFlags());
        EXPECT_TRUE(copy == locked);
    }
}
