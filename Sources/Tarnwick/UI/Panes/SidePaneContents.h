#pragma once
// Where the side pane kinds come from: the markdown and code editor bodies,
// the git tree's model and canvas, and the editor's file tests register here
// (one call each); the openers and the layout restore ask. A kind nobody
// registered refuses to open ("<kind>: open refused (not in this build)")
// and its saved leaves are dropped. Tests swap in fake makers and put the
// built-in ones back with `reset`. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QSizeF>

#include "Tarnwick/UI/Panes/PaneBody.h"
#include "Tarnwick/UI/Panes/PaneContent.h"

class QWidget;

namespace tarnwick {

class SidePaneContents {
public:
    using Content = PaneContent;
    // A markdown or code editor body from its leaf; none when the leaf
    // cannot be opened (a missing folder).
    using BodyMaker = std::function<std::unique_ptr<PaneBody>(const panes::SavedLayout::Pane&)>;

    // A tree pane's content: the model (owned with the pane), the canvas
    // that reports its unscaled size through the given callback, the title's
    // name and what ends the model.
    struct TreeContent {
        std::unique_ptr<QObject> model;
        QWidget* canvas = nullptr;
        std::string name;
        std::function<void()> shutdown;
    };
    using TreeMaker = std::function<std::optional<TreeContent>(const std::string& repoRoot,
                                                               std::function<void(QSizeF)> onContentSize)>;
    // Runs git with these arguments in a folder; its trimmed output, none
    // when it failed.
    using GitRunner =
        std::function<std::optional<std::string>(const std::string& folder, const std::vector<std::string>& args)>;

    struct EditorFiles {
        std::function<bool(const std::string& path)> isCodeLikeFile;
        std::function<bool(const std::string& path)> isEditableTextFile;
        std::set<std::string> imageExtensions;
    };

    SidePaneContents() = delete;

    static void registerBody(Content kind, BodyMaker maker);
    static void registerGitTree(TreeMaker maker, GitRunner git);
    static void registerEditorFiles(EditorFiles files);
    static void unregister(Content kind);
    // The kinds this build ships, as at start.
    static void reset();

    static bool has(Content kind);
    static std::unique_ptr<PaneBody> makeBody(Content kind, const panes::SavedLayout::Pane& leaf);
    static std::optional<TreeContent> makeGitTree(const std::string& repoRoot, std::function<void(QSizeF)> size);
    // The repository's top folder of `folder`; none outside one or without
    // a git tree in this build.
    static std::optional<std::string> repositoryRoot(const std::string& folder);
    static const EditorFiles& editorFiles();

    // Logs the refusal of a kind this build lacks.
    static void logRefused(Content kind);
};

}  // namespace tarnwick
