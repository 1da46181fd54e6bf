/*
 * Checks how attachments get a free name, a percent-encoded link and the Markdown that embeds
 * them, then stores pasted bytes and picked files beside real documents. Both ways of storing put
 * the file in an assets folder next to the document and return a relative link, or no link on
 * failure. Names already taken get a numbered suffix, so existing files are not overwritten.
 */
#include "Tarnwick/Core/Editor/MarkdownAttachments.h"

#include <sys/stat.h>

#include <vector>

#include <gtest/gtest.h>

#include "Support/TempFolder.h"

namespace tarnwick {
namespace {

using test::TempFolder;

TEST(MarkdownAttachments, StoredNamesSkipEveryTakenCandidate) {
    struct Case {
        const char* name;
        std::vector<const char*> taken;
        const char* expected;
    };
    // Numbering starts at 2 and goes before the last extension only, so archive.tar.gz becomes
    // archive.tar-2.gz. With photo.png and photo-2.png both taken, the next free name is
    // photo-3.png.
    const Case cases[] = {
        {"photo.png", {}, "photo.png"},
        {"photo.png", {"photo.png", "photo-2.png"}, "photo-3.png"},
        {"shot", {"shot"}, "shot-2"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar-2.gz"},
        {".hidden", {".hidden"}, ".hidden-2"},  // a leading dot is no extension
        {"a b.png", {}, "a b.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps one case's files from counting as taken in the next.
        TempFolder folder;
        for (const char* t : c.taken) folder.write(t, "x");
        EXPECT_EQ(MarkdownAttachments::uniqueName(folder.path(), c.name), c.expected);
    }
}

TEST(MarkdownAttachments, PastedNamesAndLinks) {
    EXPECT_EQ(MarkdownAttachments::pastedName(".hidden"), "pasted.png");
    EXPECT_EQ(MarkdownAttachments::pastedName(""), "pasted.png");
    EXPECT_EQ(MarkdownAttachments::pastedName("dir/"), "pasted.png");
    // Only the last path component survives, so a pasted name cannot steer the write into another
    // folder. When that component is empty or starts with a dot, as above, the fallback name is
    // used.
    EXPECT_EQ(MarkdownAttachments::pastedName("../../etc/shot.png"), "shot.png");
    EXPECT_EQ(MarkdownAttachments::encodeLink("assets/a b.png"), "assets/a%20b.png");
    // Non-ASCII characters are encoded byte by byte from UTF-8. A raw # or ? would start a
    // fragment or query and cut the file name short; slashes stay as separators.
    EXPECT_EQ(MarkdownAttachments::encodeLink("assets/写真#1?.png"), "assets/%E5%86%99%E7%9C%9F%231%3F.png");
    EXPECT_EQ(MarkdownAttachments::encodeLink("/abs/x(1).png"), "/abs/x(1).png");
}

TEST(MarkdownAttachments, MarkdownPerKind) {
    struct Case {
        const char* kind;
        const char* expected;
    };
    // The image text drops the extension while link labels keep it, and an unknown kind is treated
    // like a file. The video element is set off by newlines on both sides.
    const Case cases[] = {
        {"image", "![photo](assets/photo-3.png)"},
        {"video", "\n<video controls src=\"assets/photo-3.png\"></video>\n"},
        {"file", "[photo.png](assets/photo-3.png)"},
        {"other", "[photo.png](assets/photo-3.png)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(MarkdownAttachments::markdownFor(c.kind, "photo.png", "assets/photo-3.png"), c.expected);
    }
}

TEST(MarkdownAttachments, PastedBytesGoBesideTheDocumentUnderFreshNames) {
    TempFolder folder;
    const std::string doc = folder.write("notes/notes.md", "# n\n");
    const std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G'};
    const auto first = MarkdownAttachments::storePasted(doc, "image.png", png);
    const auto second = MarkdownAttachments::storePasted(doc, "image.png", png);
    // Both links must be present before they are dereferenced below.
    ASSERT_TRUE(first.link && second.link);
    EXPECT_EQ(*first.link, "assets/image.png");
    EXPECT_EQ(*second.link, "assets/image-2.png");
    EXPECT_EQ(folder.read("notes/assets/image-2.png"), std::string("\x89PNG"));
}

TEST(MarkdownAttachments, PickedFilesAreCopiedAndFailuresSaySo) {
    TempFolder folder;
    const std::string doc = folder.write("notes.md", "x");
    const std::string source = folder.write("elsewhere/clip one.mov", "movie");
    folder.write("assets/clip one.mov", "old");
    const auto copied = MarkdownAttachments::copyPicked(doc, source);
    ASSERT_TRUE(copied.link);
    // Only the link is encoded; the file on disk keeps its space. The suffix appears because the
    // old clip already holds the name.
    EXPECT_EQ(*copied.link, "assets/clip%20one-2.mov");
    EXPECT_EQ(folder.read("assets/clip one-2.mov"), "movie");
    const auto missing = MarkdownAttachments::copyPicked(doc, folder / "nothing.png");
    EXPECT_FALSE(missing.link);
    EXPECT_FALSE(missing.error.empty());
    // The assets name is a file, not a folder: the write reports it.
    const std::string other = folder.write("b/doc.md", "x");
    folder.write("b/assets", "a file");
    EXPECT_FALSE(MarkdownAttachments::storePasted(other, "p.png", std::vector<std::uint8_t>{1}).link);
}

}  // namespace
}  // namespace tarnwick
