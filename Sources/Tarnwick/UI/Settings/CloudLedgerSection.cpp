/*
 * Shows the entries of a CloudLedger as clickable lines, at most one of them opened to its
 * payload. The open entry is remembered by id in openID_, not by position or widget. Both a click,
 * through toggle(), and the ledger's entriesChanged signal settle openID_ first and then call
 * rebuild(), which makes the lines anew from the ledger and openID_.
 */
#include "Tarnwick/UI/Settings/CloudLedgerSection.h"

#include <algorithm>

#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Tarnwick/Core/Cloud/CloudLedger.h"
#include "Tarnwick/UI/Settings/SettingsBinding.h"
#include "Tarnwick/UI/Settings/SettingsPageParts.h"
#include "Tarnwick/UI/Settings/SettingsRowTag.h"

namespace tarnwick {

namespace {

// The monospaced font replaces the one sizedLabel() set, so the size has to be applied again: 11
// gives 8.25 points.
QLabel* label(const QString& text, double points, QColor color, bool monospaced = false) {
    QLabel* l = sizedLabel(text, points, color);
    if (monospaced) {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPointSizeF(points * 0.75);
        l->setFont(f);
    }
    return l;
}

}  // namespace

CloudLedgerSection::CloudLedgerSection(CloudLedger& ledger, QWidget* parent) : QWidget(parent), ledger_(ledger) {
    setObjectName(QStringLiteral("cloudLedger"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 13, 16, 13);
    column->setSpacing(6);
    auto* heading = label(l10nText("settings.cloudLedger"), 13, {});
    QFont hf = heading->font();
    hf.setWeight(QFont::Medium);
    heading->setFont(hf);
    column->addWidget(heading);
    auto* detail = label(l10nText("settings.cloudLedger.detail"), 11, secondaryColor(*this));
    detail->setWordWrap(true);
    column->addWidget(detail);
    list_ = new QVBoxLayout;
    list_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(list_);
    connect(&ledger_, &CloudLedger::entriesChanged, this, [this] {
        // An open entry that is still in the ledger stays open even if its position has shifted,
        // as it is found by id. One that has gone is forgotten here, before the rebuild.
        if (openID_) {
            const auto& entries = ledger_.entries();
            if (std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return e.id == *openID_; }))
                openID_.reset();
        }
        rebuild();
    });
    rebuild();
}

// A mode without a name of its own is shown as the raw string, so a new mode still gets a readable
// line.
QString CloudLedgerSection::modeLabel(const std::string& mode) {
    if (mode == "shell_failure") return l10nText("settings.failureSuggest");
    if (mode == "agent_reply") return l10nText("settings.agentReply");
    if (mode == "nl_command") return l10nText("settings.aiInvoke");
    return QString::fromStdString(mode);
}

// Goes through whole milliseconds, the unit QDateTime takes. Month and day have no leading zero
// and the year is left out: 5 March, 09:07 local time reads "3/5 09:07".
QString CloudLedgerSection::timeText(std::chrono::system_clock::time_point date) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("M/d HH:mm"));
}

// Tests whether a status is present, not its value, so a stored 0 would read "HTTP 0" and only an
// empty optional means no response.
QString CloudLedgerSection::statusText(std::optional<int> status) {
    return status ? QStringLiteral("HTTP %1").arg(*status) : l10nText("settings.cloudLedger.noResponse");
}

// Since openID_ holds a single id, opening one entry closes the other. An empty openID_ equals no
// id, so the first click opens.
void CloudLedgerSection::toggle(const std::string& id) {
    if (openID_ == id)
        openID_.reset();
    else
        openID_ = id;
    rebuild();
}

void CloudLedgerSection::rebuild() {
    QVBoxLayout* stack = freshColumn(list_, entries_, 0);
    const auto& entries = ledger_.entries();
    if (entries.empty()) {
        stack->addSpacing(2);
        stack->addWidget(label(l10nText("settings.cloudLedger.empty"), 11, tertiaryColor(*this)));
    }
    int index = 0;
    // Lines follow the order of entries(); nothing is sorted here. With no entries the loop does
    // not run and only the message above is shown.
    for (const CloudLedger::Entry& e : entries) {
        const bool open = openID_ == e.id;
        auto* line = new QPushButton;
        line->setFlat(true);
        line->setCursor(Qt::PointingHandCursor);
        line->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(8);
        auto* chevron = label(open ? QStringLiteral("▾") : QStringLiteral("▸"), 8, tertiaryColor(*this));
        const QString date = timeText(e.date), mode = modeLabel(e.mode), status = statusText(e.status);
        row->addWidget(chevron);
        row->addWidget(label(date, 11, secondaryColor(*this), true));
        row->addWidget(label(mode, 11, {}));
        row->addStretch(1);
        row->addWidget(label(status, 10, tertiaryColor(*this), true));
        // A push button takes its size hint from its own text and icon, not from a layout inside
        // it, so the height is set from the row. This has to come after the labels are added.
        line->setMinimumHeight(row->sizeHint().height());
        const std::string id = e.id;
        // Queued, because toggle() rebuilds the list this button is part of; the button finishes
        // handling its click first. The lambda holds its own copy of the id and does not depend on
        // the entry.
        connect(
            line, &QPushButton::clicked, this, [this, id] { toggle(id); }, Qt::QueuedConnection);
        // The values are fixed when the line is made. That suffices for "open" too, since toggle()
        // rebuilds the lines.
        RowTag::attach(line,
                       {QStringLiteral("ledger.%1").arg(index++), QStringLiteral("button"),
                        [date, mode, status, open] {
                            return QVariant(QVariantMap{{QStringLiteral("date"), date},
                                                        {QStringLiteral("mode"), mode},
                                                        {QStringLiteral("status"), status},
                                                        {QStringLiteral("open"), open}});
                        }},
                       [mode] { return mode; });
        stack->addWidget(line);
        if (open) {
            auto* body = label(QString::fromStdString(e.payload), 10, secondaryColor(*this), true);
            body->setTextInteractionFlags(Qt::TextSelectableByMouse);
            body->setContentsMargins(8, 8, 8, 8);
            auto* scroll = new QScrollArea;
            // The style sheet below selects by this name, which keeps the background off the label
            // inside.
            scroll->setObjectName(QStringLiteral("ledgerBody"));
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setWidget(body);
            // With both scroll bars off, the area is made as tall as the payload. Its width is
            // left to the layout, so a long unwrapped line does not force the page wider.
            scroll->setFixedHeight(body->sizeHint().height());
            QColor fill = palette().color(QPalette::WindowText);
            fill.setAlphaF(0.05f);
            scroll->setStyleSheet(QStringLiteral("QScrollArea#ledgerBody { background: %1; border-radius: 6px; }")
                                      .arg(fill.name(QColor::HexArgb)));
            stack->addWidget(scroll);
            stack->addSpacing(6);
        }
    }
}

}  // namespace tarnwick
