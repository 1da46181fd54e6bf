#pragma once
// The user's account with the maker's cloud. Sign-in runs in the browser
// (authorization code with a PKCE S256 proof); the tarnwick://auth callback
// completes it; the token, e-mail and plan go to the Keychain, never to
// memory between uses. Refreshed once at launch; a 401 there signs out.
// Main thread.

#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QUrl>

namespace tarnwick {

class CloudAccount : public QObject {
    Q_OBJECT
public:
    struct State {
        bool signedIn = false;
        std::string email;
        std::string tier;
        bool operator==(const State&) const = default;
    };

    static CloudAccount& shared();
    // A fresh account read from the Keychain (shared() makes one).
    CloudAccount();

    const State& state() const { return state_; }
    // The stored bearer token, read afresh each time; nothing: signed out.
    static std::optional<std::string> token();

    // At launch: refresh when a token is stored.
    void start();
    void refresh();
    // Prepares a sign-in, hands its page to the opener and returns it.
    QUrl signIn();
    // True when the URL text answers the pending sign-in and the exchange
    // started.
    bool handleCallback(const QString& url);
    void signOut();

    // How the sign-in page is opened (the desktop's browser in the
    // application); without one it is only returned.
    void setOpener(std::function<void(const QUrl&)> opener) { opener_ = std::move(opener); }

    // Base64url without padding of `count` random bytes.
    static std::string randomURLBase64(int count);
    // The S256 challenge of a verifier.
    static std::string challenge(const std::string& verifier);

    // Requests still running.
    int pendingRequests() const { return pending_; }

Q_SIGNALS:
    // Every assignment, also an unchanged one.
    void stateChanged(const tarnwick::CloudAccount::State& state);
    // The last running request ended.
    void settled();

private:
    void setState(State state);
    void exchange(const std::string& code, const std::string& verifier);
    void began() { ++pending_; }
    void ended();

    State state_;
    std::optional<std::string> pendingVerifier_;
    std::optional<std::string> pendingState_;
    std::function<void(const QUrl&)> opener_;
    int pending_ = 0;
};

// The device id, made and stored at first need: an upper-case UUID.
std::string cloudDeviceID();

}  // namespace tarnwick
