// Folder, file and branch names and titles are bytes on Linux. Every record
// that carries one must encode it without failing, as text any reader takes
// (UTF-8), and read it back: exactly where the record is ours, repaired
// (U+FFFD) where the peer only takes text. The saved layout has its own test
// and fuzz target.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Tarnwick/Core/Editor/MarkdownDrafts.h"
#include "Tarnwick/Core/Keeper/KeeperFiles.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "TarnwickBase/JsonBytes.h"
#include "TarnwickBase/RegularFile.h"
#include "TarnwickCLIProto/CLIProto.h"
#include "TarnwickCodexProto/CodexRelayProto.h"
#include "TarnwickHookProto/HookEvent.h"
#include "TarnwickKeeperProto/KeeperMessages.h"
#include "TarnwickKeeperProto/MetaFile.h"
#include "TarnwickRemoteKit/ControlMessage.h"

namespace tarnwick {
namespace {

// What a writer wrote and what its reader made of the name.
struct Written {
    // An empty `read` means that decoding failed. It compares unequal to every expected string, so
    // a failed read fails the test without a check of its own.
    std::string text;
    std::optional<std::string> read;
};

// `folder` is a scratch directory for writers that need a real file; the rows that encode to a
// string ignore it.
struct WriterCase {
    std::string_view name;
    bool exact;  // false: the peer takes text, and gets U+FFFD
    std::function<Written(const std::string& bytes, const std::string& folder)> roundTrip;
};

// Each row pairs a writer with its own reader, so a further kind of record is covered by adding a
// row; the test body stays as it is.
const WriterCase writerCases[] = {
    {"keeper spawn: the shell's folder", true,
     [](const std::string& bytes, const std::string&) {
         keeperproto::Spawn spawn{.argv = {"/bin/sh"}, .exe = "/bin/sh", .cwd = bytes};
         const std::string text = keeperproto::encodeRecord(spawn).value();
         auto back = keeperproto::decodeRecord<keeperproto::Spawn>(text);
         return Written{text, back ? std::optional(back->cwd) : std::nullopt};
     }},
    {"keeper meta file: the session's first folder", true,
     [](const std::string& bytes, const std::string& folder) {
         // The path is the same for all the names, so each write has to replace what the name
         // before it left there.
         const std::string path = folder + "/0123456789abcdef.json";
         keeperproto::Meta meta{.pid = 2, .keeperPid = 3, .shell = "/bin/sh", .cwd0 = bytes};
         EXPECT_TRUE(keeperproto::writeMetaFile(path, meta));
         auto back = keeperproto::readMetaFile(path);
         // The raw file is read beside the decoded one because the test checks the stored bytes
         // for UTF-8, which the decoded record can't show.
         const auto stored = base::readWholeFile(path, 1 << 16);
         return Written{stored ? *stored : std::string(), back ? std::optional(back->cwd0) : std::nullopt};
     }},
    {"detached marker: the pane's title", true,
     [](const std::string& bytes, const std::string&) {
         const std::string text = KeeperDetached::encode({.cwd = "/", .name = bytes});
         auto back = KeeperDetached::decode(text);
         return Written{text, back ? back->name : std::nullopt};
     }},
    {"draft sidecar: the document's file", true,
     [](const std::string& bytes, const std::string&) {
         const std::string text =
             MarkdownDrafts::encodeSidecar({.updatedAt = 1, .originalPath = bytes, .reason = "quit"});
         auto back = MarkdownDrafts::decodeSidecar(text);
         return Written{text, back ? back->originalPath : std::nullopt};
     }},
    {"CLI reply: a path", true,
     [](const std::string& bytes, const std::string&) {
         const std::string line =
             cliproto::encodeLine(cliproto::CLIResponse{.v = 1, .ok = true, .path = bytes}).value();
         auto back = cliproto::decodeLine<cliproto::CLIResponse>(line, cliproto::maxResponseBytes);
         return Written{line, back ? back->path : std::nullopt};
     }},
    {"hook line: the agent's folder", true,
     [](const std::string& bytes, const std::string&) {
         HookLine line = {{"v", 1}, {"event", "Stop"}, {"agent", "claude"}, {"sessionId", "S"}, {"ts", 1}};
         // The folder is put in apart from the fixed fields above, as it is the one value here
         // that may not be UTF-8.
         base::putText(line, "cwd", bytes);
         const std::string text = encodeHookLine(line);
         // The decoder gets the line without its last byte, while the returned text keeps it.
         auto back = HookEvent::decode(std::string_view(text).substr(0, text.size() - 1));
         return Written{text, back ? back->cwd : std::nullopt};
     }},
    {"relay event: a thread", true,
     [](const std::string& bytes, const std::string&) {
         using Event = codexproto::CodexRelayProto::Event;
         const std::string line =
             Event{.type = Event::Kind::threadBound, .pane = "p1", .threadId = bytes}.encodedLine().value();
         auto back = Event::decode(line);
         return Written{line, back ? back->threadId : std::nullopt};
     }},
    {"remote viewer: a pane's folder and branch", true,
     [](const std::string& bytes, const std::string&) {
         using Message = remotekit::HostMessage;
         const std::string text =
             Message{Message::Title{.paneId = "p", .title = "t", .cwd = bytes, .branch = bytes}}.encode().value();
         auto back = Message::decode(text);
         const auto* title = back ? std::get_if<Message::Title>(&back->value) : nullptr;
         // The same bytes went into both fields, and one result covers both: if folder and branch
         // come back different, or the message is no title, `read` is empty and the test fails.
         return Written{text, title && title->branch == title->cwd ? title->cwd : std::nullopt};
     }},
    {"test driver reply: a pane's folder", false,
     [](const std::string& bytes, const std::string&) {
         const std::string text = TestDriver::encodeReply({{"cwd", bytes}});
         // With exceptions off, text that doesn't parse gives a discarded value. That is no
         // object, so it ends as an empty `read`, not as a throw.
         const auto back = nlohmann::json::parse(text, nullptr, false);
         return Written{text, back.is_object() ? std::optional(back["cwd"].get<std::string>()) : std::nullopt};
     }},
};

TEST(NamesAsBytes, EveryWriterTakesAnyBytesAndReadsThemBack) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The byte ff never occurs in UTF-8, c0 af is an overlong slash, and 80 is a continuation byte
    // with nothing before it. The letters after 80 are written in hex because a plain "abc" would
    // be taken as more digits of the escape. The percent sign stands near a bad byte to catch a
    // reader that undoes percent escapes. Only the last name is valid UTF-8, so it alone reaches
    // the check that no exact-bytes key was written.
    const std::string names[] = {"/tmp/bad\xff", "/tmp/x\xc0\xafy", "\x80\x61\x62\x63", "/tmp/50%/\xfe",
                                 "/tmp/caf\xc3\xa9"};
    for (const auto& c : writerCases) {
        for (const std::string& bytes : names) {
            // The name is escaped so that a failure message stays readable when the bytes are not
            // text.
            SCOPED_TRACE(std::string(c.name) + " / " + base::escapeBytes(bytes));
            const Written w = c.roundTrip(bytes, folder.path().toStdString());
            // An older reader, or a peer, parses text that is UTF-8.
            EXPECT_TRUE(base::isUtf8(w.text)) << base::escapeBytes(w.text);
            // For an inexact row "/tmp/bad\xff" must come back as "/tmp/bad" followed by U+FFFD;
            // an exact row must return the ff itself.
            EXPECT_EQ(w.read, c.exact ? bytes : base::repairUtf8(bytes));
            // A name that is UTF-8 is written as it always was.
            if (base::isUtf8(bytes)) EXPECT_EQ(w.text.find(base::exactBytesKey), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace tarnwick
