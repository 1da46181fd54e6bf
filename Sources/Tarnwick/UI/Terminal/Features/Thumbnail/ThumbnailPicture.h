#pragma once
// What a pane thumbnail reads of a terminal view. A view drawing on a
// running render thread gives its last frame's rows, drawn without the
// terminal's lock, so a parser busy with a flood of output holds up no
// thumbnail; any other view is read and drawn under the lock, as it draws
// itself. Main thread.

#include <QImage>
#include <QRect>

#include <optional>

#include "Ansiloom/View/TerminalThumbnail.h"

namespace ansiloom::view {
class TerminalView;
}

namespace tarnwick {

class ThumbnailPicture {
public:
    explicit ThumbnailPicture(ansiloom::view::TerminalView& view);

    bool isLockFree() const { return copy_.has_value(); }
    int cols() const;
    // The top rows worth showing; nothing when the whole screen is.
    std::optional<int> contentRows() const;
    // Paints `band` of the view (view coordinates) into `into`, whose
    // top-left corner is the band's.
    void draw(QImage& into, const QRect& band) const;

private:
    ansiloom::view::TerminalView& view_;
    std::optional<ansiloom::view::TerminalThumbnail> copy_;
};

}  // namespace tarnwick
