#pragma once
// The OpenGL context every OpenGL user of the process shares (GL terminal
// views, the web engine's views). The toolkit, asked by the web engine,
// would create it while the application object is made, which loads the
// whole OpenGL implementation before the first window, and keeps it, where
// most windows never draw with OpenGL. Here it is put in place empty then,
// and created when something first needs it.
//
// Main thread.

class QOpenGLContext;

namespace ansiloom::view {

class GLShareContext {
public:
    // Before the QApplication is made: the empty context is put in place
    // while it is made, ahead of those that would create one.
    static void deferCreation();
    // Before anything that shares it is made: the shared context, created
    // now if it was not yet (null without one).
    static QOpenGLContext* ensureCreated();
};

}  // namespace ansiloom::view
