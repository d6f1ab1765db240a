// SPDX-License-Identifier: MIT
// Opens a kovlog html report in Debian's chromium and checks what it shows against what
// kovlog read finds in the same log: folding the scope tree, filters by type and by module,
// the search, a scope selected in the tree, the timeline (a drag zooms and filters, a click on
// a bar shows that scope's messages), the jump to the next error or warning, the page box, a
// record among its thread's neighbours, the filters by class, function, file and the
// expressions of kovlog grep --text, the scopes' durations; takes a screenshot. Then two pages past the
// browser's limits: a scope with more inner scopes than one call can take as arguments, and
// more data than one string of the browser can hold.
//
//   node report.test.js KOVLOG LOG REPORT.html SCREENSHOT.png
"use strict";
const { execFileSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");

const [kovlog, log, report, screenshot] = process.argv.slice(2);
let failures = 0;

function check(ok, what) {
  console.log((ok ? "ok     " : "FAILED ") + what);
  if (!ok) failures++;
}

// The messages as kovlog read gives them: the oracle for what the page must show.
function readRecords() {
  const out = execFileSync(kovlog, ["read", log], { maxBuffer: 1 << 30, encoding: "utf8" });
  return out.split("\n").filter(Boolean).map((line) => JSON.parse(line));
}

const profile = fs.mkdtempSync(path.join(os.tmpdir(), "kovlog-report-"));

function launch() {
  const flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync"];
  // The sandbox needs an unprivileged user; root cannot have it.
  if (process.getuid && process.getuid() === 0) flags.push("--no-sandbox");
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: false, // the flags above say headless, as Debian's binary expects them
    args: flags,
    userDataDir: profile,
    defaultViewport: { width: 1400, height: 900 },
  });
}

const shownText = (page) => page.$eval("#shown", (e) => e.textContent);
const rowCount = (page) => page.$$eval("#messages .msg", (rows) => rows.length);

async function settle(page) {
  await page.evaluate(() => new Promise((done) => setTimeout(done, 250)));
}

async function setOnlyType(page, word) {
  await page.$$eval("#types input", (boxes, only) => {
    for (const box of boxes) {
      if (box.checked !== (only === null || box.dataset.type === only)) box.click();
    }
  }, word);
}

function nodeByName(page, name) {
  return page.evaluateHandle((wanted) => [...document.querySelectorAll("#tree .node")]
    .find((n) => n.querySelector(":scope > .name").textContent === wanted), name);
}

async function isVisible(page, name) {
  return page.evaluate((wanted) => {
    const node = [...document.querySelectorAll("#tree .node")]
      .find((n) => n.querySelector(":scope > .name").textContent === wanted);
    return !!node && node.offsetParent !== null;
  }, name);
}

// Writes a log from the lines that lines(write) hands to write, in large pieces.
function writeLog(file, lines) {
  const fd = fs.openSync(file, "w");
  let chunk = [];
  let size = 0;
  lines((line) => {
    chunk.push(line);
    size += line.length;
    if (size > (8 << 20)) { fs.writeSync(fd, chunk.join("")); chunk = []; size = 0; }
  });
  fs.writeSync(fd, chunk.join(""));
  fs.closeSync(fd);
}

async function openReport(browser, log, lines) {
  const html = log.replace(/\.log$/, ".html");
  writeLog(log, lines);
  execFileSync(kovlog, ["html", log, "-o", html]);
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.goto("file://" + path.resolve(html), { timeout: 600000 });
  const ready = await page.waitForSelector("body[data-ready='1']", { timeout: 600000 })
    .then(() => true, () => false);
  return { page, errors, ready };
}

// A scope with 300,000 inner scopes, chosen in the tree: its messages are shown.
async function checkManyInnerScopes(browser) {
  const inner = 300000;
  const log = path.join(path.dirname(report), "many-scopes.log");
  const { page, errors, ready } = await openReport(browser, log, (write) => {
    write("KOV-D-Gui Enter Outer::Run\nKOV-D-Gui  Enter Middle::Run\n");
    for (let i = 0; i < inner; i++)
      write(`KOV-D-Gui   Enter Inner::Step${i}\nKOV-D-Gui   Leave Inner::Step${i}\n`);
    write("KOV-D-Gui  Leave Middle::Run\nKOV-D-Gui Leave Outer::Run\n");
  });
  const total = 2 * inner + 4;
  check(ready, "the page of a scope with 300,000 inner scopes is ready");
  if (ready) {
    await (await (await nodeByName(page, "Middle::Run")).$(":scope > .name")).click();
    check(await shownText(page) === `${2 * inner + 2} of ${total} messages`,
      "choosing that scope shows the messages inside it");
  }
  check(errors.length === 0, "that page runs without script errors " + errors.join("; "));
  await page.close();
  fs.rmSync(log, { force: true });
}

// 1,000,000 messages of 560 characters: more JSON than one string of the browser can hold
// (about 512 Mi characters), so the page must read its data in blocks.
async function checkDataPastOneString(browser) {
  const messages = 1000000;
  const text = "x".repeat(560);
  const log = path.join(path.dirname(report), "huge.log");
  const { page, errors, ready } = await openReport(browser, log, (write) => {
    for (let i = 0; i < messages; i++) write(`KOV-I     ${text} #${i}\n`);
  });
  check(ready, "the page of more than 512 Mi characters of data is ready");
  if (ready) {
    check(await shownText(page) === `${messages} of ${messages} messages`,
      `all ${messages} messages of that page are counted`);
    check(await page.$eval("#messages .msg pre", (e) => e.textContent) === `${text} #0`,
      "its first message is shown whole");
  }
  check(errors.length === 0, "that page runs without script errors " + errors.join("; "));
  await page.close();
  fs.rmSync(log, { force: true });
  fs.rmSync(log.replace(/\.log$/, ".html"), { force: true });
}

async function typeInto(page, selector, text) {
  await page.$eval(selector, (e, value) => { e.value = value; e.dispatchEvent(new Event("input")); }, text);
  await settle(page);
}

const isTrouble = (r) => ["error", "warning", "usererror", "userwarning"].includes(r.type);

// The parts of the page that explore a run in time: the log has time stamps in microseconds
// and scope durations.
async function checkExploring(page, records, count) {
  const all = `${records.length} of ${records.length} messages`;
  check(!(await page.$eval("#timeline-box", (e) => e.hidden)), "the timeline is shown");
  const threads = new Set(records.filter((r) => r.type === "enter").map((r) => r.thread));
  check(await page.evaluate(() => window.kovReport.slices()) === count((r) => r.type === "enter"),
    "the timeline has a bar per scope");

  // Page box.
  await page.$eval("#page-box", (e) => { e.value = "51"; e.dispatchEvent(new Event("change")); });
  check((await page.$eval("#page", (e) => e.textContent)).startsWith("page 51 of"), "the page box jumps to page 51");
  const firstLine = await page.$eval("#messages .msg", (e) => +e.dataset.logLine);
  check(firstLine === records[50 * 200].log_line, "page 51 starts with the 10001st message");

  // Next and previous error or warning, from the start of the list.
  await page.$eval("#page-box", (e) => { e.value = "1"; e.dispatchEvent(new Event("change")); });
  const troubles = records.filter(isTrouble);
  await page.click("#next-trouble");
  const focused = () => page.$eval("#messages .msg.focused", (e) => +e.dataset.logLine).catch(() => -1);
  check(await focused() === troubles[0].log_line, "next error/warning goes to the first one");
  await page.click("#next-trouble");
  check(await focused() === troubles[1].log_line, "next error/warning again goes to the second");
  await page.click("#prev-trouble");
  check(await focused() === troubles[0].log_line, "previous error/warning goes back to the first");

  // A record among its neighbours, and back.
  const row = await page.$("#messages .msg.focused");
  await row.click();
  const neighbours = await page.$$eval("#context-rows .msg", (rows) => rows.map((r) => +r.dataset.logLine));
  const byLine = new Map(records.map((r) => [r.log_line, r]));
  const thread = troubles[0].thread;
  check(!(await page.$eval("#context", (e) => e.hidden)) && neighbours.includes(troubles[0].log_line) &&
    neighbours.length > 1 && neighbours.every((l) => byLine.get(l).thread === thread),
    "a record is shown among the records of its thread");
  await page.click("#context-back");
  check(await page.$eval("#context", (e) => e.hidden) && await focused() === troubles[0].log_line,
    "the link leads back to the record in the list");

  // Filters by class, function and file, and the expressions of grep --text.
  await typeInto(page, "#f-class", "Mesh");
  check(await shownText(page) === `${count((r) => (r.class || "").toLowerCase().includes("mesh"))} of ${records.length} messages`,
    "the class filter keeps the messages of class Mesh");
  await typeInto(page, "#f-class", "");
  await typeInto(page, "#f-function", "Fill");
  check(await shownText(page) === `${count((r) => (r.function || "").toLowerCase().includes("fill"))} of ${records.length} messages`,
    "the function filter keeps the messages of Fill");
  await typeInto(page, "#f-function", "");
  await typeInto(page, "#f-file", "mesh.cpp");
  check(await shownText(page) === `${count((r) => (r.file || "").includes("mesh.cpp"))} of ${records.length} messages`,
    "the file filter keeps the messages from mesh.cpp");
  await typeInto(page, "#f-file", "");
  const expression = "^fill failed for shape \\d+0$";
  const regex = /^fill failed for shape \d+0$/m;
  await typeInto(page, "#regex", expression);
  const matched = count((r) => regex.test(r.text));
  check(matched > 0 && await shownText(page) === `${matched} of ${records.length} messages`,
    `the expression ${expression} finds its ${matched} messages`);
  await typeInto(page, "#regex", "vertices \\d\\d\\d{");
  check(await shownText(page) === `0 of ${records.length} messages`, "a brace is a character, as grep --text reads it");
  await typeInto(page, "#regex", "");
  check(await shownText(page) === all, "clearing the filters shows every message again");

  // Durations in the tree.
  check((await page.$eval("#tree", (e) => e.textContent)).includes("; total "), "the tree shows the scopes' durations");

  // A drag across the middle of the timeline zooms into that range and filters the list.
  const box = await (await page.$("#timeline")).boundingBox();
  await page.mouse.move(box.x + box.width * 0.4, box.y + 5);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.45, box.y + 5, { steps: 4 });
  await page.mouse.up();
  await settle(page);
  const [from, to] = await page.evaluate(() => window.kovReport.timeRange());
  const inRange = count((r) => r.time && r.time.length === 26 && r.time >= from && r.time <= to);
  check(inRange > 0 && inRange < records.length && await shownText(page) === `${inRange} of ${records.length} messages`,
    `zooming by drag to ${from} - ${to} keeps its ${inRange} messages`);

  // A click on a bar shows that scope's messages: its thread's records from Enter to Leave.
  // The widest bar of several records whose middle is well inside the canvas (a bar of less
  // than a pixel is drawn a pixel wide, beside others).
  const bar = await page.evaluate((left, right) => {
    let widest = null;
    for (let n = 0; n < window.kovReport.slices(); n++) {
      const b = window.kovReport.barCenter(n);
      if (b.x > left && b.x < right && b.last - b.first > 2 && (!widest || b.width > widest.width)) widest = b;
    }
    return widest;
  }, box.x + 40, box.x + box.width - 10);
  check(bar !== null, "a bar is found in the zoomed range");
  if (bar) {
    await page.mouse.click(bar.x, bar.y);
    await settle(page);
    const inside = count((r) => r.thread === bar.thread && r.log_line >= bar.first && r.log_line <= bar.last);
    const [zf, zt] = await page.evaluate(() => window.kovReport.timeRange());
    const shown = count((r) => r.thread === bar.thread && r.log_line >= bar.first && r.log_line <= bar.last &&
      r.time >= zf && r.time <= zt);
    check(inside > 1 && await shownText(page) === `${shown} of ${records.length} messages`,
      `a click on a bar shows the messages of its scope (lines ${bar.first}-${bar.last})`);
  }
  await page.click("#zoom-reset");
  await settle(page);
  check(await shownText(page) === all, "the whole run shows every message again");
}

async function main() {
  const records = readRecords();
  const count = (keep) => records.filter(keep).length;
  const browser = await launch();
  const page = await browser.newPage();
  const fetched = [];
  await page.setRequestInterception(true);
  page.on("request", (request) => {
    if (!request.url().startsWith("file:") && !request.url().startsWith("data:")) {
      fetched.push(request.url());
      request.abort();
    } else {
      request.continue();
    }
  });
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.goto("file://" + path.resolve(report));
  await page.waitForSelector("body[data-ready='1']", { timeout: 60000 });

  check(errors.length === 0, "the page runs without script errors " + errors.join("; "));
  check(fetched.length === 0, "nothing is fetched from elsewhere " + fetched.join(" "));
  check(await shownText(page) === `${records.length} of ${records.length} messages`,
    `all ${records.length} messages are counted`);
  check(await rowCount(page) === Math.min(200, records.length), "one page of messages is rendered");

  // Fold and unfold a scope: its inner scope disappears and comes back.
  check(await isVisible(page, "Shape::Fill"), "the inner scope Shape::Fill is shown at first");
  const draw = await nodeByName(page, "Shape::Draw");
  await (await draw.$(":scope > .toggle")).click();
  check(!(await isVisible(page, "Shape::Fill")), "folding Shape::Draw hides Shape::Fill");
  await (await draw.$(":scope > .toggle")).click();
  check(await isVisible(page, "Shape::Fill"), "unfolding Shape::Draw shows it again");

  // Filter by type.
  await setOnlyType(page, "error");
  const errorCount = count((r) => r.type === "error");
  check(await shownText(page) === `${errorCount} of ${records.length} messages`,
    `only the ${errorCount} errors are left`);
  check(await page.$$eval("#messages .msg", (rows) => rows.every((r) => r.classList.contains("t-error"))),
    "every row shown is an error");
  await setOnlyType(page, null);

  // Filter by module.
  await page.select("#source", await page.$eval("#source", (s) =>
    [...s.options].find((o) => o.textContent === "Geo::GeoMesh").value));
  const meshCount = count((r) => r.framework === "Geo" && r.module === "GeoMesh");
  check(await shownText(page) === `${meshCount} of ${records.length} messages`,
    `the module Geo::GeoMesh has its ${meshCount} messages`);
  check(await page.$$eval("#messages .msg .src", (s) => s.every((e) => e.textContent.startsWith("Geo::GeoMesh"))),
    "every row shown comes from Geo::GeoMesh");
  await page.select("#source", "");

  // Search the text.
  await page.type("#search", "FILL FAILED for shape 1");
  await settle(page);
  const found = count((r) => r.text.toLowerCase().includes("fill failed for shape 1"));
  check(found > 0 && await shownText(page) === `${found} of ${records.length} messages`,
    `the search finds the ${found} messages with that text`);
  check(await page.$$eval("#messages .msg pre", (t) => t.every((e) => /fill failed for shape 1/.test(e.textContent))),
    "every row shown holds the text searched");
  await page.$eval("#search", (e) => { e.value = ""; e.dispatchEvent(new Event("input")); });
  await settle(page);

  // A scope chosen in the tree: the messages inside it, its Enter and Leave lines included.
  await (await (await nodeByName(page, "Shape::Fill")).$(":scope > .name")).click();
  const insideFill = count((r) => r.class === "Shape" && r.function === "Fill");
  check(await shownText(page) === `${insideFill} of ${records.length} messages`,
    `the scope Shape::Fill holds ${insideFill} messages`);
  await page.click("#scope-clear");
  check(await shownText(page) === `${records.length} of ${records.length} messages`,
    "clearing the scope shows every message again");

  await page.click("#next");
  check((await page.$eval("#page", (e) => e.textContent)).startsWith("page 2 of"), "the next page is shown");
  await page.click("#prev");

  await checkExploring(page, records, count);
  await page.screenshot({ path: screenshot });
  check(fs.statSync(screenshot).size > 10000, "a screenshot was taken: " + screenshot);
  await page.close();

  await checkManyInnerScopes(browser);
  await checkDataPastOneString(browser);
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
  console.log(failures ? `${failures} check(s) failed` : "report: all checks passed");
  process.exit(failures ? 1 : 0);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
