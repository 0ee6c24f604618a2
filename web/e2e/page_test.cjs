// The page in headless Chromium or Firefox ESR, driven as a user would: a
// synthetic driver and a data file opened, the driver read through the
// menu, a key changed in the picker, the driver, a new data file and the
// opened one written, and a write that fails; files through handles of the
// test's own (the image in pieces), a data file written outside the page's
// folder, an image name longer than the prompt, twenty opens weighed, a
// reload with a change not written, every glyph of the key screen and the
// picker in its cells, the window sizes, a click on the menu, a damaged image, and the
// one-file page opened from disk. What the page hands back lands in
// OUT/downloads; the screens in OUT as pictures and text.
//   node page_test.cjs PAGE_DIR DRIVER DATA_FILE OUT IMAGE LONG_NAMED_IMAGE DIST_FILE DAMAGED_IMAGE
// Exit 0 when every step saw what it waited for; the bytes are compared by
// the caller (web/page_e2e_test.cc).
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const puppeteer = require('puppeteer-core');

const [pageDir, driverPath, dataPath, outDir, imagePath, longImagePath, distFile, damagedPath] = process.argv.slice(2);
// KANATUNE_PAGE_BROWSER=firefox: Firefox ESR through WebDriver BiDi, which
// has no CDP: its downloads are taken from the page as it makes them.
const firefox = process.env.KANATUNE_PAGE_BROWSER === 'firefox';
// KANATUNE_PAGE_WINDOWED=1: in a window on the display DISPLAY names.
const windowed = process.env.KANATUNE_PAGE_WINDOWED === '1';
// The steps a browser cannot take here, each by what it lacks.
const lacks = {
  webgl: firefox && !windowed ? 'headless Firefox has no WebGL (it has in a window: Xvfb gives it one)' : '',
  folderFromDisk: firefox ? 'Firefox reads the page folder\'s files from disk, so the page starts there' : '',
};
for (const [step, why] of Object.entries(lacks)) if (why) console.log('page test, ' + step + ' skipped: ' + why);
const downloads = path.join(outDir, 'downloads');
fs.mkdirSync(downloads, { recursive: true });

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css' };
function serve() {
  const server = http.createServer((req, res) => {
    const asked = req.url.split('?')[0];
    const name = asked === '/' ? 'index.html' : path.basename(asked);
    const file = path.join(pageDir, name);
    if (!fs.existsSync(file)) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Downloads land in OUT/downloads: Chromium's through CDP, Firefox's from
// the page, each link the page clicks read back as it goes.
async function takeDownloads(page) {
  if (!firefox) {
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    return cdp;
  }
  await page.evaluateOnNewDocument(() => {
    window.takenDownloads = [];
    const click = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function () {
      if (!this.download || !this.href.startsWith('blob:')) return click.call(this);
      const name = this.download;
      fetch(this.href).then((r) => r.arrayBuffer()).then((b) => {
        const bytes = new Uint8Array(b);
        let text = '';
        for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
        window.takenDownloads.push({ name, data: btoa(text) });
      });
    };
  });
  return null;
}

function helpersFor(page, setStep) {
  const row = (r) => page.evaluate((r) => window.kanatuneTerminal &&
    window.kanatuneTerminal.buffer.active.getLine(r).translateToString(true), r);
  const screen = () => page.evaluate(() => {
    const b = window.kanatuneTerminal.buffer.active;
    const rows = [];
    for (let r = 0; r < 25; ++r) rows.push(b.getLine(r).translateToString(true));
    return rows.join('\n') + '\n';
  });
  async function waitFor(text, r, what) {
    setStep(what);
    const deadline = Date.now() + 20000;
    while (Date.now() < deadline) {
      if (((await row(r)) || '').includes(text)) return;
      await new Promise((x) => setTimeout(x, 20));
    }
    throw new Error(what + ': no "' + text + '" on row ' + r + '; the screen:\n' + (await screen()));
  }
  async function keys(list) {
    for (const k of list) {
      if (k === 'C-u') {
        await page.keyboard.down('Control');
        await page.keyboard.press('u');
        await page.keyboard.up('Control');
      } else if (k.length === 1) {
        await page.keyboard.type(k);
      } else {
        await page.keyboard.press(k);
      }
      await new Promise((x) => setTimeout(x, 40));  // past the lone ESC's wait
    }
  }
  const times = (k, n) => Array(n).fill(k);
  async function keep(name) {
    await page.screenshot({ path: path.join(outDir, name + '.png') });
    fs.writeFileSync(path.join(outDir, name + '.screen'), await screen());
  }
  // Waits for a download of that name and takes it away as `as`.
  async function take(name, as, ms = 10000) {
    const bytes = await downloaded(name, ms);
    if (!bytes) throw new Error('nothing downloaded as ' + name);
    fs.renameSync(path.join(downloads, name), path.join(outDir, as));
    return bytes;
  }
  async function downloaded(name, ms) {
    const deadline = Date.now() + ms;
    const file = path.join(downloads, name);
    while (Date.now() < deadline) {
      if (firefox) {
        const taken = await page.evaluate(() => window.takenDownloads.splice(0));
        for (const t of taken) fs.writeFileSync(path.join(downloads, t.name), Buffer.from(t.data, 'base64'));
      }
      if (fs.existsSync(file)) return fs.readFileSync(file);
      await new Promise((x) => setTimeout(x, 50));
    }
    return null;
  }

  return { row, screen, waitFor, keys, times, keep, downloaded, take };
}

// A browser with the File System Access API, played by handles of the
// test's own: the written driver goes into the file it came from, and not
// once somebody else has changed that file.
async function withFileHandles(browser, url, setStep) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 700 });
  page.on('pageerror', (e) => console.error('page error: ' + e.message));
  await page.evaluateOnNewDocument(() => {
    window.handleFiles = {};  // name -> { bytes, lastModified }
    window.handleWrites = 0;
    window.handleBytesWritten = 0;
    const handle = (name) => ({
      kind: 'file', name,
      async getFile() {
        const f = window.handleFiles[name];
        return new File([f.bytes], name, { lastModified: f.lastModified });
      },
      async requestPermission() { return 'granted'; },
      // As the browser's: from nothing, or from the file as it is.
      async createWritable(options) {
        const old = window.handleFiles[name].bytes;
        let bytes = options && options.keepExistingData ? old.slice() : new Uint8Array(0);
        let at = 0;
        const put = (data, position) => {
          const piece = new Uint8Array(data.buffer ? data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength) : data);
          if (position + piece.length > bytes.length) {
            const longer = new Uint8Array(position + piece.length);
            longer.set(bytes);
            bytes = longer;
          }
          bytes.set(piece, position);
          window.handleBytesWritten += piece.length;
          at = position + piece.length;
        };
        return {
          async write(b) {
            if (b && b.type === 'write') put(b.data, b.position === undefined ? at : b.position);
            else put(b, at);
          },
          async seek(position) { at = position; },
          async truncate(size) { const t = new Uint8Array(size); t.set(bytes.subarray(0, size)); bytes = t; },
          async close() {
            window.handleFiles[name] = { bytes, lastModified: window.handleFiles[name].lastModified + 1000 };
            window.handleWrites += 1;
          },
        };
      },
    });
    window.pickName = 'NECAIK1.DRV';
    window.showOpenFilePicker = async () => [handle(window.pickName)];
  });
  await page.goto(url);
  const { waitFor, keys, times, keep } = helpersFor(page, setStep);
  await waitFor('KANATUNE Version 01.01', 0, 'the title, with file handles');
  const driver = fs.readFileSync(driverPath).toString('base64');
  await page.evaluate((b64) => {
    window.handleFiles['NECAIK1.DRV'] = { bytes: Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)), lastModified: 1000 };
  }, driver);
  await page.click('#open');
  await page.waitForFunction(() => document.getElementById('opened').textContent.includes('NECAIK1.DRV'));
  await page.click('#terminal');

  await keys([...times('ArrowDown', 3), 'Enter']);
  await waitFor('のパス名を入力してください', 21, 'the read prompt, with file handles');
  await keys(['Enter']);  // the one opened driver, there already
  await waitFor('のカスタマイズデータを読み込みました。', 21, 'the read, with file handles');
  // From the menu entry `up` entries below the key screen's.
  const setKey = async (up, pickerKeys, said = 'カスタマイズデータを書き込みました。') => {
    await keys([...times('ArrowUp', up), 'Enter']);
    await waitFor('【操作キーカスタマイズ】', 0, 'the key screen, with file handles');
    await keys(['ArrowRight', ...times('ArrowDown', 7)]);
    await keys(pickerKeys);
    await keys(['e']);
    await waitFor('《 初期環境設定           》', 3, 'the menu, with file handles');
    await keys([...times('ArrowDown', 3), 'Enter']);
    await waitFor('のパス名を入力してください', 21, 'the write prompt, with file handles');
    await keys(['Enter']);
    await waitFor('を変更します。よろしいですか?', 21, 'the question, with file handles');
    await keys(['y']);
    await waitFor(said, 21, 'the write, with file handles');
  };
  await setKey(2, ['Enter', ...times('ArrowRight', 4), ...times('ArrowDown', 4), 'c', 'Enter']);
  setStep('the driver written into its file');
  await page.waitForFunction(() => window.handleWrites === 1, { timeout: 10000 });
  const written = await page.evaluate(() => btoa(String.fromCharCode(...window.handleFiles['NECAIK1.DRV'].bytes)));
  fs.writeFileSync(path.join(outDir, 'HANDLE.DRV'), Buffer.from(written, 'base64'));

  // Somebody else writes the file; the next write of the program fails, as
  // the program says, and the page's copy stays as the last one handed back.
  await page.evaluate(() => { window.handleFiles['NECAIK1.DRV'].lastModified += 5; });
  await setKey(3, ['N'], '書き込みに失敗しました。');
  setStep('the file changed meanwhile');
  await page.waitForFunction(() => document.getElementById('status').textContent.includes('変更されたため'),
    { timeout: 10000 }).catch(async (e) => {
    throw new Error(e.message + '; the status line: ' + await page.evaluate(() => document.getElementById('status').textContent));
  });
  await keep('changed-meanwhile');
  if (await page.evaluate(() => window.handleWrites) !== 1) throw new Error('a file changed meanwhile was written');
  const kept = await page.evaluate(async () => btoa(String.fromCharCode(...await window.kanatuneBytes('NECAIK1.DRV'))));
  if (kept !== written) {
    const a = Buffer.from(kept, 'base64'), b = Buffer.from(written, 'base64');
    let at = 0;
    while (at < a.length && a[at] === b[at]) ++at;
    throw new Error('the page kept a write that was not handed back: ' + a.length + ' bytes, not ' + b.length +
      ', from byte ' + at + '; the status line: ' + await page.evaluate(() => document.getElementById('status').textContent));
  }
  // Only the ranges the program wrote went into the file.
  const through = await page.evaluate(() => window.handleBytesWritten);
  if (through > 4096) throw new Error(through + ' bytes written through the handle for a patch');

  // A disk image through a handle: read in pieces, patched in its ranges.
  const image = fs.readFileSync(imagePath).toString('base64');
  await page.evaluate((b64) => {
    window.pickName = 'DISK.HDI';
    window.handleFiles['DISK.HDI'] = { bytes: Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)), lastModified: 1000 };
    window.handleBytesWritten = 0;
  }, image);
  await page.click('#open');
  await page.waitForFunction(() => document.getElementById('opened').textContent.includes('DISK.HDI'));
  await page.click('#terminal');
  await keys(['ArrowUp', 'Enter']);  // from the write entry to the read
  await waitFor('のパス名を入力してください', 21, 'the image read prompt, with file handles');
  await keys(['C-u', 'D', 'I', 'S', 'K', '.', 'H', 'D', 'I', 'Enter']);
  await waitFor('のカスタマイズデータを読み込みました。', 21, 'the image read, with file handles');
  await setKey(2, ['Enter', ...times('ArrowRight', 4), ...times('ArrowDown', 4), 'c', 'Enter']);
  setStep('the image written into its file');
  await page.waitForFunction(() => window.handleWrites === 2, { timeout: 10000 });
  const patched = await page.evaluate(() => {
    const bytes = window.handleFiles['DISK.HDI'].bytes;
    let text = '';
    for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
    return btoa(text);
  });
  fs.writeFileSync(path.join(outDir, 'HANDLE.HDI'), Buffer.from(patched, 'base64'));
  const imageThrough = await page.evaluate(() => window.handleBytesWritten);
  if (imageThrough > 65536) throw new Error(imageThrough + ' bytes written through the handle for an image');
  await page.close();
}

// A disk image dropped on the page: the copy of its driver that boots read,
// CTRL+D set, the image written and handed back whole.
async function withDiskImage(browser, url, setStep) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 700 });
  await takeDownloads(page);
  page.on('pageerror', (e) => console.error('page error: ' + e.message));
  await page.goto(url);
  const { waitFor, keys, times, downloaded } = helpersFor(page, setStep);
  await waitFor('KANATUNE Version 01.01', 0, 'the title with an image');
  await page.click('#terminal');
  setStep('opening the image');
  await (await page.$('#picker')).uploadFile(imagePath);
  await page.waitForFunction(() => document.getElementById('opened').textContent.includes('DISK.HDI'));
  await keys([...times('ArrowDown', 3), 'Enter']);
  await waitFor('のパス名を入力してください', 21, 'the image read prompt');
  await keys(['C-u', 'D', 'I', 'S', 'K', '.', 'H', 'D', 'I', 'Enter']);
  await waitFor('のカスタマイズデータを読み込みました。', 21, 'the driver read from the image');
  await keys([...times('ArrowUp', 2), 'Enter']);
  await waitFor('【操作キーカスタマイズ】', 0, 'the key screen for the image');
  await keys(['ArrowRight', ...times('ArrowDown', 7), 'Enter']);
  await waitFor('操作キーを選択してください。', 21, 'the picker for the image');
  await keys([...times('ArrowRight', 4), ...times('ArrowDown', 4), 'c', 'Enter']);
  await waitFor('^D', 9, 'CTRL+D set for the image');
  await keys(['e']);
  await waitFor('《 初期環境設定           》', 3, 'the menu after the image\'s keys');
  await keys([...times('ArrowDown', 3), 'Enter']);
  await waitFor('のパス名を入力してください', 21, 'the image write prompt');
  await keys(['Enter']);
  await waitFor('を変更します。よろしいですか?', 21, 'the image question');
  await keys(['y']);
  await waitFor('カスタマイズデータを書き込みました。', 21, 'the image written');
  setStep('the written image handed back');
  if (!(await downloaded('DISK.HDI', 10000))) throw new Error('the page handed back no image');
  fs.renameSync(path.join(downloads, 'DISK.HDI'), path.join(outDir, 'DISK.HDI'));
  await page.close();
}


async function newPage(browser, url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 700 });
  const cdp = await takeDownloads(page);
  page.on('pageerror', (e) => console.error('page error: ' + e.message));
  await page.goto(url);
  return { page, cdp };
}

// A data file written where the page has no file of its own: each goes
// back as a download named MY.DAT. Reloading with a change not written
// asks first, and not once it is written.
async function withWritesElsewhere(browser, url, setStep) {
  const { page } = await newPage(browser, url);
  const { row, waitFor, keys, times, take } = helpersFor(page, setStep);
  await waitFor('KANATUNE Version 01.01', 0, 'the title, for writes elsewhere');
  await page.click('#terminal');
  await (await page.$('#picker')).uploadFile(driverPath);
  await page.waitForFunction(() => document.getElementById('opened').textContent.includes('NECAIK1.DRV'));
  await keys([...times('ArrowDown', 3), 'Enter']);
  await waitFor('のパス名を入力してください', 21, 'the read prompt, for writes elsewhere');
  await keys(['Enter']);
  await waitFor('のカスタマイズデータを読み込みました。', 21, 'the read, for writes elsewhere');
  await keys([...times('ArrowUp', 2), 'Enter']);
  await waitFor('【操作キーカスタマイズ】', 0, 'the key screen, for writes elsewhere');
  await keys(['ArrowRight', ...times('ArrowDown', 7), 'Enter']);
  await waitFor('操作キーを選択してください。', 21, 'the picker, for writes elsewhere');
  await keys([...times('ArrowRight', 4), ...times('ArrowDown', 4), 'c', 'Enter']);
  await waitFor('^D', 9, 'CTRL+D set, for writes elsewhere');
  await keys(['e']);
  await waitFor('《 初期環境設定           》', 3, 'the menu with a change not written');

  setStep('reloading with a change not written');
  let asked = 0;
  const dismiss = async (d) => { if (d.type() === 'beforeunload') { asked += 1; await d.dismiss(); } };
  page.on('dialog', dismiss);
  await page.reload({ timeout: 3000 }).catch(() => {});
  if (asked !== 1) throw new Error('reloading with a change not written did not ask');
  await waitFor('《 初期環境設定           》', 3, 'the page kept after the question');

  const paths = [['\\MY.DAT', false], ['/MY.DAT', true], ['..\\MY.DAT', true], ['/tmp/MY.DAT', false]];
  for (let i = 0; i < paths.length; ++i) {
    const [where, exists] = paths[i];
    await keys([...times('ArrowDown', i === 0 ? 5 : 0), 'Enter']);
    await waitFor('のパス名を入力してください', 21, 'the data file prompt for ' + where);
    await keys(['C-u', ...where.split(''), 'Enter']);
    if (exists) {
      await waitFor('データファイルがすでに存在します。', 21, 'the overwrite question for ' + where);
      await keys(['y']);
    }
    await waitFor('書き込みました。', 21, 'the data file written at ' + where);
    await keys(['ArrowDown', 'ArrowUp']);  // the page hands back while the program waits
    await take('MY.DAT', 'ELSEWHERE' + i + '.DAT');
    const said = await page.evaluate(() => document.getElementById('status').textContent);
    if (!said.includes('MY.DAT')) throw new Error('the status line did not name the download: ' + said);
  }
  if (!(await row(15)).includes('データファイル書き込み')) throw new Error('not at the data file entry');

  setStep('reloading with everything written');
  await page.reload({ timeout: 10000 });
  if (asked !== 1) throw new Error('reloading with everything written asked');
  page.off('dialog', dismiss);
  await page.close();
}

// A disk image whose name the prompt cannot hold: the page shows its short
// name, the prompt starts from it, and the written image comes back under
// its own name.
async function withLongName(browser, url, setStep) {
  const { page } = await newPage(browser, url);
  const { row, waitFor, keys, times, take } = helpersFor(page, setStep);
  await waitFor('KANATUNE Version 01.01', 0, 'the title, for a long name');
  await page.click('#terminal');
  await (await page.$('#picker')).uploadFile(longImagePath);
  const long = path.basename(longImagePath);
  await page.waitForFunction(() => document.getElementById('opened').textContent.includes('PC98_D~1.HDI'));
  await keys([...times('ArrowDown', 3), 'Enter']);
  await waitFor('のパス名を入力してください', 21, 'the read prompt, for a long name');
  if (!(await row(19)).includes('PC98_D~1.HDI')) throw new Error('the prompt did not offer the short name');
  await keys(['Enter']);
  await waitFor('のカスタマイズデータを読み込みました。', 21, 'the read by the short name');
  await keys([...times('ArrowUp', 2), 'Enter']);
  await waitFor('【操作キーカスタマイズ】', 0, 'the key screen, for a long name');
  await keys(['ArrowRight', ...times('ArrowDown', 7), 'Enter']);
  await waitFor('操作キーを選択してください。', 21, 'the picker, for a long name');
  await keys([...times('ArrowRight', 4), ...times('ArrowDown', 4), 'c', 'Enter']);
  await waitFor('^D', 9, 'CTRL+D set, for a long name');
  await keys(['e']);
  await waitFor('《 初期環境設定           》', 3, 'the menu, for a long name');
  await keys([...times('ArrowDown', 3), 'Enter']);
  await waitFor('のパス名を入力してください', 21, 'the write prompt, for a long name');
  await keys(['Enter']);
  await waitFor('を変更します。よろしいですか?', 21, 'the question, for a long name');
  await keys(['y']);
  await waitFor('カスタマイズデータを書き込みました。', 21, 'the write by the short name');
  await keys(['ArrowDown']);
  await take(long, 'LONG.HDI');
  await page.close();
}

// Opening a 10 MB image twenty times holds it once: in the page's own
// count of what it holds, and in Chromium in the whole JS heap after a
// collection too (Firefox gives a page no way to collect or weigh it).
async function withManyOpens(browser, url, setStep) {
  const { page, cdp } = await newPage(browser, url);
  const { waitFor } = helpersFor(page, setStep);
  await waitFor('KANATUNE Version 01.01', 0, 'the title, for many opens');
  const big = path.join(outDir, 'BIG.HDI');
  fs.writeFileSync(big, Buffer.alloc(10 << 20, 0x5a));
  const weigh = async () => {
    const held = await page.evaluate(() => window.kanatuneHeld());
    if (!cdp) return { held, heap: 0 };
    await cdp.send('HeapProfiler.collectGarbage');
    const heap = await cdp.send('Runtime.getHeapUsage');
    const wasm = await page.evaluate(() => window.kanatuneMemory());
    return { held, heap: heap.usedSize + (heap.backingStorageSize || 0) + wasm };
  };
  const picker = await page.$('#picker');
  const open = async (n) => {
    setStep('open ' + n + ' of the 10 MB image');
    await page.evaluate(() => { document.getElementById('status').textContent = ''; });
    await picker.uploadFile(big);
    await page.waitForFunction(() => document.getElementById('status').textContent.includes('BIG.HDI'));
  };
  await open(1);
  const once = await weigh();
  for (let n = 2; n <= 20; ++n) await open(n);
  const after = await weigh();
  fs.writeFileSync(path.join(outDir, 'opens.txt'), 'held after one open ' + once.held + ' bytes, after twenty ' +
    after.held + (cdp ? '; the heap after one ' + once.heap + ', after twenty ' + after.heap : '') + '\n');
  if (once.held < (10 << 20)) throw new Error('the page counts ' + once.held + ' bytes held for a 10 MB image');
  if (after.held - once.held > (1 << 20)) throw new Error('twenty opens hold ' + (after.held - once.held) + ' bytes more than one');
  if (after.heap - once.heap > (4 << 20)) throw new Error('twenty opens take ' + (after.heap - once.heap) + ' bytes more heap than one');
  const names = await page.evaluate(() => document.getElementById('opened').children.length);
  if (names !== 1) throw new Error('twenty opens of one name list ' + names + ' files');
  fs.unlinkSync(big);
  await page.close();
}

// Every glyph of the key screen and the key picker inside its cells: no
// lit pixel in a cell that holds nothing, with each renderer, in the page's
// own fonts (the first it finds: Noto Sans Mono CJK JP where installed, whose
// brackets Chromium would trim) and in VL Gothic (which has nothing to trim).
async function glyphsInTheirCells(browser, url, renderer, setStep) {
  for (const font of [null, '"VL Gothic", monospace']) {
    const { page } = await newPage(browser, url + '?renderer=' + renderer);
    const { waitFor, keys, times, keep } = helpersFor(page, setStep);
    const named = renderer + (font ? ', ' + font : '');
    await waitFor('KANATUNE Version 01.01', 0, 'the title, ' + named);
    await page.click('#terminal');
    if (font) await page.evaluate((f) => { window.kanatuneTerminal.options.fontFamily = f; }, font);
    await keys([...times('ArrowDown', 1), 'Enter']);
    await waitFor('【操作キーカスタマイズ】', 0, 'the key screen, ' + named);
    setStep('the ' + renderer + ' renderer');
    await page.waitForFunction((r) => window.kanatuneRenderer() === r, { timeout: 10000 }, renderer);
    const suffix = renderer + (font ? '-vlgothic' : '');
    await glyphsOfTheScreen(page, keep, named, 'glyphs-' + suffix);
    await keys(['Enter']);
    await waitFor('操作キーを選択してください。', 21, 'the picker, ' + named);
    await glyphsOfTheScreen(page, keep, named + ', the picker', 'glyphs-picker-' + suffix);
    await page.close();
  }
}

async function glyphsOfTheScreen(page, keep, named, picture) {
  await new Promise((x) => setTimeout(x, 300));
  const shot = await page.screenshot({ encoding: 'base64' });
  await keep(picture);
  const stray = await page.evaluate(async (png) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + png;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const px = g.getImageData(0, 0, img.width, img.height).data;
    const box = document.querySelector('#terminal .xterm-screen').getBoundingClientRect();
    const w = box.width / 80, h = box.height / 25;
    const b = window.kanatuneTerminal.buffer.active;
    const found = [];
    for (let r = 0; r < 24; ++r) {
      const line = b.getLine(r);
      for (let col = 0; col < 80; ++col) {
        const cell = line.getCell(col);
        // Arrows and line pieces take two cells, as on the PC-9801.
        if ('←↑→↓─│'.includes(cell.getChars()) && cell.getChars() && cell.getWidth() !== 2) {
          found.push('row ' + r + ' column ' + col + ': ' + cell.getChars() + ' in one cell');
        }
        // Blank on black, the default or the PC-9801's black the program sets.
        const black = cell.isBgDefault() || (cell.isBgPalette() && cell.getBgColor() === 0);
        const empty = cell.getWidth() === 1 && (cell.getChars() === '' || cell.getChars() === ' ') &&
          black && !cell.isInverse() && !cell.isUnderline();
        // A wide glyph's second cell belongs to the glyph before it.
        const before = col > 0 ? line.getCell(col - 1) : null;
        if (!empty || (before && before.getWidth() === 2)) continue;
        let lit = 0;
        for (let y = Math.ceil(box.top + r * h + 1); y < box.top + (r + 1) * h - 1; ++y) {
          for (let x = Math.ceil(box.left + col * w + 1); x < box.left + (col + 1) * w - 1; ++x) {
            const i = (y * img.width + x) * 4;
            if (px[i] + px[i + 1] + px[i + 2] > 384) ++lit;
          }
        }
        if (lit > 0) found.push('row ' + r + ' column ' + col + ': ' + lit + ' lit pixels');
      }
    }
    return found;
  }, shot);
  if (stray.length) throw new Error(named + ': glyphs outside their cells:\n' + stray.slice(0, 10).join('\n'));
}

// The page in one file, opened from disk: a driver read, a data file
// written.
async function fromDisk(browser, setStep) {
  const { page } = await newPage(browser, 'file://' + distFile);
  const { waitFor, keys, times, take } = helpersFor(page, setStep);
  await waitFor('KANATUNE Version 01.01', 0, 'the title from disk');
  await page.click('#terminal');
  await (await page.$('#picker')).uploadFile(driverPath);
  await page.waitForFunction(() => document.getElementById('opened').textContent.includes('NECAIK1.DRV'));
  await keys([...times('ArrowDown', 3), 'Enter']);
  await waitFor('のパス名を入力してください', 21, 'the read prompt from disk');
  await keys(['Enter']);
  await waitFor('のカスタマイズデータを読み込みました。', 21, 'the read from disk');
  await keys([...times('ArrowDown', 3), 'Enter']);
  await waitFor('のパス名を入力してください', 21, 'the data file prompt from disk');
  await keys(['C-u', 'M', 'Y', '.', 'D', 'A', 'T', 'Enter']);
  await waitFor('書き込みました。', 21, 'the data file written from disk');
  await keys(['ArrowDown']);
  await take('MY.DAT', 'FROMDISK.DAT');
  await page.close();
}

// The whole screen in the window at each size, no row below the fold; a
// click on a menu entry runs it.
async function fitsTheWindow(browser, url, setStep) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.error('page error: ' + e.message));
  for (const [width, height] of [[1366, 768], [1280, 720], [1024, 600], [390, 700]]) {
    await page.setViewport({ width, height });
    await page.goto(url);
    const { waitFor } = helpersFor(page, setStep);
    await waitFor('KANATUNE Version 01.01', 0, 'the title at ' + width + ' x ' + height);
    const box = await page.evaluate(() => {
      const r = document.querySelector('#terminal .xterm-screen').getBoundingClientRect();
      return { right: r.right, bottom: r.bottom, width: r.width, height: r.height };
    });
    if (box.right > width || box.bottom > height) {
      throw new Error(width + ' x ' + height + ': the screen reaches ' + box.right + ' x ' + box.bottom);
    }
    if (width >= 1280 && box.height < height * 0.7) {
      throw new Error(width + ' x ' + height + ': the screen is only ' + box.height + ' high');
    }
  }
  const { waitFor } = helpersFor(page, setStep);
  setStep('a click on a menu entry');
  const at = await page.evaluate(() => {
    const r = document.querySelector('#terminal .xterm-screen').getBoundingClientRect();
    return { x: r.left + r.width * 30 / 80, y: r.top + r.height * 7.5 / 25 };  // 表示色カスタマイズ
  });
  await page.mouse.click(at.x, at.y);
  await waitFor('【表示色カスタマイズ】', 0, 'the colour screen from a click');
  await page.close();
}

// A damaged image read: the message row's failure, and on the status line
// the command line's reason with it.
async function withDamagedImage(browser, url, setStep) {
  const { page } = await newPage(browser, url);
  const { waitFor, keys, times } = helpersFor(page, setStep);
  await waitFor('KANATUNE Version 01.01', 0, 'the title, for a damaged image');
  await page.click('#terminal');
  await (await page.$('#picker')).uploadFile(damagedPath);
  await page.waitForFunction(() => document.getElementById('opened').textContent.includes('BAD.HDI'));
  await keys([...times('ArrowDown', 3), 'Enter']);
  await waitFor('のパス名を入力してください', 21, 'the read prompt, for a damaged image');
  await keys(['Enter']);
  await waitFor('失敗', 21, 'the damaged image refused');
  setStep('the reason on the status line');
  await page.waitForFunction(() => document.getElementById('status').className === 'failed', { timeout: 5000 });
  fs.writeFileSync(path.join(outDir, 'damaged.txt'),
    await page.evaluate(() => document.getElementById('status').textContent) + '\n');
  await page.close();
}

// The page's folder opened from disk, where the browser refuses to fetch
// the WebAssembly: the status line says why it did not start.
async function whyItDidNotStart(browser, setStep) {
  setStep('the page folder opened from disk');
  const page = await browser.newPage();
  await page.goto('file://' + path.resolve(pageDir, 'index.html'));
  await page.waitForFunction(() => document.getElementById('status').className === 'failed', { timeout: 20000 })
    .catch(async (e) => {
      throw new Error(e.message + '; the status line: ' + await page.evaluate(() => document.getElementById('status').textContent));
    });
  const said = await page.evaluate(() => document.getElementById('status').textContent);
  if (!said.includes('kanatune.html')) throw new Error('the status line does not point to the one-file page: ' + said);
  fs.writeFileSync(path.join(outDir, 'from-disk-folder.txt'), said + '\n');
  await page.close();
}

async function main() {
  const server = await serve();
  const browser = firefox
    ? await puppeteer.launch({ browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: !windowed })
    : await puppeteer.launch({
      executablePath: '/usr/bin/chromium', headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--window-size=1000,700'],
    });
  let step = 'start';
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1000, height: 700 });
    await takeDownloads(page);
    page.on('pageerror', (e) => console.error('page error: ' + e.message));
    await page.goto('http://127.0.0.1:' + server.address().port + '/');

    const { row, waitFor, keys, times, keep, downloaded } = helpersFor(page, (w) => { step = w; });
    await waitFor('KANATUNE Version 01.01', 0, 'the title');
    await page.click('#terminal');
    await keep('title');

    step = 'opening the files';
    const picker = await page.$('#picker');
    await picker.uploadFile(driverPath, dataPath);
    await page.waitForFunction(() => document.getElementById('opened').textContent.includes('NECAIK1.DRV') &&
      document.getElementById('opened').textContent.includes('OLD.DAT'));

    await keys([...times('ArrowDown', 3), 'Enter']);
    await waitFor('のパス名を入力してください', 21, 'the read prompt');
    if (!(await row(19)).includes('NECAIK1.DRV')) throw new Error('the prompt did not offer the opened driver');
    await keys(['Enter']);
    await waitFor('のカスタマイズデータを読み込みました。', 21, 'the read');

    await keys([...times('ArrowUp', 2), 'Enter']);
    await waitFor('【操作キーカスタマイズ】', 0, 'the key screen');
    await keep('keys');
    await keys(['ArrowRight', ...times('ArrowDown', 7), 'Enter']);
    await waitFor('操作キーを選択してください。', 21, 'the picker');
    await keys([...times('ArrowRight', 4), ...times('ArrowDown', 4), 'Enter']);
    await waitFor('CTRLとの組み合わせでなければ使えません', 21, 'D refused without CTRL');
    await keep('picker');
    await keys(['c', 'Enter']);
    await waitFor('^D', 9, 'CTRL+D set');
    await keys(['e']);
    await waitFor('《 初期環境設定           》', 3, 'the menu again');

    await keys([...times('ArrowDown', 3), 'Enter']);
    await waitFor('のパス名を入力してください', 21, 'the write prompt');
    await keys(['Enter']);
    await waitFor('を変更します。よろしいですか?', 21, 'the question');
    await keys(['y']);
    await waitFor('カスタマイズデータを書き込みました。', 21, 'the write');
    step = 'the written driver handed back';
    if (!(await downloaded('NECAIK1.DRV', 10000))) throw new Error('the page handed back no driver');

    await keys([...times('ArrowDown', 2), 'Enter']);
    await waitFor('のパス名を入力してください', 21, 'the data file prompt');
    if (!(await row(19)).includes('OLD.DAT')) throw new Error('the prompt did not offer the opened data file');
    await keys(['C-u', 'M', 'Y', '.', 'D', 'A', 'T', 'Enter']);
    await waitFor('書き込みました。', 21, 'the data file written');
    step = 'the new data file handed back';
    if (!(await downloaded('MY.DAT', 10000))) throw new Error('the page handed back no data file');

    // Over the opened data file: the program writes beside it and renames.
    await keys(['Enter']);
    await waitFor('のパス名を入力してください', 21, 'the second data file prompt');
    await keys(['C-u', 'O', 'L', 'D', '.', 'D', 'A', 'T', 'Enter']);
    await waitFor('データファイルがすでに存在します。', 21, 'the overwrite question');
    await keys(['y']);
    await waitFor('データファイルに書き込みました。', 21, 'the opened data file written');
    step = 'the opened data file handed back';
    if (!(await downloaded('OLD.DAT', 10000))) throw new Error('the page handed back no OLD.DAT');
    fs.renameSync(path.join(downloads, 'OLD.DAT'), path.join(outDir, 'OLD.DAT'));

    // A driver that may not be written: the write fails and nothing goes.
    fs.renameSync(path.join(downloads, 'NECAIK1.DRV'), path.join(outDir, 'NECAIK1.DRV'));
    await page.evaluate(() => {
      const FS = window.kanatuneFS;
      const target = FS.readlink('/files/NECAIK1.DRV');
      FS.chmod(target, 0o444);
    });
    await keys([...times('ArrowUp', 2), 'Enter']);
    await waitFor('のパス名を入力してください', 21, 'the second write prompt');
    await keys(['Enter']);
    await waitFor('を変更します。よろしいですか?', 21, 'the second question');
    await keys(['y']);
    await waitFor('書き込みに失敗しました。', 21, 'the failed write');
    await keys(['ArrowDown']);  // the page looks for written files while it waits
    step = 'nothing handed back after the failure';
    if (await downloaded('NECAIK1.DRV', 2000)) throw new Error('a failed write handed back a driver');
    await keep('failed');
    fs.renameSync(path.join(downloads, 'MY.DAT'), path.join(outDir, 'MY.DAT'));
    fs.writeFileSync(path.join(outDir, 'status.txt'),
      await page.evaluate(() => document.getElementById('status').textContent) + '\n');
    await page.close();
    await withFileHandles(browser, 'http://127.0.0.1:' + server.address().port + '/', (w) => { step = w; });
    const url = 'http://127.0.0.1:' + server.address().port + '/';
    const setStep = (w) => { step = w; };
    if (imagePath) await withDiskImage(browser, url, setStep);
    if (longImagePath) {
      await withWritesElsewhere(browser, url, setStep);
      await withLongName(browser, url, setStep);
      await withManyOpens(browser, url, setStep);
      if (!lacks.webgl) await glyphsInTheirCells(browser, url, 'webgl', setStep);
      await glyphsInTheirCells(browser, url, 'dom', setStep);
      await fitsTheWindow(browser, url, setStep);
      await withDamagedImage(browser, url, setStep);
    }
    if (distFile) await fromDisk(browser, setStep);
    if (!lacks.folderFromDisk) await whyItDidNotStart(browser, setStep);
  } catch (e) {
    console.error('page test, ' + step + ': ' + e.message);
    process.exitCode = 1;
  } finally {
    await browser.close();
    server.close();
  }
}

main();
