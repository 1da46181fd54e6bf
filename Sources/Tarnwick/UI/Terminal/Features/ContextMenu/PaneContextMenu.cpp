/*
 * Turns the facts found at a clicked point into a QMenu. Builder makes two kinds of entry. Fixed
 * commands are resolved by name to a responder when the menu is built, for their enabled state,
 * and again when chosen; point entries hand the chosen action to a handler and carry their target
 * in its data. Named commands end in sendByName, which finds a slot by its signature and calls it
 * from the event loop. Nothing is kept between two menus: build starts afresh from its arguments.
 */
#include "Tarnwick/UI/Terminal/Features/ContextMenu/PaneContextMenu.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMetaMethod>
#include <QPointer>
#include <QUrl>

#include "Ansiloom/View/LookUpPopup.h"
#include "Tarnwick/Core/Keys/KeyBindings.h"
#include "Tarnwick/Core/Keys/KeyTable.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/Core/Suggest/PasteRules.h"
#include "Tarnwick/UI/Controls/LucideIcons.h"
#include "Tarnwick/UI/Window/MainMenu.h"

namespace tarnwick {

namespace {

constexpr std::uint32_t command = KeyChord::command;
constexpr std::uint32_t shiftCommand = KeyChord::command | KeyChord::alt;
constexpr double menuIconSide = 16;

// The fixed items: edit commands, find and clear, the pane commands and the
// palette. Shift with Command is Alt here: Ctrl+Shift is Command already.
struct FixedItem {
    const char* titleKey;
    const char* selector;
    const char* key;
    std::uint32_t mods;
    // Tells apart commands that share a selector: chordFor matches on selector and tag together.
    int tag;
    // When set, the responder is asked for a target that takes an argument, and the value goes to
    // the target's (int) slot if that is the one called. Find sends 1.
    std::optional<int> argument;
};
constexpr FixedItem copyItem{"ctx.copy", "copy:", "c", command, 0, std::nullopt};
constexpr FixedItem pasteItem{"ctx.paste", "paste:", "v", command, 0, std::nullopt};
constexpr FixedItem selectAllItem{"ctx.selectAll", "selectAll:", "a", command, 0, std::nullopt};
constexpr FixedItem findItem{"menu.find", "performFindPanelAction:", "f", command, 1, 1};
constexpr FixedItem clearItem{"menu.clearScreen", "clearBuffer:", "k", command, 0, std::nullopt};
constexpr FixedItem paneItems[] = {
    {"menu.splitRight", "splitRight:", "d", command, 0, std::nullopt},
    {"menu.splitDown", "splitDown:", "d", shiftCommand, 0, std::nullopt},
    {"menu.zoomPane", "togglePaneZoom:", "\r", command, 0, std::nullopt},
    {"menu.closePaneOrTab", "closePane:", "w", command, 0, std::nullopt},
};
constexpr FixedItem paletteItem{"menu.commandPalette", "showCommandPalette:", "p", command, 0, std::nullopt};

// Drops one trailing colon, so "splitRight:" becomes "splitRight", to which sendByName adds a
// parameter list such as "(QAction*)".
QByteArray slotName(const std::string& selector) {
    std::string s = selector;
    if (!s.empty() && s.back() == ':') s.pop_back();
    return QByteArray::fromStdString(s);
}

// Index of the method with exactly this signature, or -1. indexOfMethod finds signals as well;
// they are turned down because invoking one would emit it instead of running a command.
int slotIndex(const QObject* o, const QByteArray& signature) {
    const int index = o->metaObject()->indexOfMethod(signature);
    return index >= 0 && o->metaObject()->method(index).methodType() != QMetaMethod::Signal ? index : -1;
}

QString formatted(const char* key, const QString& argument) {
    return QString::fromStdString(L10n::shared().format(key, {argument.toStdString()}));
}

QString lastComponent(const std::string& path) { return QFileInfo(QString::fromStdString(path)).fileName(); }

void showChord(QAction* action, const KeyChord& chord) {
    action->setShortcut(MainMenu::sequence(chord));
    // Shown only: the main menu's own action takes the chord.
    action->setShortcutContext(Qt::WidgetShortcut);
}

// The colour is read once, while the menu is being built, so the strokes match the menu's text;
// without a parent they are black.
QIcon icon(const char* markup, const QWidget* parent) {
    const QColor color = parent ? parent->palette().color(QPalette::Text) : QColor(Qt::black);
    return Lucide::svg(QString::fromLatin1(markup), menuIconSide, color);
}

constexpr const char* eyeIcon =
    R"(<path d="M2.062 12.348a1 1 0 0 1 0-.696 10.75 10.75 0 0 1 19.876 0 1 1 0 0 1 0 .696 10.75 10.75 0 0 1-19.876 0"/>)"
    R"(<circle cx="12" cy="12" r="3"/>)";
constexpr const char* externalLinkIcon = R"(<path d="M15 3h6v6"/><path d="M10 14 21 3"/>)"
                                         R"(<path d="M18 13v6a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h6"/>)";
constexpr const char* richDocumentIcon =
    R"(<path d="M15 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V7Z"/><path d="M14 2v4a2 2 0 0 0 2 2h4"/>)"
    R"(<path d="M10 9H8"/><path d="M16 13H8"/><path d="M16 17H8"/>)";
constexpr const char* searchIcon = R"(<circle cx="11" cy="11" r="8"/><path d="m21 21-4.3-4.3"/>)";
constexpr const char* rotateCcwIcon =
    R"(<path d="M3 12a9 9 0 1 0 9-9 9.75 9.75 0 0 0-6.74 2.74L3 8"/><path d="M3 3v5h5"/>)";

class Builder {
public:
    Builder(QMenu* menu, const PaneContextMenu::Handlers& handlers, const PaneContextMenu::Responder& responder,
            bool selectionActive)
        : menu_(menu), handlers_(handlers), responder_(responder), selectionActive_(selectionActive) {}

    void fixed(const FixedItem& item) {
        QAction* action = menu_->addAction(L10n::shared().text(item.titleKey));
        action->setObjectName(QString::fromLatin1(item.selector));
        showChord(action, PaneContextMenu::chordFor(item.selector, item.tag, KeyChord{item.key, item.mods}));
        // This answer serves the enabled state only. Choosing the item asks again, since another
        // object may answer by then.
        QObject* target = responder_ ? responder_(item.selector, item.argument.has_value()) : nullptr;
        bool enabled = target != nullptr;
        // When the view itself answers, its own rule has the last word: copy: is disabled without
        // a selection although a target exists.
        if (target && target == handlers_.view) enabled = PaneContextMenu::viewEnables(item.selector, selectionActive_);
        action->setEnabled(enabled);
        const std::string selector = item.selector;
        const std::optional<int> argument = item.argument;
        PaneContextMenu::Responder responder = responder_;
        QPointer<QAction> self(action);
        QObject::connect(action, &QAction::triggered, action, [responder, selector, argument, self] {
            // False means that nothing was queued, because nobody answers or no slot fits, and the
            // beep tells the user so.
            if (!PaneContextMenu::sendByName(responder, selector, argument, self.data())) QApplication::beep();
        });
    }

    // Adds an entry for what lies under the pointer. The handler receives the action and can read
    // the target from its data. The selector only names the object here and plays no part in the
    // call, and an unset handler leaves the entry visible but disabled.
    QAction* point(const QString& title, const char* selector, const std::function<void(QAction*)>& handler,
                   const char* iconMarkup, bool quickLookChord, const QVariant& data) {
        QAction* action = menu_->addAction(title);
        action->setObjectName(QString::fromLatin1(selector));
        action->setData(data);
        if (iconMarkup) action->setIcon(icon(iconMarkup, menu_));
        if (quickLookChord) showChord(action, lookUpChord());
        action->setEnabled(static_cast<bool>(handler));
        QPointer<QAction> self(action);
        QObject::connect(action, &QAction::triggered, action, [handler, self] {
            if (handler && self) handler(self.data());
        });
        return action;
    }

private:
    QMenu* menu_;
    // These refer to build's arguments and last only as long as that call. The lambdas connected
    // above run later, so they capture copies of the responder and the handler, never these
    // members.
    const PaneContextMenu::Handlers& handlers_;
    const PaneContextMenu::Responder& responder_;
    bool selectionActive_;
};

// The text of a file link is taken as a local path, so a # or ? in a file name stays part of the
// path. Parsed as a URL, it would begin a fragment or a query.
QUrl linkUrl(const links::LinkURL& url) {
    return url.kind == links::LinkURL::Kind::file ? QUrl::fromLocalFile(QString::fromStdString(url.text))
                                                  : QUrl(QString::fromStdString(url.text));
}

}  // namespace

bool PaneContextMenu::viewEnables(const std::string& selector, bool selectionActive) {
    if (selector == "copy:") return selectionActive;
    return true;
}

KeyChord PaneContextMenu::chordFor(const std::string& selector, int tag, const KeyChord& fallback) {
    if (auto chord = KeyBindings::effective(selector, tag)) return *chord;
    // Both parts must match: find is looked up as performFindPanelAction: with tag 1, so an entry
    // with the same selector and another tag doesn't lend it its chord.
    for (const MenuCommand& c : mainMenuTable())
        if (c.kind == MenuCommand::Kind::item && c.selector == selector && c.tag == tag) return c.chord;
    return fallback;
}

// Holds the window weakly and looks up its menu on each call, so the responder may outlive the
// window and then answers null.
PaneContextMenu::Responder PaneContextMenu::windowResponder(QWidget* window) {
    QPointer<QWidget> host(window);
    return [host](const std::string& selector, bool withArgument) -> QObject* {
        const MainMenu* menu = host ? MainMenu::of(host) : nullptr;
        return menu ? menu->responder(selector, withArgument) : nullptr;
    };
}

// True means that the call has been queued, not that the command has run or succeeded.
bool PaneContextMenu::sendByName(const Responder& responder, const std::string& selector, std::optional<int> argument,
                                 QAction* sender) {
    QObject* target = responder ? responder(selector, argument.has_value()) : nullptr;
    if (!target) return false;
    const QByteArray name = slotName(selector);
    QPointer<QObject> weak(target);
    QPointer<QAction> item(sender);
    const int withAction = slotIndex(target, name + "(QAction*)");
    // An (int) slot counts only when the command carries an argument. The order of choice is
    // QAction*, then int, then no parameters: if a target has both a (QAction*) and an (int) slot,
    // the first is called and the argument isn't passed on.
    const int withInt = argument ? slotIndex(target, name + "(int)") : -1;
    const int plain = slotIndex(target, name + "()");
    if (withAction < 0 && withInt < 0 && plain < 0) return false;
    // Later, on a clean stack: the command may close this pane.
    QMetaObject::invokeMethod(
        qApp,
        [weak, item, withAction, withInt, plain, argument] {
            // The target may have been destroyed between the queueing and this call; the command
            // is then dropped silently.
            if (!weak) return;
            const QMetaObject* mo = weak->metaObject();
            // The sender is held weakly too, so a (QAction*) slot gets null if the menu and its
            // actions were deleted before the queue ran.
            if (withAction >= 0)
                mo->method(withAction).invoke(weak.data(), Qt::DirectConnection, Q_ARG(QAction*, item.data()));
            else if (withInt >= 0)
                mo->method(withInt).invoke(weak.data(), Qt::DirectConnection, Q_ARG(int, *argument));
            else
                mo->method(plain).invoke(weak.data(), Qt::DirectConnection);
        },
        Qt::QueuedConnection);
    return true;
}

// The menu becomes a child of the parent, if there is one. It is returned unshown, and the order
// of the calls below is the order of its entries.
QMenu* PaneContextMenu::build(const Point& point, const Handlers& handlers, const Responder& responder,
                              QWidget* parent) {
    auto* menu = new QMenu(parent);
    Builder b(menu, handlers, responder, point.selectionActive);
    b.fixed(copyItem);
    b.fixed(pasteItem);
    b.fixed(selectAllItem);
    // With a selection the copy entry can work, so the hint is left out even while the program has
    // the mouse. It is a disabled line of text, not a command.
    if (point.mouseCaptured && !point.selectionActive) {
        QAction* hint = menu->addAction(L10n::shared().text("ctx.mouseCapturedHint"));
        hint->setObjectName(QStringLiteral("mouseCapturedHint"));
        hint->setEnabled(false);
    }
    menu->addSeparator();

    // The first match wins: a file hides the placeholder, word and link entries, and a placeholder
    // hides the word and the link. The word and the link may appear together.
    if (point.quickLookFile) {
        const std::string& path = *point.quickLookFile;
        const QString name = lastComponent(path);
        const QVariant url = QUrl::fromLocalFile(QString::fromStdString(path));
        b.point(formatted("ctx.quickLook", name), "quickLookFileFromMenu:", handlers.quickLookFile, eyeIcon, true, url);
        b.point(formatted("ctx.open", name), "openLinkFromMenu:", handlers.openLink, externalLinkIcon, false, url);
        // Only the part after the last dot counts, in lower case: NOTES.MD gives "md" and can get
        // the Markdown entry, while notes.md.txt gives "txt" and can't.
        const QString suffix = QFileInfo(name).suffix().toLower();
        if (point.builtinMarkdown && (suffix == "md" || suffix == "markdown"))
            b.point(formatted("ctx.openMarkdown", name), "openMarkdownFromMenu:", handlers.openMarkdown,
                    richDocumentIcon, false, url);
    } else if (point.placeholder) {
        const QString label = QString::fromStdString(point.placeholder->label);
        // The Codex request is preferred to a file. A placeholder with neither adds no entry, and
        // the word or link under it isn't offered instead.
        if (point.placeholder->codexRequest)
            b.point(formatted("ctx.quickLook", label), "quickLookCodexImageFromMenu:", handlers.quickLookCodexImage,
                    eyeIcon, true, QVariant::fromValue(*point.placeholder->codexRequest));
        else if (point.placeholder->file)
            b.point(formatted("ctx.quickLook", label), "quickLookFileFromMenu:", handlers.quickLookFile, eyeIcon, true,
                    QUrl::fromLocalFile(QString::fromStdString(*point.placeholder->file)));
    } else {
        // Only the title is cut, at lookUpCharacters; the data carries the whole word and the
        // place for its popup.
        if (point.lookUp)
            b.point(formatted("ctx.lookUp", paste::truncated(point.lookUp->first, lookUpCharacters)),
                    "lookUpFromMenu:", handlers.lookUp, searchIcon, false,
                    QVariant::fromValue(ansiloom::view::QuickLookMenuBox{point.lookUp->first, point.lookUp->second}));
        // The title shows the link's token while the data holds its URL, and the two texts may
        // differ.
        if (point.link)
            b.point(formatted("ctx.open", QString::fromStdString(point.link->token)),
                    "openLinkFromMenu:", handlers.openLink, externalLinkIcon, false, linkUrl(point.link->url));
    }
    // Added whichever branch above was taken. The title is cut at rerunCharacters, but the data
    // holds the full command, so the handler doesn't depend on the shortened text.
    if (point.rerunCommand)
        b.point(formatted("ctx.rerun", paste::truncated(QString::fromStdString(*point.rerunCommand), rerunCharacters)),
                "rerunCommandFromMenu:", handlers.rerunCommand, rotateCcwIcon, false,
                QString::fromStdString(*point.rerunCommand));

    // If nothing was added since the last separator, the two are neighbours; QMenu collapses them
    // into one by default.
    menu->addSeparator();
    b.fixed(findItem);
    b.fixed(clearItem);
    menu->addSeparator();
    for (const FixedItem& item : paneItems) b.fixed(item);
    menu->addSeparator();
    b.fixed(paletteItem);
    return menu;
}

}  // namespace tarnwick
