/*
 * Hosts the native markdown editor and keeps three holders of the text in step: the editor, model_
 * and document_. An edit goes from the editor through a binding into model_, whose signal updates
 * document_ and queues a render; a change on disk goes from document_ into model_ and on to the
 * editor. Formatting and find travel as notifications whose names carry this view's ID. The
 * constructor loads the document, names the bus, then builds the editor; shutdown takes the links
 * apart before the views, and later calls find no text view.
 */
#include "Tarnwick/UI/Markdown/NativeMarkdownFlipView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

#include "Quillset/Style/MarkdownEditorServices.h"
#include "Quillset/Style/NotificationHub.h"
#include "Quillset/Style/SystemColors.h"
#include "Quillset/TextView/MarkdownEditorView.h"
#include "Quillset/TextView/NativeTextView.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Editor/MarkdownDrafts.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Markdown/NativeFlipColours.h"

namespace tarnwick {

using quillset::NotificationHub;
using quillset::SystemColor;
using quillset::SystemColors;

namespace {

QColor backgroundColour() { return NativeFlipColours::forTheme(NativeMarkdownFlipView::lightTheme()).page; }

QString failureText(const LoadError& error) {
    QString text = QString::fromLatin1(loadErrorName(error.kind));
    if (error.kind == LoadError::Kind::tooLarge) text += QStringLiteral(", %1 bytes").arg(error.bytes);
    return text;
}

quillset::MarkdownEditorTheme editorTheme(bool light) {
    const bool dark = !light;
    // The first argument is a bool: 0 means black and 1 means white.
    const auto whiteLevel = NativeMarkdownFlipView::whiteLevel;
    quillset::MarkdownEditorTheme t;
    t.bodyText = NativeFlipColours::forTheme(light).bodyText;
    t.mutedText = light ? whiteLevel(0, 0.55) : whiteLevel(1, 0.62);
    t.disabledText = SystemColors::color(SystemColor::tertiaryLabel, dark);
    t.headingMarker = SystemColors::color(SystemColor::gray, dark);
    t.link = light ? QColor(10, 132, 255) : QColor(74, 163, 255);
    t.incompleteLink = SystemColors::color(SystemColor::blue, dark);
    // Matches share one yellow; the current one stands out by being opaque.
    t.findMatchHighlight = QColor::fromRgbF(1, 0.8f, 0, 0.32f);
    t.findCurrentMatchHighlight = QColor::fromRgbF(1, 0.8f, 0, 1);
    t.latexLightModeText = Qt::black;
    t.latexDarkModeText = Qt::white;
    t.strikethroughColor = SystemColors::color(SystemColor::label, dark);
    QColor orange = SystemColors::color(SystemColor::orange, dark);
    orange.setAlphaF(0.4f);
    t.highlightColor = orange;
    return t;
}

}  // namespace

bool NativeMarkdownFlipView::lightTheme() { return ThemeStore::shared().theme().isLight; }

QColor NativeMarkdownFlipView::whiteLevel(bool white, double alpha) {
    QColor c = white ? QColor(Qt::white) : QColor(Qt::black);
    c.setAlphaF(float(alpha));
    return c;
}

void TWNativeModel::setText(const QString& text) {
    // Without this check the text would go round in circles, since the editor writes back through
    // the binding and each signal queues another render.
    if (text == text_) return;
    text_ = text;
    Q_EMIT changed(text_);
}

NativeMarkdownFlipView::NativeMarkdownFlipView(const std::optional<std::string>& path, QWidget* parent)
    : QWidget(parent),
      busID_(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()),
      bus_(std::make_unique<quillset::MarkdownEditorBus>()) {
    setAutoFillBackground(true);
    retheme();
    document_.preservesLineEndings = true;
    std::optional<LoadError> failure;
    if (path && !path->empty()) {
        failure = document_.load(*path);
        // A failed load leaves an empty untitled document to work with; the error is kept for the
        // label at the end of the constructor.
        if (failure) document_.loadUntitled("");
    } else {
        document_.loadUntitled("");
    }
    // Filled before the signal is connected, so the initial text does not count as an edit.
    model_.setText(QString::fromStdString(document_.content()));
    QPointer<NativeMarkdownFlipView> weak(this);
    document_.onExternalChange = [weak] {
        if (weak) weak->externalChanged();
    };
    textSink_ = connect(&model_, &TWNativeModel::changed, this, [this](const QString& text) { modelChanged(text); });

    quillset::MarkdownEditorBus& bus = *bus_;
    // The last part of each name has to match the word given to postBus, or the post reaches
    // nobody. These names are set before buildHosting because it hands *bus_ to the editor.
    bus.applyBoldRequest = busName(QStringLiteral("bold"));
    bus.applyItalicRequest = busName(QStringLiteral("italic"));
    bus.applyHeadingRequest = busName(QStringLiteral("heading"));
    bus.applyStrikethroughRequest = busName(QStringLiteral("strike"));
    bus.applyHighlightRequest = busName(QStringLiteral("highlight"));
    bus.applyInlineCodeRequest = busName(QStringLiteral("inlineCode"));
    bus.applyBlockquoteRequest = busName(QStringLiteral("blockquote"));
    bus.applyUnorderedListRequest = busName(QStringLiteral("ul"));
    bus.applyOrderedListRequest = busName(QStringLiteral("ol"));
    bus.applyCodeBlockRequest = busName(QStringLiteral("codeBlock"));
    bus.applyHorizontalRuleRequest = busName(QStringLiteral("hr"));
    bus.applyLinkRequest = busName(QStringLiteral("link"));
    bus.findQuery = busName(QStringLiteral("findQuery"));
    bus.findClearHighlights = busName(QStringLiteral("findClear"));
    bus.findResults = busName(QStringLiteral("findResults"));

    findResultsObserver_ = NotificationHub::shared()
                               .addObserver(*bus.findResults, this,
                                            [weak](const quillset::Notification& n) {
                                                if (weak) weak->findResults(n.userInfo);
                                            })
                               .id;
    buildHosting();

    if (failure) {
        const QString text =
            L10n::shared().text("editor.notUTF8") + QStringLiteral(" (") + failureText(*failure) + QStringLiteral(")");
        // The label is not part of a layout and floats over the editor; resizeEvent centres it.
        loadFailureLabel_ = new PlainLabel(text, this);
        QFont font = loadFailureLabel_->font();
        font.setPointSizeF(11);
        loadFailureLabel_->setFont(font);
        QPalette palette = loadFailureLabel_->palette();
        palette.setColor(QPalette::WindowText, lightTheme() ? whiteLevel(0, 0.55) : whiteLevel(1, 0.62));
        loadFailureLabel_->setPalette(palette);
        loadFailureLabel_->adjustSize();
        loadFailureLabel_->raise();
        TWDebugLog::log("quillset: load failed " + failureText(*failure).toStdString());
    }
}

NativeMarkdownFlipView::~NativeMarkdownFlipView() {
    // Empty if shutdown() has already removed the observer.
    if (findResultsObserver_) NotificationHub::shared().removeObserver({*findResultsObserver_});
    disconnect(textSink_);
    document_.shutdown();
    // The editor's views go before the hosting view that parents them.
    editor_.reset();
}

// The hub is shared, so the ID in the middle keeps one view's commands from reaching another
// view's editor.
QString NativeMarkdownFlipView::busName(const QString& command) const {
    return QStringLiteral("tw.quillset.") + busID_ + u'.' + command;
}

// A document without a path borrows the bus ID, so two untitled views do not share an identity.
QString NativeMarkdownFlipView::documentId() const {
    if (document_.path()) return QString::fromStdString(*document_.path());
    return QStringLiteral("untitled-") + busID_;
}

// Sets up the editor and the footer in one column. The order counts: the colours and the event
// filter need the editor's widgets to exist, and the footer goes below them.
void NativeMarkdownFlipView::buildHosting() {
    const bool light = lightTheme();
    quillset::MarkdownEditorConfiguration configuration = quillset::MarkdownEditorConfiguration::defaults();
    configuration.readingWidth.reset();
    configuration.heightBehavior = quillset::MarkdownEditorConfiguration::HeightBehavior::scrolls;
    configuration.rawSourceMode = false;
    configuration.theme = editorTheme(light);
    configuration.services = quillset::MarkdownEditorServices{std::make_shared<quillset::NoOpWikiLinkResolver>(),
                                                              std::make_shared<quillset::NoOpEmbeddedImageProvider>(),
                                                              std::make_shared<quillset::PlainTextSyntaxHighlighter>(),
                                                              std::make_shared<quillset::NoOpLatexRenderer>(), *bus_};
    configuration.textInsets = {40, 44};

    QPointer<NativeMarkdownFlipView> weak(this);
    quillset::NativeTextViewWrapper wrapper;
    // The editor reads and writes the text through these two closures, so model_ stays the one
    // place where it is kept. Once the view is gone they give an empty string and ignore writes.
    wrapper.text = quillset::Binding<QString>([weak] { return weak ? weak->model_.text() : QString(); },
                                              [weak](const QString& v) {
                                                  if (weak) weak->model_.setText(v);
                                              });
    wrapper.isWikiLinkActive = quillset::Binding<bool>::stored(false);
    wrapper.pendingInlineReplacement = quillset::Binding<std::optional<quillset::InlineReplacementRequest>>::stored({});
    wrapper.configuration = configuration;
    wrapper.fontName = QString();
    wrapper.fontSize = 15;
    wrapper.documentId = documentId();
    wrapper.isEditable = true;
    wrapper.headerCollapsedHeight = 0;
    wrapper.headerExpanded = true;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    hosting_ = new QWidget(this);
    // An explicit minimum overrides the one the layout would derive from the editor, so the view
    // can be made narrow.
    hosting_->setMinimumWidth(1);
    auto* fill = new QVBoxLayout(hosting_);
    fill->setContentsMargins(0, 0, 0, 0);
    editor_ = std::make_unique<quillset::MarkdownEditorView>(wrapper, hosting_);
    fill->addWidget(editor_->scrollView());
    column->addWidget(hosting_, 1);
    NativeFlipColours::forTheme(light).apply(hosting_);
    if (QWidget* text = textViewInHosting()) {
        text->installEventFilter(this);
        // eventFilter compares against this pointer to recognise the shortcuts' source.
        filteredTextView_ = text;
    }
    buildFooter();
    column->addWidget(footerBar_);
}

// Searches depth first and returns the first text view. Without a root it starts at hosting_,
// which is null after shutdown(); callers must be ready for null.
quillset::NativeTextView* NativeMarkdownFlipView::textViewInHosting(QWidget* root) const {
    QWidget* start = root ? root : hosting_.data();
    if (!start) return nullptr;
    if (auto* text = qobject_cast<quillset::NativeTextView*>(start)) return text;
    for (QObject* child : start->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget) continue;
        if (quillset::NativeTextView* found = textViewInHosting(widget)) return found;
    }
    return nullptr;
}

QWidget* NativeMarkdownFlipView::focusView() {
    if (QWidget* text = textViewInHosting()) return text;
    return hosting_ ? hosting_.data() : this;
}

void NativeMarkdownFlipView::render() {
    // Cleared first, so that a change made during the update can queue another render.
    renderQueued_ = false;
    // A queued render can still arrive after shutdown() has dropped the editor.
    if (!editor_) return;
    editor_->update(editor_->wrapper());
}

void NativeMarkdownFlipView::modelChanged(const QString& text) {
    // The editor renders again after each write, and a reload reaches it the same way.
    if (!renderQueued_) {
        // Several changes in one turn of the event loop share a single render. Running it later
        // also keeps it out of the editor's own write.
        renderQueued_ = true;
        QPointer<NativeMarkdownFlipView> weak(this);
        QTimer::singleShot(0, this, [weak] {
            if (weak) weak->render();
        });
    }
    // Text that has just come from the document must not go back as an edit. The render above is
    // still wanted, as that is how the editor gets it.
    if (applyingExternal_) return;
    const std::string value = text.toStdString();
    // Text equal to the document's content is not an edit and must not be noted as one.
    if (value == document_.content()) return;
    document_.noteContentChanged(value);
    notify();
}

void NativeMarkdownFlipView::notify() {
    if (onStateChange) onStateChange();
}

void NativeMarkdownFlipView::externalChanged() {
    // Unsaved edits win over the disk.
    if (document_.dirty()) return;
    if (document_.path()) (void)document_.load(*document_.path());
    // The signal is delivered inside setText, so the flag covers modelChanged exactly; a queued
    // connection would run after it had been cleared.
    applyingExternal_ = true;
    model_.setText(QString::fromStdString(document_.content()));
    applyingExternal_ = false;
    notify();
}

// True means that the save ended in a conflict or failure and the text went into a draft instead;
// for other outcomes nothing is written. A fresh ID each time keeps a later draft from replacing
// an earlier one.
bool NativeMarkdownFlipView::writeEmergencyDraftIfFailed(const SaveOutcome& outcome) {
    if (outcome.kind != SaveOutcome::Kind::conflict && outcome.kind != SaveOutcome::Kind::failed) return false;
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    MarkdownDrafts::save(id, document_.content(), document_.path(), "emergency");
    lastEmergencyDraftID_ = id;
    TWDebugLog::log(std::string("quillset: save ") + saveOutcomeName(outcome.kind) + ", emergency draft " + id);
    return true;
}

void NativeMarkdownFlipView::saveNowFromUser() {
    if (!document_.dirty()) return;
    writeEmergencyDraftIfFailed(document_.saveNow());
    // Listeners are told whatever the outcome, since a failed save may matter to them as well.
    notify();
}

// Returns true if the view may close. The answers are 0 for save, 1 for discard and 2 for cancel;
// other values from the hook count as cancel.
bool NativeMarkdownFlipView::runFlipCloseSavePrompt() {
    int answer = 2;
    if (closePromptAnswer) {
        answer = closePromptAnswer();
    } else {
        QMessageBox box(window());
        // A file name may contain characters that look like markup; they have to appear as they
        // are.
        box.setTextFormat(Qt::PlainText);
        box.setWindowModality(Qt::ApplicationModal);
        box.setIcon(QMessageBox::Warning);
        const std::string name = document_.path()
                                     ? QFileInfo(QString::fromStdString(*document_.path())).fileName().toStdString()
                                     : L10n::shared().string("editor.untitled");
        box.setText(QString::fromStdString(L10n::shared().format("editor.closeConfirmTitle", {name})));
        setPlainInformativeText(box, L10n::shared().text("editor.closeConfirmMsg"));
        QPushButton* save = box.addButton(L10n::shared().text("editor.save"), QMessageBox::AcceptRole);
        QPushButton* dontSave = box.addButton(L10n::shared().text("editor.dontSave"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(L10n::shared().text("common.cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(save);
        // Escape and closing the box then count as cancel, so nothing is lost by dismissing it.
        box.setEscapeButton(cancel);
        box.exec();
        answer = box.clickedButton() == save ? 0 : box.clickedButton() == dontSave ? 1 : 2;
    }
    if (answer == 1) return true;
    if (answer != 0) return false;
    // A failed save keeps the view open even though a draft has been written, so the user can see
    // that the file itself was not saved.
    return !writeEmergencyDraftIfFailed(document_.saveNow());
}

void NativeMarkdownFlipView::shutdown() {
    // Incoming notifications and model signals stop first, so none of them reaches an editor that
    // is being taken down.
    if (findResultsObserver_) NotificationHub::shared().removeObserver({*findResultsObserver_});
    findResultsObserver_.reset();
    disconnect(textSink_);
    document_.shutdown();
    editor_.reset();
    if (hosting_) {
        hosting_->hide();
        // Deleted from the event loop, so a call that comes from inside one of its widgets can
        // still return. Clearing the pointer makes textViewInHosting give null at once.
        hosting_->deleteLater();
        hosting_ = nullptr;
    }
}

void NativeMarkdownFlipView::retheme() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, backgroundColour());
    setPalette(palette);
}

void NativeMarkdownFlipView::resizeEvent(QResizeEvent* event) {
    layoutFooterOverflow();
    QWidget::resizeEvent(event);
    if (loadFailureLabel_) {
        loadFailureLabel_->adjustSize();
        // With a view 400 wide and a label 100 wide, x is 150.
        loadFailureLabel_->move((width() - loadFailureLabel_->width()) / 2, 60);
        loadFailureLabel_->raise();
    }
}

// --- Snippets, bus and attachments

void NativeMarkdownFlipView::focusTextView() {
    // A view that is its own window and has not been shown has no use for the focus.
    if (window() == this && !isVisible()) return;
    if (QWidget* text = textViewInHosting())
        text->setFocus();
    else
        window()->setFocus();
}

// Replaces the selection, or inserts at the caret when nothing is selected. Undo grouping is
// broken before and after, so the snippet is a step of its own and does not merge with typing on
// either side.
void NativeMarkdownFlipView::insertSnippet(const QString& text) {
    quillset::NativeTextView* view = textViewInHosting();
    if (!view) return;
    if (isVisible()) view->setFocus();
    view->breakUndoCoalescing();
    view->replaceCharacters(view->selectedRange(), text);
    view->breakUndoCoalescing();
}

void NativeMarkdownFlipView::postBus(const QString& command, const QVariantMap& userInfo) {
    // The focus returns to the text before the command is delivered. A hidden view still posts,
    // but does not pull the focus to itself.
    if (isVisible()) focusTextView();
    NotificationHub::shared().post(busName(command), userInfo);
}

void NativeMarkdownFlipView::pickAttachment(const QString& kind) {
    // The hook stands in for the dialog and also works while the view is hidden; an empty result
    // means that nothing was picked.
    if (choosePickedFile) {
        if (const std::optional<QString> picked = choosePickedFile(kind)) insertAttachment(kind, *picked);
        return;
    }
    if (!isVisible()) return;
    auto* panel = new QFileDialog(window());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    if (kind == QLatin1String("image") || kind == QLatin1String("video")) {
        // Every known type of the family, as one filter.
        const QString family = kind + u'/';
        QStringList globs;
        for (const QMimeType& type : QMimeDatabase().allMimeTypes())
            if (type.name().startsWith(family)) globs += type.globPatterns();
        // Related types can list the same pattern, and each should appear once in the filter.
        globs.removeDuplicates();
        if (!globs.isEmpty()) panel->setNameFilter(globs.join(u' '));
    }
    QPointer<NativeMarkdownFlipView> weak(this);
    connect(panel, &QFileDialog::fileSelected, this, [weak, kind](const QString& file) {
        if (!weak || file.isEmpty()) return;
        // Waits for the next turn of the event loop, so the dialog's signal has returned before
        // the text view takes the focus. With the view as context the timer is dropped if the view
        // goes first.
        QTimer::singleShot(0, weak, [weak, kind, file] {
            if (weak) weak->insertAttachment(kind, file);
        });
    });
    // Does not block; the result comes through the signal above and the panel deletes itself.
    panel->open();
}

// A saved document gets a copy of the file in an "assets" folder beside it; an untitled one has no
// folder yet, so the snippet points to the picked file itself.
void NativeMarkdownFlipView::insertAttachment(const QString& kind, const QString& source) {
    const QFileInfo picked(source);
    // Just the last suffix is split off: "a.tar.gz" gives the base "a.tar" and the suffix "gz".
    const QString base = picked.completeBaseName();
    const QString ext = picked.suffix();
    QString reference;
    if (document_.path()) {
        const QString folder = QFileInfo(QString::fromStdString(*document_.path())).absolutePath() + "/assets";
        QDir().mkpath(folder);
        QString name = picked.fileName();
        const QString dotExt = ext.isEmpty() ? QString() : QStringLiteral(".") + ext;
        // If "photo.png" is taken, "photo-2.png" and then "photo-3.png" are tried; a name without
        // a suffix, such as "notes", becomes "notes-2".
        for (int n = 2; QFileInfo::exists(folder + u'/' + name); ++n) name = base + u'-' + QString::number(n) + dotExt;
        QFile from(source);
        // QFile::copy does not overwrite. When it fails no snippet is inserted, so the text gets
        // no link to a missing copy.
        if (!from.copy(folder + u'/' + name)) {
            TWDebugLog::log("quillset: attach copy failed " + from.errorString().toStdString());
            return;
        }
        // Relative, so the link still holds when document and folder are moved together.
        reference = QStringLiteral("assets/") + name;
    } else {
        reference = picked.absoluteFilePath();
    }
    // The slash is among the characters left as they are, so the path keeps its shape: "assets/my
    // pic.png" becomes "assets/my%20pic.png".
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(reference, "!$&'()*+,/:;=@"));
    QString snippet;
    if (kind == QLatin1String("image")) {
        snippet = QStringLiteral("![") + base + QStringLiteral("](") + encoded + u')';
    } else if (kind == QLatin1String("video")) {
        // Written as an HTML element, with newlines to set it on a line of its own.
        snippet = QStringLiteral("\n<video controls src=\"") + encoded + QStringLiteral("\"></video>\n");
    } else {
        snippet = u'[' + picked.fileName() + QStringLiteral("](") + encoded + u')';
    }
    insertSnippet(snippet);
}

// --- Find

void NativeMarkdownFlipView::findInDoc(const std::string& query, std::function<void(int count)> completion) {
    // Stored before the post, because findResults drops answers whose query differs from this
    // text.
    findQueryText_ = query;
    findIndex_ = 0;
    // An empty query clears the highlights and answers 0 at once, without waiting for the editor.
    if (query.empty()) {
        NotificationHub::shared().post(busName(QStringLiteral("findClear")));
        findCount_ = 0;
        findIndex_ = 0;
        if (completion) completion(0);
        return;
    }
    // Set before the post, so an answer delivered during the post finds it. It replaces a
    // completion still waiting, which is then not called.
    pendingFindCompletion_ = std::move(completion);
    // Straight to the bus: the search field keeps the focus while the user types.
    NotificationHub::shared().post(
        busName(QStringLiteral("findQuery")),
        {{QStringLiteral("query"), QString::fromStdString(query)}, {QStringLiteral("currentIndex"), 0}});
}

void NativeMarkdownFlipView::findStep(int delta, std::function<void(int index, int count)> completion) {
    if (findCount_ < 1) {
        if (completion) completion(0, 0);
        return;
    }
    // Wraps both ways, whatever the size of the step.
    findIndex_ = ((findIndex_ + delta) % findCount_ + findCount_) % findCount_;
    // From index 0, a step of -1 among 5 matches gives (-1 + 5) % 5 = 4, the last one.
    const int index = findIndex_;
    QPointer<NativeMarkdownFlipView> weak(this);
    pendingFindCompletion_ = [weak, index, completion](int count) {
        // Reads the index when the answer comes, since findResults resets it to 0 if the matches
        // are gone. The captured value serves if the view no longer exists.
        if (completion) completion(weak ? weak->findIndex_ : index, count);
    };
    NotificationHub::shared().post(
        busName(QStringLiteral("findQuery")),
        {{QStringLiteral("query"), QString::fromStdString(findQueryText_)}, {QStringLiteral("currentIndex"), index}});
}

void NativeMarkdownFlipView::findClear() {
    NotificationHub::shared().post(busName(QStringLiteral("findClear")));
    // With the count at 0, findStep answers (0, 0) until a new result arrives.
    findCount_ = 0;
    findIndex_ = 0;
}

void NativeMarkdownFlipView::findResults(const QVariantMap& userInfo) {
    // Typing can outrun the editor: the answer to a query since replaced
    // would put its count on the newer one.
    const QVariant answered = userInfo.value(QStringLiteral("query"));
    // An answer that names no query as a string cannot be compared and is accepted.
    if (answered.typeId() == QMetaType::QString && answered.toString().toStdString() != findQueryText_) return;
    const QVariant value = userInfo.value(QStringLiteral("count"));
    const bool integral = value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong ||
                          value.typeId() == QMetaType::UInt || value.typeId() == QMetaType::ULongLong;
    // A missing or non-integer count is taken as 0, and so is a negative one.
    const int count = integral ? std::max(0, value.toInt()) : 0;
    findCount_ = count;
    if (count == 0) findIndex_ = 0;
    // The slot is emptied before the call, so a completion runs once, and one that starts another
    // search can store its successor without having it wiped.
    if (auto completion = std::exchange(pendingFindCompletion_, nullptr)) completion(count);
}

}  // namespace tarnwick
