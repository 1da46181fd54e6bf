#pragma once
// What a Quick Look gesture over terminal text names: a web address, the
// candidates of a selection, and the file references worth a search below
// the pane's folder. Text only; nothing here touches the file system.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::quicklook {

// The text as an http or https address with a host, once trimmed of blanks
// and of closing punctuation that prose puts after an address.
std::optional<std::string> webURL(std::string_view text);

// The trimmed selection and, when the terminal wrapped it over indented
// lines, those lines joined without their blanks.
std::vector<std::string> selectionCandidates(std::string_view text);

// An explicit link's text as candidates: a file URL's path and its prefixes
// before each annotation; nothing for another scheme; else the text itself.
std::vector<std::string> explicitLinkCandidates(std::string_view text);

// Trimmed, likely file references, each once, in their first order.
std::vector<std::string> filterCandidates(const std::vector<std::string>& raw);

}  // namespace tarnwick::quicklook
