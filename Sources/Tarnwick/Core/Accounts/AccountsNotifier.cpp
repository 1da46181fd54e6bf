#include "Tarnwick/Core/Accounts/AccountsNotifier.h"

namespace tarnwick {

AccountsNotifier& AccountsNotifier::shared() {
    static AccountsNotifier* notifier = new AccountsNotifier;  // lives as long as the process
    return *notifier;
}

}  // namespace tarnwick
