// Resolving file references printed in panes against candidate folders.
#include <utime.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Support/TempFolder.h"
#include "Tarnwick/Core/FileRefs/FileReferenceResolver.h"

using namespace tarnwick;
namespace fs = std::filesystem;
namespace R = tarnwick::FileReferenceResolver;

namespace {
// Temporary folder for one test. file() creates a file and gives back its path, while dir() merely
// builds a path and creates nothing.
struct Tree {
    tarnwick::test::TempFolder root;
    std::string file(const std::string& rel, long mtime = 0) const {
        const std::string path = root.write(rel, "x");
        // Zero leaves the time the file got when written. Another value is set as both access and
        // modification time, in seconds since the epoch.
        if (mtime) {
            struct utimbuf t {mtime, mtime};
            ::utime(path.c_str(), &t);
        }
        return path;
    }
    std::string dir(const std::string& rel) const { return root / rel; }
};
}  // namespace

TEST(FileReferenceResolver, DirectAndRootedCandidates) {
    Tree t;
    const auto abs = t.file("a/main.c");
    t.file("b/only-in-b.txt");
    fs::create_directories(t.root / "folder");
    // The roots are a and b, not the folder above them, so "folder" can be reached by its absolute
    // path alone.
    const std::vector<std::string> roots{t.dir("a"), t.dir("b")};
    struct Case {
        std::string name, reference;
        bool allowDirectory;
        std::optional<std::string> expected;
    } cases[] = {
        {"quoted absolute", "\"" + abs + "\"", false, abs},
        {"single quote char", "'", false, std::nullopt},
        {"second root", "only-in-b.txt", false, t.dir("b") + "/only-in-b.txt"},
        {"directory refused", t.dir("folder"), false, std::nullopt},
        {"directory allowed", t.dir("folder"), true, t.dir("folder")},
        {"printed without leading slash", abs.substr(1), false, abs},
        {"blank", "  ", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument turns the descendant search off, so every match in this table comes
        // from a direct lookup. The path without its leading slash exists under neither root and
        // is found by reading it as absolute.
        EXPECT_EQ(R::resolve(c.reference, roots, c.allowDirectory, false), c.expected);
    }
}

TEST(FileReferenceResolver, DescendantSearch) {
    Tree t;
    // Two files share a name, and the explicit times decide between them: 2000 is newer than 1000,
    // whatever order the folders are listed in.
    t.file("src/old/util.ts", 1000);
    const auto newer = t.file("src/new/util.ts", 2000);
    // The name exists nowhere else, so finding nothing for it shows that node_modules is not
    // searched.
    t.file("node_modules/pkg/only.ts");
    t.file("deep/x/y/z.ts");
    const std::vector<std::string> roots{t.root.path()};
    EXPECT_EQ(R::resolve("util.ts", roots, false, true), newer);
    // The leading "./" is dropped and the rest must match the end of a path: y/z.ts fits
    // deep/x/y/z.ts. A reference starting with ".." is not searched for, even though x/y/z.ts
    // would fit the same file.
    EXPECT_EQ(R::resolve("./y/z.ts", roots, false, true), t.dir("deep/x/y/z.ts"));
    EXPECT_EQ(R::resolve("only.ts", roots, false, true), std::nullopt);
    EXPECT_EQ(R::resolve("../x/y/z.ts", roots, false, true), std::nullopt);
    EXPECT_EQ(R::resolve("util.ts", roots, false, false), std::nullopt);  // search not asked for
    EXPECT_EQ(R::resolve("x/y", roots, true, true), t.dir("deep/x/y"));
    EXPECT_EQ(R::resolve("x/y", roots, false, true), std::nullopt);
    // The file is there, but a limit of 3 ends the search before it is reached.
    EXPECT_EQ(R::uniqueDescendant("z.ts", t.root.path(), false, 3), std::nullopt);  // scan limit
}

TEST(FileReferenceResolver, LikelyReferences) {
    // A slash is enough for src/x, while a bare name needs a short extension of plain characters:
    // README has none, and "c++" does not qualify. Anything with a scheme, in either case, or with
    // a space is refused.
    struct Case {
        std::string_view token;
        bool expected;
    } cases[] = {{"https://example.com/a.txt", false}, {"HTTP://x/y", false}, {"README", false},
                 {"two words.txt", false},             {"main.c", true},     {"src/x", true},
                 {"~", true},                          {"archive.tar.gz", true}, {"a.toolongextension123", false},
                 {"name.c++", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.token));
        EXPECT_EQ(R::isLikelyFileReference(c.token), c.expected);
    }
}
