// MERIDOX.EXE in DOSBox-X: /? and --version; start-up without XMS, with the
// IDE channels off and with two of the engine's ATAPI drives; the main
// screen against the host build's; File, Open; a download the drive refuses;
// the exit; Ctrl+Break; unattended runs, one of a HEX file in a folder, one
// of a HEX file cut short; unknown options; standard output redirected into
// a file; COMSPEC naming no program; an 8086 and a 286.
// tests/dos/run.sh builds what these need and runs them. Runs that need no
// machine of their own share one (the autoexec runs them in turn; PAUSE
// holds the next one until the test has looked at the screen).
"use strict";
const assert = require("node:assert/strict");
const fs = require("fs");
const path = require("path");
const { withMachine, keys } = require("./engine.js");

// The cases run one after another (one machine at a time); node:test is not
// used, since it would count the engine's traps, which withMachine retries,
// as failures.
const cases = [];
const test = (name, body) => cases.push({ name, body });

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (run tests/dos/run.sh)`);
  return value;
};
const files = env("MERIDOX_DOS_FILES");  // RUN.EXE, CD.ISO, the ROM files
const exeTalvero = env("MERIDOX_DOS_EXE");  // the maker vendor id of the build: "TALVERO "
const exeDosboxX = env("MERIDOX_DOS_EXE_DOSBOXX");  // built with "DOSBox-X"
const referenceScreen = env("MERIDOX_DOS_REFERENCE_SCREEN");

const drive = "DOSBox-XATAPI CD-ROM    0.84";
const noXmsLine = "There seems to be no XMS driver installed!\n";

function machine(exe, options) {
  return {
    files: {
      "RUN.EXE": path.join(files, "RUN.EXE"),
      "MERIDOX.EXE": exe,
      "CD.ISO": path.join(files, "CD.ISO"),
      "DOSBOXX.BIN": path.join(files, "DOSBOXX.BIN"),
      "TALVERO.BIN": path.join(files, "TALVERO.BIN"),
      "ROMS/DOSBOXX.OBJ": path.join(files, "DOSBOXX.OBJ"),
      "CUT.OBJ": path.join(files, "CUT.OBJ"),
      "NOTES.TXT": Buffer.from("not a ROM file\r\n"),
    },
    ...options,
  };
}

// Console output without the engine's screen clearing.
const consoleText = (session) => session.stdout.replace(/\x1b\[[0-9;]*[A-Za-z]/g, "");

// The non-blank rows of the screen, without trailing blanks.
const lines = (session) => session.rows().map((r) => r.trimEnd()).filter((r) => r !== "");

function assertRowsInOrder(session, expected) {
  const rows = lines(session);
  let at = 0;
  for (const want of expected) {
    const found = rows.findIndex((r, i) => i >= at && (want instanceof RegExp ? want.test(r) : r === want));
    assert.ok(found >= 0, `missing, or out of order: ${want}\n--- screen ---\n${session.screenText()}`);
    at = found + 1;
  }
}

const banner = ["MERIDOX O1.00", "FLASH DOWNLOAD PROGRAM for ATAPI CD-RW", "Program by MERIDOX Team",
  "1999.8. TALVERO Optical Devices"];

// What RUN.EXE's runs wrote to standard output, split at its status lines.
const runOutputs = (session) => consoleText(session).split(/\r\nEXIT STATUS \d+\r\n/);

test("/? and --version on standard output, status 0; without an XMS driver: the one line, exit status 1", async () => {
  const commands = ["RUN.EXE MERIDOX.EXE /?", "RUN.EXE MERIDOX.EXE --version", "RUN.EXE MERIDOX.EXE"];
  await withMachine(machine(exeTalvero, { xms: false, commands }), async (s) => {
    assert.deepEqual(await s.exitStatuses(3), [0, 0, 1]);
    const [usage, version, noXms] = runOutputs(s);

    // What holds on DOS, in DOS's line ends, and nothing of the Linux build's.
    assert.match(usage, /^Usage: MERIDOX {19}the menus\r\n/);
    for (const text of ["Ctrl+Break ends the program", "COMSPEC", "\\COMMAND.COM", "Exit status (ERRORLEVEL):",
      "  3  /RUN: nothing flashed"]) {
      assert.ok(usage.includes(text), `missing "${text}":\n${usage}`);
    }
    for (const text of ["SIGINT", "MERIDOX_DRIVES", "MERIDOX_MACHINE", "/bin/sh", "needs a terminal"]) {
      assert.ok(!usage.includes(text), `"${text}" in the DOS usage:\n${usage}`);
    }
    assert.ok(!/[^\r]\n/.test(usage), `a line ends without CR:\n${usage}`);
    assert.equal(version, 'MERIDOX O1.00\r\nFLASH DOWNLOAD PROGRAM for ATAPI CD-RW\r\nMaker vendor id: "TALVERO "\r\n');

    assert.equal(noXms, noXmsLine);
    // Nothing else reached the screen: not even the banner.
    assert.ok(!s.rows().some((r) => r.includes(banner[2])), s.screenText());
  });
});

test("IDE channels off: discovery finds nothing, the main screen equals the host build's, a DOS command, Esc and Enter leave; Ctrl+Break in the menus", async () => {
  const reference = fs.readFileSync(referenceScreen);
  const commands = ["RUN.EXE MERIDOX.EXE", "pause", "cls", "RUN.EXE MERIDOX.EXE"];
  await withMachine(machine(exeTalvero, { ide: false, mouse: false, commands }), async (s) => {
    await s.waitForScreen("File Menu of MERIDOX", 60000);
    // The bottom rows may come a moment after the menu line.
    try {
      await s.waitFor("the host build's screen", () => s.cells().every((c, i) => c === reference[i]), 5000);
    } catch (error) {
      // Reported cell by cell below.
    }
    const cells = s.cells();
    const differences = [];
    for (let i = 0; i < 4000; i++) {
      if (cells[i] !== reference[i]) {
        const cell = i >> 1;
        differences.push(`(${(cell % 80) + 1},${Math.floor(cell / 80) + 1}) ${i & 1 ? "attribute" : "character"} ` +
          `${cells[i].toString(16)} instead of ${reference[i].toString(16)}`);
      }
    }
    assert.deepEqual(differences.slice(0, 10), [], `${differences.length} cells differ\n${s.screenText()}`);

    // File, Dos CMD: COMMAND.COM runs the line (EXEC), then the screen comes back.
    await s.press(keys.F);
    await s.waitForScreen("Dos CMD");
    await s.press(keys.D);
    await s.waitForScreen("INPUT DOS COMMAND");
    await s.type("echo meridox dos command");
    await s.press(keys.enter);
    await s.waitForScreen("Press AnyKey to Return DRIVEBENCH");
    assert.match(consoleText(s), /^meridox dos command\r?$/m);
    await s.press(keys.space);
    await s.waitFor("the main screen back as it was", () => s.cells().every((c, i) => c === cells[i]));

    await s.press(keys.esc);
    await s.waitForScreen("Exit MERIDOX Program ?");
    await s.press(keys.enter);
    assert.equal(await s.exitStatus(), 1);
    // The start-up screen is back: the report, then the status line of RUN.EXE.
    assertRowsInOrder(s, [...banner,
      "[FF][FF][FF] Primary   Master NOT", "[FF][FF][FF] Primary   Slave  NOT",
      "[FF][FF][FF] Secondary Master NOT", "[FF][FF][FF] Secondary Slave  NOT",
      "TALVERO Drive Not Found !!", "Found 0 Drive(s)", "SELECT DRIVE [Primary   Master]", "EXIT STATUS 1"]);
    assert.ok(!s.rows().some((r) => r.includes("FLASH DOWNLOAD TALVERO CD-RW DRIVE")), "the main screen is still shown");

    // Again, and Ctrl+Break in the menus: a stop, which leaves through the
    // program's own way out and says that nothing was flashed.
    await s.waitFor("PAUSE", () => /Press any key/.test(s.stdout));
    await s.press(keys.space);
    await s.waitForScreen("File Menu of MERIDOX", 60000);
    await s.ctrlBreak();
    assert.deepEqual(await s.exitStatuses(2), [1, 1]);
    // (The engine's BIOS also tells its own DOS of the Break, which then
    // ends RUN.EXE with "^C" once it has written the status.)
    assertRowsInOrder(s, [...banner, "Found 0 Drive(s)", "SELECT DRIVE [Primary   Master]",
      "DOWNLOAD STOPPED !! NOTHING FLASHED"]);
    assert.ok(!s.rows().some((r) => r.includes("FLASH DOWNLOAD TALVERO CD-RW DRIVE")), "the main screen is still shown");
  });
});

test("two DOSBox-X drives: discovery, File Open, a refused download, a folder's list, and the exit", async () => {
  const options = { ide: true, drives: { "1s": "CD.ISO", "2m": "CD.ISO" }, commands: ["RUN.EXE MERIDOX.EXE"] };
  await withMachine(machine(exeDosboxX, options), async (s) => {
    await s.waitForScreen("File Menu of MERIDOX", 60000);
    assert.ok(s.rows()[4].includes(`Model Name : ${drive.slice(0, 24)}`), s.screenText());

    // File, Open: the .BIN files of the current directory, sorted.
    await s.press(keys.F);
    await s.waitForScreen("Dos CMD");
    await s.press(keys.O);
    await s.waitForScreen("File Name:[*.BIN");
    await s.waitForScreen("Total   2 File(s)");
    const rows = s.rows();
    const dosboxRow = rows.findIndex((r) => / DOSBOXX\.BIN +/.test(r));
    const talveroRow = rows.findIndex((r) => / TALVERO\.BIN +/.test(r));
    assert.ok(dosboxRow > 0 && talveroRow === dosboxRow + 1, s.screenText());
    assert.ok(!rows.some((r) => r.includes("NOTES.TXT")), s.screenText());
    await s.press(keys.down);
    await s.waitForScreen("File Name:[DOSBOXX.BIN");
    await s.press(keys.enter, keys.enter);
    // The buffer window shows the size before any load: the version is what the load draws.
    await s.waitForScreen("New ROM Version : 0.85");
    assert.ok(s.rows().some((r) => r.includes("Total Bytes : 524288(80000h) Bytes")), s.screenText());

    // FLASH, FLASH DOWNLOAD: the engine refuses the vendor command.
    await s.press(keys.L);
    await s.waitForScreen("Dump DATA Buffer");
    await s.press(keys.F);
    // Status 51h (error) right after the command: the engine has no such command.
    await s.waitFor("the failure line", () =>
      s.rows().some((r) => /DOWNLOAD \.\. FAIL or FLASH-ROM Not Support \[51\]\[[0-9A-F]{2}\]/.test(r)), 60000);

    await s.waitForScreen("DOWNLOAD FAIL !!");
    await s.press(keys.esc);
    await s.waitFor("the box to close", () => !s.rows().some((r) => r.includes("DOWNLOAD FAIL !!")));

    // A folder's list: the name taken from it keeps its folder (ROMS has the
    // only DOSBOXX.OBJ; the current directory has none).
    await s.press(keys.F);
    await s.waitForScreen("Dos CMD");
    await s.press(keys.O);
    await s.waitForScreen("File Name:[*.BIN");
    await s.type("ROMS");
    await s.press(keys.slash);
    await s.shifted(keys["8"]);
    await s.type(".OBJ");
    await s.press(keys.down);
    await s.waitForScreen("File Name:[ROMS/DOSBOXX.OBJ");
    await s.press(keys.enter, keys.enter);
    await s.waitForScreen("DOWNLOAD FILE : ROMS/DOSBOXX.OBJ ");
    assert.ok(!s.rows().some((r) => r.includes("FILE OPEN ERROR")), s.screenText());
    await s.press(keys.esc);
    await s.waitForScreen("Exit MERIDOX Program ?");
    await s.press(keys.enter);
    assert.equal(await s.exitStatus(), 1);
    assertRowsInOrder(s, [...banner,
      "[00][00][00] Primary   Master NOT", `[00][EB][14] Primary   Slave  OK : ${drive}`,
      `[00][EB][14] Secondary Master OK : ${drive}`, "[00][00][00] Secondary Slave  NOT",
      "Found 2 Drive(s)", `SELECT DRIVE [Primary   Slave ] ${drive}`, "EXIT STATUS 1"]);
  });
});

test("FILE /RUN: the unattended download runs without a key and reports the refusal; a HEX file in a folder; Ctrl+Break as it starts; a HEX file cut short", async () => {
  const commands = ["RUN.EXE MERIDOX.EXE DOSBOXX.BIN /RUN", "pause", "cls",
    "RUN.EXE MERIDOX.EXE roms\\dosboxx.obj /RUN", "pause", "cls", "RUN.EXE MERIDOX.EXE DOSBOXX.BIN /RUN",
    "pause", "cls", "RUN.EXE MERIDOX.EXE CUT.OBJ /RUN"];
  const options = { ide: true, drives: { "1m": "CD.ISO" }, commands };
  const refusal = `\\[Primary   Master\\] ${drive.replace(/\./g, "\\.")} FAIL or FLASH-ROM Not Support \\[51\\]\\[[0-9A-F]{2}\\]`;
  const pauses = (s) => (s.stdout.match(/Press any key/g) || []).length;
  await withMachine(machine(exeDosboxX, options), async (s) => {
    // Status 2: a drive of the file's model was not flashed.
    assert.equal(await s.exitStatus(60000), 2);
    assertRowsInOrder(s, [...banner, `[00][EB][14] Primary   Master OK : ${drive}`, "Found 1 Drive(s)",
      `SELECT DRIVE [Primary   Master] ${drive}`, "DOWNLOAD FAIL !! 1 OF 1 DRIVE(S) NOT FLASHED", "EXIT STATUS 2"]);
    // The drive's line, longer than a row, comes before the closing line.
    let screen = s.rows().join("");
    const outcome = screen.search(new RegExp(refusal));
    assert.ok(outcome > screen.indexOf("SELECT DRIVE") && outcome < screen.indexOf("DOWNLOAD FAIL !!"), s.screenText());

    // The HEX form of the same model in a folder, typed in lower case (".obj"
    // chooses the HEX reader as ".OBJ" does): read through DOS's file calls,
    // it loads and reaches the drive, which refuses it.
    await s.waitFor("PAUSE", () => pauses(s) === 1);
    await s.press(keys.space);
    assert.deepEqual(await s.exitStatuses(2, 60000), [2, 2]);
    screen = s.rows().join("");
    assert.ok(new RegExp(refusal).test(screen), s.screenText());
    assert.ok(screen.includes("DOWNLOAD FAIL !! 1 OF 1 DRIVE(S) NOT FLASHED"), s.screenText());

    // Ctrl+Break in the half second after the selected drive's line: the
    // stop waits while the drive commands of the run go on, then ends it
    // before any download, as a stop with nothing flashed.
    await s.waitFor("PAUSE", () => pauses(s) === 2);
    await s.press(keys.space);
    await s.waitFor("the selected drive's line of the third run", () =>
      s.rows().some((r) => r.startsWith("SELECT DRIVE")) && !s.rows().some((r) => r.includes("EXIT STATUS")), 60000);
    await s.ctrlBreak();
    assert.deepEqual(await s.exitStatuses(3, 60000), [2, 2, 3]);
    assertRowsInOrder(s, [...banner, `SELECT DRIVE [Primary   Master] ${drive}`,
      "DOWNLOAD STOPPED !! NOTHING FLASHED"]);
    assert.ok(!new RegExp(refusal).test(s.rows().join("")), s.screenText());

    // The HEX file without its last data record and its end record: refused,
    // with the reason, and nothing sent.
    await s.waitFor("PAUSE", () => pauses(s) === 3);
    await s.press(keys.space);
    assert.deepEqual(await s.exitStatuses(4, 60000), [2, 2, 3, 3]);
    assertRowsInOrder(s, [...banner, `SELECT DRIVE [Primary   Master] ${drive}`,
      "CUT.OBJ: no end-of-file record, the file is cut short", "INVALID ROM FILE !! [CUT.OBJ]",
      "NOTHING FLASHED !! ROM FILE NOT LOADED", "EXIT STATUS 3"]);
    assert.ok(!new RegExp(refusal).test(s.rows().join("")), s.screenText());
  });
});

// A file that RUN.EXE's output went to, once its status line is in it.
async function redirectedOutput(session, name, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const bytes = await session.readFile(name);
    if (bytes && bytes.includes("EXIT STATUS")) return bytes.toString("latin1");
    if (Date.now() > end) throw new Error(`no EXIT STATUS line in ${name}:\n${bytes}\n--- screen ---\n${session.screenText()}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

// Lines as DOS writes them: each ends in CR LF, no other control character.
function assertDosLines(text, what) {
  assert.ok(text.endsWith("\r\n"), `${what}: the last line has no CR LF:\n${JSON.stringify(text)}`);
  assert.ok(!/[^\r]\n|\r[^\n]/.test(text), `${what}: a line end other than CR LF:\n${JSON.stringify(text)}`);
  assert.ok(!/[\x00-\x09\x0b\x0c\x0e-\x1f\x7f]/.test(text), `${what}: a control character:\n${JSON.stringify(text)}`);
}

test("options MERIDOX.EXE does not have refused with one line, status 3; standard output redirected: /LIST, the menus refused, a /RUN logged line by line; COMSPEC that cannot start", async () => {
  const unknown = ["/h", "-?", "/HELP", "--history", "--bogus", "/RUN"];
  const commands = [...unknown.map((o) => `RUN.EXE MERIDOX.EXE ${o}`),
    "RUN.EXE MERIDOX.EXE /LIST > LIST.TXT", "RUN.EXE MERIDOX.EXE > MENUS.TXT",
    // A name with one slash that names a file at the root is no option.
    "RUN.EXE MERIDOX.EXE /DOSBOXX.BIN /RUN > LOG.TXT",
    "set COMSPEC=C:\\NOPE\\SHELL.EXE", "RUN.EXE MERIDOX.EXE"];
  const options = { ide: true, drives: { "1m": "CD.ISO" }, commands };
  await withMachine(machine(exeDosboxX, options), async (s) => {
    assert.deepEqual(await s.exitStatuses(unknown.length, 60000), unknown.map(() => 3));
    // Less the engine's own lines for its drive, at the start.
    const refusals = runOutputs(s).slice(0, unknown.length)
      .map((t) => t.replace(/^(MSCDEX installed\.|Drive [D-Z] is mounted as .*)\r\n/gm, ""));
    assert.deepEqual(refusals, [
      "MERIDOX: unknown option /h (MERIDOX /? lists them)\r\n",
      "MERIDOX: unknown option -? (MERIDOX /? lists them)\r\n",
      "MERIDOX: unknown option /HELP (MERIDOX /? lists them)\r\n",
      "MERIDOX: unknown option --history (MERIDOX /? lists them)\r\n",
      "MERIDOX: unknown option --bogus (MERIDOX /? lists them)\r\n",
      "MERIDOX: /RUN comes after the file: MERIDOX FILE /RUN\r\n",
    ]);

    const list = await redirectedOutput(s, "LIST.TXT");
    assertDosLines(list, "LIST.TXT");
    assert.equal(list, `[Primary   Master] ${drive} DOSBox-X DRIVE\r\n[Primary   Slave ] NO ATAPI DRIVE\r\n` +
      "[Secondary Master] NO ATAPI DRIVE\r\n[Secondary Slave ] NO ATAPI DRIVE\r\nFound 1 Drive(s)\r\n\r\nEXIT STATUS 0\r\n");
    assert.equal(await redirectedOutput(s, "MENUS.TXT"),
      "MERIDOX's menus need standard output on the console; FILE /RUN needs none.\r\n\r\nEXIT STATUS 3\r\n");

    // What the Linux build writes to a file, in DOS's line ends: the start-up
    // report, the drive's line as it ended, the closing line.
    const log = await redirectedOutput(s, "LOG.TXT");
    assertDosLines(log, "LOG.TXT");
    const notThere = (name) => `[00][00][00] ${name} NOT  \r\n`;
    assert.equal(log.replace(/Support \[51\]\[[0-9A-F]{2}\]/, "Support [51][..]"),
      "\r\nMERIDOX O1.00\r\nFLASH DOWNLOAD PROGRAM for ATAPI CD-RW \r\nProgram by MERIDOX Team\r\n" +
      "1999.8. TALVERO Optical Devices\r\n\r\n" + `[00][EB][14] Primary   Master OK : ${drive}\r\n` +
      notThere("Primary   Slave ") + notThere("Secondary Master") + notThere("Secondary Slave ") +
      `\r\nFound 1 Drive(s)\r\nSELECT DRIVE [Primary   Master] ${drive}\r\n` +
      `[Primary   Master] ${drive} FAIL or FLASH-ROM Not Support [51][..]\r\n` +
      "\r\nDOWNLOAD FAIL !! 1 OF 1 DRIVE(S) NOT FLASHED\r\n\r\nEXIT STATUS 2\r\n");

    // File, Dos CMD with COMSPEC naming no program: said, then the screen as it was.
    await s.waitForScreen("File Menu of MERIDOX", 60000);
    const cells = s.cells();
    await s.press(keys.F);
    await s.waitForScreen("Dos CMD");
    await s.press(keys.D);
    await s.waitForScreen("INPUT DOS COMMAND");
    await s.type("echo x");
    await s.press(keys.enter);
    await s.waitForScreen("Press AnyKey to Return DRIVEBENCH");
    assert.match(consoleText(s), /\r\nCannot start C:\\NOPE\\SHELL\.EXE \(COMSPEC\): not found\r\n/);
    await s.press(keys.space);
    await s.waitFor("the main screen back as it was", () => s.cells().every((c, i) => c === cells[i]));
    await s.press(keys.esc);
    await s.waitForScreen("Exit MERIDOX Program ?");
    await s.press(keys.enter);
    // (The engine's console events carry the redirected runs' output too: the screen tells this one.)
    await s.waitForScreen("EXIT STATUS 1");
  });
});

for (const cputype of ["8086", "286"]) {
  test(`cputype=${cputype}: one line, ERRORLEVEL 3`, async () => {
    // Without RUN.EXE, itself a program for a 386: the autoexec tells the status.
    const commands = ["MERIDOX.EXE DOSBOXX.BIN /RUN", "if errorlevel 3 if not errorlevel 4 echo ERRORLEVEL 3", "echo DONE"];
    await withMachine(machine(exeTalvero, { cputype, commands }), async (s) => {
      await s.waitFor("the autoexec's end", () => /DONE/.test(s.stdout), 60000);
      assert.equal(consoleText(s), "MERIDOX needs a 386 or later processor.\r\nERRORLEVEL 3\r\nDONE\r\n");
    });
  });
}

(async () => {
  let passed = 0;
  let failed = 0;
  // MERIDOX_DOS_CASES=REGEX runs only the cases whose names match.
  const only = process.env.MERIDOX_DOS_CASES ? new RegExp(process.env.MERIDOX_DOS_CASES) : null;
  for (const { name, body } of cases.filter((c) => !only || only.test(c.name))) {
    const start = Date.now();
    try {
      await body();
      passed++;
      console.log(`ok - ${name} (${((Date.now() - start) / 1000).toFixed(1)} s)`);
    } catch (error) {
      failed++;
      console.log(`not ok - ${name} (${((Date.now() - start) / 1000).toFixed(1)} s)`);
      console.log(String(error.stack || error).replace(/^/gm, "#   "));
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
})();
