#pragma once
// The suggestions page: ghost text, the completion menu, agent reply and
// failure suggestions, the inline AI prompt (its trigger and backend rows
// only while it is on), and cloud suggestions with, while they are on, what
// is sent and the ledger of what was. Every control edits the model.
// Main thread.

#include <QWidget>

#include "Tarnwick/Core/Settings/SettingsModel.h"

class QVBoxLayout;

namespace tarnwick {

class CloudLedger;
class CloudLedgerSection;

class SuggestTab : public QWidget {
    Q_OBJECT
public:
    SuggestTab(SettingsModel& model, CloudLedger& ledger, QWidget* parent = nullptr);
    CloudLedgerSection* ledgerSection() const { return ledgerSection_; }

private:
    void updateRows();
    SettingsModel& model_;
    CloudLedger& ledger_;
    QWidget* aiRows_ = nullptr;
    QWidget* cloudRows_ = nullptr;
    QVBoxLayout* cloudLayout_ = nullptr;
    CloudLedgerSection* ledgerSection_ = nullptr;
};

}  // namespace tarnwick
