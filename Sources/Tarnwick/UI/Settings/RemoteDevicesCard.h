#pragma once
// The Remote tab's content: the remote viewing switch, the pairing QR code
// and compact code, the paired phones with Revoke and Forget, and the
// emergency action that revokes every phone and issues a new secret. The
// whole card is rebuilt from its few state values at each change. Main
// thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QLocale>
#include <QPushButton>
#include <QWidget>

#include "TarnwickRemoteKit/DeviceIdentity.h"
#include "TarnwickRemoteKit/Pairing.h"

class QVBoxLayout;

namespace tarnwick {

// The card's colours (sRGB, full opacity); the last three follow the scheme.
namespace RemoteDesign {
QColor brand();
QColor warning();
QColor danger();
QColor warningBackground(bool dark);
QColor sunken(bool dark);
QColor dangerBackground(bool dark);
}  // namespace RemoteDesign

// The compact text button of every action in the card.
class SmallButton : public QPushButton {
    Q_OBJECT
public:
    enum class Role { neutral, destructive };
    SmallButton(const QString& title, Role role, std::function<void()> action, QWidget* parent = nullptr);
    const Role role;
    bool hovering = false;
    QColor fill() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

class RemoteDevicesCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int qrSide = 172;
    static constexpr int copiedMs = 1500;

    explicit RemoteDevicesCard(QWidget* parent = nullptr);

    // The confirmation question; tests and the driver may replace it.
    using Confirm = std::function<bool(const QString& title, const QString& body, const QString& action)>;
    static Confirm& confirmOverride();

    static remotekit::PairingPayload payload();
    // One pixel per module, level M; none for an empty text.
    static std::optional<QImage> makeQRCode(const std::string& text);

    bool remoteEnabled() const { return enabled_; }
    bool showPairing() const { return showPairing_; }
    bool copied() const { return copied_; }
    const std::optional<QImage>& qrCode() const { return qrCode_; }
    const std::vector<remotekit::RegisteredDevice>& devices() const { return devices_; }
    bool emergencyShown() const { return enabled_ || !devices_.empty(); }
    // The dimmed sections ignore clicks while remote viewing is off.
    QWidget* sections() const { return sections_; }

    void setRemoteEnabled(bool on);
    void togglePairing();
    void copyCode();
    void confirmRevoke(const remotekit::RegisteredDevice& device);
    void confirmForget(const remotekit::RegisteredDevice& device);
    void confirmEmergency();
    static QString lastSeenText(const remotekit::RegisteredDevice& device);
    // The medium date of `locale`: its long date without the weekday, the
    // month's name shortened.
    static QString mediumDateFormat(const QLocale& locale);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    bool confirm(const QString& title, const QString& body, const QString& action);
    bool dark() const;

    bool enabled_;
    std::vector<remotekit::RegisteredDevice> devices_;
    bool showPairing_ = false;
    bool copied_ = false;
    std::optional<QImage> qrCode_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* sections_ = nullptr;
};

}  // namespace tarnwick
