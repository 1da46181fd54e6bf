#pragma once
// The quota panel at the bottom of a terminal window's sidebar: a chip per
// account with limits (its most-used window) in a clickable collapsed row,
// and the tiles section (per provider, per account, per window) in a
// scroll area below it when open or when there is no row. Every change of
// quotas, status pages, accounts or language rebuilds it from scratch from
// `quotapanel::build`; only the scroll position survives a rebuild. The
// open state is the application-wide "quotaTilesOpen" setting. Main thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include "Tarnwick/UI/Quota/QuotaPanelModel.h"
#include "Tarnwick/UI/Quota/QuotaPanelServices.h"

class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace tarnwick {

class QuotaPanelView;

// An account's name row; it carries the account's context menu.
class QuotaAccountRow : public QWidget {
    Q_OBJECT
public:
    QuotaAccountRow(QuotaPanelView& panel, std::vector<quotapanel::MenuEntry> menu, QWidget* parent);
    const std::vector<quotapanel::MenuEntry>& entries() const { return entries_; }
    // A new menu of the entries, targeting the panel; none without entries.
    QMenu* makeMenu(QWidget* parent) const;
    // Pops the menu up at `at` (row coordinates); it goes when closed.
    void openMenu(const QPoint& at);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<QuotaPanelView> panel_;
    std::vector<quotapanel::MenuEntry> entries_;
};

class QuotaPanelView : public QWidget {
    Q_OBJECT
public:
    // The running services.
    explicit QuotaPanelView(QWidget* parent = nullptr);
    // Given inputs and actions (tests); `observe` connects the services'
    // change signals.
    QuotaPanelView(std::function<quotapanel::Inputs()> gather, QuotaAccountActions& actions, bool observe,
                   QWidget* parent = nullptr);
    ~QuotaPanelView() override;

    bool hasContent() const { return model_.hasContent; }
    // Called after `hasContent` changed value.
    std::function<void()> onContentChange;

    void retheme();
    void removeObservers();
    void toggleTiles();
    void rebuild();

    // The selectors of the panel's controls ("addAccountTapped",
    // "cancelLogin:", "refreshLogin:", "relogin:", "loginAccount:",
    // "loginCodexAccount:", "removeAccount:", "removeCodexAccount:", …) with
    // the account name the control carries. False for an unknown selector.
    bool perform(const std::string& action, const std::optional<std::string>& account);
    // The removal alert while one is open.
    QMessageBox* removalAlert() const { return removalAlert_; }

    // What the last rebuild showed, and its views (tests, test driver).
    const quotapanel::Panel& model() const { return model_; }
    QWidget* collapsedRow() const { return collapsedRow_; }
    QScrollArea* tilesScroll() const { return tilesScroll_; }
    QWidget* chevron() const { return chevron_; }
    bool chevronOpen() const { return chevronOpen_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void observeServices();
    void updateHeight();
    QWidget* makeCollapsedRow();
    QWidget* makeColumn();
    QWidget* makeHeader(const quotapanel::Item& item, QWidget* parent);
    QWidget* makeAccountRow(const quotapanel::Item& item, QWidget* parent);
    QWidget* makeTrailing(const quotapanel::Trailing& trailing, QWidget* parent);
    QWidget* makeIconButton(const quotapanel::Trailing& trailing, QWidget* parent);
    void confirmRemoval(QuotaAccountActions::Agent agent, const AgentAccount& account);

    std::function<quotapanel::Inputs()> gather_;
    QuotaAccountActions& actions_;
    quotapanel::Panel model_;
    QVBoxLayout* stack_ = nullptr;
    QWidget* collapsedRow_ = nullptr;
    QScrollArea* tilesScroll_ = nullptr;
    QWidget* chevron_ = nullptr;
    bool chevronOpen_ = false;
    std::optional<int> pendingScroll_;
    QPointer<QWidget> watchedParent_;
    QPointer<QMessageBox> removalAlert_;
    std::vector<QMetaObject::Connection> observers_;
};

}  // namespace tarnwick
