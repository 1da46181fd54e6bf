#pragma once
// Draws a terminal view's frames through OpenGL 3.3 core: the frame builder
// (TerminalRenderer) makes the draw records with CPU copies of every texture
// and buffer, and this class mirrors them into GL objects, encodes the
// layers in a fixed order, and tracks GPU completion with one fence a frame.
//
// Every call, construction and destruction included, runs with the owning
// context current on the thread that owns it (the main thread, or the
// view's render thread). Because the GL copies are rebuilt from the CPU
// copies, a new context only needs a new renderer over the same records.

#include <QOpenGLContext>

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Ansiloom/Host/RenderDamage.h"
#include "Ansiloom/Render/BufferPool.h"
#include "Ansiloom/Render/CursorBlink.h"
#include "Ansiloom/Render/DrawData.h"
#include "Ansiloom/Render/GlyphAtlas.h"
#include "Ansiloom/Render/Signposts.h"
#include "Ansiloom/Render/TerminalRenderer.h"

class QOpenGLFunctions_3_3_Core;
class QTimer;

namespace ansiloom::render {

class GLRenderError : public std::exception {
public:
    enum class Kind {
        shaderLibraryLoadFailed,
        shaderFunctionMissing,
        shaderSourceMissing,
        shaderCompilationFailed,
        pipelineCreationFailed,
        deviceUnavailable,
        commandQueueUnavailable,
        atlasUnavailable,
        samplerUnavailable,
    };
    explicit GLRenderError(Kind kind, std::string payload = {});
    Kind kind() const { return kind_; }
    const std::string& payload() const { return payload_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Kind kind_;
    std::string payload_;
    std::string description_;
};

// A named GLSL 330 shader of the seven the renderer needs.
struct ShaderSource {
    std::string name;
    bool vertex = true;
    std::string text;
};
const std::vector<ShaderSource>& builtinShaders();

// Where a frame goes: a framebuffer object (0 is the default one) and its
// size in pixels.
struct FrameTarget {
    unsigned framebuffer = 0;
    int width = 0;
    int height = 0;
};

// The render thread's drawables: three colour textures, each with its own
// framebuffer. A frame takes a free one, and once the GPU has finished it
// that one becomes the newest, which the widget blits. Three, so that a new
// frame can start while the newest is shown and another is on the GPU (the
// scheduler allows two in flight); all busy: no drawable. Made and used on the render thread's context; the widget
// samples the textures through a shared context.
class GLSwapChain {
public:
    GLSwapChain(QOpenGLFunctions_3_3_Core& gl);
    ~GLSwapChain();
    // Sizes both drawables (render thread); true when anything changed.
    bool resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    // A free drawable's index, or -1.
    int acquire();
    FrameTarget target(int index) const;
    // The frame in `index` has completed: it becomes the newest.
    void present(int index);
    // The frame in `index` was abandoned.
    void release(int index);
    // Widget side: the newest drawable's texture and size (texture 0 when
    // none yet); `endDisplay` with a fence put after the blit.
    struct Shown {
        int index = -1;
        unsigned texture = 0;
        int width = 0, height = 0;
    };
    Shown beginDisplay();
    void endDisplay(int index, void* fence);

private:
    QOpenGLFunctions_3_3_Core& gl_;
    struct Slot {
        unsigned texture = 0, framebuffer = 0;
        int width = 0, height = 0;
        bool busy = false;        // being rendered
        bool displaying = false;  // the widget is blitting it
        void* readFence = nullptr;
    };
    static constexpr int slotCount = 3;
    mutable std::mutex lock_;
    Slot slots_[slotCount];
    int newest_ = -1;
    int width_ = 0, height_ = 0;
};

class GLTerminalRenderer {
public:
    struct Options {
        // Replaces the built-in shaders (their names must match).
        std::optional<std::vector<ShaderSource>> shaders;
        // Atlas sides; 0 keeps the frame builder's defaults.
        int initialAtlasSize = 0;
        std::optional<int> grayscaleMax, colorMax;
        // When set, a frame counts as completed only while it returns true
        // (tests hold frames "on the GPU" with it).
        std::function<bool()> completionGate;
        // The blink clock of render-thread frames; tests pass a fake one.
        CursorBlink::Clock blinkClock;
    };
    // The context must be current. `source` may be null for a renderer
    // that only encodes given draw data. Throws GLRenderError.
    GLTerminalRenderer(QOpenGLContext& context, RenderSource* source, Options options);
    GLTerminalRenderer(QOpenGLContext& context, RenderSource* source)
        : GLTerminalRenderer(context, source, Options{}) {}
    ~GLTerminalRenderer();
    GLTerminalRenderer(const GLTerminalRenderer&) = delete;

    // A widget moved to another window gets a new context: with the old one
    // current, `releaseGLObjects` waits for the GPU, runs what was pending
    // and frees every GL object; `attach` with the new one current builds
    // them again (textures and kept rows come back from their CPU copies).
    // Throws GLRenderError; the renderer then stays detached.
    void releaseGLObjects();
    void attach(QOpenGLContext& context);
    // The programs built by the next attach (tests break a rebind with it).
    // Programs are linked once per share group and source set; a set that
    // fails is not kept.
    void setShaders(std::vector<ShaderSource> shaders) { shaderSources_ = std::move(shaders); }
    bool isAttached() const { return gl_ != nullptr; }
    GLTerminalRenderer& operator=(const GLTerminalRenderer&) = delete;

    // Main-thread frame into `target`; at most one in flight: a frame
    // refused while one is pending marks `pendingRedraw`, and the
    // completion asks for it through `requestRedrawFromCompletion`.
    void draw(const FrameTarget& target, double scale);
    // Render-thread frame into a drawable of `chain`; true when submitted.
    // `onCompleted` runs once the GPU has finished a submitted frame.
    bool renderFrame(GLSwapChain& chain, double scale, RenderDamage& damage, std::function<void()> onCompleted);
    std::optional<DrawData> buildDrawData(double scale);
    bool encodeAndPresent(const FrameTarget& target, double scale, bool ownsFrameSemaphore,
                          std::function<void()> onCompleted);

    // The same draw data from anywhere (the frame tool): encodes, puts a
    // fence, returns at once.
    struct EncodeInputs {
        const GlyphAtlas* grayAtlas = nullptr;
        const GlyphAtlas* colorAtlas = nullptr;
        Float4 clearColor{0, 0, 0, 1};  // straight alpha
        bool translucentBackground = false;
    };
    void encode(const DrawData& data, const EncodeInputs& inputs, const FrameTarget& target);

    // Runs the completions of finished frames, oldest first.
    void pollCompletions();
    // Waits up to `timeoutNs` for the oldest frame on the GPU, then runs the
    // completions of what has finished: the render thread sees a frame done
    // when the GPU is, not at the next display tick. No wait while a
    // completion gate holds frames.
    void waitForCompletion(std::uint64_t timeoutNs);
    // Waits for every frame on the GPU and runs the completions.
    void finish();
    bool hasPendingFrames() const { return !pending_.empty(); }

    std::function<void()> requestRedrawFromCompletion;
    bool pendingRedraw() const;

    // The cursor of the last captured frame is a visible blinking one: a
    // blinking style, not hidden, and the view focused unless its caret
    // ignores focus.
    bool cursorShouldBlink();
    // Main thread: after each frame. While `shouldBlink` a 0.7 s timer
    // flips the shown phase and asks `requestBlinkDisplay` for a frame;
    // when it stops, the cursor is left shown.
    void updateCursorBlinkTimer(bool shouldBlink);
    bool hasBlinkTimer() const { return blinkTimer_ != nullptr; }
    void blinkTimerFired();
    std::function<void()> requestBlinkDisplay;
    // Render thread: a display tick wants a frame for the blink alone. The
    // state is shared so that the ticker can ask it without the renderer.
    std::shared_ptr<const CursorBlink> cursorBlink() const { return blink_; }
    bool blinkNeedsFrame() const { return blink_->needsFrame(); }
    std::string lastFrameSkipReason() const;
    std::uint64_t lastNextDrawableWaitNs() const { return lastNextDrawableWaitNs_.load(); }

    TerminalRenderer* builder() { return builder_.get(); }
    BufferPool& bufferPool() { return *pool_; }
    QOpenGLFunctions_3_3_Core& functions() { return *gl_; }
    const std::string& rendererName() const { return rendererName_; }
    const std::string& versionName() const { return versionName_; }
    int maxTextureSize() const { return maxTextureSize_; }
    // GL objects mirrored from CPU copies (textures, persistent buffers).
    std::size_t mirroredTextures() const { return textures_.size(); }
    std::size_t mirroredBuffers() const { return buffers_.size(); }

    // Programs linked by every renderer so far (set-up diagnostics).
    static std::uint64_t programsLinked();

    // Time the GPU spent on the last frame whose timer query is back, in
    // nanoseconds; 0 until one is.
    std::uint64_t lastGpuTimeNs() const { return lastGpuTimeNs_; }

private:
    struct Pipeline {
        unsigned program = 0;
        int viewport = -1;
        int atlas = -1;
        int premultiply = -1;
        bool blend = true;
        unsigned srcColor = 0, dstColor = 0, srcAlpha = 0, dstAlpha = 0;
    };
    struct TextureEntry {
        std::weak_ptr<Texture> source;
        unsigned name = 0;
        std::uint64_t version = 0;
    };
    struct BufferEntry {
        std::weak_ptr<GpuBuffer> source;
        unsigned name = 0;
    };
    struct PendingFrame {
        void* fence = nullptr;
        unsigned timer = 0;
        std::vector<std::function<void()>> completions;
    };
    enum class Layout { textCell, colorCell, glyphVertex, colorVertex };
    // The seven linked programs of one source set in one share group.
    struct ProgramSet;
    class ProgramCache;
    // The uniform block binding of the programs' "View" block.
    static constexpr unsigned viewBlockBinding = 0;

    std::shared_ptr<const ProgramSet> linkPrograms(const std::vector<ShaderSource>& shaders, std::string key);
    void buildPipelines(const std::vector<ShaderSource>& shaders);
    unsigned textureFor(const std::shared_ptr<Texture>& texture);
    unsigned bufferFor(const std::shared_ptr<GpuBuffer>& buffer);
    void pruneMirrors();
    void use(const Pipeline& pipeline, float width, float height);
    void bindLayout(Layout layout, unsigned buffer);
    void drawCells(const Pipeline& p, Layout layout, unsigned buffer, int count, unsigned texture, float w, float h);
    template <typename T>
    void drawList(const Pipeline& p, Layout layout, const std::vector<T>& records, unsigned texture, float w, float h);
    void drawImageDraws(const std::vector<ImageDraw>& draws, float w, float h);
    void drawImageBuffers(const std::vector<RowDrawBuffers>& rows,
                          std::vector<ImageDrawBuffer> RowDrawBuffers::*list, float w, float h);
    void encodeLayers(const DrawData& data, const EncodeInputs& inputs, const FrameTarget& target);
    void submit(std::vector<std::function<void()>> completions);
    void recordSkip(std::string reason);

    QOpenGLContext* context_ = nullptr;
    QOpenGLFunctions_3_3_Core* gl_ = nullptr;
    std::vector<ShaderSource> shaderSources_;
    std::function<bool()> completionGate_;
    RenderSource* source_;
    std::string rendererName_, versionName_;
    int maxTextureSize_ = 0;
    std::unique_ptr<FakeTextureBackend> backend_;
    std::unique_ptr<TerminalRenderer> builder_;
    std::shared_ptr<BufferPool> pool_;
    std::shared_ptr<const ProgramSet> programs_;
    Pipeline textPipeline_, textGrayPipeline_, cellTextPipeline_, cellTextGrayPipeline_, colorPipeline_,
        cellColorPipeline_, cellBackgroundPipeline_;
    unsigned sampler_ = 0;
    unsigned vertexArray_ = 0;
    // This context's copy of the `View` uniform block.
    unsigned viewUniforms_ = 0;
    float viewWidth_ = -1, viewHeight_ = -1;
    std::unordered_map<const Texture*, TextureEntry> textures_;
    std::unordered_map<const GpuBuffer*, BufferEntry> buffers_;
    std::deque<PendingFrame> pending_;
    std::uint64_t lastGpuTimeNs_ = 0;

    std::atomic<int> frameSemaphore_{1};
    mutable std::mutex redrawLock_;
    bool pendingRedraw_ = false;
    mutable std::mutex skipReasonLock_;
    std::string lastFrameSkipReason_;
    std::atomic<std::uint64_t> lastNextDrawableWaitNs_{0};
    std::shared_ptr<CursorBlink> blink_;
    std::unique_ptr<QTimer> blinkTimer_;
};

}  // namespace ansiloom::render
