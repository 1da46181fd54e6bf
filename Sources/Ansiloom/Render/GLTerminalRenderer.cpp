/*
 * Draws terminal frames with OpenGL 3.3 and hands finished ones to a display side through a small
 * set of textures. A frame starts in draw or renderFrame, has its data built on the CPU, and is
 * encoded layer by layer after changed CPU textures are copied to GL. Encoding ends with a fence,
 * and the frame waits in pending_ until pollCompletions sees that fence signalled and runs its
 * callbacks. Those callbacks free the frame semaphore, or mark the swap chain slot as newest.
 * Nothing here polls by itself, so completions arrive only when a later call polls, waits or
 * finishes with the context current.
 */
#include "Ansiloom/Render/GLTerminalRenderer.h"

#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurfaceFormat>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "Ansiloom/Render/RenderDebugLog.h"
#include "Ansiloom/Render/RenderScheduler.h"

namespace ansiloom::render {

// ---- errors and switches

namespace {

// The switch has no default, so a compiler can warn when a new kind lacks a text. The last return
// covers a value outside the enumerators.
std::string describe(GLRenderError::Kind kind, const std::string& payload) {
    using K = GLRenderError::Kind;
    switch (kind) {
        case K::shaderLibraryLoadFailed: return "Failed to load OpenGL library: " + payload;
        case K::shaderFunctionMissing: return "OpenGL library missing required function: " + payload;
        case K::shaderSourceMissing: return "Failed to load OpenGL shader source: " + payload;
        case K::shaderCompilationFailed: return "Failed to compile OpenGL shader source: " + payload;
        case K::pipelineCreationFailed: return "Failed to create OpenGL pipeline: " + payload;
        case K::deviceUnavailable: return "No OpenGL device is available.";
        case K::commandQueueUnavailable: return "Failed to create OpenGL command queue.";
        case K::atlasUnavailable: return "Failed to create the glyph atlas.";
        case K::samplerUnavailable: return "Failed to create OpenGL sampler state.";
    }
    return "OpenGL error";
}

// Owns one GL buffer name and deletes it on destruction, so the last reference has to go while a
// context that knows the name is current.
class GLPooledBuffer final : public PooledBuffer {
public:
    GLPooledBuffer(QOpenGLFunctions_3_3_Core& gl, GLuint name, std::size_t length)
        : gl_(gl), name_(name), length_(length) {}
    ~GLPooledBuffer() override { gl_.glDeleteBuffers(1, &name_); }
    std::size_t length() const override { return length_; }
    // Writes from offset 0 and cuts the input at the buffer's length: 300 bytes into a 256-byte
    // buffer store the first 256. The buffer stays bound to GL_ARRAY_BUFFER afterwards.
    void write(std::span<const std::byte> bytes) override {
        gl_.glBindBuffer(GL_ARRAY_BUFFER, name_);
        gl_.glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(std::min(bytes.size(), length_)),
                            bytes.data());
    }
    GLuint name() const { return name_; }

private:
    QOpenGLFunctions_3_3_Core& gl_;
    GLuint name_;
    std::size_t length_;
};

// The unchecked cast holds because the pool's factory in attach makes nothing but GLPooledBuffer.
// A null buffer gives 0, which drawCells treats as nothing to draw.
GLuint pooledName(const std::shared_ptr<PooledBuffer>& buffer) {
    return buffer ? static_cast<const GLPooledBuffer&>(*buffer).name() : 0;
}

struct TextureFormat {
    GLint internal;
    GLenum format;
};
// Pairs the storage format with the byte order of the CPU pixels. bgra8 is stored as RGBA8, and GL
// reorders the channels during upload, so shaders read both colour formats alike.
TextureFormat glFormat(PixelFormat f) {
    switch (f) {
        case PixelFormat::r8: return {GL_R8, GL_RED};
        case PixelFormat::rgba8: return {GL_RGBA8, GL_RGBA};
        case PixelFormat::bgra8: return {GL_RGBA8, GL_BGRA};
    }
    return {GL_RGBA8, GL_RGBA};
}

}  // namespace

// The text is built from the member payload_, since the parameter has already been moved from.
// This needs kind_ and payload_ to be declared before description_.
GLRenderError::GLRenderError(Kind kind, std::string payload)
    : kind_(kind), payload_(std::move(payload)), description_(describe(kind_, payload_)) {}

// ---- swap chain

GLSwapChain::GLSwapChain(QOpenGLFunctions_3_3_Core& gl) : gl_(gl) {}

// Needs a current context that shares these objects. Slots are filled on first use, so those never
// acquired have nothing to delete.
GLSwapChain::~GLSwapChain() {
    for (Slot& s : slots_) {
        if (s.readFence) gl_.glDeleteSync(static_cast<GLsync>(s.readFence));
        if (s.framebuffer) gl_.glDeleteFramebuffers(1, &s.framebuffer);
        if (s.texture) gl_.glDeleteTextures(1, &s.texture);
    }
}

// Records the wanted size and touches no GL. Each texture is reallocated when its slot is next
// acquired, so a frame on display keeps its old size. Returns true only if the size changed.
bool GLSwapChain::resize(int width, int height) {
    std::lock_guard guard(lock_);
    if (width == width_ && height == height_) return false;
    width_ = width;
    height_ = height;
    return true;
}

// Picks a slot that is not being drawn, not being shown and not the newest finished frame, which
// the display may ask for at any moment. Returns -1 when the size is empty or no slot is free. The
// caller must end a successful acquire with present or release, or the slot stays busy.
int GLSwapChain::acquire() {
    int index = -1;
    {
        std::lock_guard guard(lock_);
        if (width_ < 1 || height_ < 1) return -1;
        for (int i = 0; i < slotCount; ++i) {
            const Slot& s = slots_[i];
            if (!s.busy && !s.displaying && i != newest_) {
                index = i;
                break;
            }
        }
        if (index < 0) return -1;
        // Marked before the lock is dropped, so another acquire passes over this slot during the
        // GL work below.
        slots_[index].busy = true;
    }
    Slot& s = slots_[index];
    if (s.readFence) {
        // The widget's last blit from this texture must be done before we
        // draw over it; the wait is on the GPU, not here.
        gl_.glWaitSync(static_cast<GLsync>(s.readFence), 0, GL_TIMEOUT_IGNORED);
        gl_.glDeleteSync(static_cast<GLsync>(s.readFence));
        s.readFence = nullptr;
    }
    if (!s.texture) {
        gl_.glGenTextures(1, &s.texture);
        gl_.glGenFramebuffers(1, &s.framebuffer);
    }
    // Catches both a new slot and a resize. A slot last used at 800x600 gets new storage here once
    // the chain is 1024x768, while the newest frame can still be shown at 800x600.
    if (s.width != width_ || s.height != height_) {
        gl_.glBindTexture(GL_TEXTURE_2D, s.texture);
        gl_.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // The default minifying filter expects mipmaps. With only level 0 present the texture
        // would be incomplete and could not be sampled.
        gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl_.glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
        gl_.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.texture, 0);
        s.width = width_;
        s.height = height_;
    }
    return index;
}

FrameTarget GLSwapChain::target(int index) const {
    std::lock_guard guard(lock_);
    if (index < 0 || index >= slotCount) return {};
    return {slots_[index].framebuffer, slots_[index].width, slots_[index].height};
}

// Makes the slot the one beginDisplay hands out. The previous newest becomes free for acquire
// unless it is still being displayed. renderFrame calls this from a completion, so the GPU has
// finished the frame by then.
void GLSwapChain::present(int index) {
    std::lock_guard guard(lock_);
    if (index < 0 || index >= slotCount) return;
    slots_[index].busy = false;
    newest_ = index;
}

// Gives back a slot whose frame was abandoned. newest_ is left alone, so the display goes on
// showing the last presented frame.
void GLSwapChain::release(int index) {
    std::lock_guard guard(lock_);
    if (index >= 0 && index < slotCount) slots_[index].busy = false;
}

// Pins the newest frame so that acquire cannot reuse it, even if another frame is presented
// meanwhile. Pass the returned index to endDisplay to unpin it. Before the first present the
// result is a default Shown.
GLSwapChain::Shown GLSwapChain::beginDisplay() {
    std::lock_guard guard(lock_);
    if (newest_ < 0) return {};
    Slot& s = slots_[newest_];
    s.displaying = true;
    return {newest_, s.texture, s.width, s.height};
}

// The slot takes ownership of the fence, which should be created after the commands that read the
// texture. The next acquire of this slot makes the GPU wait on it before drawing.
void GLSwapChain::endDisplay(int index, void* fence) {
    std::lock_guard guard(lock_);
    if (index < 0 || index >= slotCount) return;
    Slot& s = slots_[index];
    s.displaying = false;
    // The old read fence belongs to the render thread's context objects;
    // fences are shared between shared contexts, so either may delete it.
    if (s.readFence) gl_.glDeleteSync(static_cast<GLsync>(s.readFence));
    s.readFence = fence;
}

// ---- renderer set-up

GLTerminalRenderer::GLTerminalRenderer(QOpenGLContext& context, RenderSource* source, Options options)
    : shaderSources_(options.shaders ? std::move(*options.shaders) : builtinShaders()),
      completionGate_(std::move(options.completionGate)), source_(source),
      blink_(std::make_shared<CursorBlink>(std::move(options.blinkClock))) {
    // Must come before the builder is made, because attach reads maxTextureSize_, which limits the
    // builder's textures below.
    attach(context);
    if (source_) {
        // Every texture and buffer the builder makes lives in memory; the GL
        // objects are copies of them.
        backend_ = std::make_unique<FakeTextureBackend>();
        backend_->recordCalls = false;
        TerminalRenderer::Options o;
        // A size of zero or less keeps the builder's own default.
        if (options.initialAtlasSize > 0) o.initialAtlasSize = options.initialAtlasSize;
        o.deviceTextureLimit = std::max(1, maxTextureSize_);
        o.grayscaleMax = options.grayscaleMax;
        o.colorMax = options.colorMax;
        builder_ = TerminalRenderer::make(*source_, *backend_, o);
        if (!builder_) {
            // The destructor does not run when a constructor throws, so the GL objects made by
            // attach are released by hand.
            releaseGLObjects();
            throw GLRenderError(GLRenderError::Kind::atlasUnavailable);
        }
    }
}

// Expects the given context to be current and to be desktop OpenGL 3.3 or newer. If anything
// throws, gl_ ends up null: draw then does nothing and renderFrame reports "noView".
void GLTerminalRenderer::attach(QOpenGLContext& context) {
    Signpost setUp("GL.Attach");
    if (gl_) releaseGLObjects();
    const QSurfaceFormat format = context.format();
    // Compares major before minor: 4.1 passes on its major number alone, 3.3 passes on both, and
    // 3.2 fails.
    const bool core33 = !context.isOpenGLES() && (format.majorVersion() > 3 ||
                                                  (format.majorVersion() == 3 && format.minorVersion() >= 3));
    if (!core33 || QOpenGLContext::currentContext() != &context)
        throw GLRenderError(GLRenderError::Kind::deviceUnavailable);
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(&context);
    if (!gl) throw GLRenderError(GLRenderError::Kind::deviceUnavailable);
    gl_ = gl;
    context_ = &context;
    auto text = [this](GLenum which) {
        const auto* s = reinterpret_cast<const char*>(gl_->glGetString(which));
        return std::string(s ? s : "");
    };
    rendererName_ = text(GL_RENDERER);
    versionName_ = text(GL_VERSION);
    gl_->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);

    // The factory captures the function table by value and not the renderer. Storage is allocated
    // without contents, which GLPooledBuffer::write fills later. Returning null reports that no
    // buffer name could be made.
    pool_ = BufferPool::make([gl](std::size_t length) -> std::shared_ptr<PooledBuffer> {
        GLuint name = 0;
        gl->glGenBuffers(1, &name);
        if (!name) return nullptr;
        gl->glBindBuffer(GL_ARRAY_BUFFER, name);
        gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(length), nullptr, GL_STREAM_DRAW);
        return std::make_shared<GLPooledBuffer>(*gl, name, length);
    });
    try {
        gl_->glGenVertexArrays(1, &vertexArray_);
        if (!vertexArray_) throw GLRenderError(GLRenderError::Kind::commandQueueUnavailable);
        gl_->glGenBuffers(1, &viewUniforms_);
        if (!viewUniforms_) throw GLRenderError(GLRenderError::Kind::commandQueueUnavailable);
        gl_->glBindBuffer(GL_UNIFORM_BUFFER, viewUniforms_);
        gl_->glBufferData(GL_UNIFORM_BUFFER, 4 * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
        // No real target has a negative size, so the first use() after attaching always uploads
        // the viewport.
        viewWidth_ = viewHeight_ = -1;
        buildPipelines(shaderSources_);
        gl_->glGenSamplers(1, &sampler_);
        if (!sampler_) throw GLRenderError(GLRenderError::Kind::samplerUnavailable);
        gl_->glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl_->glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl_->glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl_->glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } catch (...) {
        // Nothing half-made outlives a failed attach.
        releaseGLObjects();
        throw;
    }
}

// Frees the GL objects, runs the callbacks of frames still pending and returns to the detached
// state. Clearing gl_ last makes a second call harmless, as when the destructor follows an earlier
// release.
void GLTerminalRenderer::releaseGLObjects() {
    if (!gl_) return;
    if (QOpenGLContext::currentContext() != context_) {
        // Without its context nothing can be freed: the names are lost with
        // it, which is the context's own business.
        std::fprintf(stderr, "render: GL objects released without their context\n");
    } else {
        // Waits for the GPU and runs the outstanding completions while the context is still
        // usable. The loop below deals with whatever finish left behind.
        finish();
        for (PendingFrame& f : pending_) {
            if (f.fence) gl_->glDeleteSync(static_cast<GLsync>(f.fence));
            if (f.timer) gl_->glDeleteQueries(1, &f.timer);
        }
        for (auto& [key, e] : textures_) gl_->glDeleteTextures(1, &e.name);
        for (auto& [key, e] : buffers_) gl_->glDeleteBuffers(1, &e.name);
        // The programs stay with the share group for its other renderers.
        if (viewUniforms_) gl_->glDeleteBuffers(1, &viewUniforms_);
        if (sampler_) gl_->glDeleteSamplers(1, &sampler_);
        if (vertexArray_) gl_->glDeleteVertexArrays(1, &vertexArray_);
        pool_.reset();  // its GL buffers go while the context is current
    }
    // Frames that never complete still give their slot back.
    for (PendingFrame& f : pending_)
        for (auto& c : f.completions) c();
    pending_.clear();
    if (pool_) {
        // No context: forget the buffers instead of deleting them elsewhere.
        pool_.reset();
    }
    textures_.clear();
    buffers_.clear();
    programs_.reset();
    // Names from the old context would mean nothing in a new one, so each pipeline goes back to
    // its empty state.
    for (Pipeline* p : {&textPipeline_, &textGrayPipeline_, &cellTextPipeline_, &cellTextGrayPipeline_,
                        &colorPipeline_, &cellColorPipeline_, &cellBackgroundPipeline_})
        *p = Pipeline{};
    sampler_ = vertexArray_ = viewUniforms_ = 0;
    gl_ = nullptr;
    context_ = nullptr;
}

GLTerminalRenderer::~GLTerminalRenderer() {
    // The owner tears down on the context's thread with it current, behind
    // the last frame job: fences and GL names are only valid there.
    releaseGLObjects();
}

// ---- mirrors of CPU copies

unsigned GLTerminalRenderer::textureFor(const std::shared_ptr<Texture>& texture) {
    auto* cpu = dynamic_cast<FakeTextureBackend::FakeTexture*>(texture.get());
    if (!cpu) return 0;
    auto [it, added] = textures_.try_emplace(texture.get());
    TextureEntry& e = it->second;
    if (!added && e.source.expired()) {
        // A new texture at a freed one's address.
        gl_->glDeleteTextures(1, &e.name);
        e = TextureEntry{};
        added = true;
    }
    const auto [internal, format] = glFormat(cpu->format());
    const int bpp = bytesPerPixel(cpu->format());
    // The default alignment of 4 would misread tightly packed rows: an r8 texture 5 pixels wide
    // has 5 bytes per row, but GL would step 8.
    gl_->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (added) {
        e.source = texture;
        gl_->glGenTextures(1, &e.name);
        gl_->glBindTexture(GL_TEXTURE_2D, e.name);
        // Declares that level 0 is the only one, so the texture is complete under a mipmapping
        // filter too.
        gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gl_->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        gl_->glTexImage2D(GL_TEXTURE_2D, 0, internal, cpu->width(), cpu->height(), 0, format, GL_UNSIGNED_BYTE,
                          cpu->bytes().data());
        // The full upload already holds every change so far, so the gathered dirty area is
        // dropped. Otherwise the next update would send it again.
        cpu->takeDirty();
        e.version = cpu->version();
        return e.name;
    }
    if (e.version != cpu->version()) {
        auto d = cpu->takeDirty();
        // The version moved but no usable area was reported, so the whole texture is sent.
        if (d.w <= 0 || d.h <= 0) d = {0, 0, cpu->width(), cpu->height()};
        gl_->glBindTexture(GL_TEXTURE_2D, e.name);
        gl_->glPixelStorei(GL_UNPACK_ROW_LENGTH, cpu->width());
        // The row length set above makes GL step over full CPU rows while it reads a narrower
        // area. For a width of 1024, 4 bytes per pixel and an area starting at x 8, y 2, reading
        // begins at byte (2 * 1024 + 8) * 4 = 8224.
        gl_->glTexSubImage2D(GL_TEXTURE_2D, 0, d.x, d.y, d.w, d.h, format, GL_UNSIGNED_BYTE,
                             cpu->bytes().data() + (static_cast<std::size_t>(d.y) * cpu->width() + d.x) * bpp);
        // This setting belongs to the context and not to the texture, so left in place it would
        // skew later uploads of other widths.
        gl_->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        e.version = cpu->version();
    }
    return e.name;
}

// Mirrors a row buffer under the same address and expiry scheme as textureFor, but without a
// version check: bytes changed after the first upload would not reach the GPU. Empty or foreign
// buffers give 0, and drawCells then skips them.
unsigned GLTerminalRenderer::bufferFor(const std::shared_ptr<GpuBuffer>& buffer) {
    auto* cpu = dynamic_cast<FakeTextureBackend::FakeBuffer*>(buffer.get());
    if (!cpu || cpu->bytes().empty()) return 0;
    auto [it, added] = buffers_.try_emplace(buffer.get());
    BufferEntry& e = it->second;
    if (!added && e.source.expired()) {
        gl_->glDeleteBuffers(1, &e.name);
        e = BufferEntry{};
        added = true;
    }
    if (added) {
        // Kept rows' records do not change: one upload for their lifetime.
        e.source = buffer;
        gl_->glGenBuffers(1, &e.name);
        gl_->glBindBuffer(GL_ARRAY_BUFFER, e.name);
        gl_->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(cpu->bytes().size()), cpu->bytes().data(),
                          GL_STATIC_DRAW);
    }
    return e.name;
}

// Drops mirrors whose CPU object is gone. Deleting a name that queued draws still use is allowed,
// since GL keeps the storage until those commands are done.
void GLTerminalRenderer::pruneMirrors() {
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second.source.expired()) {
            gl_->glDeleteTextures(1, &it->second.name);
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = buffers_.begin(); it != buffers_.end();) {
        if (it->second.source.expired()) {
            gl_->glDeleteBuffers(1, &it->second.name);
            it = buffers_.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- encoding

void GLTerminalRenderer::use(const Pipeline& p, float width, float height) {
    gl_->glUseProgram(p.program);
    if (p.viewport >= 0) {
        // Programs without the block keep a plain uniform.
        gl_->glUniform2f(p.viewport, width, height);
    } else {
        // Binding to the indexed point also binds the general GL_UNIFORM_BUFFER target, which the
        // glBufferSubData below writes through. The upload is skipped while the target size stays
        // the same.
        gl_->glBindBufferBase(GL_UNIFORM_BUFFER, viewBlockBinding, viewUniforms_);
        if (width != viewWidth_ || height != viewHeight_) {
            const float view[4] = {width, height, 0, 0};
            gl_->glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof view, view);
            viewWidth_ = width;
            viewHeight_ = height;
        }
    }
    if (!p.blend) {
        gl_->glDisable(GL_BLEND);
        return;
    }
    gl_->glEnable(GL_BLEND);
    gl_->glBlendEquation(GL_FUNC_ADD);
    gl_->glBlendFuncSeparate(p.srcColor, p.dstColor, p.srcAlpha, p.dstAlpha);
}

// Points the attributes at the given buffer, which must be bound first because
// glVertexAttribPointer records the current binding. Layouts use different locations, so all five
// are switched off before the needed ones are enabled.
void GLTerminalRenderer::bindLayout(Layout layout, unsigned buffer) {
    gl_->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    for (GLuint i = 0; i < 5; ++i) gl_->glDisableVertexAttribArray(i);
    auto attr = [&](GLuint loc, int n, int stride, std::size_t offset, GLuint divisor) {
        gl_->glEnableVertexAttribArray(loc);
        gl_->glVertexAttribPointer(loc, n, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
        // The divisor stays in the vertex array object, so it is set each time: 1 advances once
        // per cell instance, 0 once per vertex.
        gl_->glVertexAttribDivisor(loc, divisor);
    };
    switch (layout) {
        case Layout::textCell:
            attr(0, 2, sizeof(TextCell), offsetof(TextCell, position), 1);
            attr(1, 2, sizeof(TextCell), offsetof(TextCell, size), 1);
            attr(2, 2, sizeof(TextCell), offsetof(TextCell, texOrigin), 1);
            attr(3, 2, sizeof(TextCell), offsetof(TextCell, texSize), 1);
            attr(4, 4, sizeof(TextCell), offsetof(TextCell, color), 1);
            break;
        case Layout::colorCell:
            attr(0, 2, sizeof(ColorCell), offsetof(ColorCell, position), 1);
            attr(1, 2, sizeof(ColorCell), offsetof(ColorCell, size), 1);
            attr(4, 4, sizeof(ColorCell), offsetof(ColorCell, color), 1);
            break;
        case Layout::glyphVertex:
            attr(0, 2, sizeof(GlyphVertex), offsetof(GlyphVertex, position), 0);
            attr(2, 2, sizeof(GlyphVertex), offsetof(GlyphVertex, texCoord), 0);
            attr(4, 4, sizeof(GlyphVertex), offsetof(GlyphVertex, color), 0);
            break;
        case Layout::colorVertex:
            attr(0, 2, sizeof(ColorVertex), offsetof(ColorVertex, position), 0);
            attr(4, 4, sizeof(ColorVertex), offsetof(ColorVertex, color), 0);
            break;
    }
}

// count means instances for the cell layouts and vertices for the others. 80 text cells become 80
// instances of verticesPerCell vertices each, while an image with 6 vertices is drawn as two plain
// triangles. A texture of 0 leaves the texture unit untouched.
void GLTerminalRenderer::drawCells(const Pipeline& p, Layout layout, unsigned buffer, int count, unsigned texture,
                                   float w, float h) {
    if (!buffer || count <= 0) return;
    use(p, w, h);
    if (texture) {
        gl_->glActiveTexture(GL_TEXTURE0);
        gl_->glBindTexture(GL_TEXTURE_2D, texture);
        gl_->glBindSampler(0, sampler_);
    }
    bindLayout(layout, buffer);
    if (layout == Layout::textCell || layout == Layout::colorCell)
        gl_->glDrawArraysInstanced(GL_TRIANGLES, 0, verticesPerCell, count);
    else
        gl_->glDrawArrays(GL_TRIANGLES, 0, count);
}

// Sends a list that lives for one frame through the buffer pool, unlike row buffers, which keep
// their own GL copies.
template <typename T>
void GLTerminalRenderer::drawList(const Pipeline& p, Layout layout, const std::vector<T>& records, unsigned texture,
                                  float w, float h) {
    if (records.empty()) return;
    auto buffer = pool_->upload(std::span<const T>(records));
    if (!buffer) return;  // no buffer: the list is not drawn
    drawCells(p, layout, pooledName(buffer), static_cast<int>(records.size()), texture, w, h);
}

void GLTerminalRenderer::drawImageDraws(const std::vector<ImageDraw>& draws, float w, float h) {
    for (const ImageDraw& d : draws) {
        const unsigned texture = textureFor(d.texture);
        if (!texture) continue;
        drawList(textPipeline_, Layout::glyphVertex, d.vertices, texture, w, h);
    }
}

// The member pointer chooses which image list of each row to draw, so one function serves all the
// image layers.
void GLTerminalRenderer::drawImageBuffers(const std::vector<RowDrawBuffers>& rows,
                                          std::vector<ImageDrawBuffer> RowDrawBuffers::*list, float w, float h) {
    for (const RowDrawBuffers& row : rows)
        for (const ImageDrawBuffer& d : row.*list) {
            const unsigned texture = textureFor(d.texture);
            if (!texture) continue;
            drawCells(textPipeline_, Layout::glyphVertex, bufferFor(d.buffer), d.vertexCount, texture, w, h);
        }
}

// Draws back to front, so the order of calls decides what covers what. A frame carries either
// whole-frame lists or per-row buffers, and both branches must keep the same layer order to look
// alike.
void GLTerminalRenderer::encodeLayers(const DrawData& data, const EncodeInputs& in, const FrameTarget& target) {
    const float w = static_cast<float>(target.width), h = static_cast<float>(target.height);
    gl_->glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    gl_->glViewport(0, 0, target.width, target.height);
    gl_->glDisable(GL_DEPTH_TEST);
    // Scissor and colour mask also limit glClear, so they are reset before it. Other users of the
    // context may have left them set.
    gl_->glDisable(GL_SCISSOR_TEST);
    gl_->glDisable(GL_STENCIL_TEST);
    gl_->glDisable(GL_CULL_FACE);
    gl_->glDisable(GL_FRAMEBUFFER_SRGB);
    gl_->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The framebuffer holds premultiplied colour, as the compositor expects.
    const Float4 c = in.clearColor;
    // For white at alpha 0.5 this clears to 0.5 in all four channels.
    gl_->glClearColor(c.r * c.a, c.g * c.a, c.b * c.a, c.a);
    gl_->glClear(GL_COLOR_BUFFER_BIT);
    gl_->glBindVertexArray(vertexArray_);

    // Building the draw data may have added glyphs, so the atlases are brought up to date here,
    // before any cell samples them. A result of 0 skips the matching glyph layers.
    const unsigned grayAtlas = in.grayAtlas ? textureFor(in.grayAtlas->texture()) : 0;
    const unsigned colorAtlas = in.colorAtlas ? textureFor(in.colorAtlas->texture()) : 0;
    const Pipeline& background = in.translucentBackground ? cellBackgroundPipeline_ : cellColorPipeline_;

    if (data.frame) {
        const FrameDrawData& f = *data.frame;
        drawList(background, Layout::colorCell, f.backgroundCells, 0, w, h);
        drawImageDraws(f.underImageDraws, w, h);
        if (grayAtlas) drawList(cellTextGrayPipeline_, Layout::textCell, f.glyphCellsGray, grayAtlas, w, h);
        if (colorAtlas) drawList(cellTextPipeline_, Layout::textCell, f.glyphCellsColor, colorAtlas, w, h);
        drawList(cellColorPipeline_, Layout::colorCell, f.decorationCells, 0, w, h);
        drawImageDraws(f.placeholderImageDraws, w, h);
        drawImageDraws(f.overImageDraws, w, h);
        drawImageDraws(f.otherImageDraws, w, h);
    } else {
        // Each layer over all rows before the next.
        for (const auto& r : data.rows)
            drawCells(background, Layout::colorCell, bufferFor(r.backgroundBuffer), r.backgroundCount, 0, w, h);
        drawImageBuffers(data.rows, &RowDrawBuffers::underImageBuffers, w, h);
        if (grayAtlas)
            for (const auto& r : data.rows)
                drawCells(cellTextGrayPipeline_, Layout::textCell, bufferFor(r.glyphGrayBuffer), r.glyphGrayCount,
                          grayAtlas, w, h);
        if (colorAtlas)
            for (const auto& r : data.rows)
                drawCells(cellTextPipeline_, Layout::textCell, bufferFor(r.glyphColorBuffer), r.glyphColorCount,
                          colorAtlas, w, h);
        for (const auto& r : data.rows)
            drawCells(cellColorPipeline_, Layout::colorCell, bufferFor(r.decorationBuffer), r.decorationCount, 0, w,
                      h);
        drawImageBuffers(data.rows, &RowDrawBuffers::placeholderImageBuffers, w, h);
        drawImageBuffers(data.rows, &RowDrawBuffers::overImageBuffers, w, h);
        drawImageBuffers(data.rows, &RowDrawBuffers::otherImageBuffers, w, h);
    }
    // The cursor goes above everything else, with its shape first and its glyphs after, so the
    // character under a block stays readable.
    drawList(colorPipeline_, Layout::colorVertex, data.cursorColorVertices, 0, w, h);
    if (grayAtlas) drawList(textGrayPipeline_, Layout::glyphVertex, data.cursorGlyphVerticesGray, grayAtlas, w, h);
    if (colorAtlas) drawList(textPipeline_, Layout::glyphVertex, data.cursorGlyphVerticesColor, colorAtlas, w, h);

    gl_->glBindVertexArray(0);
    // A bound sampler overrides the texture's own filters, so leaving it on unit 0 would affect
    // whatever draws next in this context.
    gl_->glBindSampler(0, 0);
    gl_->glUseProgram(0);
}

// Records one frame and queues it in pending_. Callbacks from the pool's commit are kept with the
// frame, so they run only once its fence has signalled.
void GLTerminalRenderer::encode(const DrawData& data, const EncodeInputs& inputs, const FrameTarget& target) {
    Signpost encoding("GL.Encode");
    // Retires finished frames first, so their pool callbacks have run before this frame asks for
    // buffers.
    pollCompletions();
    pool_->beginFrame();
    PendingFrame frame;
    gl_->glGenQueries(1, &frame.timer);
    gl_->glBeginQuery(GL_TIME_ELAPSED, frame.timer);
    encodeLayers(data, inputs, target);
    gl_->glEndQuery(GL_TIME_ELAPSED);
    std::vector<std::function<void()>> completions;
    pool_->commit([&](std::function<void()> done) { completions.push_back(std::move(done)); });
    encoding.end();
    Signpost commit("GL.Commit");
    frame.fence = gl_->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    frame.completions = std::move(completions);
    // pollCompletions tests fences without flushing, so an unflushed fence might never reach the
    // GPU and the frame would never complete.
    gl_->glFlush();
    pending_.push_back(std::move(frame));
    pruneMirrors();
}

// Adds callbacks to the newest pending frame, so it must follow the encode call that queued it.
// With nothing pending, the callbacks are dropped without being run.
void GLTerminalRenderer::submit(std::vector<std::function<void()>> completions) {
    if (pending_.empty()) return;
    auto& last = pending_.back().completions;
    for (auto& c : completions) last.push_back(std::move(c));
}

// Takes frames from the oldest on and stops at the first unfinished one, so callbacks run in
// submission order. A gate that returns false holds frames back even when the GPU is done. gl_ is
// tested on each round because a callback may release the GL objects.
void GLTerminalRenderer::pollCompletions() {
    while (gl_ && !pending_.empty()) {
        PendingFrame& f = pending_.front();
        if (completionGate_ && !completionGate_()) break;
        const GLenum state = gl_->glClientWaitSync(static_cast<GLsync>(f.fence), 0, 0);
        if (state == GL_TIMEOUT_EXPIRED) break;
        // Signalled, or the wait failed: either way the frame is over.
        PendingFrame done = std::move(f);
        // The frame leaves the queue before its callbacks run, so a callback that polls or draws
        // again does not meet it a second time.
        pending_.pop_front();
        gl_->glDeleteSync(static_cast<GLsync>(done.fence));
        if (done.timer) {
            GLuint64 ns = 0;
            // The fence was created after the query ended, so the result is normally ready here
            // and reading it does not stall.
            gl_->glGetQueryObjectui64v(done.timer, GL_QUERY_RESULT, &ns);
            lastGpuTimeNs_ = ns;
            gl_->glDeleteQueries(1, &done.timer);
        }
        for (auto& c : done.completions) c();
    }
}

// Waits for the oldest frame only, for at most timeoutNs, then retires whatever is finished. With
// a completion gate set it does not wait at all.
void GLTerminalRenderer::waitForCompletion(std::uint64_t timeoutNs) {
    if (!gl_ || pending_.empty()) return;
    if (!completionGate_)
        gl_->glClientWaitSync(static_cast<GLsync>(pending_.front().fence), GL_SYNC_FLUSH_COMMANDS_BIT, timeoutNs);
    pollCompletions();
}

// After glFinish each fence has signalled. The gate is set aside so that it cannot hold frames
// back during the drain, then put back.
void GLTerminalRenderer::finish() {
    if (!gl_) return;
    gl_->glFinish();
    auto gate = std::move(completionGate_);
    completionGate_ = nullptr;
    pollCompletions();
    completionGate_ = std::move(gate);
}

// ---- frame entry points

void GLTerminalRenderer::recordSkip(std::string reason) {
    std::lock_guard guard(skipReasonLock_);
    lastFrameSkipReason_ = std::move(reason);
}

std::string GLTerminalRenderer::lastFrameSkipReason() const {
    std::lock_guard guard(skipReasonLock_);
    return lastFrameSkipReason_;
}

bool GLTerminalRenderer::pendingRedraw() const {
    std::lock_guard guard(redrawLock_);
    return pendingRedraw_;
}

std::optional<DrawData> GLTerminalRenderer::buildDrawData(double scale) {
    if (!builder_) return std::nullopt;
    return builder_->buildDrawData(scale);
}

// Draws into a target owned by the caller, with at most one such frame in flight. Polling first
// may retire the previous frame and so let this draw go ahead at once.
void GLTerminalRenderer::draw(const FrameTarget& target, double scale) {
    if (!gl_) return;
    Signpost drawing("GL.Draw");
    pollCompletions();
    int expected = 1;
    // 1 means free and 0 means taken. If draw A holds it, draw B only sets pendingRedraw_ and
    // returns. When A completes, the semaphore goes back to 1 and one redraw is requested, however
    // many draws were turned away.
    if (!frameSemaphore_.compare_exchange_strong(expected, 0)) {
        std::lock_guard guard(redrawLock_);
        pendingRedraw_ = true;
        return;
    }
    if (!source_ || !builder_) {
        // Each early exit has to give the semaphore back, or every later draw would be put off.
        frameSemaphore_.store(1);
        return;
    }
    builder_->rasterizer().fontSmoothing = source_->fontSmoothing();
    if (target.width < 1 || target.height < 1) {
        {
            std::lock_guard guard(redrawLock_);
            pendingRedraw_ = true;
        }
        frameSemaphore_.store(1);
        return;
    }
    encodeAndPresent(target, scale, true, nullptr);
}

// Draws into a swap chain slot. Free slots limit the frames in flight here, not the semaphore.
// True means the frame was submitted; it is presented later, when it completes.
bool GLTerminalRenderer::renderFrame(GLSwapChain& chain, double scale, RenderDamage& damage,
                                     std::function<void()> onCompleted) {
    Signpost frame("GL.RenderFrame");
    if (gl_) pollCompletions();
    if (!source_ || !builder_ || !gl_) {
        recordSkip("noView");
        return false;
    }
    // The phase comes from the clock; whether the cursor blinks at all is
    // what the previous frame captured.
    std::optional<bool> lastFrameBlinks;
    if (builder_->currentFrame()) lastFrameBlinks = cursorShouldBlink();
    builder_->cursorBlinkOn = blink_->beginFrame(lastFrameBlinks);
    // Read before the content is captured. If it is 7 here and damage raises it to 8 during the
    // build, only 7 is recorded as submitted, so the newer change still counts as undrawn.
    const std::uint64_t seq = damage.seq.load();
    if (chain.width() < 1 || chain.height() < 1) {
        recordSkip("zeroSize (" + std::to_string(chain.width()) + ".0, " + std::to_string(chain.height()) + ".0)");
        damage.requestFull();
        return false;
    }
    builder_->rasterizer().fontSmoothing = source_->fontSmoothing();
    const std::uint64_t waitStart = uptimeNanoseconds();
    Signpost drawable("GL.CurrentDrawable");
    const int slot = chain.acquire();
    drawable.end();
    if (slot < 0) {
        recordSkip("noDrawable");
        return false;
    }
    lastNextDrawableWaitNs_.store(uptimeNanoseconds() - waitStart);
    // The callback keeps references to the chain and the damage record, so both must outlive the
    // frame's completion, including one forced by releaseGLObjects.
    const bool committed =
        encodeAndPresent(chain.target(slot), scale, false, [&chain, slot, &damage, seq, done = std::move(onCompleted)] {
            chain.present(slot);
            damage.lastPresented.store(seq);
            if (done) done();
        });
    // encodeAndPresent has already recorded the reason, so only the slot needs returning.
    if (!committed) {
        chain.release(slot);
        return false;
    }
    recordSkip("ok");
    damage.lastSubmitted.store(seq);
    return true;
}

bool GLTerminalRenderer::cursorShouldBlink() {
    if (!builder_ || !source_) return false;
    const auto& frame = builder_->currentFrame();
    if (!frame || frame->cursorHidden) return false;
    const CursorStyle s = frame->cursorStyle;
    if (s != CursorStyle::blinkBlock && s != CursorStyle::blinkUnderline && s != CursorStyle::blinkBar) return false;
    // A caret that ignores focus keeps blinking; one that follows it blinks only while the source
    // is focused.
    return !source_->caretTracksFocus() || source_->isFocused();
}

// Does nothing unless the wanted state differs from whether a timer exists. On each change the
// cursor is switched on first, so stopping mid-blink cannot leave it hidden. The timer needs a
// thread with a running Qt event loop.
void GLTerminalRenderer::updateCursorBlinkTimer(bool shouldBlink) {
    if (shouldBlink == (blinkTimer_ != nullptr)) return;
    if (builder_) builder_->cursorBlinkOn = true;
    if (!shouldBlink) {
        blinkTimer_.reset();
        return;
    }
    blinkTimer_ = std::make_unique<QTimer>();
    blinkTimer_->setInterval(static_cast<int>(CursorBlink::periodSeconds * 1000));
    // Owned by the renderer: it cannot fire into a dropped one.
    QObject::connect(blinkTimer_.get(), &QTimer::timeout, [this] { blinkTimerFired(); });
    blinkTimer_->start();
}

// Flips the phase for frames made through draw. renderFrame overwrites the flag from the blink
// clock on each frame.
void GLTerminalRenderer::blinkTimerFired() {
    if (builder_) builder_->cursorBlinkOn = !builder_->cursorBlinkOn;
    if (requestBlinkDisplay) requestBlinkDisplay();
}

// Shared tail of draw and renderFrame. ownsFrameSemaphore says whether this call must free the
// semaphore, either here on failure or when the frame completes. On failure onCompleted is dropped
// uncalled.
bool GLTerminalRenderer::encodeAndPresent(const FrameTarget& target, double scale, bool ownsFrameSemaphore,
                                          std::function<void()> onCompleted) {
    Signpost building("GL.BuildDrawData");
    auto data = buildDrawData(scale);
    building.end();
    if (!data) {
        recordSkip("synchronizedOutput");
        if (ownsFrameSemaphore) frameSemaphore_.store(1);
        return false;
    }
    const QColor background = source_->nativeBackgroundColor();
    // An invalid colour counts as opaque, so only a valid one with alpha below 1 selects the
    // translucent background pipeline.
    EncodeInputs inputs{&builder_->grayscaleAtlas(), &builder_->colorAtlas(), colorToSIMD(background),
                        background.isValid() && background.alphaF() < 1};
    if (RenderDebugLog::active()) {
        const bool framePath = data->frame.has_value();
        std::size_t glyphs = 0;
        if (framePath)
            glyphs = data->frame->glyphCellsGray.size() + data->frame->glyphCellsColor.size();
        else
            for (const auto& r : data->rows) glyphs += static_cast<std::size_t>(r.glyphGrayCount + r.glyphColorCount);
        if (glyphs == 0)
            RenderDebugLog::write("render: present EMPTY glyphs=0 drawable=" + std::to_string(target.width) + "x" +
                                  std::to_string(target.height) + " framePath=" + (framePath ? "true" : "false"));
    }
    encode(*data, inputs, target);
    // The order matters: the semaphore is freed and the slot presented before a redraw is
    // requested, because the redraw may start at once and need both.
    submit({[this, ownsFrameSemaphore, done = std::move(onCompleted)] {
        if (ownsFrameSemaphore) frameSemaphore_.store(1);
        if (done) done();
        bool redraw;
        {
            std::lock_guard guard(redrawLock_);
            // Reads and clears the flag in one locked step. The request is made after the lock is
            // released, since draw takes the same lock.
            redraw = std::exchange(pendingRedraw_, false);
        }
        if (redraw && requestRedrawFromCompletion) requestRedrawFromCompletion();
    }});
    return true;
}

}  // namespace ansiloom::render
