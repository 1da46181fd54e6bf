/*
 * Checks how a path is sorted into code, image or neither by its name alone, and whether a file
 * can be edited as text by its size and bytes on disk. The name tests need no real files, while
 * the text tests write theirs to a temporary folder. The last test covers the message keys for
 * load errors and the conversion of colours to hex.
 */
#include "Tarnwick/Core/Editor/EditorFileClassification.h"

#include <gtest/gtest.h>

#include "Support/TempFolder.h"

namespace tarnwick {
namespace {

TEST(EditorFileClassification, CodeLikeAndImageNames) {
    struct Case {
        const char* path;
        bool codeLike;
        bool image;
    };
    // Case is ignored in extensions, and some names count as a whole: Makefile is code, but
    // Makefile.txt goes by its extension. An SVG is neither code nor image here.
    const Case cases[] = {
        {"/p/Main.JS", true, false},         {"/p/notes.txt", false, false},    {"/p/Makefile", true, false},
        {"/p/Dockerfile", true, false},      {"/p/.env", true, false},          {"/p/.", false, false},
        {"/p/archive.tar.gz", false, false}, {"/p/Makefile.txt", false, false}, {"/p/logo.svg", false, false},
        {"/p/README.md", true, false},       {"/p/a.PNG", false, true},         {"/p/icon.icns", false, true},
        {"/p/.gitignore", true, false},      {"/p/LICENSE", false, false},      {"/p/x.Tiff", false, true},
    };
    // The sizes are fixed on purpose, so adding or removing an extension means changing these
    // numbers too.
    EXPECT_EQ(EditorFileClassification::codeExtensions().size(), 79u);
    EXPECT_EQ(EditorFileClassification::imageExtensions().size(), 12u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(EditorFileClassification::isCodeLikeFile(c.path), c.codeLike);
        EXPECT_EQ(EditorFileClassification::isImageFile(c.path), c.image);
    }
}

TEST(EditorFileClassification, EditableText) {
    test::TempFolder dir;
    // The limit itself is still allowed and one byte more is not.
    dir.write("limit.txt", std::string(maxDocumentBytes, 'a'));
    dir.write("over.txt", std::string(maxDocumentBytes + 1, 'a'));
    dir.write("bom.txt", "\xEF\xBB\xBFok");
    // The bytes FF and FE never occur in UTF-8, whereas the byte order mark in bom.txt is valid.
    dir.write("bad.txt", "\xFF\xFE");
    dir.mkdir("folder");
    const std::pair<const char*, bool> cases[] = {{"limit.txt", true}, {"over.txt", false}, {"bom.txt", true},
                                                  {"bad.txt", false},  {"folder", false},   {"missing", false}};
    for (const auto& [name, editable] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(EditorFileClassification::isEditableTextFile(dir / name), editable);
    }
}

TEST(EditorFileClassification, LoadErrorKeysAndColours) {
    using K = LoadError::Kind;
    EXPECT_STREQ(EditorFileClassification::loadErrorKey(LoadError{.kind = K::tooLarge, .bytes = 9}), "editor.tooLarge");
    EXPECT_STREQ(EditorFileClassification::loadErrorKey(LoadError{.kind = K::notUTF8}), "editor.notUTF8");
    EXPECT_STREQ(EditorFileClassification::loadErrorKey(LoadError{.kind = K::unreadable}), "editor.unreadable");
    // With no error recorded the general key is used, so there is always something to show.
    EXPECT_STREQ(EditorFileClassification::loadErrorKey(std::nullopt), "editor.unreadable");
    EXPECT_EQ(EditorFileClassification::hexString(1, 1, 1), "#ffffff");
    // Each channel runs from 0 to 1 and is scaled by 255: 30 becomes 1e and 32 becomes 20.
    EXPECT_EQ(EditorFileClassification::hexString(30 / 255.0, 30 / 255.0, 32 / 255.0), "#1e1e20");
}

}  // namespace
}  // namespace tarnwick
