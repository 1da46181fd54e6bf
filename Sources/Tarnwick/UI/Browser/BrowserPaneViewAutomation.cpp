// What agents do in a browser pane: open an address in a fitting tab, click
// an element of the last snapshot with a real mouse event, type and press
// keys as real key events, run scripts with a time-out and take a PNG of
// the visible page. Clicks and keys go to the web view's focus proxy, so
// the page takes them as user input.
#include <QApplication>
#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <map>
#include <memory>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Browser/BrowserKeyTables.h"
#include "Tarnwick/Core/Browser/BrowserURLPolicy.h"
#include "Tarnwick/UI/Browser/BrowserPageScripts.h"
#include "Tarnwick/UI/Browser/BrowserPaneView.h"
#include "Tarnwick/UI/Browser/BrowserWebView.h"

namespace tarnwick {

namespace {

constexpr const char* processDied = "web content process terminated";
// Marks a string result as a failure when it leads the text. The leading NUL keeps it apart from
// ordinary text: a page string that merely begins with "ERR:" still counts as a result.
const QString errorMarker = QString(QChar(0)) + QStringLiteral("ERR:");
// A syntax error's text, or empty (also when the page forbids compiling
// strings, which says nothing about the script).
const QString parseCheck = QStringLiteral(
    "(function(){ try { new Function(%1); return ''; } catch (e) {"
    " return (e instanceof SyntaxError) ? String(e).slice(0, 2000) : ''; } })()");

// Turns the click script's error code into the agent's message. "stale" gives "element left the
// DOM — take a fresh browser.snapshot"; a code missing from the table is shown as it stands, with
// the same advice.
QString refFailure(const QString& code) {
    static const std::map<QString, QString> texts = {
        {QStringLiteral("no-ref"), QStringLiteral("ref not found")},
        {QStringLiteral("stale"), QStringLiteral("element left the DOM")},
        {QStringLiteral("not-visible"), QStringLiteral("element has no size")},
        {QStringLiteral("occluded"), QStringLiteral("element is covered by another element")}};
    const auto it = texts.find(code);
    return (it == texts.end() ? code : it->second) + QStringLiteral(" — take a fresh browser.snapshot");
}

// Strings come back bare, without quotes. Other values are wrapped in a one-element array, because
// a JSON document needs an array or object at its root, and the brackets are then cut off: 3
// becomes [3], then 3.
QString describe(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) return value.toString();
    const QByteArray json = QJsonDocument::fromVariant(QVariantList{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QWidget* inputTarget(BrowserWebView* view) { return view->focusProxy() ? view->focusProxy() : view; }

}  // namespace

// Uses the same array trick as describe, but keeps the quotes: the text a"b becomes ["a\"b"] and
// then "a\"b", ready to paste into a script as one literal.
std::optional<QString> BrowserPaneView::jsStringLiteral(const QString& text) {
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    if (json.size() < 2) return std::nullopt;
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// Prefers a tab that already shows the page, then a new tab, then the current one. A matching tab
// is only selected, not reloaded, and the completion runs before this returns. Otherwise gotoURL
// takes over the completion.
void BrowserPaneView::agentOpen(const QUrl& url, Completion completion) {
    const auto wanted = BrowserURLPolicy::pageKey(url.toString(QUrl::FullyEncoded));
    for (int i = 0; i < static_cast<int>(tabs_.size()); ++i) {
        const QUrl shown = tabs_[static_cast<std::size_t>(i)]->url();
        // A tab with no address yet cannot be a match.
        if (shown.isEmpty()) continue;
        if (BrowserURLPolicy::pageKey(shown.toString(QUrl::FullyEncoded)) == wanted) {
            selectTab(i);
            if (completion) completion(std::nullopt);
            return;
        }
    }
    const auto current = currentURLString();
    const bool blank = !current || *current == QLatin1String("about:blank");
    // A blank current tab is reused, and so is the current tab once the strip is full, which
    // replaces its page. The new tab is selected before gotoURL, which is not told which tab to
    // use.
    if (!blank && static_cast<int>(tabs_.size()) < maxBrowserTabs) appendTab(makeWebView(), true);
    gotoURL(url, std::move(completion));
}

// The time-out, the script's answer and the syntax check compete for one completion. They share
// the answered flag, and whichever sets it first reports; later ones return silently. A time-out
// does not stop the script, it only drops its late answer.
void BrowserPaneView::runJS(const QString& script, ScriptWorld world, PageCompletion completion) {
    // Here the completion runs before runJS returns, so a caller must be ready for an immediate
    // answer.
    if (webProcessDied_ || !webView_) return completion({false, QString::fromLatin1(processDied)});
    auto answered = std::make_shared<bool>(false);
    auto done = std::make_shared<PageCompletion>(std::move(completion));
    QPointer<BrowserPaneView> self(this);
    QTimer::singleShot(scriptTimeout, this, [self, answered, done] {
        if (!self || *answered) return;
        *answered = true;
        (*done)({false, QStringLiteral("script timed out (10s)")});
    });
    // The main world shares the page's own globals. The application world sees the same DOM but
    // keeps its variables apart from the page's.
    const quint32 worldId =
        world == ScriptWorld::page ? QWebEngineScript::MainWorld : QWebEngineScript::ApplicationWorld;
    QPointer<QWebEnginePage> page(webView_->page());
    page->runJavaScript(script, worldId, [self, page, script, worldId, answered, done](const QVariant& value) {
        if (!self || *answered) return;
        if (value.isValid()) {
            *answered = true;
            const QString text = describe(value);
            // With the five-character marker in front, "ERR:boom" after the NUL is reported as the
            // failure "boom".
            if (text.startsWith(errorMarker)) return (*done)({false, text.mid(errorMarker.size())});
            return (*done)({true, text});
        }
        // The engine answers a script that would not parse, or threw, with no
        // value at all: compiling it again without running it names a syntax
        // error. This answer may come while the page is being destroyed, so
        // the second round starts on the next turn, on the same page; the
        // time-out still guards it.
        QTimer::singleShot(0, [self, page, script, worldId, answered, done] {
            if (!self || *answered) return;
            const auto literal = jsStringLiteral(script);
            if (!page || !literal) {
                *answered = true;
                return (*done)({false, QStringLiteral("script failed (no result)")});
            }
            // The script goes in as a string literal, so its quotes and line breaks cannot break
            // the check around it. The outcome is a failure either way; this round only finds a
            // better message.
            page->runJavaScript(parseCheck.arg(*literal), worldId, [self, answered, done](const QVariant& why) {
                if (!self || *answered) return;
                *answered = true;
                const QString text = why.typeId() == QMetaType::QString ? why.toString() : QString();
                (*done)({false, text.isEmpty() ? QStringLiteral("script failed (no result)") : text});
            });
        });
    });
}

// Works in two steps: a script in the client world looks up the element and answers with JSON,
// either an "err" code or a point x, y in CSS pixels; then a native mouse click is sent there.
// Success means the events were delivered, not that the page reacted.
void BrowserPaneView::clickRef(const QString& ref, PageCompletion completion) {
    // Accepts e0 to e9999; "e12" passes 12 to the script.
    static const QRegularExpression shape(QStringLiteral("^e([0-9]{1,4})$"));
    const auto match = shape.match(ref);
    if (!match.hasMatch()) return completion({false, QStringLiteral("bad ref (use e0, e1, … from browser.snapshot)")});
    if (webProcessDied_ || !webView_) return completion({false, QString::fromLatin1(processDied)});
    QPointer<BrowserPaneView> self(this);
    runJS(browserscripts::click(match.captured(1).toInt()), ScriptWorld::client,
          [self, ref, completion = std::move(completion)](const PageResult& result) {
              if (!self) return;
              const auto doc = QJsonDocument::fromJson(result.text.toUtf8());
              if (!result.ok || !doc.isObject())
                  return completion({false, QStringLiteral("ref not found — take a fresh browser.snapshot first")});
              const auto object = doc.object();
              if (object.value(QStringLiteral("err")).isString())
                  return completion({false, refFailure(object.value(QStringLiteral("err")).toString())});
              if (!object.value(QStringLiteral("x")).isDouble() || !object.value(QStringLiteral("y")).isDouble())
                  return completion({false, QStringLiteral("bad rect")});
              if (auto error = self->sendTrustedClick(object.value(QStringLiteral("x")).toDouble(),
                                                      object.value(QStringLiteral("y")).toDouble()))
                  return completion({false, *error});
              completion({true, QStringLiteral("clicked ") + ref});
          });
}

// Gives the reason input cannot be delivered, or nothing when it can. Callers use webView_ without
// a check of their own afterwards, so this has to come first.
std::optional<QString> BrowserPaneView::inputRefusal() const {
    if (!window() || !window()->windowHandle()) return QStringLiteral("pane is not in a window");
    if (!isVisible() || !webView_ || !webView_->isVisible()) return QStringLiteral("pane is not visible");
    return std::nullopt;
}

// Returns focus only when it moved from outside the web view into it. If the user was already in
// the page, or focus ended up elsewhere, it stays put. Descendants count as the web view, since
// its focus proxy may be the one holding focus.
void BrowserPaneView::giveFocusBack(QWidget* before) {
    QWidget* now = QApplication::focusWidget();
    const bool wasWeb = before && (before == webView_ || webView_->isAncestorOf(before));
    const bool isWeb = now && (now == webView_ || webView_->isAncestorOf(now));
    if (before && !wasWeb && isWeb) before->setFocus(Qt::OtherFocusReason);
}

std::optional<QString> BrowserPaneView::sendTrustedClick(double cssX, double cssY) {
    if (auto refusal = inputRefusal()) return refusal;
    const double zoom = webView_->zoomFactor();
    // CSS pixels grow with the zoom factor: x = 300 at 1.5 is 450 in the view, so a view 400 wide
    // refuses the click. The message then names the CSS position, 300.
    const QPointF point(cssX * zoom, cssY * zoom);
    if (point.x() < 0 || point.y() < 0 || point.x() > webView_->width() || point.y() > webView_->height())
        return QStringLiteral("element is outside the viewport (%1,%2)")
            .arg(static_cast<int>(cssX))
            .arg(static_cast<int>(cssY));
    QWidget* before = QApplication::focusWidget();
    QWidget* target = inputTarget(webView_);
    // Events sent directly to a widget must carry its own coordinates, and the target may be the
    // focus proxy and not the view.
    const QPointF local = target->mapFrom(webView_, point);
    const QPointF global = target->mapToGlobal(local);
    QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // The move comes first so the page sees the pointer arrive before the press. sendEvent
    // delivers before it returns, so events on the stack are enough.
    for (QMouseEvent* event : {&move, &press, &release}) QCoreApplication::sendEvent(target, event);
    giveFocusBack(before);
    return std::nullopt;
}

// Needs a non-null webView_, which callers secure through inputRefusal. The event goes straight to
// the target, so focus outside the web view is only logged, once per stroke on the press, and the
// key is still sent.
void BrowserPaneView::sendKey(bool down, const BrowserKeyStroke& stroke) {
    if (!window()) return;
    QWidget* target = inputTarget(webView_);
    if (down) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || !(focus == webView_ || webView_->isAncestorOf(focus)))
            TWDebugLog::log("browser: sendKey key=" + std::to_string(stroke.key) + " but focus outside webView (" +
                            (focus ? focus->metaObject()->className() : "non-view") + ")");
    }
    QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, stroke.key,
                    stroke.shift ? Qt::ShiftModifier : Qt::NoModifier, stroke.text);
    QCoreApplication::sendEvent(target, &event);
}

// Focus moves to the page once for the whole text and is handed back after the last key. Each
// piece gets its own press and release, and the reported count is of these pieces, not of UTF-16
// units.
void BrowserPaneView::typeText(const QString& text, PageCompletion completion) {
    if (auto refusal = inputRefusal()) return completion({false, *refusal});
    QWidget* before = QApplication::focusWidget();
    webView_->setFocus(Qt::OtherFocusReason);
    const QStringList characters = browserkeys::graphemes(text);
    for (const QString& c : characters) {
        const auto stroke = browserkeys::forCharacter(c);
        sendKey(true, stroke);
        sendKey(false, stroke);
    }
    giveFocusBack(before);
    completion({true, QStringLiteral("typed %1 chars").arg(characters.size())});
}

void BrowserPaneView::pressKey(const QString& name, PageCompletion completion) {
    const auto stroke = browserkeys::named(name);
    // The name is checked first, so an unknown key is reported as such even when the pane is
    // hidden.
    if (!stroke) return completion({false, browserkeys::unknownKeyMessage(name)});
    if (auto refusal = inputRefusal()) return completion({false, *refusal});
    QWidget* before = QApplication::focusWidget();
    webView_->setFocus(Qt::OtherFocusReason);
    sendKey(true, *stroke);
    sendKey(false, *stroke);
    giveFocusBack(before);
    completion({true, QStringLiteral("pressed ") + name});
}

// Any failure, from a hidden pane to a failed PNG encoding, ends in an empty result without a
// reason.
void BrowserPaneView::screenshotPNG(std::function<void(std::optional<QByteArray>)> completion) {
    if (inputRefusal() || webProcessDied_) return completion(std::nullopt);
    const QPixmap image = webView_->grab();
    if (image.isNull()) return completion(std::nullopt);
    QByteArray png;
    // The buffer writes into png, which must therefore outlive it.
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return completion(std::nullopt);
    completion(png);
}

}  // namespace tarnwick
