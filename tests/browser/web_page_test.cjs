// The door's web page in Debian's chromium, driven over the DevTools
// protocol by puppeteer-core: the page is opened on orvandiq-pc's web port
// (or the door server's, where the name prompt is answered first),
// the banner's box is seen with its corners (in the terminal's buffer and in
// the pixels of a screenshot), one question is answered right and one wrong
// (the right answer read from the question file this test wrote), with the
// on-screen keys too, and the caller quits: the page says the game is over.
//
//   node web_page_test.cjs (--front-end PATH | --server PATH) --orvq PATH --modules DIR [--screenshot PNG]
"use strict";

const support = require("./support.cjs");
const { check, waitForScreen, onScreen, lastRow } = support;

const frontEnd = support.resolvedOption("front-end");
const server = support.resolvedOption("server");
const orvq = support.resolvedOption("orvq");
const modules = support.resolvedOption("modules");
const screenshotOut = support.option("screenshot", "");
if (!(frontEnd || server) || !orvq || !modules) {
  console.error("usage: node web_page_test.cjs (--front-end PATH | --server PATH) --orvq PATH --modules DIR [--screenshot PNG]");
  process.exit(2);
}
const puppeteer = support.loadPuppeteer(modules);
const QUESTIONS = support.questions(6);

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

support.runTest(async ({ dir, profile, cleanup }) => {
  support.writeDoorFolder(dir, orvq, QUESTIONS);
  const door = server ? await support.startServer(server, dir)
    : await support.startFrontEnd(frontEnd, dir, await support.freePort());
  cleanup(() => door.child.exitCode === null && door.child.kill("SIGKILL"));
  const browser = await support.launchBrowser(puppeteer, profile);
  cleanup(() => browser.close());
  const page = await browser.newPage();
  await page.setViewport({ width: 800, height: 620, deviceScaleFactor: 1 });
  const origin = door.url.slice(0, -1);
  const requests = support.watchRequests(page, [origin, origin.replace("http:", "ws:")]);
  await page.goto(door.url, { waitUntil: "load", timeout: support.PATIENCE_MS });
  await page.waitForFunction(() => window.orvandiq && window.orvandiq.state === "playing", { timeout: support.PATIENCE_MS });
  check(true, "the page opened its WebSocket and says it is playing");

  if (server) {
    await waitForScreen(page, onScreen("Your name:"), "the server's name prompt");
    await page.keyboard.type("Web Caller");
    await page.keyboard.press("Enter");
    check(true, "the name prompt took the caller's name, typed where the focus was from the start");
  }
  await waitForScreen(page, onScreen("Do you want ANSI/GRAPHICS?"), "the ANSI question");
  await page.keyboard.type("y");
  let rows = await waitForScreen(page, onScreen("Enter Answer:"), "the first question");
  let asked = support.answersOnScreen(rows, QUESTIONS);
  await page.keyboard.type(asked.right);
  rows = await waitForScreen(page, onScreen("You are right!"), "the verdict on the right answer");
  check(true, `"${asked.question}" answered ${asked.right}: You are right!`);

  rows = await waitForScreen(page, (r) => lastRow(r, "Enter Answer:") > lastRow(r, "You are right!"),
    "the second question");
  if (screenshotOut) {
    await page.screenshot({ path: screenshotOut });
    console.log(`saved ${screenshotOut}`);
  }
  asked = support.answersOnScreen(rows, QUESTIONS);
  await page.click(`#keys button[data-key="${asked.wrong}"]`);
  rows = await waitForScreen(page, onScreen("Sorry, you are wrong!"), "the verdict on the wrong answer");
  check(true, `"${asked.question}" answered ${asked.wrong} on the on-screen keys: Sorry, you are wrong!`);
  check(await page.evaluate(() => document.activeElement === document.querySelector("#screen textarea")),
    "the terminal kept the focus through the click on a key");

  await waitForScreen(page, (r) => lastRow(r, "Enter Answer:") > lastRow(r, "Sorry, you are wrong!"),
    "the third question");
  await page.click('#keys button[data-key="Q"]');
  // The door shows its banner again as it says goodbye: the whole box is on the screen.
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
  await page.waitForFunction(() => window.orvandiq.state === "ended", { timeout: support.PATIENCE_MS });
  const ended = await page.evaluate(() => ({
    ending: window.orvandiq.ending,
    text: document.getElementById("status").textContent,
    again: !document.getElementById("ending").hidden,
  }));
  check(ended.ending === "game-over" && ended.text === "The game is over." && ended.again,
    `the page says "${ended.text}" and offers to play again`);
  if (server) {
    const end = await door.waitForJournal(/node 1 end: exit (\d+)/);
    check(end[1] === "0", `the node's door ended with exit code ${end[1]}`);
    check(await door.stop() === 0, "the server stopped");
  } else {
    const code = await door.exited;
    check(code === 0, `the door ended with exit code ${code}`);
  }
  check(requests.offSite.length === 0, `nothing was fetched from anywhere else ${requests.offSite.join(" ")}`);
  check(requests.failed.length === 0, `every file the page asked for was there ${requests.failed.join(" ")}`);
});
