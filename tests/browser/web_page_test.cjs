// The door's web page in Debian's chromium, driven over the DevTools
// protocol by puppeteer-core: the page is opened on orvandiq-pc's web port
// (or the door server's, where the name prompt is answered first),
// the banner's box is seen with its corners (in the terminal's buffer and in
// the pixels of a screenshot), one question is answered right and one wrong
// (the right answer read from the question file this test wrote), on a
// phone's width with the on-screen keys too, and the caller quits.
//
//   node web_page_test.cjs (--front-end PATH | --server PATH) --orvq PATH --modules DIR [--screenshot PNG]
"use strict";

const { spawn, spawnSync, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const { createRequire } = require("node:module");

const PATIENCE_MS = 60000;

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  if (at < 0) return fallback;
  return process.argv[at + 1];
}

const frontEnd = option("front-end") && path.resolve(option("front-end"));
const server = option("server") && path.resolve(option("server"));
const orvq = option("orvq") && path.resolve(option("orvq"));
const modules = option("modules") && path.resolve(option("modules"));
const screenshotOut = option("screenshot", "");
if (!(frontEnd || server) || !orvq || !modules) {
  console.error("usage: node web_page_test.cjs (--front-end PATH | --server PATH) --orvq PATH --modules DIR [--screenshot PNG]");
  process.exit(2);
}
const puppeteer = createRequire(path.join(modules, "package.json"))("puppeteer-core");

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  const found = spawnSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).stdout.trim();
  if (!found) throw new Error("chromium is not installed (Debian: apt-get install chromium), or set CHROMIUM");
  return found;
}

// Questions whose right answers stand in different places, so that the
// right digit is read, not guessed.
const QUESTIONS = [
  { q: "Which planet is nearest to the Sun?", a: ["Venus", "Mercury", "Mars", "Earth"], right: 1 },
  { q: "How many legs has a spider?", a: ["Six", "Ten", "Eight", "Four"], right: 2 },
  { q: "Which gas do plants take in for photosynthesis?", a: ["Carbon dioxide", "Oxygen", "Helium", "Neon"], right: 0 },
  { q: "What is the largest ocean on Earth?", a: ["Atlantic", "Indian", "Arctic", "Pacific"], right: 3 },
  { q: "Which metal is liquid at room temperature?", a: ["Iron", "Mercury (the metal)", "Tin", "Lead"], right: 1 },
  { q: "How many sides has a hexagon?", a: ["Five", "Seven", "Six", "Eight"], right: 2 },
];

function writeDoorFolder(dir) {
  const source = QUESTIONS.map(({ q, a, right }) =>
    [`Q: ${q}`, ...a.map((answer, i) => `${i === right ? "R" : "A"}: ${answer}`)].join("\n")).join("\n\n") + "\n";
  fs.writeFileSync(path.join(dir, "questions.txt"), source);
  execFileSync(orvq, ["build", path.join(dir, "questions.txt"), path.join(dir, "BWORVAND.DAT")]);
  const drop = ["0", "WEB CALLER", "555-1234", "Springfield", "2400", "1", "8", "1", "", "TRUE", "20", "0", "0",
    "45", "0", "0", "FALSE", "FALSE", "FALSE", "2400"];
  fs.writeFileSync(path.join(dir, "BWDOORS.DAT"), drop.map((l) => l + "\r\n").join(""));
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

function check(condition, message) {
  if (!condition) throw new Error(message);
  console.log(`ok - ${message}`);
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
  const deadline = Date.now() + PATIENCE_MS;
  for (;;) {
    const rows = await screenRows(page);
    if (test(rows)) return rows;
    if (Date.now() > deadline) throw new Error(`waited for ${what}; the screen:\n${rows.join("\n")}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const onScreen = (text) => (rows) => rows.some((row) => row.includes(text));

// A PNG as chromium writes it (8-bit RGB or RGBA, not interlaced), decoded
// to RGBA pixels.
function decodePng(bytes) {
  const zlib = require("node:zlib");
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString("latin1", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0 || (body[9] !== 2 && body[9] !== 6)) throw new Error("unexpected PNG format");
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(width * height * 4);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const left = i >= channels ? line[i - channels] : 0;
      const up = previous[i];
      const upLeft = i >= channels ? previous[i - channels] : 0;
      let add = 0;
      if (filter === 1) add = left;
      else if (filter === 2) add = up;
      else if (filter === 3) add = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - upLeft);
        add = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      line[i] = (line[i] + add) & 0xFF;
    }
    for (let x = 0; x < width; x++) {
      for (let c = 0; c < 3; c++) pixels[(y * width + x) * 4 + c] = line[x * channels + c];
      pixels[(y * width + x) * 4 + 3] = channels === 4 ? line[x * channels + 3] : 255;
    }
    previous = line;
  }
  return { width, height, pixels };
}

// Where the terminal's cells are on the page, from its own geometry.
function cellGeometry(page) {
  return page.evaluate(() => {
    const screen = document.querySelector("#screen .xterm-screen").getBoundingClientRect();
    return { left: screen.left, top: screen.top, width: screen.width / 80, height: screen.height / 25 };
  });
}

// The lit pixels of one cell of the screenshot, by quadrant (top-left,
// top-right, bottom-left, bottom-right), and their colours.
function cellPixels(image, cells, row, column) {
  const x0 = Math.round(cells.left + column * cells.width);
  const y0 = Math.round(cells.top + row * cells.height);
  const w = Math.floor(cells.width);
  const h = Math.floor(cells.height);
  const quadrants = [0, 0, 0, 0];
  const colours = new Set();
  let lit = 0;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const i = ((y0 + y) * image.width + x0 + x) * 4;
      const [r, g, b] = [image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]];
      if (r + g + b <= 200) continue;
      lit++;
      if (r > 0xE0 && g > 0xE0 && b > 0x40 && b < 0x70) colours.add("bright yellow");
      quadrants[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)]++;
    }
  }
  return { lit, quadrants, colours: [...colours] };
}

function wholeScreenPixels(image) {
  const colours = new Set();
  let lit = 0;
  for (let i = 0; i < image.pixels.length; i += 4) {
    colours.add((image.pixels[i] << 16) | (image.pixels[i + 1] << 8) | image.pixels[i + 2]);
    if (image.pixels[i] + image.pixels[i + 1] + image.pixels[i + 2] > 300) lit++;
  }
  return { lit, colours: colours.size };
}

// Which digit answers the question on the screen rightly, and one that does not.
function answersOnScreen(rows) {
  // The newest question: from the last "QUESTION:" heading down.
  let from = rows.length - 1;
  while (from > 0 && !rows[from].includes("QUESTION:")) from--;
  const text = rows.slice(from).join("\n");
  const question = QUESTIONS.find(({ q }) => text.includes(q));
  if (!question) throw new Error(`no question of ours on the screen:\n${text}`);
  const shown = {};
  for (const match of text.matchAll(/<([1-4])> (.+?)(?= {2,}<|\s*$)/gm)) shown[match[1]] = match[2].trim();
  const right = Object.keys(shown).find((digit) => shown[digit] === question.a[question.right]);
  if (!right) throw new Error(`the right answer "${question.a[question.right]}" is not among ${JSON.stringify(shown)}`);
  const wrong = ["1", "2", "3", "4"].find((digit) => digit !== right);
  return { question: question.q, right, wrong };
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "orvandiq-web-"));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "orvandiq-chromium-"));
  let door = null;
  let browser = null;
  try {
    writeDoorFolder(dir);
    const port = await freePort();
    const journal = path.join(dir, "journal.log");
    door = server
      ? spawn(server, ["--telnet=off", `--web=127.0.0.1:${port}`, `--folder=${dir}`, `--log=${journal}`, "--", "/D60"],
        { cwd: dir, stdio: ["ignore", "ignore", "pipe"] })
      : spawn(frontEnd, [`--com1=web:127.0.0.1:${port}`, "--console=headless", "--", "/D60"],
        { cwd: dir, stdio: ["ignore", "ignore", "pipe"] });
    let doorLog = "";
    door.stderr.on("data", (d) => { doorLog += d; });
    const exited = new Promise((resolve) => door.on("exit", (code) => resolve(code)));
    const said = () => (server && fs.existsSync(journal) ? fs.readFileSync(journal, "utf8") : doorLog);
    const deadline = Date.now() + PATIENCE_MS;
    while (!/waiting for a caller|listening for web callers/.test(said())) {
      if (Date.now() > deadline) throw new Error(`the door did not listen: ${said()}`);
      await new Promise((r) => setTimeout(r, 20));
    }

    const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`];
    if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");  // root has no sandbox
    browser = await puppeteer.launch({ executablePath: chromiumPath(), args, headless: true, userDataDir: profile,
      protocolTimeout: PATIENCE_MS });
    const page = await browser.newPage();
    await page.setViewport({ width: 800, height: 620, deviceScaleFactor: 1 });
    const offSite = [];
    page.on("request", (request) => {
      if (!request.url().startsWith(`http://127.0.0.1:${port}/`) && !request.url().startsWith(`ws://127.0.0.1:${port}/`)
          && !request.url().startsWith("data:")) {
        offSite.push(request.url());
      }
    });
    await page.goto(`http://127.0.0.1:${port}/`, { waitUntil: "load", timeout: PATIENCE_MS });
    await page.waitForFunction(() => window.orvandiq && window.orvandiq.state === "playing", { timeout: PATIENCE_MS });
    check(true, "the page opened its WebSocket and says it is playing");

    if (server) {
      await waitForScreen(page, onScreen("Your name:"), "the server's name prompt");
      await page.focus("#screen textarea");
      await page.keyboard.type("Web Caller");
      await page.keyboard.press("Enter");
      check(true, "the name prompt took the caller's name");
    }
    await waitForScreen(page, onScreen("Do you want ANSI/GRAPHICS?"), "the ANSI question");
    await page.focus("#screen textarea");
    await page.keyboard.type("y");
    let rows = await waitForScreen(page, onScreen("Enter Answer:"), "the first question");
    let asked = answersOnScreen(rows);
    await page.keyboard.type(asked.right);
    rows = await waitForScreen(page, onScreen("You are right!"), "the verdict on the right answer");
    check(true, `"${asked.question}" answered ${asked.right}: You are right!`);

    // On a phone's width the screen is scaled down and the on-screen keys answer.
    await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1 });
    const lastRow = (r, text) => r.findLastIndex((row) => row.includes(text));
    rows = await waitForScreen(page, (r) => lastRow(r, "Enter Answer:") > lastRow(r, "You are right!"),
      "the second question");
    await page.waitForFunction(() => {
      const box = document.getElementById("monitor").getBoundingClientRect();
      const keys = document.getElementById("keys").getBoundingClientRect();
      return box.right <= window.innerWidth && box.width > 200 && keys.right <= window.innerWidth;
    }, { timeout: PATIENCE_MS });
    check(true, "the screen and the keys fit a phone's width");
    if (screenshotOut) {
      await page.setViewport({ width: 800, height: 620, deviceScaleFactor: 1 });
      await page.waitForFunction(() => document.getElementById("monitor").getBoundingClientRect().width > 700,
        { timeout: PATIENCE_MS });
      await page.screenshot({ path: screenshotOut });
      await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1 });
      console.log(`saved ${screenshotOut}`);
    }
    asked = answersOnScreen(rows);
    await page.click(`#keys button[data-key="${asked.wrong}"]`);
    rows = await waitForScreen(page, onScreen("Sorry, you are wrong!"), "the verdict on the wrong answer");
    check(true, `"${asked.question}" answered ${asked.wrong} on the on-screen keys: Sorry, you are wrong!`);

    await waitForScreen(page, (r) => lastRow(r, "Enter Answer:") > lastRow(r, "Sorry, you are wrong!"),
      "the third question");
    await page.click('#keys button[data-key="Q"]');
    // The door shows its banner again as it says goodbye: the whole box is on the screen.
    await page.setViewport({ width: 800, height: 620, deviceScaleFactor: 1 });
    const banner = await waitForScreen(page, onScreen("Thank you for playing Orvandiq!"), "the goodbye");
    const top = banner.findIndex((row) => row.includes("\u2554"));
    const bottom = banner.findIndex((row) => row.includes("\u255A"));
    check(top >= 0 && bottom > top, `the banner's box is drawn from row ${top} to row ${bottom}`);
    const left = banner[top].indexOf("\u2554");
    const right = banner[top].indexOf("\u2557");
    check(right - left === 46 && banner[bottom].indexOf("\u255A") === left && banner[bottom].indexOf("\u255D") === right,
      `its four corners stand at columns ${left} and ${right}`);

    // The corners in pixels: a top-left corner lights the cell's lower right
    // and leaves its upper left dark; a bottom-right corner the other way.
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    const shot = decodePng(Buffer.from(await page.screenshot({ type: "png" })));
    const cells = await cellGeometry(page);
    const whole = wholeScreenPixels(shot);
    check(whole.lit > 2000 && whole.colours > 4, `the screenshot is not blank (${whole.lit} lit pixels, ${whole.colours} colours)`);
    const topLeft = cellPixels(shot, cells, top, left);
    const bottomRight = cellPixels(shot, cells, bottom, right);
    const beside = cellPixels(shot, cells, top, right + 1);
    check(topLeft.quadrants[3] > 3 * topLeft.quadrants[0],
      `the top-left corner is lit in its lower right ${JSON.stringify(topLeft.quadrants)}`);
    check(bottomRight.quadrants[0] > 3 * bottomRight.quadrants[3],
      `the bottom-right corner is lit in its upper left ${JSON.stringify(bottomRight.quadrants)}`);
    check(beside.lit === 0, "the cell right of the box is dark");
    check(topLeft.colours.includes("bright yellow"), "the box is in the PC's bright yellow");

    // "Returning to BRAMWELT" flashes: its cells blink and a cover blinks over them.
    const blink = await page.evaluate(() => {
      const buffer = window.orvandiq.terminal.buffer.active;
      for (let y = 0; y < 25; y++) {
        const line = buffer.getLine(buffer.viewportY + y);
        const x = line.translateToString(true).indexOf("Returning to BRAMWELT");
        if (x >= 0) return { cell: line.getCell(x).isBlink() !== 0, covers: document.querySelectorAll(".pc-blink").length };
      }
      return { cell: false, covers: 0 };
    });
    check(blink.cell && blink.covers > 0, `the flashing line blinks (${blink.covers} blinking runs)`);
    await page.waitForFunction(() => window.orvandiq.state === "ended", { timeout: PATIENCE_MS });
    const ended = await page.evaluate(() => ({
      text: document.getElementById("status-text").textContent,
      reconnect: !document.getElementById("reconnect").hidden,
    }));
    check(ended.text.startsWith("the game has ended") && ended.reconnect, `the page says "${ended.text}" and offers to reconnect`);
    if (server) {
      const ended = () => /node 1 end: exit (\d+)/.exec(said());
      const until = Date.now() + PATIENCE_MS;
      while (!ended() && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
      check(ended() && ended()[1] === "0", `the node's door ended with exit code ${ended() && ended()[1]}`);
      door.kill("SIGTERM");
      check(await exited === 0, "the server stopped");
    } else {
      const code = await exited;
      check(code === 0, `the door ended with exit code ${code}`);
    }
    check(offSite.length === 0, `nothing was fetched from anywhere else ${offSite.join(" ")}`);
    console.log("1 passed, 0 failed");
  } finally {
    if (browser) await browser.close();
    if (door && door.exitCode === null) door.kill("SIGKILL");
    fs.rmSync(dir, { recursive: true, force: true });
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`not ok - ${error.message}`);
  console.log("0 passed, 1 failed");
  process.exit(1);
});
