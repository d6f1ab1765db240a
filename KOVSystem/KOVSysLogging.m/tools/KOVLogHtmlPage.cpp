// The report page: plain HTML, CSS and script, nothing loaded from elsewhere. The messages
// are rendered a page at a time, so a log of any length stays quick to filter and scroll.
#include "KOVLogHtmlPage.h"

const char kKOVLogHtmlHead[] = R"KOVPAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:">
<title>KOVSysLogging report</title>
<style>
body { font: 13px/1.4 system-ui, sans-serif; margin: 0; color: #1d2330; background: #f6f7f9; }
header { padding: 8px 14px; background: #27324a; color: #fff; display: flex; gap: 16px; align-items: baseline; }
header h1 { font-size: 16px; margin: 0; }
#charts { display: flex; gap: 14px; padding: 8px 14px; flex-wrap: wrap; }
.chart { background: #fff; border: 1px solid #d8dce3; border-radius: 4px; padding: 6px 10px; min-width: 240px; }
.chart h2 { font-size: 12px; margin: 0 0 4px; color: #555; }
.bar { display: flex; align-items: center; gap: 6px; font-size: 11px; }
.bar .label { width: 120px; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.bar .fill { height: 10px; background: #6a86c8; }
#layout { display: flex; gap: 10px; padding: 0 14px 14px; align-items: flex-start; }
#tree { width: 32%; min-width: 260px; max-height: 80vh; overflow: auto; background: #fff; border: 1px solid #d8dce3; border-radius: 4px; padding: 6px; font-family: ui-monospace, monospace; font-size: 12px; }
.node { white-space: nowrap; }
.node .toggle { display: inline-block; width: 14px; cursor: pointer; color: #555; }
.node .name { cursor: pointer; }
.node .name:hover { text-decoration: underline; }
.node.trouble > .name::before { content: "! "; color: #c0392b; font-weight: bold; }
.node.selected > .name { background: #ffe9a8; }
.children { margin-left: 16px; }
.folded > .children { display: none; }
.counts { color: #777; }
main { flex: 1; min-width: 0; }
#filters { display: flex; flex-wrap: wrap; gap: 8px; align-items: center; margin-bottom: 6px; }
#types label { margin-right: 6px; white-space: nowrap; }
#pager { margin: 4px 0; display: flex; gap: 8px; align-items: center; }
.msg { background: #fff; border-left: 5px solid #999; margin: 2px 0; padding: 2px 8px; }
.msg .head { font-size: 11px; color: #555; display: flex; gap: 8px; flex-wrap: wrap; }
.msg pre { margin: 0; white-space: pre-wrap; word-break: break-word; font: 12px/1.35 ui-monospace, monospace; }
.t-error, .t-usererror { border-left-color: #c0392b; }
.t-warning, .t-userwarning { border-left-color: #e67e22; }
.t-info, .t-userinfo { border-left-color: #2e86c1; }
.t-timing { border-left-color: #8e44ad; }
.t-enter, .t-leave { border-left-color: #95a5a6; }
.t-module { border-left-color: #16a085; }
.t-missing { border-left-color: #d35400; background: #fff4ec; }
.t-notice { border-left-color: #7f8c8d; background: #f3f4f5; }
.t-debug, .t-unowned { border-left-color: #bdc3c7; }
.bar .fill.tn-error, .bar .fill.tn-usererror { background: #c0392b; } .bar .fill.tn-warning, .bar .fill.tn-userwarning { background: #e67e22; }
.bar .fill.tn-info, .bar .fill.tn-userinfo { background: #2e86c1; } .bar .fill.tn-timing { background: #8e44ad; }
.bar .fill.tn-enter, .bar .fill.tn-leave, .bar .fill.tn-debug, .bar .fill.tn-unowned { background: #95a5a6; } .bar .fill.tn-module { background: #16a085; }
.bar .fill.tn-missing { background: #d35400; } .bar .fill.tn-notice { background: #7f8c8d; }
</style>
</head>
<body>
<header><h1 id="title">KOVSysLogging report</h1><span id="summary"></span></header>
<section id="charts">
<div class="chart" id="chart-types"><h2>Messages per type</h2></div>
<div class="chart" id="chart-modules"><h2>Messages per module</h2></div>
<div class="chart" id="chart-time" hidden><h2>Messages per second</h2></div>
</section>
<div id="layout">
<aside id="tree"></aside>
<main>
<div id="filters">
<span id="types"></span>
<label>Source <select id="source"><option value="">all</option></select></label>
<label>Search <input id="search" type="search" placeholder="text or name"></label>
<span id="scope-filter" hidden>Scope: <b id="scope-name"></b> <button id="scope-clear">show all</button></span>
</div>
<div id="pager"><button id="prev">&lt;</button><span id="page"></span><button id="next">&gt;</button><span id="shown"></span></div>
<div id="messages"></div>
</main>
</div>
)KOVPAGE";

const char kKOVLogHtmlTail[] = R"KOVPAGE(</script>
<script>
"use strict";
// Each list comes in blocks that each fit in one string of the browser's; a block's text is let
// go once it is read.
function readBlocks(kind) {
  const items = [];
  for (const block of document.querySelectorAll("script[data-kind='" + kind + "']")) {
    const part = JSON.parse(block.textContent);
    part.pop();
    for (const item of part) items.push(item);
    block.remove();
  }
  return items;
}
const records = readBlocks("records");
const names = readBlocks("names"), scopes = readBlocks("scopes");
const tables = JSON.parse(document.getElementById("kov-tables").textContent);
const TYPE = 0, SOURCE = 1, CONTEXT = 2, FILE = 3, LINE = 4, THREAD = 5, TIME = 6, SCOPE = 7,
      LOGLINE = 8, DEPTH = 9, TEXT = 10;
const PAGE_SIZE = 200;
const types = tables.types;
const state = { types: types.map(() => true), source: -1, search: "", scope: -1, page: 0, shown: [] };
const byId = (id) => document.getElementById(id);

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function countBy(field) {
  const counts = new Map();
  for (const r of records) counts.set(r[field], (counts.get(r[field]) || 0) + 1);
  return counts;
}

function drawBars(container, rows, total) {
  for (const [label, count, className] of rows) {
    const bar = element("div", "bar");
    bar.appendChild(element("span", "label", label)).title = label;
    const fill = bar.appendChild(element("span", "fill " + (className || "")));
    fill.style.width = Math.max(2, Math.round(140 * count / Math.max(1, total))) + "px";
    bar.appendChild(element("span", "count", String(count)));
    container.appendChild(bar);
  }
}

function drawTypeChart() {
  const counts = countBy(TYPE);
  const rows = [...counts].sort((a, b) => a[0] - b[0])
    .map(([type, count]) => [types[type], count, "tn-" + types[type]]);
  drawBars(byId("chart-types"), rows, Math.max(...counts.values(), 1));
}

function drawModuleChart() {
  const counts = countBy(SOURCE);
  const rows = [...counts].sort((a, b) => b[1] - a[1]).slice(0, 12)
    .map(([source, count]) => [names[source], count]);
  drawBars(byId("chart-modules"), rows, rows.length ? rows[0][1] : 1);
}

// "YYYY-MM-DD hh:mm:ss.mmm" to whole seconds; NaN for the placeholder.
function seconds(time) {
  const m = /^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)/.exec(time);
  return m ? Date.UTC(+m[1], m[2] - 1, +m[3], +m[4], +m[5], +m[6]) / 1000 : NaN;
}

function drawTimeChart() {
  const times = records.map((r) => seconds(r[TIME])).filter((t) => !isNaN(t));
  if (!times.length) return;
  let first = Infinity, last = -Infinity;
  for (const t of times) { first = Math.min(first, t); last = Math.max(last, t); }
  const bins = Math.min(300, last - first + 1), width = (last - first + 1) / bins;
  const counts = new Array(bins).fill(0);
  for (const t of times) counts[Math.min(bins - 1, Math.floor((t - first) / width))]++;
  const peak = Math.max(...counts) / width;
  const svgNs = "http://www.w3.org/2000/svg";
  const svg = document.createElementNS(svgNs, "svg");
  svg.setAttribute("width", 320); svg.setAttribute("height", 80);
  counts.forEach((count, i) => {
    const rate = count / width, h = Math.round(70 * rate / peak);
    const rect = document.createElementNS(svgNs, "rect");
    rect.setAttribute("x", (i * 320 / bins).toFixed(1)); rect.setAttribute("y", 72 - h);
    rect.setAttribute("width", Math.max(1, 320 / bins - 0.5).toFixed(1)); rect.setAttribute("height", h);
    rect.setAttribute("fill", "#6a86c8");
    svg.appendChild(rect);
  });
  const chart = byId("chart-time");
  chart.appendChild(svg);
  chart.appendChild(element("div", "count", "peak " + peak.toFixed(1) + "/s over " +
    (last - first + 1) + " s"));
  chart.hidden = false;
}

function typeFilters() {
  const counts = countBy(TYPE);
  types.forEach((word, type) => {
    if (!counts.has(type)) return;
    const label = element("label");
    const box = label.appendChild(element("input"));
    box.type = "checkbox"; box.checked = true; box.dataset.type = word;
    box.addEventListener("change", () => { state.types[type] = box.checked; refresh(); });
    label.appendChild(document.createTextNode(" " + word + " (" + counts.get(type) + ")"));
    byId("types").appendChild(label);
  });
}

function sourceFilter() {
  const select = byId("source");
  [...countBy(SOURCE).keys()].sort((a, b) => names[a].localeCompare(names[b])).forEach((source) => {
    const option = select.appendChild(element("option", "", names[source]));
    option.value = String(source);
  });
  select.addEventListener("change", () => {
    state.source = select.value === "" ? -1 : +select.value; refresh();
  });
}

function countsText(counts) {
  return counts.map((n, type) => n ? types[type] + " " + n : "").filter(Boolean).join(", ");
}

function hasTrouble(counts) {
  return counts[0] || counts[1] || counts[8] || counts[9];
}

const childrenOf = scopes.map(() => []);
scopes.forEach((s, i) => { if (s[3] > 0) childrenOf[s[2]].push(i); });

// A node's children are built when it is first unfolded.
function treeNode(index) {
  const [name, context, , level, calls, counts] = scopes[index];
  const node = element("div", "node" + (hasTrouble(counts) ? " trouble" : ""));
  node.dataset.scope = index;
  const toggle = node.appendChild(element("span", "toggle", childrenOf[index].length ? "\u25be" : ""));
  node.appendChild(element("span", "name", level ? name || "(unnamed)" : name));
  const details = (context ? " (" + context + ")" : "") + (level ? " x" + calls : "");
  node.appendChild(element("span", "ctx", details));
  node.appendChild(element("span", "counts", " " + countsText(counts)));
  const children = node.appendChild(element("div", "children"));
  const build = () => {
    if (children.childElementCount || !childrenOf[index].length) return;
    for (const child of childrenOf[index]) children.appendChild(treeNode(child));
  };
  if (level < 2) build(); else node.classList.add("folded");
  toggle.addEventListener("click", () => {
    build();
    node.classList.toggle("folded");
    toggle.textContent = node.classList.contains("folded") ? "\u25b8" : "\u25be";
  });
  if (node.classList.contains("folded") && childrenOf[index].length) toggle.textContent = "\u25b8";
  node.querySelector(".name").addEventListener("click", () => selectScope(index, node));
  return node;
}

function selectScope(index, node) {
  document.querySelectorAll(".node.selected").forEach((n) => n.classList.remove("selected"));
  state.scope = state.scope === index ? -1 : index;
  if (state.scope >= 0) node.classList.add("selected");
  byId("scope-filter").hidden = state.scope < 0;
  byId("scope-name").textContent = state.scope >= 0 ? scopes[index][0] : "";
  refresh();
}

function insideScope() {
  const inside = new Uint8Array(scopes.length);
  if (state.scope < 0) return null;
  const pending = [state.scope];
  while (pending.length) {
    const i = pending.pop();
    inside[i] = 1;
    for (const child of childrenOf[i]) pending.push(child);
  }
  return inside;
}

function matches(r, inside) {
  if (!state.types[r[TYPE]]) return false;
  if (state.source >= 0 && r[SOURCE] !== state.source) return false;
  if (inside && !inside[r[SCOPE]]) return false;
  if (!state.search) return true;
  return r[TEXT].toLowerCase().includes(state.search) ||
    (r[CONTEXT] >= 0 && names[r[CONTEXT]].toLowerCase().includes(state.search));
}

function refresh() {
  const inside = insideScope();
  state.shown = [];
  for (let i = 0; i < records.length; i++) if (matches(records[i], inside)) state.shown.push(i);
  state.page = 0;
  render();
}

function messageRow(r) {
  const word = types[r[TYPE]];
  const row = element("div", "msg t-" + word);
  const head = row.appendChild(element("div", "head"));
  head.appendChild(element("span", "ln", "line " + r[LOGLINE]));
  head.appendChild(element("span", "type", word));
  if (r[TIME]) head.appendChild(element("span", "time", r[TIME]));
  if (r[THREAD]) head.appendChild(element("span", "thread", "T" + r[THREAD]));
  head.appendChild(element("span", "src", r[CONTEXT] >= 0 ? names[r[CONTEXT]] : names[r[SOURCE]]));
  if (r[FILE] >= 0) head.appendChild(element("span", "loc", names[r[FILE]] + (r[LINE] >= 0 ? "(" + r[LINE] + ")" : "")));
  row.appendChild(element("pre", "text", (r[DEPTH] > 0 ? " ".repeat(r[DEPTH]) : "") + r[TEXT]));
  return row;
}

function render() {
  const pages = Math.max(1, Math.ceil(state.shown.length / PAGE_SIZE));
  state.page = Math.min(Math.max(0, state.page), pages - 1);
  const list = byId("messages");
  list.replaceChildren();
  const start = state.page * PAGE_SIZE;
  for (const i of state.shown.slice(start, start + PAGE_SIZE)) list.appendChild(messageRow(records[i]));
  byId("page").textContent = "page " + (state.page + 1) + " of " + pages;
  byId("shown").textContent = state.shown.length + " of " + records.length + " messages";
}

byId("title").textContent = tables.log;
byId("summary").textContent = records.length + " messages";
drawTypeChart();
drawModuleChart();
drawTimeChart();
typeFilters();
sourceFilter();
for (const [, root] of tables.roots) byId("tree").appendChild(treeNode(root));
let searchTimer = 0;
byId("search").addEventListener("input", (e) => {
  clearTimeout(searchTimer);
  searchTimer = setTimeout(() => { state.search = e.target.value.toLowerCase(); refresh(); }, 150);
});
byId("prev").addEventListener("click", () => { state.page--; render(); });
byId("next").addEventListener("click", () => { state.page++; render(); });
byId("scope-clear").addEventListener("click", () => {
  const selected = document.querySelector(".node.selected");
  if (selected) selectScope(state.scope, selected); else { state.scope = -1; refresh(); }
});
refresh();
document.body.dataset.ready = "1";
</script>
</body>
</html>
)KOVPAGE";
