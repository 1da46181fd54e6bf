// The session as a host of the command bus: every editor name under one
// prefix, requests posted from command lines, and what the editor posts or
// reports (find results, selection states, code blocks, picker rectangle)
// logged for `events`.

#include <QUuid>

#include "EditSession.h"
#include "Quillset/Style/NotificationHub.h"

namespace quillset::edit {

namespace {

// Integers are tested before numbers in general, since is_number() holds for both: 3 becomes a
// 64-bit integer and 3.5 a double. Arrays convert item by item; null and objects give an invalid
// variant.
QVariant toVariant(const json& j) {
    if (j.is_boolean()) return j.get<bool>();
    if (j.is_number_integer()) return qlonglong(j.get<int64_t>());
    if (j.is_number()) return j.get<double>();
    if (j.is_string()) return QString::fromStdString(j.get<std::string>());
    if (j.is_array()) {
        QVariantList list;
        for (const json& item : j) list.push_back(toVariant(item));
        return list;
    }
    return {};
}

// Both integer widths are logged as 64-bit numbers. A type without a case of its own goes through
// its text, so a double of 2.5 is logged as the string "2.5".
json fromVariant(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Bool: return v.toBool();
        case QMetaType::Int:
        case QMetaType::LongLong: return v.toLongLong();
        case QMetaType::QString: return v.toString().toStdString();
        default: return v.toString().toStdString();
    }
}

}  // namespace

// Each field's name is the prefix, a dot and the field's own spelling: "demo" gives
// "demo.applyBoldRequest". post() joins its names the same way, so a command must spell the field
// as it stands here.
MarkdownEditorBus EditSession::busNamed(const QString& prefix) {
    MarkdownEditorBus bus;
    const auto name = [&prefix](const char* field) { return prefix + u'.' + QString::fromLatin1(field); };
    bus.applyBoldRequest = name("applyBoldRequest");
    bus.applyItalicRequest = name("applyItalicRequest");
    bus.applyHeadingRequest = name("applyHeadingRequest");
    bus.applyHighlightRequest = name("applyHighlightRequest");
    bus.applyStrikethroughRequest = name("applyStrikethroughRequest");
    bus.applyInlineCodeRequest = name("applyInlineCodeRequest");
    bus.applyBlockquoteRequest = name("applyBlockquoteRequest");
    bus.applyUnorderedListRequest = name("applyUnorderedListRequest");
    bus.applyOrderedListRequest = name("applyOrderedListRequest");
    bus.applyLinkRequest = name("applyLinkRequest");
    bus.applyCodeBlockRequest = name("applyCodeBlockRequest");
    bus.applyHorizontalRuleRequest = name("applyHorizontalRuleRequest");
    bus.applyImageRequest = name("applyImageRequest");
    bus.selectionBoldDidChange = name("selectionBoldDidChange");
    bus.selectionItalicDidChange = name("selectionItalicDidChange");
    bus.selectionHighlightDidChange = name("selectionHighlightDidChange");
    bus.findScrollToRange = name("findScrollToRange");
    bus.findClearHighlights = name("findClearHighlights");
    bus.findQuery = name("findQuery");
    bus.findResults = name("findResults");
    bus.replaceCurrent = name("replaceCurrent");
    bus.replaceAll = name("replaceAll");
    return bus;
}

// Needs the bus already stored in options_, so the constructor calls it after busNamed().
void EditSession::listenToBus() {
    const MarkdownEditorBus& bus = options_.configuration.services.bus;
    // Pairs each name the editor posts under with the key it is logged under, which is shorter for
    // the selection states.
    const std::pair<const MarkdownEditorBus::Name*, const char*> posted[] = {
        {&bus.findResults, "findResults"},
        {&bus.selectionBoldDidChange, "selectionBold"},
        {&bus.selectionItalicDidChange, "selectionItalic"},
        {&bus.selectionHighlightDidChange, "selectionHighlight"},
    };
    for (const auto& [name, event] : posted) {
        // A bus field may be empty; there is then nothing to listen for.
        if (!*name) continue;
        // `event` is captured through an initialiser because C++17 lambdas cannot capture a
        // structured binding by name. It points to a string literal, so it stays valid after this
        // loop.
        NotificationHub::shared().addObserver(**name, this, [this, event = event](const Notification& n) {
            // Starts as an object, so a notification without details is logged as {} and not as
            // null.
            json info = json::object();
            for (auto it = n.userInfo.begin(); it != n.userInfo.end(); ++it)
                info[it.key().toStdString()] = fromVariant(it.value());
            events_[event].push_back(info);
        });
    }
}

// Anything but an object posts without details. With no prefix set, the name begins with the dot,
// as in ".findQuery". The answer is the text after the request's effects have been drained;
// results the editor posts go to the log.
json EditSession::post(const std::string& field, const json& info) {
    QVariantMap userInfo;
    if (info.is_object())
        for (const auto& [key, value] : info.items()) userInfo.insert(QString::fromStdString(key), toVariant(value));
    const QString prefix = options_.busPrefix.value_or(QString());
    NotificationHub::shared().post(prefix + u'.' + QString::fromStdString(field), userInfo);
    drain();
    return text();
}

json EditSession::replace(const json& request) {
    InlineReplacementRequest r;
    const QUuid id = QUuid::fromString(QString::fromStdString(request.value("id", "")));
    // A missing or malformed id is replaced by a random one. The id in use is added to the answer,
    // so the caller can tell which request was made.
    r.id = id.isNull() ? QUuid::createUuid() : id;
    // Defaults to the current document; giving another id addresses the request elsewhere.
    r.documentId = QString::fromStdString(request.value("documentId", documentId_.toStdString()));
    const json range = request.value("displayRange", json::object());
    // Missing numbers count as 0, so a request without a range is an empty range at the start.
    r.selection.displayRange = {range.value("loc", int64_t(0)), range.value("len", int64_t(0))};
    r.storageFragment = QString::fromStdString(request.value("storageFragment", ""));
    r.isImageEmbedMode = request.value("isImageEmbedMode", false);
    // The editor reads the request through the binding in wrapper(), so it must be stored before
    // the render.
    pending_ = r;
    render();
    drain();
    json out = text();
    out["id"] = r.id.toString(QUuid::WithoutBraces).toStdString();
    return out;
}

}  // namespace quillset::edit
