/*
 * Checks the keeper's records in both directions: encoding against fixed JSON text, decoding
 * against tables of accepted and refused input, and the meta file through the disk. The decode
 * tables for the message records go through runDecodeCases, while encoded() supplies real encoder
 * output where a test needs it. Encoding is compared as exact text, so key order and number format
 * are part of what is pinned. Dates cross JSON as fractional seconds counted from 2001, so tests
 * that start from arbitrary instants compare them within a tolerance instead of exactly.
 */
#include "TarnwickKeeperProto/KeeperMessages.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include "Support/PlantedFiles.h"
#include "Support/TempFolder.h"
#include "TarnwickKeeperProto/MetaFile.h"
#include "TestSupport.h"

using namespace tarnwick::keeperproto;
using namespace std::chrono;

namespace {

// Returns plain text so that it can be called inside table initialisers. It uses EXPECT because
// ASSERT needs a function returning void; after a failed encoding the failure is recorded and the
// test continues with an empty string.
template <typename Record>
std::string encoded(const Record& r) {
    auto text = encodeRecord(r);
    EXPECT_TRUE(text) << text.error().detail;
    return text ? *text : std::string();
}

template <typename Record>
struct DecodeCase {
    const char* name;
    std::string json;
    std::optional<Record> expected;  // none: must not decode
};

// Callers must name Record, as in runDecodeCases<Size>, because it cannot be deduced from nested
// braces. A wrong accept or refuse ends the run at that row and leaves later rows unchecked; a
// wrong field value is recorded and the loop goes on.
template <typename Record>
void runDecodeCases(std::initializer_list<DecodeCase<Record>> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = decodeRecord<Record>(c.json);
        // This has to stop the function on a mismatch: once it passes, a decoded value implies an
        // expected one, so *c.expected below is never read while empty.
        ASSERT_EQ(got.hasValue(), c.expected.has_value()) << (got ? "" : got.error().detail);
        if (got) {
            EXPECT_EQ(*got, *c.expected);
        }
    }
}

// Returned by value, so a test can change its copy freely. The expected JSON in the encoding test
// repeats these values, and the UTF-8 test relies on all the text here being valid, so a change
// here must be carried over to both.
Spawn baseSpawn() {
    return Spawn{.v = 1, .argv = {"/bin/zsh", "-l"}, .exe = "/bin/zsh", .env = {"TERM=xterm-256color"},
                 .cwd = "/home/u", .rows = 24, .cols = 80, .xpixel = 640, .ypixel = 480};
}

// The cast drops what is finer than one clock tick. Whole seconds such as 978307200 are exact in a
// double and come through unchanged.
system_clock::time_point unixSeconds(double s) {
    return system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(s)));
}

}  // namespace

TEST(KeeperMessages, EncodingWritesRequiredKeysAndOnlyPresentOptionals) {
    Spawn withScrollback = baseSpawn();
    // An optional that is set appears at its own fixed place, which need not be the end:
    // scrollback is written before v, while resumeFrom in the attach row follows it.
    withScrollback.scrollback = 500;
    Hello hello{.v = 1, .pid = 42, .alive = true, .ringDropped = false, .produced = 10};
    Size size{.generation = 7, .repaint = true, .cols = 100, .rows = 30, .xpixel = 0, .ypixel = 0};
    // 978307200 is 2001-01-01 00:00 UTC in Unix time, so the encoder has 978307200 - 978307200 = 0
    // to write. The expected text is 0.0, which also pins that a whole number of seconds keeps its
    // fraction part.
    Meta meta{.v = 1, .pid = 5, .keeperPid = 4, .shell = "/bin/sh", .cwd0 = "/", .createdAt = unixSeconds(978307200)};
    struct Case {
        const char* name;
        std::string json;
        std::string expected;
    } cases[] = {
        {"spawn", encoded(baseSpawn()),
         R"({"v":1,"argv":["/bin/zsh","-l"],"exe":"/bin/zsh","env":["TERM=xterm-256color"],"cwd":"/home/u",)"
         R"("rows":24,"cols":80,"xpixel":640,"ypixel":480})"},
        {"spawn with scrollback", encoded(withScrollback),
         R"({"scrollback":500,"v":1,"argv":["/bin/zsh","-l"],"exe":"/bin/zsh","env":["TERM=xterm-256color"],)"
         R"("cwd":"/home/u","rows":24,"cols":80,"xpixel":640,"ypixel":480})"},
        {"attach", encoded(Attach{.v = 1}), R"({"v":1})"},
        {"attach resuming", encoded(Attach{.terminalStateVersion = 1, .v = 1, .resumeFrom = 18446744073709551615u}),
         R"({"terminalStateVersion":1,"v":1,"resumeFrom":18446744073709551615})"},
        {"hello", encoded(hello), R"({"v":1,"pid":42,"alive":true,"ringDropped":false,"produced":10})"},
        {"exited", encoded(Exited{.code = 127}), R"({"code":127})"},
        {"size", encoded(size), R"({"generation":7,"repaint":true,"cols":100,"rows":30,"xpixel":0,"ypixel":0})"},
        {"meta at the reference date", encoded(meta),
         R"({"v":1,"pid":5,"keeperPid":4,"shell":"/bin/sh","cwd0":"/","createdAt":0.0})"},
    };
    // The texts were already encoded while the table was built, so an encoder error is reported
    // before this loop, without a case name. The attach row with 18446744073709551615, the largest
    // 64-bit unsigned value, would come out changed if the number passed through a double.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.json, c.expected);
    }
}

// A folder, program or environment string that is not UTF-8 once failed the
// SPAWN (the pane fell back to a shell without a keeper) and the meta file
// (the session was refused).
TEST(KeeperMessages, TextThatIsNotUTF8TravelsExactly) {
    Spawn s = baseSpawn();
    // 0xC3 opens a two-byte sequence, but 0x28 is a plain "(" and cannot continue it.
    s.env.push_back("LANG=\xc3\x28");
    s.cwd = "/home/u/bad\xff";
    // 0xC0 0xAF is an overlong form of "/", which UTF-8 forbids. A decoder that accepted it would
    // turn two bytes into one and lose the original.
    s.argv.push_back("x\xc0\xafy");
    const std::string text = encoded(s);
    // EF BF BD is U+FFFD, the replacement character. The ordinary key stays valid UTF-8 and
    // readable, but the byte 0xFF is gone from it, so the equality below can hold only if the text
    // carries the original bytes somewhere else as well.
    EXPECT_NE(text.find("\"cwd\":\"/home/u/bad\xEF\xBF\xBD\""), std::string::npos) << text;
    auto back = decodeRecord<Spawn>(text);
    ASSERT_TRUE(back) << back.error().detail;
    EXPECT_EQ(*back, s);

    // Same rule for the meta record, with a lone continuation byte (0x80) in the middle of shell
    // and an impossible byte (0xFF) at the end of cwd0. The date is a whole second, so the records
    // can be compared exactly.
    Meta meta{.v = 1,
              .pid = 5,
              .keeperPid = 4,
              .shell = "/bin/\x80sh",
              .cwd0 = "/tmp/\xff",
              .createdAt = unixSeconds(978307200)};
    auto metaBack = decodeRecord<Meta>(encoded(meta));
    ASSERT_TRUE(metaBack);
    EXPECT_EQ(*metaBack, meta);
    // Valid UTF-8 is written as it always was.
    EXPECT_EQ(encoded(baseSpawn()).find("exactBytes"), std::string::npos);
}

TEST(KeeperMessages, HelloDecoding) {
    const Hello full{.terminalStateVersion = 1, .v = 1, .pid = 42, .alive = true, .ringDropped = true,
                     .produced = 100, .resumeApplied = 60};
    // The optionals stay unset here. The same record is expected whether their keys are absent or
    // null, so the two spellings mean the same to a reader.
    Hello minimal{.v = 1, .pid = 42, .alive = false, .ringDropped = false};
    // Decoding does not judge the version: a v of 2 comes back as 2, and code that cares about it
    // has to look at v itself.
    Hello v2 = minimal;
    v2.v = 2;
    Hello negativePid = minimal;
    negativePid.pid = -1;
    // What counts is the value, not the spelling: 3.0 is taken as the integer 3, while 1.5 is
    // refused instead of being rounded.
    Hello integralFloat = minimal;
    integralFloat.produced = 3;
    // The numeric rows sit just past the edges: 2147483648 is one more than a signed 32-bit pid
    // can hold, and 18446744073709551616 is one more than an unsigned 64-bit count can. Both must
    // be refused, not wrapped or clamped. Null is accepted for optional keys but not for a
    // required one such as ringDropped.
    runDecodeCases<Hello>({
        {"every key", R"({"terminalStateVersion":1,"v":1,"pid":42,"alive":true,"ringDropped":true,"produced":100,"resumeApplied":60})", full},
        {"keys in another order", R"({"resumeApplied":60,"produced":100,"ringDropped":true,"alive":true,"pid":42,"v":1,"terminalStateVersion":1})", full},
        {"optionals absent", R"({"v":1,"pid":42,"alive":false,"ringDropped":false})", minimal},
        {"optionals null", R"({"terminalStateVersion":null,"v":1,"pid":42,"alive":false,"ringDropped":false,"produced":null,"resumeApplied":null})", minimal},
        {"unknown keys ignored", R"({"v":1,"pid":42,"alive":false,"ringDropped":false,"extra":{"x":[1]}})", minimal},
        {"another version still decodes", R"({"v":2,"pid":42,"alive":false,"ringDropped":false})", v2},
        {"negative pid", R"({"v":1,"pid":-1,"alive":false,"ringDropped":false})", negativePid},
        {"integral float", R"({"v":1,"pid":42,"alive":false,"ringDropped":false,"produced":3.0})", integralFloat},
        {"ringDropped missing", R"({"v":1,"pid":42,"alive":false})", std::nullopt},
        {"ringDropped null", R"({"v":1,"pid":42,"alive":false,"ringDropped":null})", std::nullopt},
        {"v missing", R"({"pid":42,"alive":false,"ringDropped":false})", std::nullopt},
        {"alive as number", R"({"v":1,"pid":42,"alive":1,"ringDropped":false})", std::nullopt},
        {"pid above Int32", R"({"v":1,"pid":2147483648,"alive":false,"ringDropped":false})", std::nullopt},
        {"pid as string", R"({"v":1,"pid":"42","alive":false,"ringDropped":false})", std::nullopt},
        {"produced negative", R"({"v":1,"pid":42,"alive":false,"ringDropped":false,"produced":-1})", std::nullopt},
        {"produced fractional", R"({"v":1,"pid":42,"alive":false,"ringDropped":false,"produced":1.5})", std::nullopt},
        {"produced above UInt64", R"({"v":1,"pid":42,"alive":false,"ringDropped":false,"produced":18446744073709551616})", std::nullopt},
        {"array instead of object", R"([{"v":1}])", std::nullopt},
        {"not JSON", "v=1", std::nullopt},
        {"empty payload", "", std::nullopt},
        {"trailing garbage", R"({"v":1,"pid":42,"alive":false,"ringDropped":false}x)", std::nullopt},
    });
}

TEST(KeeperMessages, SizeDecoding) {
    Size plain{.cols = 80, .rows = 24, .xpixel = 0, .ypixel = 0};
    // cols is set to 65535, the largest 16-bit value, to show that the upper edge itself is
    // accepted; the row with 70000 is refused, where a plain narrowing would have given 4464.
    Size full{.generation = 9, .scrollback = 2000, .narrowFlags = true, .cursorStyle = "steadyBar",
              .repaint = false, .cols = 65535, .rows = 1, .xpixel = 2, .ypixel = 3};
    runDecodeCases<Size>({
        {"sizes only", R"({"cols":80,"rows":24,"xpixel":0,"ypixel":0})", plain},
        {"every key", R"({"generation":9,"scrollback":2000,"narrowFlags":true,"cursorStyle":"steadyBar","repaint":false,"cols":65535,"rows":1,"xpixel":2,"ypixel":3})", full},
        {"extra key ignored", R"({"cols":80,"rows":24,"xpixel":0,"ypixel":0,"dpi":2})", plain},
        {"generation null", R"({"generation":null,"cols":80,"rows":24,"xpixel":0,"ypixel":0})", plain},
        {"cols above UInt16", R"({"cols":70000,"rows":24,"xpixel":0,"ypixel":0})", std::nullopt},
        {"rows negative", R"({"cols":80,"rows":-1,"xpixel":0,"ypixel":0})", std::nullopt},
        {"ypixel missing", R"({"cols":80,"rows":24,"xpixel":0})", std::nullopt},
        {"cursorStyle not a string", R"({"cursorStyle":3,"cols":80,"rows":24,"xpixel":0,"ypixel":0})", std::nullopt},
        {"repaint as string", R"({"repaint":"true","cols":80,"rows":24,"xpixel":0,"ypixel":0})", std::nullopt},
    });
}

TEST(KeeperMessages, SpawnAttachAndExitedDecoding) {
    Spawn withState = baseSpawn();
    withState.terminalStateVersion = 1;
    // An optional set to false must survive as false. If the encoder left it out as if it were
    // unset, the round trip would return an empty optional and the comparison would fail.
    withState.narrowFlags = false;
    withState.cursorStyle = "blinkBlock";
    runDecodeCases<Spawn>({
        {"round trip", encoded(withState), withState},
        {"argv with a number", R"({"v":1,"argv":["a",1],"exe":"a","env":[],"cwd":"/","rows":1,"cols":1,"xpixel":0,"ypixel":0})", std::nullopt},
        {"env missing", R"({"v":1,"argv":["a"],"exe":"a","cwd":"/","rows":1,"cols":1,"xpixel":0,"ypixel":0})", std::nullopt},
        {"argv as string", R"({"v":1,"argv":"a","exe":"a","env":[],"cwd":"/","rows":1,"cols":1,"xpixel":0,"ypixel":0})", std::nullopt},
    });
    // resumeFrom is unsigned, so -5 is refused and cannot turn into a huge offset. The exit code
    // below is signed, so there -1 is an ordinary value.
    runDecodeCases<Attach>({
        {"resume", R"({"v":1,"resumeFrom":123})", Attach{.v = 1, .resumeFrom = 123}},
        {"state version null", R"({"terminalStateVersion":null,"v":1})", Attach{.v = 1}},
        {"resume negative", R"({"v":1,"resumeFrom":-5})", std::nullopt},
    });
    runDecodeCases<Exited>({
        {"signal code", R"({"code":137})", Exited{.code = 137}},
        {"negative code", R"({"code":-1})", Exited{.code = -1}},
        {"code above Int32", R"({"code":2147483648})", std::nullopt},
        {"code missing", R"({})", std::nullopt},
    });
}

TEST(KeeperMessages, MetaDatesCountSecondsFrom2001) {
    struct Case {
        const char* name;
        std::string json;
        // Unix seconds, that is createdAt plus 978307200: 700000000.25 becomes 1678307200.25, and
        // -978307200 lands on 0. Empty means the text must not decode.
        std::optional<double> unixSecondsExpected;
    } cases[] = {
        {"reference date", R"({"v":1,"pid":1,"keeperPid":2,"shell":"/bin/sh","cwd0":"/","createdAt":0})", 978307200.0},
        {"fraction", R"({"v":1,"pid":1,"keeperPid":2,"shell":"/bin/sh","cwd0":"/","createdAt":700000000.25})", 1678307200.25},
        {"before 2001", R"({"v":1,"pid":1,"keeperPid":2,"shell":"/bin/sh","cwd0":"/","createdAt":-978307200})", 0.0},
        {"date as string", R"({"v":1,"pid":1,"keeperPid":2,"shell":"/bin/sh","cwd0":"/","createdAt":"2024-01-01"})", std::nullopt},
        {"date out of the clock's range", R"({"v":1,"pid":1,"keeperPid":2,"shell":"/bin/sh","cwd0":"/","createdAt":1e300})", std::nullopt},
        {"keeperPid missing", R"({"v":1,"pid":1,"shell":"/bin/sh","cwd0":"/","createdAt":0})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto meta = decodeRecord<Meta>(c.json);
        ASSERT_EQ(meta.hasValue(), c.unixSecondsExpected.has_value());
        if (meta) {
            // The tolerance is needed because doubles near 1.7e9 are about 2.4e-7 apart and the
            // clock may round further.
            EXPECT_NEAR(duration<double>(meta->createdAt.time_since_epoch()).count(), *c.unixSecondsExpected, 1e-6);
        }
    }
}

// Found by fuzzing: re-encoding a date from the clock's far past overflowed.
TEST(KeeperMessages, EveryDateTheReaderTakesEncodesAgain) {
    // Where the clock counts nanoseconds in 64 bits it reaches about 9.22e9 seconds either side of
    // 1970. -9.97e9 from 2001 is about -8.99e9 from 1970, which fits, but moving it back to a 2001
    // base in clock ticks would need -9.97e9 seconds and overflow. The conversion to 2001
    // therefore cannot be done in the clock's own duration.
    for (double seconds : {-9.5e9, -9.97e9, -978307200.5, 0.0, 8.0e9}) {
        SCOPED_TRACE(seconds);
        // std::to_string writes plain decimals with six places, such as -978307200.500000.
        auto meta = decodeRecord<Meta>(R"({"v":1,"pid":1,"keeperPid":2,"shell":"/bin/sh","cwd0":"/","createdAt":)" +
                                       std::to_string(seconds) + "}");
        ASSERT_TRUE(meta) << meta.error().detail;
        auto again = decodeRecord<Meta>(encoded(*meta));
        ASSERT_TRUE(again) << again.error().detail;
        // Near 1e10 neighbouring doubles are about 1.9 microseconds apart, so ten microseconds
        // leaves room for several roundings.
        EXPECT_LE(std::chrono::abs(again->createdAt - meta->createdAt), microseconds(10));
    }
}

TEST(KeeperMessages, MetaFileRoundTripKeepsTheInstantToAMicrosecond) {
    tarnwick::test::TempFolder dir;
    const std::string path = dir.path() + "/0123456789abcdef.json";
    Meta meta{.v = 1, .pid = 1234, .keeperPid = 1233, .shell = "/bin/bash", .cwd0 = "/home/u/project",
              .createdAt = system_clock::now()};
    ASSERT_TRUE(writeMetaFile(path, meta));
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Compared for equality, so a missing owner bit fails as well as any access for group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto back = readMetaFile(path);
    ASSERT_TRUE(back) << back.error().detail;
    // Fields are compared one by one because createdAt goes through a double and can lose its last
    // digits: at around 8e8 seconds since 2001 the steps are about 0.12 microseconds. Comparing
    // whole records would fail now and then.
    EXPECT_EQ(back->pid, meta.pid);
    EXPECT_EQ(back->keeperPid, meta.keeperPid);
    EXPECT_EQ(back->shell, meta.shell);
    EXPECT_EQ(back->cwd0, meta.cwd0);
    EXPECT_LE(std::chrono::abs(back->createdAt - meta.createdAt), microseconds(1));
}

TEST(KeeperMessages, MetaFileReaderRefusesWhatIsNotAMetaFile) {
    tarnwick::test::TempFolder dir;
    // Writes the file and hands back its path, so the rows below create their files while the
    // table is being built.
    auto put = [&](const std::string& name, const std::string& body) {
        std::string path = dir.path() + "/" + name;
        FILE* f = std::fopen(path.c_str(), "w");
        std::fwrite(body.data(), 1, body.size(), f);
        std::fclose(f);
        return path;
    };
    // Cutting this to 30 characters, as the half-written row does, ends it just after the quote
    // that opens the shell key.
    const std::string good = R"({"v":1,"pid":1,"keeperPid":2,"shell":"/bin/sh","cwd0":"/","createdAt":0})";
    // The link leads to a file with good content, so the refusal has to come from the link itself.
    ASSERT_EQ(::symlink(put("real.json", good).c_str(), (dir.path() + "/link.json").c_str()), 0);
    struct Case {
        const char* name;
        std::string path;
        // In the too large row the padding is spaces, which JSON allows after a value, so the size
        // limit is what has to refuse it.
        bool ok;
    } cases[] = {
        {"plain file", put("a.json", good), true},
        {"half-written", put("b.json", good.substr(0, 30)), false},
        {"too large", put("c.json", good + std::string(maxMetaFileBytes, ' ')), false},
        {"missing", dir.path() + "/none.json", false},
        {"symbolic link", dir.path() + "/link.json", false},
        {"folder", dir.path(), false},
        {"named pipe", dir.path() + "/pipe.json", false},
    };
    // The table holds only the path, so creating the pipe here, before the loop, is early enough.
    // A plain blocking open for reading would wait for a writer and hang the test, so the reader
    // must refuse a pipe without waiting on it.
    tarnwick::test::plant(dir.path() + "/pipe.json", tarnwick::test::Planted::namedPipe, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readMetaFile(c.path).hasValue(), c.ok);
    }
}
