// The remote devices card offscreen, over a private secret store and device
// store: dimmed sections while off, the QR code of the payload's JSON, the
// copied label, confirmations that cancel, revoke and the emergency action.
#include <QApplication>
#include <QClipboard>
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

    const std::string secret = RemoteSecret::current();
    card.confirmEmergency();
    EXPECT_TRUE(std::all_of(card.devices().begin(), card.devices().end(), [](const auto& d) { return d.revoked; }));
    EXPECT_NE(RemoteSecret::current(), secret);
    EXPECT_TRUE(card.qrCode());
    card.confirmForget(card.devices()[1]);
    EXPECT_EQ(card.devices().size(), 1u);
    EXPECT_EQ(f.asked.size(), 4u);
}

}  // namespace
}  // namespace tarnwick
