/*
 * Opens one enchant dictionary when the checker is built and answers word queries from it for the
 * rest of the process. The constructor settles the language once; isCorrect and suggestions then
 * hand each word to the dictionary as UTF-8. Built without enchant, or with no dictionary found,
 * queries get a fixed answer: correct, and no suggestions.
 */
#include "Quillset/TextView/SpellChecker.h"

#include <QLocale>

#ifdef QUILLSET_HAVE_ENCHANT
#include <enchant.h>
#endif

namespace quillset {

struct SpellChecker::Backend {
#ifdef QUILLSET_HAVE_ENCHANT
    EnchantBroker* broker = nullptr;
    EnchantDict* dict = nullptr;
    ~Backend() {
        // The dictionary belongs to the broker, so it has to be given back before the broker goes.
        if (broker && dict) enchant_broker_free_dict(broker, dict);
        if (broker) enchant_broker_free(broker);
    }
#endif
};

SpellChecker& SpellChecker::shared() {
    static SpellChecker checker;
    return checker;
}

SpellChecker::SpellChecker() : backend_(std::make_unique<Backend>()) {
#ifdef QUILLSET_HAVE_ENCHANT
    backend_->broker = enchant_broker_init();
    if (!backend_->broker) return;
    // The locale's language, else its bare language, else English.
    const QString locale = QLocale::system().name();
    // For de_AT the tries are de_AT, de, then en_US. The C locale names no language and is passed
    // over.
    for (const QString& tag : {locale, locale.section(u'_', 0, 0), QStringLiteral("en_US")}) {
        if (tag.isEmpty() || tag == QLatin1String("C")) continue;
        const QByteArray name = tag.toUtf8();
        if (!enchant_broker_dict_exists(backend_->broker, name.constData())) continue;
        backend_->dict = enchant_broker_request_dict(backend_->broker, name.constData());
        if (backend_->dict) {
            language_ = tag;
            break;
        }
    }
#endif
}

SpellChecker::~SpellChecker() = default;

bool SpellChecker::isAvailable() const {
#ifdef QUILLSET_HAVE_ENCHANT
    return backend_->dict != nullptr;
#else
    return false;
#endif
}

bool SpellChecker::isCorrect(QStringView word) const {
#ifdef QUILLSET_HAVE_ENCHANT
    if (!backend_->dict || word.isEmpty()) return true;
    const QByteArray utf8 = word.toUtf8();
    // enchant returns 0 for a word it knows. The length is in bytes of UTF-8, not in characters.
    return enchant_dict_check(backend_->dict, utf8.constData(), utf8.size()) == 0;
#else
    (void)word;
    return true;
#endif
}

QStringList SpellChecker::suggestions(QStringView word) const {
    QStringList out;
#ifdef QUILLSET_HAVE_ENCHANT
    if (!backend_->dict || word.isEmpty()) return out;
    const QByteArray utf8 = word.toUtf8();
    size_t count = 0;
    char** list = enchant_dict_suggest(backend_->dict, utf8.constData(), utf8.size(), &count);
    for (size_t i = 0; i < count; ++i) out.push_back(QString::fromUtf8(list[i]));
    if (list) enchant_dict_free_string_list(backend_->dict, list);
#else
    (void)word;
#endif
    return out;
}

}  // namespace quillset
