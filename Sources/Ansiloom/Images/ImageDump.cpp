/*
 * Writes the image state of a terminal as text, one line per item, without changing it. Stored
 * images and placement records come from the kitty graphics state, if there is one; the pictures
 * come from a walk over the active buffer's lines. The two parts are independent, so a stored
 * image is listed even when no line shows it.
 */
#include "Ansiloom/Images/ImageDump.h"

#include "Ansiloom/Images/KittyGraphics.h"
#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

namespace {

std::string idText(std::optional<std::uint32_t> id) { return id ? std::to_string(*id) : "-"; }

const char* yesNo(bool v) { return v ? "yes" : "no"; }

const char* kindText(KittyPlacementImage::Kind kind) {
    switch (kind) {
        case KittyPlacementImage::Kind::kitty:
            return "kitty";
        case KittyPlacementImage::Kind::sixel:
            return "sixel";
        case KittyPlacementImage::Kind::inline_:
            break;
    }
    return "inline";
}

}  // namespace

std::string dumpImages(Terminal& terminal) {
    std::string out;
    if (KittyGraphics* graphics = kittyGraphicsIfAny(terminal)) {
        const KittyGraphicsState& s = graphics->state;
        for (const auto& [id, image] : s.imagesById) {
            // The state maps numbers to ids, so the number is found by searching backwards from
            // the id. The first match wins when several numbers name the same image, and an image
            // without one prints "-".
            std::optional<std::uint32_t> number;
            for (const auto& [n, target] : s.imageNumbers)
                if (target == id) {
                    number = n;
                    break;
                }
            const bool png = image.payload->kind == KittyGraphicsPayload::Kind::png;
            out += "image id=" + std::to_string(id) + " number=" + idText(number) +
                   " format=" + (png ? "png" : "rgba") + " size=" + std::to_string(image.payload->width) + "x" +
                   std::to_string(image.payload->height) + " bytes=" + std::to_string(image.byteSize) + "\n";
        }
        for (const auto& [key, r] : s.placementsByKey)
            out += "placement image=" + std::to_string(r.imageId) + " placement=" + std::to_string(r.placementId) +
                   " col=" + std::to_string(r.col) + " row=" + std::to_string(r.row) + " cells=" +
                   std::to_string(r.cols) + "x" + std::to_string(r.rows) + " z=" + std::to_string(r.zIndex) +
                   " virtual=" + yesNo(r.isVirtual) + " alt=" + yesNo(r.isAlternateBuffer) + "\n";
    }
    Buffer& buffer = terminal.buffer();
    if (!buffer.hasAnyImages()) return out;
    auto& lines = buffer.lines();
    // The row is an index into the buffer's whole line list, not a screen row. Images are attached
    // as one strip per line, so a picture three rows high gives up to three lines of output.
    for (int row = 0; row < lines.count(); ++row) {
        const auto& images = lines[row].images();
        if (!images) continue;
        for (const auto& image : *images) {
            out += "picture row=" + std::to_string(row) + " col=" + std::to_string(image->col()) + " size=" +
                   std::to_string(image->pixelWidth()) + "x" + std::to_string(image->pixelHeight());
            // Pictures of another class carry no kind or ids, so they are reported as inline.
            const auto* p = dynamic_cast<const KittyPlacementImage*>(image.get());
            if (!p) {
                out += " kind=inline\n";
                continue;
            }
            // The kitty flag takes precedence over the kind field, and only flagged strips print
            // ids.
            out += std::string(" kind=") + (p->kittyIsKitty ? "kitty" : kindText(p->kind));
            if (p->kittyIsKitty)
                out += " image=" + idText(p->kittyImageId) + " placement=" + idText(p->kittyPlacementId);
            out += "\n";
        }
    }
    return out;
}

}  // namespace ansiloom
