/*
 * Paints a frame's draw data on the CPU, imitating the GPU's sampling, pixel coverage, blending
 * and 8-bit rounding. composite() clears a canvas, draws the layers back to front from either the
 * whole-frame lists or the per-row buffers, adds the cursor, and flips the result to top-first
 * RGBA bytes. Vertex lists are reduced to rectangles, so cells and quads share the same fill and
 * sampling code. Textures and buffers can be read only when they come from FakeTextureBackend;
 * others contribute nothing. The canvas stays premultiplied and y up until the final copy.
 */
#include "Ansiloom/Render/ReferenceCompositor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>

namespace ansiloom::render {

namespace {

using Pixel = std::array<float, 4>;  // premultiplied r, g, b, a

// Storage for the premultiplied target. at() does no bounds check; forEachCovered clamps its loops
// to the canvas so that the drawing code stays inside.
struct Canvas {
    int width, height;
    std::vector<Pixel> pixels;  // row 0 at the bottom (y up)
    Pixel& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Texel source: bytes, side, and how to read one texel as premultiplied RGBA.
struct Sampler {
    // Borrowed from a texture or atlas, which must outlive the sampler. Null means there is
    // nothing to read, and drawTextCells then returns before sampling, because the clamps in
    // texel() need a size of at least 1.
    const std::uint8_t* bytes = nullptr;
    int width = 0, height = 0;
    PixelFormat format = PixelFormat::r8;
    // Texture row 0 is v = 0 (the bottom of a quad).
    Pixel texel(int x, int y) const {
        // Reads past the border repeat the edge texel, so filtering at u = 0 or u = 1 brings in
        // neither the opposite side nor transparent black.
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * bytesPerPixel(format);
        switch (format) {
            case PixelFormat::r8: {
                // A single coverage byte fills all four channels, giving premultiplied white that
                // can be tinted later.
                const float a = bytes[i] / 255.0f;
                return {a, a, a, a};
            }
            case PixelFormat::bgra8:
                return {bytes[i + 2] / 255.0f, bytes[i + 1] / 255.0f, bytes[i] / 255.0f, bytes[i + 3] / 255.0f};
            case PixelFormat::rgba8:
                return {bytes[i] / 255.0f, bytes[i + 1] / 255.0f, bytes[i + 2] / 255.0f, bytes[i + 3] / 255.0f};
        }
        return {};
    }
    Pixel sample(float u, float v) const {
        // Texel centres lie at half positions, hence the shift: in a texture 4 wide, u = 0.375
        // gives tx = 1.0 and reads exactly texel 1, while u = 0.5 gives 1.5 and mixes texels 1 and
        // 2 equally.
        const float tx = u * width - 0.5f, ty = v * height - 0.5f;
        // floor rather than a plain cast, because tx is negative near the left edge: -0.25 must
        // give x0 = -1 and fx = 0.75, where a cast would give 0 and a negative weight.
        const int x0 = static_cast<int>(std::floor(tx)), y0 = static_cast<int>(std::floor(ty));
        const float fx = tx - x0, fy = ty - y0;
        const Pixel a = texel(x0, y0), b = texel(x0 + 1, y0), c = texel(x0, y0 + 1), d = texel(x0 + 1, y0 + 1);
        Pixel out;
        for (int k = 0; k < 4; ++k)
            out[k] = (a[k] * (1 - fx) + b[k] * fx) * (1 - fy) + (c[k] * (1 - fx) + d[k] * fx) * fy;
        return out;
    }
};

Sampler samplerFor(const Texture* texture) {
    Sampler s;
    // The cast also yields null for a null texture, so both that and a texture of another backend
    // return a sampler without bytes.
    auto* fake = dynamic_cast<const FakeTextureBackend::FakeTexture*>(texture);
    if (!fake) return s;
    s.bytes = fake->bytes().data();
    s.width = fake->width();
    s.height = fake->height();
    s.format = fake->format();
    return s;
}

// The target holds 8 bits a channel, so every blend's result is rounded
// there, as the GPU's is; rounding once at the end would drift from it
// where translucent layers stack.
float quantize(float v) { return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f; }

// Blend states of the two pipeline families.
void blendPremultiplied(Pixel& dst, const Pixel& src) {
    // The source already contains its alpha and is added whole: 0.5 at alpha 0.5 over 0.2 gives
    // 0.5 + 0.1 = 0.6. The same formula serves the alpha channel.
    for (int k = 0; k < 4; ++k) dst[k] = quantize(src[k] + dst[k] * (1 - src[3]));
}
void blendStraight(Pixel& dst, const Float4& c) {
    const Pixel src{c.r, c.g, c.b, c.a};
    // Here the colour is straight and is multiplied by its alpha while blending. Alpha itself is
    // not multiplied again, so an opaque target stays at 1: c.a + 1 * (1 - c.a).
    for (int k = 0; k < 3; ++k) dst[k] = quantize(src[k] * c.a + dst[k] * (1 - c.a));
    dst[3] = quantize(c.a + dst[3] * (1 - c.a));
}

// Pixels whose centres lie inside [x0, x1) x [y0, y1).
template <typename F>
void forEachCovered(Canvas& canvas, double x0, double y0, double x1, double y1, F&& body) {
    // Pixel n has its centre at n + 0.5, so ceil(x - 0.5) is the first pixel whose centre is at or
    // beyond x. An extent from 1.5 to 3.5 covers pixels 1 and 2, and one starting at 3.5 begins
    // with pixel 3. Rectangles that share an edge therefore neither overlap nor leave a gap, which
    // would show with translucent colours.
    const int px0 = std::max(0, static_cast<int>(std::ceil(x0 - 0.5)));
    const int px1 = std::min(canvas.width, static_cast<int>(std::ceil(x1 - 0.5)));
    const int py0 = std::max(0, static_cast<int>(std::ceil(y0 - 0.5)));
    const int py1 = std::min(canvas.height, static_cast<int>(std::ceil(y1 - 0.5)));
    for (int y = py0; y < py1; ++y)
        for (int x = px0; x < px1; ++x) body(x, y, x + 0.5, y + 0.5);
}

void drawColorCells(Canvas& canvas, std::span<const ColorCell> cells, bool replace = false) {
    for (const ColorCell& c : cells)
        forEachCovered(canvas, c.position.x, c.position.y, c.position.x + c.size.x, c.position.y + c.size.y,
                       [&](int x, int y, double, double) {
                           // Replacing stores the premultiplied colour and discards what was
                           // there, so the cell's alpha becomes the target's alpha instead of
                           // building up over the clear colour.
                           if (replace)
                               canvas.at(x, y) = {quantize(c.color.r * c.color.a), quantize(c.color.g * c.color.a),
                                                  quantize(c.color.b * c.color.a), quantize(c.color.a)};
                           else
                               blendStraight(canvas.at(x, y), c.color);
                       });
}

void drawTextCells(Canvas& canvas, std::span<const TextCell> cells, const Sampler& sampler, bool gray) {
    if (!sampler.bytes) return;
    for (const TextCell& c : cells) {
        // An empty cell covers nothing, and its size is a divisor below.
        if (c.size.x <= 0 || c.size.y <= 0) continue;
        forEachCovered(canvas, c.position.x, c.position.y, c.position.x + c.size.x, c.position.y + c.size.y,
                       [&](int x, int y, double cx, double cy) {
                           // The pixel centre's position in the cell, 0 to 1. For a cell of width
                           // 10 at x = 0, pixel 0 gives 0.05; with a 10-texel span at 1:1 that
                           // hits a texel centre, so the glyph is not blurred.
                           const float fu = static_cast<float>((cx - c.position.x) / c.size.x);
                           const float fv = static_cast<float>((cy - c.position.y) / c.size.y);
                           const Pixel t = sampler.sample(c.texOrigin.x + fu * c.texSize.x,
                                                          c.texOrigin.y + fv * c.texSize.y);
                           Pixel src;
                           if (gray) {
                               // Only the texel's alpha counts as coverage. Multiplying the
                               // straight text colour by the combined alpha makes the source
                               // premultiplied, as the blend expects.
                               const float a = t[3] * c.color.a;
                               src = {c.color.r * a, c.color.g * a, c.color.b * a, a};
                           } else {
                               // The texel is premultiplied already, so each channel is just
                               // scaled by its counterpart in the cell colour; white with alpha 1
                               // passes it through unchanged.
                               src = {t[0] * c.color.r, t[1] * c.color.g, t[2] * c.color.b, t[3] * c.color.a};
                           }
                           blendPremultiplied(canvas.at(x, y), src);
                       });
    }
}

// Axis-aligned quads, six vertices each.
void drawGlyphVertices(Canvas& canvas, std::span<const GlyphVertex> vertices, const Sampler& sampler, bool gray) {
    std::vector<TextCell> cells;
    // Vertices left over after the last full group of six are skipped.
    for (std::size_t i = 0; i + 6 <= vertices.size(); i += 6) {
        float x0 = vertices[i].position.x, x1 = x0, y0 = vertices[i].position.y, y1 = y0;
        float u0 = vertices[i].texCoord.x, u1 = u0, v0 = vertices[i].texCoord.y, v1 = v0;
        for (std::size_t k = i; k < i + 6; ++k) {
            const GlyphVertex& v = vertices[k];
            // The texture coordinate travels with the extreme position instead of being sorted by
            // itself. A mirrored quad, with u = 1 at its left edge and 0 at its right, thus
            // becomes a cell with texOrigin.x = 1 and texSize.x = -1 and still samples mirrored.
            if (v.position.x < x0) x0 = v.position.x, u0 = v.texCoord.x;
            if (v.position.x > x1) x1 = v.position.x, u1 = v.texCoord.x;
            if (v.position.y < y0) y0 = v.position.y, v0 = v.texCoord.y;
            if (v.position.y > y1) y1 = v.position.y, v1 = v.texCoord.y;
        }
        // A cell has a single colour, so the first vertex speaks for the whole quad.
        cells.push_back(TextCell{{x0, y0}, {x1 - x0, y1 - y0}, {u0, v0}, {u1 - u0, v1 - v0}, vertices[i].color});
    }
    drawTextCells(canvas, cells, sampler, gray);
}

void drawColorVertices(Canvas& canvas, std::span<const ColorVertex> vertices) {
    std::vector<ColorCell> cells;
    // The same reduction to bounding rectangles as for glyph quads, without texture coordinates;
    // these blend over the canvas and never replace it.
    for (std::size_t i = 0; i + 6 <= vertices.size(); i += 6) {
        float x0 = vertices[i].position.x, x1 = x0, y0 = vertices[i].position.y, y1 = y0;
        for (std::size_t k = i; k < i + 6; ++k) {
            x0 = std::min(x0, vertices[k].position.x);
            x1 = std::max(x1, vertices[k].position.x);
            y0 = std::min(y0, vertices[k].position.y);
            y1 = std::max(y1, vertices[k].position.y);
        }
        cells.push_back(ColorCell{{x0, y0}, {x1 - x0, y1 - y0}, vertices[i].color});
    }
    drawColorCells(canvas, cells);
}

void drawImages(Canvas& canvas, std::span<const ImageDraw> draws) {
    // Each draw brings its own texture, so the sampler is made per draw. Images take the colour
    // path, which keeps the texels' own colours.
    for (const ImageDraw& d : draws) drawGlyphVertices(canvas, d.vertices, samplerFor(d.texture.get()), false);
}

template <typename T>
std::vector<T> readBack(const std::shared_ptr<GpuBuffer>& buffer, int count) {
    std::vector<T> out;
    auto* fake = dynamic_cast<const FakeTextureBackend::FakeBuffer*>(buffer.get());
    // The count comes from the row's record and the bytes from its buffer, so they are checked
    // against each other before copying. A buffer of 100 bytes asked for four 32-byte records
    // gives an empty list, not the three that would fit.
    if (!fake || count <= 0 || fake->bytes().size() < sizeof(T) * count) return out;
    out.resize(static_cast<std::size_t>(count));
    std::memcpy(out.data(), fake->bytes().data(), sizeof(T) * count);
    return out;
}

void drawImageBuffers(Canvas& canvas, std::span<const ImageDrawBuffer> draws) {
    // The vector from readBack is a temporary that lasts until the call returns, long enough for
    // the span made from it.
    for (const ImageDrawBuffer& d : draws)
        drawGlyphVertices(canvas, readBack<GlyphVertex>(d.buffer, d.vertexCount), samplerFor(d.texture.get()), false);
}

Sampler atlasSampler(const GlyphAtlas* atlas) {
    Sampler s;
    if (!atlas) return s;
    s.bytes = atlas->data().data();
    s.width = s.height = atlas->size();
    s.format = atlas->format() == GlyphAtlasFormat::grayscale ? PixelFormat::r8 : PixelFormat::bgra8;
    return s;
}

}  // namespace

std::uint32_t CompositorImage::pixel(int x, int yFromTop) const {
    // yFromTop counts from the image's top row, the reverse of Canvas::at. The result has red in
    // the highest byte: opaque red reads 0xFF0000FF. Neither coordinate is checked.
    const std::size_t i = (static_cast<std::size_t>(yFromTop) * width + x) * 4;
    return (std::uint32_t(rgba[i]) << 24) | (std::uint32_t(rgba[i + 1]) << 16) | (std::uint32_t(rgba[i + 2]) << 8) |
           rgba[i + 3];
}

CompositorImage composite(const DrawData& frame, int width, int height, const CompositorInputs& inputs) {
    // A negative size becomes 0, which leads to an empty image and loops that do not run.
    Canvas canvas{std::max(width, 0), std::max(height, 0), {}};
    const Float4 c = inputs.clearColor;
    // The clear colour arrives straight; it is premultiplied and rounded to 8 bits like any
    // blended value.
    canvas.pixels.assign(static_cast<std::size_t>(canvas.width) * canvas.height,
                         Pixel{quantize(c.r * c.a), quantize(c.g * c.a), quantize(c.b * c.a), quantize(c.a)});
    const Sampler gray = atlasSampler(inputs.grayAtlas), color = atlasSampler(inputs.colorAtlas);

    if (frame.frame) {
        const FrameDrawData& f = *frame.frame;
        // Backgrounds come first since, with translucentBackground, they overwrite the pixels they
        // cover and would erase a layer drawn before them.
        drawColorCells(canvas, f.backgroundCells, inputs.translucentBackground);
        drawImages(canvas, f.underImageDraws);
        drawTextCells(canvas, f.glyphCellsGray, gray, true);
        drawTextCells(canvas, f.glyphCellsColor, color, false);
        drawColorCells(canvas, f.decorationCells);
        drawImages(canvas, f.placeholderImageDraws);
        drawImages(canvas, f.overImageDraws);
        drawImages(canvas, f.otherImageDraws);
    } else {
        // Each layer across all rows before the next, as the encoder does.
        for (const auto& r : frame.rows)
            drawColorCells(canvas, readBack<ColorCell>(r.backgroundBuffer, r.backgroundCount),
                           inputs.translucentBackground);
        // Finishing one row completely before the next would let a later row's background cover an
        // image or glyph that reaches out of an earlier row.
        for (const auto& r : frame.rows) drawImageBuffers(canvas, r.underImageBuffers);
        for (const auto& r : frame.rows)
            drawTextCells(canvas, readBack<TextCell>(r.glyphGrayBuffer, r.glyphGrayCount), gray, true);
        for (const auto& r : frame.rows)
            drawTextCells(canvas, readBack<TextCell>(r.glyphColorBuffer, r.glyphColorCount), color, false);
        for (const auto& r : frame.rows)
            drawColorCells(canvas, readBack<ColorCell>(r.decorationBuffer, r.decorationCount));
        for (const auto& r : frame.rows) drawImageBuffers(canvas, r.placeholderImageBuffers);
        for (const auto& r : frame.rows) drawImageBuffers(canvas, r.overImageBuffers);
        for (const auto& r : frame.rows) drawImageBuffers(canvas, r.otherImageBuffers);
    }
    // The cursor comes on top of both kinds of frame: first its coloured shape, then the glyphs
    // drawn over that shape, which would be hidden in the other order.
    drawColorVertices(canvas, frame.cursorColorVertices);
    drawGlyphVertices(canvas, frame.cursorGlyphVerticesGray, gray, true);
    drawGlyphVertices(canvas, frame.cursorGlyphVerticesColor, color, false);

    CompositorImage image{canvas.width, canvas.height, {}};
    image.rgba.resize(static_cast<std::size_t>(canvas.width) * canvas.height * 4);
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) {
            // Turns the y-up canvas into top-first rows: at a height of 3, output row 0 reads
            // canvas row 2.
            const Pixel& p = canvas.at(x, canvas.height - 1 - y);
            // The clear and each blend left multiples of 1/255, so this rounding recovers the
            // stored byte and adds no further error. The colours stay premultiplied in the output.
            for (int k = 0; k < 4; ++k)
                image.rgba[(static_cast<std::size_t>(y) * canvas.width + x) * 4 + k] =
                    static_cast<std::uint8_t>(std::lround(std::clamp(p[k], 0.0f, 1.0f) * 255));
        }
    return image;
}

}  // namespace ansiloom::render
