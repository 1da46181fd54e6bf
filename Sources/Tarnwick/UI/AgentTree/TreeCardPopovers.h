#pragma once
// The popovers and the stop dialog of a tree's record cards, wherever the
// cards are drawn: opened for the selections of AgentTreeCards, rebuilt when
// the record they show changes, closed with their record. The host says
// where a card stands on screen. Main thread.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QRect>

#include "Tarnwick/UI/AgentTree/AgentTreeCards.h"
#include "Tarnwick/UI/AgentTree/TreePopovers.h"

namespace tarnwick {

class TreeCardPopovers : public QObject {
    Q_OBJECT
public:
    // Popovers and the dialog are children of `owner`.
    TreeCardPopovers(AgentTreeCards& cards, QWidget* owner);

    // A card's rectangle in global coordinates; none while it is not shown.
    using Anchor = std::function<std::optional<QRect>(const std::string& key)>;
    void sync(const Anchor& anchor);

    TreePopover* popover() const;
    QMessageBox* stopDialog() const { return dialog_; }
    QAbstractButton* dialogStopButton() const { return dialogStop_; }

    // The popover content of a card key, or null when the card is gone.
    static QWidget* content(AgentTreeCards& cards, const std::string& key, AgentTreeRecords::Time now);

private:
    void syncPopovers(const Anchor& anchor);
    void syncDialog();
    std::string signature(const std::string& key) const;

    AgentTreeCards& cards_;
    QWidget* owner_;
    std::map<std::string, QPointer<TreePopover>> popovers_;
    std::map<std::string, std::string> shown_;  // key → what its popover shows
    QPointer<QMessageBox> dialog_;
    QPointer<QAbstractButton> dialogStop_;
};

}  // namespace tarnwick
