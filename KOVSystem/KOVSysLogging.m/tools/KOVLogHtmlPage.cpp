// SPDX-License-Identifier: MIT
// The report page: plain HTML, CSS and script, nothing loaded from elsewhere. The messages
// are rendered a page at a time, so a log of any length stays quick to filter and scroll.
#include "KOVLogHtmlPage.h"

// Everything of the page that stands before the data: styles, the empty containers and the filter
// controls. KOVLogHtml writes it first, then the data blocks, then the tail, whose script fills
// the containers by their ids, so an id changed here must change there too. The t- and tn- classes
// are completed with the log's type words. Sections marked hidden stay so until the script has
// something to show in them, such as a time chart or a selected scope. The content policy allows
// inline style and script and data: images only, so a resource added from elsewhere would not
// load.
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
#timeline-box { margin: 0 14px 8px; background: #fff; border: 1px solid #d8dce3; border-radius: 4px; padding: 6px 10px; }
#timeline-box h2 { font-size: 12px; margin: 0 0 4px; color: #555; display: flex; gap: 10px; align-items: baseline; }
#timeline { display: block; width: 100%; cursor: crosshair; }
.msg.focused { outline: 2px solid #f1c40f; }
.msg { cursor: pointer; }
#context { background: #fffbe8; border: 1px solid #e5d9a6; border-radius: 4px; padding: 6px; margin-bottom: 6px; }
.time { color: #555; }
</style>
</head>
<body>
<header><h1 id="title">KOVSysLogging report</h1><span id="summary"></span></header>
<section id="charts">
<div class="chart" id="chart-types"><h2>Messages per type</h2></div>
<div class="chart" id="chart-modules"><h2>Messages per module</h2></div>
<div class="chart" id="chart-time" hidden><h2>Messages per second</h2></div>
</section>
<section id="timeline-box" hidden>
<h2>Timeline <span id="timeline-range"></span><button id="zoom-reset">whole run</button><span id="slice-name"></span></h2>
<canvas id="timeline" height="120"></canvas>
</section>
<div id="layout">
<aside id="tree"></aside>
<main>
<div id="filters">
<span id="types"></span>
<label>Source <select id="source"><option value="">all</option></select></label>
<label>Search <input id="search" type="search" placeholder="text or name"></label>
<label>Regex <input id="regex" type="search" placeholder="as kovlog grep --text"></label>
<label>Class <input id="f-class" type="search" size="10"></label>
<label>Function <input id="f-function" type="search" size="10"></label>
<label>File <input id="f-file" type="search" size="10"></label>
<label>From <input id="time-from" type="search" size="24" placeholder="YYYY-MM-DD hh:mm:ss.mmm"></label>
<label>To <input id="time-to" type="search" size="24"></label>
<span id="scope-filter" hidden>Scope: <b id="scope-name"></b> <button id="scope-clear">show all</button></span>
</div>
<div id="pager"><button id="prev">&lt;</button><span id="page"></span><button id="next">&gt;</button>
<label>Page <input id="page-box" type="number" min="1" size="5"></label>
<button id="prev-trouble">&#x2191; error/warning</button><button id="next-trouble">&#x2193; error/warning</button><span id="shown"></span></div>
<div id="context" hidden><a href="#" id="context-back">&#x2190; back to the list</a> <span id="context-title"></span><div id="context-rows"></div></div>
<div id="messages"></div>
</main>
</div>
)KOVPAGE";

// Opens with the end tag of the kov-tables script, which AppendTables leaves open. readBlocks
// drops the null that closes each block and lets every item end in a comma. The column constants
// must follow the order in AppendRecord, and the bare type numbers (5 opens a slice, 6 closes one,
// 0, 1, 8 and 9 are trouble) that of KOVLogType. A filter change runs refresh, which collects
// matching record indexes in state.shown and returns to the first page; render then builds only
// that page's rows: 450 matches make three pages, the last with 50. state.focus indexes
// state.shown, not records.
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
      LOGLINE = 8, DEPTH = 9, TEXT = 10, DURATION = 11, CLASS = 12, FUNCTION = 13;
const PAGE_SIZE = 200;
const types = tables.types;
const state = { types: types.map(() => true), source: -1, search: "", scope: -1, page: 0, shown: [],
  regex: null, cls: "", fn: "", file: "", from: NaN, to: NaN, slice: null, focus: -1 };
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
  const [name, context, , level, calls, counts, total, timed] = scopes[index];
  const node = element("div", "node" + (hasTrouble(counts) ? " trouble" : ""));
  node.dataset.scope = index;
  const toggle = node.appendChild(element("span", "toggle", childrenOf[index].length ? "\u25be" : ""));
  node.appendChild(element("span", "name", level ? name || "(unnamed)" : name));
  const details = (context ? " (" + context + ")" : "") + (level ? " x" + calls : "");
  node.appendChild(element("span", "ctx", details));
  node.appendChild(element("span", "counts", " " + countsText(counts)));
  if (level && timed) {
    let inner = 0;
    for (const child of childrenOf[index]) inner += scopes[child][6];
    node.appendChild(element("span", "time", "; total " + ms(total) + ", self " + ms(Math.max(0, total - inner))));
  }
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

const has = (index, wanted) => !wanted || (index >= 0 && names[index].toLowerCase().includes(wanted));

function matches(r, inside, i) {
  if (!state.types[r[TYPE]]) return false;
  if (state.source >= 0 && r[SOURCE] !== state.source) return false;
  if (inside && !inside[r[SCOPE]]) return false;
  if (state.slice && (r[THREAD] !== state.slice.thread || i < state.slice.first || i > state.slice.last)) return false;
  if (!has(r[CLASS], state.cls) || !has(r[FUNCTION], state.fn) || !has(r[FILE], state.file)) return false;
  if (!isNaN(state.from) || !isNaN(state.to)) {
    const t = timeOf(i);
    if (isNaN(t) || (!isNaN(state.from) && t < state.from) || (!isNaN(state.to) && t > state.to)) return false;
  }
  if (state.regex && !state.regex.test(r[TEXT])) return false;
  if (!state.search) return true;
  return r[TEXT].toLowerCase().includes(state.search) ||
    (r[CONTEXT] >= 0 && names[r[CONTEXT]].toLowerCase().includes(state.search));
}

function refresh() {
  const inside = insideScope();
  state.shown = [];
  for (let i = 0; i < records.length; i++) if (matches(records[i], inside, i)) state.shown.push(i);
  state.page = 0;
  state.focus = -1;
  render();
}

function messageRow(r) {
  const word = types[r[TYPE]];
  const row = element("div", "msg t-" + word);
  row.dataset.logLine = r[LOGLINE];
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
  for (const i of state.shown.slice(start, start + PAGE_SIZE)) {
    const row = list.appendChild(messageRow(records[i]));
    row.dataset.index = i;
    if (state.shown[state.focus] === i) row.classList.add("focused");
    row.addEventListener("click", () => showNeighbours(i));
  }
  byId("page").textContent = "page " + (state.page + 1) + " of " + pages;
  byId("page-box").max = pages;
  byId("shown").textContent = state.shown.length + " of " + records.length + " messages";
}

// Microseconds as "1.234 ms", the form of the Leave lines.
function ms(us) {
  return (us / 1000).toFixed(3) + " ms";
}

// "YYYY-MM-DD hh:mm:ss.mmm" or ".uuuuuu" to microseconds (local time taken as UTC); NaN for the
// placeholder or no time.
function micros(time) {
  const m = /^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3}|\d{6})$/.exec(time);
  if (!m) return NaN;
  const fraction = m[7].length === 3 ? +m[7] * 1000 : +m[7];
  return Date.UTC(+m[1], m[2] - 1, +m[3], +m[4], +m[5], +m[6]) * 1000 + fraction;
}

function formatTime(us) {
  const d = new Date(Math.floor(us / 1000)), pad = (n, w) => String(n).padStart(w || 2, "0");
  return d.getUTCFullYear() + "-" + pad(d.getUTCMonth() + 1) + "-" + pad(d.getUTCDate()) + " " +
    pad(d.getUTCHours()) + ":" + pad(d.getUTCMinutes()) + ":" + pad(d.getUTCSeconds()) + "." +
    pad(Math.floor(us % 1000000), 6);
}

// Each record's time, parsed once when first asked for.
let recordTimes = null;
function timeOf(i) {
  if (!recordTimes) {
    recordTimes = new Float64Array(records.length);
    for (let k = 0; k < records.length; k++) recordTimes[k] = micros(records[k][TIME]);
  }
  return recordTimes[i];
}

// The expressions of kovlog grep --text as a RegExp: a backslash before a character that is no
// class or escape of theirs stands for that character, braces are characters, and a run of
// repetition operators is one (mixed, they mean *). ^ and $ match at each line.
function grepRegex(text) {
  let out = "", inClass = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "\\" && i + 1 < text.length) {
      const next = text[++i];
      out += "dDwWsSnt".includes(next) ? "\\" + next : next.replace(/[\\^$.*+?()[\]{}|\/-]/g, "\\$&");
    } else if (inClass) {
      if (c === "]") inClass = false;
      out += c === "[" ? "\\[" : c;
    } else if (c === "[") {
      inClass = true; out += c;
    } else if (c === "{" || c === "}") {
      out += "\\" + c;
    } else if ("*+?".includes(c)) {
      let run = c;
      while (i + 1 < text.length && "*+?".includes(text[i + 1])) run += text[++i];
      out += [...run].every((x) => x === c) ? c : "*";
    } else {
      out += c;
    }
  }
  return new RegExp(out, "m");
}

// The scopes as slices on their thread's lanes: from the Enter to the Leave (or, without one,
// to the thread's last record), each thread's clock never going back.
const slices = [];
function buildSlices() {
  const open = new Map(), clock = new Map();
  const close = (thread, stack, depth, last, end) => {
    while (stack.length > depth) {
      const s = stack.pop();
      s.end = Math.max(end, s.begin); s.last = last; s.unfinished = true;
    }
  };
  for (let i = 0; i < records.length; i++) {
    const r = records[i], t = micros(r[TIME]), thread = r[THREAD];
    if (isNaN(t) && !clock.has(thread)) continue;
    const now = Math.max(clock.get(thread) || -Infinity, isNaN(t) ? -Infinity : t);
    clock.set(thread, now);
    if (!open.has(thread)) open.set(thread, []);
    const stack = open.get(thread), depth = Math.max(0, r[DEPTH]);
    if (r[TYPE] === 5) {
      close(thread, stack, depth, i - 1, now);
      const s = { thread, depth: stack.length, begin: now, end: now, first: i, last: i, scope: r[SCOPE], unfinished: false };
      stack.push(s); slices.push(s);
    } else if (r[TYPE] === 6 && stack.length > depth) {
      close(thread, stack, depth + 1, i - 1, now);
      const s = stack.pop();
      s.end = Math.max(now, r[DURATION] >= 0 ? s.begin + r[DURATION] : now);
      s.last = i;
      clock.set(thread, s.end);
    }
  }
  for (const [thread, stack] of open) close(thread, stack, 0, records.length - 1, clock.get(thread));
}

const LANE_ROW = 12, MAX_ROWS = 12, AXIS = 18;
const timeline = { lanes: new Map(), start: 0, end: 0, from: 0, to: 0, height: 0 };

function setupTimeline() {
  buildSlices();
  if (!slices.length) return;
  let start = Infinity, end = -Infinity;
  const rows = new Map();
  for (const s of slices) {
    start = Math.min(start, s.begin); end = Math.max(end, s.end);
    rows.set(s.thread, Math.max(rows.get(s.thread) || 0, Math.min(MAX_ROWS, s.depth + 1)));
  }
  let top = AXIS;
  for (const thread of [...rows.keys()].sort((a, b) => a - b)) {
    timeline.lanes.set(thread, { top, rows: rows.get(thread) });
    top += rows.get(thread) * LANE_ROW + 6;
  }
  Object.assign(timeline, { start, end: Math.max(end, start + 1), height: top });
  timeline.from = timeline.start; timeline.to = timeline.end;
  byId("timeline-box").hidden = false;
  const canvas = byId("timeline");
  canvas.height = top;
  drawTimeline();
  canvasEvents(canvas);
}

// Times to positions over the whole width, before the labels' room is taken off (screenX).
const xOf = (t, width) => (t - timeline.from) / (timeline.to - timeline.from) * width;
const tOf = (x, width) => timeline.from + x / width * (timeline.to - timeline.from);
const barColour = (s) => s.unfinished ? "#c0392b" : ["#6a86c8", "#5aa67a", "#c89b3c", "#9a6ac8"][s.depth % 4];

function drawTimeline(selection) {
  const canvas = byId("timeline");
  const width = canvas.width = canvas.clientWidth || 1000;
  const g = canvas.getContext("2d");
  g.clearRect(0, 0, width, canvas.height);
  g.font = "10px sans-serif"; g.fillStyle = "#555";
  for (let k = 0; k <= 5; k++) {
    const x = k * (width - 1) / 5, t = tOf(x, width);
    g.fillRect(x, AXIS - 4, 1, 4);
    g.textAlign = k === 0 ? "left" : k === 5 ? "right" : "center";
    g.fillText("+" + ms(t - timeline.start), x, 10);
  }
  for (const [thread, lane] of timeline.lanes) {
    g.fillStyle = "#333"; g.textAlign = "left";
    g.fillText(thread ? "T" + thread : "log", 2, lane.top + 9);
  }
  for (const s of slices) {
    if (!isDrawn(s)) continue;
    const [x0, w] = barSpan(s, width);
    g.fillStyle = barColour(s);
    g.fillRect(x0, barTop(s), w, LANE_ROW - 1);
  }
  if (selection) {
    g.fillStyle = "rgba(241, 196, 15, 0.3)";
    g.fillRect(Math.min(selection[0], selection[1]), 0, Math.abs(selection[1] - selection[0]), canvas.height);
  }
  byId("timeline-range").textContent = formatTime(timeline.from) + " \u2013 " + formatTime(timeline.to) +
    " (" + ms(timeline.to - timeline.from) + ")";
}

// Bars are drawn in the canvas but for its first 24 pixels, which hold the lanes' labels.
const barX = (x, width) => (x - 24) * width / (width - 24);
const screenX = (x, width) => 24 + x * (width - 24) / width;

// Where a slice's bar is drawn: its left edge and width (at least one pixel), and its top.
function barSpan(s, width) {
  const x0 = screenX(Math.max(0, xOf(s.begin, width)), width);
  const x1 = screenX(Math.min(width, xOf(s.end, width)), width);
  return [x0, Math.max(1, x1 - x0)];
}
const barTop = (s) => timeline.lanes.get(s.thread).top + s.depth * LANE_ROW;
const isDrawn = (s) => s.end >= timeline.from && s.begin <= timeline.to && s.depth < MAX_ROWS;

// The bar under a point as it is drawn: a bar narrower than a pixel is drawn a pixel wide, and
// the one drawn last is on top.
function sliceAt(x, y, width) {
  let hit = null;
  for (const s of slices) {
    if (!isDrawn(s) || y < barTop(s) || y >= barTop(s) + LANE_ROW) continue;
    const [x0, w] = barSpan(s, width);
    if (x >= x0 && x < x0 + w) hit = s;
  }
  return hit;
}

function canvasEvents(canvas) {
  let down = null;
  const at = (e) => { const box = canvas.getBoundingClientRect(); return [e.clientX - box.left, e.clientY - box.top]; };
  canvas.addEventListener("mousedown", (e) => { down = at(e); });
  canvas.addEventListener("mousemove", (e) => { if (down) drawTimeline([down[0], at(e)[0]]); });
  canvas.addEventListener("mouseup", (e) => {
    if (!down) return;
    const [x, y] = at(e), width = canvas.width, start = down;
    down = null;
    if (Math.abs(x - start[0]) < 4) {
      const s = sliceAt(x, y, width);
      if (s) showSlice(s);
      drawTimeline();
      return;
    }
    const a = tOf(barX(Math.min(x, start[0]), width), width), b = tOf(barX(Math.max(x, start[0]), width), width);
    zoomTo(Math.max(a, timeline.start), Math.min(b, timeline.end));
  });
}

// Whole microseconds, as the records' times are.
function zoomTo(from, to) {
  from = Math.ceil(from); to = Math.floor(to);
  timeline.from = from; timeline.to = Math.max(to, from + 1);
  byId("time-from").value = formatTime(from); byId("time-to").value = formatTime(to);
  state.from = from; state.to = to;
  drawTimeline();
  refresh();
}

function showSlice(s) {
  state.slice = s;
  const r = records[s.first];
  byId("slice-name").textContent = (s.unfinished ? "unfinished " : "") + (r[TEXT].slice(6) || "(unnamed)") +
    " T" + s.thread + ", lines " + r[LOGLINE] + "\u2013" + records[s.last][LOGLINE] + ", " + ms(s.end - s.begin);
  refresh();
}

// The records of the thread around record i, with the way back to the list.
function showNeighbours(i) {
  const thread = records[i][THREAD], before = [], after = [];
  for (let k = i - 1; k >= 0 && before.length < 10; k--) if (records[k][THREAD] === thread) before.unshift(k);
  for (let k = i + 1; k < records.length && after.length < 10; k++) if (records[k][THREAD] === thread) after.push(k);
  const rows = byId("context-rows");
  rows.replaceChildren();
  for (const k of [...before, i, ...after]) {
    const row = rows.appendChild(messageRow(records[k]));
    row.dataset.index = k;
    if (k === i) row.classList.add("focused");
  }
  byId("context-title").textContent = "line " + records[i][LOGLINE] + " among its thread's records" + (thread ? " (T" + thread + ")" : "");
  byId("context").hidden = false;
  byId("context").scrollIntoView();
}

const isTrouble = (r) => r[TYPE] === 0 || r[TYPE] === 1 || r[TYPE] === 8 || r[TYPE] === 9;

function jumpTrouble(step) {
  for (let k = state.focus + step; k >= 0 && k < state.shown.length; k += step) {
    if (!isTrouble(records[state.shown[k]])) continue;
    state.focus = k;
    state.page = Math.floor(k / PAGE_SIZE);
    const keep = state.focus;
    render();
    state.focus = keep;
    const row = document.querySelector("#messages .msg.focused");
    if (row) row.scrollIntoView({ block: "center" });
    return;
  }
}

function filterInputs() {
  const bind = (id, apply) => {
    let timer = 0;
    byId(id).addEventListener("input", (e) => {
      clearTimeout(timer);
      timer = setTimeout(() => { apply(e.target.value); refresh(); }, 150);
    });
  };
  bind("f-class", (v) => { state.cls = v.toLowerCase(); });
  bind("f-function", (v) => { state.fn = v.toLowerCase(); });
  bind("f-file", (v) => { state.file = v.toLowerCase(); });
  // A bound without its fraction takes the whole second; one that is no time is no bound.
  bind("time-from", (v) => { state.from = micros(v.length === 19 ? v + ".000" : v); });
  bind("time-to", (v) => { state.to = micros(v.length === 19 ? v + ".999999" : v); });
  bind("regex", (v) => {
    try { state.regex = v ? grepRegex(v) : null; byId("regex").setCustomValidity(""); }
    catch (error) { state.regex = null; byId("regex").setCustomValidity(String(error)); }
  });
  byId("page-box").addEventListener("change", (e) => { state.page = (+e.target.value || 1) - 1; render(); });
  byId("next-trouble").addEventListener("click", () => jumpTrouble(1));
  byId("prev-trouble").addEventListener("click", () => jumpTrouble(-1));
  byId("context-back").addEventListener("click", (e) => {
    e.preventDefault();
    const i = +byId("context-rows").querySelector(".focused").dataset.index;
    byId("context").hidden = true;
    const k = state.shown.indexOf(i);
    if (k >= 0) { state.focus = k; state.page = Math.floor(k / PAGE_SIZE); const keep = k; render(); state.focus = keep; }
    const row = document.querySelector("#messages .msg.focused");
    if (row) row.scrollIntoView({ block: "center" });
  });
  byId("zoom-reset").addEventListener("click", () => {
    timeline.from = timeline.start; timeline.to = timeline.end;
    state.from = state.to = NaN; state.slice = null;
    byId("time-from").value = byId("time-to").value = byId("slice-name").textContent = "";
    drawTimeline(); refresh();
  });
}

// What the report test drives: where a slice's bar is, and how many there are.
window.kovReport = {
  slices: () => slices.length,
  barCenter: (n) => {
    const s = slices[n], canvas = byId("timeline"), box = canvas.getBoundingClientRect();
    const [x0, w] = barSpan(s, canvas.width);
    return { x: box.left + x0 + w / 2, y: box.top + barTop(s) + LANE_ROW / 2, width: w,
      first: records[s.first][LOGLINE], last: records[s.last][LOGLINE], thread: s.thread };
  },
  timeRange: () => [formatTime(state.from), formatTime(state.to)],
};

byId("title").textContent = tables.log;
byId("summary").textContent = records.length + " messages";
drawTypeChart();
drawModuleChart();
drawTimeChart();
typeFilters();
sourceFilter();
filterInputs();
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
setupTimeline();
document.body.dataset.ready = "1";
</script>
</body>
</html>
)KOVPAGE";
