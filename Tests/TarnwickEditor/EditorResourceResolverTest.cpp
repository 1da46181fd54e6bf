/*
 * Checks how a request path from the editor page becomes a file on disk, and which content type it
 * is given. The first test builds a small tree with hidden files and symbolic links, then asks for
 * paths inside and outside the named roots. Files beside the document are reachable only once
 * docAssetBase is set, so the order of the steps matters there.
 */
#include "Tarnwick/Core/Editor/EditorResourceResolver.h"
#include "Tarnwick/Core/Editor/TextFileAccess.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "Support/TempFolder.h"

namespace tarnwick {
namespace {

TEST(EditorResourceResolver, ServesInsideRootsOnly) {
    test::TempFolder dir;
    dir.write("res/editor/code.html", "<html>");
    dir.write("res/editor/.hidden/x.js", "x");
    dir.write("vendor/monaco/vs/loader.js", "l");
    dir.write("vendor/monaco/vs/fonts/a.woff2", "w");
    dir.write("outside.js", "o");
    ::symlink((dir / "outside.js").c_str(), (dir / "vendor/monaco/vs/out.js").c_str());
    ::symlink((dir / "vendor/monaco/vs/loader.js").c_str(), (dir / "vendor/monaco/vs/in.js").c_str());
    dir.write("doc/img/a.PNG", "p");
    dir.write("doc/a.md", "m");
    dir.write("doc/my pic.png", "p");

    EditorResourceResolver r(
        {{"editor", dir / "res/editor"}, {"monaco", dir / "vendor/monaco"}, {"vditor", dir / "absent"}});
    EXPECT_EQ(r.roots().count("vditor"), 0u) << "a missing folder is no root";
    // Answers are compared as resolved paths, because a link is followed to its target and the
    // temporary folder may itself lie behind one.
    auto real = [&](const std::string& rel) { return resolvedPath(dir / rel); };
    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> file;
    };
    // A link is judged by where it leads: in.js stays under the root and yields its target, while
    // out.js is refused. The last path has its length of 19 given, or the string would end at the
    // NUL and look like the valid page.
    const Case cases[] = {
        {"page", "/editor/code.html", real("res/editor/code.html")},
        {"root alone", "/editor/", std::nullopt},
        {"root alone without slash", "/editor", std::nullopt},
        {"dot-dot", "/editor/../outside.js", std::nullopt},
        {"hidden", "/editor/.hidden/x.js", std::nullopt},
        {"other case", "/Editor/code.html", std::nullopt},
        {"link out", "/monaco/vs/out.js", std::nullopt},
        {"link in", "/monaco/vs/in.js", real("vendor/monaco/vs/loader.js")},
        {"font", "/monaco/vs/fonts/a.woff2", real("vendor/monaco/vs/fonts/a.woff2")},
        {"docasset without base", "/docasset/img/a.PNG", std::nullopt},
        {"nul", std::string("/editor/code.html\0x", 19), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.resolve(c.path), c.file);
    }
    // Set only now, so the same image path that found nothing above resolves here.
    r.docAssetBase = dir / "doc";
    EXPECT_EQ(r.resolve("/docasset/img/a.PNG"), real("doc/img/a.PNG"));
    EXPECT_EQ(r.resolve("/docasset/my pic.png"), real("doc/my pic.png"));
    // The file exists inside the base, yet it is refused: lying in the folder is not enough for a
    // document asset.
    EXPECT_EQ(r.resolve("/docasset/a.md"), std::nullopt);
    EXPECT_EQ(r.resolve("/docasset/../outside.png"), std::nullopt);
}

TEST(EditorResourceResolver, ContentTypes) {
    // Case is ignored, and an extension outside the table falls back to the general binary type,
    // even the familiar htm and txt.
    const std::pair<const char*, const char*> cases[] = {
        {"html", "text/html"},
        {"HTML", "text/html"},
        {"mjs", "text/javascript"},
        {"woff2", "font/woff2"},
        {"map", "application/json"},
        {"htm", "application/octet-stream"},
        {"txt", "application/octet-stream"},
        {"", "application/octet-stream"},
        {"m4v", "video/mp4"},
    };
    for (const auto& [ext, type] : cases) EXPECT_EQ(EditorResourceResolver::mime(ext), type) << ext;
}

}  // namespace
}  // namespace tarnwick
