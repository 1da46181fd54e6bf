// The remote devices card offscreen, over a private secret store and device
// store: dimmed sections while off, the QR code of the payload's JSON, the
// copied label, confirmations that cancel, revoke and the emergency action.
#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QLabel>

#include <gtest/gtest.h>

#include "../TarnwickRemote/RemoteTestSupport.h"
#include "Support/ScopedEnv.h"
#include "Tarnwick/Remote/RemoteSecret.h"
#include "Tarnwick/UI/Settings/RemoteDevicesCard.h"

namespace tarnwick {
namespace {

struct CardFixture {
    test::RemoteFixture remote;
    test::ScopedEnv env{{{"XDG_CONFIG_HOME", remote.folder / "config"}, {"XDG_DATA_HOME", remote.folder / "data"}}};
    std::vector<QString> asked;
    bool answer = false;
    CardFixture() {
        RemoteDevicesCard::confirmOverride() = [this](const QString& title, const QString&, const QString&) {
            asked.push_back(title);
            return answer;
        };
    }
    ~CardFixture() { RemoteDevicesCard::confirmOverride() = nullptr; }
};

TEST(RemoteDevicesCardTest, OffWithoutDevicesDimsTheSectionsAndHidesTheEmergency) {
    CardFixture f;
    RemoteDevicesCard card;
    card.show();
    EXPECT_FALSE(card.remoteEnabled());
    EXPECT_FALSE(card.sections()->isEnabled());
    EXPECT_TRUE(card.sections()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(card.emergencyShown());
    EXPECT_EQ(card.findChild<QWidget*>(QStringLiteral("emergency")), nullptr);
    // What a rebuild adds to the shown card is shown too.
    card.togglePairing();
    const auto* qr = card.findChild<QLabel*>(QStringLiteral("qrCode"));
    ASSERT_NE(qr, nullptr);
    EXPECT_TRUE(qr->isVisible());
    card.togglePairing();

    // A registered phone brings the emergency section while still off.
    f.remote.store().registerDevice(test::TestDevice::make("A", "Ada").descriptor);
    card.hide();
    card.show();
    EXPECT_TRUE(card.emergencyShown());
}

TEST(RemoteDevicesCardTest, PairingShowsTheQRCodeOfThePayloadAndCopiesTheCompactCode) {
    CardFixture f;
    RemoteDevicesCard card;
    card.togglePairing();
    ASSERT_TRUE(card.showPairing());
    ASSERT_TRUE(card.qrCode());
    const auto json = RemoteDevicesCard::payload().encodedJSON();
    ASSERT_TRUE(json);
    EXPECT_EQ(card.qrCode()->size(), RemoteDevicesCard::makeQRCode(*json)->size());
    EXPECT_NE(json->find("\"s\":\"" + RemoteSecret::current() + "\""), std::string::npos);
    EXPECT_FALSE(RemoteDevicesCard::makeQRCode(""));

    card.copyCode();
    EXPECT_TRUE(card.copied());
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), RemoteDevicesCard::payload().compactCode());
    EXPECT_TRUE(test::pumpUntil([&] { return !card.copied(); }, std::chrono::seconds(10)));

    // Switching off closes the pairing area; switching on leaves it closed.
    card.setRemoteEnabled(true);
    card.setRemoteEnabled(false);
    EXPECT_FALSE(card.showPairing());
    card.setRemoteEnabled(true);
    EXPECT_FALSE(card.showPairing());
    card.setRemoteEnabled(false);
}

TEST(RemoteDevicesCardTest, ConfirmationsCancelRevokeAndEmergencyRenewTheSecret) {
    CardFixture f;
    f.remote.store().registerDevice(test::TestDevice::make("A", "Ada").descriptor);
    f.remote.store().registerDevice(test::TestDevice::make("B", "Bo").descriptor);
    RemoteDevicesCard card;
    ASSERT_EQ(card.devices().size(), 2u);
    const auto device = card.devices()[0];
    card.confirmRevoke(device);  // cancelled
    EXPECT_FALSE(card.devices()[0].revoked);
    f.answer = true;
    card.confirmRevoke(device);
    EXPECT_TRUE(card.devices()[0].revoked);
    EXPECT_NE(card.findChild<QLabel*>(QStringLiteral("revokedBadge")), nullptr);
    const QWidget* capsule = card.findChild<QWidget*>(QStringLiteral("revokedCapsule"));
    ASSERT_NE(capsule, nullptr);
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("revokedBadge"))->parentWidget(), capsule);

    const std::string secret = RemoteSecret::current();
    card.confirmEmergency();
    EXPECT_TRUE(std::all_of(card.devices().begin(), card.devices().end(), [](const auto& d) { return d.revoked; }));
    EXPECT_NE(RemoteSecret::current(), secret);
    EXPECT_TRUE(card.qrCode());
    card.confirmForget(card.devices()[1]);
    EXPECT_EQ(card.devices().size(), 1u);
    EXPECT_EQ(f.asked.size(), 4u);
}

// The symbols the card draws: the phone on the enable badge and on every
// device row, the triangle of the warning and the shield of the emergency.
TEST(RemoteDevicesCardTest, SymbolsMarkTheBadgeTheRowsTheWarningAndTheEmergency) {
    CardFixture f;
    f.remote.store().registerDevice(test::TestDevice::make("A", "Ada").descriptor);
    f.remote.store().registerDevice(test::TestDevice::make("B", "Bo").descriptor);
    RemoteDevicesCard card;
    card.show();
    // A show rebuilds the card; the former content goes at the next turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto drawn = [&](const char* name) {
        int n = 0;
        for (const QLabel* l : card.findChildren<QLabel*>(QString::fromLatin1(name))) n += !l->pixmap().isNull();
        return n;
    };
    EXPECT_EQ(drawn("iphone"), 3) << "the badge and two rows";
    EXPECT_EQ(drawn("exclamationmark.triangle.fill"), 1);
    EXPECT_EQ(drawn("exclamationmark.shield.fill"), 1);
}

// A device's registration date in the medium style of its locale.
TEST(RemoteDevicesCardTest, RegistrationDatesUseTheMediumStyle) {
    const QDate date(2026, 12, 28);
    struct Case {
        QLocale locale;
        QString shown;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("Dec 28, 2026")},
        {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("28. Dez. 2026")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.locale.toString(date, RemoteDevicesCard::mediumDateFormat(c.locale)).toStdString(),
                  c.shown.toStdString())
            << RemoteDevicesCard::mediumDateFormat(c.locale).toStdString();
}

}  // namespace
}  // namespace tarnwick
