// Builds the engine's text opening book data/Lorvan.bk from a public ECO classification file.
//
// Source: the ECO file of the Scid chess database (Debian package scid-data, GPL-2.0,
// /usr/share/scid/data/scid.eco). Each of its entries names an opening and gives its moves in
// standard algebraic notation. Every entry of 8 plies or more that opens with 1.e4, 1.d4, 1.c4
// or 1.Nf3 is replayed with chess.js, cut to 16 plies and written as coordinate moves (e2e4,
// e1g1 for castling, e7e8q for promotions); lines that are the beginning of another kept line
// are dropped, since they add no position. Every written line is replayed once more from its
// coordinate text before the file is written.
//
// Usage: node tools/make_book.mjs [eco-file] [output]
//   defaults: /usr/share/scid/data/scid.eco and data/Lorvan.bk beside this tools/ folder.
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { Chess } from "chess.js";

const MIN_PLIES = 8;
const MAX_PLIES = 16;
// Main-line openings only: the book move at the root is chosen at random among these.
const FIRST_MOVES = new Set(["e2e4", "d2d4", "c2c4", "g1f3"]);

const here = dirname(fileURLToPath(import.meta.url));
const ecoPath = process.argv[2] ?? "/usr/share/scid/data/scid.eco";
const outPath = process.argv[3] ?? join(here, "..", "data", "Lorvan.bk");

function fail(message) {
  console.error(`make_book: ${message}`);
  process.exit(1);
}

let ecoText;
try {
  ecoText = readFileSync(ecoPath, "latin1");
} catch (err) {
  fail(`cannot read ${ecoPath} (apt-get install scid-data): ${err.message}`);
}

// Entries: CODE "Name" moves... * ; an entry may run over several lines, "#" starts a comment line.
const body = ecoText
  .split("\n")
  .filter((line) => !line.trimStart().startsWith("#"))
  .join("\n");
// Only the ECO code and the moves are taken; the names are not.
const entryPattern = /([A-E]\d\d[a-z]?\d?)\s+"[^"]*"\s+([^*]*)\*/g;

// Replays SAN moves and returns the coordinate plies, or null when a move is not legal.
function sanToCoordinates(sanMoves) {
  const game = new Chess();
  const plies = [];
  for (const san of sanMoves) {
    let move;
    try {
      move = game.move(san);
    } catch {
      return null;
    }
    if (!move) return null;
    plies.push(move.from + move.to + (move.promotion ?? ""));
  }
  return plies;
}

// Replays coordinate plies; true when every one is legal in turn.
function coordinatesReplay(plies) {
  const game = new Chess();
  for (const ply of plies) {
    try {
      const move = game.move({ from: ply.slice(0, 2), to: ply.slice(2, 4), promotion: ply[4] });
      if (!move) return false;
    } catch {
      return false;
    }
  }
  return true;
}

const lines = [];  // { eco, plies }
let entries = 0;
let refused = 0;
for (const match of body.matchAll(entryPattern)) {
  entries++;
  const sanMoves = match[2]
    .split(/\s+/)
    .map((token) => token.replace(/^\d+\.+/, ""))
    .filter((token) => token.length > 0);
  if (sanMoves.length < MIN_PLIES) continue;
  const plies = sanToCoordinates(sanMoves.slice(0, MAX_PLIES));
  if (plies === null) {
    refused++;
    continue;
  }
  if (!FIRST_MOVES.has(plies[0])) continue;
  lines.push({ eco: match[1], plies });
}
if (entries === 0) fail(`no entries found in ${ecoPath}`);

// Keep the first entry of each distinct line, then drop lines that begin another line.
const seen = new Set();
const distinct = lines.filter((line) => {
  const text = line.plies.join(" ");
  if (seen.has(text)) return false;
  seen.add(text);
  return true;
});
const prefixes = new Set();
for (const line of distinct) {
  for (let n = 1; n < line.plies.length; n++) prefixes.add(line.plies.slice(0, n).join(" "));
}
const kept = distinct.filter((line) => !prefixes.has(line.plies.join(" ")));

for (const line of kept) {
  if (!coordinatesReplay(line.plies)) fail(`line does not replay: ${line.plies.join(" ")}`);
}

const out = [
  "# Velmora opening book: one opening per line, coordinate moves from the initial position.",
  "# Lines starting with '#' are comments. Moves may be separated by spaces, commas or semicolons.",
  "# Opening lines (moves only, with their ECO codes) converted by tools/make_book.mjs from the",
  "# ECO classification file of the Scid chess database",
  "# (Debian package scid-data, GNU GPL version 2; scid.eco, Copyright (C) 1999-2003 Shane Hudson).",
  `# ${kept.length} lines of ${MIN_PLIES} to ${MAX_PLIES} plies.`,
];
for (const line of kept) {
  out.push(`# ${line.eco}`);
  out.push(line.plies.join(" "));
}
writeFileSync(outPath, out.join("\n") + "\n");
console.log(
  `make_book: ${entries} entries, ${refused} refused as illegal, ${lines.length} main lines of ` +
    `${MIN_PLIES}+ plies, ${kept.length} lines written to ${outPath}`,
);
