#pragma once
// The git tree's two confirmations and its failure alert. Each is a window
// modal message box opened without a nested event loop; `onClose` runs
// once, however it closed, after `onConfirm` when the destructive button
// was pressed. Main thread.

#include <functional>
#include <string>

class QMessageBox;
class QWidget;

namespace tarnwick::gitcanvas {

// "Reset to "abc1234"?", its message, the destructive "Revert to this
// commit" and "Cancel".
QMessageBox* confirmReset(QWidget* parent, const std::string& shortSha, std::function<void()> onConfirm,
                          std::function<void()> onClose);
// "Restore this state", its message, the destructive "Restore this state"
// and "Cancel".
QMessageBox* confirmRestore(QWidget* parent, std::function<void()> onConfirm, std::function<void()> onClose);
// "Git operation failed" with git's text and one OK.
QMessageBox* failureAlert(QWidget* parent, const std::string& text, std::function<void()> onClose);

}  // namespace tarnwick::gitcanvas
