#pragma once
// The processes that own a top-level window on the desktop: what the process
// cards leave out, so a windowed program started from a pane (an editor, a
// viewer) is not shown as a process that outlived its pane. On X11 these are
// the window manager's client list (_NET_CLIENT_LIST) and each client's
// _NET_WM_PID. Wayland tells a client nothing about other clients, so there
// the set is empty (logged once). Main thread.

#include <sys/types.h>

#include <set>

struct xcb_connection_t;

namespace tarnwick {

// The application's own display connection, when it runs on X11.
std::set<pid_t> windowedApplicationPids();
// The same read on any connection: every requested property in one batch,
// then the replies. Windows without a pid, and a missing client list (no
// window manager), give nothing.
std::set<pid_t> windowedApplicationPids(xcb_connection_t* connection, int screen);

}  // namespace tarnwick
