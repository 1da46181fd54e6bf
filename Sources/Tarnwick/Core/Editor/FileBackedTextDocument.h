#pragma once
// The text file behind an editor document: loads UTF-8 text (at most 2 MiB),
// keeps the byte-order mark and line-ending style when asked, tracks the
// dirty state, saves through a temporary file and a rename only when no other
// program changed the file, and watches the file and its folder so the owner
// hears of changes made elsewhere, once the other program has finished
// writing. It shows nothing: conflicts, failures and external changes go to
// the owner's callbacks. Main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Tarnwick/Core/Editor/TextFileAccess.h"

class QTimer;

namespace tarnwick {

class VnodeWatch;
enum class VnodeChange;

struct LoadError {
    enum class Kind { tooLarge, notUTF8, unreadable };
    Kind kind = Kind::unreadable;
    std::uint64_t bytes = 0;  // tooLarge: the file's byte count
    bool operator==(const LoadError&) const = default;
};

struct SaveOutcome {
    enum class Kind { failed, saved, conflict, noop };
    Kind kind = Kind::noop;
    std::string message{};  // failed
    bool operator==(const SaveOutcome&) const = default;
};

const char* saveOutcomeName(SaveOutcome::Kind kind);
const char* loadErrorName(LoadError::Kind kind);

class FileBackedTextDocument {
public:
    FileBackedTextDocument();
    ~FileBackedTextDocument();
    FileBackedTextDocument(const FileBackedTextDocument&) = delete;
    FileBackedTextDocument& operator=(const FileBackedTextDocument&) = delete;

    // On failure nothing changes.
    std::optional<LoadError> load(const std::string& path);
    void loadUntitled(const std::string& content);
    void noteContentChanged(const std::string& text);
    void adoptEditorBaseline(const std::string& text);
    SaveOutcome saveNow();
    SaveOutcome overwriteIgnoringConflict();
    SaveOutcome saveAs(const std::string& path);
    void relocate(const std::string& path);
    void armWatchers();
    void cancelWatchers();  // the file tree drops them while it moves the file
    void shutdown();
    std::string encodeForDisk(const std::string& text) const;

    static WriteOutcome write(std::string_view data, const std::string& path,
                              const std::optional<Baseline>& expecting) {
        return writeDocumentFile(data, path, expecting);
    }
    static std::string hash(std::string_view bytes) { return sha256Hex(bytes); }

    // State, read by the owner.
    const std::optional<std::string>& path() const { return path_; }
    const std::optional<Baseline>& baseline() const { return baseline_; }
    const std::string& content() const { return content_; }
    const std::string& cleanContent() const { return cleanContent_; }
    bool dirty() const { return dirty_; }
    bool eolIsCRLF() const { return eolIsCRLF_; }
    bool hadBOM() const { return hadBOM_; }
    const std::optional<std::string>& lastWrittenContent() const { return lastWrittenContent_; }
    bool watching() const { return fileSource_ != nullptr; }
    // A check of the file is due, or waits for another program's writer.
    bool settling() const;

    // Set by the owner before use.
    bool preservesLineEndings = false;
    std::function<void()> onExternalChange;
    std::function<void(const SaveOutcome&)> onSaveOutcome;
    std::function<std::string(const std::string&)> transformForWrite;
    // How the file is read (tests put another program's write right after it).
    std::function<std::optional<FileRead>(const std::string&)> readFile = [](const std::string& path) {
        return readRegularFile(path);
    };
    // A writer that keeps the file open without closing it: the file is
    // checked after this pause in its writes, and at the latest this long
    // after its first write (tests stretch them).
    std::chrono::milliseconds settleQuiet{200};
    std::chrono::milliseconds settleLongest{1000};

private:
    struct Watches {
        std::unique_ptr<VnodeWatch> file;
        std::unique_ptr<VnodeWatch> folder;
    };
    Watches watchesOn(const std::string& path);
    SaveOutcome writeContent(const std::string& target, const std::optional<Baseline>& expecting);
    void watchEvent(VnodeChange change);
    void scheduleCheck();
    void externalCheck();

    std::optional<std::string> path_;
    std::optional<Baseline> baseline_;
    std::string content_;
    bool dirty_ = false;
    std::string cleanContent_;
    bool eolIsCRLF_ = false;
    bool hadBOM_ = false;
    std::optional<std::string> lastWrittenContent_;
    std::unique_ptr<VnodeWatch> fileSource_;
    std::unique_ptr<VnodeWatch> dirSource_;
    std::unique_ptr<QTimer> settle_;  // made on the first event
    bool writerBusy_ = false;         // written and not yet closed
    bool checkOwed_ = false;          // a waiting check cut off by cancelWatchers()
    std::optional<std::chrono::steady_clock::time_point> settlingSince_;
    // The watches' handlers hold the document through this, weakly.
    std::shared_ptr<FileBackedTextDocument*> self_;
};

}  // namespace tarnwick
