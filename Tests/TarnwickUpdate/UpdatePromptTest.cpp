// The dialogs of an update check in the interface language: a newer version
// with its buttons, "up to date", and a refusal with its reason in the
// user's words.
#include "Tarnwick/UI/Desktop/UpdatePrompt.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

#include "Tarnwick/Core/Strings/L10n.h"
#include "UpdateFeedFixture.h"

namespace tarnwick {
namespace {

struct Shown {
    QString text, informative;
    QStringList buttons;
};

// Runs one check and reads the dialog that follows it.
Shown check(test::UpdateFeedFixture& f) {
    auto updater = f.controller();
    // The prompt is attached before the check starts, so it sees the whole check from its first
    // state.
    UpdatePrompt::shared().follow(*updater);
    updater->checkForUpdates();
    EXPECT_TRUE(test::UpdateFeedFixture::settle(*updater));
    QMessageBox* box = UpdatePrompt::shared().box();
    // With no dialog the result is empty, which fails the text comparison in the caller since each
    // case expects some text.
    if (!box) return {};
    Shown shown{box->text(), box->informativeText(), {}};
    for (QAbstractButton* b : box->buttons()) shown.buttons << b->text();
    // Button order differs between platforms and styles, so the labels are sorted here and the
    // expected lists are written in sorted order.
    shown.buttons.sort();
    // The prompt is shared by all cases, so the box is closed before the next one begins.
    box->close();
    return shown;
}

TEST(UpdatePromptTest, EveryOutcomeSpeaksTheInterfaceLanguage) {
    enum class Feed { newer, same, unsigned_ };
    struct Case {
        const char* language;
        Feed feed;
        QString text, informative;
        QStringList buttons;
    } cases[] = {
        {"en", Feed::newer, "tarnwick 9.0.0 is available.", "Faster scrolling.", {"Cancel", "Download"}},
        {"ja", Feed::newer, "tarnwick 9.0.0 が利用できます。", "Faster scrolling.", {"キャンセル", "ダウンロード"}},
        {"en", Feed::same, "tarnwick is up to date.", "", {"OK"}},
        {"ja", Feed::same, "tarnwick は最新です。", "", {"OK"}},
        {"en", Feed::unsigned_, "The update was refused.", "The update description is not signed.", {"OK"}},
        {"ja", Feed::unsigned_, "アップデートを拒否しました。", "アップデートの説明に署名がありません。", {"OK"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.text.toStdString());
        L10n::shared().apply(std::string(c.language), false);
        test::UpdateFeedFixture f;
        // 0.1.0 is the version that the fixture's updater says it is running, so publishing it
        // means there is nothing newer.
        f.publish(c.feed == Feed::same ? "0.1.0" : "9.0.0");
        // The server now answers 404 for the signature while the feed itself is still served.
        if (c.feed == Feed::unsigned_) f.server.files.erase("/feed.json.sig");
        const Shown shown = check(f);
        EXPECT_EQ(shown.text, c.text);
        EXPECT_EQ(shown.informative, c.informative);
        EXPECT_EQ(shown.buttons, c.buttons);
    }
    // The language belongs to a shared object that outlives this test, so it is set back for
    // whatever runs next.
    L10n::shared().apply(std::string("en"), false);
}

}  // namespace
}  // namespace tarnwick
