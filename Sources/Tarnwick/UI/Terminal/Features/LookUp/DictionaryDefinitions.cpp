/*
 * Fetches definitions from the dictionary client and turns the answer into one block of popup
 * text. define passes the text on and returns; the reply goes through present before it reaches
 * done. No state is kept here besides the client.
 */
#include "Tarnwick/UI/Terminal/Features/LookUp/DictionaryDefinitions.h"

#include <QStringList>

#include "Tarnwick/Core/Strings/L10n.h"

namespace tarnwick {

DictionaryDefinitions::DictionaryDefinitions(DictClient::Config config)
    : client_(std::make_unique<DictClient>(config)) {}

void DictionaryDefinitions::define(const QString& text, std::function<void(const QString&)> done) {
    client_->define(text.toStdString(),
                    [done = std::move(done)](std::vector<DictDefinition> definitions) { done(present(definitions)); });
}

QString DictionaryDefinitions::present(const std::vector<DictDefinition>& definitions) {
    QStringList lines;
    for (const auto& definition : definitions) {
        QStringList entry = QString::fromStdString(definition.text).split('\n');
        for (QString& line : entry) {
            while (line.endsWith(' ') || line.endsWith('\t')) line.chop(1);
        }
        while (!entry.isEmpty() && entry.back().isEmpty()) entry.removeLast();
        // An entry of blanks only is dropped before the separator goes in, so it leaves no double
        // gap.
        if (entry.isEmpty()) continue;
        if (!lines.isEmpty()) lines << QString();
        lines << entry;
    }
    if (lines.isEmpty()) return L10n::shared().text("lookUp.noDefinition");
    // The line cut comes before the character cut, and either adds one ellipsis: 20 lines become
    // 16 plus the mark, and 1700 characters become 1600 plus the mark.
    bool cut = lines.size() > maxLines;
    if (cut) lines = lines.mid(0, maxLines);
    QString shown = lines.join('\n');
    if (shown.size() > maxCharacters) {
        shown.truncate(maxCharacters);
        cut = true;
    }
    if (cut) shown += QStringLiteral("…");
    return shown;
}

void installDictionaryDefinitions() { ansiloom::view::setDefinitionSource(std::make_shared<DictionaryDefinitions>()); }

}  // namespace tarnwick
