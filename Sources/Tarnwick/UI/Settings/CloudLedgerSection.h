#pragma once
// The ledger of what the cloud suggestion client sent, as the suggestions
// page shows it: newest first, each entry a line (date, kind, HTTP status)
// that opens the masked request body; one entry open at a time. Follows the
// ledger live. Main thread.

#include <chrono>
#include <optional>
#include <string>

#include <QWidget>

class QVBoxLayout;

namespace tarnwick {

class CloudLedger;

class CloudLedgerSection : public QWidget {
    Q_OBJECT
public:
    explicit CloudLedgerSection(CloudLedger& ledger, QWidget* parent = nullptr);

    // The display name of a ledger mode.
    static QString modeLabel(const std::string& mode);
    // "M/d HH:mm" in the local time zone.
    static QString timeText(std::chrono::system_clock::time_point date);
    // "HTTP 429" or "no response".
    static QString statusText(std::optional<int> status);

    const std::optional<std::string>& openID() const { return openID_; }
    // An entry line's click: opens it, or closes it when it is the open one.
    void toggle(const std::string& id);

private:
    void rebuild();
    CloudLedger& ledger_;
    std::optional<std::string> openID_;
    QVBoxLayout* list_ = nullptr;
    QWidget* entries_ = nullptr;
};

}  // namespace tarnwick
