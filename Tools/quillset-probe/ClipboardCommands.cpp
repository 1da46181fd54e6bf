/*
 * Puts a markdown file on the system clipboard in several formats, or takes a picture off it, each
 * as one run of a command line program. clipboardCommand checks the arguments first and creates
 * the application object only for a well-formed command, then hands over to copy or pasteImage.
 * Copying keeps an event loop running to serve the data, while pasting reads once and returns.
 */
#include "ClipboardCommands.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <charconv>
#include <iostream>
#include <nlohmann/json.hpp>

#include "Quillset/Pasteboard/MarkdownPasteboardWriter.h"
#include "Quillset/Pasteboard/PasteboardImageReader.h"

namespace quillset::probe {

namespace {

int copy(QGuiApplication& app, const std::string& path, int holdSeconds) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::cerr << "quillset-probe: cannot read " << path << "\n";
        return 2;
    }
    const QString markdown = QString::fromUtf8(file.readAll());
    std::unique_ptr<QMimeData> mime = MarkdownPasteboardWriter::mimeData(markdown);
    nlohmann::json formats = nlohmann::json::array();
    // The format names must be read before release() below, which leaves `mime` null and gives the
    // data to the clipboard.
    for (const QString& f : mime->formats()) formats.push_back(f.toStdString());
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(mime.release());
    std::cout << formats.dump() << std::endl;
    // Serve the flavours until the time is up or another program takes the
    // clipboard (X11 clipboards live only as long as their owner).
    QObject::connect(clipboard, &QClipboard::dataChanged, &app, [&] {
        // The signal can also fire for this program's own data, so ownership is checked before
        // quitting.
        if (!clipboard->ownsClipboard()) app.quit();
    });
    // With a hold of 0 the timer fires as soon as the loop runs. Both ways of ending give exit
    // status 0.
    QTimer::singleShot(holdSeconds * 1000, &app, &QGuiApplication::quit);
    app.exec();
    return 0;
}

int pasteImage(const std::optional<std::string>& out) {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime) return 1;
    // A picture file is pasted as its file, whatever else is offered.
    if (const std::optional<QUrl> url = PasteboardImageReader::imageFileURL(*mime)) {
        std::cout << url->toString().toStdString() << "\n";
        return 0;
    }
    const std::optional<QByteArray> png = PasteboardImageReader::imageData(*mime);
    // Exit status 1 means that the clipboard holds no picture, as distinct from 2 for a file that
    // cannot be written.
    if (!png) return 1;
    if (!out) {
        std::cerr << "quillset-probe: the clipboard holds a picture; name a file with --out\n";
        return 0;
    }
    QFile file(QString::fromStdString(*out));
    // A short write counts as a failure too, so 0 means write() accepted every byte.
    if (!file.open(QIODevice::WriteOnly) || file.write(*png) != png->size()) {
        std::cerr << "quillset-probe: cannot write " << *out << "\n";
        return 2;
    }
    return 0;
}

}  // namespace

int clipboardCommand(int argc, char** argv, const std::vector<std::string>& args) {
    // The result -1 also covers a known command with the wrong number or form of arguments, so the
    // caller can go on to its own handling. A bad --hold value, such as "5s" or "-1", is reported
    // here and gives 2.
    if (args.empty() || (args[0] != "copy" && args[0] != "paste-image")) return -1;
    int hold = 10;
    std::optional<std::string> out;
    if (args[0] == "copy") {
        const bool withHold = args.size() == 4 && args[2] == "--hold";
        if (args.size() != 2 && !withHold) return -1;
        if (withHold) {
            const std::string& s = args[3];
            const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), hold);
            if (ec != std::errc() || end != s.data() + s.size() || hold < 0) {
                std::cerr << "quillset-probe: --hold takes whole seconds\n";
                return 2;
            }
        }
    } else {
        if (args.size() == 3 && args[1] == "--out")
            out = args[2];
        else if (args.size() != 1)
            return -1;
    }
    QGuiApplication app(argc, argv);
    return args[0] == "copy" ? copy(app, args[1], hold) : pasteImage(out);
}

}  // namespace quillset::probe
