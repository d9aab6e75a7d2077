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

  let menuTarget = null;
  let capturedSelection = "";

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

  const save = () => {
    const tag = menuTarget && menuTarget.tagName ? menuTarget.tagName.toLowerCase() : "";
    let url = "";
    let action = "";
    if (tag === "img") {
      url = menuTarget.src;
      action = "saveImage";
    } else if (tag === "a") {
      url = menuTarget.href;
      action = "saveObject";
    }
    console.log("Выбранный URL:", url);
    console.log("Тип действия:", action);
    send(action, url);
    hide();
  };
  const copySelection = () => {
    console.log(capturedSelection);
    send("copy", capturedSelection);
    hide();
  };

  for (const [label, handler] of [["SaveAs", save], ["Copy", copySelection]]) {
    const entry = document.createElement("div");
    entry.textContent = label;
    entry.style.padding = "5px 10px";
    entry.style.cursor = "pointer";
    entry.addEventListener("mouseover", () => {
      entry.style.color = "rgb(165, 165, 165)";
    });
    entry.addEventListener("mouseout", () => {
      entry.style.color = "rgb(85, 85, 90)";
    });
    entry.addEventListener("click", handler);
    menu.appendChild(entry);
  }

  document.body.appendChild(menu);

  document.addEventListener("contextmenu", (event) => {
    // In a text field the engine gets the right-click too, for its spelling suggestions;
    // the program shows no menu of the toolkit there either.
    const t = event.target instanceof Element ? event.target : null;
    if (!(t && t.closest("input, textarea, [contenteditable]:not([contenteditable='false'])")))
      event.preventDefault();
    capturedSelection = String(window.getSelection());
    menuTarget = event.target;
    menu.style.left = event.pageX + "px";
    menu.style.top = event.pageY + "px";
    menu.style.display = "block";
  });
  menu.addEventListener("mouseleave", hide);
  document.addEventListener("click", hide);
})();
