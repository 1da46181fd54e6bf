/*
 * Exercises the host side of an embedded editor page by playing the page's part. Messages built as
 * variant maps go to receive(), which queues them for the event loop, so a test must call turn()
 * before it sees a callback. handle() takes JSON and acts at once, so the context menu can be
 * checked straight after it. The view is reached through the host, which shares the latest
 * selection snapshot with the menu it builds.
 */
#include "Tarnwick/UI/Editor/EditorWebHost.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>

#include <gtest/gtest.h>

#include "Tarnwick/UI/Editor/EditorWebView.h"

namespace tarnwick {
namespace {

void turn() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

QVariantMap body(std::initializer_list<std::pair<QString, QVariant>> fields) {
    QVariantMap m;
    for (const auto& [k, v] : fields) m.insert(k, v);
    return m;
}

TEST(EditorWebHost, MessagesArriveLaterInOrderAndStopAtDetach) {
    EditorWebHost host;
    std::vector<std::string> seen;
    host.onFileChanged = [&](const std::string& doc, std::int64_t v, const std::string& text) {
        seen.push_back(doc + "#" + std::to_string(v) + ":" + text);
    };
    host.onReady = [&] { seen.push_back("ready"); };
    host.receive(body({{"type", "ready"}}));
    host.receive(QVariant(QStringLiteral("ready")));  // not an object
    host.receive(body({{"type", 3}}));
    host.receive(body({{"type", "fileChanged"}, {"doc", "d"}, {"version", 1}, {"content", "a"}}));
    // The version must be a whole number: 1.5 is dropped, not rounded, so nothing stands between
    // d#1:a and d#2:c below.
    host.receive(body({{"type", "fileChanged"}, {"doc", "d"}, {"version", 1.5}, {"content", "b"}}));
    host.receive(body({{"type", "fileChanged"}, {"doc", "d"}, {"version", 2}, {"content", "c"}}));
    EXPECT_TRUE(seen.empty()) << "delivery waits for the main loop";
    turn();
    EXPECT_EQ(seen, (std::vector<std::string>{"ready", "d#1:a", "d#2:c"}));
    host.detach();
    host.receive(body({{"type", "ready"}}));
    turn();
    EXPECT_EQ(seen.size(), 3u);
}

TEST(EditorWebHost, MessageQueuedForAGoneHostIsDropped) {
    auto host = std::make_unique<EditorWebHost>();
    int ready = 0;
    host->onReady = [&] { ++ready; };
    // The message is queued and the host destroyed before the loop runs, so delivery must notice
    // that its target is gone.
    host->receive(body({{"type", "ready"}}));
    host.reset();
    turn();
    EXPECT_EQ(ready, 0);
}

TEST(EditorWebHost, DatesAndOtherNonJsonValuesAreNotSent) {
    EXPECT_FALSE(EditorWebHost::toJson(QVariant(QDateTime::currentDateTime())));
    const auto j = EditorWebHost::toJson(body({{"doc", "x"}, {"line", 3}}));
    ASSERT_TRUE(j);
    EXPECT_EQ((*j)["line"], 3);
}

TEST(EditorWebHost, SelectionSnapshotsBecomeCopyItemsOnce) {
    EditorWebHost host;
    EditorWebView* view = host.webView();
    auto copyTitles = [&] {
        std::unique_ptr<QMenu> menu(view->buildContextMenu());
        QStringList titles;
        for (QAction* a : menu->actions()) titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return titles;
    };
    EXPECT_FALSE(copyTitles().contains(QStringLiteral("Copy as Plain Text")));
    host.handle({{"type", "selectionSnapshot"}, {"plain", "p"}});
    const QStringList titles = copyTitles();
    ASSERT_GE(titles.size(), 1);
    EXPECT_EQ(titles.value(0), QStringLiteral("Copy as Plain Text"));
    EXPECT_FALSE(titles.contains(QStringLiteral("Copy as Markdown")));
    if (titles.size() > 1) EXPECT_EQ(titles.value(1), QStringLiteral("-"));
    host.handle({{"type", "selectionSnapshot"}, {"md", "**m**"}, {"plain", "m"}});
    EXPECT_EQ(copyTitles().mid(0, 2),
              (QStringList{QStringLiteral("Copy as Markdown"), QStringLiteral("Copy as Plain Text")}));
    // Closing the menu drops the snapshot, so a later menu cannot offer the text of an old
    // selection.
    view->menuClosed();
    EXPECT_FALSE(copyTitles().contains(QStringLiteral("Copy as Markdown")));
}

TEST(EditorWebHost, SelectAllGoesToTheOverride) {
    EditorWebHost host;
    int calls = 0;
    host.webView()->onSelectAllOverride = [&] { ++calls; };
    // The page's own action must be diverted too, not just a menu entry or shortcut of the host.
    host.webView()->page()->triggerAction(QWebEnginePage::SelectAll);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tarnwick
