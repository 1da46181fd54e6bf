#pragma once
// What Look Up shows under the looked-up text: the definition a source
// finds for it. The application installs one source for the process;
// without one the popup shows the text alone. Main thread.

#include <functional>
#include <memory>

#include <QColor>
#include <QFont>
#include <QString>

class QFrame;
class QLabel;

namespace ansiloom::view {

class DefinitionSource {
public:
    virtual ~DefinitionSource() = default;
    // `done` runs at most once, on the main thread, now or later.
    virtual void define(const QString& text, std::function<void(const QString& definition)> done) = 0;
};

void setDefinitionSource(std::shared_ptr<DefinitionSource> source);
std::shared_ptr<DefinitionSource> definitionSource();

// Asks the source about `text` and shows its answer under the text already
// laid out in `popup`, which grows to hold it. An answer that comes after
// the popup was shown for something else is dropped.
void showDefinitionIn(QFrame& popup, const QString& text, const QFont& font, const QColor& foreground);
// The label that holds the answer, once one came (tests).
QLabel* definitionLabel(const QFrame& popup);

}  // namespace ansiloom::view
