// Independent perft counts for the position tests, from the npm package chess.js.
//
// The engine generates promotions to queen and knight only, so the counts here keep only those
// two promotion pieces; everything else is chess.js's own legal move generation. The numbers
// printed are the ones held by tests/position/perft_test.cpp.
//
// Usage: (cd tools && npm install) && node tools/perft_reference.mjs [name]
//   prints one line per position and depth: <name> <depth> <count>
import { Chess } from "chess.js";

// name, position text (the engine reads the first four fields), deepest depth.
const POSITIONS = [
  ["start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 5],
  ["kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 4],
  // En passant with the target from the text, and captures that would expose the king.
  ["cpw_position3", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 5],
  ["ep_from_text", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6", 4],
  ["ep_black", "rnbqkbnr/ppppp1pp/8/8/3PPp2/8/PPP2PPP/RNBQKBNR b KQkq e3", 4],
  ["ep_rank_pin", "8/8/8/K2pP2q/8/8/8/7k w - d6", 5],
  // Castling through and out of attacked squares: f1 seen by the bishop, b1 by the knight.
  ["castle_f1_attacked", "4k3/8/b7/8/8/n7/8/R3K2R w KQ -", 4],
  ["castle_both_sides", "r3k2r/8/8/8/3pPp2/8/8/R3K2R b KQkq e3", 4],
  ["castle_rook_capture", "r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq -", 4],
  // Promotions, quiet and capturing, for both sides.
  ["promotions", "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - -", 4],
  ["promotions_mixed", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -", 4],
  ["promotion_check", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -", 4],
];

// chess.js's own perft walks its internal pseudo-legal generator and keeps the moves that do not
// leave the mover's king attacked; this is the same walk with rook and bishop promotions left
// out. (The public verbose move list writes each move's notation, check and mate marks
// included, which makes it far too slow for trees of millions of nodes; it is used only when a
// version of chess.js lacks the internal walk.)
function perftInternal(chess, depth) {
  const moves = chess._moves({ legal: false });
  const color = chess._turn;
  let nodes = 0;
  for (const m of moves) {
    if (m.promotion && m.promotion !== "q" && m.promotion !== "n") continue;
    chess._makeMove(m);
    if (!chess._isKingAttacked(color)) nodes += depth > 1 ? perftInternal(chess, depth - 1) : 1;
    chess._undoMove();
  }
  return nodes;
}

function perftPublic(chess, depth) {
  const moves = chess.moves({ verbose: true }).filter((m) => !m.promotion || m.promotion === "q" || m.promotion === "n");
  if (depth === 1) return moves.length;
  let nodes = 0;
  for (const m of moves) {
    chess.move(m);
    nodes += perftPublic(chess, depth - 1);
    chess.undo();
  }
  return nodes;
}

function perft(chess, depth) {
  const internal = typeof chess._moves === "function" && typeof chess._makeMove === "function" &&
    typeof chess._undoMove === "function" && typeof chess._isKingAttacked === "function";
  return internal ? perftInternal(chess, depth) : perftPublic(chess, depth);
}

const only = process.argv[2];
for (const [name, text, maxDepth] of POSITIONS) {
  if (only && only !== name) continue;
  const chess = new Chess(`${text} 0 1`);
  for (let depth = 1; depth <= maxDepth; depth++) {
    console.log(`${name} ${depth} ${perft(chess, depth)}`);
  }
}
