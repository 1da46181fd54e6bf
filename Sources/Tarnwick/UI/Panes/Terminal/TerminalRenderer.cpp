// A terminal pane's drawing path: OpenGL, on the view's render thread when
// the renderer setting is the GPU, or QPainter. "auto" is the GPU where the
// OpenGL implementation is hardware and QPainter where it rasterises on the
// CPU, which draws a pane slower than QPainter does. Run for every new pane
// before its first frame and again whenever the settings change; a platform
// without an OpenGL 3.3 core context keeps the pane on QPainter.
#include <chrono>
#include <cstdlib>
#include <exception>
#include <optional>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include "Ansiloom/View/GLTerminalSurface.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Panes/RendererChoice.h"
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace {

// The GL implementation stays what it is for the process: asked once, and
// logged then. The question makes a context of its own, which cost the first
// window some 40 ms before it could show: it is asked once the first window
// has had time to paint, the panes meanwhile drawing with QPainter, and
// every pane is then set again.
constexpr std::chrono::milliseconds autoProbeDelay{300};
std::optional<bool> autoDecision;

void decideAutoRenderer() {
    if (autoDecision) return;
    // Without a GPU device the answer is known without loading OpenGL, which
    // would stay resident (on a software rasteriser, its compiler library).
    const QString platform = QGuiApplication::platformName();
    const bool onScreen = platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    const panes::AutoRendererDecision decision = onScreen && !panes::gpuDevicePresent()
                                                     ? panes::noGPUDeviceDecision()
                                                     : panes::decideAutoRenderer(ansiloom::view::openGLRendererName());
    TWDebugLog::log(std::string("renderer: auto chose ") + (decision.gpu ? "gpu" : "cpu") + " (" + decision.reason +
                    ")");
    autoDecision = decision.gpu;
    const auto panes = SessionPool::shared().sessions();  // copied: a pane set again may change the pool
    for (const auto& pooled : panes)
        if (auto* pane = dynamic_cast<Pane*>(pooled.get()))
            if (TerminalPaneBody* terminal = pane->terminal()) terminal->applyRendererSetting("auto decided");
}

bool autoRendererPicksGPU() {
    static const bool scheduled = [] {
        QTimer::singleShot(autoProbeDelay, qApp, [] { decideAutoRenderer(); });
        return true;
    }();
    (void)scheduled;
    return autoDecision.value_or(false);
}

}  // namespace

void TerminalPaneBody::applyRendererSetting(const std::string& reason) {
    SuggestingTerminalView* view = view_;
    if (!view) return;
    const panes::RendererSetting setting = AppSettings::renderer();
    const bool gpu = setting == panes::RendererSetting::gpu ||
                     (setting == panes::RendererSetting::automatic && autoRendererPicksGPU());
    const panes::RendererChoice choice =
        panes::chooseRenderer(gpu, std::getenv("TARNWICK_METAL"), AppSettings::readBool("metalRenderer", false));
    if (choice.gl == view->isUsingGLRenderer()) return;
    if (choice.gl) view->preferRenderThread = choice.preferRenderThread;
    const char* verb = choice.gl ? "enable" : "disable";
    try {
        view->setUseGL(choice.gl);
    } catch (const std::exception& e) {
        TWDebugLog::log(std::string("metal: ") + verb + " failed (" + reason + "): " + e.what());
        return;
    }
    TWDebugLog::log(std::string("metal: renderer ") + (choice.gl ? "enabled" : "disabled") + " for pane (" + reason +
                    ", renderThread=" + (view->usesRenderThread() ? "true" : "false") + ")");
}

}  // namespace tarnwick
