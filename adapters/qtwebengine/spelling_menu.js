// Spelling suggestions in the right-click menu. Runs in the program's own script world,
// so the page cannot call or replace it; the native side calls kvxSpellingSuggestions
// with the engine's suggestions after a right-click on a misspelt word.
(() => {
  let own = null;  // a menu of our own, where the page shows none
  let at = { x: 0, y: 0 };
  const clear = () => {
    for (const e of document.querySelectorAll("[data-kvx-spelling]")) e.remove();
    own = null;
  };
  document.addEventListener("contextmenu", (event) => {
    clear();
    at = { x: event.pageX, y: event.pageY };
  }, true);
  document.addEventListener("click", () => { if (own) clear(); });
  document.addEventListener("keydown", (event) => { if (event.key === "Escape" && own) clear(); });

  // The engine selects the misspelt word at the right-click; where it left a caret only,
  // select the word around it.
  const selectWord = () => {
    const field = document.activeElement;
    if (field && typeof field.selectionStart === "number" && field.selectionStart === field.selectionEnd) {
      const text = field.value;
      const isLetter = (c) => /[\p{L}\p{M}\p{N}'\u2019]/u.test(c);
      let start = field.selectionStart;
      let end = start;
      while (start > 0 && isLetter(text[start - 1])) start--;
      while (end < text.length && isLetter(text[end])) end++;
      field.setSelectionRange(start, end);
      return;
    }
    const selection = window.getSelection();
    if (selection && selection.isCollapsed && selection.modify) {
      selection.modify("move", "backward", "word");
      selection.modify("extend", "forward", "word");
    }
  };

  const entry = (label, replacement) => {
    const e = document.createElement("div");
    e.dataset.kvxSpelling = replacement === null ? "none" : "word";
    e.textContent = label;
    e.style.padding = "5px 10px";
    if (replacement === null) {
      e.style.fontStyle = "italic";
      return e;
    }
    e.style.cursor = "pointer";
    e.style.fontWeight = "bold";
    // Drawn as usable, like the menu's own entries that can be used.
    e.style.color = "rgb(225, 225, 230)";
    e.addEventListener("mouseover", () => {
      e.style.color = "rgb(255, 255, 255)";
      e.style.backgroundColor = "rgb(60, 60, 68)";
    });
    e.addEventListener("mouseout", () => {
      e.style.color = "rgb(225, 225, 230)";
      e.style.backgroundColor = "";
    });
    // Keeps the focus and the selection in the field.
    e.addEventListener("mousedown", (event) => event.preventDefault());
    e.addEventListener("click", () => {
      selectWord();
      document.execCommand("insertText", false, replacement);
      clear();
    });
    return e;
  };

  Object.defineProperty(window, "kvxSpellingSuggestions", {
    value: (suggestions) => {
      clear();
      // A word in a frame has its own document; this one cannot replace it.
      const focused = document.activeElement;
      if (focused && (focused.tagName === "IFRAME" || focused.tagName === "FRAME")) return;
      const host = document.getElementById("contextMenu");
      let menu = host;
      if (!host || host.style.display !== "block") {
        menu = own = document.createElement("div");
        own.dataset.kvxSpelling = "menu";
        Object.assign(own.style, {
          position: "absolute", left: at.x + "px", top: at.y + "px",
          backgroundColor: "rgb(35, 35, 40)", color: "rgb(165, 165, 165)",
          border: "1px solid rgb(85, 85, 90)", borderRadius: "5px", padding: "5px",
          zIndex: "2147483647", boxShadow: "0px 0px 10px rgba(0, 0, 0, 0.2)",
          font: "13px sans-serif",
        });
        own.addEventListener("mouseleave", clear);
        document.documentElement.appendChild(own);
      }
      const first = menu.firstChild;
      const put = (e) => menu.insertBefore(e, first);
      if (suggestions.length === 0) put(entry("No suggestions", null));
      for (const word of suggestions) put(entry(word, word));
      if (menu === host) {
        const line = document.createElement("div");
        line.dataset.kvxSpelling = "line";
        line.style.borderTop = "1px solid rgb(85, 85, 90)";
        line.style.margin = "3px 0";
        put(line);
      }
    },
  });
})();
