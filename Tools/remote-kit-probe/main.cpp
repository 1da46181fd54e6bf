// remote-kit-probe: runs the remote viewing kit's operations one at a time,
// for checks from outside and for trying a relay by hand.
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "TarnwickBase/JsonFields.h"
#include "TarnwickRemoteKit/Base64.h"
#include "TarnwickRemoteKit/ControlMessage.h"
#include "TarnwickRemoteKit/DeviceIdentity.h"
#include "TarnwickRemoteKit/HandshakeFrame.h"
#include "TarnwickRemoteKit/IceServer.h"
#include "TarnwickRemoteKit/InputMessage.h"
#include "TarnwickRemoteKit/Net/SignalingClient.h"
#include "TarnwickRemoteKit/Net/TurnCredentialsFetcher.h"
#include "TarnwickRemoteKit/Pairing.h"
#include "TarnwickRemoteKit/SignalMessage.h"

namespace {

using namespace tarnwick::remotekit;
using nlohmann::json;
using nlohmann::ordered_json;

// Returns the exit code for bad usage, so callers can write "return usage()". The text goes to
// stderr and leaves stdout for results.
int usage() {
    std::fputs(
        "usage: remote-kit-probe sid SECRET\n"
        "       remote-kit-probe code --secret S [--name N]\n"
        "       remote-kit-probe parse TEXT --default-url U\n"
        "       remote-kit-probe proof --secret S --host-nonce H --viewer-nonce V --device JSON\n"
        "       remote-kit-probe verify --signature B64 --message TEXT --key B64\n"
        "       remote-kit-probe decode host|viewer|input|frame|signal|device|registered|payload JSON\n"
        "       remote-kit-probe signal URL --secret S [--send JSON]... [--for SECONDS]\n"
        "       remote-kit-probe turn PAYLOADJSON [--timeout S]\n",
        stderr);
    return 2;
}

// Positional arguments and "--name value" options (repeatable).
struct Args {
    std::vector<std::string> positional;
    std::multimap<std::string, std::string> options;

    // Gives one value, which is enough for options meant to appear once. Where repeats count, use
    // equal_range on options, as runSignal does for send.
    std::optional<std::string> option(const std::string& name) const {
        auto it = options.find(name);
        if (it == options.end()) return std::nullopt;
        return it->second;
    }
};

// Starts at 2 because argv[1] is the command. An option takes the next argument whatever it looks
// like, even another "--name", and nullopt means the last option had no value. "--secret S TEXT"
// gives secret = S and one positional, TEXT; a bare "--" counts as positional.
std::optional<Args> parseArgs(int argc, char** argv) {
    Args args;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a.starts_with("--") && a.size() > 2) {
            if (i + 1 >= argc) return std::nullopt;
            args.options.emplace(a.substr(2), argv[++i]);
        } else {
            args.positional.push_back(std::move(a));
        }
    }
    return args;
}

// Flushes after each line so that a program reading through a pipe sees events as they happen, not
// when the process ends.
void printLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Prints on one line. Bytes that are not valid UTF-8 are replaced, because the default handler
// would throw, and this is also called from callbacks inside the event loop.
void printJson(const ordered_json& value) { printLine(value.dump(-1, ' ', false, json::error_handler_t::replace)); }

// Puts the word on stdout, where a result would be, and returns 1, which keeps a refused input
// apart from the 2 of bad usage.
int fail(const char* word) {
    printLine(word);
    return 1;
}

template <typename T>
int printEncoded(const tarnwick::base::Result<T>& encoded) {
    if (!encoded) return fail("error");
    printLine(*encoded);
    return 0;
}

// Makes a round trip: the JSON is read into the typed message and encoded again, so the output
// shows what the type accepted and kept. The text is parsed before the family is looked at, so
// malformed JSON reports "error" even for an unknown family.
int decode(const std::string& family, const std::string& text) {
    auto parsed = tarnwick::base::parseJsonObject(text);
    if (!parsed) return fail("error");
    const json& object = *parsed;
    // Generic because each fromJson returns a different type. It serves those that have encode();
    // device and payload are written by other calls and get their own branches.
    auto written = [](const auto& value) -> int {
        if (!value) return fail("error");
        return printEncoded(value->encode());
    };
    if (family == "host") return written(HostMessage::fromJson(object));
    if (family == "viewer") return written(ViewerMessage::fromJson(object));
    if (family == "input") return written(InputMessage::fromJson(object));
    if (family == "frame") return written(HandshakeFrame::fromJson(object));
    if (family == "signal") return written(SignalMessage::fromJson(object));
    if (family == "registered") return written(RegisteredDevice::fromJson(object));
    if (family == "device") {
        auto d = DeviceDescriptor::fromJson(object);
        if (!d) return fail("error");
        return printEncoded(tarnwick::base::dumpCompact(d->toJson()));
    }
    if (family == "payload") {
        auto p = PairingPayload::fromJson(object);
        if (!p) return fail("error");
        return printEncoded(p->encodedJSON());
    }
    return usage();
}

int runSignal(const Args& args, int argc, char** argv) {
    auto secret = args.option("secret");
    if (args.positional.size() != 1 || !secret) return usage();
    // Throws when the text does not start with a number; the handler in main turns that into exit
    // code 2.
    double seconds = std::stod(args.option("for").value_or("10"));
    std::vector<SignalMessage> toSend;
    // Entries with equal keys keep their insertion order, so messages are sent in command-line
    // order. All are decoded before the client exists, so one bad --send stops the command before
    // it connects.
    for (auto [it, end] = args.options.equal_range("send"); it != end; ++it) {
        auto message = SignalMessage::decode(it->second);
        if (!message) {
            std::fprintf(stderr, "remote-kit-probe: --send is not a signal message: %s\n", it->second.c_str());
            return 2;
        }
        toSend.push_back(std::move(*message));
    }

    QCoreApplication app(argc, argv);
    net::SignalingClient client(QUrl(QString::fromStdString(args.positional[0])), *secret);
    // Both callbacks are set before start, so no early event is missed. They refer to locals of
    // this function, which stay alive until exec returns.
    client.onLog = [](const std::string& line) { printJson(ordered_json{{"log", line}}); };
    client.onEvent = [&](const net::SignalingClient::Event& event) {
        using Kind = net::SignalingClient::Event::Kind;
        switch (event.kind) {
            case Kind::connected:
                printJson(ordered_json{{"event", "connected"}});
                // The list is sent on each connected event and is not emptied. A failed send is
                // logged, and the remaining messages are still tried.
                for (const auto& m : toSend)
                    if (auto sent = client.send(m); !sent)
                        printJson(ordered_json{{"log", "send failed: " + sent.error().detail}});
                break;
            case Kind::message:
                printJson(ordered_json{{"event", "message"}, {"message", event.message->toJson()}});
                break;
            case Kind::closed:
                printJson(ordered_json{{"event", "closed"}, {"reason", event.reason}});
                // This is what ends exec below; the timer itself only asks the client to close.
                QCoreApplication::quit();
                break;
        }
    };
    // Converts to whole milliseconds, so --for 2.5 waits 2500. Passing the client as context drops
    // the call if the client is gone by then.
    QTimer::singleShot(static_cast<int>(seconds * 1000), &client, [&client] { client.close(); });
    client.start();
    return app.exec();
}

int runTurn(const Args& args, int argc, char** argv) {
    if (args.positional.size() != 1) return usage();
    auto parsed = tarnwick::base::parseJsonObject(args.positional[0]);
    // Carries a JSON error over into a payload result, so the single check below handles both
    // malformed text and an object that is not a payload.
    auto payload = parsed ? PairingPayload::fromJson(*parsed) : tarnwick::base::Result<PairingPayload>(parsed.error());
    if (!payload) return fail("error");
    double timeout = std::stod(args.option("timeout").value_or("5"));
    QCoreApplication app(argc, argv);
    net::TurnCredentialsFetcher fetcher;
    // The callback has no error case: it prints whatever list arrives and leaves the loop. The
    // fetcher is a local, and stays alive because exec runs within this function.
    fetcher.fetch(*payload, false, timeout, [](std::vector<IceServer> servers) {
        printJson(iceServersJson(servers));
        QCoreApplication::quit();
    });
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    auto parsed = parseArgs(argc, argv);
    if (!parsed) return usage();
    const Args& args = *parsed;
    try {
        if (command == "sid" && args.positional.size() == 1) {
            printLine(Pairing::deriveSessionId(args.positional[0]));
            return 0;
        }
        if (command == "code" && args.option("secret")) {
            // Only the secret and the optional name come from the command line; the other members
            // are fixed here.
            PairingPayload payload{.v = 1, .u = {}, .s = *args.option("secret"), .n = args.option("name"), .k = {}};
            printLine(payload.compactCode());
            return 0;
        }
        if (command == "parse" && args.positional.size() == 1 && args.option("default-url")) {
            auto payload = PairingPayload::parse(args.positional[0], *args.option("default-url"));
            if (!payload) return fail("invalid");
            return printEncoded(payload->encodedJSON());
        }
        if (command == "proof") {
            auto secret = args.option("secret"), hn = args.option("host-nonce"), vn = args.option("viewer-nonce"),
                 device = args.option("device");
            if (!secret || !hn || !vn || !device) return usage();
            auto object = tarnwick::base::parseJsonObject(*device);
            // As in runTurn, a parse error becomes a descriptor error, so one check covers both
            // steps.
            auto descriptor =
                object ? DeviceDescriptor::fromJson(*object) : tarnwick::base::Result<DeviceDescriptor>(object.error());
            if (!descriptor) return fail("error");
            printLine(DeviceAuth::registrationProof(*secret, *hn, *vn, *descriptor));
            return 0;
        }
        if (command == "verify") {
            auto signature = args.option("signature"), message = args.option("message"), key = args.option("key");
            if (!signature || !message || !key) return usage();
            auto sig = decodeBase64(*signature);
            auto pub = decodeBase64(*key);
            // The two decodes are tested first, since dereferencing a failed one is not allowed.
            // Bad Base64 therefore prints "false" just like a signature that does not match. The
            // answer is in the printed word; the exit code is 0 either way.
            bool ok = sig && pub && DeviceAuth::verify(*sig, *message, *pub);
            printLine(ok ? "true" : "false");
            return 0;
        }
        if (command == "decode" && args.positional.size() == 2) return decode(args.positional[0], args.positional[1]);
        if (command == "signal") return runSignal(args, argc, argv);
        if (command == "turn") return runTurn(args, argc, argv);
    } catch (const std::exception& e) {
        // Only the number options (--for, --timeout) can throw here.
        std::fprintf(stderr, "remote-kit-probe: %s\n", e.what());
        return 2;
    }
    // Reached by an unknown command and also by a known one whose argument count or required
    // option did not match its condition above.
    return usage();
}
