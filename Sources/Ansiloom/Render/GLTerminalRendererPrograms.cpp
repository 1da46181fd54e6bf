// The renderer's GLSL programs, linked once per share group and kept while
// the group lives.
#include <QOpenGLFunctions_3_3_Core>

#include <map>

#include "Ansiloom/Render/GLTerminalRenderer.h"
#include "Ansiloom/Render/RenderDebugLog.h"

namespace ansiloom::render {

// ---- programs shared by a share group

namespace {

const char* const requiredShaders[] = {
    "terminal_text_vertex",  "terminal_cell_text_vertex",  "terminal_text_fragment",  "terminal_text_fragment_gray",
    "terminal_color_vertex", "terminal_cell_color_vertex", "terminal_color_fragment",
};

std::atomic<std::uint64_t> linkedPrograms{0};

// Identifies a source set: names, stages and texts, length-prefixed.
std::string programKey(const std::vector<ShaderSource>& shaders) {
    std::string key;
    for (const ShaderSource& s : shaders) {
        for (const std::string* part : {&s.name, &s.text}) {
            key += std::to_string(part->size());
            key += ':';
            key += *part;
        }
        key += s.vertex ? 'v' : 'f';
    }
    return key;
}

}  // namespace

std::uint64_t GLTerminalRenderer::programsLinked() { return linkedPrograms.load(); }

struct GLTerminalRenderer::ProgramSet {
    std::string key;
    Pipeline text, textGray, cellText, cellTextGray, color, cellColor, cellBackground;
};

// Program objects belong to the share group, not to one context: a set is
// linked by the first renderer of a group and used by every later one. The
// entries go with the group; its GL names are freed by the driver then.
class GLTerminalRenderer::ProgramCache {
public:
    static ProgramCache& instance() {
        // Never destroyed: groups may go away during exit.
        static auto* cache = new ProgramCache;
        return *cache;
    }
    std::shared_ptr<const ProgramSet> find(QOpenGLContextGroup* group, const std::string& key) {
        std::lock_guard guard(lock_);
        auto it = groups_.find(group);
        if (it == groups_.end()) return nullptr;
        for (const auto& set : it->second)
            if (set->key == key) return set;
        return nullptr;
    }
    // Keeps `set` unless another thread kept one for the same key first;
    // then `set`'s programs are deleted and that one is returned.
    std::shared_ptr<const ProgramSet> add(QOpenGLContextGroup* group, std::shared_ptr<const ProgramSet> set,
                                          QOpenGLFunctions_3_3_Core& gl) {
        std::lock_guard guard(lock_);
        auto [it, added] = groups_.try_emplace(group);
        if (added) QObject::connect(group, &QObject::destroyed, [group] { instance().forget(group); });
        for (const auto& kept : it->second) {
            if (kept->key != set->key) continue;
            for (const Pipeline* p : {&set->text, &set->textGray, &set->cellText, &set->cellTextGray, &set->color,
                                      &set->cellColor, &set->cellBackground})
                gl.glDeleteProgram(p->program);
            return kept;
        }
        it->second.push_back(set);
        return set;
    }

private:
    void forget(QOpenGLContextGroup* group) {
        std::lock_guard guard(lock_);
        groups_.erase(group);
    }
    std::mutex lock_;
    std::unordered_map<QOpenGLContextGroup*, std::vector<std::shared_ptr<const ProgramSet>>> groups_;
};

void GLTerminalRenderer::buildPipelines(const std::vector<ShaderSource>& shaders) {
    std::string key = programKey(shaders);
    QOpenGLContextGroup* group = context_->shareGroup();
    programs_ = ProgramCache::instance().find(group, key);
    if (!programs_) programs_ = ProgramCache::instance().add(group, linkPrograms(shaders, std::move(key)), *gl_);
    textPipeline_ = programs_->text;
    textGrayPipeline_ = programs_->textGray;
    cellTextPipeline_ = programs_->cellText;
    cellTextGrayPipeline_ = programs_->cellTextGray;
    colorPipeline_ = programs_->color;
    cellColorPipeline_ = programs_->cellColor;
    cellBackgroundPipeline_ = programs_->cellBackground;
}

std::shared_ptr<const GLTerminalRenderer::ProgramSet> GLTerminalRenderer::linkPrograms(
    const std::vector<ShaderSource>& shaders, std::string key) {
    Signpost linking("GL.LinkPrograms");
    auto set = std::make_shared<ProgramSet>();
    set->key = std::move(key);
    std::vector<GLuint> stages;
    std::vector<GLuint> programs;
    // A set that fails leaves nothing behind, and is never kept.
    auto discard = [&] {
        for (GLuint s : stages) gl_->glDeleteShader(s);
        for (GLuint p : programs) gl_->glDeleteProgram(p);
    };
    std::map<std::string, GLuint> compiled;
    for (const char* name : requiredShaders) {
        auto it = std::find_if(shaders.begin(), shaders.end(), [&](const ShaderSource& s) { return s.name == name; });
        if (it == shaders.end()) {
            discard();
            std::string all;
            for (const char* n : requiredShaders) all += (all.empty() ? "" : ", ") + std::string(n);
            throw GLRenderError(GLRenderError::Kind::shaderFunctionMissing, all);
        }
        const GLuint shader = gl_->glCreateShader(it->vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        stages.push_back(shader);
        const char* text = it->text.c_str();
        gl_->glShaderSource(shader, 1, &text, nullptr);
        gl_->glCompileShader(shader);
        GLint ok = 0;
        gl_->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            GLint length = 0;
            gl_->glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
            std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
            gl_->glGetShaderInfoLog(shader, length, nullptr, log.data());
            log.resize(std::strlen(log.c_str()));
            discard();
            throw GLRenderError(GLRenderError::Kind::shaderCompilationFailed, std::string(name) + ": " + log);
        }
        compiled[name] = shader;
    }
    struct Row {
        Pipeline* pipeline;
        const char* vertex;
        const char* fragment;
        bool blend;
        GLenum src, dst;
    };
    const Row rows[] = {
        {&set->text, "terminal_text_vertex", "terminal_text_fragment", true, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
        {&set->textGray, "terminal_text_vertex", "terminal_text_fragment_gray", true, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
        {&set->cellText, "terminal_cell_text_vertex", "terminal_text_fragment", true, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
        {&set->cellTextGray, "terminal_cell_text_vertex", "terminal_text_fragment_gray", true, GL_ONE,
         GL_ONE_MINUS_SRC_ALPHA},
        {&set->color, "terminal_color_vertex", "terminal_color_fragment", true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {&set->cellColor, "terminal_cell_color_vertex", "terminal_color_fragment", true, GL_SRC_ALPHA,
         GL_ONE_MINUS_SRC_ALPHA},
        // Replaces what is below (with the colour premultiplied, see the
        // fragment program).
        {&set->cellBackground, "terminal_cell_color_vertex", "terminal_color_fragment", false, GL_SRC_ALPHA,
         GL_ONE_MINUS_SRC_ALPHA},
    };
    for (const Row& r : rows) {
        const GLuint program = gl_->glCreateProgram();
        programs.push_back(program);
        r.pipeline->program = program;
        gl_->glAttachShader(program, compiled[r.vertex]);
        gl_->glAttachShader(program, compiled[r.fragment]);
        gl_->glLinkProgram(program);
        linkedPrograms.fetch_add(1);
        GLint ok = 0;
        gl_->glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            discard();
            throw GLRenderError(GLRenderError::Kind::pipelineCreationFailed, "text/color/cell");
        }
        // Only the viewport differs between views, and it comes from each
        // context's own block buffer; the rest is set once here.
        const GLuint block = gl_->glGetUniformBlockIndex(program, "View");
        if (block != GL_INVALID_INDEX) gl_->glUniformBlockBinding(program, block, viewBlockBinding);
        r.pipeline->viewport = gl_->glGetUniformLocation(program, "viewport");
        r.pipeline->atlas = gl_->glGetUniformLocation(program, "atlas");
        r.pipeline->premultiply = gl_->glGetUniformLocation(program, "premultiply");
        gl_->glUseProgram(program);
        if (r.pipeline->atlas >= 0) gl_->glUniform1i(r.pipeline->atlas, 0);
        if (r.pipeline->premultiply >= 0) gl_->glUniform1i(r.pipeline->premultiply, r.blend ? 0 : 1);
        r.pipeline->blend = r.blend;
        r.pipeline->srcColor = r.src;
        r.pipeline->dstColor = r.dst;
        r.pipeline->srcAlpha = GL_ONE;
        r.pipeline->dstAlpha = GL_ONE_MINUS_SRC_ALPHA;
    }
    gl_->glUseProgram(0);
    for (GLuint s : stages) gl_->glDeleteShader(s);
    // Other contexts see the programs' state only once it has completed.
    gl_->glFinish();
    return set;
}

}  // namespace ansiloom::render
