#pragma once
// The terminal view's side of the saved-conversation archive: with Claude
// full-screen in the pane, Find lays the session's transcript over the pane
// (`ClaudeConversationView`) instead of opening the terminal's find bar; every
// find command goes to the archive while it shows. The transcript is read on
// the thread pool; a revision raised by every load and close, the archive's
// identity and a second look at the pane's session keep late or foreign text
// out. Refresh reloads the same session, or closes when the session changed.
// Main thread.

#include <QObject>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "Tarnwick/Core/AgentDetect/ClaudeConversationSnapshot.h"
#include "Tarnwick/UI/Terminal/Features/Archive/ClaudeConversationView.h"

class QWidget;

namespace tarnwick {

class ConversationArchive : public QObject {
    Q_OBJECT
public:
    using Source = ClaudeConversationSnapshot::Source;
    // Runs on a pool thread: it must keep no state of its own.
    using Reader = std::function<ClaudeConversationSnapshot::Rendered(const Source&)>;

    // What the archive needs of its terminal view.
    class Host {
    public:
        virtual ~Host() = default;
        virtual QWidget* view() = 0;  // the archive's parent, which it covers
        // The session of the Claude running full-screen in the pane, if any.
        virtual std::optional<Source> conversationSource() = 0;
        virtual void focusTerminal() = 0;
    };

    ConversationArchive(Host& host, Reader reader, QObject* parent);
    ~ConversationArchive() override;

    // A find command (none is the plain Find). True when the archive took
    // it: it shows, or a plain Find opened it; false leaves it to the
    // terminal's own find.
    bool performFind(std::optional<int> tag);
    void closeConversationArchive();
    // The archive's diagnostics, or {"open": false}.
    nlohmann::json conversationArchiveDiagnostics() const;

    ClaudeConversationView* conversationView() const { return conversationView_; }
    std::int64_t conversationRevision() const { return conversationRevision_; }

Q_SIGNALS:
    // A load reached its end: shown, unavailable, dropped or closed.
    void loadSettled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void open(const Source& source);
    void load(const Source& source, ClaudeConversationView* into);
    void settle(std::int64_t revision, const QPointer<ClaudeConversationView>& into, const Source& source,
                const ClaudeConversationSnapshot::Rendered& rendered);
    void refresh(const Source& opened, const QPointer<ClaudeConversationView>& into);
    void cancelLoad();

    Host& host_;
    Reader reader_;
    QPointer<ClaudeConversationView> conversationView_;
    // The load in flight: set to stop it from being applied.
    std::shared_ptr<std::atomic<bool>> conversationLoad_;
    std::int64_t conversationRevision_ = 0;
};

}  // namespace tarnwick
