#pragma once
// Quoting of paths written into other programs' configuration: a shell
// command line (hook "command" fields run by `sh -c`), TOML basic strings and
// shell double quotes. A path may hold any byte but NUL, so nothing in it may
// end the quoting early.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// POSIX single quotes: 'it'\''s' for it's.
std::string shellQuote(std::string_view text);

// The first word of a shell command line as the shell would read it, for the
// quoting forms we have written: single quotes, double quotes (with the four
// escapes the shell honours inside them), backslashes, bare text. Nothing when
// the word is empty or its quoting is not closed.
std::optional<std::string> firstShellWord(std::string_view command);

// Contents of a TOML basic string ("..."), escaped.
std::string tomlEscape(std::string_view text);
// Reads one TOML basic string starting at `text[0] == '"'`; nothing when it is
// not closed or holds an escape TOML does not know.
std::optional<std::string> tomlUnescapeString(std::string_view text);

// For use between shell double quotes: escapes $, `, " and \.
std::string shellDoubleQuoteEscape(std::string_view text);

}  // namespace tarnwick
