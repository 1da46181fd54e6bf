// The seven GLSL programs of the GL renderer. Positions arrive in drawable
// pixels with the origin bottom-left; the viewport uniform maps them to clip
// space. The viewport sits in a uniform block: the programs are shared by
// every context of a share group, the block's buffer is each context's own.
// Cell records are instanced: gl_VertexID picks the corner of the two
// triangles, in the order the CPU reference uses.
#include "Ansiloom/Render/GLTerminalRenderer.h"

namespace ansiloom::render {

namespace {

constexpr const char* corners = R"(
const vec2 corners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                                vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));
vec4 toClip(vec2 p) { return vec4(p / viewport * 2.0 - 1.0, 0.0, 1.0); }
)";

std::string vertex(const std::string& body) {
    return std::string("#version 330 core\nlayout(std140) uniform View {\n    vec2 viewport;\n};\n") + corners + body;
}

}  // namespace

const std::vector<ShaderSource>& builtinShaders() {
    static const std::vector<ShaderSource> shaders = {
        {"terminal_text_vertex", true, vertex(R"(
layout(location = 0) in vec2 position;
layout(location = 2) in vec2 texCoord;
layout(location = 4) in vec4 color;
out vec2 vTex;
out vec4 vColor;
void main() {
    gl_Position = toClip(position);
    vTex = texCoord;
    vColor = color;
})")},
        {"terminal_cell_text_vertex", true, vertex(R"(
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 size;
layout(location = 2) in vec2 texOrigin;
layout(location = 3) in vec2 texSize;
layout(location = 4) in vec4 color;
out vec2 vTex;
out vec4 vColor;
void main() {
    vec2 c = corners[gl_VertexID];
    gl_Position = toClip(position + c * size);
    vTex = texOrigin + c * texSize;
    vColor = color;
})")},
        {"terminal_text_fragment", false, R"(#version 330 core
uniform sampler2D atlas;
in vec2 vTex;
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = texture(atlas, vTex) * vColor; })"},
        {"terminal_text_fragment_gray", false, R"(#version 330 core
uniform sampler2D atlas;
in vec2 vTex;
in vec4 vColor;
out vec4 fragColor;
void main() {
    float a = texture(atlas, vTex).r * vColor.a;
    fragColor = vec4(vColor.rgb * a, a);
})"},
        {"terminal_color_vertex", true, vertex(R"(
layout(location = 0) in vec2 position;
layout(location = 4) in vec4 color;
out vec4 vColor;
void main() {
    gl_Position = toClip(position);
    vColor = color;
})")},
        {"terminal_cell_color_vertex", true, vertex(R"(
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 size;
layout(location = 4) in vec4 color;
out vec4 vColor;
void main() {
    gl_Position = toClip(position + corners[gl_VertexID] * size);
    vColor = color;
})")},
        // With blending off the colour lands as is; the target holds
        // premultiplied colour, so that pipeline asks for it premultiplied.
        {"terminal_color_fragment", false, R"(#version 330 core
uniform bool premultiply;
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = premultiply ? vec4(vColor.rgb * vColor.a, vColor.a) : vColor; })"},
    };
    return shaders;
}

}  // namespace ansiloom::render
