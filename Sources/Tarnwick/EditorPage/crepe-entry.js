// The markdown page's editor (crepe.html), bundled at build time from the
// installed packages into one script and one style sheet. It hands the page
// contract (markdown-page.js) an adapter over the editor.
import { Crepe } from "@milkdown/crepe";
import { editorViewCtx, parserCtx, remarkStringifyOptionsCtx, serializerCtx } from "@milkdown/kit/core";
import { insert, replaceAll } from "@milkdown/kit/utils";
import "@milkdown/crepe/theme/common/style.css";

window.TWStartCrepe = function (root) {
  const crepe = new Crepe({
    root,
    defaultValue: "",
    // Nothing that would reach the network or ask for an image upload.
    features: { [Crepe.Feature.ImageBlock]: true, [Crepe.Feature.Latex]: true },
  });
  // "- " bullets, as the rest of the application writes them: a list the
  // user edits one item of is saved with its other lines as they were.
  crepe.editor.config((ctx) => ctx.update(remarkStringifyOptionsCtx, (prev) => ({ ...prev, bullet: "-" })));
  crepe.on((listener) => {
    listener.markdownUpdated((_ctx, markdown) => window.TWMarkdownPage.changed(markdown));
  });
  const adapter = {
    root,
    get: () => crepe.getMarkdown(),
    set: (markdown) => crepe.editor.action(replaceAll(markdown, true)),
    insert: (markdown) => crepe.editor.action(insert(markdown)),
    normalize: (snippet) => crepe.editor.action((ctx) => ctx.get(serializerCtx)(ctx.get(parserCtx)(snippet))),
    setDark: (dark) => {
      document.getElementById("theme-light").disabled = dark;
      document.getElementById("theme-dark").disabled = !dark;
    },
    // The selected blocks and marks written as markdown by the editor's own serializer.
    selection: () =>
      crepe.editor.action((ctx) => {
        const { state } = ctx.get(editorViewCtx);
        if (state.selection.empty) return null;
        const doc = state.schema.topNodeType.createAndFill(null, state.selection.content().content);
        return doc ? ctx.get(serializerCtx)(doc) : null;
      }),
  };
  return crepe.create().then(() => {
    window.__twCrepe = crepe;
    window.TWMarkdownPage.start(adapter);
  });
};
