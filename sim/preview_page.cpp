// SPDX-License-Identifier: MIT
// The live preview's one page: the pages newest first, each picture beside its log, and the
// buttons; it follows the printer through /events and fetches only what changed.
#include "sim/http_preview.h"

namespace zev::sim {

const char kPreviewPage[] = R"page(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>zev virtual printer</title>
<style>
  body { font: 14px/1.4 sans-serif; margin: 0; background: #e8e6e1; color: #222; }
  header { position: sticky; top: 0; background: #33363b; color: #fff; padding: 8px 16px;
           display: flex; flex-wrap: wrap; gap: 8px 16px; align-items: center; z-index: 1; }
  header h1 { font-size: 16px; margin: 0 8px 0 0; }
  header button, header select { font: inherit; padding: 3px 10px; }
  #state { font-family: monospace; }
  #said { flex-basis: 100%; min-height: 1.4em; color: #ffd97a; }
  main { padding: 16px; }
  article { display: flex; gap: 16px; align-items: flex-start; margin-bottom: 24px; }
  article h2 { font-size: 14px; margin: 0 0 6px; }
  .sheet { background: #fff; padding: 12px 8px; box-shadow: 0 1px 4px rgba(0,0,0,.3); }
  .sheet img { display: block; image-rendering: pixelated; }
  pre { margin: 0; padding: 8px; background: #fbfbf8; border: 1px solid #ccc; max-height: 70vh;
        overflow: auto; white-space: pre-wrap; word-break: break-all; flex: 1; font-size: 12px; }
</style>
</head>
<body>
<header>
  <h1>Virtual printer</h1>
  <button id="cover">Open cover</button>
  <label>Paper <select id="paper">
    <option value="ok">ok</option><option value="near-end">near end</option>
    <option value="end">end</option></select></label>
  <label>Battery <select id="battery"></select></label>
  <button id="swipe">Swipe test card</button>
  <button id="cut">Cut page</button>
  <span id="state">connecting</span>
  <div id="said" role="status"></div>
</header>
<main id="pages"></main>
<script>
"use strict";
const pages = document.getElementById("pages");
const said = document.getElementById("said");
let state = null;
let finished = 0;

for (let d = 0; d <= 9; d++) {
  const o = document.createElement("option");
  o.value = o.textContent = String(d);
  document.getElementById("battery").appendChild(o);
}

// The article of page n (from 1), made when first needed; newest first.
function article(n) {
  let a = document.getElementById("page-" + n);
  if (a) return a;
  a = document.createElement("article");
  a.id = "page-" + n;
  const sheet = document.createElement("div");
  sheet.className = "sheet";
  const title = document.createElement("h2");
  const img = document.createElement("img");
  img.alt = "page " + n;
  sheet.append(title, img);
  const log = document.createElement("pre");
  log.className = "log";
  a.append(sheet, log);
  pages.prepend(a);
  return a;
}

async function show(n, current, version) {
  const a = article(n);
  a.querySelector("h2").textContent = "Page " + n + (current ? " (being drawn)" : "");
  const query = current ? "?v=" + version : "";
  a.querySelector("img").src = "/page/" + n + ".png" + query;
  const r = await fetch("/page/" + n + ".log" + query);
  if (r.ok) a.querySelector("pre").textContent = await r.text();
}

function update(s) {
  state = s;
  for (let n = finished + 1; n <= s.pages; n++) show(n, false, s.changes);
  finished = Math.max(finished, s.pages);
  show(s.pages + 1, true, s.changes);
  document.getElementById("cover").textContent = s.cover === "open" ? "Close cover" : "Open cover";
  document.getElementById("paper").value = s.paper;
  document.getElementById("battery").value = s.battery;
  document.getElementById("state").textContent = "cover " + s.cover + ", paper " + s.paper +
      ", battery " + s.battery + ", card reader " + (s.armed ? "armed" : "not armed");
}

async function act(action) {
  const r = await fetch("/action", {method: "POST", body: action,
                                    headers: {"X-Zev-Preview": "1"}});
  said.textContent = (await r.text()).trim();
}

document.getElementById("cover").onclick = () =>
    act("cover=" + (state && state.cover === "open" ? "closed" : "open"));
document.getElementById("paper").onchange = (e) => act("paper=" + e.target.value);
document.getElementById("battery").onchange = (e) => act("battery=" + e.target.value);
document.getElementById("swipe").onclick = () => act("swipe");
document.getElementById("cut").onclick = () => act("cut");

const events = new EventSource("/events");
events.onmessage = (e) => update(JSON.parse(e.data));
events.onerror = () => { document.getElementById("state").textContent = "reconnecting"; };
</script>
</body>
</html>
)page";

}  // namespace zev::sim
