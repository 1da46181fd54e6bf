/*
 * Builds the about page from top to bottom: an identity card, an update row and a data sharing
 * switch. The version text is assembled from build-time macros, and the link's label is derived
 * from the same address that a click opens. Update actions go through the AboutUpdater callbacks,
 * which the page keeps for its lifetime because the button and switch handlers call them later.
 * The sharing switch bypasses the updater and works on the settings model.
 */
#include "Tarnwick/UI/Settings/AboutTab.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/UI/Settings/AccountTab.h"
#include "Tarnwick/UI/Settings/SettingsBinding.h"
#include "Tarnwick/UI/Settings/SettingsPageParts.h"
#include "Tarnwick/UI/Settings/SettingsRowTag.h"

#ifndef TARNWICK_PROJECT_VERSION
#define TARNWICK_PROJECT_VERSION ""
#endif
#ifndef TARNWICK_BUILD_COMMIT
#define TARNWICK_BUILD_COMMIT ""
#endif

namespace tarnwick {

namespace {

QLabel* line(const QString& text, double points, QColor color = {}, bool bold = false) {
    QLabel* l = sizedLabel(text, points, color, true, bold ? QFont::Bold : QFont::Normal);
    // The labels are added to the column without an alignment and so take its full width; the text
    // has to be centred inside the label itself.
    l->setAlignment(Qt::AlignHCenter);
    return l;
}

}  // namespace

// A version 0.1.0 with commit 3f2a gives "0.1.0 (3f2a)". Without a commit the brackets are dropped
// as well, and without a version the text starts with "dev".
QString AboutTab::version() {
    QString v = QStringLiteral(TARNWICK_PROJECT_VERSION);
    if (v.isEmpty()) v = QStringLiteral("dev");
    const QString build = QStringLiteral(TARNWICK_BUILD_COMMIT);
    return build.isEmpty() ? v : v + QStringLiteral(" (") + build + QLatin1Char(')');
}

// Not a real address until the product has a page of its own.
QString AboutTab::productPage() { return QStringLiteral("https://tarnwick.invalid"); }

QString AboutTab::productPageLabel() {
    QString label = productPage();
    // For an address starting with "https" the separator is found at index 5, so the label begins
    // at index 8, past all three characters. An address without a separator is shown whole.
    const qsizetype scheme = label.indexOf(QLatin1String("://"));
    return scheme < 0 ? label : label.mid(scheme + 3);
}

AboutTab::AboutTab(SettingsModel& model, AboutUpdater updater, QWidget* parent)
    : QWidget(parent), updater_(std::move(updater)) {
    QVBoxLayout* page = pageLayout(this);

    auto* identity = new QWidget;
    auto* column = new QVBoxLayout(identity);
    column->setContentsMargins(16, 26, 16, 26);
    column->setSpacing(10);
    column->addWidget(new AppIconView(72), 0, Qt::AlignHCenter);
    column->addWidget(line(QStringLiteral("tarnwick"), 20, {}, true));
    column->addWidget(line(l10nText("about.tagline"), 12, secondaryColor(*this)));
    QString versionText = l10nText("about.version");
    // The translated text marks its slot with "%@", which QString::arg does not recognise, hence
    // the plain replace.
    versionText.replace(QLatin1String("%@"), version());
    auto* versionLine = line(versionText, 11, tertiaryColor(*this));
    // The tag reads the label's text when asked instead of keeping a copy made now.
    RowTag::attach(versionLine, {QStringLiteral("about.version"), QStringLiteral("text"), {}},
                   [versionLine] { return versionLine->text(); });
    column->addWidget(versionLine);
    auto* link = new QPushButton(productPageLabel());
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; }").arg(Theme::accent().name()));
    connect(link, &QPushButton::clicked, this, [] {
        TWDebugLog::log("settings: about link");
        QDesktopServices::openUrl(QUrl(productPage()));
    });
    RowTag::attach(link, {QStringLiteral("about.link"), QStringLiteral("button"), {}}, [link] { return link->text(); });
    // The alignment keeps the button at its natural width; without it the clickable area would
    // span the whole column.
    column->addWidget(link, 0, Qt::AlignHCenter);
    column->addWidget(line(QStringLiteral("© tarnwick contributors"), 11, tertiaryColor(*this)));
    auto* identityCard = new SettingsCard;
    identityCard->add(identity);
    page->addWidget(identityCard);

    auto* controls = new QWidget;
    auto* stack = new QHBoxLayout(controls);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    auto* checkNow = pillButton(l10nText("common.checkNow"), false);
    connect(checkNow, &QPushButton::clicked, this, [this] {
        // The configuration is asked again at click time, separately from the check below that
        // decides how the button looks.
        if (updater_.isConfigured()) updater_.checkForUpdates();
    });
    // Without a feed the button could only do nothing: shown off, with why.
    if (!updater_.isConfigured()) {
        checkNow->setEnabled(false);
        checkNow->setCursor(Qt::ArrowCursor);
        checkNow->setToolTip(l10nText("update.notConfigured"));
    }
    auto* autoCheck = new SwitchToggle;
    // The two automatic-check callbacks have no default, and calling an empty std::function
    // throws, so each is tested first. The state is set before the signal is connected, so
    // building the page does not write the setting back.
    if (updater_.automaticallyChecks) autoCheck->setChecked(updater_.automaticallyChecks());
    connect(autoCheck, &SwitchToggle::toggled, this, [this](bool on) {
        if (updater_.setAutomaticallyChecks) updater_.setAutomaticallyChecks(on);
    });
    stack->addWidget(checkNow);
    stack->addWidget(autoCheck);
    auto* updates = new SettingsRow(l10nText("gen.autoUpdate"), l10nText("gen.autoUpdateSub"), controls);
    // The binding reports the switch's own position, not a fresh answer from the updater.
    updates->setBinding({QStringLiteral("autoUpdate"), QStringLiteral("switch"),
                         [autoCheck] { return QVariant(autoCheck->isChecked()); }});
    page->addWidget(cardOf({updates}));

    page->addWidget(cardOf(
        {switchRow(model, "improveDataSharing", l10nText("settings.improve"), l10nText("settings.improve.detail"))}));
}

}  // namespace tarnwick
