#pragma once
// The two outline icons the git tree uses beyond the tree's glyphs: the
// upstream chip's cloud and the undo arrow of the revert and restore
// buttons. Main thread.

#include <QColor>
#include <QIcon>

namespace tarnwick::gitcanvas {

QIcon cloudIcon(double size, const QColor& color);
QIcon undoIcon(double size, const QColor& color);

}  // namespace tarnwick::gitcanvas
