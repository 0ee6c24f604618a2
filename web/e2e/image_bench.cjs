// The page patching the driver inside a disk image opened through a file
// handle: from the open to the written image, with the page's memory above
// the empty page's and the bytes written through the handle, in Chromium
// and in Firefox ESR. Chromium weighs the JS heap, its array buffers and
// the WebAssembly memory after a collection; Firefox gives a page no way to
// collect or weigh its heap, so there it is what the page counts it holds
// (its files' buffers and the WebAssembly memory). The handle is the test's
// own over the file as the browser has it from the disk, so that nothing of
// it is in memory unless the page reads it there.
//   node image_bench.cjs PAGE_DIR IMAGE... (the first the floor)
// Prints a line an image; exit 1 when a goal is missed: memory within
// 64 MiB of the empty page, 64 KiB written at most, each time within twice
// the first image's.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const puppeteer = require('puppeteer-core');

const [pageDir, ...images] = process.argv.slice(2);
const runs = Math.max(1, Number(process.env.KANATUNE_BENCH_RUNS || 3));

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css' };
const server = http.createServer((req, res) => {
  const asked = req.url.split('?')[0];
  const file = path.join(pageDir, asked === '/' ? 'index.html' : path.basename(asked));
  if (!fs.existsSync(file)) { res.writeHead(404); res.end(); return; }
  res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  res.end(fs.readFileSync(file));
});

async function patch(browser, firefox, url, image) {
  const page = await browser.newPage();
  const cdp = firefox ? null : await page.createCDPSession();
  page.on('pageerror', (e) => console.error('page error: ' + e.message));
  await page.evaluateOnNewDocument(() => {
    window.benchWritten = 0;
    window.benchWrites = 0;
    // Writes make a new file of pieces of the old one: nothing is copied.
    const handle = {
      kind: 'file',
      get name() { return window.benchFile.name; },
      async getFile() { return window.benchFile; },
      async requestPermission() { return 'granted'; },
      async createWritable() {
        let file = window.benchFile;
        return {
          async write(b) {
            const data = new Blob([b.data]);
            file = new File([file.slice(0, b.position), data, file.slice(b.position + data.size)], file.name,
              { lastModified: file.lastModified + 1 });
            window.benchWritten += data.size;
          },
          async truncate(size) { file = new File([file.slice(0, size)], file.name, { lastModified: file.lastModified + 1 }); },
          async close() { window.benchFile = file; window.benchWrites += 1; },
        };
      },
    };
    window.showOpenFilePicker = async () => [handle];
  });
  await page.goto(url);
  const row = (r) => page.evaluate((r) => window.kanatuneTerminal.buffer.active.getLine(r).translateToString(true), r);
  const waitFor = async (text, r) => {
    const deadline = Date.now() + 120000;
    while (!(await row(r)).includes(text)) {
      if (Date.now() > deadline) throw new Error('no "' + text + '" on row ' + r);
      await new Promise((x) => setTimeout(x, 5));
    }
  };
  const keys = async (list) => {
    for (const k of list) {
      await page.keyboard.press(k);
      await new Promise((x) => setTimeout(x, 30));
    }
  };
  const weigh = async () => {
    if (!cdp) return page.evaluate(() => window.kanatuneHeld());
    await cdp.send('HeapProfiler.collectGarbage');
    const heap = await cdp.send('Runtime.getHeapUsage');
    return heap.usedSize + (heap.backingStorageSize || 0) + await page.evaluate(() => window.kanatuneMemory());
  };
  await page.waitForFunction(() => window.kanatuneTerminal && window.kanatuneMemory &&
    window.kanatuneTerminal.buffer.active.getLine(0).translateToString(true).includes('KANATUNE Version'));
  const empty = await weigh();
  const input = await page.evaluateHandle(() => {
    const i = document.createElement('input');
    i.type = 'file';
    document.body.appendChild(i);
    return i;
  });
  await input.uploadFile(image);
  await page.evaluate((i) => { window.benchFile = i.files[0]; }, input);
  await page.click('#terminal');

  const start = Date.now();
  await page.click('#open');
  await page.waitForFunction(() => document.getElementById('opened').children.length === 1);
  await keys(['ArrowDown', 'ArrowDown', 'ArrowDown', 'Enter']);
  await waitFor('のパス名を入力してください', 21);
  await keys(['Enter']);
  await waitFor('のカスタマイズデータを読み込みました。', 21);
  await keys(['ArrowUp', 'ArrowUp', 'Enter']);
  await waitFor('【操作キーカスタマイズ】', 0);
  await keys(['ArrowRight', ...Array(7).fill('ArrowDown'), 'Enter']);
  await waitFor('操作キーを選択してください。', 21);
  await keys([...Array(4).fill('ArrowRight'), ...Array(4).fill('ArrowDown'), 'c', 'Enter']);
  await waitFor('^D', 9);
  await keys(['e']);
  await waitFor('《 初期環境設定           》', 3);
  await keys(['ArrowDown', 'ArrowDown', 'ArrowDown', 'Enter']);
  await waitFor('のパス名を入力してください', 21);
  await keys(['Enter']);
  await waitFor('を変更します。よろしいですか?', 21);
  await keys(['y']);
  await waitFor('カスタマイズデータを書き込みました。', 21);
  await page.waitForFunction(() => window.benchWrites >= 1);
  const seconds = (Date.now() - start) / 1000;
  const above = (await weigh()) - empty;
  const written = await page.evaluate(() => window.benchWritten);
  await page.close();
  return { seconds, above, written };
}

async function inBrowser(name, url) {
  const firefox = name === 'firefox';
  const browser = firefox
    ? await puppeteer.launch({ browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true })
    : await puppeteer.launch({
      executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu', '--no-first-run'],
    });
  let failed = false;
  try {
    console.log('\nthe web page in ' + name + ', a driver patched inside a disk image through a file handle (' + runs +
      ' runs; memory: ' + (firefox ? 'what the page holds' : 'the heap after a collection') + ')');
    let floor = null;
    for (const image of images) {
      const times = [];
      let above = 0, written = 0;
      for (let i = 0; i < runs; ++i) {
        const r = await patch(browser, firefox, url, image);
        times.push(r.seconds);
        above = Math.max(above, r.above);
        written = Math.max(written, r.written);
      }
      times.sort((a, b) => a - b);
      const median = times[Math.floor(times.length / 2)];
      if (floor === null) floor = median;
      const mb = (fs.statSync(image).size / 1e6).toFixed(0);
      const ratio = median / floor;
      console.log(`  ${(mb + ' MB image').padEnd(14)} ${median.toFixed(2).padStart(6)} s  ratio ${ratio.toFixed(2).padStart(5)}` +
        `  memory +${(above / 1048576).toFixed(1)} MiB  written ${written} bytes  (min ${times[0].toFixed(2)}, max ${times[times.length - 1].toFixed(2)})`);
      if (above > 64 * 1048576 || written > 65536 || ratio > 2) failed = true;
    }
  } finally {
    await browser.close();
  }
  return failed;
}

async function main() {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = 'http://127.0.0.1:' + server.address().port + '/';
  try {
    let failed = await inBrowser('chromium', url);
    if (fs.existsSync('/usr/bin/firefox-esr')) failed = (await inBrowser('firefox', url)) || failed;
    else console.log('\nthe web page in firefox: no /usr/bin/firefox-esr (scripts/install-deps web installs it)');
    if (failed) {
      console.error('benchmark failed: a patch held more than 64 MiB, wrote more than 64 KiB or took more than twice the first');
      process.exitCode = 1;
    }
  } finally {
    server.close();
  }
}

main().catch((e) => {
  console.error('benchmark failed: ' + e.message);
  process.exitCode = 1;
});
