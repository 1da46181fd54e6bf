#pragma once
// Line framing of the agent command line: each connection carries one JSON
// request line and one JSON response line, each ending in a single line feed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TarnwickBase/Result.h"
#include "TarnwickCLIProto/CLIErrorToken.h"
#include "TarnwickCLIProto/CLIRecords.h"

namespace tarnwick::cliproto {

inline constexpr std::int64_t version = 1;
// Largest request line, line feed included: bounds what the server reads
// from a connection before it decides.
inline constexpr std::size_t maxRequestBytes = 0x10000;
// Largest response line, line feed included, for the side that reads them.
inline constexpr std::size_t maxResponseBytes = 0x40000;

// Framing failures; as an tarnwick::base::Error the code is the enum value and the
// detail the case name. JSON failures carry jsonErrorCode.
enum class CodecError { oversize = 101, missingNewline = 102, extraLines = 103 };
inline constexpr int jsonErrorCode = 100;

std::string_view codecErrorName(CodecError error);
// The framing failure an error stands for, or nothing for a JSON failure.
std::optional<CodecError> codecErrorOf(const tarnwick::base::Error& error);

// TARNWICK_CLI_SOCKET when set and not empty (unchanged), else
// "<Application Support>/tarnwick/cli.sock". Read afresh on every call.
std::string socketPath();

// Compact JSON with "/" written as "\/", absent optionals left out, then one
// line feed. Does not fail: text that is not UTF-8 travels exactly
// (JsonFields.h).
tarnwick::base::Result<std::string> encodeLine(const CLIRequest& request);
tarnwick::base::Result<std::string> encodeLine(const CLIResponse& response);

// One received line, its line feed included: oversize (more than `limit`
// bytes), then missingNewline, then extraLines, then the JSON of the record.
// `v` is not checked here.
template <typename Record>
tarnwick::base::Result<Record> decodeLine(std::string_view bytes, std::size_t limit);

// A failure response: ok false, the token's wire string, optional message.
CLIResponse failureResponse(CLIErrorToken token, std::optional<std::string> message = std::nullopt);

// The server's first step with a received line: the request, or the response
// to answer with ("malformed" with the decoder's text, or "version-mismatch").
struct RequestOrRefusal {
    std::optional<CLIRequest> request;
    CLIResponse refusal;  // meaningful when `request` is empty
};
RequestOrRefusal acceptRequestLine(std::string_view bytes);

}  // namespace tarnwick::cliproto
