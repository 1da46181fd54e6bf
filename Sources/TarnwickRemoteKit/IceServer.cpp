/*
 * Reads and writes the list of ICE servers and supplies a built-in STUN-only list. Parsing a
 * response reads each server in turn through the server's own reader, and writing goes back
 * through the same types. Field problems are recorded in the reader and turned into an error once,
 * after the last field.
 */
#include "TarnwickRemoteKit/IceServer.h"

#include "TarnwickRemoteKit/JsonSupport.h"
#include "TarnwickRemoteKit/RelayEndpoints.h"

namespace tarnwick::remotekit {

base::Result<IceServer> IceServer::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) return base::Error{base::recordDecodeError, "ICE server is not an object"};
    base::FieldReader reader(value);
    IceServer server;
    if (const auto* urls = reader.find("urls")) {
        std::string one;
        // The list form is tried first. A lone string becomes a list of one, and since writing
        // emits the list, "stun:a" comes back as ["stun:a"].
        if (base::readValue(*urls, server.urls)) {
        } else if (base::readValue(*urls, one)) {
            server.urls = {std::move(one)};
        } else {
            reader.fail("urls", "is neither a list of strings nor a string");
        }
    } else {
        reader.fail("urls", "is missing");
    }
    reader("username", server.username);
    reader("credential", server.credential);
    if (!reader.ok()) return *reader.error();
    return server;
}

nlohmann::ordered_json IceServer::toJson() const {
    base::FieldWriter w;
    w("urls", urls);
    w("username", username);
    w("credential", credential);
    // The object is a member of the local writer, so without the explicit move it would be copied.
    return std::move(w.object);
}

base::Result<IceServersResponse> IceServersResponse::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) return base::Error{base::recordDecodeError, "not a JSON object"};
    base::FieldReader reader(value);
    IceServersResponse response;
    if (const auto* servers = reader.find("iceServers")) {
        // One unreadable server rejects the whole response instead of being skipped.
        if (!detail::readArray(*servers, response.iceServers, &IceServer::fromJson))
            reader.fail("iceServers", "is not a list of ICE servers");
    } else {
        reader.fail("iceServers", "is missing");
    }
    reader("stunOnly", response.stunOnly);
    if (!reader.ok()) return *reader.error();
    return response;
}

base::Result<IceServersResponse> IceServersResponse::decode(std::string_view text) {
    return detail::parseWith(text, &fromJson);
}

nlohmann::ordered_json IceServersResponse::toJson() const {
    nlohmann::ordered_json object = {{"iceServers", iceServersJson(iceServers)}};
    // An absent flag leaves the key out, which keeps it distinct from an explicit false.
    if (stunOnly) object["stunOnly"] = *stunOnly;
    return object;
}

const std::vector<IceServer>& IceDefaults::stunOnly() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<IceServer> list{
        IceServer{.urls = {std::string(publicStunURL)}, .username = std::nullopt, .credential = std::nullopt}};
    return list;
}

nlohmann::ordered_json iceServersJson(const std::vector<IceServer>& servers) {
    // Starts as an explicit array so that no servers gives [] and not null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& s : servers) list.push_back(s.toJson());
    return list;
}

}  // namespace tarnwick::remotekit
