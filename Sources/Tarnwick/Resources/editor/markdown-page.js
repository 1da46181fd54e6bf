// The markdown pages' side of the pane contract (crepe.html, editor.html):
// window.TWEditor over an adapter that the page's editor supplies
// ({get, set, insert, normalize, setDark, root, and optionally selection:
// the selection as markdown}). Messages go out through
// window.twEditorHost. Composition events are kept in window.__ledgerLog for
// the test driver; pasted or dropped files go out as "saveAttachment".
(function () {
  "use strict";
  var adapter = null;
  var loading = false;     // a setContent is being applied: its echo is no edit
  var lastSent = null;
  var pendingPastes = {};  // id -> true while the pane stores the bytes
  var nextPaste = 1;
  var find = { query: "", index: 0, count: 0 };
  window.__ledgerLog = [];

  function post(message) {
    if (window.twEditorHost) window.twEditorHost.postMessage(message);
  }

  function log(type, data) {
    window.__ledgerLog.push({ t: Date.now(), type: type, data: data == null ? null : String(data) });
    if (window.__ledgerLog.length > 500) window.__ledgerLog.shift();
  }

  function changed(markdown) {
    if (loading || markdown === lastSent) return;
    lastSent = markdown;
    post({ type: "contentChanged", content: markdown });
  }

  function textOf(root) { return root ? (root.innerText || "") : ""; }

  function countMatches(query) {
    if (!query || !adapter) return 0;
    var hay = textOf(adapter.root).toLowerCase(), needle = query.toLowerCase();
    var n = 0, at = hay.indexOf(needle);
    while (at >= 0) { n++; at = hay.indexOf(needle, at + needle.length); }
    return n;
  }

  function fileToBase64(file, done) {
    var reader = new FileReader();
    reader.onload = function () {
      var s = String(reader.result || "");
      done(s.slice(s.indexOf(",") + 1));
    };
    reader.onerror = function () { done(null); };
    reader.readAsDataURL(file);
  }

  function sendFiles(files) {
    for (var i = 0; i < files.length; i++) {
      (function (file) {
        var id = "p" + (nextPaste++);
        pendingPastes[id] = { image: /^image\//.test(file.type), video: /^video\//.test(file.type), name: file.name };
        fileToBase64(file, function (data) {
          if (data == null) { delete pendingPastes[id]; return; }
          post({ type: "saveAttachment", id: id, name: file.name || "pasted.png", data: data });
        });
      })(files[i]);
    }
  }

  function filesOf(transfer) {
    var out = [];
    if (!transfer) return out;
    for (var i = 0; i < (transfer.files ? transfer.files.length : 0); i++) out.push(transfer.files[i]);
    return out;
  }

  // Capture phase: the editor never sees a file paste or drop.
  document.addEventListener("paste", function (e) {
    var files = filesOf(e.clipboardData);
    if (!files.length) return;
    e.preventDefault();
    e.stopPropagation();
    sendFiles(files);
  }, true);
  document.addEventListener("drop", function (e) {
    var files = filesOf(e.dataTransfer);
    if (!files.length) return;
    e.preventDefault();
    e.stopPropagation();
    sendFiles(files);
  }, true);
  document.addEventListener("dragover", function (e) {
    if (e.dataTransfer && Array.prototype.indexOf.call(e.dataTransfer.types || [], "Files") >= 0) e.preventDefault();
  }, true);

  document.addEventListener("compositionstart", function (e) {
    log("compositionstart", e.data);
    post({ type: "composition", active: true });
  }, true);
  document.addEventListener("compositionupdate", function (e) { log("compositionupdate", e.data); }, true);
  document.addEventListener("compositionend", function (e) {
    log("compositionend", e.data);
    post({ type: "composition", active: false });
  }, true);

  // Pictures and videos linked relative to the document load from beside it.
  var docAsset = "tw-editor://local/docasset/";
  function relative(src) { return src && !/^([a-z][a-z0-9+.-]*:|\/|#)/i.test(src); }
  function fixMedia(node) {
    if (!node || node.nodeType !== 1) return;
    var list = /^(IMG|VIDEO|SOURCE)$/.test(node.tagName) ? [node] : node.querySelectorAll("img, video, source");
    for (var i = 0; i < list.length; i++) {
      var src = list[i].getAttribute("src");
      if (relative(src)) list[i].setAttribute("src", docAsset + src.replace(/^\.\//, ""));
    }
  }
  new MutationObserver(function (records) {
    records.forEach(function (r) {
      if (r.type === "attributes") fixMedia(r.target);
      else for (var i = 0; i < r.addedNodes.length; i++) fixMedia(r.addedNodes[i]);
    });
  }).observe(document.documentElement, { subtree: true, childList: true, attributes: true, attributeFilter: ["src"] });

  var snapshotTimer = null;
  document.addEventListener("selectionchange", function () {
    clearTimeout(snapshotTimer);
    snapshotTimer = setTimeout(function () {
      var s = window.getSelection ? String(window.getSelection()) : "";
      var message = { type: "selectionSnapshot", plain: s };
      // The selection as markdown, for "Copy as Markdown" (none: the pane copies the document).
      var md = null;
      try { md = adapter && adapter.selection ? adapter.selection() : null; } catch (e) { md = null; }
      if (typeof md === "string" && md !== "") message.md = md;
      post(message);
    }, 150);
  });

  // Ctrl-click on a web link opens it outside the page.
  document.addEventListener("click", function (e) {
    var a = e.target && e.target.closest ? e.target.closest("a[href]") : null;
    if (!a || !(e.ctrlKey || e.metaKey)) return;
    var href = a.href || "";
    if (!/^https?:\/\//.test(href)) return;
    e.preventDefault();
    e.stopPropagation();
    post({ type: "openLink", url: href });
  }, true);

  var zoom = 1;
  function applyZoom(z) {
    zoom = z;
    document.body.style.zoom = String(z);
  }
  document.addEventListener("wheel", function (e) {
    if (!e.ctrlKey) return;
    e.preventDefault();
    var z = Math.min(3, Math.max(0.5, zoom * (e.deltaY < 0 ? 1.1 : 1 / 1.1)));
    applyZoom(z);
    post({ type: "zoomChanged", zoom: z });
  }, { passive: false, capture: true });

  window.TWEditor = {
    setTheme: function (o) {
      var dark = !!(o && o.dark);
      document.documentElement.classList.toggle("tw-dark", dark);
      if (adapter && adapter.setDark) adapter.setDark(dark);
    },
    setZoom: function (s) {
      var z = parseFloat(s);
      if (isFinite(z) && z > 0) applyZoom(z);
    },
    setContent: function (markdown) {
      if (!adapter) return;
      loading = true;
      try { adapter.set(String(markdown)); } finally { loading = false; }
      lastSent = adapter.get();
      // The editor may settle its form a moment later: that is no edit either.
      setTimeout(function () {
        if (!adapter) return;
        var now = adapter.get();
        lastSent = now;
        post({ type: "contentSettled", content: now });
      }, 300);
    },
    getContent: function () { return adapter ? adapter.get() : null; },
    normalizeBlocks: function (json) {
      var snippets = JSON.parse(json);
      var out = [];
      for (var i = 0; i < snippets.length; i++) {
        var s;
        try { s = adapter.normalize(String(snippets[i])); } catch (e) { s = ""; }
        out.push(typeof s === "string" ? s : "");
      }
      return JSON.stringify(out);
    },
    insertText: function (markdown) {
      if (adapter) adapter.insert(String(markdown));
    },
    attachmentSaved: function (o) {
      var id = o && o.id, url = o && o.url;
      var p = pendingPastes[id];
      delete pendingPastes[id];
      if (!p || !url || !adapter) return;
      var alt = (p.name || "").replace(/\.[^.]*$/, "");
      if (p.video) adapter.insert("\n<video controls src=\"" + url + "\"></video>\n");
      else if (p.image) adapter.insert("![" + alt + "](" + url + ")");
      else adapter.insert("[" + (p.name || url) + "](" + url + ")");
    },
    findInDoc: function (query) {
      find.query = String(query || "");
      find.count = countMatches(find.query);
      find.index = 0;
      return find.count;
    },
    findStep: function (step) {
      var n = parseInt(step, 10) || 1;
      find.count = countMatches(find.query);
      if (!find.count) return [0, 0];
      find.index = ((find.index + (n < 0 ? -1 : 1) - 1 + find.count) % find.count) + 1;
      if (window.find) window.find(find.query, false, n < 0, true, false, false, false);
      return [find.index, find.count];
    },
    findClear: function () {
      find = { query: "", index: 0, count: 0 };
      if (window.getSelection) window.getSelection().removeAllRanges();
    }
  };

  // The page's attach button: a small menu of what to pick; the pane opens
  // the file dialog and answers with insertText.
  function addAttachButton() {
    if (document.getElementById("tw-attach")) return;
    var style = document.createElement("style");
    style.textContent =
      "#tw-attach{position:fixed;top:8px;right:10px;z-index:1000;width:26px;height:26px;border:0;border-radius:6px;" +
      "background:transparent;color:#777;cursor:pointer;padding:4px}#tw-attach:hover{background:rgba(127,127,127,.18)}" +
      "#tw-attach-menu{position:fixed;top:38px;right:10px;z-index:1000;display:none;min-width:110px;padding:4px 0;" +
      "border-radius:6px;background:#fff;color:#222;box-shadow:0 2px 10px rgba(0,0,0,.25);font:13px sans-serif}" +
      ".tw-dark #tw-attach-menu{background:#2a2a2e;color:#ddd}" +
      "#tw-attach-menu div{padding:4px 14px;cursor:pointer}#tw-attach-menu div:hover{background:rgba(127,127,127,.2)}";
    document.head.appendChild(style);
    var button = document.createElement("button");
    button.id = "tw-attach";
    button.title = "Attach a file";
    button.innerHTML = '<svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" ' +
      'stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="m21.44 11.05-9.19 9.19a6 6 0 0 1-8.49-8.49' +
      'l8.57-8.57A4 4 0 1 1 18 8.84l-8.59 8.57a2 2 0 0 1-2.83-2.83l8.49-8.48"/></svg>';
    var menu = document.createElement("div");
    menu.id = "tw-attach-menu";
    [["image", "Image…"], ["video", "Video…"], ["file", "File…"]].forEach(function (item) {
      var entry = document.createElement("div");
      entry.textContent = item[1];
      entry.setAttribute("data-kind", item[0]);
      entry.addEventListener("mousedown", function (e) {
        e.preventDefault();  // the editor keeps its caret for the insertion
        menu.style.display = "none";
        post({ type: "pickAttachment", kind: item[0] });
      });
      menu.appendChild(entry);
    });
    button.addEventListener("mousedown", function (e) {
      e.preventDefault();
      menu.style.display = menu.style.display === "block" ? "none" : "block";
    });
    document.addEventListener("mousedown", function (e) {
      if (e.target !== button && !button.contains(e.target) && !menu.contains(e.target)) menu.style.display = "none";
    }, true);
    document.body.appendChild(button);
    document.body.appendChild(menu);
  }

  window.TWMarkdownPage = {
    changed: changed,
    // The editor is up: from here on its changes count.
    start: function (a) {
      adapter = a;
      addAttachButton();
      post({ type: "ready" });
    }
  };
})();
