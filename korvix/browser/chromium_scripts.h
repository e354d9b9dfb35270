// The scripts korvix runs in a Chromium page to read it in batches and to prepare a click. They
// are plain texts here so that the unit tests' fake browser recognises each of them.
#pragma once

namespace korvix::chromium_scripts {

// The links below the body, in document order, as one array object (none while there is no body).
inline constexpr const char* kLinks =
    "(() => { const b = document.body; return b ? Array.prototype.slice.call(b.getElementsByTagName('a')) : []; })()";
// The images of the top-level document, in document order.
inline constexpr const char* kImages = "Array.prototype.slice.call(document.getElementsByTagName('img'))";
// Called on such an array: each link's rendered text, or null where there is none.
inline constexpr const char* kTexts =
    "function() { return this.map(e => (typeof e.innerText === 'string' ? e.innerText : null)); }";
// Called on such an array: each image's address.
inline constexpr const char* kSources =
    "function() { return this.map(e => (typeof e.src === 'string' ? e.src : null)); }";

// The shared part of a click: the element is scrolled into view (unless it is all in view
// already: the page stays where the user left it) and the centre of its first box (a link
// broken over two lines has a bounding box whose centre may lie on another element) returned,
// where the mouse is then pressed and released; null for an element without a box on screen.
// An element no longer in the page fails.
#define KORVIX_LOCATE                                                                                  \
    "function locate(e) {"                                                                             \
    " if (!e || !e.isConnected) throw new Error('gone');"                                              \
    " let r = e.getBoundingClientRect();"                                                              \
    " if (!(r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth)) {"         \
    "  e.scrollIntoView({block: 'center', inline: 'center', behavior: 'instant'});"                    \
    "  r = e.getBoundingClientRect(); }"                                                               \
    " for (const f of e.getClientRects()) if (f.width > 0 && f.height > 0) { r = f; break; }"         \
    " const x = r.left + r.width / 2, y = r.top + r.height / 2;"                                       \
    " if (r.width > 0 && r.height > 0 && x >= 0 && y >= 0 && x < innerWidth && y < innerHeight)"       \
    "  return [x, y];"                                                                                 \
    " return null; }"
// A click prepared in one call: located, or, without a box on screen, clicked by script right
// away (null returned).
#define KORVIX_PREPARE_CLICK \
    "function prepareClick(e) { " KORVIX_LOCATE " const p = locate(e); if (p) return p; e.click(); return null; }"

// Called on an array from kLinks or kImages with the position of one element.
inline constexpr const char* kPrepareAt = "function(i) { " KORVIX_PREPARE_CLICK " return prepareClick(this[i]); }";
// The same, located only, for a click started ahead of its time; and the script click for such
// an element that turned out to have no box.
inline constexpr const char* kLocateAt = "function(i) { " KORVIX_LOCATE " return locate(this[i]); }";
inline constexpr const char* kScriptClickAt =
    "function(i) { const e = this[i]; if (!e || !e.isConnected) throw new Error('gone'); e.click(); }";
// Followed by the key as a JSON string literal and ")": the one element below the body whose id
// or name is the key (what IE's all(key) answers), prepared for a click; none or several fail.
inline constexpr const char* kPressKeyOpen =
    "((k) => { " KORVIX_PREPARE_CLICK
    " const b = document.body; if (!b) throw new Error('no body');"
    " const found = Array.prototype.filter.call(b.getElementsByTagName('*'),"
    "  e => e.id === k || e.getAttribute('name') === k);"
    " if (found.length !== 1) throw new Error('none or several');"
    " return prepareClick(found[0]); })(";
// The same preparation as a function declaration, for scripts of their own (the instant watcher).
inline constexpr const char* kPrepareClick = KORVIX_PREPARE_CLICK;
#undef KORVIX_PREPARE_CLICK
#undef KORVIX_LOCATE

}  // namespace korvix::chromium_scripts
