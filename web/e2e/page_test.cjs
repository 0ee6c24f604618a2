// The page in headless Chromium, driven as a user would: a synthetic driver
// and a data file opened, the driver read through the menu, a key changed
// in the picker, the driver, a new data file and the opened one written,
// and a write that fails. What the page hands
// back lands in OUT/downloads; the screens in OUT as pictures and text.
//   node page_test.cjs PAGE_DIR DRIVER DATA_FILE OUT
// Exit 0 when every step saw what it waited for; the bytes are compared by
// the caller (web/page_e2e_test.cc).
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const puppeteer = require('puppeteer-core');

const [pageDir, driverPath, dataPath, outDir, imagePath] = process.argv.slice(2);
const downloads = path.join(outDir, 'downloads');
fs.mkdirSync(downloads, { recursive: true });

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css' };
function serve() {
  const server = http.createServer((req, res) => {
    const name = req.url === '/' ? 'index.html' : path.basename(req.url.split('?')[0]);
    const file = path.join(pageDir, name);
    if (!fs.existsSync(file)) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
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
  async function downloaded(name, ms) {
    const deadline = Date.now() + ms;
    const file = path.join(downloads, name);
    while (Date.now() < deadline) {
      if (fs.existsSync(file)) return fs.readFileSync(file);
      await new Promise((x) => setTimeout(x, 50));
    }
    return null;
  }

  return { row, screen, waitFor, keys, times, keep, downloaded };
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
    const handle = (name) => ({
      kind: 'file', name,
      async getFile() {
        const f = window.handleFiles[name];
        return new File([f.bytes], name, { lastModified: f.lastModified });
      },
      async requestPermission() { return 'granted'; },
      async createWritable() {
        const parts = [];
        return {
          async write(b) { parts.push(new Uint8Array(b)); },
          async close() {
            const bytes = new Uint8Array(await new Blob(parts).arrayBuffer());
            window.handleFiles[name] = { bytes, lastModified: window.handleFiles[name].lastModified + 1000 };
            window.handleWrites += 1;
          },
        };
      },
    });
    window.showOpenFilePicker = async () => [handle('NECAIK1.DRV')];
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
  await keys(['N', 'E', 'C', 'A', 'I', 'K', '1', '.', 'D', 'R', 'V', 'Enter']);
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
    { timeout: 10000 });
  await keep('changed-meanwhile');
  if (await page.evaluate(() => window.handleWrites) !== 1) throw new Error('a file changed meanwhile was written');
  const kept = await page.evaluate(() => btoa(String.fromCharCode(...window.kanatuneFS.readFile('/files/NECAIK1.DRV'))));
  if (kept !== written) throw new Error('the page kept a write that was not handed back');
  await page.close();
}

// A disk image dropped on the page: the copy of its driver that boots read,
// CTRL+D set, the image written and handed back whole.
async function withDiskImage(browser, url, setStep) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 700 });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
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

async function main() {
  const server = await serve();
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--window-size=1000,700'],
  });
  let step = 'start';
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1000, height: 700 });
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    page.on('pageerror', (e) => console.error('page error: ' + e.message));
    await page.goto('http://127.0.0.1:' + server.address().port + '/');

    const { waitFor, keys, times, keep, downloaded } = helpersFor(page, (w) => { step = w; });
    await waitFor('KANATUNE Version 01.01', 0, 'the title');
    await page.click('#terminal');
    await keep('title');

    step = 'opening the files';
    const picker = await page.$('#picker');
    await picker.uploadFile(driverPath, dataPath);
    await page.waitForFunction(() => document.getElementById('opened').textContent.includes('NECAIK1.DRV') &&
      document.getElementById('opened').textContent.includes(' OLD.DAT'));

    await keys([...times('ArrowDown', 3), 'Enter']);
    await waitFor('のパス名を入力してください', 21, 'the read prompt');
    await keys(['N', 'E', 'C', 'A', 'I', 'K', '1', '.', 'D', 'R', 'V', 'Enter']);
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
    await keys(['M', 'Y', '.', 'D', 'A', 'T', 'Enter']);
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
    if (imagePath) await withDiskImage(browser, 'http://127.0.0.1:' + server.address().port + '/', (w) => { step = w; });
  } catch (e) {
    console.error('page test, ' + step + ': ' + e.message);
    process.exitCode = 1;
  } finally {
    await browser.close();
    server.close();
  }
}

main();
