#include "Tarnwick/Core/Cloud/Keychain.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Support/PlantedFiles.h"
#include "Support/TempFolder.h"

namespace tarnwick {
namespace {

TEST(FileKeychainTest, StoresTextsByKey) {
    test::TempFolder folder;
    FileKeychainBackend store(folder / "data/keychain.json");
    EXPECT_EQ(store.get("cloudToken"), std::nullopt);
    store.remove("cloudToken");  // removing what was never stored changes nothing
    EXPECT_EQ(store.get("cloudToken"), std::nullopt);

    struct Case {
        const char* name;
        std::string value;
    };
    for (const Case& c : {Case{"empty", ""}, Case{"accented", "é@x"}, Case{"quotes", "a\"b\\c\n"}}) {
        SCOPED_TRACE(c.name);
        store.set("cloudEmail", c.value);
        EXPECT_EQ(store.get("cloudEmail"), c.value);
    }
    store.set("cloudToken", "one");
    store.set("cloudToken", "two");
    store.set("cloudDeviceID", "ID");
    EXPECT_EQ(store.get("cloudToken"), "two");
    store.remove("cloudToken");
    EXPECT_EQ(store.get("cloudToken"), std::nullopt);
    EXPECT_EQ(store.get("cloudDeviceID"), "ID");

    struct stat st {};
    ASSERT_EQ(::stat(store.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((folder / "data").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(FileKeychainTest, ALinkInThePlaceOfTheFileIsNeitherReadNorWrittenThrough) {
    test::TempFolder folder;
    folder.mkdir("data");
    const std::string target = folder.write("elsewhere.json", R"({"cloudToken":"planted"})");
    ASSERT_EQ(::symlink(target.c_str(), (folder / "data/keychain.json").c_str()), 0);
    FileKeychainBackend store(folder / "data/keychain.json");
    EXPECT_EQ(store.get("cloudToken"), std::nullopt);
    store.set("cloudToken", "secret");
    EXPECT_EQ(folder.read("elsewhere.json"), R"({"cloudToken":"planted"})");
    EXPECT_EQ(store.get("cloudToken"), "secret");
}

TEST(FileKeychainTest, BadFilesReadAsMissing) {
    struct Case {
        const char* name;
        std::string content;
    };
    for (const Case& c : {Case{"not json", "{oops"}, Case{"array", "[1]"}, Case{"number value", R"({"k":1})"},
                          Case{"not utf-8", "{\"k\":\"\xff\"}"}}) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        folder.mkdir("data");
        const std::string path = folder.write("data/keychain.json", c.content, 0600);
        FileKeychainBackend store(path);
        EXPECT_EQ(store.get("k"), std::nullopt);
        // A write still works and keeps nothing of the bad file.
        store.set("other", "v");
        EXPECT_EQ(store.get("other"), "v");
    }
}

// A pipe in the file's place would hang the blocking open; a folder, a
// device link or a file past the bound is not one to rewrite with a single
// new item either. All read as nothing and stay as they are.
TEST(FileKeychainTest, WhatCannotBeReadWholeReadsAsNothingAndTakesNoWrite) {
    for (const auto& c : test::plantedKinds) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const std::string path = folder / "data/keychain.json";
        test::plant(path, c.kind, FileKeychainBackend::maxFileBytes + 1);
        const auto before = test::identityOf(path);
        FileKeychainBackend store(path);
        EXPECT_EQ(store.get("cloudToken"), std::nullopt);
        store.set("cloudToken", "secret");
        store.remove("cloudToken");
        EXPECT_EQ(test::identityOf(path), before);
        EXPECT_EQ(store.get("cloudToken"), std::nullopt);
    }
}

TEST(KeychainTest, AMissingValueRemovesAndBadTextIsNotStored) {
    test::TempFolder folder;
    Keychain::useBackend(std::make_unique<FileKeychainBackend>(folder / "keychain.json"), "file");
    Keychain::set("cloudTier", std::string("pro"));
    Keychain::set("cloudTier", std::nullopt);
    EXPECT_EQ(Keychain::get("cloudTier"), std::nullopt);
    Keychain::set("cloudTier", std::string("\xc3"));
    EXPECT_EQ(Keychain::get("cloudTier"), std::nullopt);
    Keychain::useBackend(nullptr, "");
}

}  // namespace
}  // namespace tarnwick
