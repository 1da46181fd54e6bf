/*
 * Checks the bundle of services handed to the editor and the hub that carries notifications. The
 * first tests cover which bus names are listed, how records compare and what the default hooks
 * answer. The hub tests post first and then pump the Qt event loop, because delivery is queued and
 * does not happen inside the post. They share one hub, so an observer must be gone before the
 * locals it captures are.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <thread>

#include "Quillset/Style/MarkdownEditorServices.h"
#include "Quillset/Style/NotificationHub.h"

using namespace quillset;

namespace {

TEST(MarkdownEditorServicesTest, BusNames) {
    const MarkdownEditorServices services = MarkdownEditorServices::defaults();
    EXPECT_TRUE(services.bus.requestNames().empty());
    EXPECT_TRUE(services.bus.announcementNames().empty());

    // Names left unset are not listed, and the set ones are split by direction: bold and
    // replace-all are requests, find results an announcement.
    MarkdownEditorBus requestsOnly;
    requestsOnly.applyBoldRequest = "tw.quillset.A.bold";
    requestsOnly.replaceAll = "tw.quillset.A.replaceAll";
    EXPECT_EQ(requestsOnly.requestNames(), (std::vector<QString>{"tw.quillset.A.bold", "tw.quillset.A.replaceAll"}));
    EXPECT_TRUE(requestsOnly.announcementNames().empty());

    MarkdownEditorBus resultsOnly;
    resultsOnly.findResults = "tw.quillset.A.findResults";
    EXPECT_TRUE(resultsOnly.requestNames().empty());
    EXPECT_EQ(resultsOnly.announcementNames(), (std::vector<QString>{"tw.quillset.A.findResults"}));
}

TEST(MarkdownEditorServicesTest, RecordEquality) {
    const EmbeddedImageRequest noWidth{.name = "a.png", .id = std::nullopt, .requestedWidth = std::nullopt};
    EmbeddedImageRequest zeroWidth = noWidth;
    // An explicit width of 0 is a different request from no width, so the field must stay
    // optional.
    zeroWidth.requestedWidth = 0;
    EXPECT_NE(noWidth, zeroWidth);
    EXPECT_EQ(noWidth, (EmbeddedImageRequest{.name = "a.png"}));
    EXPECT_NE((WikiLinkResolution{"x", true}), (WikiLinkResolution{"x", false}));
}

TEST(MarkdownEditorServicesTest, NoOpHooks) {
    const MarkdownEditorServices s = MarkdownEditorServices::defaults();
    EXPECT_FALSE(s.wikiLinks->resolve("Page", {0, 4}));
    EXPECT_FALSE(s.wikiLinks->name("id"));
    EXPECT_EQ(s.wikiLinks->fingerprint(), QVariant(0));
    EXPECT_FALSE(s.images->image({.name = "a.png"}));
    EXPECT_FALSE(s.syntaxHighlighter->highlight("ls", QString("sh")));
    EXPECT_FALSE(s.syntaxHighlighter->appearanceDidChangeNotification());
    EXPECT_DOUBLE_EQ(s.syntaxHighlighter->codeFont(12).pointSizeF(), 12);
    EXPECT_FALSE(s.latex->render("x^2", 14, MarkdownEditorTheme::defaults()));
}

// Runs the event loop until `done` or a second has passed.
template <typename F>
void spinUntil(F done) {
    // Each pass handles events for about 10 ms at most. A timeout is not reported here; the
    // caller's next expectation fails instead.
    QDeadlineTimer deadline(1000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(NotificationHubTest, DeliversThroughTheEventQueueOnTheMainThread) {
    NotificationHub& hub = NotificationHub::shared();
    std::vector<QString> seen;
    QThread* deliveredOn = nullptr;
    const auto token = hub.addObserver("t.one", nullptr, [&](const Notification& n) {
        seen.push_back(n.name + ":" + n.userInfo.value("level").toString());
        deliveredOn = QThread::currentThread();
    });
    // Registered without a name, it hears both posts, which makes three deliveries: two for t.one
    // and one for t.two.
    const auto any = hub.addObserver({}, nullptr, [&](const Notification& n) { seen.push_back("any " + n.name); });
    hub.post("t.one", {{"level", 2}});
    EXPECT_TRUE(seen.empty()) << "delivered inside post";
    // Joined before spinning, so t.two is queued after t.one and the expected order is fixed.
    std::thread([&] { hub.post("t.two"); }).join();
    spinUntil([&] { return seen.size() == 3; });
    EXPECT_EQ(seen, (std::vector<QString>{"t.one:2", "any t.one", "any t.two"}));
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());

    // A token removed before delivery gets nothing.
    hub.post("t.one");
    hub.removeObserver(token);
    hub.removeObserver(any);
    seen.clear();
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.empty());
}

TEST(NotificationHubTest, ObserverEndsWithItsContext) {
    NotificationHub& hub = NotificationHub::shared();
    int calls = 0;
    auto context = std::make_unique<QObject>();
    hub.addObserver("t.ctx", context.get(), [&](const Notification&) { ++calls; });
    hub.post("t.ctx");
    spinUntil([&] { return calls == 1; });
    // The returned token was ignored, so destroying the context is what ends this registration. A
    // delivery after it would raise the count to 2.
    context.reset();
    hub.post("t.ctx");
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

}  // namespace
