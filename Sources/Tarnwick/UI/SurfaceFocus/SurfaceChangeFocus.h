#pragma once
// Gives a window back its activation and keyboard focus when Qt replaces its
// native window. A window whose widgets all draw into the raster backing
// store (terminals on the CPU renderer) is made with a raster surface; the
// first widget that draws through OpenGL (a web view's render widget) makes
// Qt destroy that native window and create an OpenGL one. The window system
// focus dies with the old window and nobody activates the new one, so the
// page just opened, or the pane the person typed in, stops getting keys.
// Main thread.

#include <QObject>
#include <QPointer>

class QWidget;

namespace tarnwick {

class SurfaceChangeFocus : public QObject {
public:
    // Watches every top-level widget of the application; installed once.
    static void install();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SurfaceChangeFocus(QObject* parent) : QObject(parent) {}
    void restore(QWidget* window);

    // The window that lost its activation in the current event, and the
    // widget that had the focus in it, until the turn ends.
    QPointer<QWidget> deactivated_;
    QPointer<QWidget> focus_;
};

}  // namespace tarnwick
