#pragma once
// The account page: signed out, a sign-in row that opens the browser;
// signed in, the e-mail with Sign out and the settings sync switch. Follows
// the account and the sync switch live. Main thread.

#include <QWidget>

#include "Tarnwick/UI/Controls/PillButton.h"

namespace tarnwick {

class CloudAccount;
class CloudSync;

class AccountTab : public QWidget {
    Q_OBJECT
public:
    AccountTab(CloudAccount& account, CloudSync& sync, QWidget* parent = nullptr);

private:
    void rebuild();
    CloudAccount& account_;
    CloudSync& sync_;
    QWidget* card_ = nullptr;
};

// The shared pill button, 30 px high at its natural width: filled in the
// accent colour, or outlined.
PillButton* pillButton(const QString& title, bool filled);

}  // namespace tarnwick
