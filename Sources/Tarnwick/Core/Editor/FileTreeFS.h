#pragma once
// The file operations behind the code editor's file tree: name checks,
// create, rename and move to the Trash, each kept inside the pane's root
// folder and never replacing an existing entry. Every operation answers with
// a FileOpResult whose failure text is for the user. Main thread only,
// synchronous.

#include <optional>
#include <string>

namespace tarnwick {

struct FileOpResult {
    bool ok = false;
    std::string path;     // success: the new, renamed or trashed path
    std::string message;  // failure: localized

    static FileOpResult success(std::string path) { return {true, std::move(path), {}}; }
    static FileOpResult failure(std::string message) { return {false, {}, std::move(message)}; }
};

// Who performs the tree's operations: the code editor pane, so that open
// documents follow.
class FileTreeFileOperations {
public:
    virtual ~FileTreeFileOperations() = default;
    virtual FileOpResult treeRename(const std::string& path, const std::string& newName, bool isDir) = 0;
    virtual FileOpResult treeTrash(const std::string& path, bool isDir) = 0;
    virtual FileOpResult treeCreate(const std::string& parentDir, const std::string& name, bool directory) = 0;
};

namespace FileTreeFS {

// `root` is always the pane's root with links resolved.
std::optional<std::string> validateName(const std::string& name);
bool isInsideRoot(const std::string& dir, const std::string& root);
FileOpResult create(const std::string& parentDir, const std::string& name, bool directory, const std::string& root);
FileOpResult rename(const std::string& path, const std::string& newName, const std::string& root);
FileOpResult trash(const std::string& path, const std::string& root);
// "Operation failed: …" with the text of the current errno.
std::string posixMessage();
std::string parentOf(const std::string& path);

}  // namespace FileTreeFS

}  // namespace tarnwick
