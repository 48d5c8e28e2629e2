// DOS sessions in DOSBox-X (the WebAssembly build of the `emulators`
// package) under Node: a machine with or without XMS, mouse driver and IDE
// channels, the files given on drive C:, ATAPI CD-ROM drives from ISO images,
// the DOS console output, the text screen and the keyboard.
"use strict";
const fs = require("fs");
const path = require("path");

const dist = path.join(__dirname, "node_modules", "emulators", "dist") + path.sep;
require(path.join(dist, "emulators.js"));
const emulators = globalThis.emulators;
emulators.pathPrefix = dist;

// GLFW key codes, as simulateKeyPress takes them.
const keys = {
  enter: 257, esc: 256, tab: 258, backspace: 259, delete: 261,
  right: 262, left: 263, down: 264, up: 265, pageUp: 266, pageDown: 267, home: 268, end: 269,
  f10: 299, leftShift: 340, leftControl: 341, leftAlt: 342, pause: 284, space: 32, period: 46, slash: 47, minus: 45,
};
for (let c = 65; c <= 90; c++) keys[String.fromCharCode(c)] = c;
for (let d = 48; d <= 57; d++) keys[String.fromCharCode(d)] = d;

// The engine itself failed (a WebAssembly trap): not a verdict on the program.
class EngineFault extends Error {}

// The session whose engine may trap right now; traps arrive as uncaught errors.
let current = null;
process.on("uncaughtException", (error) => {
  if (current && error instanceof WebAssembly.RuntimeError) {
    current.fault = new EngineFault(`engine trap: ${error.message}`);
    return;
  }
  throw error;
});

const positions = { "1m": "primary master", "1s": "primary slave", "2m": "secondary master", "2s": "secondary slave" };

function configuration({ xms = true, mouse = true, ide = false, drives = {}, commands = [], cputype = "auto" }) {
  const channels = ide ? ["primary", "secondary"] : [];
  const lines = [
    "[sdl]", "autolock=false",
    "[dosbox]", "fastbioslogo=true", "startbanner=false", "startquiet=true", "memsize=16",
    "[cpu]", "core=normal", "cycles=max", `cputype=${cputype}`,
    "[dos]", "ems=false", `xms=${xms}`, "umb=false", `int33=${mouse}`,
    ...["primary", "secondary"].flatMap((c) => [`[ide, ${c}]`, `enable=${channels.includes(c)}`]),
    // Silent: the engine's shell may trap while it writes to the console.
    "[autoexec]", "@echo off", "mount -q c .",
    ...Object.entries(drives).map(([pos, iso], i) => {
      if (!positions[pos]) throw new Error(`no IDE position ${pos}`);
      return `imgmount ${String.fromCharCode(68 + i)} ${iso} -t iso -ide ${pos} > NUL`;
    }),
    "c:", ...commands,
  ];
  return lines.join("\n") + "\n";
}

class Session {
  constructor(ci) {
    this.ci = ci;
    this.stdout = "";
    this.fault = null;
    this.screenBase = -1;
    ci.events().onStdout((text) => {
      this.stdout += text;
    });
  }

  heap() {
    return this.ci.transport.module.HEAPU8;
  }

  // RUN.EXE writes its marker into text memory past the visible page
  // (B800:0FA0); in the engine's memory each cell takes 8 bytes, the
  // character at +0 and the attribute at +1.
  locateScreen() {
    if (this.screenBase >= 0) return true;
    const heap = this.heap();
    const marker = Buffer.from("MERIDOX-SCREEN-MARKER");
    for (let i = heap.indexOf(marker[0]); i >= 0 && i < heap.length - marker.length * 8; i = heap.indexOf(marker[0], i + 1)) {
      let k = 1;
      while (k < marker.length && heap[i + k * 8] === marker[k]) k++;
      if (k === marker.length && heap[i + 1] === 0x5a) {
        this.screenBase = i - 4000 * 4;
        return true;
      }
    }
    return false;
  }

  // The 25 x 80 cells: characters and attributes (4,000 bytes as in B800).
  cells() {
    if (!this.locateScreen()) return null;
    const heap = this.heap();
    const cells = new Uint8Array(4000);
    for (let i = 0; i < 2000; i++) {
      cells[2 * i] = heap[this.screenBase + 8 * i];
      cells[2 * i + 1] = heap[this.screenBase + 8 * i + 1];
    }
    return cells;
  }

  // The rows as text (code page 437 box characters shown as they are, as Latin-1).
  rows(cells = this.cells()) {
    if (!cells) return [];
    const rows = [];
    for (let y = 0; y < 25; y++) {
      let row = "";
      for (let x = 0; x < 80; x++) row += String.fromCharCode(cells[(y * 80 + x) * 2]);
      rows.push(row);
    }
    return rows;
  }

  screenText() {
    return this.rows().map((r) => r.replace(/[^\x20-\x7e]/g, "#").trimEnd()).join("\n");
  }

  check() {
    if (this.fault) throw this.fault;
  }

  // Polls until test() gives a truthy value, which it returns.
  async waitFor(what, test, timeoutMs = 20000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      this.check();
      const value = test();
      if (value) return value;
      if (Date.now() > end) {
        throw new Error(`timed out waiting for ${what}\n--- screen ---\n${this.screenText()}\n--- console ---\n${this.stdout}`);
      }
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  waitForScreen(text, timeoutMs) {
    return this.waitFor(`"${text}" on the screen`, () => this.rows().some((r) => r.includes(text)), timeoutMs);
  }

  // Exit status as RUN.EXE reports it.
  async exitStatus(timeoutMs) {
    const m = await this.waitFor("EXIT STATUS from RUN.EXE", () => /EXIT STATUS (\d+)/.exec(this.stdout), timeoutMs);
    return Number(m[1]);
  }

  // The statuses of the first `count` runs of RUN.EXE in this session.
  async exitStatuses(count, timeoutMs) {
    const all = () => [...this.stdout.matchAll(/EXIT STATUS (\d+)/g)].map((m) => Number(m[1]));
    await this.waitFor(`${count} EXIT STATUS lines from RUN.EXE`, () => all().length >= count, timeoutMs);
    return all().slice(0, count);
  }

  async press(...codes) {
    for (const code of codes) {
      this.check();
      this.ci.simulateKeyPress(code);
      await new Promise((r) => setTimeout(r, 120));
    }
  }

  // A key with Shift held ("*" is Shift and 8 on a US keyboard).
  async shifted(code) {
    const step = () => new Promise((r) => setTimeout(r, 80));
    this.check();
    this.ci.sendKeyEvent(keys.leftShift, true);
    await step();
    this.ci.sendKeyEvent(code, true);
    await step();
    this.ci.sendKeyEvent(code, false);
    this.ci.sendKeyEvent(keys.leftShift, false);
    await step();
  }

  // Ctrl held, Pause pressed: the keyboard's Break, which the BIOS hands to int 1Bh.
  async ctrlBreak() {
    const step = () => new Promise((r) => setTimeout(r, 80));
    this.check();
    this.ci.sendKeyEvent(keys.leftControl, true);
    await step();
    this.ci.sendKeyEvent(keys.pause, true);
    await step();
    this.ci.sendKeyEvent(keys.pause, false);
    this.ci.sendKeyEvent(keys.leftControl, false);
    await step();
  }

  async type(text) {
    for (const c of text.toUpperCase()) await this.press(keys[c === " " ? "space" : c === "." ? "period" : c]);
  }

  // A file of drive C: as it is now, or null while it does not exist.
  async readFile(name) {
    this.check();
    try {
      return Buffer.from(await this.ci.fsReadFile(name));
    } catch (error) {
      return null;
    }
  }

  async close() {
    if (current === this) current = null;
    try {
      if (!this.fault) await this.ci.exit();
    } catch (error) {
      // An engine that has trapped cannot shut down cleanly.
    }
  }
}

// Starts a machine. files: { "NAME": path or Uint8Array }, placed on C:.
async function start(options) {
  const entries = [{ dosboxConf: configuration(options), jsdosConf: { version: "8" } }];
  for (const [name, source] of Object.entries(options.files || {})) {
    // A small Buffer may be a view into a larger pool: copy it into its own array.
    const bytes = typeof source === "string" ? fs.readFileSync(source) : source;
    entries.push({ path: name, contents: new Uint8Array(bytes) });
  }
  const ci = await emulators.dosboxXNode(entries);
  const session = new Session(ci);
  current = session;
  return session;
}

// Runs body(session) on a fresh machine; an engine fault (never a failed
// check) starts it again, at most `attempts` times in all. Measured here:
// the first machine of a Node process traps most of the time, a few seconds
// in and before MERIDOX.EXE has written anything; later ones now and then.
async function withMachine(options, body, attempts = 4) {
  for (let attempt = 1; ; attempt++) {
    const session = await start(options);
    try {
      return await body(session);
    } catch (error) {
      const fault = session.fault || (error instanceof EngineFault ? error : null);
      if (!fault || attempt >= attempts) throw fault || error;
      console.log(`# ${fault.message}; starting the machine again (attempt ${attempt + 1} of ${attempts})`);
    } finally {
      await session.close();
    }
  }
}

module.exports = { start, withMachine, keys, EngineFault, configuration };
