/*
 * Joins the quota panel's widget-free model to the running app, in both directions. On the way in,
 * `gatherQuotaPanelInputs` reads account stores, services, settings and theme into one `Inputs`
 * value, and `currentQuotaPanelEnv` supplies the text and date functions that go with it to
 * `quotapanel::build`. On the way out, `LiveActions` turns the panel's account commands into calls
 * on the login flows and stores, chosen by agent. Nothing is cached here: the state lives in the
 * shared services, so a change shows only after the inputs are gathered again.
 */
#include "Tarnwick/UI/Quota/QuotaPanelServices.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include "Tarnwick/Core/Accounts/AccountFiles.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountStore.h"
#include "Tarnwick/Core/Accounts/ClaudeProgram.h"
#include "Tarnwick/Core/Accounts/CodexAccountStore.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Quota/CodexQuotaSource.h"
#include "Tarnwick/Core/Quota/QuotaService.h"
#include "Tarnwick/Core/Quota/StatusPageService.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Accounts/AccountLogin.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/Splits/WindowHost.h"

namespace tarnwick {

namespace {

using Agent = QuotaAccountActions::Agent;

// Holds no data of its own, which is why one shared instance can serve every caller. Code written
// against `QuotaAccountActions` can be given another implementation without touching real
// accounts.
class LiveActions final : public QuotaAccountActions {
public:
    std::optional<AgentAccount> account(Agent agent, const std::string& name) override {
        return agent == Agent::claude ? ClaudeAccountStore::account(name) : CodexAccountStore::account(name);
    }

    // Empty in two cases the caller can't tell apart: the folder yields no identity, or the
    // identity has no name.
    std::optional<std::string> identityName(Agent agent, const std::string& dir) override {
        auto info = agent == Agent::claude ? AgentAccountReader::claude(dir) : AgentAccountReader::codex(dir);
        return info ? info->name : std::nullopt;
    }

    // Matches on the top-level window pointer, so a child widget passed as `window` finds nothing.
    // Null also results without a window host or a window, so callers must check before using the
    // controller.
    TabHost* controllerFor(QWidget* window) override {
        WindowHost* app = WindowHost::shared();
        if (!app || !window) return nullptr;
        for (TabHost* c : app->tabHosts())
            if (c->window() == window) return c;
        return nullptr;
    }

    void startAdd(Agent agent, QWidget* window, TabHost& controller) override {
        if (agent == Agent::claude)
            ClaudeAccountLogin::start(window, controller);
        else
            CodexAccountLogin::start(window, controller);
    }
    void startLoginPane(Agent agent, const AgentAccount& a, TabHost& controller) override {
        if (agent == Agent::claude)
            ClaudeAccountLogin::startLoginPane(a, controller);
        else
            CodexAccountLogin::startLoginPane(a, controller);
    }
    // Takes no agent, as does `startReloginPane`: both go straight to the Claude flow, so a Codex
    // account must not be passed.
    void startRefreshPane(const AgentAccount& a, TabHost& controller) override {
        ClaudeAccountLogin::startRefreshPane(a, controller);
    }
    void startReloginPane(const AgentAccount& a, TabHost& controller) override {
        ClaudeAccountLogin::startReloginPane(a, controller);
    }
    void cancelLogin(Agent agent, const AgentAccount& a) override {
        if (agent == Agent::claude)
            ClaudeAccountLogin::cancel(a);
        else
            CodexAccountLogin::cancel(a);
    }

    void remove(Agent agent, const std::string& name, bool deleteDir) override {
        if (agent == Agent::claude) {
            if (deleteDir)
                ClaudeAccountStore::removeAndDelete(name);
            else
                ClaudeAccountStore::removeAndIgnore(name);
        } else {
            if (deleteDir)
                CodexAccountStore::removeAndDelete(name);
            else
                CodexAccountStore::removeAndIgnore(name);
        }
    }

    void beep() override { QApplication::beep(); }
    void log(const std::string& line) override { TWDebugLog::log(line); }
};

// The switch has no default, so compilers can warn when a new status is left unmapped. The return
// after it covers values outside the enumerators and reports them as failed.
quotapanel::Fetch fetchOf(QuotaService::FetchStatus status) {
    switch (status) {
        case QuotaService::FetchStatus::ok: return quotapanel::Fetch::ok;
        case QuotaService::FetchStatus::unauthorized: return quotapanel::Fetch::unauthorized;
        case QuotaService::FetchStatus::rateLimited: return quotapanel::Fetch::rateLimited;
        case QuotaService::FetchStatus::failed: return quotapanel::Fetch::failed;
        case QuotaService::FetchStatus::signedOut: return quotapanel::Fetch::signedOut;
    }
    return quotapanel::Fetch::failed;
}

// The locale's short date without its year, then 24-hour time: month, day,
// hours and minutes in the language's own order and separators.
QString monthDayTimeFormat(const QLocale& locale) {
    QString date = locale.dateFormat(QLocale::ShortFormat);
    // Takes the year together with the separators on both sides, up to the next day or month
    // letter: "M/d/yy" loses "/yy" and gives "M/d HH:mm", while "yyyy-MM-dd" loses "yyyy-" and
    // gives "MM-dd HH:mm". Static, so the pattern is built once.
    static const QRegularExpression year(QStringLiteral("[^dMy]*y+[^dMy]*"));
    const QString trimmed = date.remove(year).trimmed();
    return (trimmed.isEmpty() ? QStringLiteral("M/d") : trimmed) + QStringLiteral(" HH:mm");
}

}  // namespace

// Created on the first call and kept until the program exits; callers borrow the reference and
// must not delete it.
QuotaAccountActions& liveQuotaAccountActions() {
    static LiveActions actions;
    return actions;
}

quotapanel::Inputs gatherQuotaPanelInputs(const QuotaPanelSources& sources) {
    quotapanel::Inputs in;
    // Either source callback may be unset; its field then keeps its default, an empty list or no
    // account.
    if (sources.quotas) in.quotas = sources.quotas();
    if (sources.tarnwickAccount) in.tarnwickAccount = sources.tarnwickAccount();
    in.claudeIdentity = AgentAccountReader::claude();
    in.codexIdentity = AgentAccountReader::codex();
    // Counts hidden duplicates too, unlike the list below: with one extra that is hidden, this is
    // true while `claudeExtras` stays empty.
    in.anyClaudeExtras = !ClaudeAccountStore::extras().empty();
    // The braces fill `Inputs::Account` by position, so reordering its fields breaks this. Codex
    // accounts below leave out the last value, and their `loginFailure` stays empty.
    for (const auto& a : ClaudeAccountStore::visibleExtras())
        in.claudeExtras.push_back({a, ClaudeAccountStore::isLoggedIn(a.dir), AgentAccountReader::claude(a.dir),
                                   ClaudeAccountLogin::flow().loginFailure(a.name)});
    for (const auto& a : CodexAccountStore::extras())
        in.codexExtras.push_back({a, CodexAccountStore::isLoggedIn(a.dir), AgentAccountReader::codex(a.dir)});
    in.codexFound = CodexQuotaSource::executable().has_value();
    in.claudeFound = claudeProgramPath().has_value();
    in.home = accounts::homeFolder();
    in.codexDefaultDir = CodexAccountStore::defaultDir();
    for (const auto& [key, status] : QuotaService::shared().fetchStatus()) in.fetchStatus[key] = fetchOf(status);
    in.outage = StatusPageService::shared().outage();
    // Read once, so that one rebuild judges every age and "today" against the same moment.
    in.now = quotaNow();
    in.tilesOpen = AppSettings::readBool("quotaTilesOpen", false);
    in.light = ThemeStore::shared().theme().isLight;
    return in;
}

quotapanel::Env currentQuotaPanelEnv() {
    quotapanel::Env env;
    // Looks up the shared strings on each call, so an `Env` that is kept still follows a change of
    // language.
    env.text = [](std::string_view key) { return L10n::shared().string(key); };
    env.expiryDate = [](QuotaDate date) {
        const QLocale locale(QString::fromUtf8(languageCode(L10n::shared().language())).replace('-', '_'));
        // `date` counts seconds and Qt wants milliseconds: 1700000000 becomes 1700000000000, too
        // large for a 32-bit integer. The result is shown in local time.
        const auto when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date * 1000));
        return locale.toString(when, monthDayTimeFormat(locale)).toStdString();
    };
    return env;
}

}  // namespace tarnwick
