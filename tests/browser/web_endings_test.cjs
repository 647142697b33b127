// Every way a call on the door server's web page can end, in Debian's
// chromium: each is told in its own words, the cursor stops, the keys are
// greyed and "Play again" is offered, and it calls anew.
//
//   node web_endings_test.cjs --server PATH --orvq PATH --modules DIR
"use strict";

const support = require("./support.cjs");
const { check, waitForScreen, onScreen } = support;

const { server, orvq, modules } = support.requiredPaths("web_endings_test.cjs", ["server", "orvq", "modules"]);
const puppeteer = support.loadPuppeteer(modules);
const QUESTIONS = support.questions(6);

// The words of each ending, as the player reads them.
const WORDS = {
  "game-over": "The game is over.",
  "hung-up": "The door hung up.",
  "stopping": "The server is stopping.",
  "busy": "All lines are busy.",
  "too-many": "Too many connections from your address.",
  "no-name": "No name was given.",
  "not-allowed": "This page is not allowed to play here.",
  "line-lost": "The line was lost.",
  "no-answer": "The door did not answer.",
};

async function open(browser, door) {
  const page = await browser.newPage();
  await page.setViewport({ width: 800, height: 620, deviceScaleFactor: 1 });
  await page.goto(door.url, { waitUntil: "load" });
  return page;
}

async function named(browser, door, name) {
  const page = await open(browser, door);
  await waitForScreen(page, onScreen("Your name:"), "the name prompt");
  await page.keyboard.type(`${name}\r`);
  await waitForScreen(page, onScreen("Do you want ANSI/GRAPHICS?"), "the ANSI question");
  return page;
}

async function checkEnding(page, which) {
  await page.waitForFunction(() => window.orvandiq.state === "ended", { timeout: support.PATIENCE_MS });
  const seen = await page.evaluate(() => ({
    ending: window.orvandiq.ending,
    words: document.getElementById("status").textContent,
    detail: document.getElementById("ending-detail").textContent,
    again: !document.getElementById("ending").hidden && !document.getElementById("again").disabled,
    keys: [...document.querySelectorAll("#keys button")].every((button) => button.disabled),
    cursor: window.orvandiq.terminal.options.cursorBlink,
  }));
  check(seen.ending === which && seen.words === WORDS[which] && seen.detail.length > 10 && seen.again && seen.keys &&
    !seen.cursor, `${which}: "${seen.words} ${seen.detail}", the keys greyed, the cursor stopped, Play again offered`);
}

support.runTest(async ({ dir, profile, cleanup }) => {
  support.writeDoorFolder(dir, orvq, QUESTIONS);
  const browser = await support.launchBrowser(puppeteer, profile);
  cleanup(() => browser.close());
  const start = async (options, doorArguments) => {
    const door = await support.startServer(server, dir, options, doorArguments);
    cleanup(() => door.child.exitCode === null && door.child.kill("SIGKILL"));
    return door;
  };

  // The game's own end, and a door that hangs up on a player who stopped answering.
  let door = await start(["--drain=0"], ["/D1"]);
  let page = await named(browser, door, "Quitter");
  await page.keyboard.type("y");
  await waitForScreen(page, onScreen("Enter Answer:"), "the first question");
  await page.keyboard.type("q");
  await checkEnding(page, "game-over");
  page = await named(browser, door, "Sleeper");
  await page.keyboard.type("y");
  await checkEnding(page, "hung-up");
  await door.waitForJournal(/end: exit 0, the door hung up on a caller who stopped answering/);

  // The node taken away under the player: the line is lost.
  page = await named(browser, door, "Victim");
  const started = await door.waitForJournal(/node (\d+) start: Victim \(web from [^)]*\), pid (\d+)/);
  process.kill(Number(started[2]), "SIGKILL");
  await checkEnding(page, "line-lost");

  // The server stops, for a player in a game and one at the name prompt.
  const playing = await named(browser, door, "Player");
  const waiting = await open(browser, door);
  await waitForScreen(waiting, onScreen("Your name:"), "the name prompt");
  await door.waitForJournal(/node \d+ start: Player/);
  await door.stop();
  await checkEnding(playing, "stopping");
  await checkEnding(waiting, "stopping");
  // With the server gone, calling again finds nobody.
  await waiting.click("#again");
  await checkEnding(waiting, "no-answer");

  // A second caller while the first plays on the one node (a node is taken
  // at the login): every line busy; or while the first waits at the prompt:
  // too many from one address.
  for (const [options, which] of [[["--nodes=1", "--per-address=0"], "busy"], [["--per-address=1"], "too-many"]]) {
    door = await start(options);
    if (which === "busy") {
      await named(browser, door, "First");
      await door.waitForJournal(/node \d+ start: First/);
    } else {
      const first = await open(browser, door);
      await waitForScreen(first, onScreen("Your name:"), "the name prompt");
    }
    await checkEnding(await open(browser, door), which);
    await door.stop();
  }

  // No name in time.
  door = await start(["--login-timeout=1"]);
  page = await open(browser, door);
  await checkEnding(page, "no-name");
  await page.click("#again");
  await waitForScreen(page, onScreen("Your name:"), "the name prompt of the call made again");
  check(await page.evaluate(() => window.orvandiq.state === "playing" &&
    ![...document.querySelectorAll("#keys button")].some((button) => button.disabled)),
  "Play again calls anew: the name prompt, the keys live");
  await door.stop();

  // A page at an address the server does not let in.
  door = await start(["--web-origin=https://bbs.example"]);
  page = await open(browser, door);
  await checkEnding(page, "not-allowed");
  await door.waitForJournal(new RegExp(`refused: web from 127\\.0\\.0\\.1: the page at http://127\\.0\\.0\\.1:${door.port} ` +
    "may not open the WebSocket here"));
  check(true, "the refusal is journaled");
  await door.stop();
});
