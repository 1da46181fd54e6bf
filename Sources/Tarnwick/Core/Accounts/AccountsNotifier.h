#pragma once
// Announces changes of the Claude and Codex account lists and login states
// (account bars, the quota service and its panel listen). Main thread.

#include <QObject>

namespace tarnwick {

class AccountsNotifier : public QObject {
    Q_OBJECT
public:
    static AccountsNotifier& shared();

Q_SIGNALS:
    void claudeAccountsDidChange();
    void codexAccountsDidChange();

private:
    AccountsNotifier() = default;
};

}  // namespace tarnwick
