/*
 * Checks a text document backed by a file: loading with detection of line endings and mark,
 * conflict-checked saves through a temporary file, and reports of outside changes. The load and
 * save tests are synchronous and compare the bytes on disk with the document's state. The watch
 * tests need inotify and a running event loop, so they touch the file and then spin until a check
 * has run or the time is up. Some replace the readFile hook to count reads or to slip in a write,
 * and some set the settle times to an hour so that one chosen event ends the wait.
 */
#include "Tarnwick/Core/Editor/FileBackedTextDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include "Support/Inotify.h"
#include "Support/TempFolder.h"

namespace tarnwick {
namespace {

using test::TempFolder;
using Kind = SaveOutcome::Kind;

// The mask drops the file type and keeps the permission bits: a regular file's 0100755 becomes
// 0755. A failed stat gives 0, which no mode expected here equals.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// access() follows links, so a dangling link counts as missing, while a leftover link to an
// existing file counts as present.
bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// ASSERT_EQ returns from the function it stands in, so this helper must be void, and a failed or
// short write does not stop the calling test by itself.
void writeAll(int fd, const std::string& bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// A loaded document that counts its reports and its reads of the file; on a
// report it may reload, as a clean pane does.
struct WatchedDocument {
    FileBackedTextDocument doc;
    int reports = 0;
    int reads = 0;
    bool reloads = false;

    explicit WatchedDocument(const std::string& path) {
        // load() returns an optional error, so false means success. The hooks are set after this
        // load, which leaves reads at 0 until a later check or reload reads the file.
        EXPECT_FALSE(doc.load(path));
        // Both hooks capture this, so a WatchedDocument must stay where it was built and not be
        // copied or moved.
        doc.onExternalChange = [this] {
            ++reports;
            if (reloads) EXPECT_FALSE(doc.load(*doc.path()));
        };
        doc.readFile = [this](const std::string& p) {
            ++reads;
            return readRegularFile(p);
        };
    }
    // A check has run and none is waiting (or it reported): when every event
    // was queued before the loop ran, the answer is final.
    bool checked() const { return reports > 0 || (reads > 0 && !doc.settling()); }
};

// Runs the event loop until `done` or the time is up.
void spin(
    int ms, const std::function<bool()>& done = [] { return false; }) {
    // Events are handled in slices of about 20 ms, with done asked between them. The caller is not
    // told whether the time ran out, so tests assert the condition afterwards. Without a condition
    // this is a plain wait.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && !done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct RoundTrip {
    const char* name;
    std::string bytes;
    // Goes to preservesLineEndings. When false, the document reports neither CRLF nor a mark even
    // if the bytes have both, and the save writes plain feeds.
    bool preserve;
    std::string content;  // as loaded
    bool crlf;
    bool bom;
    std::string saved;  // after an edit appending "x" and saving
};

TEST(FileBackedTextDocument, LoadsAndSavesLineEndingsAndMark) {
    // Loading turns every ending into one feed, so a mixed file is unified on save: "a\r\nb\n" has
    // one pair and one feed, the tie goes to CRLF, and an appended x gives "a\r\nb\r\nx". The mark
    // stands in its own literal because a following "a" would be read as another digit of the hex
    // escape.
    const RoundTrip cases[] = {
        {"crlf with mark kept",
         "\xEF\xBB\xBF"
         "a\r\nb\r\n",
         true, "a\nb\n", true, true,
         "\xEF\xBB\xBF"
         "a\r\nb\r\nx"},
        {"crlf with mark dropped",
         "\xEF\xBB\xBF"
         "a\r\nb\r\n",
         false, "a\nb\n", false, false, "a\nb\nx"},
        {"one pair one feed is crlf", "a\r\nb\n", true, "a\nb\n", true, false, "a\r\nb\r\nx"},
        {"one pair two feeds is lf", "a\r\nb\nc\n", true, "a\nb\nc\n", false, false, "a\nb\nc\nx"},
        {"lone returns count as crlf", "a\rb\r", true, "a\nb\n", true, false, "a\r\nb\r\nx"},
        {"plain lf untouched", "a\nb", true, "a\nb", false, false, "a\nbx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const auto path = dir.write("f.txt", c.bytes);
        FileBackedTextDocument doc;
        doc.preservesLineEndings = c.preserve;
        ASSERT_FALSE(doc.load(path));
        EXPECT_EQ(doc.content(), c.content);
        EXPECT_EQ(doc.eolIsCRLF(), c.crlf);
        EXPECT_EQ(doc.hadBOM(), c.bom);
        EXPECT_FALSE(doc.dirty());
        // The baseline hashes the raw file bytes, with mark and carriage returns, not the
        // normalised content; otherwise a CRLF file could not be matched against the disk.
        EXPECT_EQ(doc.baseline()->contentHash, FileBackedTextDocument::hash(c.bytes));
        doc.noteContentChanged(c.content + "x");
        EXPECT_TRUE(doc.dirty());
        EXPECT_EQ(doc.saveNow(), SaveOutcome{.kind = Kind::saved});
        EXPECT_EQ(dir.read("f.txt"), c.saved);
        EXPECT_FALSE(doc.dirty());
        // The temporary name is built from the target path and the process id, so the test can
        // work it out and see that the rename used it up.
        EXPECT_FALSE(exists(temporarySavePath(path, ::getpid())));
    }
}

TEST(FileBackedTextDocument, UnchangedCrlfSavesByteForByte) {
    TempFolder dir;
    const std::string bytes =
        "\xEF\xBB\xBF"
        "one\r\ntwo\r\n";
    const auto path = dir.write("w.bat", bytes);
    FileBackedTextDocument doc;
    doc.preservesLineEndings = true;
    ASSERT_FALSE(doc.load(path));
    // The document is clean, and saveNow() would do nothing. The overwrite forces a write without
    // an edit, which makes the trip from bytes to content and back visible.
    EXPECT_EQ(doc.overwriteIgnoringConflict().kind, Kind::saved);
    EXPECT_EQ(dir.read("w.bat"), bytes);
}

TEST(FileBackedTextDocument, LoadFailuresLeaveTheDocumentAlone) {
    TempFolder dir;
    const auto good = dir.write("good.txt", "kept");
    // The limit is inclusive: exactly maxDocumentBytes loads, and one byte more is refused with
    // the size in the error.
    const std::string limit(maxDocumentBytes, 'a');
    dir.write("limit.txt", limit);
    dir.write("over.txt", limit + "a");
    // In UTF-8 the byte E9 opens a three-byte sequence; here the text ends right after it, so the
    // file is invalid.
    dir.write("latin1.txt", "caf\xE9");
    dir.mkdir("folder");
    // Opening a fifo for reading normally blocks until a writer appears. The load has to refuse it
    // without waiting, or this test would hang.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ::symlink((dir / "missing").c_str(), (dir / "dangling").c_str());

    struct Case {
        const char* name;
        std::string file;
        // Compared directly with what load() returns; nullopt means the load must succeed.
        std::optional<LoadError> error;
    };
    const Case cases[] = {
        {"exactly the limit loads", "limit.txt", std::nullopt},
        {"one byte more", "over.txt", LoadError{.kind = LoadError::Kind::tooLarge, .bytes = maxDocumentBytes + 1}},
        {"invalid utf-8", "latin1.txt", LoadError{.kind = LoadError::Kind::notUTF8}},
        {"missing", "missing", LoadError{.kind = LoadError::Kind::unreadable}},
        {"folder", "folder", LoadError{.kind = LoadError::Kind::unreadable}},
        {"fifo answers at once", "fifo", LoadError{.kind = LoadError::Kind::unreadable}},
        {"dangling link", "dangling", LoadError{.kind = LoadError::Kind::unreadable}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileBackedTextDocument doc;
        // Every case starts from a document that already holds good.txt, so a failed load can be
        // seen to change neither path, content nor baseline.
        ASSERT_FALSE(doc.load(good));
        const auto before = doc.baseline();
        EXPECT_EQ(doc.load(dir / c.file), c.error);
        if (c.error) {
            EXPECT_EQ(doc.path(), resolvedPath(good));
            EXPECT_EQ(doc.content(), "kept");
            EXPECT_EQ(doc.baseline(), before);
        }
    }
}

TEST(FileBackedTextDocument, LinkIsResolvedAndItsTargetSaved) {
    TempFolder dir;
    const auto real = dir.write("real.txt", "a");
    ::symlink(real.c_str(), (dir / "link.txt").c_str());
    FileBackedTextDocument doc;
    ASSERT_FALSE(doc.load(dir / "link.txt"));
    // Both sides are resolved, so the comparison also holds when the temporary folder itself lies
    // behind a link.
    EXPECT_EQ(doc.path(), resolvedPath(real));
    doc.noteContentChanged("b");
    EXPECT_EQ(doc.saveNow().kind, Kind::saved);
    EXPECT_EQ(dir.read("real.txt"), "b");
    struct stat st {};
    // lstat looks at the link itself, where stat would report on its target. Since a save ends in
    // a rename, renaming onto the link's own path would have replaced it with a regular file.
    ASSERT_EQ(::lstat((dir / "link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
}

TEST(FileBackedTextDocument, SavesKeepTheModeAndNeverFollowAPlantedTemporary) {
    TempFolder dir;
    const auto script = dir.write("run.sh", "echo 1\n", 0755);
    const auto secret = dir.write("secret.txt", "s", 0600);
    const auto victim = dir.write("victim.txt", "untouched");
    // Neither mode is what a plain new file gets: 0666 under the usual umask 022 gives 0644.
    // Finding 0755 and 0600 therefore shows that the mode was carried over to the file that
    // replaced the old one.
    for (const auto& [path, mode] : {std::pair{script, 0755}, std::pair{secret, 0600}}) {
        SCOPED_TRACE(path);
        FileBackedTextDocument doc;
        ASSERT_FALSE(doc.load(path));
        // Another user's link at our temporary name must not receive the text.
        ASSERT_EQ(::symlink(victim.c_str(), temporarySavePath(*doc.path(), ::getpid()).c_str()), 0);
        doc.noteContentChanged("changed");
        EXPECT_EQ(doc.saveNow().kind, Kind::saved);
        EXPECT_EQ(modeOf(path), static_cast<mode_t>(mode));
        // dir.read takes a name relative to the folder, so the folder and its slash are cut off:
        // with "/tmp/x", substr(7) turns "/tmp/x/run.sh" into "run.sh".
        EXPECT_EQ(dir.read(path.substr(dir.path().size() + 1)), "changed");
        EXPECT_EQ(dir.read("victim.txt"), "untouched");
        EXPECT_FALSE(exists(temporarySavePath(*doc.path(), ::getpid())));
    }
}

TEST(FileBackedTextDocument, ConflictKeepsTheOtherTextUntilOverwrite) {
    TempFolder dir;
    const auto path = dir.write("c.txt", "mine");
    FileBackedTextDocument doc;
    ASSERT_FALSE(doc.load(path));
    std::vector<SaveOutcome> outcomes;
    doc.onSaveOutcome = [&](const SaveOutcome& o) { outcomes.push_back(o); };
    // A clean document returns noop and does not call onSaveOutcome, so the owner hears nothing
    // about a save that had no work.
    EXPECT_EQ(doc.saveNow().kind, Kind::noop) << "clean";
    EXPECT_TRUE(outcomes.empty());
    doc.noteContentChanged("edited");
    dir.write("c.txt", "theirs");
    // The file no longer matches what was loaded, so the save stops before replacing it and tells
    // the owner once.
    EXPECT_EQ(doc.saveNow().kind, Kind::conflict);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, Kind::conflict);
    EXPECT_EQ(dir.read("c.txt"), "theirs");
    // The edit must stay marked as unsaved after a conflict, since the overwrite below still has
    // to write it.
    EXPECT_TRUE(doc.dirty());
    EXPECT_FALSE(exists(temporarySavePath(*doc.path(), ::getpid())));
    EXPECT_EQ(doc.overwriteIgnoringConflict().kind, Kind::saved);
    EXPECT_EQ(dir.read("c.txt"), "edited");
    EXPECT_EQ(outcomes.size(), 1u) << "overwrite reports no outcome";
}

TEST(FileBackedTextDocument, ConflictChecksRefuseGrownAndVanishedFiles) {
    TempFolder dir;
    const auto path = dir.write("g.txt", "small");
    FileBackedTextDocument doc;
    ASSERT_FALSE(doc.load(path));
    doc.noteContentChanged("edit");
    // Grown past the limit: no longer the loaded file, and never read whole.
    dir.write("g.txt", std::string(maxDocumentBytes + 10, 'z'));
    EXPECT_EQ(doc.saveNow().kind, Kind::conflict);
    ::unlink(path.c_str());
    // A vanished file is a failure rather than a conflict, and the save must not bring it back
    // under its old path.
    EXPECT_EQ(doc.saveNow(), (SaveOutcome{.kind = Kind::failed, .message = "unreadable"}));
    EXPECT_FALSE(exists(path));
}

TEST(FileBackedTextDocument, WriteFailuresLeaveNoTemporary) {
    TempFolder dir;
    const auto folder = dir.mkdir("ro");
    const auto path = dir.write("ro/f.txt", "a");
    FileBackedTextDocument doc;
    ASSERT_FALSE(doc.load(path));
    doc.noteContentChanged("b");
    ::chmod(folder.c_str(), 0500);
    const bool root = ::geteuid() == 0;  // root writes anyway
    // With mode 0500 the folder can be read and entered but takes no new names, so the temporary
    // file cannot be created. The outcome is stored and the mode restored before any check, so the
    // folder does not stay read-only whatever the checks find.
    const auto outcome = doc.saveNow();
    ::chmod(folder.c_str(), 0700);
    if (!root) {
        EXPECT_EQ(outcome.kind, Kind::failed);
        EXPECT_FALSE(outcome.message.empty());
        EXPECT_EQ(dir.read("ro/f.txt"), "a");
        EXPECT_TRUE(doc.dirty());
    }
    // A target that is a folder cannot be replaced by the rename.
    const auto asFolder = dir.mkdir("x.txt");
    // Called without a document, to get past the temporary file and fail at the last step, the
    // rename of a file onto a folder.
    const auto write = FileBackedTextDocument::write("t", asFolder, std::nullopt);
    EXPECT_EQ(write.kind, WriteOutcome::Kind::failed);
    // rfind with position 0 is a test for a prefix; the error number after it is left open.
    EXPECT_EQ(write.message.rfind("rename errno=", 0), 0u) << write.message;
    EXPECT_FALSE(exists(temporarySavePath(asFolder, ::getpid())));
}

TEST(FileBackedTextDocument, UntitledSaveAsAndRelocate) {
    TempFolder dir;
    FileBackedTextDocument doc;
    doc.loadUntitled("");
    EXPECT_FALSE(doc.dirty());
    // Text without a file counts as unsaved from the start, while an empty untitled document has
    // nothing to lose and is clean.
    doc.loadUntitled("new text");
    EXPECT_TRUE(doc.dirty());
    EXPECT_EQ(doc.saveNow().kind, Kind::noop) << "no path yet";
    EXPECT_EQ(doc.saveAs(dir / "new.md").kind, Kind::saved);
    EXPECT_EQ(doc.path(), resolvedPath(dir / "new.md"));
    EXPECT_EQ(dir.read("new.md"), "new text");
    EXPECT_FALSE(doc.dirty());
    ASSERT_EQ(::rename((dir / "new.md").c_str(), (dir / "moved.md").c_str()), 0);
    // The file was moved by someone else; relocate() only has to follow it, and a clean document
    // stays clean.
    doc.relocate(dir / "moved.md");
    EXPECT_EQ(doc.path(), resolvedPath(dir / "moved.md"));
    EXPECT_FALSE(doc.dirty());
    doc.noteContentChanged("more");
    // The baseline survives the move: the file at the new path still has the saved bytes, so this
    // save goes through without a conflict.
    EXPECT_EQ(doc.saveNow().kind, Kind::saved);
    EXPECT_EQ(dir.read("moved.md"), "more");
}

TEST(FileBackedTextDocument, TransformAndAdoptedBaseline) {
    TempFolder dir;
    const auto path = dir.write("t.md", "a  \n");
    FileBackedTextDocument doc;
    ASSERT_FALSE(doc.load(path));
    // The disk holds "a" with two trailing spaces, the editor hands back "a" without them.
    // Adopting that text changes what counts as unedited.
    doc.adoptEditorBaseline("a\n");
    EXPECT_FALSE(doc.dirty()) << "the editor's normal form of a fresh file is not an edit";
    doc.transformForWrite = [](const std::string& s) { return s + "<!-- end -->"; };
    doc.noteContentChanged("b\n");
    // The adopted text differs from the file, yet this is no conflict: the check must go by the
    // bytes that were loaded, not by the editor's form of them.
    EXPECT_EQ(doc.saveNow().kind, Kind::saved);
    EXPECT_EQ(dir.read("t.md"), "b\n<!-- end -->");
    // The transformed text is kept apart from content(). If it became the content, the next save
    // would append the end mark a second time.
    EXPECT_EQ(doc.lastWrittenContent(), "b\n<!-- end -->");
    EXPECT_EQ(doc.content(), "b\n");
}

TEST(FileBackedTextDocument, WatchesReportRealChangesOnly) {
    TARNWICK_SKIP_WITHOUT_INOTIFY();
    struct Case {
        const char* name;
        std::function<void(TempFolder&)> act;
        bool reported;
    };
    // An identical rewrite and a new sibling both raise events but leave the file's bytes as they
    // were, so an event alone is no proof of a change: the check has to read and compare.
    const Case cases[] = {
        {"identical rewrite", [](TempFolder& d) { d.write("w.txt", "same"); }, false},
        {"sibling created", [](TempFolder& d) { d.write("other.txt", "x"); }, false},
        {"changed bytes", [](TempFolder& d) { d.write("w.txt", "different"); }, true},
        {"deleted", [](TempFolder& d) { ::unlink((d / "w.txt").c_str()); }, true},
        {"replaced by rename",
         [](TempFolder& d) {
             d.write("n.tmp", "new");
             ::rename((d / "n.tmp").c_str(), (d / "w.txt").c_str());
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        WatchedDocument w(dir.write("w.txt", "same"));
        // The change is made before the loop runs, so its events are already queued when spin
        // starts.
        c.act(dir);
        spin(5000, [&] { return w.checked(); });
        // Proves that a check really ran. Without it, a case that expects no report would also
        // pass if no event had arrived.
        EXPECT_GT(w.reads, 0);
        EXPECT_EQ(w.reports > 0, c.reported);
    }
}

// Another program rewrites the file in place: it truncates, writes, closes.
// The truncation's event reaches the document before the writer goes on, so
// a check that read at once would find the file empty.
TEST(FileBackedTextDocument, ARewriteIsCheckedOnceTheWriterIsDone) {
    TARNWICK_SKIP_WITHOUT_INOTIFY();
    struct Case {
        const char* name;
        std::string rewrite;
        bool closes;
        int reports;
    };
    const Case cases[] = {
        {"truncated, then the same bytes", "same", true, 0},
        {"truncated, then other bytes", "other", true, 1},
        {"a writer that stops without closing", "other", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const auto path = dir.write("t.txt", "same");
        WatchedDocument w(path);
        w.reloads = true;
        // Only the writer's close may end the wait, however slow this run.
        if (c.closes) w.doc.settleQuiet = w.doc.settleLongest = std::chrono::hours(1);
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // Lets the truncation's event arrive while the file is still empty. The document should
        // now be waiting, with nothing reported.
        spin(5000, [&] { return w.doc.settling() || w.reports > 0; });
        EXPECT_TRUE(w.doc.settling());
        EXPECT_EQ(w.reports, 0) << "checked the truncated file";
        writeAll(fd, c.rewrite);
        if (c.closes) ::close(fd);
        // Waits for the expected number of reports as well as for a finished check, so a case that
        // expects one does not end early.
        spin(5000, [&] { return w.checked() && w.reports >= c.reports; });
        // This writer's descriptor stays open through the whole wait above, so no close event can
        // end it; the quiet period has to.
        if (!c.closes) ::close(fd);
        EXPECT_FALSE(w.doc.settling());
        EXPECT_EQ(w.reports, c.reports);
        // On a report the document reloads. In the first case nothing was reported, and the
        // content is still "same" from the first load.
        EXPECT_EQ(w.doc.content(), c.rewrite) << "the document holds the final bytes";
    }
}

// A writer that keeps the file open and never pauses (a log being written)
// is still reported: the pause it never makes is not waited for forever.
TEST(FileBackedTextDocument, AWriterThatNeverPausesIsStillReported) {
    TARNWICK_SKIP_WITHOUT_INOTIFY();
    TempFolder dir;
    const auto path = dir.write("log.txt", "");
    WatchedDocument w(path);
    w.doc.settleQuiet = std::chrono::hours(1);  // only the longest wait can end it
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    QTimer writer;
    // Writer and document share one event loop, so spin drives both: a line every 20 ms keeps
    // restarting a quiet period that is an hour long anyway.
    QObject::connect(&writer, &QTimer::timeout, [&] { writeAll(fd, "line\n"); });
    writer.start(20);
    spin(10000, [&] { return w.reports > 0; });
    writer.stop();
    ::close(fd);
    // spin returns after the first report and no events are handled after that, so the count is
    // exactly one.
    EXPECT_EQ(w.reports, 1);
}

// The file tree drops the watches while it moves the file; a check that was
// waiting for a writer then runs on the new path, not on the vanished old one.
TEST(FileBackedTextDocument, AWaitingCheckOutlivesTheTreeMovingTheFile) {
    TARNWICK_SKIP_WITHOUT_INOTIFY();
    TempFolder dir;
    const auto path = dir.write("m.txt", "same");
    FileBackedTextDocument doc;
    ASSERT_FALSE(doc.load(path));
    // Neither time can run out during the test, so the check is surely still waiting when the
    // watches are dropped.
    doc.settleQuiet = doc.settleLongest = std::chrono::hours(1);
    // An empty entry would mean that the check ran on a path that could not be read, such as the
    // old one.
    std::vector<std::optional<std::string>> seen;
    doc.onExternalChange = [&] {
        auto read = readRegularFile(*doc.path());
        seen.push_back(read ? std::optional(read->bytes) : std::nullopt);
    };
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    writeAll(fd, "half");
    spin(5000, [&] { return doc.settling(); });
    ASSERT_TRUE(doc.settling());
    doc.cancelWatchers();
    EXPECT_FALSE(doc.settling()) << "no check while the watches are down";
    ASSERT_EQ(::rename(path.c_str(), (dir / "moved.txt").c_str()), 0);
    ::close(fd);
    // The close fell while the watches were down: only the pause tells.
    doc.settleQuiet = std::chrono::milliseconds(200);
    doc.relocate(dir / "moved.txt");
    // Settling again before any new event has been handled: the check that was pending at
    // cancelWatchers() was remembered and is taken up by relocate().
    EXPECT_TRUE(doc.settling());
    spin(5000, [&] { return !seen.empty(); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "half");
}

// Another program writes the file just after the document read it: the
// change must still reach the owner, on a first load, on a reload, and
// after a watch event that found nothing new.
TEST(FileBackedTextDocument, AChangeJustAfterTheReadIsReported) {
    TARNWICK_SKIP_WITHOUT_INOTIFY();
    enum class When { firstLoad, reload, afterAnEvent };
    for (const When when : {When::firstLoad, When::reload, When::afterAnEvent}) {
        SCOPED_TRACE(static_cast<int>(when));
        TempFolder dir;
        const auto path = dir.write("r.txt", "first");
        FileBackedTextDocument doc;
        int reports = 0;
        doc.onExternalChange = [&] { ++reports; };
        // For the reload and the event case the document is loaded before the hook is in place. In
        // the first-load case the hook sees the very first read.
        if (when != When::firstLoad) ASSERT_FALSE(doc.load(path));
        bool written = false;
        doc.readFile = [&](const std::string& p) {
            // The read comes before the write, so the document gets "first" while the disk already
            // holds "second". The flag limits this to one write; later reads then find the new
            // text.
            auto read = readRegularFile(p);
            if (!written) dir.write("r.txt", "second");
            written = true;
            return read;
        };
        if (when == When::afterAnEvent) {
            // No load follows in this case. The check started by the sibling's event does the
            // read, finds the file unchanged, and must still catch the write that came right
            // behind it.
            dir.write("other.txt", "x");  // a folder event; the file reads the same
            spin(2000, [&] { return written; });
            ASSERT_TRUE(written);
        } else {
            ASSERT_FALSE(doc.load(path));
            EXPECT_EQ(doc.content(), "first");
        }
        spin(2000, [&] { return reports > 0; });
        EXPECT_GT(reports, 0);
    }
}

TEST(FileBackedTextDocument, OwnSaveIsNotAnExternalChangeAndShutdownSilences) {
    TARNWICK_SKIP_WITHOUT_INOTIFY();
    TempFolder dir;
    WatchedDocument w(dir.write("s.txt", "a"));
    w.doc.noteContentChanged("b");
    EXPECT_EQ(w.doc.saveNow().kind, Kind::saved);
    // The save's own rename reaches the folder's watch: a check runs.
    spin(5000, [&] { return w.checked(); });
    // The check has read the file, so the silence asserted next comes from comparing the bytes and
    // not from a missing event.
    EXPECT_GT(w.reads, 0);
    EXPECT_EQ(w.reports, 0);
    // The save's rename put a new file at the path; a watch tied to the replaced one would no
    // longer see changes.
    EXPECT_TRUE(w.doc.watching());
    w.doc.shutdown();
    dir.write("s.txt", "c");
    // After shutdown() the write must not even start a wait, let alone a report.
    EXPECT_FALSE(w.doc.settling());
    // Nothing may come: waited past the settle period plus a margin.
    spin(static_cast<int>(w.doc.settleQuiet.count()) + 800);
    EXPECT_EQ(w.reports, 0);
}

}  // namespace
}  // namespace tarnwick
