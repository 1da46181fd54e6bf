/*
 * Passes two sets of SVG path elements to the shared Lucide helper, which makes an icon of the
 * requested size and colour; the strings hold only shapes, with no enclosing svg element.
 */
#include "Tarnwick/UI/GitTree/GitTreeIcons.h"

#include "Tarnwick/UI/Controls/LucideIcons.h"

namespace tarnwick::gitcanvas {

QIcon cloudIcon(double size, const QColor& color) {
    return Lucide::svg(QStringLiteral(R"(<path d="M17.5 19H9a7 7 0 1 1 6.71-9h1.79a4.5 4.5 0 1 1 0 9Z"/>)"), size,
                       color);
}

QIcon undoIcon(double size, const QColor& color) {
    return Lucide::svg(QStringLiteral(R"(<path d="M9 14 4 9l5-5"/>)"
                                      R"(<path d="M4 9h10.5a5.5 5.5 0 0 1 5.5 5.5a5.5 5.5 0 0 1-5.5 5.5H11"/>)"),
                       size, color);
}

}  // namespace tarnwick::gitcanvas
