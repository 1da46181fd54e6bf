/*
 * Lays one line out at construction and paints it later. The constructor feeds the font's tables
 * to HarfBuzz, shapes the text with tabular digits on, and turns the result into a glyph run and
 * an advance in pixels. Where it stops early the run stays empty, and draw then paints the text
 * through Qt with the same font.
 */
#include "Tarnwick/UI/Controls/TabularText.h"

#include <hb.h>

#include <memory>
#include <vector>

#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>

namespace tarnwick {

namespace {

// HarfBuzz reads the font's tables through Qt: the same face Qt draws with.
hb_blob_t* tableOf(hb_face_t*, hb_tag_t tag, void* user) {
    // HarfBuzz packs a table's name into 32 bits with the first letter highest, so 0x68656164
    // unpacks to "head".
    const auto* raw = static_cast<const QRawFont*>(user);
    const char name[4] = {static_cast<char>(tag >> 24), static_cast<char>(tag >> 16), static_cast<char>(tag >> 8),
                          static_cast<char>(tag)};
    // The bytes live on the heap because the blob only points at them; the callback frees them
    // when HarfBuzz drops the blob. An empty table returns null, which HarfBuzz takes as absent.
    auto* table = new QByteArray(raw->fontTable(name));
    if (table->isEmpty()) {
        delete table;
        return nullptr;
    }
    return hb_blob_create(table->constData(), static_cast<unsigned>(table->size()), HB_MEMORY_MODE_READONLY, table,
                          [](void* data) { delete static_cast<QByteArray*>(data); });
}

struct HbDeleter {
    void operator()(hb_face_t* f) const { hb_face_destroy(f); }
    void operator()(hb_font_t* f) const { hb_font_destroy(f); }
    void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};

}  // namespace

TabularText::TabularText(const QString& text, const QFont& font) : text_(text), font_(font) {
    // Qt's own width comes first, so each early return below leaves an advance that matches the
    // text draw falls back to.
    advance_ = QFontMetricsF(font).horizontalAdvance(text);
    const QRawFont raw = QRawFont::fromFont(font);
    if (text.isEmpty() || !raw.isValid() || raw.unitsPerEm() <= 0) return;
    // The face asks for tables while shaping, so it gets its own copy of the raw font, deleted
    // with the face.
    auto* kept = new QRawFont(raw);
    std::unique_ptr<hb_face_t, HbDeleter> face(
        hb_face_create_for_tables(tableOf, kept, [](void* data) { delete static_cast<QRawFont*>(data); }));
    const int upem = static_cast<int>(raw.unitsPerEm());
    hb_face_set_upem(face.get(), static_cast<unsigned>(upem));
    std::unique_ptr<hb_font_t, HbDeleter> hbFont(hb_font_create(face.get()));
    // With the scale equal to the units per em, positions come back in font units, and one factor
    // turns them into pixels.
    hb_font_set_scale(hbFont.get(), upem, upem);
    std::unique_ptr<hb_buffer_t, HbDeleter> buffer(hb_buffer_create());
    hb_buffer_add_utf16(buffer.get(), reinterpret_cast<const std::uint16_t*>(text.utf16()),
                        static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    hb_buffer_guess_segment_properties(buffer.get());
    // The range runs from 0 to the largest unsigned value, so the feature covers the whole text.
    const hb_feature_t tnum{HB_TAG('t', 'n', 'u', 'm'), 1, 0, static_cast<unsigned>(-1)};
    hb_shape(hbFont.get(), buffer.get(), &tnum, 1);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
    if (count == 0) return;
    // At 16 pixels and 2048 units per em, an advance of 1200 units becomes 1200 * 16 / 2048 =
    // 9.375 pixels.
    const double unit = raw.pixelSize() / upem;
    QList<quint32> indexes;
    QList<QPointF> points;
    double x = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (infos[i].codepoint == 0) return;  // a character the font lacks: Qt's fallback draws it
        indexes.push_back(infos[i].codepoint);
        // Offsets shift only this glyph and do not add to x. HarfBuzz counts y upward and Qt
        // downward, hence the minus.
        points.push_back(QPointF(x + positions[i].x_offset * unit, -positions[i].y_offset * unit));
        x += positions[i].x_advance * unit;
    }
    // Reached only when every glyph was found, so the run is never partly filled.
    run_.setRawFont(raw);
    run_.setGlyphIndexes(indexes);
    run_.setPositions(points);
    advance_ = x;
}

void TabularText::draw(QPainter& painter, QPointF baseline) const {
    if (run_.isEmpty()) {
        painter.save();
        painter.setFont(font_);
        painter.drawText(baseline, text_);
        painter.restore();
        return;
    }
    painter.drawGlyphRun(baseline, run_);
}

}  // namespace tarnwick
