// Long-run harness for the engine: many games through pipes, checked move by move by chess.js,
// with the learned book checked by book_check after every game.
//
//   node tools/soak.mjs games  [options]   engines play themselves, each job in its own directory
//   node tools/soak.mjs shared [options]   two engines at a time play in one directory and save
//                                          their learned books into the same file
//   node tools/soak.mjs kill   [options]   engines are killed with SIGKILL at random moments, many
//                                          of them during the save on "quit"; the book on disk
//                                          must then be the old file or a complete new one
// Options: --games N (games or kills, default 100), --jobs J (default 4), --plies P (longest
// game, default 40), --build DIR (holds velmora, book_check and make_learned_book; default
// build), --work DIR (scratch directories; default a new one under /tmp), --seed S,
// --kill-nodes N (size of the learned book the kill mode starts from, default 100000).
//
// Every game sends "new", "st 1" and then "go" for each ply, so the engine plays both sides at
// the smallest budget. A game fails when the engine's move is illegal, it does not answer within
// 60 s, it writes anything to standard error, or it does not exit with status 0 after "quit".
import { Chess } from 'chess.js';
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const args = process.argv.slice(2);
const mode = args[0];
function option(name, fallback) {
  const i = args.indexOf('--' + name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
}
if (!['games', 'shared', 'kill'].includes(mode)) {
  console.error('usage: node tools/soak.mjs games|shared|kill [--games N] [--jobs J] [--plies P] ' +
    '[--build DIR] [--work DIR] [--seed S] [--kill-nodes N]');
  process.exit(2);
}
const total = Number(option('games', 100));
const jobs = Number(option('jobs', 4));
const maxPlies = Number(option('plies', 40));
const build = path.resolve(option('build', 'build'));
const work = path.resolve(option('work', fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-soak-'))));
fs.mkdirSync(work, { recursive: true });
const killNodes = Number(option('kill-nodes', 100000));
const sourceDir = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const BOOK = 'learnch_p_100.dat';

// A small seeded generator, so that a run can be repeated (the engine's own choices still vary).
let seed = Number(option('seed', Date.now() % 1000000007)) >>> 0 || 1;
function random() {
  seed ^= seed << 13; seed >>>= 0;
  seed ^= seed >>> 17;
  seed ^= seed << 5; seed >>>= 0;
  return seed / 4294967296;
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// One engine process with line-wise access to its standard output.
class Engine {
  constructor(dir) {
    // Started through a link in the directory, so that the engine keeps its files there.
    this.child = spawn(path.join(dir, 'velmora'), [], { cwd: dir, stdio: ['pipe', 'pipe', 'pipe'] });
    this.lines = [];
    this.pending = '';
    this.stderr = '';
    this.waiter = null;
    this.child.stdout.setEncoding('latin1');
    this.child.stderr.setEncoding('latin1');
    this.child.stdout.on('data', (chunk) => {
      this.pending += chunk;
      let cut;
      while ((cut = this.pending.indexOf('\n')) >= 0) {
        this.lines.push(this.pending.slice(0, cut));
        this.pending = this.pending.slice(cut + 1);
      }
      this.wake();
    });
    this.child.stderr.on('data', (chunk) => { this.stderr += chunk; });
    this.child.stdin.on('error', () => {});  // a killed engine closes its end
    this.exited = new Promise((resolve) => {
      this.child.on('exit', (code, signal) => { this.status = { code, signal }; this.wake(); resolve(this.status); });
    });
  }
  wake() { if (this.waiter) { const w = this.waiter; this.waiter = null; w(); } }
  send(text) { if (!this.status) this.child.stdin.write(text); }
  // The next output line matching re, or null after timeoutMs or when the engine is gone.
  async expect(re, timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      while (this.lines.length) {
        const line = this.lines.shift();
        if (re.test(line)) return line;
      }
      if (this.status || Date.now() > deadline) return null;
      await Promise.race([new Promise((resolve) => { this.waiter = resolve; }), sleep(Math.max(1, deadline - Date.now()))]);
    }
  }
  async finish(timeoutMs) {
    const timer = sleep(timeoutMs).then(() => null);
    const status = await Promise.race([this.exited, timer]);
    if (!status) { this.child.kill('SIGKILL'); await this.exited; return { code: null, signal: 'timeout' }; }
    return status;
  }
}

function prepareDir(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const link = path.join(dir, 'velmora');
  if (!fs.existsSync(link)) fs.symlinkSync(path.join(build, 'velmora'), link);
  fs.copyFileSync(path.join(sourceDir, 'data', 'Lorvan.bk'), path.join(dir, 'Lorvan.bk'));
}

// book_check on a directory's learned book: { ok, nodes, text }.
function checkBook(dir) {
  const r = spawnSync(path.join(build, 'book_check'), [path.join(dir, BOOK)], { encoding: 'latin1' });
  const m = /nodes (\d+)/.exec(r.stdout || '');
  return { ok: r.status === 0, status: r.status, nodes: m ? Number(m[1]) : -1, text: (r.stdout || '').trim() };
}

const failures = [];
function fail(what) {
  failures.push(what);
  console.log('FAIL ' + what);
}

// One self-play game; returns { plies, illegal, ok }. With holdQuit the caller sends "quit".
async function playGame(engine, label, { holdQuit = false } = {}) {
  const chess = new Chess();
  engine.send('new\nst 1\n');
  let plies = 0;
  while (plies < maxPlies && !chess.isGameOver()) {
    engine.send('go\n');
    const line = await engine.expect(/^move /, 60000);
    if (!line) { fail(`${label}: no move at ply ${plies} (${engine.status ? 'engine gone ' + JSON.stringify(engine.status) : 'timeout'})`); return { plies, ok: false }; }
    const m = /^move ([a-h][1-8])([a-h][1-8])([nbrq]?)/.exec(line);
    let played = null;
    if (m) {
      try { played = chess.move({ from: m[1], to: m[2], promotion: m[3] || undefined }); } catch { played = null; }
    }
    if (!played) { fail(`${label}: illegal move "${line}" after ${chess.fen()}`); return { plies, ok: false, illegal: 1 }; }
    plies++;
  }
  if (!holdQuit) engine.send('quit\n');
  return { plies, ok: true };
}

async function endGame(engine, label) {
  const status = await engine.finish(60000);
  let ok = true;
  if (status.code !== 0) { fail(`${label}: exit ${JSON.stringify(status)}`); ok = false; }
  if (engine.stderr.length) { fail(`${label}: standard error: ${engine.stderr.slice(0, 500)}`); ok = false; }
  return ok;
}

const stats = { games: 0, plies: 0, illegal: 0, crashes: 0, bookChecks: 0, badBooks: 0, grew: 0, shrank: 0 };

function afterGame(dir, label, before) {
  const book = checkBook(dir);
  stats.bookChecks++;
  if (!book.ok) { stats.badBooks++; fail(`${label}: learned book does not load cleanly: ${book.text} (status ${book.status})`); return before; }
  if (book.nodes < before) { stats.shrank++; fail(`${label}: learned book shrank from ${before} to ${book.nodes} nodes`); }
  if (book.nodes > before) stats.grew++;
  return book.nodes;
}

async function gamesWorker(w, count) {
  const dir = path.join(work, `games-${w}`);
  prepareDir(dir);
  let nodes = 0;
  for (let g = 0; g < count; g++) {
    const label = `games job ${w} game ${g + 1}`;
    const engine = new Engine(dir);
    const game = await playGame(engine, label);
    const exitOk = await endGame(engine, label);
    if (!exitOk) stats.crashes++;
    if (game.illegal) stats.illegal++;
    stats.games++;
    stats.plies += game.plies;
    nodes = afterGame(dir, label, nodes);
    if (stats.games % 50 === 0) console.log(`${stats.games} games played, ${failures.length} failures so far`);
  }
  return nodes;
}

async function sharedWorker(w, count) {
  const dir = path.join(work, `shared-${w}`);
  prepareDir(dir);
  let nodes = 0;
  for (let g = 0; g < count; g += 2) {
    const label = `shared job ${w} games ${g + 1}-${g + 2}`;
    const a = new Engine(dir);
    const b = new Engine(dir);
    // Every other round both engines are told to quit at the same moment, so that their saves
    // overlap; otherwise each quits when its own game is over.
    const together = (g / 2) % 2 === 0;
    const games = await Promise.all([playGame(a, label + ' (a)', { holdQuit: together }), playGame(b, label + ' (b)', { holdQuit: together })]);
    if (together) { a.send('quit\n'); b.send('quit\n'); }
    const exits = await Promise.all([endGame(a, label + ' (a)'), endGame(b, label + ' (b)')]);
    for (const ok of exits) if (!ok) stats.crashes++;
    for (const game of games) { stats.games++; stats.plies += game.plies; if (game.illegal) stats.illegal++; }
    nodes = afterGame(dir, label, nodes);
  }
  return nodes;
}

function sha(file) {
  try { return createHash('sha256').update(fs.readFileSync(file)).digest('hex'); } catch { return 'missing'; }
}

// A few random legal opening moves for a kill trial, so that the searches meet new positions.
function randomOpening() {
  const chess = new Chess();
  const n = 2 + Math.floor(random() * 7);
  const moves = [];
  for (let i = 0; i < n && !chess.isGameOver(); i++) {
    const legal = chess.moves({ verbose: true });
    const m = legal[Math.floor(random() * legal.length)];
    chess.move(m);
    moves.push(m.from + m.to + (m.promotion || ''));
  }
  return moves;
}

const killStats = { kills: 0, duringSave: 0, afterExit: 0, old: 0, fresh: 0, damaged: 0, leftovers: 0 };

// Time from "quit" to exit with the starting book, the window the save falls in.
async function calibrateSave(dir) {
  const times = [];
  for (let i = 0; i < 3; i++) {
    const engine = new Engine(dir);
    await engine.expect(/^feature done=1/, 60000);
    const start = Date.now();
    engine.send('quit\n');
    await engine.finish(60000);
    times.push(Date.now() - start);
  }
  times.sort((x, y) => x - y);
  return Math.max(5, times[1]);
}

async function killWorker(w, count, baseBook) {
  const dir = path.join(work, `kill-${w}`);
  prepareDir(dir);
  const book = path.join(dir, BOOK);
  fs.copyFileSync(baseBook, book);
  const saveMs = await calibrateSave(dir);
  console.log(`kill job ${w}: quit-to-exit takes about ${saveMs} ms with the starting book`);
  let before = checkBook(dir);
  if (!before.ok) { fail(`kill job ${w}: starting book does not load`); return; }
  for (let k = 0; k < count; k++) {
    const label = `kill job ${w} trial ${k + 1}`;
    const oldSha = sha(book);
    const engine = new Engine(dir);
    const atQuit = random() < 0.7;
    if (atQuit) {
      // Play a few moves and search once, so that the new book differs from the old, then quit
      // and kill somewhere inside the save.
      await engine.expect(/^feature done=1/, 60000);
      engine.send('new\nst 1\nforce\n' + randomOpening().join('\n') + '\ngo\n');
      await engine.expect(/^move /, 60000);
      engine.send('quit\n');
      await sleep(random() * saveMs * 1.2);
    } else {
      // Anywhere in the run: start-up, loading, the search.
      engine.send('new\nst 1\nforce\n' + randomOpening().join('\n') + '\ngo\n');
      await sleep(random() * 1500);
    }
    const finishedFirst = !!engine.status;
    engine.child.kill('SIGKILL');
    const status = await engine.exited;
    killStats.kills++;
    if (finishedFirst && status.code === 0) killStats.afterExit++;
    if (finishedFirst && status.code !== 0) fail(`${label}: engine failed before the kill: ${JSON.stringify(status)}`);
    if (engine.stderr.length) fail(`${label}: standard error: ${engine.stderr.slice(0, 300)}`);

    // Leftover temporary files mark a kill inside the save; they are cleared for the next trial.
    const leftovers = fs.readdirSync(dir).filter((f) => f.startsWith(BOOK + '.') && f.endsWith('.tmp'));
    if (leftovers.length) killStats.duringSave++;
    killStats.leftovers += leftovers.length;
    for (const f of leftovers) fs.unlinkSync(path.join(dir, f));

    if (sha(book) === oldSha) {
      killStats.old++;
    } else {
      const now = checkBook(dir);
      if (now.ok && now.nodes >= before.nodes) {
        killStats.fresh++;
        before = now;
      } else {
        killStats.damaged++;
        const keep = path.join(work, `damaged-${w}-${k + 1}.dat`);
        fs.copyFileSync(book, keep);
        fail(`${label}: learned book damaged after the kill (${now.text}, status ${now.status}); kept as ${keep}`);
        fs.copyFileSync(baseBook, book);
        before = checkBook(dir);
      }
    }
  }
}

async function main() {
  const started = Date.now();
  console.log(`soak ${mode}: ${total} ${mode === 'kill' ? 'kills' : 'games'}, ${jobs} jobs, up to ${maxPlies} plies, work in ${work}`);
  const share = (w) => Math.floor(total / jobs) + (w < total % jobs ? 1 : 0);
  const workers = [];
  if (mode === 'kill') {
    const baseBook = path.join(work, 'kill-base.dat');
    const r = spawnSync(path.join(build, 'make_learned_book'), ['make', baseBook, String(killNodes)], { encoding: 'latin1' });
    if (r.status !== 0 || !fs.existsSync(baseBook)) { console.error('make_learned_book failed: ' + r.stderr); process.exit(1); }
    for (let w = 0; w < jobs; w++) workers.push(killWorker(w, share(w), baseBook));
  } else {
    for (let w = 0; w < jobs; w++) {
      const n = mode === 'shared' ? 2 * Math.ceil(share(w) / 2) : share(w);
      workers.push(mode === 'games' ? gamesWorker(w, n) : sharedWorker(w, n));
    }
  }
  const finalNodes = await Promise.all(workers);
  const seconds = ((Date.now() - started) / 1000).toFixed(0);
  if (mode === 'kill') {
    console.log(`kill: ${killStats.kills} SIGKILLs (${killStats.duringSave} inside a save, leaving ${killStats.leftovers} temporary files; ` +
      `${killStats.afterExit} after a clean exit); book afterwards: ${killStats.old} old, ${killStats.fresh} new complete, ` +
      `${killStats.damaged} damaged; ${seconds} s`);
  } else {
    console.log(`${mode}: ${stats.games} games, ${stats.plies} plies, ${stats.illegal} illegal moves, ${stats.crashes} bad exits, ` +
      `${stats.bookChecks} book checks (${stats.badBooks} failed, ${stats.grew} grew, ${stats.shrank} shrank), ` +
      `final books ${finalNodes.join(' ')} nodes; ${seconds} s`);
  }
  console.log(failures.length ? `soak ${mode}: ${failures.length} failures` : `soak ${mode}: no failures`);
  process.exit(failures.length ? 1 : 0);
}

main();
