#pragma once
// The right-click menu of a terminal pane, built afresh for the clicked
// point: the edit commands, what lies under the pointer (a file, a pasted
// image's placeholder, a word, a link), the finished command to run again,
// and the pane commands, each with the shortcut in force. Items aimed at the
// view call its handlers; the others go by name to whoever answers them now
// (as the main menu sends them) and show disabled when nobody does. Main
// thread.

#include <functional>
#include <optional>
#include <string>

#include <QMetaType>
#include <QPointF>
#include <QString>

#include "Tarnwick/Core/Keys/KeyChord.h"
#include "Tarnwick/Core/Links/LinkFinder.h"
#include "Tarnwick/Core/Preview/PastedImages.h"

class QAction;
class QMenu;
class QObject;
class QWidget;

namespace tarnwick {

class PaneContextMenu {
public:
    PaneContextMenu() = delete;

    // Characters of a title's argument before it is cut.
    static constexpr int lookUpCharacters = 24;
    static constexpr int rerunCharacters = 30;

    // What the view found at the clicked point.
    struct Point {
        bool selectionActive = false;
        bool mouseCaptured = false;  // the program reports the mouse
        std::optional<std::string> quickLookFile;
        bool builtinMarkdown = false;
        struct Placeholder {
            std::string label;
            std::optional<pastedimages::CodexImageRequest> codexRequest;
            std::optional<std::string> file;
        };
        std::optional<Placeholder> placeholder;
        std::optional<std::pair<QString, QPointF>> lookUp;  // the word and where its popup goes
        std::optional<links::LinkTarget> link;
        std::optional<std::string> rerunCommand;
    };

    // The view's own items; each gets the chosen action.
    struct Handlers {
        // Commands sent by name that reach the view are enabled by viewEnables.
        const QObject* view = nullptr;
        std::function<void(QAction*)> quickLookFile;
        std::function<void(QAction*)> quickLookCodexImage;
        std::function<void(QAction*)> openLink;
        // Opens the file in a Markdown pane beside this one; unset: disabled.
        std::function<void(QAction*)> openMarkdown;
        std::function<void(QAction*)> lookUp;
        std::function<void(QAction*)> rerunCommand;
    };
    // Who answers a command sent by name ("splitRight:") now, or null.
    using Responder = std::function<QObject*(const std::string& selector, bool withArgument)>;

    static QMenu* build(const Point& point, const Handlers& handlers, const Responder& responder, QWidget* parent);

    // The view's answer for a command sent by name that it handles itself:
    // copy only with a selection, paste and select all always.
    static bool viewEnables(const std::string& selector, bool selectionActive);
    // The chord shown for a command: the user's binding, else the key
    // table's, else `fallback`.
    static KeyChord chordFor(const std::string& selector, int tag, const KeyChord& fallback);
    // Sends a command by name to its responder, after the menu has closed.
    // The window's main menu as the responder, or none when the window has none.
    static Responder windowResponder(QWidget* window);
    static bool sendByName(const Responder& responder, const std::string& selector, std::optional<int> argument,
                           QAction* sender);
};

}  // namespace tarnwick

Q_DECLARE_METATYPE(tarnwick::pastedimages::CodexImageRequest)
