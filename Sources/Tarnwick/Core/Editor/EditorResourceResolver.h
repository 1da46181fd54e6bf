#pragma once
// Maps a "tw-editor" URL path onto a file of the page's resource folders (or,
// for a markdown pane, a media file beside its document) and refuses
// everything else: no "..", no hidden component, no root of another letter
// case, no link leading out of its root, never the root folder itself.

#include <map>
#include <optional>
#include <set>
#include <string>

namespace tarnwick {

class EditorResourceResolver {
public:
    // root name -> folder (resolved for links here; absent when missing)
    explicit EditorResourceResolver(const std::map<std::string, std::string>& roots);

    static const std::set<std::string>& docAssetExtensions();
    static std::string mime(const std::string& extension);

    // Empty unless a markdown pane sets its document's folder.
    std::optional<std::string> docAssetBase;

    // `decodedPath` is the URL's path with percent-escapes decoded.
    std::optional<std::string> resolve(const std::string& decodedPath) const;
    const std::map<std::string, std::string>& roots() const { return roots_; }

private:
    std::map<std::string, std::string> roots_;
};

}  // namespace tarnwick
