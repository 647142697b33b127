// The door server's web page on phones and large screens, in Debian's
// chromium with puppeteer's device profiles (a mobile viewport, touch, the
// device's pixel ratio) in both orientations and on desktop windows: the
// whole 80x25 screen, the keys and the call's state lie inside the visual
// viewport and the screen takes the room there is; a whole 20-answer game
// is played by tapping the on-screen keys alone, without the phone's
// keyboard coming up, and lands in the top ten; the screen's text is in the
// accessibility tree; a click beside the screen or typing with the focus
// elsewhere still reaches the door; the bell flashes; and leaving the page
// by the browser's Back button frees the node at once.
//
//   node web_phone_test.cjs --server PATH --orvq PATH --modules DIR
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const support = require("./support.cjs");
const { check, waitFor, waitForScreen, onScreen, lastRow } = support;

const { server, orvq, modules } = support.requiredPaths("web_phone_test.cjs", ["server", "orvq", "modules"]);
const puppeteer = support.loadPuppeteer(modules);
const QUESTIONS = support.questions(24);
const ANSWERS_FOR_TOP_TEN = 20;

const PROFILES = [
  "iPhone 13", "iPhone 13 landscape", "Pixel 5", "Pixel 5 landscape", "Galaxy S8", "Galaxy S8 landscape",
  { name: "desktop 2560x1440", viewport: { width: 2560, height: 1440, deviceScaleFactor: 1 } },
  { name: "desktop 1280x720", viewport: { width: 1280, height: 720, deviceScaleFactor: 1 } },
];

async function emulate(page, profile) {
  if (typeof profile === "string") {
    await page.emulate(puppeteer.KnownDevices[profile]);
    return profile;
  }
  await page.setViewport(profile.viewport);
  return profile.name;
}

// The boxes of the screen's 80x25 cells, the keys and the state line, and
// the visual viewport, all in the layout viewport's coordinates.
function boxes(page) {
  return page.evaluate(() => {
    const box = (selector) => {
      const r = document.querySelector(selector).getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
    };
    const view = window.visualViewport;
    return {
      screen: box("#screen .xterm-screen"), keys: box("#keys"), bar: box("#bar"),
      view: { left: view.offsetLeft, top: view.offsetTop, right: view.offsetLeft + view.width,
        bottom: view.offsetTop + view.height, width: view.width, height: view.height },
      scrolled: { x: window.scrollX, y: window.scrollY },
    };
  });
}

const inside = (inner, outer) => inner.left >= outer.left - 0.5 && inner.top >= outer.top - 0.5 &&
  inner.right <= outer.right + 0.5 && inner.bottom <= outer.bottom + 0.5;
const round = (box) => `${Math.round(box.width)}x${Math.round(box.height)} at (${Math.round(box.left)},${Math.round(box.top)})`;

// The focus is on the terminal's text box: on a phone, its keyboard is up.
const typingInTheScreen = (page) =>
  page.evaluate(() => document.activeElement === document.querySelector("#screen textarea"));

async function checkViewports(browser, url) {
  for (const profile of PROFILES) {
    const page = await browser.newPage();
    const name = await emulate(page, profile);
    await page.goto(url, { waitUntil: "load" });
    await waitForScreen(page, onScreen("Your name:"), `the name prompt on ${name}`);
    const seen = await boxes(page);
    const fills = Math.max(seen.screen.width / seen.view.width, seen.screen.height / seen.view.height);
    check(inside(seen.screen, seen.view) && inside(seen.keys, seen.view) && inside(seen.bar, seen.view) &&
      seen.scrolled.x === 0 && seen.scrolled.y === 0,
    `${name}: the screen ${round(seen.screen)}, the keys ${round(seen.keys)} and the state line lie inside ` +
      `the visual viewport ${round(seen.view)}`);
    check(fills > 0.6, `${name}: the screen takes ${Math.round(fills * 100)}% of the viewport's width or height`);
    if (name === "desktop 2560x1440") check(seen.screen.width > 1600, `${name}: the screen is scaled up`);
    await page.close();
  }
}

// Taps the on-screen key `key`; the terminal must not take the focus.
async function tapKey(page, key, taps) {
  await page.tap(key === "\r" ? "#keys .enter" : `#keys button[data-key="${key}"]`);
  taps.count++;
  if (await typingInTheScreen(page)) taps.raised++;
}

async function wholeGameByTouch(browser, url, dir) {
  const page = await browser.newPage();
  await emulate(page, "iPhone 13");
  await page.goto(url, { waitUntil: "load" });
  await waitForScreen(page, onScreen("Your name:"), "the name prompt");
  check(!(await typingInTheScreen(page)), "on a phone the page does not raise the keyboard by itself");
  // The name is typed on the phone's keyboard, which a tap on the screen brings up.
  await page.tap("#screen");
  check(await typingInTheScreen(page), "a tap on the screen brings the phone's keyboard up");
  await page.keyboard.type("Tapper");
  await page.keyboard.press("Enter");
  await page.evaluate(() => document.activeElement.blur());  // the player puts the keyboard away

  const taps = { count: 0, raised: 0 };
  await waitForScreen(page, onScreen("Do you want ANSI/GRAPHICS?"), "the ANSI question");
  await tapKey(page, "Y", taps);
  // Each question's screen counts the answers so far: "RIGHT: 3 ... WRONG: 1".
  const score = (r) => {
    const line = r.find((row) => /RIGHT: \d+ +WRONG: \d+/.test(row));
    const [, right, wrong] = line ? /RIGHT: (\d+) +WRONG: (\d+)/.exec(line) : [0, -1, -1];
    return { right: Number(right), wrong: Number(wrong) };
  };
  const askingAfter = (answers) => (r) => lastRow(r, "Enter Answer:") >= 0 &&
    score(r).right + score(r).wrong === answers;
  for (let answered = 0; answered < ANSWERS_FOR_TOP_TEN; answered++) {
    const rows = await waitForScreen(page, askingAfter(answered), `question ${answered + 1}`);
    const asked = support.answersOnScreen(rows, QUESTIONS);
    if (answered === 0) {
      await waitFor(() => page.evaluate((question) =>
        (document.querySelector(".xterm-accessibility-tree")?.textContent ?? "").includes(question), asked.question),
      "the question in the accessibility tree");
      check(true, "the question stands in the accessibility tree, for a screen reader");
    }
    await tapKey(page, asked.right, taps);
  }
  const last = await waitForScreen(page, askingAfter(ANSWERS_FOR_TOP_TEN), "the question after the twentieth");
  check(score(last).right === ANSWERS_FOR_TOP_TEN,
    `${ANSWERS_FOR_TOP_TEN} questions answered by tapping the right digit, ${score(last).right} right`);
  await tapKey(page, "Q", taps);
  // A winner's list is shown; Enter goes on where the door asks for it.
  await waitFor(async () => {
    const rows = await support.screenRows(page);
    if (lastRow(rows, "Press your ENTER key to continue") >= 0 &&
        (await page.evaluate(() => window.orvandiq.state)) === "playing") {
      await tapKey(page, "\r", taps);
    }
    return (await page.evaluate(() => window.orvandiq.state)) === "ended";
  }, "the end of the game");
  check(taps.raised === 0, `none of the ${taps.count} taps on the keys raised the phone's keyboard`);
  const ended = await page.evaluate(() => ({
    ending: window.orvandiq.ending, words: document.getElementById("status").textContent,
    keys: [...document.querySelectorAll("#keys button")].every((button) => button.disabled),
    cursor: window.orvandiq.terminal.options.cursorBlink,
  }));
  check(ended.ending === "game-over" && ended.keys && !ended.cursor,
    `the page says "${ended.words}", the keys are greyed and the cursor stopped`);
  const list = fs.readFileSync(path.join(dir, "BWORVAND.BBS"), "latin1");
  check(/100% \.+TAPPER/.test(list), "the player stands in the top ten with 100%");
  await page.close();
}

async function focusAndBell(browser, url, door) {
  const page = await browser.newPage();
  await emulate(page, PROFILES[7]);
  // The player comes from the board's own page, and goes back to it.
  await page.goto("data:text/html,<title>The board</title><p>Doors: <a href='#'>Orvandiq</a>");
  await page.goto(url, { waitUntil: "load" });
  await waitForScreen(page, onScreen("Your name:"), "the name prompt");
  check(await typingInTheScreen(page), "on a desktop the screen has the focus from the start");
  await page.mouse.click(5, 700);  // beside the screen and the keys
  check(await typingInTheScreen(page), "a click beside the screen leaves the focus on it");
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.type("Ada");
  await waitForScreen(page, onScreen("Your name: Ada"), "the name typed with the focus elsewhere");
  check(true, "keys typed with the focus elsewhere reach the door");
  await page.keyboard.press("Enter");
  await waitForScreen(page, onScreen("Do you want ANSI/GRAPHICS?"), "the ANSI question");
  const bell = await page.evaluate(() => new Promise((resolve) => {
    window.orvandiq.terminal.write("\x07", () => resolve({
      bells: window.orvandiq.bells, flash: document.getElementById("monitor").classList.contains("bell") }));
  }));
  check(bell.bells === 1 && bell.flash, "a bell flashes the screen while the sound is off");
  await page.click("#sound");
  check(await page.evaluate(() => document.getElementById("sound").getAttribute("aria-pressed") === "true"),
    "the sound can be turned on");

  // Back in the browser's history: the call is hung up as the page goes.
  await page.tap('#keys button[data-key="Y"]');
  await waitForScreen(page, onScreen("Enter Answer:"), "the first question");
  const started = await door.waitForJournal(/node (\d+) start: Ada/);
  const left = Date.now();
  await page.goBack();
  check(await page.title() === "The board", "Back is the board's page again");
  const end = await door.waitForJournal(new RegExp(`node ${started[1]} end: exit 0, carrier lost`), "the node's end");
  const freed = Date.now() - left;
  check(end && freed < 5000, `going Back freed node ${started[1]} after ${freed} ms (the door would have waited ` +
    "60 s for each of the questions it asks)");
  await page.goForward();
  const back = await waitFor(() => page.evaluate(() => window.orvandiq && window.orvandiq.state !== "connecting" &&
    { state: window.orvandiq.state, ending: window.orvandiq.ending }), "the page again");
  check(back.ending === "left", `forward again, the page kept in the browser's history says "${
    await page.evaluate(() => document.getElementById("status").textContent)}"`);
  await page.close();
}

support.runTest(async ({ dir, profile, cleanup }) => {
  support.writeDoorFolder(dir, orvq, QUESTIONS);
  const door = await support.startServer(server, dir);
  cleanup(() => door.child.exitCode === null && door.child.kill("SIGKILL"));
  const browser = await support.launchBrowser(puppeteer, profile);
  cleanup(() => browser.close());
  const requests = [];
  browser.on("targetcreated", async (target) => {
    const page = await target.page();
    if (page) requests.push(support.watchRequests(page, [door.url.slice(0, -1), door.url.replace("http:", "ws:").slice(0, -1)]));
  });

  await checkViewports(browser, door.url);
  await wholeGameByTouch(browser, door.url, dir);
  await focusAndBell(browser, door.url, door);
  const offSite = requests.flatMap((seen) => seen.offSite);
  const failed = requests.flatMap((seen) => seen.failed);
  check(offSite.length === 0, `nothing was fetched from anywhere else ${offSite.join(" ")}`);
  check(failed.length === 0, `every file the pages asked for was there, the icon too ${failed.join(" ")}`);
});
