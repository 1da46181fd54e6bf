#pragma once
// Unsaved editor text kept on disk so it survives a quit, a crash or an
// operation that would drop it: per draft a text file (ID.md) and a JSON
// sidecar (ID.json) in "markdown-drafts" under the data folder. Every
// operation checks the identifier first, so none reaches outside the folder,
// and swallows file errors. The folder is 0700 and the files 0600: drafts
// hold the user's unsaved text.

#include <optional>
#include <set>
#include <string>

namespace tarnwick {

class MarkdownDrafts {
public:
    MarkdownDrafts() = delete;

    // Seconds since 2001-01-01 00:00:00 UTC, the sidecar's date form.
    static constexpr double referenceDateOffset = 978307200.0;
    static constexpr double orphanAgeSeconds = 2592000.0;  // 30 days

    struct Sidecar {
        double updatedAt = 0;  // reference-date seconds
        std::optional<std::string> originalPath{};
        std::string reason{};
    };

    static std::string folder();  // the data folder + "/markdown-drafts"
    static bool isValidID(const std::string& id);

    static void save(const std::string& id, const std::string& content, const std::optional<std::string>& originalPath,
                     const std::string& reason);
    static void remove(const std::string& id);
    static std::optional<std::string> loadContent(const std::string& id);
    static std::optional<std::string> fileURL(const std::string& id);  // the text file's path
    static std::optional<Sidecar> loadSidecar(const std::string& id);
    // Removes unreferenced drafts older than 30 days whose sidecar reads.
    static void collectOrphans(const std::set<std::string>& referenced);

    static std::string encodeSidecar(const Sidecar& sidecar);
    static std::optional<Sidecar> decodeSidecar(const std::string& json);
    static double nowReferenceSeconds();
};

}  // namespace tarnwick
