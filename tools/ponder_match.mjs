// A UCI match with pondering, for what fastchess cannot play (it sends no "go ponder"): two
// engines, each in its own directory with the shipped book beside it, play games from the start
// position on a clock that this script keeps (the time from "go" or "ponderhit" to "bestmove"),
// and every move is checked by chess.js. An engine that pondering is on for searches the position
// after the reply it gave with "go ponder"; the reply played is a "ponderhit", any other a "stop"
// and a fresh search.
//
// Usage: (cd tools && npm ci) && node tools/ponder_match.mjs ENGINE GAMES BASE_MS INC_MS DIR A B
//   A and B: NAME:SEARCH:PONDER, e.g. on:strong:1 off:strong:0. The engines take turns at white.
// Prints a line per game and at the end one JSON line: games, A's points, losses on time, illegal
// moves, ponder hits and misses, and the results. Learning is off for both engines.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { Chess } from "chess.js";

const [exe, games = "10", baseMs = "10000", incMs = "100", dir = "/tmp/ponder-match", setupA, setupB] =
  process.argv.slice(2);
if (!exe || !setupA || !setupB) {
  console.error("usage: ponder_match.mjs ENGINE GAMES BASE_MS INC_MS DIR NAME:SEARCH:PONDER NAME:SEARCH:PONDER");
  process.exit(2);
}
const BASE = +baseMs;
const INC = +incMs;
const book = path.join(path.dirname(fs.realpathSync(new URL(import.meta.url).pathname)), "..", "data", "Lorvan.bk");

function startEngine(setup, where) {
  const [name, search, ponder] = setup.split(":");
  fs.mkdirSync(where, { recursive: true });
  fs.copyFileSync(book, path.join(where, "Lorvan.bk"));
  const p = spawn(exe, [], { cwd: where });
  const e = { name, search, ponders: ponder === "1", p, buf: "", waiters: [], pondering: null };
  p.stdout.on("data", (d) => {
    e.buf += d.toString();
    let i;
    while ((i = e.buf.indexOf("\n")) >= 0) {
      const line = e.buf.slice(0, i).trim();
      e.buf = e.buf.slice(i + 1);
      for (const w of [...e.waiters]) {
        if (w.test(line)) {
          e.waiters.splice(e.waiters.indexOf(w), 1);
          w.resolve(line);
        }
      }
    }
  });
  p.stderr.on("data", () => {});
  return e;
}
const send = (e, s) => e.p.stdin.write(s + "\n");
const waitFor = (e, prefix) =>
  new Promise((resolve) => e.waiters.push({ test: (l) => l.startsWith(prefix), resolve }));

async function init(e) {
  send(e, "uci");
  await waitFor(e, "uciok");
  send(e, `setoption name Ponder value ${e.ponders}`);
  send(e, "setoption name Learning value false");
  send(e, `setoption name Search value ${e.search}`);
  send(e, "isready");
  await waitFor(e, "readyok");
}

const stats = { games: 0, points_a: 0, time_losses: 0, illegal: 0, ponderhits: 0, pondermisses: 0, results: {} };

async function playGame(white, black, a) {
  const chess = new Chess();
  const moves = [];
  const clock = { w: BASE, b: BASE };
  for (const e of [white, black]) {
    e.pondering = null;
    send(e, "ucinewgame");
    send(e, "isready");
    await waitFor(e, "readyok");
  }
  let result = null;
  while (!result) {
    const side = chess.turn();
    const e = side === "w" ? white : black;
    const clocks = () => `wtime ${clock.w} btime ${clock.b} winc ${INC} binc ${INC}`;
    let line;
    let t0;
    if (e.pondering && e.pondering === moves[moves.length - 1]) {
      stats.ponderhits++;
      const answer = waitFor(e, "bestmove");
      t0 = Date.now();
      send(e, "ponderhit");
      line = await answer;
    } else {
      if (e.pondering) {
        stats.pondermisses++;
        const stopped = waitFor(e, "bestmove");
        send(e, "stop");
        await stopped;
      }
      const answer = waitFor(e, "bestmove");
      send(e, `position startpos moves ${moves.join(" ")}`.trim());
      t0 = Date.now();
      send(e, `go ${clocks()}`);
      line = await answer;
    }
    e.pondering = null;
    clock[side] -= Date.now() - t0;
    if (clock[side] < 0) {
      stats.time_losses++;
      result = side === "w" ? "0-1 time" : "1-0 time";
      break;
    }
    clock[side] += INC;
    const parts = line.split(/\s+/);
    const m = parts[1];
    let ok = null;
    try {
      ok = chess.move({ from: m.slice(0, 2), to: m.slice(2, 4), promotion: m[4] });
    } catch {
      ok = null;
    }
    if (!ok) {
      stats.illegal++;
      result = side === "w" ? "0-1 illegal" : "1-0 illegal";
      break;
    }
    moves.push(m);
    if (chess.isGameOver() || moves.length >= 400) {
      result = chess.isCheckmate() ? (side === "w" ? "1-0" : "0-1") : "1/2-1/2";
      break;
    }
    if (e.ponders && parts[2] === "ponder" && parts[3]) {
      e.pondering = parts[3];
      send(e, `position startpos moves ${moves.join(" ")} ${parts[3]}`);
      send(e, `go ponder ${clocks()}`);
    }
  }
  for (const e of [white, black]) {
    if (e.pondering) {
      const stopped = waitFor(e, "bestmove");
      send(e, "stop");
      await stopped;
      e.pondering = null;
    }
  }
  stats.games++;
  stats.results[result] = (stats.results[result] || 0) + 1;
  const white_points = result.startsWith("1-0") ? 1 : result.startsWith("0-1") ? 0 : 0.5;
  stats.points_a += white === a ? white_points : 1 - white_points;
  console.log(`game ${stats.games}: ${white.name}-${black.name} ${result} after ${moves.length} plies`);
}

const a = startEngine(setupA, path.join(dir, "a"));
const b = startEngine(setupB, path.join(dir, "b"));
await init(a);
await init(b);
for (let g = 0; g < +games; g++) await (g % 2 ? playGame(b, a, a) : playGame(a, b, a));
console.log(JSON.stringify(stats));
send(a, "quit");
send(b, "quit");
