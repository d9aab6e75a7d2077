// The downloads panel. The painter sends this script with the entries to show, in their
// order, on every paint. The first paint in a document installs the update below (a page
// that has just loaded gets the style, the panel and its controls from the same call);
// the later ones find it installed and only run it. Each item keeps its elements from
// paint to paint (found by the entry's key), so only what changed is written, and a
// button under the pointer stays the same button. Names and statuses go in as text,
// never as markup.
//
// An item: {key, name, bar: "fill" | "received" | "waiting", width (fill: 0..100),
// colour (fill: a status's own colour, else the progress green), figures: [left, right],
// control: "cancel" | "show" | absent}. The removal of the panel is a script of its own.
(function (items) {
  "use strict";
  // A registered symbol, so no name joins the page's scope.
  var mark = Symbol.for("kvx.downloadPanel");
  var update = document[mark];
  if (!update) {
    update = install();
    Object.defineProperty(document, mark, {value: update});
  }
  update(items);

  // Declared, not parenthesised: the engine compiles it only in a document that needs it.
  function install() {
    var d = document;
    var rowStyle = "margin-bottom:10px;";
    var stoppableRowStyle = "margin-bottom:10px; position:relative; padding-right:28px;";
    var nameStyle = "font-weight:600; font-size:13px; margin-bottom:4px;";
    var trackStyle =
      "height:6px; background:rgba(255,255,255,.12); border-radius:999px; overflow:hidden; position:relative;";
    var figuresStyle =
      "display:flex; justify-content:space-between; gap:8px; margin-top:4px; font-size:11px; color:rgba(255,255,255,.72);";
    var movingWidth = {received: "35%", waiting: "25%"};

    function barStyle(item) {
      if (item.bar === "fill")
        return "height:100%; width:" + item.width + "%; background:" + (item.colour || "#7bd88f") +
          "; border-radius:999px;";
      return "position:absolute; inset:0 auto 0 0; width:" + movingWidth[item.bar] +
        "; background:linear-gradient(90deg,#7bd88f,#9ae6a3); border-radius:999px; animation: kvxDownloadIndeterminate 1.2s ease-in-out infinite;";
    }

    function element(tag, style, parent) {
      var e = d.createElement(tag);
      if (style) e.setAttribute("style", style);
      if (parent) parent.appendChild(e);
      return e;
    }
    function setStyle(e, style) {
      if (e.getAttribute("style") !== style) e.setAttribute("style", style);
    }
    function setText(e, text) {
      if (e.textContent !== text) e.textContent = text;
    }

    function control(kind, key) {
      var b = d.createElement("button");
      b.setAttribute("type", "button");
      if (kind === "cancel") {
        b.setAttribute("aria-label", "Cancel download");
        b.setAttribute("title", "Cancel");
        b.setAttribute("style",
          "position:absolute; top:-2px; right:0; width:22px; height:22px; padding:0; border:0; border-radius:999px; background:rgba(255,255,255,.14); color:#fff; font-size:15px; line-height:22px; cursor:pointer;");
        b.setAttribute("data-kvx-cancel", key);
        b.textContent = "\u00d7";
      } else {
        b.setAttribute("style",
          "margin-top:6px; padding:3px 10px; border:0; border-radius:999px; background:rgba(255,255,255,.16); color:#fff; font-size:11px; font-family:inherit; cursor:pointer;");
        b.setAttribute("data-kvx-show", key);
        b.textContent = "Show in folder";
      }
      return b;
    }

    function row(key) {
      var r = element("div");
      r.kvxKey = key;
      r.kvxName = element("div", nameStyle, r);
      r.kvxBar = element("div", null, element("div", trackStyle, r));
      var figures = element("div", figuresStyle, r);
      r.kvxLeft = element("span", null, figures);
      r.kvxRight = element("span", null, figures);
      r.kvxControl = null;
      return r;
    }

    function fill(r, item) {
      var kind = item.control || null;
      setStyle(r, kind === "cancel" ? stoppableRowStyle : rowStyle);
      setText(r.kvxName, item.name);
      setStyle(r.kvxBar, barStyle(item));
      setText(r.kvxLeft, item.figures[0]);
      setText(r.kvxRight, item.figures[1]);
      // A stop control clicked is disabled until the next paint, which shows it afresh.
      if (r.kvxControlKind !== kind || (r.kvxControl && r.kvxControl.disabled)) {
        if (r.kvxControl) r.kvxControl.remove();
        r.kvxControl = kind ? r.appendChild(control(kind, r.kvxKey)) : null;
        r.kvxControlKind = kind;
      }
    }

    return function (items) {
      if (!d.getElementById("kvx-download-manager-style")) {
        var s = d.createElement("style");
        s.id = "kvx-download-manager-style";
        s.textContent = "@keyframes kvxDownloadIndeterminate { 0% { transform: translateX(-120%); } 100% { transform: translateX(320%); } }";
        d.head.appendChild(s);
      }
      var p = d.getElementById("kvx-download-manager");
      if (!p) {
        p = d.createElement("div");
        p.id = "kvx-download-manager";
        var st = p.style;
        st.setProperty("position", "fixed");
        st.setProperty("right", "20px");
        st.setProperty("bottom", "20px");
        st.setProperty("width", "320px");
        st.setProperty("max-height", "50vh");
        st.setProperty("overflow-y", "auto");
        st.setProperty("padding", "14px");
        st.setProperty("background", "rgba(20,20,20,0.92)");
        st.setProperty("color", "#fff");
        st.setProperty("border-radius", "14px");
        st.setProperty("box-shadow", "0 14px 40px rgba(0,0,0,.35)");
        st.setProperty("z-index", "999999");
        st.setProperty("font-family", "Segoe UI, sans-serif");
        d.body.appendChild(p);
      }
      if (!p.kvxControls) {
        p.kvxControls = true;
        p.addEventListener("click", function (e) {
          var b = e.target instanceof Element ? e.target.closest("button") : null;
          var api = window.kvx && window.kvx.api;
          if (!b || !api) return;
          var key = b.getAttribute("data-kvx-cancel");
          if (key) {
            b.disabled = true;
            api.cancelDownload(key).catch(function () {});
            return;
          }
          key = b.getAttribute("data-kvx-show");
          if (key) api.showDownloadInFolder(key).catch(function () {});
        });
      }

      var header = p.firstElementChild;
      if (!header || !header.kvxHeader) {
        p.textContent = "";
        header = element("div", "font-weight:700; font-size:13px; margin-bottom:10px;", p);
        header.textContent = "Downloads";
        header.kvxHeader = true;
      }
      var rows = new Map();
      for (var c = header.nextElementSibling; c; c = c.nextElementSibling)
        if (c.kvxKey !== undefined && !rows.has(c.kvxKey)) rows.set(c.kvxKey, c);
      // The items go in order right after the header; whatever stays after the last one has
      // left the registry.
      var at = header;
      items.forEach(function (item) {
        var r = rows.get(item.key);
        if (r) rows.delete(item.key);
        else r = row(item.key);
        fill(r, item);
        if (at.nextSibling !== r) p.insertBefore(r, at.nextSibling);
        at = r;
      });
      while (at.nextSibling) at.nextSibling.remove();
    };
  }
})
