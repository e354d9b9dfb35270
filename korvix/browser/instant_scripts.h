// The instant-click watcher: a script that lives in a Chromium page while the keyword, ID or image
// mode runs with "即时点击" ticked, and tells korvix (through a DevTools binding) where to click the
// moment a target of the running mode's rows is in the document, visible and enabled.
#pragma once

namespace korvix::instant_scripts {

// The binding the watcher calls; korvix adds it to every page it watches.
inline constexpr const char* kBinding = "korvixInstantClick";

// Called as `(<prepareClick>)` then `(<config or null>)`: installs the watcher for the config
// {mode: "keyword"|"id"|"image", rows: [...], tag: "..."} in place of the one the page carries,
// keeping what the old one had already reported; null removes it.
//
// Why it is shaped so:
// - Only what a mutation touched is looked at: added nodes and their subtrees, the element whose
//   attributes changed and its subtree (a container shown again shows what it holds), and the
//   link a text change happened in. A page changing small things often costs small work.
// - An element is reported when it goes from "not a target" to "a target" (inserted, shown,
//   enabled, its text or address changed to match): that is one appearance, clicked once. It
//   is forgotten when it stops being one, so the next time is a new appearance.
// - The observer's callback runs right after the page's own script that made the change, before
//   the page paints: layout is asked for only for elements that match a row.
inline constexpr const char* kWatcher = R"JS((function (prepareClick) { return function (cfg) {
  'use strict';
  if (window !== window.top) return;
  const KEY = '__korvixInstantWatch', BIND = 'korvixInstantClick';
  const old = window[KEY];
  if (old) old.stop();
  if (!cfg) { window[KEY] = undefined; return; }
  const send = window[BIND];
  const rows = cfg.rows, mode = cfg.mode, tag = cfg.tag;
  const texts = new Set(rows);
  const shown = old ? old.shown : new Set();
  const visible = e => {
    if (typeof e.checkVisibility === 'function') {
      if (!e.checkVisibility({visibilityProperty: true})) return false;
    } else if (getComputedStyle(e).visibility === 'hidden') return false;
    return e.getClientRects().length > 0;
  };
  const enabled = e => !e.matches(':disabled');
  const under = e => { const b = document.body; return !!b && b !== e && b.contains(e); };
  // What the ID mode presses for a key: the one element below the body with that id or name.
  const keyed = k => {
    if (k === '') return null;
    const found = new Set();
    for (const e of document.querySelectorAll('#' + CSS.escape(k))) if (under(e)) found.add(e);
    for (const e of document.getElementsByName(k)) if (under(e)) found.add(e);
    return found.size === 1 ? found.values().next().value : null;
  };
  let targets = null;  // the ID mode's elements, found afresh each batch
  const matches = e => {
    if (mode === 'keyword') return e.localName === 'a' && under(e) && texts.has(e.innerText);
    if (mode === 'image') { const s = e.src; return e.localName === 'img' && typeof s === 'string' && rows.some(r => s.includes(r)); }
    return targets.has(e);
  };
  const qualifies = e => e.isConnected && matches(e) && visible(e) && enabled(e);
  const report = e => {
    let at = null;
    try { at = prepareClick(e); } catch (x) { return; }
    const to = typeof window[BIND] === 'function' ? window[BIND] : send;
    if (at && typeof to === 'function') to(JSON.stringify({tag: tag, at: at}));
  };
  let seen = null;
  const check = e => {
    if (seen.has(e)) return;
    seen.add(e);
    if (qualifies(e)) {
      if (!shown.has(e)) { shown.add(e); report(e); }
    } else shown.delete(e);
  };
  const tagName = mode === 'keyword' ? 'a' : 'img';
  // `down`: the node and everything below it; `up`: the node and the link it lies in.
  const look = (node, down) => {
    const e = node.nodeType === 1 ? node : node.parentElement;
    if (!e) return;
    if (mode === 'id') {
      for (const t of targets) if (down ? e.contains(t) : e === t) check(t);
      return;
    }
    if (mode === 'keyword') { const a = e.closest('a'); if (a) check(a); }
    else if (e.localName === 'img') check(e);
    if (down && node.nodeType === 1) for (const x of e.getElementsByTagName(tagName)) check(x);
  };
  const batch = () => {
    seen = new Set();
    if (mode === 'id') {
      targets = new Set();
      for (const k of rows) { const t = keyed(k); if (t) targets.add(t); }
    }
    for (const e of Array.from(shown)) if (!e.isConnected || (mode === 'id' && !targets.has(e))) check(e);
  };
  const handle = records => {
    batch();
    for (const r of records) {
      if (r.type === 'childList') {
        // Taken out and put back in one go is still a new appearance.
        for (const n of r.removedNodes)
          if (n.nodeType === 1) for (const e of Array.from(shown)) if (n.contains(e)) shown.delete(e);
        for (const n of r.addedNodes) look(n, true);
        look(r.target, false);
      } else if (r.type === 'attributes') look(r.target, true);
      else look(r.target, false);
    }
    seen = null;
  };
  const observer = new MutationObserver(handle);
  observer.observe(document, {childList: true, subtree: true, attributes: true, characterData: true});
  // What is there already: once, at install.
  batch();
  if (document.documentElement) look(document.documentElement, true);
  seen = null;
  window[KEY] = {shown: shown, mode: mode, rows: rows, stop: () => observer.disconnect()};
}; }))JS";

}  // namespace korvix::instant_scripts
