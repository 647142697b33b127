// The README's pictures, made from real runs: the door played locally in
// tmux, its screen captured with its colours and drawn by the page's own
// terminal in chromium (docs/images/local-screen.png), and the web page with
// a question on it from the browser test's run (docs/images/web-page.png).
//
//   node screenshots.cjs --door PATH --questions BWORVAND.DAT --page-dir DIR --modules DIR
//                        --front-end PATH --orvq PATH --out DIR
"use strict";

const { execFileSync, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const { createRequire } = require("node:module");

const PATIENCE_MS = 60000;

function option(name) {
  const at = process.argv.indexOf(`--${name}`);
  if (at < 0) throw new Error(`--${name} is needed`);
  return path.resolve(process.argv[at + 1]);
}

const door = option("door");
const questions = option("questions");
const pageDir = option("page-dir");
const modules = option("modules");
const out = option("out");
const puppeteer = createRequire(path.join(modules, "package.json"))("puppeteer-core");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The door in a tmux window of 80x25, played up to its first question.
async function captureLocalScreen() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "orvandiq-local-"));
  const session = `orvandiq-shot-${process.pid}`;
  fs.copyFileSync(questions, path.join(dir, "BWORVAND.DAT"));
  const tmux = (...args) => execFileSync("tmux", args, { encoding: "utf8" });
  try {
    tmux("new-session", "-d", "-s", session, "-x", "80", "-y", "25", "-c", dir,
      `env TERM=xterm-256color ${door} /L /D60`);
    const screen = async (text) => {
      const deadline = Date.now() + PATIENCE_MS;
      for (;;) {
        const plain = tmux("capture-pane", "-p", "-t", session);
        if (plain.includes(text)) return;
        if (Date.now() > deadline) throw new Error(`the local screen never showed "${text}":\n${plain}`);
        await sleep(50);
      }
    };
    await screen("Do you want ANSI/GRAPHICS?");
    tmux("send-keys", "-t", session, "y");
    await screen("Enter Answer:");
    return tmux("capture-pane", "-p", "-e", "-t", session);
  } finally {
    spawnSync("tmux", ["kill-session", "-t", session]);
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The page's files as the build stages them (before their names get their
// hashes) and a page of its own that draws a captured screen.
function servePageFiles(capture) {
  const render = `<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="/xterm.css"><link rel="stylesheet" href="/page.css"></head>
<body><main><div id="monitor" style="width: max-content; padding: 18px"><div id="screen" style="position: static">
</div></div></main><script src="/xterm.js"></script>
<script src="/render.js"></script></body></html>`;
  const script = `document.fonts.load('16px "PC Glyphs"').finally(() => {
  const term = new Terminal({ cols: 80, rows: 25, scrollback: 0, fontFamily: '"PC Glyphs", monospace', fontSize: 16,
    lineHeight: 1, fontWeightBold: "normal", drawBoldTextInBrightColors: true, cursorStyle: "underline",
    theme: { background: "#000000", foreground: "#AAAAAA", black: "#000000", red: "#AA0000", green: "#00AA00",
      yellow: "#AA5500", blue: "#0000AA", magenta: "#AA00AA", cyan: "#00AAAA", white: "#AAAAAA",
      brightBlack: "#555555", brightRed: "#FF5555", brightGreen: "#55FF55", brightYellow: "#FFFF55",
      brightBlue: "#5555FF", brightMagenta: "#FF55FF", brightCyan: "#55FFFF", brightWhite: "#FFFFFF" } });
  term.open(document.getElementById("screen"));
  term.write(${JSON.stringify(capture.replace(/\n$/, "").split("\n").join("\r\n"))}, () => { window.drawn = true; });
});`;
  const types = { ".js": "text/javascript", ".css": "text/css", ".ttf": "font/ttf" };
  const server = http.createServer((request, response) => {
    const name = request.url.split("?")[0];
    if (name === "/") return response.end(render);
    if (name === "/render.js") return response.end(script);
    const file = path.join(pageDir, path.basename(name));
    if (!fs.existsSync(file)) {
      response.statusCode = 404;
      return response.end();
    }
    response.setHeader("Content-Type", types[path.extname(file)] || "application/octet-stream");
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

function launchArgs(profile) {
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  return args;
}

async function main() {
  fs.mkdirSync(out, { recursive: true });
  const capture = await captureLocalScreen();
  const server = await servePageFiles(capture);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "orvandiq-chromium-"));
  const chromium = process.env.CHROMIUM || spawnSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).stdout.trim();
  const browser = await puppeteer.launch({ executablePath: chromium, args: launchArgs(profile), headless: true,
    userDataDir: profile, protocolTimeout: PATIENCE_MS });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 900, height: 600, deviceScaleFactor: 1 });
    await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: "load" });
    await page.waitForFunction(() => window.drawn === true, { timeout: PATIENCE_MS });
    const monitor = await page.$("#monitor");
    await monitor.screenshot({ path: path.join(out, "local-screen.png") });
    console.log(`saved ${path.join(out, "local-screen.png")}`);
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  const web = spawnSync(process.execPath, [path.join(__dirname, "web_page_test.cjs"), "--front-end", option("front-end"),
    "--orvq", option("orvq"), "--modules", modules, "--screenshot", path.join(out, "web-page.png")], { stdio: "inherit" });
  if (web.status !== 0) throw new Error("the web page's run failed");
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
