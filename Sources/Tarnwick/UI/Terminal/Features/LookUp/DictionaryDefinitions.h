#pragma once
// Look Up's definitions from the offline dictionary on this machine: the
// first entries the local DICT server has for the text, cut to what a popup
// can show, else "No definition found" in the interface language. Main
// thread.

#include <memory>
#include <vector>

#include "Ansiloom/View/LookUpDefinitions.h"
#include "Tarnwick/Core/Dictionary/DictClient.h"

namespace tarnwick {

class DictionaryDefinitions final : public ansiloom::view::DefinitionSource {
public:
    static constexpr int maxLines = 16;
    static constexpr int maxCharacters = 1600;

    explicit DictionaryDefinitions(DictClient::Config config = {});
    void define(const QString& text, std::function<void(const QString&)> done) override;

    // What the popup shows for what the server answered.
    static QString present(const std::vector<DictDefinition>& definitions);

private:
    std::unique_ptr<DictClient> client_;
};

// Once at launch: every terminal view's Look Up asks the local dictionary.
void installDictionaryDefinitions();

}  // namespace tarnwick
