#pragma once
// The desktop's spelling dictionary for the editor: enchant with the
// installed hunspell dictionaries, the language taken from the locale. With
// no dictionary every word counts as spelt right. Main thread only.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>

namespace quillset {

class SpellChecker {
public:
    // One checker for the process, opened on first use.
    static SpellChecker& shared();
    ~SpellChecker();
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    bool isAvailable() const;
    QString language() const { return language_; }
    bool isCorrect(QStringView word) const;
    QStringList suggestions(QStringView word) const;

private:
    SpellChecker();
    struct Backend;
    std::unique_ptr<Backend> backend_;
    QString language_;
};

}  // namespace quillset
