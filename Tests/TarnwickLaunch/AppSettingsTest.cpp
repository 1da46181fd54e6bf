#include "Tarnwick/Core/Settings/AppSettings.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QSettings>

#include <filesystem>
#include <string>
#include <vector>

#include "Support/PlantedFiles.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

namespace tarnwick {
namespace {

class AppSettingsTest : public testing::Test {
protected:
    // Qt reuses a settings file's parse while its size and modification time
    // (in milliseconds) are unchanged, so rewrites within a millisecond, like
    // "=0" then "=1", would read the old value: each store moves the time on.
    void store(const std::string& iniBody) {
        dir.write("tarnwick/tarnwick.conf", "[General]\n" + iniBody);
        const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000 + ++stores * 10, 0}};
        ::utimensat(AT_FDCWD, (dir / "tarnwick/tarnwick.conf").c_str(), times, 0);
    }
    long stores = 0;
    test::TempFolder dir;
    test::ScopedEnv config{"XDG_CONFIG_HOME", dir.path()};
    test::ScopedEnv renderer{"TARNWICK_RENDERER", std::nullopt};
};

TEST_F(AppSettingsTest, AFreshUserGetsTheDefaults) {
    EXPECT_TRUE(AppSettings::ghostEnabled());
    EXPECT_TRUE(AppSettings::restoreTabs());
    EXPECT_TRUE(AppSettings::sessionKeeper());
    EXPECT_FALSE(AppSettings::cloudSuggestEnabled());
    EXPECT_FALSE(AppSettings::remoteEnabled());
    EXPECT_FALSE(AppSettings::webhookEnabled());
    EXPECT_FALSE(AppSettings::debugLog());
    EXPECT_EQ(AppSettings::renderer(), panes::RendererSetting::automatic);
    EXPECT_EQ(AppSettings::terminalCursorStyle(), ansiloom::CursorStyle::blinkBar);
    EXPECT_EQ(AppSettings::aiInvokeTrigger(), "#");
    // Reading creates the folder private, but no file.
    struct stat st {};
    ASSERT_EQ(::stat((dir / "tarnwick").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_NE(::access(AppSettings::filePath().c_str(), F_OK), 0);
}

TEST_F(AppSettingsTest, OnlyBooleanTextIsABoolean) {
    struct Case {
        const char* stored;
        bool expected;  // read of "ghostEnabled" (default true)
    };
    const Case cases[] = {
        {"false", false}, {"true", true}, {"0", false}, {"1", true},
        {"NO", true},     {"no", true},   {"2", true},  {"\"\"", true}, {"False", true}, {"a, b", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        store(std::string("ghostEnabled=") + c.stored + "\n");
        EXPECT_EQ(AppSettings::ghostEnabled(), c.expected);
    }
    // And for a setting whose default is false.
    store("remoteEnabled=maybe\n");
    EXPECT_FALSE(AppSettings::remoteEnabled());
    store("remoteEnabled=1\n");
    EXPECT_TRUE(AppSettings::remoteEnabled());
}

TEST_F(AppSettingsTest, WrittenBoolsReadBack) {
    AppSettings::writeBool("restoreTabs", false);
    EXPECT_FALSE(AppSettings::restoreTabs());
    AppSettings::remove("restoreTabs");
    EXPECT_TRUE(AppSettings::restoreTabs());
}

// The window thread keeps its store open between reads: the file's changes
// must show whoever makes them, and its removal too.
TEST_F(AppSettingsTest, ReadsFollowTheFileWhoeverChangesIt) {
    EXPECT_TRUE(AppSettings::ghostEnabled());
    store("ghostEnabled=false\n");
    EXPECT_FALSE(AppSettings::ghostEnabled());
    AppSettings::writeBool("ghostEnabled", true);
    EXPECT_TRUE(AppSettings::ghostEnabled());
    store("ghostEnabled=0\naiInvokeTrigger=%\n");
    EXPECT_FALSE(AppSettings::ghostEnabled());
    EXPECT_EQ(AppSettings::aiInvokeTrigger(), "%");
    std::filesystem::remove(dir / "tarnwick/tarnwick.conf");
    EXPECT_TRUE(AppSettings::ghostEnabled());
    EXPECT_EQ(AppSettings::aiInvokeTrigger(), "#");
    // Written here while missing, then removed by somebody else.
    AppSettings::writeBool("ghostEnabled", false);
    std::filesystem::remove(dir / "tarnwick/tarnwick.conf");
    EXPECT_TRUE(AppSettings::ghostEnabled());
}

// Changes that leave the old file's status alone: the file replaced by a
// rename, and the whole folder swapped for another.
TEST_F(AppSettingsTest, AReplacedFileOrFolderShowsAtTheNextRead) {
    const auto timed = [&](const std::string& relative, const std::string& body) {
        const std::string path = dir.write(relative, "[General]\n" + body);
        const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000 + ++stores * 10, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        return path;
    };
    store("aiInvokeTrigger=a\n");
    ASSERT_EQ(AppSettings::aiInvokeTrigger(), "a");
    // Written aside and renamed over it, as editors and Qt itself save.
    std::filesystem::rename(timed("tarnwick/tarnwick.conf.new", "aiInvokeTrigger=b\n"), dir / "tarnwick/tarnwick.conf");
    EXPECT_EQ(AppSettings::aiInvokeTrigger(), "b");
    std::filesystem::rename(dir / "tarnwick", dir / "tarnwick.old");
    timed("tarnwick/tarnwick.conf", "aiInvokeTrigger=c\n");
    ::chmod((dir / "tarnwick").c_str(), 0700);
    EXPECT_EQ(AppSettings::aiInvokeTrigger(), "c");
    // The new folder is the one followed from then on.
    store("aiInvokeTrigger=d\n");
    EXPECT_EQ(AppSettings::aiInvokeTrigger(), "d");
}

TEST_F(AppSettingsTest, TriggerIsOneTrimmedCharacter) {
    AppSettings::setAiInvokeTrigger("  ");
    EXPECT_EQ(AppSettings::aiInvokeTrigger(), "#");
    AppSettings::setAiInvokeTrigger("!?");
    EXPECT_EQ(AppSettings::aiInvokeTrigger(), "!");
    AppSettings::setAiInvokeTrigger("  ");
    EXPECT_EQ(AppSettings::aiInvokeTrigger(), "#");
    AppSettings::setAiInvokeTrigger("\te\xcc\x81x");  // e + combining acute is one character
    EXPECT_EQ(AppSettings::aiInvokeTrigger(), "e\xcc\x81");
    // The getter does not trim.
    store("aiInvokeTrigger=\" x\"\n");
    EXPECT_EQ(AppSettings::aiInvokeTrigger(), " ");
}

TEST_F(AppSettingsTest, RendererFollowsTheEnvironmentFirst) {
    using panes::RendererSetting;
    struct Stored {
        const char* given;
        const char* stored;
    };
    for (const Stored& c : {Stored{"metal", "cpu"}, Stored{"", "cpu"}, Stored{"GPU", "cpu"}, Stored{"cpu", "cpu"},
                            Stored{"gpu", "gpu"}, Stored{"auto", "auto"}}) {
        SCOPED_TRACE(c.given);
        AppSettings::setRenderer(c.given);
        EXPECT_EQ(AppSettings::readString("renderer"), c.stored);
    }
    struct Case {
        std::optional<const char*> env;
        const char* ini;
        RendererSetting expected;
    };
    const Case cases[] = {
        {std::nullopt, "", RendererSetting::automatic},
        {std::nullopt, "renderer=gpu\n", RendererSetting::gpu},
        {std::nullopt, "renderer=auto\n", RendererSetting::automatic},
        {std::nullopt, "renderer=cpu\n", RendererSetting::cpu},
        {std::nullopt, "renderer=GPU\n", RendererSetting::cpu},
        // The variable, when present, decides; empty means the CPU.
        {"cpu", "renderer=gpu\n", RendererSetting::cpu},
        {"gpu", "renderer=cpu\n", RendererSetting::gpu},
        {"auto", "renderer=cpu\n", RendererSetting::automatic},
        {"", "renderer=gpu\n", RendererSetting::cpu},
        {"", "", RendererSetting::cpu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.env.value_or("(unset)")) + " / " + c.ini);
        store(c.ini);
        test::ScopedEnv env("TARNWICK_RENDERER", c.env ? std::optional<std::string>(*c.env) : std::nullopt);
        EXPECT_EQ(AppSettings::renderer(), c.expected);
    }
}

TEST_F(AppSettingsTest, CursorStyleFromShapeAndBlink) {
    using ansiloom::CursorStyle;
    struct Case {
        const char* ini;
        CursorStyle expected;
    };
    const Case cases[] = {
        {"cursorShape=underline\n", CursorStyle::blinkUnderline},
        {"cursorShape=underline\ncursorBlink=false\n", CursorStyle::steadyUnderline},
        {"cursorShape=block\n", CursorStyle::blinkBlock},
        {"cursorShape=block\ncursorBlink=0\n", CursorStyle::steadyBlock},
        {"cursorShape=beam\ncursorBlink=false\n", CursorStyle::steadyBar},
        {"cursorShape=bar\n", CursorStyle::blinkBar},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        store(c.ini);
        EXPECT_EQ(AppSettings::terminalCursorStyle(), c.expected);
    }
}

TEST_F(AppSettingsTest, ASymlinkedFolderIsNotReadOrWritten) {
    test::TempFolder elsewhere;
    elsewhere.write("tarnwick.conf", "[General]\nghostEnabled=false\n");
    test::TempFolder configHome;
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), (configHome / "tarnwick").c_str()), 0);
    test::ScopedEnv env("XDG_CONFIG_HOME", configHome.path());
    EXPECT_TRUE(AppSettings::ghostEnabled());
    AppSettings::writeBool("restoreTabs", false);
    EXPECT_EQ(elsewhere.read("tarnwick.conf"), "[General]\nghostEnabled=false\n");
}

// A settings file of random bytes used to be parsed into nonsense and
// rewritten at the next save: its bytes are kept aside first.
TEST(AppSettingsFileTest, AFileThatIsNotTextIsKeptAsideBeforeARewrite) {
    struct Case {
        const char* name;
        std::string bytes;
        bool keptAside;
    };
    std::string random(4096, '\0');
    unsigned state = 12345;
    for (char& b : random) b = static_cast<char>((state = state * 1103515245u + 12345u) >> 16);
    const Case cases[] = {
        {"random bytes", random, true},
        {"text with a NUL", std::string("[General]\nghostEnabled=false\n\0\n", 31), true},
        {"settings text", "[General]\nghostEnabled=false\n", false},
        {"UTF-8 text", "[General]\nfontName=\xe6\x98\x8e\xe6\x9c\x9d\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder home;
        test::ScopedEnv env("XDG_CONFIG_HOME", home.path());
        home.write("tarnwick/tarnwick.conf", c.bytes, 0600);
        (void)AppSettings::ghostEnabled();
        AppSettings::writeBool("restoreTabs", false);
        std::vector<std::string> aside;
        for (const auto& entry : std::filesystem::directory_iterator(home / "tarnwick"))
            if (entry.path().filename().string().starts_with("tarnwick.conf.damaged-")) aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), c.keptAside ? 1u : 0u);
        if (c.keptAside) {
            EXPECT_EQ(home.read("tarnwick/" + std::filesystem::path(aside[0]).filename().string()), c.bytes);
            EXPECT_TRUE(AppSettings::ghostEnabled()) << "the damaged file's content was used";
        }
        EXPECT_FALSE(AppSettings::restoreTabs()) << "the new setting was not saved";
    }
}

// A named pipe in the file's place hung the launch (moving a damaged file
// aside opened it blocking, and QSettings would too); a link to /dev/zero
// could be read without end. Such a file reads as absent, takes no writes
// and stays where it is, not moved aside.
TEST(AppSettingsFileTest, AFileThatIsNotARegularFileOrTooLargeReadsAsAbsentAndIsLeftAlone) {
    for (const auto& c : test::plantedKinds) {
        SCOPED_TRACE(c.name);
        test::TempFolder home;
        test::ScopedEnv env("XDG_CONFIG_HOME", home.path());
        const std::string file = home / "tarnwick/tarnwick.conf";
        test::plant(file, c.kind, 64 * 1024 * 1024 + 1);
        const auto before = test::identityOf(file);
        EXPECT_FALSE(AppSettings::cloudSuggestEnabled());
        EXPECT_TRUE(AppSettings::restoreTabs());
        EXPECT_EQ(AppSettings::openStore(), nullptr);
        AppSettings::writeBool("restoreTabs", false);
        AppSettings::writeMany({{"fontName", "Mono"}});
        EXPECT_TRUE(AppSettings::restoreTabs()) << "a write went somewhere";
        EXPECT_EQ(test::identityOf(file), before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / "tarnwick"), {}), 1)
            << "something was put beside it";
    }
}

// The window thread's store follows the file: one turned into a pipe while
// the application runs is not read either.
TEST_F(AppSettingsTest, AFileReplacedByANamedPipeReadsAsAbsent) {
    store("ghostEnabled=false\n");
    EXPECT_FALSE(AppSettings::ghostEnabled());
    ASSERT_EQ(::unlink((dir / "tarnwick/tarnwick.conf").c_str()), 0);
    test::plant(dir / "tarnwick/tarnwick.conf", test::Planted::namedPipe, 0);
    EXPECT_TRUE(AppSettings::ghostEnabled());
    // And a file back in its place is read again.
    ASSERT_EQ(::unlink((dir / "tarnwick/tarnwick.conf").c_str()), 0);
    store("ghostEnabled=false\n");
    EXPECT_FALSE(AppSettings::ghostEnabled());
}

}  // namespace
}  // namespace tarnwick
