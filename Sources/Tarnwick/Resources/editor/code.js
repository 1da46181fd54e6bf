// The code editor page: every open document of a pane in one editor, one
// model per document. Native code calls window.TWEditor; the page posts its
// messages through window.twEditorHost. "fileChanged" goes out at every
// change, so a quit loses nothing the page had. Without the editor library
// a plain text area keeps the same contract.
(function () {
  "use strict";
  var docs = {};          // id -> {name, model|area, version, view state}
  var active = null;
  var monacoRef = null;
  var editor = null;
  var host = document.getElementById("editor");
  var started = false;
  var stats = { posted: 0, opened: 0 };

  function post(message) {
    stats.posted++;
    if (window.twEditorHost) window.twEditorHost.postMessage(message);
  }

  function textOf(d) { return d.model ? d.model.getValue() : d.area.value; }

  // The web address under a column (0-based) of a line, or null.
  function urlAt(line, column) {
    var re = /https?:\/\/[^\s"'<>()\[\]{}`]+/g, m;
    while ((m = re.exec(line)) !== null) {
      var url = m[0].replace(/[.,;:!?]+$/, "");
      if (column >= m.index && column <= m.index + url.length) return url;
    }
    return null;
  }

  // Ctrl-click on a web address in a document: the pane decides where (the
  // library's own link opener is off, it would open a window of its own).
  function openLinkAt(line, column) {
    var url = urlAt(line, column);
    if (url) post({ type: "openLink", url: url });
    return !!url;
  }

  function changed(id) {
    var d = docs[id];
    if (!d) return;
    d.version++;
    post({ type: "fileChanged", doc: id, version: d.version, content: textOf(d) });
  }

  function languageFor(name) {
    if (!monacoRef) return undefined;
    var lower = name.toLowerCase();
    var langs = monacoRef.languages.getLanguages();
    for (var i = 0; i < langs.length; i++) {
      var l = langs[i];
      if ((l.filenames || []).some(function (f) { return f.toLowerCase() === lower; })) return l.id;
      if ((l.extensions || []).some(function (e) { return lower.endsWith(e.toLowerCase()); })) return l.id;
    }
    return "plaintext";
  }

  function show(id) {
    var d = docs[id];
    if (!d) return;
    if (active && docs[active] && editor && docs[active].model) docs[active].viewState = editor.saveViewState();
    active = id;
    if (editor) {
      editor.setModel(d.model);
      if (d.viewState) editor.restoreViewState(d.viewState);
      editor.focus();
    } else {
      Object.keys(docs).forEach(function (k) { docs[k].area.classList.toggle("tw-hidden", k !== id); });
      d.area.focus();
    }
  }

  function saveActive() {
    if (!active || !docs[active]) return;
    var d = docs[active];
    post({ type: "saveRequested", doc: active, version: d.version, content: textOf(d) });
  }

  var api = {
    openFile: function (a) {
      if (!a || typeof a.doc !== "string") return;
      if (docs[a.doc]) { api.setFileContent(a); if (a.activate) show(a.doc); return; }
      var d = { name: a.name || "", version: 0 };
      if (monacoRef) {
        d.model = monacoRef.editor.createModel(a.content || "", languageFor(d.name));
        d.model.setEOL(monacoRef.editor.EndOfLineSequence.LF);
        d.model.onDidChangeContent(function () { if (!d.quiet) changed(a.doc); });
      } else {
        d.area = document.createElement("textarea");
        d.area.className = "tw-plain tw-hidden";
        d.area.spellcheck = false;
        d.area.value = a.content || "";
        d.area.addEventListener("input", function () { changed(a.doc); });
        d.area.addEventListener("click", function (e) {
          if (!(e.ctrlKey || e.metaKey)) return;
          var at = d.area.selectionStart, text = d.area.value;
          var start = text.lastIndexOf("\n", at - 1) + 1, end = text.indexOf("\n", at);
          openLinkAt(text.slice(start, end < 0 ? text.length : end), at - start);
        });
        host.appendChild(d.area);
      }
      docs[a.doc] = d;
      stats.opened++;
      if (a.activate || !active) show(a.doc);
    },
    activateFile: function (a) { if (a && docs[a.doc]) show(a.doc); },
    setFileContent: function (a) {
      var d = a && docs[a.doc];
      if (!d || textOf(d) === a.content) return;
      // A reload from disk is not an edit of the user's.
      d.quiet = true;
      if (d.model) d.model.setValue(a.content || ""); else d.area.value = a.content || "";
      d.quiet = false;
    },
    closeFile: function (a) {
      var d = a && docs[a.doc];
      if (!d) return;
      delete docs[a.doc];
      if (d.model) d.model.dispose(); else d.area.remove();
      if (active === a.doc) {
        active = null;
        var rest = Object.keys(docs);
        if (rest.length) show(rest[0]); else if (editor) editor.setModel(null);
      }
    },
    renameFile: function (a) {
      var d = a && docs[a.doc];
      if (!d || typeof a.name !== "string") return;
      d.name = a.name;
      if (d.model && monacoRef) monacoRef.editor.setModelLanguage(d.model, languageFor(a.name));
    },
    saveActive: saveActive,
    // Changes are posted as they happen; nothing waits.
    flushNow: function () {},
    gotoLine: function (a) {
      var d = a && docs[a.doc];
      if (!d || typeof a.line !== "number") return;
      show(a.doc);
      if (editor) {
        editor.revealLineInCenter(a.line);
        editor.setPosition({ lineNumber: a.line, column: 1 });
      }
    },
    setTheme: function (a) {
      var dark = !!(a && a.dark);
      var bg = a && typeof a.background === "string" ? a.background : null;
      document.body.style.color = dark ? "#d4d4d4" : "#1e1e1e";
      if (monacoRef) {
        var colors = bg ? { "editor.background": bg } : {};
        monacoRef.editor.defineTheme("tw", { base: dark ? "vs-dark" : "vs", inherit: true, rules: [], colors: colors });
        monacoRef.editor.setTheme("tw");
      } else if (bg) {
        document.body.style.background = bg;
      }
    },
    selectAll: function () {
      if (editor && editor.getModel()) {
        editor.setSelection(editor.getModel().getFullModelRange());
        editor.focus();
      } else if (active && docs[active]) {
        docs[active].area.select();
      }
    },
    perf: function () {
      return { engine: monacoRef ? "monaco" : "plain", docs: Object.keys(docs).length, active: active,
               posted: stats.posted, opened: stats.opened };
    },
    // For tests: a Ctrl-click at a column of a line of the active document.
    clickLinkAt: function (line, column) {
      var d = active && docs[active];
      if (!d) return false;
      var lines = textOf(d).split("\n");
      return line >= 1 && line <= lines.length && openLinkAt(lines[line - 1], column);
    },
    // For tests: an edit as if typed into the active document.
    typeText: function (text) {
      var d = active && docs[active];
      if (!d) return false;
      if (editor) {
        editor.executeEdits("tw", [{ range: editor.getSelection(), text: text, forceMoveMarkers: true }]);
      } else {
        d.area.value += text;
        changed(active);
      }
      return true;
    }
  };

  window.TWCodePage = {
    start: function (monaco) {
      if (started) return;
      started = true;
      monacoRef = monaco;
      if (monaco) {
        editor = monaco.editor.create(host, { model: null, automaticLayout: true, minimap: { enabled: false },
                                              fontSize: 13, scrollBeyondLastLine: false, links: false });
        editor.addCommand(monaco.KeyMod.CtrlCmd | monaco.KeyCode.KeyS, saveActive);
        editor.onMouseUp(function (e) {
          var ev = e.event && e.event.browserEvent;
          var pos = e.target && e.target.position;
          if (!ev || !(ev.ctrlKey || ev.metaKey) || !pos || !editor.getModel()) return;
          openLinkAt(editor.getModel().getLineContent(pos.lineNumber), pos.column - 1);
        });
      } else {
        document.addEventListener("keydown", function (e) {
          if ((e.ctrlKey || e.metaKey) && (e.key === "s" || e.key === "S")) { e.preventDefault(); saveActive(); }
        });
      }
      // A file changed on disk while an input method composes is reloaded
      // only after the composition ends: the host must know when it runs.
      document.addEventListener("compositionstart", function () { post({ type: "composition", active: true }); }, true);
      document.addEventListener("compositionend", function () { post({ type: "composition", active: false }); }, true);
      window.TWEditor = api;
      post({ type: "ready" });
    }
  };
  // The library never answering (a missing folder) still gives a page.
  setTimeout(function () { window.TWCodePage.start(window.monaco || null); }, 8000);
})();
