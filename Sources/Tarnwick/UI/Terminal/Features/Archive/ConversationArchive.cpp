/*
 * Each load is a round trip: load() hands copies of the source and the reader to a pool job, the
 * job posts its result to the application object, and settle() decides on the main thread whether
 * it may still be shown. A load is retired by two marks, its shared cancel flag and the revision
 * number; a close raises the number and sets the flag of a load in flight. A posted result that
 * still finds this object alive ends in loadSettled(), whatever became of the text.
 */
#include "Tarnwick/UI/Terminal/Features/Archive/ConversationArchive.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThreadPool>
#include <QWidget>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

// Calls the host at once, so the host must already be able to answer view(); a null view only
// leaves out the filter.
ConversationArchive::ConversationArchive(Host& host, Reader reader, QObject* parent)
    : QObject(parent), host_(host), reader_(std::move(reader)) {
    // The archive covers the view through every layout pass.
    if (QWidget* view = host_.view()) view->installEventFilter(this);
}

// A running job is not waited for: it finishes with its own copies, and its result finds `self`
// null and ends without a signal.
ConversationArchive::~ConversationArchive() { cancelLoad(); }

bool ConversationArchive::performFind(std::optional<int> tag) {
    if (conversationView_) {
        conversationView_->find(tag);
        return true;
    }
    // With nothing showing, no tag counts as 1 and may open the archive, while 2 and 3 return
    // false.
    if (tag.value_or(ClaudeConversationView::showFindInterface) != ClaudeConversationView::showFindInterface)
        return false;
    const auto source = host_.conversationSource();
    if (!source) return false;
    open(*source);
    return true;
}

void ConversationArchive::open(const Source& source) {
    QWidget* view = host_.view();
    auto* archive = new ClaudeConversationView(view);
    archive->setGeometry(view->rect());
    // Set before load(), since settle() drops a result whose target is not the current view.
    conversationView_ = archive;
    archive->show();
    archive->raise();
    // Keys go to the archive now, never to the agent behind it.
    archive->textView()->setFocus(Qt::OtherFocusReason);
    QPointer<ConversationArchive> self(this);
    QPointer<ClaudeConversationView> weak(archive);
    // Queued: Escape and Close come from inside the archive's own handlers,
    // and a close may delete the archive under them.
    archive->onClose = [self] {
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self) self->closeConversationArchive();
            },
            Qt::QueuedConnection);
    };
    // The source is captured by value, so each Refresh compares the pane with the session the
    // archive was opened for.
    archive->onRefresh = [self, weak, source] {
        if (self) self->refresh(source, weak);
    };
    TWDebugLog::log("archive: open session=" + source.sessionID);
    load(source, archive);
}

void ConversationArchive::load(const Source& source, ClaudeConversationView* into) {
    cancelLoad();
    // If load 1 is still running when Refresh starts load 2, the result of 1 comes back flagged
    // and with a lower number, so it cannot overwrite the newer text.
    const std::int64_t revision = ++conversationRevision_;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    conversationLoad_ = cancelled;
    QPointer<ConversationArchive> self(this);
    QPointer<ClaudeConversationView> target(into);
    QThreadPool::globalInstance()->start([self = std::move(self), target = std::move(target), source,
                                          cancelled = std::move(cancelled), reader = reader_, revision]() mutable {
        auto rendered = reader(source);
        // Posted to the application object because `self` may be gone by now and must not be
        // examined on this thread.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        // The pointers are only looked at on the main thread.
        QMetaObject::invokeMethod(
            app,
            [self = std::move(self), target = std::move(target), source = std::move(source),
             rendered = std::move(rendered), cancelled = std::move(cancelled), revision] {
                if (!self) return;
                if (cancelled->load()) {
                    Q_EMIT self->loadSettled();
                    return;
                }
                self->settle(revision, target, source, rendered);
            },
            Qt::QueuedConnection);
    });
}

void ConversationArchive::settle(std::int64_t revision, const QPointer<ClaudeConversationView>& into,
                                 const Source& source, const ClaudeConversationSnapshot::Rendered& rendered) {
    if (revision != conversationRevision_ || !into || into != conversationView_) {
        Q_EMIT loadSettled();
        return;
    }
    // The revision matched, so this flag belongs to the load that just ended.
    conversationLoad_.reset();
    // The pane may run another session by now: never show a foreign one.
    const auto now = host_.conversationSource();
    if (!now || *now != source) {
        TWDebugLog::log("archive: session changed while loading — closed");
        closeConversationArchive();
        Q_EMIT loadSettled();
        return;
    }
    if (rendered.text) {
        into->display(*rendered.text, source.sessionID);
    } else {
        const auto& failure = rendered.failure;
        TWDebugLog::log(std::string("archive: unavailable (") +
                        (failure ? ClaudeConversationSnapshot::readErrorName(failure->error) : "none") +
                        (failure ? ": " + failure->detail : std::string()) + ")");
        into->showUnavailable();
    }
    Q_EMIT loadSettled();
}

void ConversationArchive::refresh(const Source& opened, const QPointer<ClaudeConversationView>& into) {
    if (!into) return;
    const auto now = host_.conversationSource();
    if (!now || *now != opened) {
        TWDebugLog::log("archive: refresh found another session — closed");
        closeConversationArchive();
        return;
    }
    load(opened, into);
}

// Does not interrupt the read: the flag is looked at only once the result is back on the main
// thread. Calling it with no load in flight does nothing.
void ConversationArchive::cancelLoad() {
    if (conversationLoad_) conversationLoad_->store(true);
    conversationLoad_.reset();
}

// With no archive showing this still retires any load and gives the terminal the focus.
void ConversationArchive::closeConversationArchive() {
    ++conversationRevision_;
    cancelLoad();
    // Focus leaves the archive before it goes: a focused widget deleted in a
    // window that is not active would stay the window's focus widget.
    host_.focusTerminal();
    if (ClaudeConversationView* archive = conversationView_) {
        // Cleared first, so whatever clearFocus() or hide() sets off already finds the archive
        // closed.
        conversationView_ = nullptr;
        archive->clearFocus();
        archive->hide();
        // Later: the close may come from inside the archive's own key handling.
        archive->deleteLater();
        TWDebugLog::log("archive: closed");
    }
}

nlohmann::json ConversationArchive::conversationArchiveDiagnostics() const {
    if (!conversationView_) return {{"open", false}};
    return conversationView_->diagnostics();
}

bool ConversationArchive::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && conversationView_ && watched == host_.view())
        conversationView_->setGeometry(host_.view()->rect());
    // The base returns false, so the view still handles its own resize.
    return QObject::eventFilter(watched, event);
}

}  // namespace tarnwick
