// Feeds a corpus to a headless xterm.js terminal (1,000-line scrollback) in
// 64 KiB writes, timed to the last write's callback, and prints MB/s.
// usage: node xterm_driver.mjs FILE COLS ROWS [REPEAT]
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const { Terminal } = require('@xterm/headless');

const [file, cols, rows, repeat = '1'] = process.argv.slice(2);
const data = new Uint8Array(readFileSync(file));
const WRITE_SIZE = 65536;

function once() {
  return new Promise((resolve) => {
    const term = new Terminal({ cols: +cols, rows: +rows, scrollback: 1000, allowProposedApi: true });
    const t0 = process.hrtime.bigint();
    for (let off = 0; off < data.length; off += WRITE_SIZE) {
      const chunk = data.subarray(off, Math.min(off + WRITE_SIZE, data.length));
      const last = off + WRITE_SIZE >= data.length;
      term.write(chunk, last ? () => {
        const secs = Number(process.hrtime.bigint() - t0) / 1e9;
        term.dispose();
        resolve(data.length / secs / 1e6);
      } : undefined);
    }
  });
}

let best = 0;
for (let i = 0; i < +repeat; i++) best = Math.max(best, await once());
console.log(best.toFixed(2));
