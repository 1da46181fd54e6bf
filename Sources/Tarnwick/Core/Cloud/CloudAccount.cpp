/*
 * Signs the user in through a web page and keeps the resulting account in the Keychain and in
 * state_. signIn() stores a verifier and a state value, handleCallback() accepts only an answer
 * matching them, and exchange() trades the code for a token that refresh() and signOut() then send
 * as bearer. pending_ counts work from before it is queued or sent until its reply is handled, so
 * each began() needs exactly one ended(), or settled() comes early or not at all.
 */
#include "Tarnwick/Core/Cloud/CloudAccount.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <QByteArray>
#include <QJsonObject>
#include <QUrlQuery>
#include <QUuid>

#include "Tarnwick/Core/Cloud/CloudConfig.h"
#include "Tarnwick/Core/Cloud/CloudRequest.h"
#include "Tarnwick/Core/Cloud/Keychain.h"

namespace tarnwick {

namespace {

// Uses "-" and "_" instead of "+" and "/", so the text can stand in a query unescaped. 32 bytes
// become 43 characters, 16 bytes become 22.
std::string base64URL(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

std::string textOr(const QJsonObject& object, const char* key, const char* fallback) {
    const QJsonValue v = object.value(QLatin1String(key));
    return v.isString() ? v.toString().toStdString() : fallback;
}

// The device id is left in place, so a later sign-in sends the same one.
void removeAccountItems() {
    Keychain::remove("cloudToken");
    Keychain::remove("cloudEmail");
    Keychain::remove("cloudTier");
}

}  // namespace

std::string cloudDeviceID() {
    if (auto id = Keychain::get("cloudDeviceID")) return *id;
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    Keychain::set("cloudDeviceID", id);
    return id;
}

CloudAccount& CloudAccount::shared() {
    static auto* account = new CloudAccount();
    return *account;
}

// Shows the last known e-mail and plan without waiting for the network. state_ is set directly, as
// nobody can be connected to the signal yet.
CloudAccount::CloudAccount() {
    if (token()) {
        state_ = {.signedIn = true,
                  .email = Keychain::get("cloudEmail").value_or(""),
                  .tier = Keychain::get("cloudTier").value_or("free")};
    }
}

std::optional<std::string> CloudAccount::token() { return Keychain::get("cloudToken"); }

// Assigns before emitting, so a slot that calls state() sees the new value.
void CloudAccount::setState(State state) {
    state_ = std::move(state);
    Q_EMIT stateChanged(state_);
}

void CloudAccount::ended() {
    if (--pending_ == 0) Q_EMIT settled();
}

void CloudAccount::start() {
    if (!token()) return;
    // Counted before queuing, so pendingRequests() is already 1 when start() returns.
    began();
    QMetaObject::invokeMethod(
        this,
        [this] {
            // refresh() adds its own count before this one is released, going 1, 2, 1, so
            // settled() does not fire in between. If the token has gone by now, refresh() counts
            // nothing and ended() settles at once.
            refresh();
            ended();
        },
        Qt::QueuedConnection);
}

void CloudAccount::refresh() {
    const auto bearer = token();
    if (!bearer) return;
    began();
    CloudRequest::send("GET", QStringLiteral("me"), bearer, std::nullopt, [this](CloudReply reply) {
        if (reply.ok()) {
            const std::string email = textOr(reply.object, "email", "");
            const std::string tier = textOr(reply.object, "tier", "free");
            Keychain::set("cloudEmail", email);
            Keychain::set("cloudTier", tier);
            setState({.signedIn = true, .email = email, .tier = tier});
        } else if (reply.status == 401) {
            // Only a 401 signs out; after other failures, such as a server error, the stored
            // account and state stay. The items go first, so listeners to the state change already
            // find no token.
            removeAccountItems();
            setState({});
        }
        ended();
    });
}

std::string CloudAccount::randomURLBase64(int count) {
    QByteArray bytes(count, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count);
    return base64URL(bytes);
}

// Hashes the verifier's text as sent later, not the random bytes it encodes. The digest may
// contain zero bytes, so its length is passed explicitly.
std::string CloudAccount::challenge(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64URL(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest));
}

QUrl CloudAccount::signIn() {
    const std::string verifier = randomURLBase64(32);
    const std::string stateValue = randomURLBase64(16);
    // A new sign-in replaces the pending pair, so the answer to an earlier page no longer matches.
    pendingVerifier_ = verifier;
    pendingState_ = stateValue;
    QUrl url = CloudConfig::baseURL();
    QString root = url.path();
    // A base path of "/x" and one of "/x/" both lead to "/x/app/connect".
    if (!root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
    url.setPath(root + QStringLiteral("app/connect"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("app"), QStringLiteral("tarnwick"));
    query.addQueryItem(QStringLiteral("challenge"), QString::fromStdString(challenge(verifier)));
    query.addQueryItem(QStringLiteral("state"), QString::fromStdString(stateValue));
    url.setQuery(query);
    if (opener_) opener_(url);
    return url;
}

bool CloudAccount::handleCallback(const QString& text) {
    // The host as written: parsing would fold "Auth" to "auth".
    const qsizetype hostAt = text.indexOf(QLatin1String("://"));
    if (hostAt < 0) return false;
    qsizetype hostEnd = hostAt + 3;
    while (hostEnd < text.size() && !QStringView(u"/?#").contains(text[hostEnd])) ++hostEnd;
    if (QStringView(text).mid(hostAt + 3, hostEnd - hostAt - 3) != QLatin1String("auth")) return false;
    const QUrl url(text);
    if (!url.isValid()) return false;
    const QUrlQuery query(url);
    std::optional<std::string> code, stateValue;
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        // The first value wins when a name is repeated.
        if (name == QLatin1String("code") && !code) code = value.toStdString();
        if (name == QLatin1String("state") && !stateValue) stateValue = value.toStdString();
    }
    if (!code || !stateValue) return false;
    // A mismatch leaves the pending pair untouched, so the right answer can still arrive.
    if (!pendingState_ || *pendingState_ != *stateValue || !pendingVerifier_) return false;
    const std::string verifier = *pendingVerifier_;
    // Cleared before the exchange is queued, so a second delivery of the same callback returns
    // false. The verifier has to be copied first.
    pendingState_.reset();
    pendingVerifier_.reset();
    // exchange() does not count itself; its closing ended() balances this call.
    began();
    QMetaObject::invokeMethod(
        this, [this, code = *code, verifier] { exchange(code, verifier); }, Qt::QueuedConnection);
    return true;
}

void CloudAccount::exchange(const std::string& code, const std::string& verifier) {
    QJsonObject body{{QStringLiteral("code"), QString::fromStdString(code)},
                     {QStringLiteral("verifier"), QString::fromStdString(verifier)},
                     {QStringLiteral("deviceId"), QString::fromStdString(cloudDeviceID())}};
    CloudRequest::send("POST", QStringLiteral("app/token"), std::nullopt, body, [this](CloudReply reply) {
        const QJsonValue tokenValue = reply.object.value(QLatin1String("token"));
        // A successful status without a token string counts as a failed sign-in.
        if (reply.ok() && tokenValue.isString()) {
            const std::string email = textOr(reply.object, "email", "");
            const std::string tier = textOr(reply.object, "tier", "free");
            Keychain::set("cloudToken", tokenValue.toString().toStdString());
            Keychain::set("cloudEmail", email);
            Keychain::set("cloudTier", tier);
            setState({.signedIn = true, .email = email, .tier = tier});
        } else {
            setState({});
        }
        ended();
    });
}

// Reads the token before the items are removed, since the logout request needs it. The local
// sign-out does not wait for the reply, whose outcome is ignored.
void CloudAccount::signOut() {
    if (const auto bearer = token()) {
        began();
        CloudRequest::send("POST", QStringLiteral("app/logout"), bearer, QJsonObject{},
                           [this](CloudReply) { ended(); });
    }
    removeAccountItems();
    setState({});
}

}  // namespace tarnwick
