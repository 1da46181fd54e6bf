#pragma once
// Finds the addresses in plain text that become links: scheme URLs
// ("https://…", "ftp://…", "mailto:…"), bare "www." hosts (as http) and e-mail
// addresses (as mailto:). Sentence punctuation after an address and a closing
// bracket without its opening one are left out.

#include <QStringView>
#include <QUrl>
#include <vector>

#include "Quillset/Parse/TextRange.h"

namespace quillset {

struct URLMatch {
    Range range;  // in the text searched
    QUrl url;
    bool operator==(const URLMatch&) const = default;
};

struct URLFinder {
    static std::vector<URLMatch> find(QStringView text, Range within);
};

}  // namespace quillset
