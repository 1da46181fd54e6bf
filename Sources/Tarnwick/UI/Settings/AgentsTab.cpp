/*
 * Builds the agents page and keeps its hook rows in step with what the installer reports. refresh
 * reads the hook status and the state of Claude's configuration folder into members, and
 * updateRows paints the rows from those members alone. A button click goes through toggle, which
 * changes the hooks, reads the status again and repaints. Rows must be built before the first
 * refresh, since updateRows walks rows_ and uses inboundRow_ without testing it for null.
 */
#include "Tarnwick/UI/Settings/AgentsTab.h"

#include <sys/stat.h>

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Tarnwick/Core/AgentConfig/ClaudeUserSettings.h"
#include "Tarnwick/Core/AgentTree/TreeSettings.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Settings/AgentServices.h"
#include "Tarnwick/UI/Settings/ModelRoutingCard.h"
#include "Tarnwick/UI/Settings/SettingsBinding.h"
#include "Tarnwick/UI/Settings/SettingsPicker.h"
#include "Tarnwick/UI/Settings/SettingsRowTag.h"

namespace tarnwick {

// A 7 px filled circle that carries a row's connection state as a colour; updateRows sets it.
class StatusDot : public QWidget {
public:
    StatusDot() { setFixedSize(7, 7); }
    void setColor(QColor color) {
        color_ = color;
        // Only schedules a repaint, so the new colour appears when the event loop gets to it.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(rect());
    }

private:
    QColor color_;
};

namespace {

// stat follows symbolic links, so a link to a folder counts as a folder. A missing path, or one
// that cannot be examined, gives false.
bool isDirectoryPath(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

QLabel* secondaryNote(const QString& text) {
    auto* note = new PlainLabel(text);
    note->setWordWrap(true);
    QFont f = note->font();
    f.setPointSize(9);
    note->setFont(f);
    note->setContentsMargins(4, 0, 4, 0);
    // A palette is a value: the copy is changed and then set back, which leaves the other colour
    // roles as they were.
    QPalette pal = note->palette();
    pal.setColor(QPalette::WindowText, secondaryColor(*note));
    note->setPalette(pal);
    return note;
}

}  // namespace

AgentsTab::AgentsTab(SettingsModel& model, AgentServices& services, QWidget* parent)
    : QWidget(parent), model_(model), services_(services) {
    QVBoxLayout* page = pageLayout(this);
    // One key yields both texts: "agentCli" looks up "settings.agentCli" for the title and
    // "settings.agentCli.detail" for the line below it.
    auto sw = [&](const char* property, const char* key) {
        const std::string k = std::string("settings.") + key;
        return switchRow(model, property, l10nText(k), l10nText(k + ".detail"));
    };
    page->addWidget(
        cardOf({agentRow(QStringLiteral("Claude Code"), Agent::claude), agentRow(QStringLiteral("Codex"), Agent::codex),
                agentRow(QStringLiteral("Gemini CLI"), Agent::gemini), sw("agentPaneCLI", "agentCli"),
                sw("codexAppServer", "codexAppServer")}));
    page->addWidget(secondaryNote(l10nText("settings.hooks.note")));
    page->addWidget(crossSessionCard());

    // Closing finished cards of the agent tree: a setting no other page holds.
    auto* autoClose = new SwitchToggle;
    // Set before connecting, so opening the page does not store the value again. The setting lives
    // in TreeSettings, not in the settings model, which is why switchRow is not used here.
    autoClose->setChecked(TreeSettings::agent().autoCloseDone());
    connect(autoClose, &SwitchToggle::toggled, autoClose, [](bool on) { TreeSettings::agent().setAutoCloseDone(on); });
    auto* autoCloseRow = new SettingsRow(l10nText("tree.autoClose"), std::nullopt, autoClose);
    autoCloseRow->setBinding({QStringLiteral("treeAutoCloseDone"), QStringLiteral("switch"),
                              [] { return QVariant(TreeSettings::agent().autoCloseDone()); }});
    page->addWidget(cardOf({autoCloseRow}));

    page->addWidget(new ModelRoutingCard(services.routing(), services.settings(), services.homes().home));
    // Must come last: it fills in texts and colours for rows that the calls above have created.
    refresh();
}

// Installed wins over detected, so hooks that are in place count as connected even when the agent
// itself is not found.
QString AgentsTab::statusName(bool detected, bool installed) {
    if (installed) return QStringLiteral("connected");
    return detected ? QStringLiteral("notConnected") : QStringLiteral("notFound");
}

// Gives detected first and installed second, from the last status read; it does not ask the
// installer again.
std::pair<bool, bool> AgentsTab::flags(Agent agent) const {
    switch (agent) {
        case Agent::claude: return {status_.claudeDetected, status_.claudeInstalled};
        case Agent::codex: return {status_.codexDetected, status_.codexInstalled};
        case Agent::gemini: return {status_.geminiDetected, status_.geminiInstalled};
    }
    // Reached only by a value outside the three enumerators; it then counts as neither detected
    // nor installed.
    return {false, false};
}

// Creates one agent's row and records its widgets in rows_. The dot's colour and the visible words
// are left to updateRows; here only the space for them is fixed.
QWidget* AgentsTab::agentRow(const QString& name, Agent agent) {
    AgentRow r{agent};
    auto* control = new QWidget;
    auto* stack = new QHBoxLayout(control);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    r.dot = new StatusDot;
    r.text = new PlainLabel;
    QFont f = r.text->font();
    f.setPointSize(9);
    r.text->setFont(f);
    QPalette pal = r.text->palette();
    pal.setColor(QPalette::WindowText, secondaryColor(*r.text));
    r.text->setPalette(pal);
    r.button = new QPushButton;
    stack->addWidget(r.dot, 0, Qt::AlignVCenter);
    stack->addWidget(r.text, 0, Qt::AlignVCenter);
    stack->addWidget(r.button, 0, Qt::AlignVCenter);
    r.row = new SettingsRow(name, QString(), control);
    // Every state's texts fit from the start: a click changes words, never
    // where the button or the next row is.
    r.row->reserveSubtitles({l10nText("settings.hooks.connected.detail"), l10nText("settings.hooks.disconnected"),
                             l10nText("settings.hooks.notFound.detail")});
    // The widest of the three translated states sets the width. If they measured 60, 85 and 70 px,
    // the label would be 85 px in each state.
    int textWidth = 0;
    for (const char* key : {"settings.hooks.connected", "settings.hooks.disconnected", "settings.hooks.notFound"})
        textWidth = std::max(textWidth, r.text->fontMetrics().horizontalAdvance(l10nText(key)));
    r.text->setFixedWidth(textWidth);
    // A button's size hint depends on its current text, so both texts are set in turn to be
    // measured. The second one stays on the button until updateRows runs.
    int buttonWidth = 0;
    for (const char* key : {"settings.hooks.connect", "settings.hooks.disconnect"}) {
        r.button->setText(l10nText(key));
        buttonWidth = std::max(buttonWidth, r.button->sizeHint().width());
    }
    r.button->setFixedWidth(buttonWidth);
    // The agent is captured by value, since pointers into rows_ could dangle when the vector
    // grows.
    connect(r.button, &QPushButton::clicked, this, [this, agent] { toggle(agent); });
    const QString key = QStringLiteral("hooks.") + QString::fromLatin1(HookInstaller::agentName(agent).data());
    RowTag::attach(
        r.row,
        {key, QStringLiteral("button"),
         [this, agent] {
             // Evaluated when the value is asked for, so it follows status_ after each refresh or
             // click.
             const auto [detected, installed] = flags(agent);
             return QVariant(statusName(detected, installed));
         }},
        [row = r.row] { return row->title(); }, [row = r.row] { return row->subtitle(); }, r.button);
    rows_.push_back(r);
    return r.row;
}

QWidget* AgentsTab::crossSessionCard() {
    const QSDropdown::Options choices = {
        {QStringLiteral("default"), l10nText("settings.crossSessionInbound.default")},
        {QStringLiteral("accept"), l10nText("settings.crossSessionInbound.accept")},
        {QStringLiteral("hold"), l10nText("settings.crossSessionInbound.hold")},
        {QStringLiteral("refuse"), l10nText("settings.crossSessionInbound.refuse")},
    };
    // The row is kept in a member because its subtitle and enabled state depend on Claude's
    // folder; the blank subtitle is filled by updateRows.
    inboundRow_ = pickerRow(model_, "claudeInbound", l10nText("settings.crossSessionInbound"), QString(), choices, 200);
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(cardOf({inboundRow_}));
    column->addWidget(new FooterNote(l10nText("settings.crossSessionInbound.note")));
    return box;
}

// The order matters: a missing Claude is named first, and the unreadable text appears only when
// Claude was detected but its settings cannot be used.
QString AgentsTab::inboundSubtitle() const {
    if (!status_.claudeDetected) return l10nText("settings.hooks.notFound.detail");
    if (claudeWritable_) return l10nText("settings.crossSessionInbound.detail");
    return l10nText("settings.crossSessionInbound.unreadable");
}

void AgentsTab::toggle(Agent agent) {
    HookInstaller& hooks = services_.hooks();
    // The decision rests on the status last read, the one the button's text was drawn from.
    if (flags(agent).second)
        hooks.disconnect(agent);
    else
        hooks.connect(agent);
    // Logged before status_ is read again, so the flag still describes the state before the click
    // and names the action just requested.
    TWDebugLog::log(std::string("settings: hooks ") + std::string(HookInstaller::agentName(agent)) +
                    (flags(agent).second ? " disconnect" : " connect"));
    // The result is read back from the installer instead of assumed, so an attempt that did not
    // take effect leaves the row showing the real state.
    status_ = hooks.status();
    updateRows();
}

// Hooks and Claude's files can change outside the program while the page is hidden, so each show
// reads them again.
void AgentsTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void AgentsTab::refresh() {
    status_ = services_.hooks().status();
    const std::string dir = services_.homes().claudeConfigDir;
    // The folder test comes first and short-circuits: the settings file is only looked at when its
    // folder exists.
    claudeWritable_ = isDirectoryPath(dir) && ClaudeUserSettings(dir).access().readable;
    model_.refreshClaudeInbound();
    updateRows();
}

void AgentsTab::updateRows() {
    for (AgentRow& r : rows_) {
        const auto [detected, installed] = flags(r.agent);
        QColor dot = secondaryColor(*r.text);
        // Agents that are not connected get the secondary text colour at 40 % of its own opacity,
        // so the dot fades with the theme instead of using a fixed grey.
        dot.setAlphaF(dot.alphaF() * 0.4f);
        if (installed) {
            r.row->setSubtitle(l10nText("settings.hooks.connected.detail"));
            r.text->setText(l10nText("settings.hooks.connected"));
            r.dot->setColor(QColor(76, 217, 100));
            r.button->setText(l10nText("settings.hooks.disconnect"));
        } else {
            r.row->setSubtitle(detected ? l10nText("settings.hooks.disconnected")
                                        : l10nText("settings.hooks.notFound.detail"));
            r.text->setText(detected ? l10nText("settings.hooks.disconnected") : l10nText("settings.hooks.notFound"));
            r.dot->setColor(dot);
            r.button->setText(l10nText("settings.hooks.connect"));
        }
        // An installed hook keeps its button enabled even if the agent is no longer detected;
        // otherwise it could not be disconnected from here.
        r.button->setEnabled(detected || installed);
    }
    inboundRow_->setSubtitle(inboundSubtitle());
    // Only the picker is switched off, so the row's subtitle stays readable and can say why.
    if (inboundRow_->control()) inboundRow_->control()->setEnabled(claudeWritable_);
}

}  // namespace tarnwick
