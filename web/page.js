// The door's web page: an 80x25 PC screen (xterm.js) on the door's
// WebSocket.  The door speaks CP437, which the server sends as UTF-8; keys go
// back as the text xterm.js gives for them.
"use strict";

(function () {
  const COLUMNS = 80;
  const ROWS = 25;
  const FONT = '"PC Glyphs", monospace';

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

  const statusText = document.getElementById("status-text");
  const reconnect = document.getElementById("reconnect");
  const screen = document.getElementById("screen");
  const monitor = document.getElementById("monitor");

  const term = new Terminal({
    cols: COLUMNS, rows: ROWS, scrollback: 0,
    fontFamily: FONT, fontSize: 16, lineHeight: 1, letterSpacing: 0,
    fontWeight: "normal", fontWeightBold: "normal", drawBoldTextInBrightColors: true,
    cursorBlink: true, cursorStyle: "underline",
    theme: PC_THEME, allowProposedApi: true,
  });
  // For tests and for whoever looks in from the browser's console.
  window.orvandiq = { terminal: term, state: "connecting" };

  let socket = null;
  let carry = "";  // the start of the door's blink sequence cut off by a frame's end

  function setState(state, text) {
    window.orvandiq.state = state;
    statusText.textContent = text;
    reconnect.hidden = state !== "ended";
    document.body.dataset.state = state;
  }

  function fitToWidth() {
    // The screen keeps its 80x25 cells and is scaled down as a whole to fit
    // a narrow window (a phone), never up.
    const cells = screen.querySelector(".xterm-screen");
    const natural = { width: cells.offsetWidth, height: cells.offsetHeight };
    const room = window.innerWidth - 48;
    const scale = Math.min(1, room / natural.width);
    screen.style.transform = scale < 1 ? `scale(${scale})` : "";
    monitor.style.width = `${Math.floor(natural.width * scale)}px`;
    monitor.style.height = `${Math.floor(natural.height * scale)}px`;
  }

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

  function send(keys) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(keys);
  }

  function connect() {
    setState("connecting", "connecting\u2026");
    term.reset();
    carry = "";
    const scheme = location.protocol === "https:" ? "wss:" : "ws:";
    socket = new WebSocket(`${scheme}//${location.host}/ws`);
    let opened = false;
    socket.onopen = () => {
      opened = true;
      setState("playing", "playing");
    };
    socket.onmessage = (event) => show(typeof event.data === "string" ? event.data : "");
    socket.onclose = (event) => {
      if (!opened) {
        setState("ended", "the game has ended: the door did not answer (it may be busy)");
        return;
      }
      // A normal end needs no reason; a refused or broken call says why.
      const why = event.code !== 1000 && event.reason ? ` (${event.reason})` : "";
      setState("ended", `the game has ended${why}`);
    };
  }

  term.onData(send);
  for (const button of document.querySelectorAll("#keys button")) {
    button.addEventListener("click", () => {
      send(button.dataset.key);
      term.focus();
    });
  }
  reconnect.addEventListener("click", connect);
  window.addEventListener("resize", fitToWidth);

  // The terminal measures its cells in the font it draws with, so the font
  // must be there before the terminal opens.
  document.fonts.load(`16px ${FONT}`).finally(() => {
    term.open(screen);
    fitToWidth();
    term.focus();
    connect();
  });
})();
