// Look Up on the assisted view with the local dictionary: a definition from
// the DICT server under the word, and "No definition found" in the
// interface language for a word it lacks or when no server runs.
#include <QAction>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "Ansiloom/View/LookUpPopup.h"
#include "Support/FakeDictServer.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Terminal/Features/LookUp/DictionaryDefinitions.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {
namespace {

// What the popup shows under `word` once the dictionary answered.
QString definitionShown(SuggestingTerminalView& view, const QString& word) {
    // The action carries the word and its position as its data, as the menu's own item does. An
    // empty result means that no popup or no visible definition came, so the caller's comparison
    // fails instead of the test hanging.
    QAction item;
    item.setData(QVariant::fromValue(ansiloom::view::QuickLookMenuBox{word, QPointF(0, 12)}));
    view.lookUpFromMenu(&item);
    if (!view.lookUpPopup()) return {};
    EXPECT_EQ(view.lookUpPopup()->text(), word);
    // The label is looked up again on each poll, because it can be missing or hidden until the
    // answer has arrived.
    const auto shown = [&] {
        QLabel* label = ansiloom::view::definitionLabel(*view.lookUpPopup());
        return label && label->isVisible();
    };
    if (!QTest::qWaitFor(shown, 20'000)) return {};
    const QString text = ansiloom::view::definitionLabel(*view.lookUpPopup())->text();
    view.lookUpPopup()->hide();
    return text;
}

TEST(LookUpDefinitionViewTest, TheLocalDictionaryOrNoDefinitionFound) {
    test::FakeDictServer server;
    // The reply has CRLF line ends, trailing spaces and an empty last line. The expected text has
    // plain line feeds and none of that tail, but keeps the four spaces of indentation.
    server.replies["hello"] =
        test::FakeDictServer::definition("hello", "hello\r\n    n 1: an expression of greeting   \r\n\r\n");
    quint16 closedPort = 0;
    {
        // Lives only long enough to be given a port. Once the block ends this server is gone, and
        // the number stands for a dictionary that does not run.
        test::FakeDictServer gone;
        closedPort = gone.port();
    }
    SuggestingTerminalView view;
    view.resize(800, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    struct Case {
        const char* language;
        quint16 port;
        QString word, expected;
    } cases[] = {
        {"en", server.port(), "hello", "hello\n    n 1: an expression of greeting"},
        {"en", server.port(), "zzyzx", "No definition found"},
        {"en", closedPort, "hello", "No definition found"},
        {"ja", server.port(), "zzyzx", "定義が見つかりません"},
        {"ja", closedPort, "hello", "定義が見つかりません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.word.toStdString() + " port " + std::to_string(c.port));
        // Language and source are both set before the lookup: the first decides the wording of "No
        // definition found", the second which port is asked.
        L10n::shared().apply(std::string(c.language), false);
        ansiloom::view::setDefinitionSource(
            std::make_shared<DictionaryDefinitions>(DictClient::Config{.port = c.port}));
        EXPECT_EQ(definitionShown(view, c.word), c.expected);
    }
    // Source and language are shared by the whole process, so they are reset for the tests that
    // follow.
    ansiloom::view::setDefinitionSource(nullptr);
    L10n::shared().apply(std::string("en"), false);
}

TEST(LookUpDefinitionViewTest, ALongEntryIsCutToThePopup) {
    // Each entry has 40 + 1 + 2000 = 2041 characters. The extra character in the expected size is
    // the ellipsis that marks the cut.
    std::vector<DictDefinition> entries(3, {"wn", std::string(40, 'a') + "\n" + std::string(2000, 'b')});
    const QString shown = DictionaryDefinitions::present(entries);
    EXPECT_EQ(shown.size(), DictionaryDefinitions::maxCharacters + 1);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…")));
    // Twenty short entries reach the other limit, the number of lines. The result has exactly
    // maxLines of them, so a cut here adds no line beyond the limit.
    std::vector<DictDefinition> many(20, {"wn", "line"});
    EXPECT_EQ(DictionaryDefinitions::present(many).split('\n').size(), DictionaryDefinitions::maxLines);
}

}  // namespace
}  // namespace tarnwick
