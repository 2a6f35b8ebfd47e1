// How well each engine of a match judged its own positions: the score it gave with each move
// (XBoard's PGN comments, "{+0.35/18 2.4}") against Stockfish's score of the position after that
// move, both from the moving side's view.
//
// An engine whose own scores run well above Stockfish's chose its moves by a judgement that
// overrates them: the search finds the lines its evaluation likes best, and where the
// evaluation errs those are the lines it overrates. A mean near zero is a judgement that holds.
//
// Usage: (cd tools && npm ci) && node tools/judge_games.mjs [--ms N] [--from PLY] [--to PLY]
//          [--stockfish PATH] FILE.pgn ...
//   --ms N: Stockfish's time per position (default 100 ms, one thread); --from/--to: the plies
//   counted (default 16 to 100, past the opening lines and before the bare endings).
// Prints a line per game (who played white, the result, each engine's mean own-minus-Stockfish
// in centipawns) and a line per engine over all games: moves counted, the mean difference and the
// mean absolute difference, and the mean depth the engine gave. Scores beyond 20 pawns or mates
// are left out.
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";

import { Chess } from "chess.js";

const args = process.argv.slice(2);
let ms = 100;
let fromPly = 16;
let toPly = 100;
let stockfish = "/usr/games/stockfish";
const files = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === "--ms") ms = Number(args[++i]);
  else if (args[i] === "--from") fromPly = Number(args[++i]);
  else if (args[i] === "--to") toPly = Number(args[++i]);
  else if (args[i] === "--stockfish") stockfish = args[++i];
  else files.push(args[i]);
}
if (files.length === 0 || !(ms > 0)) {
  console.error("usage: node tools/judge_games.mjs [--ms N] [--from PLY] [--to PLY] FILE.pgn ...");
  process.exit(2);
}

const LIMIT_CP = 2000;

// Splits a PGN text into games: the tags and the move text of each.
function games(text) {
  const found = [];
  for (const chunk of text.split(/\n(?=\[Event )/)) {
    if (!chunk.includes("[Event ")) continue;
    const tags = {};
    for (const m of chunk.matchAll(/^\[(\w+) "([^"]*)"\]/gm)) tags[m[1]] = m[2];
    found.push({ tags, moves: chunk.replace(/^\[[^\]]*\]\s*$/gm, "") });
  }
  return found;
}

// The moves of a game with the position after each and the mover's own score, when given.
function plies(game) {
  const board = new Chess();
  if (game.tags.FEN) board.load(game.tags.FEN);
  const out = [];
  for (const token of game.moves.match(/\{[^}]*\}|[^\s{}]+/g) || []) {
    if (token.startsWith("{")) {
      const m = token.match(/^\{([+-]?\d+(?:\.\d+)?)\/(\d+)/);
      if (m && out.length) {
        out[out.length - 1].own = Math.round(Number(m[1]) * 100);
        out[out.length - 1].depth = Number(m[2]);
      }
      continue;
    }
    const san = token.replace(/^\d+\.+/, "");
    if (!san || /^(1-0|0-1|1\/2-1\/2|\*)$/.test(san)) continue;
    let move = null;
    try {
      move = board.move(san);
    } catch {
      break;
    }
    out.push({ white: move.color === "w", fen: board.fen(), own: null, depth: 0 });
  }
  return out;
}

// Stockfish's score of each position, from the side that just moved.
function judge(positions) {
  let script = "uci\nsetoption name Threads value 1\nisready\n";
  for (const fen of positions) script += `position fen ${fen}\ngo movetime ${ms}\n`;
  script += "quit\n";
  const run = spawnSync(stockfish, [], { input: script, maxBuffer: 1 << 28 });
  if (run.error) {
    console.error(`cannot run ${stockfish}: ${run.error.message}`);
    process.exit(1);
  }
  const scores = [];
  let last = null;
  for (const line of run.stdout.toString().split("\n")) {
    const m = line.match(/^info depth .* score (cp|mate) (-?\d+)/);
    if (m) last = m[1] === "cp" ? -Number(m[2]) : null;  // the side to move is the other one
    if (line.startsWith("bestmove")) {
      scores.push(last);
      last = null;
    }
  }
  return scores;
}

const totals = {};
const mean = (list) => (list.length ? list.reduce((a, b) => a + b, 0) / list.length : NaN);
for (const file of files) {
  for (const game of games(readFileSync(file, "utf8"))) {
    const moves = plies(game);
    const counted = moves.filter((p, i) => i >= fromPly && i <= toPly && p.own !== null);
    const scores = judge(counted.map((p) => p.fen));
    const diffs = { [game.tags.White]: [], [game.tags.Black]: [] };
    const depths = { [game.tags.White]: [], [game.tags.Black]: [] };
    counted.forEach((p, k) => {
      const sf = scores[k];
      if (sf === null || sf === undefined || Math.abs(sf) >= LIMIT_CP) return;
      if (Math.abs(p.own) >= LIMIT_CP) return;
      diffs[p.white ? game.tags.White : game.tags.Black].push(p.own - sf);
      depths[p.white ? game.tags.White : game.tags.Black].push(p.depth);
    });
    const parts = [];
    for (const [name, list] of Object.entries(diffs)) {
      const t = (totals[name] ||= { diffs: [], depths: [] });
      t.diffs.push(...list);
      t.depths.push(...depths[name]);
      parts.push(`${name} ${list.length ? Math.round(mean(list)) : "-"}`);
    }
    console.log(`${game.tags.White} - ${game.tags.Black} ${game.tags.Result}: ${parts.join(", ")}`);
  }
}
for (const [name, t] of Object.entries(totals)) {
  const abs = t.diffs.map(Math.abs);
  console.log(
    `${name}: ${t.diffs.length} moves, own minus stockfish mean ${Math.round(mean(t.diffs))} cp, ` +
      `mean absolute ${Math.round(mean(abs))} cp, mean depth ${mean(t.depths).toFixed(1)}`,
  );
}
