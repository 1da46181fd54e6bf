#pragma once
// What a check the user asked for found: a newer version with its notes and
// a Download button, "up to date", a refusal or failure with its reason, or
// where the download was kept for the user to install. Main thread.

#include <QMessageBox>
#include <QObject>
#include <QPointer>

namespace tarnwick {

class UpdaterController;

class UpdatePrompt : public QObject {
    Q_OBJECT
public:
    static UpdatePrompt& shared();
    // Shows the outcome of the next check or download of `updater`.
    void follow(UpdaterController& updater);
    // A check the user asked for (menus): the shared updater checks now and
    // its outcome is shown; nothing when no feed is configured.
    static void checkNow();
    QMessageBox* box() const { return box_; }

private:
    void changed();

    QPointer<UpdaterController> updater_;
    QPointer<QMessageBox> box_;
};

}  // namespace tarnwick
