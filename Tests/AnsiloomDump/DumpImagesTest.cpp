// The images view of ansiloom-dump and --cell-size.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Dump.h"
#include "DumpOptions.h"
#include "Support/TempFolder.h"

namespace ansiloom::dump {
namespace {

namespace fs = std::filesystem;

// Options that do not parse record a failure and give an empty string, so the comparison in the
// caller fails as well.
std::string dump(std::vector<std::string_view> args, std::string_view input) {
    auto o = parseDumpOptions(args);
    EXPECT_TRUE(o) << (o ? "" : o.error().detail);
    return o ? runDump(*o, input) : std::string();
}

const std::string redPixel = "/wAA/w==";  // one opaque red RGBA pixel

std::string apcG(std::string_view control, std::string_view payload = {}) {
    std::string s = "\x1b_G" + std::string(control);
    if (!payload.empty()) s += ";" + std::string(payload);
    return s + "\x1b\\";
}

TEST(DumpImagesTest, KittyCommands) {
    struct Case {
        std::string_view name;
        std::string input;
        std::string expected;
    };
    // The replies come before the images in the output. A query is answered with OK but leaves the
    // image list empty. Transmit and display with p=3 yields three records: the stored image of
    // 1x1 pixel and 4 bytes, its placement, and the picture on the row.
    const Case cases[] = {
        {"a query stores nothing", apcG("a=q,i=31,s=1,v=1", redPixel), "== replies\n\"\\x1b_Gi=31;OK\\x1b\\\\\"\n== images\n"},
        {"transmit and display", apcG("a=T,i=7,p=3,s=1,v=1", redPixel),
         "== replies\n\"\\x1b_Gi=7,p=3;OK\\x1b\\\\\"\n== images\n"
         "image id=7 number=- format=rgba size=1x1 bytes=4\n"
         "placement image=7 placement=3 col=0 row=0 cells=1x1 z=0 virtual=no alt=no\n"
         "picture row=0 col=0 size=1x20 kind=kitty image=7 placement=3\n"},
        {"put of a missing id", apcG("a=p,i=4"),
         "== replies\n\"\\x1b_Gi=4;ENOENT: image not found\\x1b\\\\\"\n== images\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(dump({"--show", "replies,images"}, c.input), c.expected) << c.name;
}

// The query leaves no image behind, so the checkpoint goes through; the same pixel shown on the
// screen makes it fail.
TEST(DumpImagesTest, CheckpointStillWrittenAfterAQuery) {
    const tarnwick::test::TempFolder dir;
    const std::string path = dir / "images.twcp";
    EXPECT_EQ(dump({"--show", "screen", "--checkpoint-out", path}, apcG("a=q,i=31,s=1,v=1", redPixel)).find("error"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(path));
    // Without this removal the file of the first run would still be there, and the last check
    // could not tell that the refused checkpoint wrote nothing.
    fs::remove(path);
    EXPECT_NE(dump({"--show", "screen", "--checkpoint-out", path}, apcG("a=T,i=1,s=1,v=1", redPixel)).find("error"),
              std::string::npos)
        << "a shown image cannot be checkpointed";
    EXPECT_FALSE(fs::exists(path));
}

TEST(DumpImagesTest, CellSizeShapesSixelStrips) {
    std::string sixel = "\x1bPq#0;2;100;0;0";
    // Each band is 96 full columns of six pixels, and '-' moves to the next band. Ten bands make a
    // picture 96 wide and 60 high.
    for (int band = 0; band < 10; ++band) sixel += "!96~-";
    sixel += "\x1b\\";
    // The height is cut into one strip per row of cells: 60 / 20 = 3 strips here, and 60 / 30 = 2
    // with the taller cell below. The '-' after the last band adds no strip.
    EXPECT_EQ(dump({"--cell-size", "10x20", "--show", "images"}, sixel),
              "picture row=0 col=0 size=96x20 kind=sixel\n"
              "picture row=1 col=0 size=96x20 kind=sixel\n"
              "picture row=2 col=0 size=96x20 kind=sixel\n");
    EXPECT_EQ(dump({"--cell-size", "8x30", "--show", "images"}, sixel),
              "picture row=0 col=0 size=96x30 kind=sixel\n"
              "picture row=1 col=0 size=96x30 kind=sixel\n");
    // Refused are a missing separator, a zero width, either side left empty, and a height of 2000,
    // which is too large.
    for (std::string_view bad : {"10", "0x20", "10x", "x20", "10x2000"})
        EXPECT_FALSE(parseDumpOptions(std::vector<std::string_view>{"--cell-size", bad})) << bad;
}

}  // namespace
}  // namespace ansiloom::dump
