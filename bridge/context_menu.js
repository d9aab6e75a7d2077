(() => {
  // Runs at every load of an application page and once more from the start hook: one
  // menu per document. The mark is a registered symbol, so no name joins the page's scope.
  const mark = Symbol.for("kvx.contextMenu");
  if (document[mark] || !document.body) return;
  Object.defineProperty(document, mark, {value: true});
  const menu = document.createElement("div");
  menu.id = "contextMenu";
  menu.style.position = "absolute";
  menu.style.display = "none";
  menu.style.backgroundColor = "rgb(35, 35, 40)";
  menu.style.color = "rgb(85, 85, 90)";
  menu.style.border = "1px solid rgb(85, 85, 90)";
  menu.style.borderRadius = "5px";
  menu.style.padding = "5px";
  menu.style.zIndex = "101";
  menu.style.boxShadow = "0px 0px 10px rgba(0, 0, 0, 0.2)";

  // Entries that can be used are drawn light; the menu's own grey is for those that cannot.
  const usableColour = "rgb(225, 225, 230)";
  const hoverColour = "rgb(255, 255, 255)";
  const hoverBackground = "rgb(60, 60, 68)";
  // Fields the user types text into: there the engine gets the right-click too (for its
  // spelling suggestions) and the menu edits through the engine.
  const editable = "input, textarea, [contenteditable]:not([contenteditable='false'])";
  const textInputs = new Set(["text", "search", "url", "tel", "email", "password", "number"]);
  const savableSchemes = new Set(["http:", "https:", "data:"]);

  let capturedSelection = "";
  let saving = null;  // {action, url} of the link or image at the right-click
  let field = null;   // the editable field of the right-click

  const hide = () => {
    menu.style.display = "none";
  };
  const send = (action, text) => {
    try {
      const pending = window.kvx.api.handleMenuAction(action, text);
      if (pending && typeof pending.catch === "function") pending.catch(() => {});
    } catch (e) {
      // The menu reports nothing about its calls.
    }
  };
  // The engine's own Cut, Copy or Paste in this page, as its keys do.
  const edit = (action) => {
    try {
      window.kvx.edit(action);
    } catch (e) {
      // As for its calls.
    }
  };

  const schemeOf = (url) => {
    try {
      return new URL(url).protocol;
    } catch (e) {
      return "";
    }
  };
  // The image under the pointer, else the link that holds the element under the pointer.
  const savableAt = (element) => {
    if (!element) return null;
    const image = element.closest("img");
    if (image && savableSchemes.has(schemeOf(image.src))) return {action: "saveImage", url: image.src};
    const link = element.closest("a[href]");
    if (link instanceof HTMLAnchorElement && savableSchemes.has(schemeOf(link.href)))
      return {action: "saveObject", url: link.href};
    return null;
  };
  const textFieldAt = (element) => {
    const found = element && element.closest(editable);
    if (found instanceof HTMLInputElement && !textInputs.has(found.type)) return null;
    return found;
  };

  const save = () => {
    const url = saving ? saving.url : "";
    const action = saving ? saving.action : "";
    console.log("Выбранный URL:", url);
    console.log("Тип действия:", action);
    send(action, url);
    hide();
  };
  const copySelection = () => {
    if (field) {
      edit("copy");
      hide();
      return;
    }
    console.log(capturedSelection);
    send("copy", capturedSelection);
    hide();
  };

  const usable = new Map();  // entry -> whether it can be used at this right-click
  const makeEntry = (label, handler) => {
    const entry = document.createElement("div");
    entry.textContent = label;
    entry.style.padding = "5px 10px";
    entry.addEventListener("mouseover", () => {
      if (!usable.get(entry)) return;
      entry.style.color = hoverColour;
      entry.style.backgroundColor = hoverBackground;
    });
    entry.addEventListener("mouseout", () => {
      if (!usable.get(entry)) return;
      entry.style.color = usableColour;
      entry.style.backgroundColor = "";
    });
    // Keeps the focus and the selection where the user right-clicked.
    entry.addEventListener("mousedown", (event) => event.preventDefault());
    entry.addEventListener("click", () => {
      if (usable.get(entry)) handler();
    });
    return entry;
  };
  const saveEntry = makeEntry("SaveAs", save);
  const cutEntry = makeEntry("Cut", () => {
    edit("cut");
    hide();
  });
  const copyEntry = makeEntry("Copy", copySelection);
  const pasteEntry = makeEntry("Paste", () => {
    edit("paste");
    hide();
  });
  const offer = (entries) => {
    for (const [entry, canUse] of entries) {
      usable.set(entry, canUse);
      entry.style.color = canUse ? usableColour : "";
      entry.style.backgroundColor = "";
      entry.style.cursor = canUse ? "pointer" : "default";
    }
    menu.replaceChildren(...entries.map(([entry]) => entry));
  };

  document.body.appendChild(menu);

  document.addEventListener("contextmenu", (event) => {
    const t = event.target instanceof Element ? event.target
                                              : event.target && event.target.parentElement;
    field = textFieldAt(t);
    if (!field) event.preventDefault();
    capturedSelection = String(window.getSelection());
    saving = field || (t && menu.contains(t)) ? null : savableAt(t);
    if (field) {
      const readOnly = field.readOnly || field.disabled;
      const selected = typeof field.selectionStart === "number"
                           ? field.selectionStart !== field.selectionEnd
                           : capturedSelection !== "";
      const secret = field instanceof HTMLInputElement && field.type === "password";
      offer([[cutEntry, selected && !readOnly && !secret], [copyEntry, selected && !secret],
             [pasteEntry, !readOnly]]);
    } else {
      offer(saving ? [[saveEntry, true], [copyEntry, true]] : [[copyEntry, true]]);
    }
    menu.style.left = event.pageX + "px";
    menu.style.top = event.pageY + "px";
    menu.style.display = "block";
  });
  menu.addEventListener("mouseleave", hide);
  document.addEventListener("click", hide);
  // As a browser's own menu: Escape takes it down (and goes no further), and so does the
  // window losing the focus to a dialog or another program.
  document.addEventListener("keydown", (event) => {
    if (event.key !== "Escape" || menu.style.display !== "block") return;
    event.preventDefault();
    event.stopPropagation();
    hide();
  }, true);
  window.addEventListener("blur", hide);
})();
