#pragma once
// The popover that opens under a click in comment mode: the element's
// summary, the agent pane to send to, the comment, and Copy, Cancel and
// Send. A frameless popup window, so a click elsewhere closes it. The
// content is built here; its actions belong to the pane. Main thread.

#include <QFrame>

#include <optional>
#include <vector>

#include "Tarnwick/Core/Browser/InspectedElement.h"

class QLabel;

namespace tarnwick {

class DSCommentTextView;
class DSPopoverButton;
class DSPopoverSelect;

class PointingSendPopover : public QFrame {
    Q_OBJECT
public:
    // A popover over `targets` with `autoID` chosen; no targets shows only
    // the missing-agent message.
    PointingSendPopover(const std::vector<PointingTarget>& targets, const std::optional<QString>& autoID,
                        const std::optional<InspectedElement>& element, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    DSPopoverSelect* targetPopup = nullptr;
    DSCommentTextView* commentView = nullptr;
    QLabel* errorLabel = nullptr;
    DSPopoverButton* copyButton = nullptr;
    DSPopoverButton* cancelButton = nullptr;
    DSPopoverButton* sendButton = nullptr;

    // The selected target's id; none for the placeholder or no selector.
    std::optional<QString> chosenTarget() const;
    // "Type frame=... fit=..." per section, top to bottom.
    QStringList sections() const;
    // The size the popover had when it was about to show.
    QSize preShowFitting;

    // The headline for an element: its text in quotes, else its selector.
    static QString headline(const InspectedElement& element);
    // "W × H px", with " · iframe" for an element inside a frame.
    static QString sizeLine(const InspectedElement& element);

private:
    QWidget* content_ = nullptr;
};

}  // namespace tarnwick
