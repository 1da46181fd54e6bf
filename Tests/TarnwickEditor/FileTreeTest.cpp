/*
 * Runs the file tree code against real temporary folders: listing and refreshing nodes, creating,
 * renaming and trashing entries, and finding names by a directory walk or through git. The
 * operations that change the disk take a root and must refuse anything that resolves beyond it, so
 * the tests pass a canonical root and check both the returned result and what is left on disk.
 * Refusals are told apart by exact message text. Tests that alter process-wide state, such as the
 * umask or an environment variable, put it back before their first fatal assertion, because such
 * an assertion leaves the test at once.
 */
#include <gtest/gtest.h>

#include <QByteArray>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "Support/TempFolder.h"
#include "Tarnwick/Core/Editor/FileTreeFS.h"
#include "Tarnwick/Core/Editor/FileTreeNode.h"
#include "Tarnwick/Core/Editor/FileTreeSearch.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names(const std::vector<std::shared_ptr<FileTreeNode>>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n->name);
    return out;
}

// Uses lstat, so a dangling link counts as existing and a link is never mistaken for its target.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Resolves links in the temporary path, so expected paths built from the root by concatenation can
// match results that were resolved too. It throws if the path does not exist.
std::string canonical(const std::string& path) { return fs::canonical(path).string(); }

const std::string invalidName = "This name can’t be used";
const std::string existsMessage = "An item with this name already exists";
const std::string outsideRoot = "Operation failed: outside root";

TEST(FileTreeNode, ListsFoldersFirstInNaturalOrderWithoutHiddenNames) {
    test::TempFolder dir;
    dir.write("b.txt", "");
    dir.mkdir("A");
    dir.write("a10", "");
    dir.write("a2", "");
    dir.mkdir(".git");
    dir.write(".DS_Store", "");
    dir.write(".gitignore", "");
    fs::create_directory_symlink(dir / "A", dir / "linkToA");
    fs::create_symlink(dir / "missing", dir / "dangling");
    const auto nodes = FileTreeNode::list(dir.path());
    // A link to a folder sorts among the folders, while a dangling link sorts with the files.
    // Digit runs compare as numbers, so a2 precedes a10, which plain byte order would reverse.
    // Being hidden is not a matter of the leading dot alone: .git and .DS_Store are dropped but
    // .gitignore stays.
    EXPECT_EQ(names(nodes), (std::vector<std::string>{"A", "linkToA", ".gitignore", "a2", "a10", "b.txt", "dangling"}));
    const auto link = nodes[1];
    EXPECT_TRUE(link->isDir);
    EXPECT_TRUE(link->isSymlink);
    EXPECT_FALSE(link->isRealFolder());
    // Loading a link must leave children unset rather than empty. Following it could recurse
    // forever if the link pointed at one of its own ancestors.
    link->loadChildren();
    EXPECT_FALSE(link->children.has_value()) << "links to folders never expand";
    EXPECT_FALSE(nodes.back()->isDir) << "a dangling link is a file";
    // A missing path and a path to a plain file both give an empty list instead of an error.
    EXPECT_TRUE(FileTreeNode::list(dir / "nowhere").empty());
    EXPECT_TRUE(FileTreeNode::list(dir / "b.txt").empty());
}

TEST(FileTreeNode, RelistingKeepsNodesOfEntriesThatStillExist) {
    test::TempFolder dir;
    dir.write("sub/inner.txt", "");
    dir.write("keep.txt", "");
    dir.write("turns", "");
    FileTreeNode root("r", dir.path(), true, false);
    root.loadChildren();
    auto sub = (*root.children)[0];
    auto keep = (*root.children)[1];
    auto turns = (*root.children)[2];
    sub->loadChildren();
    auto notLoaded = std::make_shared<FileTreeNode>("x", "", true, false);

    dir.write("added.txt", "");
    dir.write("sub/more.txt", "");
    // The same name comes back as a different kind of entry, so matching old nodes by name alone
    // would wrongly keep the file's node.
    fs::remove(dir / "turns");
    dir.mkdir("turns");
    root.refreshLoaded();

    EXPECT_EQ(names(*root.children), (std::vector<std::string>{"sub", "turns", "added.txt", "keep.txt"}));
    // Comparing shared pointers tests identity, not equal content: the surviving node object must
    // be reused, since it carries the loaded children.
    EXPECT_EQ((*root.children)[0], sub);
    EXPECT_EQ((*root.children)[3], keep);
    EXPECT_NE((*root.children)[1], turns) << "a file that became a folder gets a new node";
    // The refresh descends into sub because its children were loaded earlier, which is how
    // more.txt turns up without another loadChildren call.
    EXPECT_EQ(names(*sub->children), (std::vector<std::string>{"inner.txt", "more.txt"}));
    EXPECT_FALSE((*root.children)[1]->children.has_value()) << "never-loaded folders stay unloaded";

    // Only the path in memory changes and nothing moves on disk. The rewrite must carry the new
    // prefix down through both loaded levels, from the root to sub to more.txt.
    root.path = dir / "moved";
    root.rewriteChildPaths();
    EXPECT_EQ((*sub->children)[1]->path, dir / "moved/sub/more.txt");
}

TEST(FileTreeFS, NameValidation) {
    // The limit counts bytes, not characters: 255 pass and 256 fail. The name with an embedded NUL
    // is built with an explicit length of 3, since a plain literal would stop at "a" and become
    // valid.
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {std::string("a\0b", 3), false},
        {std::string(256, 'x'), false},
        {std::string(255, 'x'), true},
        {"..x", true},
        {".gitignore", true},
        // 85 three-byte characters: 255 bytes pass, one more byte does not.
        {[] {
             std::string s;
             for (int i = 0; i < 85; ++i) s += "\xE2\x82\xAC";
             return s;
         }(),
         true},
        {[] {
             std::string s = "x";
             for (int i = 0; i < 85; ++i) s += "\xE2\x82\xAC";
             return s;
         }(),
         false},
    };
    for (const auto& [name, ok] : cases) {
        // Traces the length because a name here may be empty, very long or contain a NUL.
        SCOPED_TRACE(name.size());
        const auto refusal = FileTreeFS::validateName(name);
        EXPECT_EQ(!refusal.has_value(), ok);
        if (refusal) EXPECT_EQ(*refusal, invalidName);
    }
}

TEST(FileTreeFS, CreateMakesEmptyEntriesAndNeverReplaces) {
    test::TempFolder dir;
    const std::string root = canonical(dir.path());
    // Fixing the umask makes the modes predictable: 0666 without 022 is 0644 for the file, and
    // 0777 without 022 is 0755 for the folder.
    const mode_t old = ::umask(022);
    auto file = FileTreeFS::create(root, "x.txt", false, root);
    auto folder = FileTreeFS::create(root, "d", true, root);
    ::umask(old);
    ASSERT_TRUE(file.ok) << file.message;
    ASSERT_TRUE(folder.ok) << folder.message;
    EXPECT_EQ(file.path, root + "/x.txt");
    struct stat st {};
    ASSERT_EQ(::stat(file.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_size, 0);
    ASSERT_EQ(::stat(folder.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    // Gives the file content first, so a second create that truncated it would show.
    dir.write("x.txt", "kept");
    auto again = FileTreeFS::create(root, "x.txt", false, root);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.message, existsMessage);
    EXPECT_EQ(dir.read("x.txt"), "kept");
    EXPECT_EQ(FileTreeFS::create(root, "d", true, root).message, existsMessage);

    // Refusals: bad names, parents outside the root (also through "..", a
    // link leading out, or a missing folder).
    test::TempFolder outside;
    fs::create_directory_symlink(outside.path(), dir / "out");
    EXPECT_EQ(FileTreeFS::create(root, "a/b", false, root).message, invalidName);
    EXPECT_EQ(FileTreeFS::create(outside.path(), "y", false, root).message, outsideRoot);
    // The text begins with the root, yet it resolves to the root's parent. A plain prefix
    // comparison would accept it.
    EXPECT_EQ(FileTreeFS::create(root + "/d/../..", "y", false, root).message, outsideRoot);
    EXPECT_EQ(FileTreeFS::create(root + "/out", "y", false, root).message, outsideRoot);
    EXPECT_EQ(FileTreeFS::create(root + "/nowhere", "y", false, root).message, outsideRoot);
    EXPECT_TRUE(fs::is_empty(outside.path()));
    // A link inside the root named like the new file is not followed.
    fs::create_symlink(outside / "target", dir / "trap");
    // The link dangles, so opening it for creation in the ordinary way would make the target
    // outside the root. The refusal has to come from the link itself being there.
    EXPECT_EQ(FileTreeFS::create(root, "trap", false, root).message, existsMessage);
    EXPECT_FALSE(exists(outside / "target"));
}

TEST(FileTreeFS, RenameStaysInTheFolderAndNeverReplaces) {
    test::TempFolder dir;
    const std::string root = canonical(dir.path());
    dir.write("a.txt", "a");
    dir.write("b.txt", "b");
    dir.write("sub/readme.md", "r");

    // A plain POSIX rename silently replaces an existing target, so both files' contents are
    // checked after the clash.
    auto clash = FileTreeFS::rename(root + "/a.txt", "b.txt", root);
    EXPECT_EQ(clash.message, existsMessage);
    EXPECT_EQ(dir.read("a.txt"), "a");
    EXPECT_EQ(dir.read("b.txt"), "b");

    // The target name exists but belongs to the entry itself, so this counts as success and not as
    // a clash.
    auto same = FileTreeFS::rename(root + "/a.txt", "a.txt", root);
    EXPECT_TRUE(same.ok);
    EXPECT_EQ(same.path, root + "/a.txt");

    auto cased = FileTreeFS::rename(root + "/sub/readme.md", "README.md", root);
    ASSERT_TRUE(cased.ok) << cased.message;
    EXPECT_EQ(cased.path, root + "/sub/README.md");
    EXPECT_EQ(dir.read("sub/README.md"), "r");
    // On a file system that ignores case, reading README.md would succeed even without a rename.
    // The listing shows the spelling actually stored.
    EXPECT_EQ(names(FileTreeNode::list(root + "/sub")), std::vector<std::string>{"README.md"});

    auto folder = FileTreeFS::rename(root + "/sub", "lib", root);
    ASSERT_TRUE(folder.ok) << folder.message;
    EXPECT_EQ(dir.read("lib/README.md"), "r");

    test::TempFolder outside;
    outside.write("o.txt", "o");
    // The root itself cannot be renamed, and a trailing slash must not get round that. These two
    // report an invalid name, whereas trashing the root reports outside root.
    EXPECT_EQ(FileTreeFS::rename(root, "other", root).message, invalidName);
    EXPECT_EQ(FileTreeFS::rename(root + "/", "other", root).message, invalidName);
    EXPECT_EQ(FileTreeFS::rename(outside / "o.txt", "p.txt", root).message, outsideRoot);
    // This path resolves to the root through a child folder and is refused with the other message.
    EXPECT_EQ(FileTreeFS::rename(root + "/lib/..", "x", root).message, outsideRoot);
    EXPECT_EQ(FileTreeFS::rename(root + "/a.txt", "../a.txt", root).message, invalidName);
    EXPECT_EQ(outside.read("o.txt"), "o");
    EXPECT_TRUE(exists(root + "/a.txt"));
}

TEST(FileTreeFS, TrashGoesToTheUsersTrash) {
    test::TempFolder dir;
    test::TempFolder data;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // A data folder that does not exist yet is made, Trash and all.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data / "share"));
    const std::string root = canonical(dir.path());
    dir.write("gone.txt", "bye");
    dir.write("sub/gone.txt", "again");
    fs::create_symlink(dir / "sub", dir / "link");

    EXPECT_EQ(FileTreeFS::trash(root, root).message, outsideRoot);
    EXPECT_EQ(FileTreeFS::trash(root + "/", root).message, outsideRoot);
    test::TempFolder outside;
    outside.write("o.txt", "o");
    EXPECT_EQ(FileTreeFS::trash(outside / "o.txt", root).message, outsideRoot);

    // Order matters: the first gone.txt takes the plain name in the trash, so the second, from
    // another folder, becomes "gone 2.txt".
    auto r = FileTreeFS::trash(root + "/gone.txt", root);
    auto second = FileTreeFS::trash(root + "/sub/gone.txt", root);
    auto link = FileTreeFS::trash(root + "/link", root);
    auto missing = FileTreeFS::trash(root + "/missing", root);
    // Restored before the assertions, so a failing one cannot leave later tests with this data
    // folder.
    qputenv("XDG_DATA_HOME", saved);
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_TRUE(second.ok) << second.message;
    ASSERT_TRUE(link.ok) << link.message;
    EXPECT_FALSE(missing.ok);
    // The result carries the original location, not the place in the trash.
    EXPECT_EQ(r.path, root + "/gone.txt");
    EXPECT_FALSE(exists(root + "/gone.txt"));
    EXPECT_EQ(data.read("share/Trash/files/gone.txt"), "bye");
    EXPECT_EQ(data.read("share/Trash/files/gone 2.txt"), "again");
    const std::string info = data.read("share/Trash/info/gone 2.txt.trashinfo");
    // Searching backwards from position 0 is a prefix test. It stops before the deletion date,
    // which differs on each run.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + root + "/sub/gone.txt\nDeletionDate=", 0), 0u) << info;
    // The link goes, not what it points to.
    EXPECT_TRUE(fs::is_symlink(data / "share/Trash/files/link"));
    EXPECT_TRUE(exists(root + "/sub"));
    EXPECT_TRUE(exists(outside / "o.txt"));
}

// --- Search

void git(const std::string& dir, const std::string& args) {
    const std::string command = "git -C '" + dir + "' " + args + " >/dev/null 2>&1";
    // A fatal assertion here returns only from this helper, so the calling test carries on after a
    // failed command.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::vector<std::string> hitNames(const std::vector<SearchHit>& hits) {
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(h.name + (h.isDir ? "/" : ""));
    return out;
}

TEST(FileTreeSearch, RanksPrefixThenLengthThenPath) {
    std::vector<SearchHit> hits{{"thread.c", "/r/thread.c", false},
                                {"reader-notes.md", "/r/reader-notes.md", false},
                                {"readme.txt", "/r/z/readme.txt", false},
                                {"README.md", "/r/README.md", false},
                                {"readme.txt", "/r/a/readme.txt", false}};
    // Thread.c is the shortest name at 8 characters but comes last, as it only contains "read"
    // further in. Among the prefix matches README.md (9) beats readme.txt (10) and reader-notes.md
    // (15), and the two equal readme.txt names fall back to path order.
    FileTreeSearch::rank(hits, FileTreeSearch::normalized("Read"));
    std::vector<std::string> paths;
    for (const auto& h : hits) paths.push_back(h.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/r/README.md", "/r/a/readme.txt", "/r/z/readme.txt",
                                               "/r/reader-notes.md", "/r/thread.c"}));
}

TEST(FileTreeSearch, WalkSkipsBuildOutputAndFindsHiddenFiles) {
    test::TempFolder dir;
    const std::string root = canonical(dir.path());
    dir.write("node_modules/env.js", "");
    dir.write("build/env.txt", "");
    dir.write("DerivedData/env.txt", "");
    dir.write(".git/env", "");
    dir.write("src/.env", "");
    dir.write("src/environment/x", "");
    // Precomposed é on disk, a decomposed query.
    dir.write("caf\xC3\xA9.txt", "");
    // A prefix match outranks a shorter name, so environment/ precedes .env. The file x inside it
    // is no hit, because names are matched and not whole paths.
    EXPECT_EQ(hitNames(FileTreeSearch::scanForNames(root, "env")), (std::vector<std::string>{"environment/", ".env"}));
    // Case and Unicode composition are both ignored in matching, but the hit keeps the bytes of
    // the name on disk.
    EXPECT_EQ(hitNames(FileTreeSearch::scanForNames(root, "CAFE\xCC\x81")),
              std::vector<std::string>{"caf\xC3\xA9.txt"});
    EXPECT_TRUE(FileTreeSearch::scanForNames(root, "").empty());
}

TEST(FileTreeSearch, GitListsTrackedAndUntrackedButNotIgnored) {
    test::TempFolder dir;
    const std::string root = canonical(dir.path());
    git(root, "init -q");
    dir.write(".gitignore", "out/\n");
    dir.write("out/readme-ignored.txt", "");
    dir.write("docs/reading/notes.txt", "");
    dir.write("docs/reading/more.txt", "");
    dir.write("README.md", "");
    // Staging is enough to make files tracked, so no commit and no user identity are needed.
    git(root, "add README.md .gitignore");
    dir.write("reader-new.md", "");         // untracked, not ignored
    dir.write("node_modules/read.js", "");  // no ignore rule: git lists it
    const auto hits = FileTreeSearch::scanForNames(root, "read");
    // The reading folder appears once although two files lie in it. It ties with read.js at 7
    // characters and wins by path. The hit in node_modules shows that git answered, since the walk
    // skips that folder.
    EXPECT_EQ(hitNames(hits), (std::vector<std::string>{"reading/", "read.js", "README.md", "reader-new.md"}));
    EXPECT_EQ(hits[0].path, root + "/docs/reading");
    // Not a work tree: git answers nothing and the walk takes over.
    test::TempFolder plain;
    EXPECT_FALSE(FileTreeSearch::gitScan(canonical(plain.path()), "x").has_value());
}

}  // namespace
}  // namespace tarnwick
