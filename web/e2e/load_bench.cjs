// How long the page takes from its load to the title screen, beside its
// floor: a page that loads xterm.js alone and writes one line with it, in
// the same browser in the same run, both over 20 Mbit/s with gzip and no
// cache. The ratio is to stay within 2.
//   node load_bench.cjs PAGE_DIR [RUNS]
'use strict';
const fs = require('fs');
const http = require('http');
const zlib = require('zlib');
const path = require('path');
const puppeteer = require('puppeteer-core');

const pageDir = process.argv[2];
const runs = Math.max(1, Number(process.env.KANATUNE_BENCH_RUNS || process.argv[3] || 9));

const floorPage = `<!doctype html><meta charset="utf-8"><link rel="stylesheet" href="xterm.css">
<div id="t"></div><script src="xterm.js"></script><script>
const term = new Terminal({ cols: 80, rows: 25 });
term.open(document.getElementById('t'));
term.write('KANATUNE Version 01.01');
window.kanatuneTerminal = term;
</script>`;

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css' };
const server = http.createServer((req, res) => {
  const name = req.url.split('?')[0];
  if (name === '/floor.html') {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(floorPage);
    return;
  }
  const file = path.join(pageDir, name === '/' ? 'index.html' : path.basename(name));
  if (!fs.existsSync(file)) { res.writeHead(404); res.end(); return; }
  const type = types[path.extname(file)] || 'application/octet-stream';
  if (/\bgzip\b/.test(req.headers['accept-encoding'] || '')) {
    res.writeHead(200, { 'Content-Type': type, 'Content-Encoding': 'gzip' });
    res.end(zipped(file));
  } else {
    res.writeHead(200, { 'Content-Type': type });
    res.end(fs.readFileSync(file));
  }
});
const gzipCache = new Map();
function zipped(file) {
  if (!gzipCache.has(file)) gzipCache.set(file, zlib.gzipSync(fs.readFileSync(file), { level: 9 }));
  return gzipCache.get(file);
}

function spread(samples) {
  const s = [...samples].sort((a, b) => a - b);
  return { median: s[Math.floor(s.length / 2)], min: s[0], max: s[s.length - 1] };
}

// Milliseconds from the start of the navigation to the title in xterm.js's buffer.
async function loadTime(browser, url) {
  const page = await browser.newPage();
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  await cdp.send('Network.emulateNetworkConditions',
    { offline: false, latency: 0, downloadThroughput: 20e6 / 8, uploadThroughput: 20e6 / 8 });
  await page.goto(url, { waitUntil: 'domcontentloaded' });
  await page.waitForFunction(() => window.kanatuneTerminal &&
    window.kanatuneTerminal.buffer.active.getLine(0).translateToString(true).includes('KANATUNE Version 01.01'),
    { polling: 'raf', timeout: 30000 });
  const ms = await page.evaluate(() => performance.now());
  await page.close();
  return ms;
}

async function main() {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = 'http://127.0.0.1:' + server.address().port;
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu', '--no-first-run'],
  });
  try {
    await loadTime(browser, base + '/');  // the first load fills the caches for both
    await loadTime(browser, base + '/floor.html');
    const figure = [];
    const floor = [];
    for (let i = 0; i < runs; ++i) {
      figure.push(await loadTime(browser, base + '/'));
      floor.push(await loadTime(browser, base + '/floor.html'));
    }
    const f = spread(figure);
    const g = spread(floor);
    const ratio = f.median / g.median;
    console.log('\nthe web page, from load to the title screen at 20 Mbit/s with gzip (' + runs + ' runs)');
    console.log(`  ${'load to the title screen'.padEnd(38)} ${f.median.toFixed(1).padStart(9)} ms               (min ${f.min.toFixed(1)}, max ${f.max.toFixed(1)})`);
    console.log(`  ${'floor: xterm.js alone, one line'.padEnd(38)} ${g.median.toFixed(1).padStart(9)} ms  ratio ${ratio.toFixed(2).padStart(6)}  (min ${g.min.toFixed(1)}, max ${g.max.toFixed(1)})`);
    const goal = 'load to the title / xterm.js alone';
    console.log(`  goal: ${goal.padEnd(44)} ${ratio.toFixed(2).padStart(6)} <= 2.00  ${ratio <= 2 ? 'met' : 'NOT met'}`);
    const size = fs.readdirSync(pageDir).reduce((n, name) => n + fs.statSync(path.join(pageDir, name)).size, 0);
    console.log(`  the page's files: ${size} bytes (1.5 MB at most)`);
    if (ratio > 2) {
      console.error('benchmark failed: the page takes more than twice its floor to the title screen');
      process.exitCode = 1;
    }
  } finally {
    await browser.close();
    server.close();
  }
}

main().catch((e) => {
  console.error('benchmark failed: ' + e.message);
  process.exitCode = 1;
});
