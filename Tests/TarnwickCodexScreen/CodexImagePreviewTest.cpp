/*
 * Checks how an image marker such as [Image #2] in a Codex prompt is traced to a file on disk. The
 * first tests take the steps one at a time: screen rows become a prompt block, rollout lines
 * become messages, and the two are matched by text and image number. The later ones run the whole
 * path on a temporary home, where a thread id leads through the state database to the rollout file
 * and from there to the image. Where a step is in doubt the expected result is nothing, not a
 * guess.
 */
#include "Tarnwick/Core/Codex/CodexImagePreview.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

namespace tarnwick {
namespace {

namespace IP = CodexImagePreview;

TEST(CodexImagePreview, Blocks) {
    struct Case {
        const char* name;
        ScreenLines lines;
        int row;
        std::optional<IP::PromptBlock> want;
    };
    // Rows of one prompt lose their indentation and are joined with no space, hence "[Image #1]and
    // this". An empty row has to close the block, or there is no result. The flag is true for the
    // last prompt on the screen, and the number is the asked row counted from the start of the
    // block.
    const Case cases[] = {
        {"wrapped prompt", {"  › look at [Image #1]", "    and this", ""}, 1,
         IP::PromptBlock{"look at [Image #1]and this", true, 1}},
        {"not closed", {"  › look at [Image #1]", "    and this"}, 1, std::nullopt},
        {"empty line before marker", {"", "hello"}, 1, std::nullopt},
        {"earlier prompt", {"› first", "", "› second", ""}, 0, IP::PromptBlock{"first", false, 0}},
        {"row out of range", {"› first", ""}, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IP::block(c.lines, c.row), c.want);
    }
    EXPECT_EQ(IP::composerBlock({"› first", "", "› second", ""}), (IP::PromptBlock{"second", true, 0}));
    // The marker and the blanks both go, so a prompt wrapped on the screen can equal the text
    // stored in the rollout.
    EXPECT_EQ(IP::normalized("Fix [image 3] now"), "Fixnow");
    EXPECT_EQ(IP::normalized("Fix  now"), "Fixnow");
}

// Builds one rollout line: the opening image tag, the image, the closing tag, then the user's
// text. The arguments go into the JSON as they are, so quotes in marker must already be escaped.
// No newline is added, which the half-written test relies on.
std::string userLine(const std::string& marker, const std::string& text) {
    return R"({"type":"response_item","payload":{"role":"user","content":[{"type":"input_text","text":")" + marker +
           R"("},{"type":"input_image","image_url":"data:"},{"type":"input_text","text":"</image>"},)" +
           R"({"type":"input_text","text":")" + text + R"("}]}})";
}

TEST(CodexImagePreview, Messages) {
    struct Case {
        const char* name;
        std::string line;
        std::optional<IP::Message> want;
    };
    // The path must be absolute and the number at least one; a line by another role or one that
    // does not parse gives nothing.
    const Case cases[] = {
        {"image and text", userLine(R"(<image name=[Image #2] path=\"/tmp/a.png\">)", "what is this"),
         IP::Message{"what is this", {{2, "/tmp/a.png"}}}},
        {"relative path", userLine(R"(<image name=[Image #2] path=\"a.png\">)", "x"), std::nullopt},
        {"number zero", userLine(R"(<image name=[Image #0] path=\"/a.png\">)", "x"), std::nullopt},
        {"assistant", R"({"type":"response_item","payload":{"role":"assistant","content":[]}})", std::nullopt},
        {"not json", "{oops", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IP::message(c.line), c.want);
    }
}

TEST(CodexImagePreview, ResolveAmongMessages) {
    // The same prompt sent twice is fine while both messages name the same file. When they name
    // different files there is no telling which was meant, so the result is nothing.
    const std::vector<IP::Message> same{{"look", {{1, "/a.png"}}}, {"look", {{1, "/a.png"}}}};
    const std::vector<IP::Message> differ{{"look", {{1, "/a.png"}}}, {"look", {{1, "/b.png"}}}};
    EXPECT_EQ(IP::resolve(1, "look [Image #1]", same), "/a.png");
    EXPECT_EQ(IP::resolve(1, "look [Image #1]", differ), std::nullopt);
    EXPECT_EQ(IP::resolve(2, "look", same), std::nullopt);
}

// Members are initialised in the order declared, so dir must stay before home, and home before the
// paths built from it. The image file is not created here; each test decides what stands at that
// path.
struct CodexHome {
    QTemporaryDir dir;
    std::string home = dir.path().toStdString();
    std::string thread = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
    std::string image = home + "/shot.png";
    std::string rollout = home + "/rollout.jsonl";
    sqlite3* db = nullptr;  // kept open so recent rows stay in the WAL

    CodexHome() {
        sqlite3_open((home + "/state_5.sqlite").c_str(), &db);
        // With automatic checkpoints off, the inserted row stays out of the main database file, so
        // a reader that ignores the WAL would not find the thread.
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                     "CREATE TABLE threads(id TEXT PRIMARY KEY, rollout_path TEXT);",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO threads VALUES(?1, ?2)", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, thread.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, rollout.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        // sqlite3_close refuses a connection that still has unfinalized statements, so this must
        // come before the destructor runs.
        sqlite3_finalize(st);
        std::ofstream(rollout) << "{\"type\":\"session_meta\"}\n"
                               << userLine("<image name=[Image #2] path=\\\"" + image + "\\\">", "what is this")
                               << "\n";
    }
    ~CodexHome() { sqlite3_close(db); }
};

TEST(CodexImagePreview, ResolvesThroughStateDatabaseAndRollout) {
    CodexHome h;
    std::ofstream(h.image) << "png";
    EXPECT_EQ(IP::rolloutPath(h.thread, h.home), h.rollout);
    EXPECT_EQ(IP::resolve(2, "what is this [Image #2]", h.thread, h.home), h.image);
    EXPECT_EQ(IP::rolloutPath("not-a-uuid", h.home), std::nullopt);
    EXPECT_EQ(IP::resolve(2, "what is this", h.thread, h.home + "/missing"), std::nullopt);
}

TEST(CodexImagePreview, FifoAtImagePathGivesNothing) {
    CodexHome h;
    // Opening a FIFO for reading can block until a writer comes, and none does here. The lookup
    // has to reject it without waiting.
    ASSERT_EQ(::mkfifo(h.image.c_str(), 0600), 0);
    EXPECT_EQ(IP::resolve(2, "what is this", h.thread, h.home), std::nullopt);
}

TEST(CodexImagePreview, HalfWrittenRolloutGivesNothing) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/r.jsonl";
    // The line is complete JSON but has no newline yet, as when Codex is still writing. The file
    // counts as unreadable until the newline is appended below.
    std::ofstream(path) << userLine(R"(<image name=[Image #1] path=\"/a.png\">)", "x");
    EXPECT_EQ(IP::readMessages(path), std::nullopt);
    std::ofstream(path, std::ios::app) << "\n";
    ASSERT_TRUE(IP::readMessages(path));
    EXPECT_EQ(IP::readMessages(path)->size(), 1u);
    EXPECT_EQ(IP::readMessages(path + ".none"), std::nullopt);
}

TEST(CodexImagePreview, ResolvesInBackground) {
    CodexHome h;
    std::ofstream(h.image) << "png";
    QObject context;
    // The outer optional tells whether the callback ran, the inner one holds its result, so "found
    // nothing" and "not done yet" stay apart.
    std::optional<std::optional<std::string>> got;
    IP::resolveInBackground(2, "what is this", h.thread, h.home, &context, [&](auto r) { got = r; });
    // Nothing else turns the event loop during the test. The loop gives up after 5000 rounds of at
    // least a millisecond each.
    for (int i = 0; i < 5000 && !got; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, h.image);
}

TEST(CodexImagePreview, ComposerImages) {
    QTemporaryDir dir;
    const std::string a = dir.path().toStdString() + "/a.png";
    std::ofstream(a) << "png";
    IP::ComposerImages c{"t", {}, {a}, 0};
    // The count goes from 0 to 1 with one file pending, so that file becomes image 1.
    c.observe(1);
    EXPECT_EQ(c.url(1, 1), a);
    EXPECT_EQ(c.url(1, 2), std::nullopt);

    IP::ComposerImages d{"t", {}, {a}, 1};
    // The count rises by two, from 1 to 3, but one file is pending. It cannot be matched to a
    // number, so it is dropped and just the new count is kept.
    d.observe(3);
    EXPECT_EQ(d, (IP::ComposerImages{"t", {}, {}, 3}));
    d.pending = {a};
    d.observe(3);  // unchanged count: the pasted file waits
    EXPECT_EQ(d.pending.size(), 1u);
    d.observe(0);
    EXPECT_EQ(d, (IP::ComposerImages{"t", {}, {}, 0}));
}

}  // namespace
}  // namespace tarnwick
