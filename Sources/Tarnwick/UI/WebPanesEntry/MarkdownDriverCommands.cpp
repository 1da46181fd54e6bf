// The markdown pane's test commands: "openMarkdown" {id, path?} opens one
// beside a terminal pane; "mdstate" {id} reads its document; "mdimelog" {id}
// reads the page's composition log; "mdeval" {id, js} (second test instance
// only) evaluates a script in its page. The two evaluations run the main
// loop in 50 ms slices until the page answers or their time is up.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QWebEnginePage>

#include <memory>

#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/UI/Editor/EditorWebHost.h"
#include "Tarnwick/UI/Editor/EditorWebView.h"
#include "Tarnwick/UI/Markdown/MarkdownPaneContent.h"
#include "Tarnwick/UI/Markdown/MarkdownPaneView.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/WebPanes/WebPanesHost.h"
#include "Tarnwick/UI/WebPanesEntry/WebDriverCommands.h"
#include "TarnwickBase/DataFolder.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

// Returns a shared pointer, so the pane stays alive while the caller looks at it.
std::shared_ptr<Pane> inWindowOrder(const json& request) {
    auto id = field::string(request, "id");
    auto* delegate = webPanesHost().windows();
    if (!id || !delegate) return nullptr;
    for (const auto& pane : delegate->sidebarOrderedPanes())
        if (pane->dragID() == *id) return pane;
    return nullptr;
}

// The view is borrowed: the shared pointer taken here is released on return, so the result is for
// use within the command and not for keeping.
MarkdownPaneView* markdownPane(const json& request) {
    auto pane = inWindowOrder(request);
    return pane ? markdownViewOf(*pane) : nullptr;
}

// Carries a page value from Qt's JSON types to nlohmann's by way of text. QJsonDocument takes only
// an array or an object at the top, so the value is wrapped: 3 becomes "[3]" and parsed[0] gives 3
// back. Parsing runs with exceptions off, and an invalid, null or unparsable value becomes JSON
// null.
json pageResultJson(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return nullptr;
    const QJsonValue v = QJsonValue::fromVariant(value);
    const QByteArray text = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    auto parsed = json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array() || parsed.empty()) return nullptr;
    return parsed[0];
}

// The answer's mailbox, shared by the waiting loop and the page's callback.
struct Evaluation {
    bool done = false;
    json value = nullptr;
};

// The script runs wrapped, so a throw comes back as its message.
json evaluate(MarkdownPaneView& view, const std::string& script, int seconds, const char* member) {
    // Dumping the script as JSON yields a quoted and escaped string literal, so its quotes and
    // line feeds cannot end the wrapper early. The indirect (0,eval) runs it in the page's global
    // scope, not inside the wrapper function. A script of 1+1 comes back as {ok:true,v:2}.
    const std::string wrapped = "(function(){try{return {ok:true,v:(0,eval)(" + json(script).dump() +
                                ")}}catch(e){return {ok:false,e:String(e&&e.message||e)}}})()";
    // Held by shared pointer because the callback may arrive after the deadline, when this
    // function has returned; its copy keeps the box alive.
    auto box = std::make_shared<Evaluation>();
    view.host().webView()->page()->runJavaScript(QString::fromStdString(wrapped), [box](const QVariant& result) {
        // When the wrapper gives no object, the map is empty: "ok" reads false and the default
        // message is used.
        const QVariantMap map = result.toMap();
        if (map.value(QStringLiteral("ok")).toBool())
            box->value = pageResultJson(map.value(QStringLiteral("v")));
        else
            box->value = "JSERR: " +
                         map.value(QStringLiteral("e"), QStringLiteral("evaluation failed")).toString().toStdString();
        box->done = true;
    });
    // The callback arrives through the event loop, so waiting has to process events; 3 seconds
    // make a deadline of 3000 ms. Other handlers run meanwhile too, and the code after the loop
    // therefore uses the box and no longer the view.
    QDeadlineTimer deadline(seconds * 1000);
    while (!box->done && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // "ok" tells whether the page answered in time, not whether the script succeeded: a throw
    // gives ok true with a "JSERR: " text, a timeout gives ok false with null.
    return {{"ok", box->done}, {member, box->done ? box->value : json(nullptr)}};
}

// The source pane must exist and sit in a window. The path is optional and is passed on as it
// came, absent or not.
json openMarkdown(const json& request) {
    auto id = field::string(request, "id");
    Pane* pane = id ? webPanesHost().pane(*id) : nullptr;
    if (!pane || !webPanesHost().window(*pane)) return field::error("pane not found");
    Pane* opened = webPanesHost().openMarkdown(*pane, field::string(request, "path"));
    if (!opened) return field::error("open failed (limit?)");
    return {{"ok", true}, {"pane", opened->dragID()}};
}

// Answers from the view and its document without asking the page, so no event loop runs here.
// "path" and "draft" are null when the document has none.
json mdstate(const json& request) {
    MarkdownPaneView* view = markdownPane(request);
    if (!view) return field::error("markdown pane not found");
    const auto& doc = view->document();
    return {{"ok", true},
            {"path", doc.path() ? json(*doc.path()) : json(nullptr)},
            {"draft", view->draftID() ? json(*view->draftID()) : json(nullptr)},
            {"dirty", doc.dirty()},
            {"title", view->displayTitle()},
            {"content", doc.content()}};
}

json mdimelog(const json& request) {
    MarkdownPaneView* view = markdownPane(request);
    if (!view) return field::error("markdown pane not found");
    // The log is turned into text inside the page, so "log" is a string holding JSON, "[]" when
    // the page keeps no log, and not an array.
    json reply = evaluate(*view, "JSON.stringify(window.__ledgerLog || [])", 3, "log");
    return reply;
}

json mdeval(const json& request) {
    // Checked before the request is looked at, since the command runs whatever script it is given.
    if (!base::isSecondTestInstance()) return field::error("second instance only");
    MarkdownPaneView* view = markdownPane(request);
    auto js = field::string(request, "js");
    if (!view || !js) return field::error("markdown pane not found");
    return evaluate(*view, *js, 5, "result");
}

}  // namespace

// The names are what a test sends; each handler takes the request and returns the whole reply.
void registerMarkdownCommands(TestDriver& driver) {
    driver.registerCommand("openMarkdown", openMarkdown);
    driver.registerCommand("mdstate", mdstate);
    driver.registerCommand("mdimelog", mdimelog);
    driver.registerCommand("mdeval", mdeval);
}

}  // namespace tarnwick
