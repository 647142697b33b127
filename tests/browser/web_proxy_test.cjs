// The door server's web page behind a TLS reverse proxy, each as
// docs/server.md configures it: Debian's nginx and Caddy, started here as
// unprivileged processes with their own configuration in a temporary folder,
// a self-signed certificate made for the run and ports the system picked; the
// page at the site's root and at /orvandiq/.  Through each, chromium plays a
// game over https: and wss:, and five players from five addresses -- one
// address to the server without --trusted-proxy -- are all admitted and each
// known by the address the proxy saw, a client's own X-Forwarded-For never
// believed, and the per-address limit counting the player.
//
//   node web_proxy_test.cjs --server PATH --orvq PATH --modules DIR --guide docs/server.md
"use strict";

const { spawn, execFileSync } = require("node:child_process");
const crypto = require("node:crypto");
const fs = require("node:fs");
const net = require("node:net");
const path = require("node:path");
const tls = require("node:tls");
const support = require("./support.cjs");
const { check, waitFor, waitForScreen, onScreen } = support;

const { server, orvq, modules, guide } = support.requiredPaths("web_proxy_test.cjs", ["server", "orvq", "modules", "guide"]);
const puppeteer = support.loadPuppeteer(modules);
const QUESTIONS = support.questions(6);
const NOBODY = 65534;  // who the proxies run as when this test runs as root

// Every block of the guide marked proxy:NAME, by name.
function guideBlocks() {
  const blocks = {};
  const text = fs.readFileSync(guide, "utf8");
  for (const match of text.matchAll(/^```[a-z]+ proxy:([a-z-]+)\n([\s\S]*?)^```$/gm)) blocks[match[1]] = match[2];
  for (const name of ["server", "nginx-root", "nginx-prefix", "caddy-root", "caddy-prefix"]) {
    if (!blocks[name]) throw new Error(`the guide has no block proxy:${name}`);
  }
  return blocks;
}

function replaced(text, from, to) {
  if (!text.includes(from)) throw new Error(`the guide's block has no "${from}"`);
  return text.split(from).join(to);
}

// A certificate for 127.0.0.1, made for this run.
function makeCertificate(dir) {
  const cert = path.join(dir, "cert.pem");
  const key = path.join(dir, "key.pem");
  execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert],
  { stdio: "ignore" });
  return { cert, key };
}

// Runs `program` as nobody when this test is root: a proxy is no root
// process here.
function spawnUnprivileged(program, args, options) {
  if (process.getuid && process.getuid() === 0) {
    return spawn("setpriv", [`--reuid=${NOBODY}`, `--regid=${NOBODY}`, "--clear-groups", program, ...args], options);
  }
  return spawn(program, args, options);
}

function listening(port) {
  return new Promise((resolve) => {
    const probe = net.connect(port, "127.0.0.1", () => {
      probe.destroy();
      resolve(true);
    });
    probe.on("error", () => resolve(false));
  });
}

// The site as the guide writes it, in a folder of its own, on a port just
// picked; tried again on another port if that one was taken meanwhile.
async function startProxy(kind, placement, blocks, certificate, serverPort, workDir) {
  for (let attempt = 0; ; attempt++) {
    const port = await support.freePort();
    const dir = path.join(workDir, `${kind}-${placement}-${attempt}`);
    fs.mkdirSync(path.join(dir, "tmp"), { recursive: true });
    let program;
    let args;
    const env = { ...process.env, HOME: dir, XDG_DATA_HOME: path.join(dir, "data"), XDG_CONFIG_HOME: path.join(dir, "config") };
    if (kind === "nginx") {
      let site = blocks["nginx-root"];
      if (placement === "prefix") {
        site = site.replace(/^    location \/ \{\n[\s\S]*?^    \}\n/m, blocks["nginx-prefix"]);
        if (!site.includes("location /orvandiq/")) throw new Error("no place for the prefix's location");
      }
      site = replaced(site, "    listen 443 ssl;\n", `    listen 127.0.0.1:${port} ssl;\n`);
      site = replaced(site, "    listen [::]:443 ssl;\n", "");
      site = replaced(site, "/etc/ssl/certs/bbs.example.pem", certificate.cert);
      site = replaced(site, "/etc/ssl/private/bbs.example.key", certificate.key);
      site = replaced(site, "127.0.0.1:8080", `127.0.0.1:${serverPort}`);
      fs.writeFileSync(path.join(dir, "site.conf"), site);
      const temp = (name) => `${name}_temp_path ${path.join(dir, "tmp", name)};`;
      fs.writeFileSync(path.join(dir, "nginx.conf"), [
        "worker_processes 1;", `pid ${path.join(dir, "nginx.pid")};`, `error_log ${path.join(dir, "error.log")};`,
        "events { worker_connections 256; }", "http {", `  access_log ${path.join(dir, "access.log")};`,
        ...["client_body", "proxy", "fastcgi", "uwsgi", "scgi"].map((name) => `  ${temp(name)}`),
        `  include ${path.join(dir, "site.conf")};`, "}", ""].join("\n"));
      program = "nginx";
      args = ["-p", dir, "-c", path.join(dir, "nginx.conf"), "-e", path.join(dir, "error.log"), "-g", "daemon off;"];
    } else {
      let site = blocks[`caddy-${placement}`];
      site = replaced(site, "bbs.example {\n", `https://127.0.0.1:${port} {\n\ttls ${certificate.cert} ${certificate.key}\n`);
      site = replaced(site, "127.0.0.1:8080", `127.0.0.1:${serverPort}`);
      // This run's own: no admin port, no port 80, no HTTP/3, its storage here.
      const global = ["{", "\tadmin off", "\tauto_https disable_redirects", `\tstorage file_system ${path.join(dir, "data")}`,
        "\tservers {", "\t\tprotocols h1 h2", "\t}", "}", ""].join("\n");
      fs.writeFileSync(path.join(dir, "Caddyfile"), global + site);
      program = "caddy";
      args = ["run", "--config", path.join(dir, "Caddyfile"), "--adapter", "caddyfile"];
    }
    if (process.getuid && process.getuid() === 0) execFileSync("chown", ["-R", `${NOBODY}:${NOBODY}`, workDir]);
    // Its own process group, so that its workers go with it; what it says
    // goes to a file, which no worker left behind can hold open.
    const log = path.join(dir, "said.log");
    const out = fs.openSync(log, "w");
    const child = spawnUnprivileged(program, args, { cwd: dir, env, stdio: ["ignore", out, out], detached: true });
    fs.closeSync(out);
    const said = () => fs.readFileSync(log, "utf8");
    const exited = new Promise((resolve) => child.on("exit", resolve));
    await waitFor(async () => child.exitCode !== null || child.signalCode !== null || await listening(port),
      `${kind} to listen`);
    if (child.exitCode === null && child.signalCode === null) {
      return {
        port, said,
        stop: async () => {
          process.kill(-child.pid, "SIGTERM");
          await exited;
        },
        kill: () => child.exitCode === null && child.signalCode === null && process.kill(-child.pid, "SIGKILL"),
      };
    }
    if (attempt >= 2 || !/address already in use|bind/i.test(said())) throw new Error(`${kind} did not start: ${said()}`);
  }
}

// A player's browser as small as the test needs: TLS from a loopback
// address of its own, the WebSocket's upgrade, masked text out, text and the
// close code in.
class Player {
  constructor(from, port, path, headers) {
    this.text = "";
    this.closeCode = 0;
    this.buffer = Buffer.alloc(0);
    this.upgraded = false;
    this.ended = false;
    this.socket = tls.connect({ host: "127.0.0.1", port, localAddress: from, rejectUnauthorized: false }, () => {
      const key = crypto.randomBytes(16).toString("base64");
      this.socket.write([`GET ${path}ws HTTP/1.1`, `Host: 127.0.0.1:${port}`, "Upgrade: websocket",
        "Connection: Upgrade", `Sec-WebSocket-Key: ${key}`, "Sec-WebSocket-Version: 13",
        `Origin: https://127.0.0.1:${port}`, ...headers, "", ""].join("\r\n"));
    });
    this.socket.on("data", (data) => this.take(data));
    this.socket.on("close", () => { this.ended = true; });
    this.socket.on("error", () => { this.ended = true; });
  }
  take(data) {
    this.buffer = Buffer.concat([this.buffer, data]);
    if (!this.upgraded) {
      const end = this.buffer.indexOf("\r\n\r\n");
      if (end < 0) return;
      this.head = this.buffer.subarray(0, end).toString("latin1");
      this.upgraded = this.head.startsWith("HTTP/1.1 101 ");
      this.buffer = this.buffer.subarray(end + 4);
    }
    while (this.buffer.length >= 2) {
      let length = this.buffer[1] & 0x7F;
      let at = 2;
      if (length === 126) {
        if (this.buffer.length < 4) return;
        length = this.buffer.readUInt16BE(2);
        at = 4;
      }
      if (this.buffer.length < at + length) return;
      const payload = this.buffer.subarray(at, at + length);
      const opcode = this.buffer[0] & 0x0F;
      if (opcode === 1) this.text += payload.toString("utf8");
      if (opcode === 8 && payload.length >= 2) this.closeCode = payload.readUInt16BE(0);
      this.buffer = this.buffer.subarray(at + length);
    }
  }
  send(text) {
    const payload = Buffer.from(text, "utf8");
    const mask = crypto.randomBytes(4);
    const masked = Buffer.from(payload.map((byte, i) => byte ^ mask[i % 4]));
    this.socket.write(Buffer.concat([Buffer.from([0x81, 0x80 | payload.length]), mask, masked]));
  }
  close() {
    this.socket.destroy();
  }
}

async function playInChromium(browser, base, placement, kind) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1024, height: 700, deviceScaleFactor: 1 });
  const origin = base.slice(0, base.indexOf("/", 8));
  const requests = support.watchRequests(page, [origin + "/", origin.replace("https:", "wss:") + "/"]);
  let socketUrl = "";
  const devtools = await page.createCDPSession();
  await devtools.send("Network.enable");
  devtools.on("Network.webSocketCreated", (event) => { socketUrl = event.url; });
  const asked = placement === "prefix" ? base.slice(0, -1) : base;  // /orvandiq, without its slash
  await page.goto(asked, { waitUntil: "load" });
  check(page.url() === base, `${kind}, ${placement}: ${asked} opens the page at ${page.url()}`);
  await waitForScreen(page, onScreen("Your name:"), "the name prompt");
  await page.keyboard.type(`Via ${kind}\r`);
  await waitForScreen(page, onScreen("Do you want ANSI/GRAPHICS?"), "the ANSI question");
  await page.keyboard.type("y");
  const rows = await waitForScreen(page, onScreen("Enter Answer:"), "the first question");
  await page.keyboard.type(support.answersOnScreen(rows, QUESTIONS).right);
  await waitForScreen(page, onScreen("You are right!"), "the verdict");
  await page.click('#keys button[data-key="Q"]');
  await page.waitForFunction(() => window.orvandiq.state === "ended", { timeout: support.PATIENCE_MS });
  const ending = await page.evaluate(() => window.orvandiq.ending);
  check(ending === "game-over" && socketUrl === `${base.replace("https:", "wss:")}ws`,
    `${kind}, ${placement}: a game played over ${socketUrl}, to its end`);
  check(requests.offSite.length === 0 && requests.failed.length === 0,
    `${kind}, ${placement}: every file came from the proxied page ${requests.offSite} ${requests.failed}`);
  await page.close();
}

async function fivePlayers(door, proxyPort, path, kind) {
  const from = ["127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"];
  // Each claims to be somebody else; the proxy adds who it really is.
  const players = from.map((address) => new Player(address, proxyPort, path, ["X-Forwarded-For: 198.51.100.1"]));
  await waitFor(() => players.every((player) => player.text.includes("Your name:") || player.ended),
    "five name prompts");
  check(players.every((player) => player.text.includes("Your name:")),
    `${kind}: five players through the proxy are all admitted`);
  players.forEach((player, i) => player.send(`Player ${i + 2}\r`));
  await waitFor(() => players.every((player) => player.text.includes("ANSI") || player.ended), "five games");
  const status = execFileSync(server, ["status", `--folder=${door.dir}`], { encoding: "utf8" });
  const known = from.filter((address, i) => new RegExp(`Player ${i + 2} +web +${address.replace(/\./g, "\\.")} `)
    .test(status));
  check(known.length === 5 && !door.journal().includes("198.51.100.1"),
    `${kind}: status knows each by the address the proxy saw (${known.join(", ")}), never the one it claimed`);
  // The limit counts the player: 127.0.0.2 has one game and may have three more.
  const more = [0, 1, 2, 3].map(() => new Player(from[0], proxyPort, path, []));
  await waitFor(() => more.every((player) => player.text.includes("Your name:") || player.closeCode || player.ended),
    "four more from one player's address");
  const refused = more.filter((player) => player.closeCode === 4029).length;
  check(refused === 1 && more.filter((player) => player.text.includes("Your name:")).length === 3,
    `${kind}: from one player's address, a fifth connection is refused as too many`);
  for (const player of [...players, ...more]) player.close();
}

support.runTest(async ({ dir, profile, cleanup }) => {
  const blocks = guideBlocks();
  const command = blocks.server.trim().split(/\s+/);
  if (command[0] !== "orvandiq-server" || command[1] !== "--web=127.0.0.1:8080") {
    throw new Error(`the guide's server command is not "orvandiq-server --web=127.0.0.1:8080 ...": ${blocks.server}`);
  }
  const folder = path.join(dir, "door");
  fs.mkdirSync(folder);
  support.writeDoorFolder(folder, orvq, QUESTIONS);
  const door = await support.startServer(server, folder, command.slice(2));
  door.dir = folder;
  cleanup(() => door.child.exitCode === null && door.child.kill("SIGKILL"));
  // The proxies' own folder, which nobody may enter and read.
  const proxies = path.join(dir, "proxies");
  fs.mkdirSync(proxies);
  fs.chmodSync(dir, 0o711);
  const certificate = makeCertificate(proxies);
  const browser = await support.launchBrowser(puppeteer, profile);
  cleanup(() => browser.close());

  for (const kind of ["nginx", "caddy"]) {
    for (const placement of ["root", "prefix"]) {
      const proxy = await startProxy(kind, placement, blocks, certificate, door.port, proxies);
      cleanup(() => proxy.kill());
      const sitePath = placement === "prefix" ? "/orvandiq/" : "/";
      await playInChromium(browser, `https://127.0.0.1:${proxy.port}${sitePath}`, placement, kind);
      if (placement === "prefix") await fivePlayers(door, proxy.port, sitePath, kind);
      await proxy.stop();
    }
  }
  check(await door.stop() === 0, "the server stopped");
});
