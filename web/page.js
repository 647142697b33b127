// The door's web page: an 80x25 PC screen (xterm.js) on the door's
// WebSocket.  The door speaks CP437, which the server sends as UTF-8; keys go
// back as the text xterm.js gives for them, or from the on-screen keys.  The
// screen is scaled to whatever part of the window is visible, and the way a
// call ends is told in words (the WebSocket's close code says which).
"use strict";

(function () {
  const COLUMNS = 80;
  const ROWS = 25;
  const FONT = '"PC Glyphs", monospace';
  const BASE_FONT = 16;  // px: the size the screen's measures are reckoned from

  // The 16 colours of the PC's text mode, in ANSI order (brown, not dark
  // yellow, as the CGA draws colour 6).
  const PC_THEME = {
    background: "#000000", foreground: "#AAAAAA", cursor: "#AAAAAA", cursorAccent: "#000000",
    black: "#000000", red: "#AA0000", green: "#00AA00", yellow: "#AA5500",
    blue: "#0000AA", magenta: "#AA00AA", cyan: "#00AAAA", white: "#AAAAAA",
    brightBlack: "#555555", brightRed: "#FF5555", brightGreen: "#55FF55", brightYellow: "#FFFF55",
    brightBlue: "#5555FF", brightMagenta: "#FF55FF", brightCyan: "#55FFFF", brightWhite: "#FFFFFF",
  };

  // The door asks for flashing text with ESC[5;m.  The PC terminals of its
  // day read that as blink alone; xterm.js would read the empty parameter as
  // a reset, so it is written the way xterm.js reads as blink.
  const DOOR_BLINK = "\x1b[5;m";
  const BLINK = "\x1b[5m";

  // How a call can end, by the close code the server sends (1006: the
  // connection dropped without one), in the player's words.
  const ENDINGS = {
    "game-over": ["The game is over.", "Thank you for playing."],
    "hung-up": ["The door hung up.", "No answer came for many questions in a row, or the sysop ended the call."],
    "stopping": ["The server is stopping.", "Please call again later."],
    "busy": ["All lines are busy.", "Every node is taken just now. Please call again in a little while."],
    "too-many": ["Too many connections from your address.", "Finish a game in another tab or window first."],
    "no-name": ["No name was given.", "The door waited for your name. Type it and press Enter when you call again."],
    "not-allowed": ["This page is not allowed to play here.", "Open the door from the address the board gives for it."],
    "line-lost": ["The line was lost.", "The connection dropped. Check your network, then call again."],
    "no-answer": ["The door did not answer.", "It may be down, or out of reach just now. Try again in a little while."],
    "left": ["You left the page, so the line was closed.", "Call again to play a new game."],
  };
  const ENDING_OF_CODE = { 1000: "game-over", 4000: "hung-up", 1001: "stopping", 1013: "busy", 4029: "too-many",
    4008: "no-name" };
  // What the HTTP status of a refused WebSocket says, as the page learns it
  // by asking again with POST.
  const ENDING_OF_STATUS = { 403: "not-allowed", 429: "too-many", 503: "busy" };

  const body = document.body;
  const statusText = document.getElementById("status");
  const screen = document.getElementById("screen");
  const monitor = document.getElementById("monitor");
  const keys = document.getElementById("keys");
  const keyButtons = [...keys.querySelectorAll("button")];
  const ending = document.getElementById("ending");
  const again = document.getElementById("again");
  const soundButton = document.getElementById("sound");
  const fullscreenButton = document.getElementById("fullscreen");

  const term = new Terminal({
    cols: COLUMNS, rows: ROWS, scrollback: 0,
    fontFamily: FONT, fontSize: BASE_FONT, lineHeight: 1, letterSpacing: 0,
    fontWeight: "normal", fontWeightBold: "normal", drawBoldTextInBrightColors: true,
    cursorBlink: true, cursorStyle: "underline",
    theme: PC_THEME, allowProposedApi: true,
    // The screen's text in the accessibility tree, for screen readers.
    screenReaderMode: true,
  });
  // For tests and for whoever looks in from the browser's console.
  window.orvandiq = { terminal: term, state: "connecting", ending: "", bells: 0 };

  let socket = null;
  let carry = "";  // the start of the door's blink sequence cut off by a frame's end

  function setState(state, text) {
    window.orvandiq.state = state;
    statusText.textContent = text;
    body.dataset.state = state;
  }

  // --- the screen's size ---

  // The part of the window that can be seen: the visual viewport (a phone's
  // keyboard takes the rest), unless the player has zoomed in on purpose.
  function visibleBox() {
    const view = window.visualViewport;
    if (view && Math.abs(view.scale - 1) < 0.01) {
      return { left: view.offsetLeft, top: view.offsetTop, width: view.width, height: view.height };
    }
    return { left: 0, top: 0, width: document.documentElement.clientWidth, height: window.innerHeight };
  }

  // The screen keeps its 80x25 cells and is scaled as a whole, down for a
  // phone and up for a large screen, with the keys below it or, where the
  // window is wide and low (a phone held sideways), beside it: whichever
  // shows the screen larger.  It is scaled by its font's size, so the
  // terminal lays its cells out in the very glyphs it draws.
  function cellsSize() {
    const cells = screen.querySelector(".xterm-screen");
    return { width: cells.offsetWidth, height: cells.offsetHeight };
  }
  function fit() {
    if (!screen.querySelector(".xterm-screen")) return;
    const measured = cellsSize();
    const natural = { width: measured.width * BASE_FONT / term.options.fontSize,
      height: measured.height * BASE_FONT / term.options.fontSize };
    const box = visibleBox();
    const page = document.getElementById("page");
    Object.assign(page.style, { left: `${box.left}px`, top: `${box.top}px`, width: `${box.width}px`,
      height: `${box.height}px` });
    const bar = document.getElementById("bar").offsetHeight;
    const gap = 8;
    const margin = 16;  // the page's own padding
    const bezel = 0.025;  // of the screen's width, each side
    const frame = (scale) => ({ width: natural.width * scale * (1 + 2 * bezel),
      height: (natural.height + 2 * bezel * natural.width) * scale });
    const roomWidth = box.width - margin;
    const roomHeight = box.height - bar - margin - 4;

    const arrangements = [];
    for (const beside of [false, true]) {
      body.classList.toggle("keys-beside", beside);
      keys.style.gridTemplateColumns = `repeat(${beside ? 2 : roomWidth < 600 ? 4 : 8}, 1fr)`;
      keys.style.width = beside ? "" : `${Math.min(roomWidth, 8 * 64)}px`;
      const keysBox = keys.getBoundingClientRect();
      const room = beside ? { width: roomWidth - keysBox.width - gap, height: roomHeight }
        : { width: roomWidth, height: roomHeight - keysBox.height - gap };
      const one = frame(1);
      arrangements.push({ beside, room, scale: Math.min(room.width / one.width, room.height / one.height),
        columns: keys.style.gridTemplateColumns, width: keys.style.width });
    }
    const best = arrangements[1].scale > arrangements[0].scale * 1.05 ? arrangements[1] : arrangements[0];
    body.classList.toggle("keys-beside", best.beside);
    keys.style.gridTemplateColumns = best.columns;
    keys.style.width = best.width;
    // A quarter pixel at a time, down from the size the room allows until
    // the cells as the terminal lays them out fit.
    let fontSize = Math.max(4, Math.floor(BASE_FONT * best.scale * 4) / 4);
    for (let tries = 0; tries < 12; tries++) {
      if (term.options.fontSize !== fontSize) term.options.fontSize = fontSize;
      const cells = cellsSize();
      const edge = Math.round(bezel * cells.width);
      if ((cells.width + 2 * edge <= best.room.width && cells.height + 2 * edge <= best.room.height) || fontSize <= 4) {
        screen.style.left = `${edge}px`;
        screen.style.top = `${edge}px`;
        monitor.style.width = `${cells.width + 2 * edge}px`;
        monitor.style.height = `${cells.height + 2 * edge}px`;
        break;
      }
      fontSize -= 0.25;
    }
    window.orvandiq.scale = term.options.fontSize / BASE_FONT;
  }

  // --- blinking text ---

  // Blinking cells are covered by an element that shows black half the time.
  let blinkCovers = [];
  function showBlink() {
    for (const cover of blinkCovers) cover.dispose();
    blinkCovers = [];
    const buffer = term.buffer.active;
    for (let y = 0; y < ROWS; y++) {
      const line = buffer.getLine(buffer.viewportY + y);
      if (!line) continue;
      let start = -1;
      for (let x = 0; x <= COLUMNS; x++) {
        const cell = x < COLUMNS ? line.getCell(x) : null;
        const blinking = cell !== null && cell !== undefined && cell.isBlink() !== 0;
        if (blinking && start < 0) start = x;
        if (!blinking && start >= 0) {
          const marker = term.registerMarker(buffer.viewportY + y - (buffer.baseY + buffer.cursorY));
          const cover = marker && term.registerDecoration({ marker, x: start, width: x - start, layer: "top" });
          if (cover) {
            cover.onRender((element) => element.classList.add("pc-blink"));
            blinkCovers.push(cover);
            blinkCovers.push(marker);
          }
          start = -1;
        }
      }
    }
  }

  function show(text) {
    text = carry + text;
    carry = "";
    for (let n = DOOR_BLINK.length - 1; n > 0; n--) {
      if (text.endsWith(DOOR_BLINK.slice(0, n))) {
        carry = text.slice(text.length - n);
        text = text.slice(0, text.length - n);
        break;
      }
    }
    term.write(text.split(DOOR_BLINK).join(BLINK), showBlink);
  }

  // --- the bell: a short tone when the player wants sound, else a flash ---

  let soundOn = false;
  try {
    soundOn = localStorage.getItem("orvandiq-sound") === "on";
  } catch (error) {
    soundOn = false;  // storage is off in this browser: the bell flashes
  }
  let audio = null;
  function showSound() {
    soundButton.textContent = soundOn ? "Sound: on" : "Sound: off";
    soundButton.setAttribute("aria-pressed", String(soundOn));
  }
  function ring() {
    window.orvandiq.bells++;
    if (soundOn && window.AudioContext) {
      audio = audio || new AudioContext();
      const tone = audio.createOscillator();
      const volume = audio.createGain();
      tone.frequency.value = 880;
      volume.gain.value = 0.1;
      tone.connect(volume).connect(audio.destination);
      tone.start();
      tone.stop(audio.currentTime + 0.12);
      return;
    }
    monitor.classList.add("bell");
    setTimeout(() => monitor.classList.remove("bell"), 150);
  }
  soundButton.addEventListener("click", () => {
    soundOn = !soundOn;
    // A browser lets a page sound only once the player has acted on it.
    if (soundOn && window.AudioContext) audio = audio || new AudioContext();
    try {
      localStorage.setItem("orvandiq-sound", soundOn ? "on" : "off");
    } catch (error) {
      // kept for this visit only
    }
    showSound();
  });

  // --- the call ---

  function send(text) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(text);
  }

  function setKeysLive(live) {
    for (const button of keyButtons) button.disabled = !live;
    term.options.disableStdin = !live;
  }

  function endCall(which, detail) {
    if (window.orvandiq.state === "ended") return;
    const [words, hint] = ENDINGS[which];
    window.orvandiq.ending = which;
    setState("ended", words);
    document.getElementById("ending-detail").textContent = detail || hint;
    ending.hidden = false;
    fit();  // the words take room above the screen
    // The screen stays as the door left it, but nothing on it is live.
    term.options.cursorBlink = false;
    term.write("\x1b[?25l");
    setKeysLive(false);
    if (socket) {
      socket.onclose = null;
      if (socket.readyState !== WebSocket.CLOSED) socket.close(1000);
      socket = null;
    }
    again.focus({ preventScroll: true });
  }

  // A WebSocket that never opened was refused before it was a call (or the
  // door is not there); the same request as a POST says which.
  function whyNotOpened() {
    fetch(new URL("ws", location.href), { method: "POST", cache: "no-store" })
      .then((answer) => endCall(ENDING_OF_STATUS[answer.status] || "no-answer"))
      .catch(() => endCall("no-answer"));
  }

  function connect() {
    setState("connecting", "connecting\u2026");
    window.orvandiq.ending = "";
    ending.hidden = true;
    fit();
    term.reset();
    term.options.cursorBlink = true;
    setKeysLive(true);
    carry = "";
    // Beside the page, wherever the page is: at the site's root or under a
    // path a proxy serves it from, and wss: on an https: page.
    const address = new URL("ws", location.href);
    address.protocol = location.protocol === "https:" ? "wss:" : "ws:";
    const call = new WebSocket(address);
    socket = call;
    let opened = false;
    call.onopen = () => {
      opened = true;
      setState("playing", "playing");
    };
    call.onmessage = (event) => show(typeof event.data === "string" ? event.data : "");
    call.onclose = (event) => {
      if (socket !== call) return;
      socket = null;
      if (!opened) {
        whyNotOpened();
        return;
      }
      const which = ENDING_OF_CODE[event.code];
      endCall(which || "line-lost", which ? "" : event.reason || "");
    };
    focusScreen();
  }

  // --- keys and focus ---

  // Touch screens raise their keyboard when the terminal takes focus, so it
  // does only when the player taps the screen itself.
  const touchOnly = window.matchMedia("(hover: none) and (pointer: coarse)").matches;
  function focusScreen() {
    if (!touchOnly) term.focus();
  }

  term.onData(send);
  term.onBell(ring);
  for (const button of keyButtons) {
    // The keys never take focus: the phone's keyboard stays as it is and
    // the terminal keeps the keys typed on a real keyboard.
    button.addEventListener("pointerdown", (event) => event.preventDefault());
    button.addEventListener("mousedown", (event) => event.preventDefault());
    button.addEventListener("click", () => send(button.dataset.key));
  }
  // A click beside the screen brings the focus back to it.
  document.addEventListener("mousedown", (event) => {
    if (event.target.closest("button, #screen")) return;
    event.preventDefault();
    focusScreen();
  });
  // Typing while the focus is elsewhere still reaches the door.
  const TYPED = { Enter: "\r", Backspace: "\x7f", Escape: "\x1b", Tab: "\t" };
  document.addEventListener("keydown", (event) => {
    if (window.orvandiq.state !== "playing" || event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.target.closest && event.target.closest("#screen, button")) return;
    const text = TYPED[event.key] || (event.key.length === 1 ? event.key : "");
    if (!text) return;
    event.preventDefault();
    send(text);
    focusScreen();
  });
  again.addEventListener("click", connect);

  // Leaving the page hangs up at once, rather than leaving the door waiting
  // for answers; coming back to it from the history says so.
  window.addEventListener("pagehide", () => {
    if (socket) {
      socket.onclose = null;
      socket.close(1000, "the page was left");
      socket = null;
    }
  });
  window.addEventListener("pageshow", (event) => {
    if (event.persisted && window.orvandiq.state !== "ended") endCall("left");
  });

  if (document.fullscreenEnabled) {
    fullscreenButton.hidden = false;
    fullscreenButton.addEventListener("click", () => {
      if (document.fullscreenElement) {
        document.exitFullscreen();
      } else {
        document.documentElement.requestFullscreen({ navigationUI: "hide" }).catch(() => {});
      }
    });
    document.addEventListener("fullscreenchange", () => {
      fullscreenButton.textContent = document.fullscreenElement ? "Leave full screen" : "Full screen";
      fit();
    });
  }
  window.addEventListener("resize", fit);
  if (window.visualViewport) {
    window.visualViewport.addEventListener("resize", fit);
    window.visualViewport.addEventListener("scroll", fit);
  }
  showSound();

  // The terminal measures its cells in the font it draws with, so the font
  // must be there before the terminal opens.
  document.fonts.load(`16px ${FONT}`).finally(() => {
    term.open(screen);
    fit();
    connect();
  });
})();
