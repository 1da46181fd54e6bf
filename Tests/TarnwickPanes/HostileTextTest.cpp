// Text from outside shown as text: a title, a folder name or a message that
// looks like markup must never be laid out as rich text, whose <img src>
// opens the file it names on the window thread (a FIFO froze the window, a
// 2 GB file took 4 GB). A big image in the markup makes a rich label tall.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneBody.h"
#include "Tarnwick/UI/Panes/PaneHeaderTexts.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Taller than any line of text.
constexpr int imageSide = 400;

struct Images {
    Images() {
        image = dir.filePath(QStringLiteral("big.png"));
        QImage(imageSide, imageSide, QImage::Format_RGB32).save(image);
        // Relative sources resolve against the program's own folder.
        previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
    }
    ~Images() { QDir::setCurrent(previous); }
    QTemporaryDir dir;
    QString image;
    QString previous;
};

PaneHeaderTexts& headerTexts(Pane& pane) { return *pane.headerWidget()->findChild<PaneHeaderTexts*>(); }

// Every label of the window that shows a text takes it as plain text, and
// none grew to the image.
void expectOnlyPlainLabels(QWidget& window) {
    for (QLabel* label : window.findChildren<QLabel*>()) {
        SCOPED_TRACE(label->objectName().toStdString() + " " + label->text().toStdString());
        if (!label->text().isEmpty()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_LT(label->sizeHint().height(), imageSide);
    }
}

TEST(HostileTextTest, ProgramTitlesAndFolderNamesAreShownAsText) {
    Images images;
    struct Case {
        const char* name;
        std::string title;
        std::string shown;
    };
    const std::string img = "<img src=\"" + images.image.toStdString() + "\">";
    const Case cases[] = {
        {"an image by absolute path", img, img},
        {"an image by relative path", "<img src=big.png>x", "<img src=big.png>x"},
        {"markup", "<b>bold</b> <a href=\"x\">link</a>", "<b>bold</b> <a href=\"x\">link</a>"},
        {"a leading tag after spaces", "   <qt><img src=big.png>", "<qt><img src=big.png>"},
        {"right-to-left override", "abc\u202Egpj.exe", "abcgpj.exe"},
        {"control characters", "a\x07\x1b[31mb\tc", "a[31mbc"},
    };
    TerminalWindowController c;
    c.window()->show();
    Pane& pane = *c.sessions()[0]->panes[0];
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        pane.terminal()->setTerminalTitle(k.title);
        const QString shown = QString::fromStdString(k.shown);
        // A title right after another waits for the end of the frame.
        ASSERT_TRUE(QTest::qWaitFor([&] { return headerTexts(pane).title() == shown; }));
        EXPECT_EQ(c.window()->windowTitle(), shown);
        expectOnlyPlainLabels(*c.window());
    }
    c.shutdownAll();
}

TEST(HostileTextTest, AFolderNamedLikeAnImageIsShownAsText) {
    Images images;
    const QString folder = images.dir.filePath(QStringLiteral("<img src=big.png>"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // A pane whose shell never starts: nothing but the folder names it.
    QWidget window;
    auto session = std::make_shared<TerminalWindowController::Session>(nullptr, std::nullopt, false);
    auto pane = Pane::make(session.get(), Pane::Content::terminal);
    session->adopt(pane);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(session->contentView());
    window.show();
    pane->terminal()->hostCurrentDirectoryUpdate("file://localhost" +
                                                 QUrl::toPercentEncoding(folder, "/").toStdString());
    ASSERT_EQ(pane->cwd(), folder.toStdString());
    EXPECT_EQ(headerTexts(*pane).title(), QStringLiteral("<img src=big.png>"));
    expectOnlyPlainLabels(window);
    pane->shutdown();
}

// A document or tree pane, named by a file or folder name.
class NamedBody final : public PaneBody {
public:
    explicit NamedBody(std::string name) : name_(std::move(name)), widget_(new QWidget) {}
    ~NamedBody() override { delete widget_.data(); }
    QWidget* widget() override { return widget_; }
    QWidget* focusView() override { return widget_; }
    std::string title() const override { return name_; }
    void shutdown() override {}
    void saveLeaf(panes::SavedLayout::Pane& leaf) const override { leaf.markdown = true; }

private:
    std::string name_;
    QPointer<QWidget> widget_;
};

// A file or folder name reaches the header, the sidebar row and the window
// title as a program title does: a line feed made the header two lines, a
// right-to-left override showed "abc\u202Egpj.md" as "abcdm.jpg".
TEST(HostileTextTest, NamesOfDocumentAndTreePanesAreSanitized) {
    struct Case {
        const char* name;
        std::string title;
        std::string shown;
    };
    const Case cases[] = {
        {"a line feed", "Git: a\nb", "Git: ab"},
        {"right-to-left override", "abc\u202Egpj.md", "abcgpj.md"},
        {"escape and bell", "a\x1b]0;T\x07.md", "a]0;T.md"},
        {"invalid UTF-8", "bad\xff\xfe.md", "bad.md"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QWidget window;
        auto session = std::make_shared<TerminalWindowController::Session>(nullptr, std::nullopt, false);
        auto pane = Pane::make(session.get(), Pane::Content::markdown);
        session->adopt(pane);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(session->contentView());
        pane->setBody(std::make_unique<NamedBody>(k.title));
        EXPECT_EQ(pane->displayTitle(), k.shown);
        EXPECT_EQ(headerTexts(*pane).title(), QString::fromStdString(k.shown));
        pane->shutdown();
    }
}

TEST(HostileTextTest, MessageBoxesAndTooltipsShowOutsideTextAsText) {
    Images images;
    const QString hostile = QStringLiteral("<img src=big.png> <b>x</b>\n2nd line");
    QMessageBox box;
    box.setTextFormat(Qt::PlainText);
    box.setText(hostile);
    setPlainInformativeText(box, hostile);
    EXPECT_EQ(box.informativeText(), hostile);
    expectOnlyPlainLabels(box);
    setPlainInformativeText(box, QString());
    EXPECT_TRUE(box.informativeText().isEmpty());

    // A tooltip is rich text by Qt's guess; the escaped form shows the text itself.
    QTextDocument tip;
    tip.setHtml(plainToolTip(hostile));
    EXPECT_EQ(tip.toPlainText(), hostile);
    EXPECT_EQ(shownText(plainToolTip(hostile)), hostile);
    EXPECT_TRUE(plainToolTip(QString()).isEmpty());
}

}  // namespace
}  // namespace tarnwick
