// A restore replaces the restoring terminal's own directory, document,
// special colours and open link with the checkpoint's, checked by how the
// restored terminal behaves, not by comparing checkpoints with each other.

#include <gtest/gtest.h>

#include "CheckpointTestSupport.h"
#include "RecordingDelegate.h"

namespace ansiloom {
namespace {

using testing::makeTerminal;
using testing::storedCheckpoint;

TEST(CheckpointRestoreState, DirectoryDocumentColoursAndOpenLinkReplaceTheRestoringTerminals) {
    struct Case {
        const char* name;
        std::string before;  // fed to the terminal the checkpoint is made of
        std::optional<std::string> directory;
        std::optional<std::string> document;
        std::map<int, Color> specialColors;
        std::optional<std::string> linkAfterRestore;  // of text printed after the restore
    };
    const Case cases[] = {
        {"all set, a link open",
         "\x1b]7;file://h/src\x07\x1b]6;file://h/doc.txt\x07\x1b]5;0;rgb:1111/2222/3333\x07"
         "\x1b]8;;https://example.com/a\x07" "before",
         "file://h/src", "file://h/doc.txt", {{256, Color{0x1111, 0x2222, 0x3333}}}, "https://example.com/a"},
        {"nothing set, no link", "before", std::nullopt, std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Trusted, so the directory and document commands are taken.
        RecordingDelegate quiet;
        quiet.trusted = true;
        auto source = makeTerminal(quiet, 40, 5);
        source->feed(c.before);
        const TerminalCheckpoint checkpoint = storedCheckpoint(*source);

        // The restoring terminal has state of its own, which must not survive.
        RecordingDelegate recorder;
        recorder.trusted = true;
        auto restored = makeTerminal(recorder, 40, 5);
        restored->feed("\x1b]7;file://h/stale\x07\x1b]6;stale\x07\x1b]5;1;rgb:ffff/0000/0000\x07"
                       "\x1b]8;;https://stale.example\x07" "x");
        restored->restoreCheckpoint(checkpoint, false);
        restored->feed("after");

        EXPECT_EQ(restored->hostCurrentDirectory, c.directory);
        EXPECT_EQ(restored->hostCurrentDocument, c.document);
        EXPECT_EQ(restored->specialColors, c.specialColors);
        EXPECT_EQ(restored->link(LinkLookupLocation::screen({8, 0}), LinkLookupMode::explicitOnly),
                  c.linkAfterRestore);
        EXPECT_NE(recorder.trace().find("hostCurrentDirectoryUpdated"), std::string::npos) << recorder.trace();
    }
}

}  // namespace
}  // namespace ansiloom
