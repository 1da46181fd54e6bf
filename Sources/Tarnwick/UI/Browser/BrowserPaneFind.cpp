/*
 * Runs find in page for one pane by turning typed text, steps and the page's selection into
 * scripts for the active tab and writing the position and count back to the bar. Searches and
 * steps go out through one sender and come back to one result handler. Answers arrive later, so
 * each is checked against the page generation noted at the request and against the bar still being
 * open. Opening the bar also asks for the page's selection, which either becomes the new query or
 * lets the old one run again.
 */
#include "Tarnwick/UI/Browser/BrowserPaneFind.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <cmath>
#include <cstdint>
#include <optional>

#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Keys/KeyBindings.h"
#include "Tarnwick/Core/Keys/KeyTable.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Browser/BrowserFindBar.h"
#include "Tarnwick/UI/Browser/BrowserFindScript.h"
#include "Tarnwick/UI/Browser/BrowserWebView.h"
#include "Tarnwick/UI/Controls/ChordKeys.h"
#include "Tarnwick/UI/Controls/HoverIconButton.h"
#include "Tarnwick/UI/Controls/LucideIcons.h"

namespace tarnwick {

namespace {

// The three find commands share this key; the tag tells them apart.
constexpr const char* findSelector = "performFindPanelAction:";

// A chord from the key bindings wins over the default table.
std::optional<KeyChord> boundChord(int tag) {
    if (auto chord = KeyBindings::effective(findSelector, tag)) return chord;
    return defaultChord(findSelector, tag);
}

std::optional<int> integerField(const QJsonObject& o, const char* name) {
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // JSON numbers arrive as doubles. 3.0 passes and 2.5 does not; the 1e9 limit keeps the cast
    // below inside the range of int.
    if (d != std::floor(d) || std::abs(d) > 1e9) return std::nullopt;
    return static_cast<int>(d);
}

// Covers the Unicode line and paragraph separators as well as CR and LF, since a selection with
// any of them is no one-line query.
bool hasLineBreak(const QString& text) {
    for (QChar c : text) switch (c.unicode()) {
            case 0x0A:
            case 0x0B:
            case 0x0C:
            case 0x0D:
            case 0x85:
            case 0x2028:
            case 0x2029: return true;
            default: break;
        }
    return false;
}

}  // namespace

// Owned by the pane as its QObject child. The bar is used unchecked and must not be null, while
// the button may be.
BrowserPaneFind::BrowserPaneFind(BrowserPaneView& pane, BrowserFindBar* bar, HoverIconButton* findButton)
    : QObject(&pane), pane_(pane), bar_(bar), findButton_(findButton) {
    QPointer<BrowserPaneFind> self(this);
    bar_->onSearch = [self] {
        if (self) self->runFind();
    };
    bar_->onStep = [self](int direction) {
        if (self) self->stepFind(direction);
    };
    bar_->onClose = [self] {
        if (self) self->setFindVisible(false);
    };
    bar_->chordText = &BrowserPaneFind::chordText;
    if (findButton) connect(findButton, &QToolButton::clicked, this, &BrowserPaneFind::findTapped);
    retranslate();
    updateFindButton();
}

bool BrowserPaneFind::shown() const { return bar_->shown(); }

int BrowserPaneFind::chordTag(int key, Qt::KeyboardModifiers mods) {
    // The keypad flag is dropped, so a key pressed on the keypad matches the same chord as its
    // main-block twin.
    const QKeyCombination pressed(mods & ~Qt::KeypadModifier, static_cast<Qt::Key>(key));
    for (int tag : {1, 2, 3}) {
        const auto chord = boundChord(tag);
        if (!chord) continue;
        // One chord can stand for several key sequences, and the first key of each is compared.
        // When two commands share a chord, the lower tag wins.
        for (const QKeySequence& seq : chordkeys::sequences(*chord))
            if (!seq.isEmpty() && seq[0] == pressed) return tag;
    }
    return 0;
}

QString BrowserPaneFind::chordText(int tag) {
    const auto chord = boundChord(tag);
    return chord ? QString::fromStdString(chord->display()) : QString();
}

void BrowserPaneFind::send(const QString& script, std::function<void(const PageResult&)> then) {
    // Noted before the script runs, so a page change while it is under way makes the answer stale.
    // A stale answer is dropped without calling `then`.
    const int epoch = pane_.penEpoch();
    QPointer<BrowserPaneFind> self(this);
    pane_.runJS(script, BrowserPaneView::ScriptWorld::client,
                [self, epoch, then = std::move(then)](const PageResult& result) {
                    // An answer from another page, or for a closed bar, is void.
                    if (!self || self->pane_.penEpoch() != epoch || !self->shown()) return;
                    then(result);
                });
}

void BrowserPaneFind::runFind() {
    const QString query = bar_->field()->text();
    if (query.isEmpty()) {
        // An emptied field removes the matches but leaves the page's selection alone, unlike
        // closing the bar.
        clearFind(pane_.webView(), false);
        bar_->setCount(QString());
        return;
    }
    const auto request = browserfind::findRequest(query);
    if (!request) return;
    QPointer<BrowserPaneFind> self(this);
    send(*request, [self](const PageResult& result) {
        if (self) self->applyFindResult(result);
    });
}

void BrowserPaneFind::stepFind(int direction) {
    if (!shown() || bar_->field()->text().isEmpty()) return;
    // The page keeps the query, so a step does not resend it.
    QPointer<BrowserPaneFind> self(this);
    send(browserfind::stepRequest(direction), [self](const PageResult& result) {
        if (self) self->applyFindResult(result);
    });
}

void BrowserPaneFind::clearFind(BrowserWebView* view, bool selectActive) {
    // webProcessDied() speaks for the active tab, so it is consulted only when `view` is that tab.
    if (!view || (view == pane_.webView() && pane_.webProcessDied())) return;
    // Bypasses send(): no answer is wanted, `view` may be a background tab, and setFindVisible has
    // already hidden the bar when it calls this.
    view->page()->runJavaScript(browserfind::clearRequest(selectActive), QWebEngineScript::ApplicationWorld);
}

void BrowserPaneFind::applyFindResult(const PageResult& result) {
    const QJsonDocument doc = QJsonDocument::fromJson(result.text.toUtf8());
    const auto count = result.ok && doc.isObject() ? integerField(doc.object(), "count") : std::nullopt;
    // A failed or malformed answer blanks the count, which keeps it apart from a real result of no
    // matches.
    if (!count) {
        bar_->setCount(QString());
        return;
    }
    const int active = integerField(doc.object(), "active").value_or(-1);
    if (*count < 1) {
        bar_->setCount(L10n::shared().text("codepane.matchNone"));
        return;
    }
    // `active` counts from 0, so active 2 with count 7 is shown as 3 and 7. A missing `active`
    // becomes -1 and shows as 0.
    bar_->setCount(QString::fromStdString(
        L10n::shared().format("codepane.matchCount", {std::int64_t{active + 1}, std::int64_t{*count}})));
}

void BrowserPaneFind::showFind() {
    // Read before the bar opens, so the later answer can tell a fresh opening from a mere refocus.
    const bool wasShown = shown();
    const int epoch = pane_.penEpoch();
    QPointer<BrowserPaneFind> self(this);
    pane_.runJS(browserfind::selectionRequest(), BrowserPaneView::ScriptWorld::client,
                [self, epoch, wasShown](const PageResult& result) {
                    if (!self || self->pane_.penEpoch() != epoch || !self->shown()) return;
                    self->selectionArrived(result, wasShown);
                });
    if (!wasShown) setFindVisible(true);
    bar_->field()->setFocus(Qt::ShortcutFocusReason);
    bar_->field()->selectAll();
}

void BrowserPaneFind::selectionArrived(const PageResult& result, bool wasShown) {
    QLineEdit* field = bar_->field();
    // A selection equal to the field is left out because setting the same text signals no change
    // and so would not search; the line after this block handles it.
    if (result.ok && !result.text.isEmpty() && !hasLineBreak(result.text) && result.text != field->text()) {
        // The change of text searches.
        field->setText(result.text);
        field->selectAll();
        return;
    }
    // Closing removed the matches while the field kept its query, so a reopened bar has to search
    // again. A bar that was already open still has its matches.
    if (!wasShown && !field->text().isEmpty()) runFind();
}

void BrowserPaneFind::setFindVisible(bool visible) {
    if (shown() == visible) return;
    QWidget* focus = QApplication::focusWidget();
    // Worked out before the bar is hidden, since hiding a focused widget moves the focus.
    const bool focusInside = focus && (focus == &pane_ || pane_.isAncestorOf(focus));
    bar_->setShown(visible);
    updateFindButton();
    if (visible) return;
    // The current match stays selected, so the page still shows where it was.
    clearFind(pane_.webView(), true);
    bar_->setCount(QString());
    // Focus returns to the page only if it was inside this pane, so closing the bar does not pull
    // it from elsewhere.
    if (focusInside && pane_.webView()) pane_.webView()->setFocus(Qt::OtherFocusReason);
}

// Reads the bar state and theme at the moment of the call, so it has to run again after either
// changes.
void BrowserPaneFind::updateFindButton() {
    if (!findButton_) return;
    const bool on = shown();
    const bool light = ThemeStore::shared().theme().isLight;
    QColor icon = QColor(255, 255, 255);
    if (on) {
        findButton_->setBaseBackground(QColor(10, 132, 255));
    } else {
        findButton_->setBaseBackground(std::nullopt);
        icon = light ? QColor::fromRgbF(0, 0, 0, 0.55) : QColor::fromRgbF(1, 1, 1, 0.62);
    }
    findButton_->setIcon(Lucide::search(15, icon));
}

// The tooltip also carries the find chord, so a changed binding shows after the next call.
void BrowserPaneFind::retranslate() {
    bar_->retranslate();
    if (findButton_)
        findButton_->setToolTip(L10n::shared().text("browser.find") + QStringLiteral(" (") + chordText(1) +
                                QLatin1Char(')'));
}

void BrowserPaneFind::findTapped() {
    if (shown())
        setFindVisible(false);
    else
        showFind();
}

void BrowserPaneFind::performFindPanelAction(int tag) {
    switch (tag) {
        // With the bar closed, next and previous open it instead, and a query left in the field is
        // then searched afresh.
        case 2: shown() ? stepFind(1) : showFind(); break;
        case 3: shown() ? stepFind(-1) : showFind(); break;
        default: showFind(); break;
    }
}

}  // namespace tarnwick
