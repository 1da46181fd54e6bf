#pragma once
// The git tree's popovers: a commit (kind, sha and tags, subject, message,
// author and date, changed files, one expanded file diff, the revert
// button), the working tree (its files and the diff against HEAD) and a
// checkpoint (label, date and id, the restore button). The contents are
// rebuilt from the model's published values; they never run git. Text from
// the repository is shown as plain text. `GitPopover` is the frame: a popup
// under its card whose content can be replaced in place and which reports
// when the user closed it. Main thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QFrame>
#include <QPointer>

#include "Tarnwick/Core/GitTree/GitTreeRecords.h"

class QPushButton;

namespace tarnwick::gitcanvas {

struct PopoverCaps {
    static constexpr int commitWidth = 440;
    static constexpr int checkpointWidth = 320;
    static constexpr int message = 180;
    static constexpr int files = 240;
    static constexpr int wipFiles = 300;
    static constexpr int diffMin = 120;
    static constexpr int diffMax = 240;
};

struct CommitPopoverData {
    gittree::Commit commit;
    const gittree::CommitDetail* detail = nullptr;  // none while loading
    std::optional<std::string> expandedKey;
    // The expanded file's diff: none while loading.
    std::optional<std::string> diff;
};

struct PopoverActions {
    std::function<void(const std::string& file)> toggleFile;
    std::function<void()> revert;
    std::function<void()> restore;
};

QWidget* commitPopover(const CommitPopoverData& data, const PopoverActions& actions);
QWidget* wipPopover(const std::vector<gittree::FileChange>& files, const std::optional<std::string>& diff);
QWidget* checkpointPopover(const gittree::Checkpoint& cp, gittree::Time now, const PopoverActions& actions);
// A file row (status box, name cut in the middle, counts); clickable when
// `onClick` is given.
QWidget* fileRow(const gittree::FileChange& file, std::function<void()> onClick);
// Spinner while absent, nothing (null) when empty, else the coloured diff.
QWidget* diffBlock(const std::optional<std::string>& diff);

// Where a popover of `size` goes for a card: 6 under it, or 6 above it when
// only that keeps it inside `room` (the pane above its toolbar), and moved
// sideways to stay inside the room; an empty room keeps it under the card.
QPoint popoverOrigin(QSize size, const QRect& card, const QRect& room);

class GitPopover : public QFrame {
    Q_OBJECT
public:
    // `kind` is "commit", "wip" or "checkpoint"; `key` the sha or id.
    GitPopover(std::string kind, std::string key, QWidget* content, QWidget* parent);
    const std::string& kind() const { return kind_; }
    const std::string& key() const { return key_; }
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    void showUnder(const QRect& card, const QRect& room);
    void closeQuietly();
    // Where the press that closed the popover landed outside it, if one did.
    std::optional<QPoint> closingPress() const { return closingPress_; }

Q_SIGNALS:
    void dismissed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QRect card_, room_;  // where it was last shown
    std::string kind_;
    std::string key_;
    QPointer<QWidget> content_;
    bool quiet_ = false;
    std::optional<QPoint> closingPress_;
};

}  // namespace tarnwick::gitcanvas
