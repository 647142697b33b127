// What the browser tests share: their command line, a question file whose
// right answers they know, the door server or front end started on a port
// the system picks, Debian's chromium driven by puppeteer-core, and reading
// the page's terminal.
"use strict";

const { spawn, spawnSync, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const { createRequire } = require("node:module");

// How long any one thing may take on a busy machine before a test gives up.
const PATIENCE_MS = 60000;

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  if (at < 0) return fallback;
  return process.argv[at + 1];
}

function resolvedOption(name) {
  const value = option(name);
  return value && path.resolve(value);
}

// The paths a test is given, by name ("server", "orvq", ...); the test's
// usage and exit status 2 when one is missing.
function requiredPaths(script, names) {
  const paths = {};
  for (const name of names) paths[name] = resolvedOption(name);
  if (names.some((name) => !paths[name])) {
    console.error(`usage: node ${script} ${names.map((name) => `--${name} PATH`).join(" ")}`);
    process.exit(2);
  }
  return paths;
}

function loadPuppeteer(modules) {
  return createRequire(path.join(modules, "package.json"))("puppeteer-core");
}

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  const found = spawnSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).stdout.trim();
  if (!found) throw new Error("chromium is not installed (Debian: apt-get install chromium), or set CHROMIUM");
  return found;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits for `test` to hold; its last value, or an error naming `what`.
async function waitFor(test, what, patience = PATIENCE_MS) {
  const deadline = Date.now() + patience;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`waited for ${what}`);
    await sleep(25);
  }
}

function check(condition, message) {
  if (!condition) throw new Error(message);
  console.log(`ok - ${message}`);
}

// Questions whose right answers stand in different places, so that the
// right digit is read, not guessed; `count` of them, as many as a whole
// game asks.
const BASE_QUESTIONS = [
  { q: "Which planet is nearest to the Sun?", a: ["Venus", "Mercury", "Mars", "Earth"], right: 1 },
  { q: "How many legs has a spider?", a: ["Six", "Ten", "Eight", "Four"], right: 2 },
  { q: "Which gas do plants take in for photosynthesis?", a: ["Carbon dioxide", "Oxygen", "Helium", "Neon"], right: 0 },
  { q: "What is the largest ocean on Earth?", a: ["Atlantic", "Indian", "Arctic", "Pacific"], right: 3 },
  { q: "Which metal is liquid at room temperature?", a: ["Iron", "Mercury (the metal)", "Tin", "Lead"], right: 1 },
  { q: "How many sides has a hexagon?", a: ["Five", "Seven", "Six", "Eight"], right: 2 },
];
function questions(count) {
  const list = [];
  for (let i = 0; i < count; i++) {
    const base = BASE_QUESTIONS[i % BASE_QUESTIONS.length];
    const round = Math.floor(i / BASE_QUESTIONS.length);
    list.push({ ...base, q: round === 0 ? base.q : `${base.q.slice(0, -1)} (round ${round + 1})?` });
  }
  return list;
}

// A folder with a question file of `list` and a drop file for the front end.
function writeDoorFolder(dir, orvq, list) {
  const source = list.map(({ q, a, right }) =>
    [`Q: ${q}`, ...a.map((answer, i) => `${i === right ? "R" : "A"}: ${answer}`)].join("\n")).join("\n\n") + "\n";
  fs.writeFileSync(path.join(dir, "questions.txt"), source);
  execFileSync(orvq, ["build", path.join(dir, "questions.txt"), path.join(dir, "BWORVAND.DAT")]);
  const drop = ["0", "WEB CALLER", "555-1234", "Springfield", "2400", "1", "8", "1", "", "TRUE", "20", "0", "0",
    "45", "0", "0", "FALSE", "FALSE", "FALSE", "2400"];
  fs.writeFileSync(path.join(dir, "BWDOORS.DAT"), drop.map((l) => l + "\r\n").join(""));
}

function temporaryFolder(what) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `orvandiq-${what}-`));
}

// A TCP port nothing listened on a moment ago, for a program that cannot
// be told to take one the system picks (nginx, caddy).
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
    probe.on("error", reject);
  });
}

// The door server in `dir`, its web listener on a port the system picks;
// resolves once it listens.
async function startServer(serverPath, dir, options = [], doorArguments = ["/D60"]) {
  const journal = path.join(dir, "journal.log");
  fs.rmSync(journal, { force: true });
  const child = spawn(serverPath, ["--telnet=off", "--web=127.0.0.1:0", `--folder=${dir}`, `--log=${journal}`,
    ...options, "--", ...doorArguments], { cwd: dir, stdio: ["ignore", "ignore", "pipe"] });
  let errors = "";
  child.stderr.on("data", (d) => { errors += d; });
  const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
  const read = () => (fs.existsSync(journal) ? fs.readFileSync(journal, "utf8") : "");
  const listening = await waitFor(() => /listening for web callers on 127\.0\.0\.1 port (\d+)/.exec(read()) ||
    (child.exitCode !== null && "exited"), "the server to listen");
  if (listening === "exited") throw new Error(`the server did not start: ${errors}${read()}`);
  return {
    child, exited, journal: read, port: Number(listening[1]),
    url: `http://127.0.0.1:${listening[1]}/`,
    // Resolves with the match of `pattern` once the journal has it.
    waitForJournal: (pattern, what) => waitFor(() => pattern.exec(read()), what || `the journal to say ${pattern}`),
    stop: async () => {
      if (child.exitCode === null) child.kill("SIGTERM");
      return exited;
    },
  };
}

// orvandiq-pc with COM1 on a web port; resolves once it waits for its caller.
async function startFrontEnd(frontEndPath, dir, port) {
  const child = spawn(frontEndPath, [`--com1=web:127.0.0.1:${port}`, "--console=headless", "--", "/D60"],
    { cwd: dir, stdio: ["ignore", "ignore", "pipe"] });
  let said = "";
  child.stderr.on("data", (d) => { said += d; });
  const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
  await waitFor(() => /waiting for a caller/.test(said) || child.exitCode !== null, "the front end to listen");
  if (child.exitCode !== null) throw new Error(`the front end did not start: ${said}`);
  return { child, exited, said: () => said, url: `http://127.0.0.1:${port}/` };
}

function chromiumArguments(profile, extra = []) {
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`, ...extra];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");  // root has no sandbox
  return args;
}

async function launchBrowser(puppeteer, profile, extra = []) {
  return puppeteer.launch({ executablePath: chromiumPath(), args: chromiumArguments(profile, extra), headless: true,
    userDataDir: profile, protocolTimeout: PATIENCE_MS, acceptInsecureCerts: true });
}

// Everything the page asks for that is not from `origins`, and every answer
// that is an error: the browser fetches nothing from elsewhere and finds all.
function watchRequests(page, origins) {
  const seen = { offSite: [], failed: [] };
  page.on("request", (request) => {
    const url = request.url();
    if (!origins.some((origin) => url.startsWith(origin)) && !url.startsWith("data:")) seen.offSite.push(url);
  });
  page.on("response", (response) => {
    if (response.status() >= 400) seen.failed.push(`${response.status()} ${response.url()}`);
  });
  return seen;
}

// The terminal's 25 rows as text, read from xterm.js's buffer.
function screenRows(page) {
  return page.evaluate(() => {
    const buffer = window.orvandiq.terminal.buffer.active;
    const rows = [];
    for (let y = 0; y < 25; y++) rows.push(buffer.getLine(buffer.viewportY + y)?.translateToString(true) ?? "");
    return rows;
  });
}

async function waitForScreen(page, test, what) {
  let rows = [];
  try {
    return await waitFor(async () => {
      rows = await screenRows(page);
      return test(rows) && rows;
    }, what);
  } catch (error) {
    throw new Error(`${error.message}; the screen:\n${rows.join("\n")}`);
  }
}

const onScreen = (text) => (rows) => rows.some((row) => row.includes(text));
const lastRow = (rows, text) => rows.findLastIndex((row) => row.includes(text));

// Which digit answers the question on the screen rightly, and one that does not.
function answersOnScreen(rows, list) {
  // The newest question: from the last "QUESTION:" heading down.
  let from = rows.length - 1;
  while (from > 0 && !rows[from].includes("QUESTION:")) from--;
  const text = rows.slice(from).join("\n");
  const question = list.find(({ q }) => text.includes(q));
  if (!question) throw new Error(`no question of ours on the screen:\n${text}`);
  const shown = {};
  for (const match of text.matchAll(/<([1-4])> (.+?)(?= {2,}<|\s*$)/gm)) shown[match[1]] = match[2].trim();
  const right = Object.keys(shown).find((digit) => shown[digit] === question.a[question.right]);
  if (!right) throw new Error(`the right answer "${question.a[question.right]}" is not among ${JSON.stringify(shown)}`);
  const wrong = ["1", "2", "3", "4"].find((digit) => digit !== right);
  return { question: question.q, right, wrong };
}

// Runs `body` with a fresh folder and chromium profile, cleaning up after.
async function runTest(body) {
  const dir = temporaryFolder("web");
  const profile = temporaryFolder("chromium");
  const cleanups = [];
  try {
    await body({ dir, profile, cleanup: (fn) => cleanups.push(fn) });
    console.log("1 passed, 0 failed");
  } catch (error) {
    console.error(`not ok - ${error.stack || error.message}`);
    console.log("0 passed, 1 failed");
    process.exitCode = 1;
  } finally {
    for (const fn of cleanups.reverse()) {
      try {
        await fn();
      } catch (error) {
        console.error(`cleaning up: ${error.message}`);
      }
    }
    fs.rmSync(dir, { recursive: true, force: true });
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

module.exports = {
  PATIENCE_MS, option, resolvedOption, requiredPaths, loadPuppeteer, sleep, waitFor, check, questions, writeDoorFolder,
  temporaryFolder, freePort, startServer, startFrontEnd, launchBrowser, chromiumArguments, watchRequests,
  screenRows, waitForScreen, onScreen, lastRow, answersOnScreen, runTest,
};
