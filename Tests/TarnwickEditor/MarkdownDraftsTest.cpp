/*
 * Tests unsaved Markdown drafts, each kept as a text file plus a JSON sidecar that records when,
 * why and for which document it was saved. Every test points the data folder at a temporary one
 * before touching drafts, and some write the files directly to create ages or damage that a normal
 * save would not produce. The checks cover identifiers, permissions, clean-up of old drafts and
 * entries that are not ordinary readable files.
 */
#include "Tarnwick/Core/Editor/MarkdownDrafts.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Support/PlantedFiles.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

namespace tarnwick {
namespace {

using test::ScopedEnv;
using test::TempFolder;

// Member order matters: the variable is set from data.path(), so data must be constructed first,
// and it is destroyed last.
struct DraftsFolder {
    TempFolder data;
    ScopedEnv env{"XDG_DATA_HOME", data.path()};
    std::string folder() const { return MarkdownDrafts::folder(); }
    std::string read(const std::string& name) const { return data.read("tarnwick/markdown-drafts/" + name); }
    // Bypasses save, so a test can choose the timestamp or write broken JSON.
    void writeSidecar(const std::string& id, const std::string& json) const {
        data.write("tarnwick/markdown-drafts/" + id + ".md", "text");
        data.write("tarnwick/markdown-drafts/" + id + ".json", json);
    }
    bool has(const std::string& name) const { return ::access((folder() + "/" + name).c_str(), F_OK) == 0; }
};

const std::string uuid = "0A1B2C3D-4E5F-6789-ABCD-EF0123456789";

TEST(MarkdownDrafts, IdentifierRule) {
    struct Case {
        std::string id;
        bool valid;
    };
    // Valid identifiers have 8 to 64 characters, each a hexadecimal digit of either case or a
    // hyphen. That leaves no room for slashes or dots, so an identifier cannot name a file
    // elsewhere.
    const Case cases[] = {
        {uuid, true},
        {"--------", true},
        {"abcdef1", false},  // 7
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {"abcdef12/x", false},
        {"../abcdef12", false},
        {"abcdef12.md", false},
        {"ghijklmn", false},
    };
    DraftsFolder f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(MarkdownDrafts::isValidID(c.id), c.valid);
        // Save and remove are called for invalid identifiers too: save must store nothing that can
        // be loaded, and neither may fail loudly.
        MarkdownDrafts::save(c.id, "t", std::nullopt, "hotexit");
        EXPECT_EQ(MarkdownDrafts::loadContent(c.id).has_value(), c.valid);
        EXPECT_EQ(MarkdownDrafts::fileURL(c.id).has_value(), c.valid);
        MarkdownDrafts::remove(c.id);
        EXPECT_FALSE(MarkdownDrafts::loadContent(c.id));
    }
}

TEST(MarkdownDrafts, SaveWritesPrivateTextAndSidecar) {
    DraftsFolder f;
    MarkdownDrafts::save(uuid, "unsaved ü", std::nullopt, "untitled");
    EXPECT_EQ(MarkdownDrafts::loadContent(uuid), "unsaved ü");
    const auto sidecarText = f.read(uuid + ".json");
    // Without an original path the key is left out altogether, not written as null.
    EXPECT_EQ(sidecarText.find("originalPath"), std::string::npos) << sidecarText;
    EXPECT_EQ(sidecarText.rfind("{\"updatedAt\":", 0), 0u) << sidecarText;
    const auto sidecar = MarkdownDrafts::loadSidecar(uuid);
    ASSERT_TRUE(sidecar);
    EXPECT_FALSE(sidecar->originalPath);
    EXPECT_EQ(sidecar->reason, "untitled");
    // Five seconds of slack allow for the time between saving and checking.
    EXPECT_NEAR(sidecar->updatedAt, MarkdownDrafts::nowReferenceSeconds(), 5);

    // Saving again under the same identifier replaces the text and the sidecar.
    MarkdownDrafts::save(uuid, "v2", "/p/a.md", "emergency");
    EXPECT_EQ(MarkdownDrafts::loadSidecar(uuid)->originalPath, "/p/a.md");
    struct stat st {};
    ASSERT_EQ(::stat((f.folder() + "/" + uuid + ".md").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(f.folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A lone E9 byte is é in Latin-1 but an incomplete sequence in UTF-8. Removal must still work
    // on text that cannot be loaded.
    f.data.write("tarnwick/markdown-drafts/" + uuid + ".md", "caf\xE9");
    EXPECT_FALSE(MarkdownDrafts::loadContent(uuid)) << "not UTF-8";
    MarkdownDrafts::remove(uuid);
    EXPECT_FALSE(f.has(uuid + ".md"));
    EXPECT_FALSE(f.has(uuid + ".json"));
}

TEST(MarkdownDrafts, CollectOrphansRemovesOnlyOldUnreferencedReadableDrafts) {
    DraftsFolder f;
    const double day = 86400;
    const double now = MarkdownDrafts::nowReferenceSeconds();
    // Turns an age in days into a timestamp: 31 days is 2,678,400 seconds before now. The cases at
    // 29 and 31 days bracket the age limit.
    auto sidecar = [&](double ageDays) {
        return "{\"updatedAt\":" + std::to_string(now - ageDays * day) + ",\"reason\":\"hotexit\"}";
    };
    f.writeSidecar("aaaaaaaa", sidecar(31));          // old, unreferenced: goes
    f.writeSidecar("bbbbbbbb", sidecar(29));          // young: stays
    f.writeSidecar("cccccccc", sidecar(90));          // referenced: stays
    f.writeSidecar("dddddddd", "{not json");          // damaged sidecar: stays
    f.writeSidecar("eeeeeeee", "{\"updatedAt\":1}");  // no reason: stays
    // With no sidecar there is no age to judge by, so the text is kept.
    f.data.write("tarnwick/markdown-drafts/ffffffff.md", "no sidecar");
    MarkdownDrafts::collectOrphans({"cccccccc"});
    EXPECT_FALSE(f.has("aaaaaaaa.md"));
    EXPECT_FALSE(f.has("aaaaaaaa.json"));
    for (const char* kept : {"bbbbbbbb.md", "cccccccc.md", "dddddddd.json", "eeeeeeee.json", "ffffffff.md"})
        EXPECT_TRUE(f.has(kept)) << kept;
}

TEST(MarkdownDrafts, CollectWithoutFolderDoesNothing) {
    DraftsFolder f;
    MarkdownDrafts::collectOrphans({});
    // An empty name asks about the drafts folder itself, which collecting must not create.
    EXPECT_FALSE(f.has(""));
}

// A draft or sidecar that is a pipe, a device link, a folder or oversize is
// no draft: it loads as none and a save leaves what is not a file in place.
TEST(MarkdownDrafts, WhatCannotBeReadWholeLoadsAsNoneAndIsLeftInPlace) {
    for (const auto& c : test::plantedKinds) {
        SCOPED_TRACE(c.name);
        DraftsFolder f;
        // The sizes are one byte over 64 MiB for the text and one byte over 64 KiB for the
        // sidecar.
        test::plant(f.folder() + "/" + uuid + ".md", c.kind, 64 * 1024 * 1024 + 1);
        test::plant(f.folder() + "/" + uuid + ".json", c.kind, 64 * 1024 + 1);
        // Taken before the save, so a replacement under the same name would be noticed.
        const auto before = test::identityOf(f.folder() + "/" + uuid + ".md");
        EXPECT_FALSE(MarkdownDrafts::loadContent(uuid));
        EXPECT_FALSE(MarkdownDrafts::loadSidecar(uuid));
        MarkdownDrafts::save(uuid, "new", std::nullopt, "hotexit");
        if (c.kind != test::Planted::oversize) {
            EXPECT_EQ(test::identityOf(f.folder() + "/" + uuid + ".md"), before);
        } else {
            // An oversize draft is still a regular file, so the save may replace it and the new
            // text loads.
            EXPECT_EQ(MarkdownDrafts::loadContent(uuid), "new");
        }
    }
}

}  // namespace
}  // namespace tarnwick
