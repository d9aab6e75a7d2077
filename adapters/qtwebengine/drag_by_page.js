// Pressing and dragging on the page moves the frameless window, and a double-click there
// maximises or restores it, except where the press lands on text, a link, an image or a
// form control: there the page keeps its own behaviour (selecting, clicking, dragging the
// image).
{
  const keepsPress = (event) => {
    const target = event.target;
    if (!(target instanceof Element)) return true;
    if (target.closest("a[href], img, svg, picture, video, canvas, input, textarea, select, " +
                        "button, label, option, [contenteditable=''], [contenteditable='true'], " +
                        "[draggable='true']")) return true;
    const range = document.caretRangeFromPoint(event.clientX, event.clientY);
    if (range && range.startContainer.nodeType === Node.TEXT_NODE) {
      const glyphs = document.createRange();
      glyphs.selectNodeContents(range.startContainer);
      for (const rect of glyphs.getClientRects()) {
        if (event.clientX >= rect.left && event.clientX <= rect.right &&
            event.clientY >= rect.top && event.clientY <= rect.bottom) return true;
      }
    }
    // Scroll bars of the document or of a scrolled element.
    if (event.clientX >= document.documentElement.clientWidth ||
        event.clientY >= document.documentElement.clientHeight) return true;
    return false;
  };
  // A second press in a row maximises or restores the window, as on a title bar. (The first
  // one's release may have gone to the window system's move, so no dblclick comes.)
  window.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || event.detail > 2 || event.defaultPrevented) return;
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    if (keepsPress(event)) return;
    if (event.detail === 2) native.toggleMaximized();
    else native.startDrag();
  }, true);
}
