// tarnwick-editor-probe: editor documents and the editor page from the
// command line. Every answer is JSON on standard output (watch and page: one
// object per line).
//
//   tarnwick-editor-probe doc FILE [--preserve] [--set TEXT] [--hold] [--save|--overwrite|--save-as PATH]
//   tarnwick-editor-probe watch FILE --for SECONDS
//   tarnwick-editor-probe drafts save ID [--path P] [--reason R] [--text T] | load ID | remove ID | collect [ID...]
//   tarnwick-editor-probe classify PATH
//   tarnwick-editor-probe serve URL [--docasset DIR]
//   tarnwick-editor-probe message JSON
//   tarnwick-editor-probe page [--open FILE]... [--eval JS] [--for SECONDS]
//   tarnwick-editor-probe tree list DIR | search ROOT QUERY
//   tarnwick-editor-probe tree create PARENT NAME [--dir] --root R | rename PATH NAME --root R | trash PATH --root R
//
// --hold waits for a line on standard input before saving (another program
// may change the file meanwhile). Exit status: 0 answered, 1 usage.

#include <QApplication>
#include <QTimer>
#include <QUuid>
#include <QWebEngineView>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Editor/EditorFileClassification.h"
#include "Tarnwick/Core/Editor/EditorPageContract.h"
#include "Tarnwick/Core/Editor/FileBackedTextDocument.h"
#include "Tarnwick/Core/Editor/FileTreeFS.h"
#include "Tarnwick/Core/Editor/FileTreeNode.h"
#include "Tarnwick/Core/Editor/FileTreeSearch.h"
#include "Tarnwick/Core/Editor/MarkdownDrafts.h"
#include "Tarnwick/UI/Editor/EditorSchemeHandler.h"
#include "Tarnwick/UI/Editor/EditorWebHost.h"
#include "Tarnwick/UI/Editor/EditorWebView.h"

namespace {

using namespace tarnwick;
using json = nlohmann::ordered_json;

void print(const json& j) { std::cout << j.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl; }

int usage() {
    std::cerr
        << "usage: tarnwick-editor-probe doc|watch|drafts|classify|serve|message|page|tree ... (see the source)\n";
    return 1;
}

struct Args {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;  // in order; flags have ""
    std::optional<std::string> get(const std::string& name) const {
        for (const auto& [k, v] : options)
            if (k == name) return v;
        return std::nullopt;
    }
    bool has(const std::string& name) const { return get(name).has_value(); }
};

Args parse(int argc, char** argv, int from, const std::vector<std::string>& valued) {
    Args a;
    for (int i = from; i < argc; ++i) {
        std::string s = argv[i];
        const bool takesValue = std::find(valued.begin(), valued.end(), s) != valued.end();
        // Only the known options: a draft id may be all hyphens.
        if (takesValue || s == "--preserve" || s == "--hold" || s == "--save" || s == "--overwrite" || s == "--dir") {
            a.options.emplace_back(s, takesValue && i + 1 < argc ? argv[++i] : "");
        } else {
            a.positional.push_back(s);
        }
    }
    return a;
}

json loadErrorJson(const LoadError& e) {
    json j{{"error", loadErrorName(e.kind)}};
    if (e.kind == LoadError::Kind::tooLarge) j["bytes"] = e.bytes;
    return j;
}

int runDoc(const Args& a) {
    if (a.positional.empty()) return usage();
    FileBackedTextDocument doc;
    doc.preservesLineEndings = a.has("--preserve");
    if (auto error = doc.load(a.positional[0])) {
        print(loadErrorJson(*error));
        return 0;
    }
    if (auto text = a.get("--set")) doc.noteContentChanged(*text);
    if (a.has("--hold")) {
        // Tells the caller the file is loaded: its change must come after.
        std::cout << "held" << std::endl;
        std::string line;
        std::getline(std::cin, line);
    }
    std::optional<SaveOutcome> outcome;
    if (a.has("--save")) outcome = doc.saveNow();
    if (a.has("--overwrite")) outcome = doc.overwriteIgnoringConflict();
    if (auto target = a.get("--save-as")) outcome = doc.saveAs(*target);
    json j{
        {"content", doc.content()}, {"eolIsCRLF", doc.eolIsCRLF()}, {"hadBOM", doc.hadBOM()}, {"dirty", doc.dirty()}};
    if (outcome) {
        j["outcome"] = saveOutcomeName(outcome->kind);
        if (!outcome->message.empty()) j["message"] = outcome->message;
    }
    print(j);
    return 0;
}

int runWatch(QCoreApplication& app, const Args& a) {
    if (a.positional.empty()) return usage();
    auto doc = std::make_shared<FileBackedTextDocument>();
    if (auto error = doc->load(a.positional[0])) {
        print(loadErrorJson(*error));
        return 0;
    }
    doc->onExternalChange = [] { print({{"event", "externalChange"}}); };
    print({{"watching", *doc->path()}});
    const double seconds = std::stod(a.get("--for").value_or("5"));
    QTimer::singleShot(static_cast<int>(seconds * 1000), &app, [&app] { app.quit(); });
    return app.exec();
}

int runDrafts(const Args& a) {
    if (a.positional.empty()) return usage();
    const std::string& verb = a.positional[0];
    const std::string id = a.positional.size() > 1 ? a.positional[1] : "";
    if (verb == "save") {
        MarkdownDrafts::save(id, a.get("--text").value_or(""), a.get("--path"), a.get("--reason").value_or("hotexit"));
        auto sidecar = MarkdownDrafts::loadSidecar(id);
        json j{{"saved", sidecar.has_value()}};
        if (sidecar) j["sidecar"] = json::parse(MarkdownDrafts::encodeSidecar(*sidecar));
        print(j);
    } else if (verb == "load") {
        const auto text = MarkdownDrafts::loadContent(id);
        print({{"content", text ? json(*text) : json(nullptr)}});
    } else if (verb == "remove") {
        MarkdownDrafts::remove(id);
        print({{"removed", id}});
    } else if (verb == "collect") {
        std::set<std::string> referenced(a.positional.begin() + 1, a.positional.end());
        MarkdownDrafts::collectOrphans(referenced);
        print({{"collected", true}});
    } else {
        return usage();
    }
    return 0;
}

int runClassify(const Args& a) {
    if (a.positional.empty()) return usage();
    const std::string& p = a.positional[0];
    print({{"codeLike", EditorFileClassification::isCodeLikeFile(p)},
           {"image", EditorFileClassification::isImageFile(p)},
           {"editable", EditorFileClassification::isEditableTextFile(p)}});
    return 0;
}

int runServe(const Args& a) {
    if (a.positional.empty()) return usage();
    EditorSchemeHandler handler;
    if (auto base = a.get("--docasset")) handler.resolver().docAssetBase = *base;
    const auto served = handler.serve(QUrl(QString::fromStdString(a.positional[0])));
    if (served.file.empty())
        print({{"error", served.error}});
    else
        print({{"status", 200}, {"type", served.type}, {"length", served.length}});
    return 0;
}

int runMessage(const Args& a) {
    if (a.positional.empty()) return usage();
    const auto body = nlohmann::json::parse(a.positional[0], nullptr, false);
    const auto m = body.is_discarded() ? std::nullopt : EditorPageContract::parse(body);
    print(m ? json(m->describe()) : json{{"dropped", true}});
    return 0;
}

int runPage(QApplication& app, const Args& a) {
    auto host = std::make_unique<EditorWebHost>();
    host->webView()->resize(800, 600);
    host->webView()->show();
    std::vector<std::unique_ptr<FileBackedTextDocument>> docs;
    host->onDelivered = [](const nlohmann::json& j) { print(j); };
    EditorWebHost* h = host.get();
    host->onReady = [&, h] {
        std::vector<std::string> files;
        for (const auto& [k, v] : a.options)
            if (k == "--open") files.push_back(v);
        for (std::size_t i = 0; i < files.size(); ++i) {
            auto doc = std::make_unique<FileBackedTextDocument>();
            doc->preservesLineEndings = true;
            if (auto error = doc->load(files[i])) {
                print(loadErrorJson(*error));
                continue;
            }
            const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
            const std::string name = files[i].substr(files[i].rfind('/') + 1);
            h->call("openFile",
                    nlohmann::json{
                        {"doc", id}, {"name", name}, {"content", doc->content()}, {"activate", i + 1 == files.size()}});
            docs.push_back(std::move(doc));
        }
        if (auto script = a.get("--eval")) {
            // After the calls above: scripts run in order.
            h->webView()->page()->runJavaScript(QString::fromStdString(*script), [](const QVariant& v) {
                const auto j = EditorWebHost::toJson(QVariantMap{{"eval", v}});
                print(j ? json::parse(j->dump()) : json{{"eval", nullptr}});
            });
        }
    };
    host->load(QStringLiteral("code.html"));
    const double seconds = std::stod(a.get("--for").value_or("10"));
    QTimer::singleShot(static_cast<int>(seconds * 1000), &app, [&app] { app.quit(); });
    const int status = app.exec();
    host.reset();
    return status;
}

// The file tree's listing, operations and search on real folders.
int runTree(const Args& a) {
    const auto& p = a.positional;
    if (p.empty()) return usage();
    const std::string& verb = p[0];
    if (verb == "list" && p.size() == 2) {
        for (const auto& n : FileTreeNode::list(p[1]))
            print({{"name", n->name}, {"isDir", n->isDir}, {"isSymlink", n->isSymlink}});
        return 0;
    }
    if (verb == "search" && p.size() == 3) {
        for (const auto& h : FileTreeSearch::scanForNames(p[1], p[2]))
            print({{"name", h.name}, {"path", h.path}, {"isDir", h.isDir}});
        return 0;
    }
    const auto rawRoot = a.get("--root");
    if (!rawRoot) return usage();
    // The pane's root always has its links resolved.
    std::error_code ec;
    const auto canonical = std::filesystem::canonical(*rawRoot, ec);
    const std::string root = ec ? *rawRoot : canonical.string();
    std::optional<FileOpResult> result;
    if (verb == "create" && p.size() == 3) result = FileTreeFS::create(p[1], p[2], a.has("--dir"), root);
    if (verb == "rename" && p.size() == 3) result = FileTreeFS::rename(p[1], p[2], root);
    if (verb == "trash" && p.size() == 2) result = FileTreeFS::trash(p[1], root);
    if (!result) return usage();
    print(result->ok ? json{{"ok", true}, {"path", result->path}} : json{{"message", result->message}});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    const Args a = parse(
        argc, argv, 2,
        {"--set", "--save-as", "--for", "--path", "--reason", "--text", "--docasset", "--open", "--eval", "--root"});
    if (command == "page" || command == "serve") {
        EditorSchemeHandler::registerScheme();
        qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
        QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QApplication app(argc, argv);
        return command == "page" ? runPage(app, a) : runServe(a);
    }
    QCoreApplication app(argc, argv);
    if (command == "doc") return runDoc(a);
    if (command == "watch") return runWatch(app, a);
    if (command == "drafts") return runDrafts(a);
    if (command == "classify") return runClassify(a);
    if (command == "message") return runMessage(a);
    if (command == "tree") return runTree(a);
    return usage();
}
