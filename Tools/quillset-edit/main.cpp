// quillset-edit FILE [--width W] [--height H] [--caret N] [--readonly] [--dark] [--font NAME] [--size PT]
//               [--config JSON] [--code-bg #RRGGBB] [--wiki ID=NAME...] [--picker] [--bus PREFIX] [--two]
//               [--shot PNG] [--metrics]
// Hosts FILE (storage form) in the markdown editor, a string binding in the
// host's place, styled whole for the caret. With --shot or --metrics it
// prints the metrics and exits; otherwise it answers one JSON line per
// command line on stdin: metrics, rect, scroll, resize, shot, text, setText,
// config, select, type, key, formats, doc, point, events, post, replace, wiki, quit.
// --bus PREFIX names the editor's command bus "PREFIX." + each field; --two
// runs two editors on PREFIX0 and PREFIX1, and commands take "editor" (0, 1).
// --flip [FILE] hosts the code editor's native visual view instead (FlipSession.cpp).

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <charconv>
#include <deque>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

#include "EditSession.h"
#include "FlipSession.h"
#include "Quillset/Style/MarkdownEditorServices.h"
#include "StdinLines.h"
#include "StyleCommand.h"

using json = nlohmann::ordered_json;
using namespace quillset;

namespace {

const char* usage =
    "usage: quillset-edit FILE [--width W] [--height H] [--caret N] [--readonly] [--dark] [--font NAME]\n"
    "                     [--size PT] [--config JSON|FILE] [--code-bg #RRGGBB] [--wiki ID=NAME...] [--picker]\n"
    "                     [--bus PREFIX] [--two] [--header H [--collapsed C]] [--placeholder TEXT]\n"
    "                     [--paste-image] [--shot PNG] [--metrics]\n"
    "       quillset-edit --flip [FILE]\n";

// Code blocks get the given background; everything else as plain text.
class BackgroundHighlighter final : public SyntaxHighlighter {
public:
    // The colour is fixed for the life of the object and has no light or dark variant, which is
    // why appearanceDidChangeNotification has nothing to name.
    explicit BackgroundHighlighter(QColor c) : colour_(c) {}
    QFont codeFont(double size) override { return plain_.codeFont(size); }
    QColor backgroundColor() override { return colour_; }
    // Returning nullopt means no attribute runs are supplied for any language, so only the
    // background sets a code block apart here.
    std::optional<std::vector<AttributeRun>> highlight(const QString&, const std::optional<QString>&) override {
        return std::nullopt;
    }
    std::optional<QString> appearanceDidChangeNotification() override { return std::nullopt; }

private:
    QColor colour_;
    PlainTextSyntaxHighlighter plain_;
};

// The whole string must be the number: "12" passes, while "12px", "" and " 12" fail, since
// from_chars neither skips spaces nor may stop early. With "12px" `out` has already become 12 when
// false comes back, so a caller must not use it after a failure.
template <typename T>
bool number(const std::string& s, T& out) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// Runs the command lines in order, one at a time: a resize answers only
// once it has settled, and the lines after it wait for that answer.
class CommandQueue {
public:
    // The pointers are borrowed, so the sessions must outlive the queue. Their order in the vector
    // is the number that "editor" selects.
    explicit CommandQueue(std::vector<edit::EditSession*> sessions) : sessions_(std::move(sessions)) {}
    // A line that arrives while a resize is pending is only stored here, because next() does
    // nothing while busy_ is set. The "quit" pushed at the end of input waits in the same way, so
    // a pending resize still gets its answer.
    void push(std::string line) {
        lines_.push_back(std::move(line));
        next();
    }

private:
    // std::endl flushes after each answer, so a program reading through a pipe gets it at once and
    // can wait for it before sending its next command.
    static void reply(const json& j) { std::cout << j.dump() << std::endl; }
    void next() {
        while (!busy_ && !lines_.empty()) {
            // The line is copied before pop_front(), which destroys the element that front()
            // refers to.
            const std::string line = lines_.front();
            lines_.pop_front();
            run(line);
        }
    }
    void run(const std::string& line) {
        // With exceptions turned off, malformed JSON gives a discarded value that is neither
        // object nor string. The name then stays empty and the line is answered with "unknown
        // command", so the one-answer-per-line rule holds for bad input too. A bare string such as
        // "metrics" is short for {"cmd":"metrics"}.
        const json request = json::parse(line, nullptr, false);
        const std::string name = request.is_object()   ? request.value("cmd", "")
                                 : request.is_string() ? request.get<std::string>()
                                                       : "";
        // With --two, "editor" picks the session (0 unless given).
        const size_t editor = request.is_object() ? request.value("editor", size_t(0)) : 0;
        // Without --two the vector holds one session, so only 0 passes; with --two, 0 and 1 do.
        // The check must come before the indexing below.
        if (editor >= sessions_.size()) {
            reply(json{{"error", "no such editor"}});
            return;
        }
        edit::EditSession& session_ = *sessions_[editor];
        if (name == "metrics") {
            reply(session_.metrics());
        } else if (name == "rect") {
            reply(session_.rect(request.value("loc", int64_t(0)), request.value("len", int64_t(0))));
        } else if (name == "scroll") {
            reply(session_.scroll(request.value("dy", 0.0)));
        } else if (name == "resize") {
            // busy_ is set before the call, so that it also holds if the session answers before
            // resize() returns. The loop in next() then sees the flag and stops after this
            // command.
            busy_ = true;
            session_.resize(request.value("w", 0), request.value("h", 0), [this](const json& answer) {
                reply(answer);
                busy_ = false;
                // The next command is started from the event loop, not from inside the session's
                // callback, so the session can finish its resize before another command reaches
                // it. If the queue has already been drained by then, next() simply finds nothing
                // to do.
                QTimer::singleShot(0, [this] { next(); });
            });
        } else if (name == "shot") {
            // An empty or absent path answers {"ok":false} without calling shot().
            const std::string path = request.value("path", "");
            reply(json{{"ok", !path.empty() && session_.shot(QString::fromStdString(path))}});
        } else if (name == "text") {
            reply(session_.text());
        } else if (name == "setText") {
            reply(session_.setText(QString::fromStdString(request.value("text", ""))));
        } else if (name == "config") {
            // {"cmd":"config","config":{...}} or the fields beside "cmd".
            json fields = request.is_object() ? request : json::object();
            // {"cmd":"config","config":{"a":1}} passes on {"a":1}, and so does
            // {"cmd":"config","a":1} once "cmd" is erased. When both forms are mixed, the nested
            // object wins and the fields beside it are dropped.
            if (fields.contains("config")) {
                fields = fields["config"];
            } else {
                fields.erase("cmd");
            }
            // Messages from configure() are collected here so that they travel in the JSON answer
            // and not on stderr.
            std::ostringstream errors;
            if (session_.configure(fields.dump(), errors)) {
                reply(session_.text());
            } else {
                reply(json{{"error", errors.str()}});
            }
        } else if (name == "select") {
            reply(session_.select(request.value("loc", int64_t(0)), request.value("len", int64_t(0))));
        } else if (name == "type") {
            reply(session_.type(QString::fromStdString(request.value("text", ""))));
        } else if (name == "key") {
            // A key that is accepted is answered with the text as it stands afterwards, so the
            // caller needs no separate "text" command to see the effect.
            if (session_.key(request.value("name", ""))) {
                reply(session_.text());
            } else {
                reply(json{{"error", "unknown key"}});
            }
        } else if (name == "formats") {
            reply(session_.formats(request.value("loc", int64_t(0))));
        } else if (name == "doc") {
            reply(session_.document(QString::fromStdString(request.value("id", "")),
                                    QString::fromStdString(request.value("text", ""))));
        } else if (name == "point") {
            reply(session_.point(request.value("loc", int64_t(0))));
        } else if (name == "post") {
            reply(session_.post(request.value("name", ""), request.value("info", json::object())));
        } else if (name == "replace") {
            reply(session_.replace(request));
        } else if (name == "wiki") {
            reply(session_.wiki(request.value("names", json::object())));
        } else if (name == "events") {
            reply(session_.events());
        } else if (name == "header") {
            reply(session_.header(request.value("expanded", true)));
        } else if (name == "spelling") {
            reply(session_.spelling());
        } else if (name == "overlays") {
            reply(session_.overlays());
        } else if (name == "caret") {
            reply(session_.caret());
        } else if (name == "toggle") {
            if (session_.toggle(request.value("which", ""))) {
                reply(json{{"ok", true}});
            } else {
                reply(json{{"error", "unknown switch"}});
            }
        } else if (name == "wt") {
            reply(session_.writingTools(request));
        } else if (name == "quit") {
            reply(json::object());
            // Lines queued behind "quit" are dropped unanswered. Leaving busy_ set for good also
            // holds back lines pushed before the event loop has ended, so the empty object is the
            // last answer written.
            lines_.clear();
            busy_ = true;
            QApplication::quit();
        } else {
            reply(json{{"error", "unknown command"}});
        }
    }
    std::vector<edit::EditSession*> sessions_;
    std::deque<std::string> lines_;
    // True from the start of a resize until its answer, and permanently after "quit"; next() runs
    // no line meanwhile.
    bool busy_ = false;
};

}  // namespace

// The exit status is 2 for bad arguments or an unreadable FILE or configuration, 1 when the
// picture cannot be written, and otherwise 0 for a one-shot run or the event loop's own result.
int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set before that. A QT_QPA_PLATFORM given by the caller is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The arguments are copied only after QApplication exists, because it removes the options Qt
    // handles itself, such as -platform, from argc and argv. Copied earlier, those would end up as
    // bad arguments below.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << usage;
        return 2;
    }
#ifdef QUILLSET_EDIT_FLIP
    if (args[0] == "--flip") {
        if (args.size() > 2) {
            std::cerr << usage;
            return 2;
        }
        return edit::runFlip(args.size() == 2 ? std::optional<std::string>(args[1]) : std::nullopt);
    }
#endif
    edit::Options options;
    std::optional<QColor> codeBackground;
    std::optional<std::string> configText, shotPath;
    bool metricsOnly = false;
    bool two = false;
    int headerHeight = 0;
    // The loop starts at 1 because args[0] is FILE. Each branch tests its value as part of its
    // condition, so a missing or invalid value, as in "--width 0" or a final "--width", falls
    // through to the last branch and is reported as a bad argument. A repeated option overwrites
    // the earlier value, except --wiki, which adds to the map.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--width" && hasValue && number(args[i + 1], options.width) && options.width > 0) {
            ++i;
        } else if (a == "--height" && hasValue && number(args[i + 1], options.height) && options.height > 0) {
            ++i;
        } else if (a == "--caret" && hasValue && number(args[i + 1], options.caret)) {
            ++i;
        } else if (a == "--size" && hasValue && number(args[i + 1], options.fontSize) && options.fontSize > 0) {
            ++i;
        } else if (a == "--font" && hasValue) {
            options.fontName = QString::fromStdString(args[++i]);
        } else if (a == "--readonly") {
            options.readOnly = true;
        } else if (a == "--dark") {
            options.dark = true;
        } else if (a == "--config" && hasValue) {
            configText = args[++i];
        } else if (a == "--code-bg" && hasValue && QColor::isValidColorName(QString::fromStdString(args[i + 1]))) {
            codeBackground = QColor(QString::fromStdString(args[++i]));
        } else if (a == "--shot" && hasValue) {
            shotPath = args[++i];
        } else if (a == "--wiki" && hasValue) {
            // One or more ID=NAME pairs.
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0 &&
                   args[i + 1].find('=') != std::string::npos) {
                // Only the first '=' splits the pair: "a=b=c" maps "a" to "b=c". The loop ends at
                // an argument that starts with "--" or has no '='; the latter then meets the outer
                // loop as a bad argument.
                const std::string& pair = args[++i];
                const size_t eq = pair.find('=');
                options.wikiNames[QString::fromStdString(pair.substr(0, eq))] =
                    QString::fromStdString(pair.substr(eq + 1));
            }
        } else if (a == "--bus" && hasValue) {
            options.busPrefix = QString::fromStdString(args[++i]);
        } else if (a == "--two") {
            two = true;
        } else if (a == "--picker") {
            options.picker = true;
        } else if (a == "--header" && hasValue && number(args[i + 1], headerHeight) && headerHeight > 0) {
            // The height goes through a local, so options.headerHeight is set only when a positive
            // height was given.
            options.headerHeight = headerHeight;
            ++i;
        } else if (a == "--collapsed" && hasValue && number(args[i + 1], options.headerCollapsed)) {
            ++i;
        } else if (a == "--placeholder" && hasValue) {
            options.placeholder = QString::fromStdString(args[++i]);
        } else if (a == "--paste-image") {
            options.pasteImage = true;
        } else if (a == "--metrics") {
            metricsOnly = true;
        } else {
            std::cerr << "quillset-edit: bad argument " << a << "\n" << usage;
            return 2;
        }
    }
    QFile file(QString::fromStdString(args[0]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::cerr << "quillset-edit: cannot read " << args[0] << "\n";
        return 2;
    }
    options.text = QString::fromUtf8(file.readAll());
    // The theme is chosen after all arguments are read, so --dark works at any position. The
    // configuration argument comes next and can change these defaults, and --code-bg is applied
    // last, so it replaces whatever highlighter is set by then.
    options.configuration.theme = MarkdownEditorTheme::defaults(options.dark);
    if (configText && !probe::applyConfigArgument(options.configuration, *configText, std::cerr)) return 2;
    if (codeBackground)
        options.configuration.services.syntaxHighlighter = std::make_shared<BackgroundHighlighter>(*codeBackground);

    // --two: a second editor on the bus PREFIX1, the first on PREFIX0.
    std::optional<edit::EditSession> second;
    if (two) {
        // With no --bus the prefix is "bus", giving the buses "bus0" and "bus1". Without --two the
        // prefix is used as given, with no digit added.
        const QString prefix = options.busPrefix.value_or(QStringLiteral("bus"));
        options.busPrefix = prefix + u'0';
        // The copy is taken once the options are complete, so the two editors differ only in their
        // bus prefix.
        edit::Options other = options;
        other.busPrefix = prefix + u'1';
        second.emplace(other);
    }
    edit::EditSession session(options);
    // The one-shot mode prints the metrics for --shot as well as for --metrics. With --two it
    // covers the first editor only, and stdin is not read.
    if (shotPath || metricsOnly) {
        if (shotPath && !session.shot(QString::fromStdString(*shotPath))) {
            std::cerr << "quillset-edit: cannot write " << *shotPath << "\n";
            return 1;
        }
        std::cout << session.metrics().dump() << std::endl;
        return 0;
    }
    // The order matters: the first editor, on PREFIX0, must be index 0 to match the "editor"
    // number in commands.
    std::vector<edit::EditSession*> sessions{&session};
    if (second) sessions.push_back(&*second);
    CommandQueue queue(sessions);
    // The notifier must be kept until exec() returns, since destroying it stops the reading. It is
    // declared after the queue, so it is destroyed first and its callback cannot reach a queue
    // that is gone.
    const auto input = edit::readStdinLines([&queue](const std::string& line) { queue.push(line); });
    return app.exec();
}
