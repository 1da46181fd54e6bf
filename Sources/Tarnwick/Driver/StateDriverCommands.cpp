// The test driver's state commands: "checkpointRoundTrip" (a pane's
// checkpoint through its container format and back into the view) and
// "remoteRegister" (a phone added to the paired-device store). Both act only
// in the second test instance: the round trip resizes a live view, and a
// registration skips the approval every real phone needs, so neither may
// touch a user's own instance.
#include <QByteArray>

#include "Ansiloom/Checkpoint/TerminalCheckpoint.h"

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/App/AppDelegate.h"
#include "Tarnwick/Core/Grid/GridText.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/Remote/RemoteDeviceStore.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Terminal/EngineViewOf.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

json checkpointRoundTrip(const json& request) {
    const json refused = field::error("idle E2E pane required");
    Pane* pane = AppDelegate::e2eSecondInstance() ? paneFor(request) : nullptr;
    if (!pane) return refused;
    auto* view = engineView(TerminalPaneBody::viewOf(*pane));
    const auto checkpoint = view->idleCheckpoint();
    if (!checkpoint) return refused;
    const auto bytes = checkpoint->encoded();
    if (!bytes) return refused;
    const auto decoded = ansiloom::TerminalCheckpoint::decode(*bytes);
    if (!decoded) return refused;
    const ScreenLines before = view->withTerminalState([view] { return GridText::visibleLines(view->getTerminal()); });
    // A size the restore has to undo.
    view->applyManagedResize(14, 7, 0, std::nullopt, std::nullopt, std::nullopt);
    view->restoreManagedCheckpoint(*decoded);
    return {{"before", before}, {"bytes", bytes->size()}, {"cols", checkpoint->cols}, {"rows", checkpoint->rows}};
}

json remoteRegister(const json& request) {
    if (!AppDelegate::e2eSecondInstance()) return field::error("second instance only");
    const auto deviceId = field::string(request, "deviceId");
    const auto publicKey = field::string(request, "publicKey");
    const auto key = publicKey ? QByteArray::fromBase64Encoding(QByteArray::fromStdString(*publicKey),
                                                                QByteArray::AbortOnBase64DecodingErrors)
                               : QByteArray::FromBase64Result{};
    if (!deviceId || !publicKey || !key) return field::error("deviceId/publicKey required");
    remotekit::DeviceDescriptor device{
        .deviceId = *deviceId,
        .publicKey = remotekit::Bytes(key.decoded.begin(), key.decoded.end()),
        .name = field::string(request, "name").value_or("E2E probe"),
        .model = field::string(request, "model").value_or("probe"),
    };
    if (!device.hasWellFormedKey()) return field::error("malformed public key");
    RemoteDeviceStore::shared().registerDevice(device);
    return {{"registered", *deviceId}};
}

}  // namespace

void registerStateCommands(TestDriver& driver) {
    driver.registerCommand("checkpointRoundTrip", checkpointRoundTrip);
    driver.registerCommand("remoteRegister", remoteRegister);
}

}  // namespace tarnwick
