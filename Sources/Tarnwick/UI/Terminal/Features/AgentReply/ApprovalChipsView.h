#pragma once
// Up to three answer chips at the lower left of a terminal pane, over the
// terminal like the inline ghost: one per option of an agent's approval menu
// or yes/no prompt. Main thread.

#include <functional>
#include <vector>

#include <QPushButton>
#include <QWidget>

#include "Tarnwick/Core/Suggest/ApprovalOptionParser.h"

namespace tarnwick {

class ApprovalChipsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int margin = 8;
    static constexpr int chipHeight = 30;

    explicit ApprovalChipsView(QWidget* parent = nullptr);

    std::function<void(int index)> onPick;
    const std::vector<ApprovalOption>& options() const { return options_; }
    const std::vector<QPushButton*>& chips() const { return chips_; }

    void update(const std::vector<ApprovalOption>& options);
    // 8 px from the left and bottom edges of the parent.
    void place();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<ApprovalOption> options_;
    std::vector<QPushButton*> chips_;
};

}  // namespace tarnwick
