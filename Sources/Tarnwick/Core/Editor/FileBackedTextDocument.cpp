#include "Tarnwick/Core/Editor/FileBackedTextDocument.h"

#include <sys/stat.h>

#include <QTimer>

#include <algorithm>
#include <utility>

#include "Tarnwick/Core/Editor/VnodeWatch.h"

namespace tarnwick {

const char* saveOutcomeName(SaveOutcome::Kind kind) {
    switch (kind) {
        case SaveOutcome::Kind::failed: return "failed";
        case SaveOutcome::Kind::saved: return "saved";
        case SaveOutcome::Kind::conflict: return "conflict";
        case SaveOutcome::Kind::noop: return "noop";
    }
    return "?";
}

const char* loadErrorName(LoadError::Kind kind) {
    switch (kind) {
        case LoadError::Kind::tooLarge: return "tooLarge";
        case LoadError::Kind::notUTF8: return "notUTF8";
        case LoadError::Kind::unreadable: return "unreadable";
    }
    return "?";
}

FileBackedTextDocument::FileBackedTextDocument() : self_(std::make_shared<FileBackedTextDocument*>(this)) {}

FileBackedTextDocument::~FileBackedTextDocument() {
    cancelWatchers();
    // The owner may drop the document from within a report, that is from
    // within the timer's own timeout: the timer goes once that returns.
    if (settle_) {
        settle_->stop();
        settle_->disconnect();
        settle_.release()->deleteLater();
    }
}

std::optional<LoadError> FileBackedTextDocument::load(const std::string& requested) {
    const auto resolved = resolvedPath(requested);
    if (!resolved) return LoadError{.kind = LoadError::Kind::unreadable};
    // Watched before it is read, so a change landing just after the read
    // still reports; the old watches stay until the load succeeds.
    Watches watches = watchesOn(*resolved);
    const auto read = readFile(*resolved);
    if (!read) return LoadError{.kind = LoadError::Kind::unreadable};
    if (read->overLimit) return LoadError{.kind = LoadError::Kind::tooLarge, .bytes = read->size};
    auto decoded = decodeDocumentBytes(read->bytes);
    if (!decoded) return LoadError{.kind = LoadError::Kind::notUTF8};
    path_ = *resolved;
    content_ = decoded->text;
    cleanContent_ = std::move(decoded->text);
    dirty_ = false;
    eolIsCRLF_ = decoded->crlfStyle && preservesLineEndings;
    hadBOM_ = decoded->hadBOM && preservesLineEndings;
    struct stat st {};
    baseline_ = Baseline{.ino = ::stat(path_->c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0,
                         .contentHash = sha256Hex(read->bytes)};
    fileSource_ = std::move(watches.file);
    dirSource_ = std::move(watches.folder);
    checkOwed_ = false;  // just read
    return std::nullopt;
}

void FileBackedTextDocument::loadUntitled(const std::string& content) {
    path_.reset();
    baseline_.reset();
    content_ = content;
    cleanContent_.clear();
    dirty_ = !content.empty();
}

void FileBackedTextDocument::noteContentChanged(const std::string& text) {
    if (text == content_) return;
    content_ = text;
    dirty_ = content_ != cleanContent_;
}

void FileBackedTextDocument::adoptEditorBaseline(const std::string& text) {
    if (dirty_ || !path_) return;
    content_ = text;
    cleanContent_ = text;
}

std::string FileBackedTextDocument::encodeForDisk(const std::string& text) const {
    if (!preservesLineEndings) return text;
    return encodeDocumentText(text, hadBOM_, eolIsCRLF_);
}

SaveOutcome FileBackedTextDocument::writeContent(const std::string& target, const std::optional<Baseline>& expecting) {
    const std::string text = transformForWrite ? transformForWrite(content_) : content_;
    const WriteOutcome outcome = write(encodeForDisk(text), target, expecting);
    switch (outcome.kind) {
        case WriteOutcome::Kind::written:
            lastWrittenContent_ = text;
            cleanContent_ = content_;
            path_ = target;
            baseline_ = outcome.baseline;
            dirty_ = false;
            armWatchers();  // the rename made a new inode
            return {.kind = SaveOutcome::Kind::saved};
        case WriteOutcome::Kind::failed: return {.kind = SaveOutcome::Kind::failed, .message = outcome.message};
        case WriteOutcome::Kind::conflict: return {.kind = SaveOutcome::Kind::conflict};
    }
    return {.kind = SaveOutcome::Kind::failed, .message = "?"};
}

SaveOutcome FileBackedTextDocument::saveNow() {
    if (!dirty_ || !path_) return {.kind = SaveOutcome::Kind::noop};
    const SaveOutcome outcome = writeContent(*path_, baseline_);
    if (onSaveOutcome) onSaveOutcome(outcome);
    return outcome;
}

SaveOutcome FileBackedTextDocument::overwriteIgnoringConflict() {
    if (!path_) return {.kind = SaveOutcome::Kind::noop};
    return writeContent(*path_, std::nullopt);
}

SaveOutcome FileBackedTextDocument::saveAs(const std::string& requested) {
    const auto resolved = resolvedPath(requested);
    if (!resolved) return {.kind = SaveOutcome::Kind::failed, .message = "unreadable"};
    return writeContent(*resolved, std::nullopt);
}

void FileBackedTextDocument::relocate(const std::string& requested) {
    if (!path_) return;
    path_ = resolvedPath(requested).value_or(requested);
    struct stat st {};
    if (baseline_ && ::stat(path_->c_str(), &st) == 0) baseline_->ino = static_cast<std::uint64_t>(st.st_ino);
    armWatchers();
}

void FileBackedTextDocument::cancelWatchers() {
    // A check still waiting is kept for the next arming: the change it would
    // have found must not be lost while the file tree moves the file.
    if (settle_ && settle_->isActive()) {
        settle_->stop();
        checkOwed_ = true;
    }
    fileSource_.reset();
    dirSource_.reset();
}

FileBackedTextDocument::Watches FileBackedTextDocument::watchesOn(const std::string& path) {
    std::weak_ptr<FileBackedTextDocument*> weak = self_;
    auto handler = [weak](VnodeChange change) {
        if (auto self = weak.lock()) (*self)->watchEvent(change);
    };
    return {.file = VnodeWatch::create(path, false, handler),
            .folder = VnodeWatch::create(documentFolder(path), true, handler)};
}

void FileBackedTextDocument::armWatchers() {
    if (!path_) return cancelWatchers();
    // The new watches before the old go: no moment without one.
    Watches watches = watchesOn(*path_);
    fileSource_ = std::move(watches.file);
    dirSource_ = std::move(watches.folder);
    if (std::exchange(checkOwed_, false)) scheduleCheck();
}

void FileBackedTextDocument::shutdown() {
    cancelWatchers();
    if (settle_) settle_->stop();
    checkOwed_ = false;
    onExternalChange = nullptr;
    onSaveOutcome = nullptr;
    transformForWrite = nullptr;
}

bool FileBackedTextDocument::settling() const { return settle_ && settle_->isActive(); }

void FileBackedTextDocument::watchEvent(VnodeChange change) {
    if (!path_ || !baseline_) return;
    // A program rewriting the file truncates it first: read before its close
    // and the document would see an empty or half-written file.
    if (change == VnodeChange::written) writerBusy_ = true;
    if (change == VnodeChange::settled) writerBusy_ = false;
    scheduleCheck();
}

void FileBackedTextDocument::scheduleCheck() {
    if (!settle_) {
        settle_ = std::make_unique<QTimer>();
        settle_->setSingleShot(true);
        QObject::connect(settle_.get(), &QTimer::timeout, [this] { externalCheck(); });
    }
    // Not at once even when settled: the other watch's hop from the same
    // batch is most likely still queued, and it may say a writer is busy.
    if (!writerBusy_) {
        settlingSince_.reset();
        settle_->start(0);
        return;
    }
    // Each event restarts the pause; a writer that never pauses is still
    // reported once the longest wait is up.
    const auto now = std::chrono::steady_clock::now();
    if (!settlingSince_) settlingSince_ = now;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*settlingSince_ + settleLongest - now);
    settle_->start(std::clamp(left, std::chrono::milliseconds(0), settleQuiet));
}

void FileBackedTextDocument::externalCheck() {
    writerBusy_ = false;
    settlingSince_.reset();
    if (!path_ || !baseline_) return;
    // Re-armed first: a file replaced by a rename has a new inode, and a
    // change landing after the read below must report too.
    armWatchers();
    const auto read = readFile(*path_);
    if (!read || read->overLimit || sha256Hex(read->bytes) != baseline_->contentHash) {
        if (onExternalChange) onExternalChange();
    }
}

}  // namespace tarnwick
