#pragma once
// Up to three answer chips at a lower corner of a terminal pane, over the
// terminal like the inline ghost: one per option of an agent's approval menu
// or yes/no prompt. Main thread.

#include <functional>
#include <vector>

#include <QPushButton>
#include <QWidget>

#include "Tarnwick/Core/Grid/GridText.h"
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

    enum class Corner { left, right };
    // The lower corner whose cells the chips cover are blank on `lines` (the
    // screen's rows, trailing blank ones left out, of a `rows` x `cols`
    // screen): the left one, else the right one, else the left one still.
    // An agent's own footer ("esc to cancel") stays readable.
    static Corner corner(const ScreenLines& lines, int rows, int cols, int coveredRows, int coveredCols);
    // 8 px from that corner's side and the bottom edge of the parent.
    void place(Corner corner = Corner::left);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<ApprovalOption> options_;
    std::vector<QPushButton*> chips_;
};

}  // namespace tarnwick
