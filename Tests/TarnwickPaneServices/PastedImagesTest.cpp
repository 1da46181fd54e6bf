// Pasted images: how a path is typed, which "[Image #N]" lies at a column,
// binding records to the numbers on screen, and the private paste folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "Tarnwick/Core/Links/TuiLineJoin.h"
#include "Tarnwick/Core/Preview/PasteFolder.h"
#include "Tarnwick/Core/Preview/PastedImages.h"

using namespace tarnwick;
using namespace tarnwick::pastedimages;
namespace fs = std::filesystem;

namespace {

// A row of one-column characters, or with a wide character where the text
// holds one (the column then skips a cell).
VisibleLine rowOf(std::string_view text) {
    VisibleLine line;
    int col = 0;
    for (auto& ch : graphemeClusters(text)) {
        line.colOf.push_back(col);
        // The width is guessed from the UTF-8 length: three bytes or more take two columns. 界 at
        // column 0 thus puts the next character at column 2, while a two-byte letter still takes
        // one.
        col += ch.size() >= 3 ? 2 : 1;
        // The move comes last because it empties `ch`, whose size the column step reads.
        line.chars.push_back(std::move(ch));
    }
    return line;
}

// Reads the mode of the entry itself: lstat does not follow a link, so a link put in place of a
// file would show its own mode.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    // The mask drops the file type bits, so the result compares directly with values such as 0700.
    // If lstat failed, the zeroed struct gives 0.
    return st.st_mode & 07777;
}

// Gives each test its own new directory, so the fixed folder and file names used below never meet
// those of another test.
class PasteFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An array, not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X's.
        char tmpl[] = "/tmp/pasted-images-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    // remove_all deletes links without following them, so those the tests plant go away and their
    // targets are not touched through them.
    void TearDown() override { fs::remove_all(root); }
    std::string root;
};

}  // namespace

TEST(PastedImages, TypedPathText) {
    struct Case {
        std::string_view path;
        std::optional<std::string> typed;
    };
    // A plain path is typed bare and any other in single quotes, both with one space after it. A
    // quote inside closes the string, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'. Control characters (newline, tab, 0x7f) give nullopt rather than a quoted form.
    const Case cases[] = {
        {"/tmp/plain.png", "/tmp/plain.png "},     {"/tmp/a b.png", "'/tmp/a b.png' "},
        {"/tmp/it's.png", "'/tmp/it'\\''s.png' "}, {"/tmp/$(x).png", "'/tmp/$(x).png' "},
        {"/tmp/`id`.png", "'/tmp/`id`.png' "},                                       // bare, Return would run it
        {"/tmp/~#!.png", "/tmp/~#!.png "},         {"/tmp/a\nb.png", std::nullopt},  // would end the line at once
        {"/tmp/a\tb.png", std::nullopt},           {"/tmp/a\x7f.png", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(typedPathText(c.path), c.typed) << c.path;
}

TEST(PastedImages, ImageExtensions) {
    EXPECT_TRUE(isImagePath("/a/b.PNG"));
    EXPECT_TRUE(isImagePath("shot.tif"));
    EXPECT_FALSE(isImagePath("/a/notes.txt"));
    // Only the last component counts; the dot in a folder's name is no extension.
    EXPECT_FALSE(isImagePath("/a.png/readme"));
    // A name that is nothing but a leading dot and letters has no extension.
    EXPECT_FALSE(isImagePath(".png"));
}

TEST(PastedImages, PlaceholderUnderColumn) {
    struct Case {
        std::string_view text;
        int col;
        std::optional<std::string> label;
        long long number;
    };
    // Both ends of the label belong to it: in "see [Image #2] here" the ten characters cover
    // columns 4 to 13, and 14 is already the space. The "#" and the space before the number may be
    // missing, but the number must be there, be above zero and fit a long long, which twenty nines
    // do not. After 界 the first label starts at column 2 and the second at 13, so column 14 lies
    // in the second.
    const Case cases[] = {
        {"see [Image #2] here", 4, "[Image #2]", 2},
        {"see [Image #2] here", 13, "[Image #2]", 2},
        {"see [Image #2] here", 14, std::nullopt, 0},
        {"[image3]", 3, "[image3]", 3},
        {"[Image 3]", 0, "[Image 3]", 3},
        {"[Image #0]", 2, std::nullopt, 0},  // not a placeholder
        {"[IMAGE #1]", 2, std::nullopt, 0},
        {"[Image #]", 2, std::nullopt, 0},
        {"[Image #99999999999999999999]", 2, std::nullopt, 0},
        {"界[Image #1] [Image #12]", 3, "[Image #1]", 1},  // after a wide character
        {"界[Image #1] [Image #12]", 14, "[Image #12]", 12},
    };
    for (const auto& c : cases) {
        const auto hit = placeholderAt(rowOf(c.text), c.col);
        // An assertion that ends the test, since the lines below dereference the expected label.
        ASSERT_EQ(hit.has_value(), c.label.has_value()) << c.text << " @" << c.col;
        if (hit) {
            EXPECT_EQ(hit->label, *c.label);
            EXPECT_EQ(hit->number, c.number);
        }
    }
    // The highest number may stand anywhere in the rows, here in the middle one ahead of a lower
    // number; the empty row adds nothing.
    EXPECT_EQ(maxPlaceholderNumber({rowOf("[Image #1]"), rowOf("x [Image #3] [image 2]"), rowOf("")}), 3);
    // No placeholder gives nullopt, not 0, so callers can tell "none" from a number.
    EXPECT_EQ(maxPlaceholderNumber({rowOf("nothing here")}), std::nullopt);
}

TEST(PastedImages, BookKeepsTheNewest64) {
    PastedImageBook book;
    // One record more than the book holds: /f0 falls out at the front and the order of the rest
    // stays.
    for (int i = 0; i < 65; ++i) book.add({"/f" + std::to_string(i), 7, Clock::now(), std::nullopt, true});
    ASSERT_EQ(book.records().size(), PastedImageBook::maxRecords);
    EXPECT_EQ(book.records().front().path, "/f1");
    EXPECT_EQ(book.records().back().path, "/f64");
}

TEST(PastedImages, BindingNewestHighest) {
    const auto t0 = Clock::now();
    struct Case {
        std::string name;
        std::optional<long long> onScreen;
        std::vector<std::optional<long long>> expected;  // for records a (older), b (newer)
    };
    // The highest number on screen goes to the newest record, and older ones count down from it.
    // With 2 on screen, b gets 2 and a gets 1; with 1, b gets 1 and a is left with 0, which marks
    // it dead. With no number both stay unbound, so a later bind can still take them.
    const Case cases[] = {
        {"two numbers", 2, {1, 2}},
        {"one number, the older dies", 1, {0, 1}},
        {"no number yet", std::nullopt, {std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        PastedImageBook book;
        book.add({"/a", 7, t0, std::nullopt, true});
        book.add({"/b", 7, t0 + std::chrono::seconds(1), std::nullopt, true});
        // The screen is passed as a callback, so that bind decides whether it has to be read at
        // all.
        book.bind(7, t0 + std::chrono::seconds(2), [&] { return c.onScreen; });
        EXPECT_EQ(book.records()[0].n, c.expected[0]) << c.name;
        EXPECT_EQ(book.records()[1].n, c.expected[1]) << c.name;
    }

    // A number bound before in the same group is not given twice; other
    // groups and old records are left alone.
    PastedImageBook book;
    book.add({"/bound", 7, t0, 2, true});
    book.add({"/other-group", 8, t0, std::nullopt, true});
    // This record is 21 seconds old when bind runs, while /new is one second old; the age limit
    // lies between the two.
    book.add({"/old", 7, t0 - std::chrono::seconds(20), std::nullopt, true});
    book.add({"/new", 7, t0, std::nullopt, true});
    bool read = false;
    const auto bindings = book.bind(7, t0 + std::chrono::seconds(1), [&] {
        read = true;
        return std::optional<long long>(2);
    });
    EXPECT_TRUE(read);
    ASSERT_EQ(bindings.size(), 1u);
    // The 2 on screen already belongs to /bound, so /new gets the dead mark 0 and not a second
    // claim to it. That still counts as one binding in the returned list.
    EXPECT_EQ(book.records()[3].n, 0);
    EXPECT_EQ(book.records()[1].n, std::nullopt);
    EXPECT_EQ(book.records()[2].n, std::nullopt);
    // find returns an index into records(), so 0 means the first record and nullopt means no
    // match.
    EXPECT_EQ(book.find(7, 2), 0u);
    // Numbers belong to their group: group 8 has a record, but 2 was bound in group 7.
    EXPECT_EQ(book.find(8, 2), std::nullopt);

    // Nothing to bind: the screen is not read.
    read = false;
    book.bind(9, t0, [&] {
        read = true;
        return std::optional<long long>(1);
    });
    EXPECT_FALSE(read);
}

TEST(PastedImages, FileNames) {
    // The milliseconds tell the two stems apart: the image stem cuts 1700000000123 down to whole
    // seconds, the attach stem keeps all of it.
    const Clock::time_point at{std::chrono::milliseconds(1700000000123)};
    EXPECT_EQ(pasteFileStem(at), "image-1700000000");
    EXPECT_EQ(attachFileStem(at), "attach-1700000000123");
    // No time goes into this name, so the same pair of numbers gives the same name again. That is
    // why a rename to it has to cope with a file already there.
    EXPECT_EQ(boundAttachName(4242, 2), "attach-4242-2.png");
}

TEST_F(PasteFolderTest, PasteFolderIsPrivate) {
    // Runtime folder first; the temporary folder gets a per-user folder.
    const std::string perUser = root + "/tarnwick-" + std::to_string(::geteuid()) + "/paste";
    EXPECT_EQ(pastefolder::ensure({root + "/run", root}), perUser) << "a missing runtime folder is not made";
    fs::create_directory(root + "/run");
    const auto folder = pastefolder::ensure({root + "/run", root});
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, root + "/run/tarnwick/paste");
    EXPECT_EQ(modeOf(*folder), 0700u);
    // The trailing slash must not be doubled in the result, or the comparison with perUser would
    // fail.
    const auto temp = pastefolder::ensure({std::nullopt, root + "/"});
    ASSERT_TRUE(temp);
    EXPECT_EQ(*temp, perUser);

    // A folder left open to others is closed again.
    ::chmod(temp->c_str(), 0777);
    EXPECT_TRUE(pastefolder::ensure({std::nullopt, root}));
    EXPECT_EQ(modeOf(*temp), 0700u);

    // A planted link in place of a folder is refused, not followed.
    fs::create_directory(root + "/elsewhere");
    fs::create_directory(root + "/plant");
    // The link has the very name ensure would use for the per-user folder, and it leads to a real
    // directory, so a check that follows links would accept it.
    fs::create_directory_symlink(root + "/elsewhere", root + "/plant/tarnwick-" + std::to_string(::geteuid()));
    std::string error;
    EXPECT_FALSE(pastefolder::ensure({std::nullopt, root + "/plant"}, &error));
    EXPECT_FALSE(error.empty());
    // Had the link been followed, a paste folder would now lie in here.
    EXPECT_TRUE(fs::is_empty(root + "/elsewhere"));
}

TEST_F(PasteFolderTest, WritesNewFilesOnly) {
    const auto folder = pastefolder::ensure({std::nullopt, root});
    ASSERT_TRUE(folder);
    const std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G'};
    const auto first = pastefolder::writeNew(*folder, "image-100", png);
    // The same stem again: the first file stays and the second gets "-2" before the extension.
    const auto second = pastefolder::writeNew(*folder, "image-100", png);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *folder + "/image-100.png");
    EXPECT_EQ(*second, *folder + "/image-100-2.png");
    EXPECT_EQ(modeOf(*first), 0600u);
    EXPECT_EQ(fs::file_size(*second), png.size());

    // A link planted under the next name is skipped, never written through.
    fs::create_symlink(root + "/target", *folder + "/image-200.png");
    const auto third = pastefolder::writeNew(*folder, "image-200", png);
    ASSERT_TRUE(third);
    EXPECT_EQ(*third, *folder + "/image-200-2.png");
    EXPECT_FALSE(fs::exists(root + "/target"));

    // Binding renames inside the folder, replacing a stale file.
    std::ofstream(*folder + "/attach-7-1.png") << "stale";
    const auto moved = pastefolder::renameInside(*folder, *first, boundAttachName(7, 1));
    ASSERT_TRUE(moved);
    EXPECT_EQ(fs::file_size(*moved), png.size());
    // The source has to lie in the paste folder; a path from elsewhere is refused and no file is
    // moved.
    EXPECT_FALSE(pastefolder::renameInside(*folder, "/etc/passwd", "x.png"));
    EXPECT_TRUE(pastefolder::isRegularFile(*moved));
    EXPECT_FALSE(pastefolder::isRegularFile(*folder + "/image-200.png"));
}
