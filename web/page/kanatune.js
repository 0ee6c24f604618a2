// The page's half of the web machine (web/web_machine.cc): xterm.js for
// the screen and the keys, the files the user opens in the program's
// in-memory file system, and the files the program writes handed back.
'use strict';

(function () {
  // Whoever has no CJK monospace font gets the next that draws kana.
  const fonts = '"MS Gothic", "Osaka-Mono", "Noto Sans Mono CJK JP", "Source Han Code JP", ' +
    '"Sarasa Mono J", "VL Gothic", "IPAGothic", "TakaoGothic", monospace';
  const term = new Terminal({
    cols: 80, rows: 25, scrollback: 0, fontFamily: fonts, fontSize: 16,
    cursorStyle: 'block', theme: { background: '#000000', black: '#000000' },  // the PC-9801's black
  });
  term.open(document.getElementById('terminal'));
  term.focus();
  window.kanatuneTerminal = term;  // the tests read the screen from its buffer

  const status = document.getElementById('status');
  function say(text, failed) {
    status.textContent = text;
    status.className = failed ? 'failed' : '';
  }

  // Input: bytes as xterm.js sends them, taken by the program's read.
  const encoder = new TextEncoder();
  let input = [];
  let wake = null;
  function typed(bytes) {
    for (const b of bytes) input.push(b);
    if (wake) wake();
  }
  term.onData((s) => typed(encoder.encode(s)));
  term.onBinary((s) => typed(Array.from(s, (c) => c.charCodeAt(0) & 0xff)));

  let FS = null;
  const workDir = '/files';
  // Each opened file lives in a folder of its own; its name in the
  // working directory, where the prompts find it, links to the latest.
  let nextFolder = 1;
  const known = new Map();  // MEMFS path -> { name, bytes, mtime, handle, lastModified, size }

  function mtimeOf(path) {
    try { return FS.stat(path).mtime.getTime(); } catch (e) { return null; }
  }

  function place(name, bytes, handle, file) {
    const folder = '/opened/' + nextFolder++;
    FS.mkdirTree(folder);
    const path = folder + '/' + name;
    FS.writeFile(path, bytes);
    const link = workDir + '/' + name;
    try { FS.unlink(link); } catch (e) { /* none yet */ }
    FS.symlink(path, link);
    known.set(path, {
      name, bytes, mtime: mtimeOf(path), handle,
      lastModified: file ? file.lastModified : 0, size: file ? file.size : 0,
    });
    showOpened();
  }

  function showOpened() {
    const names = new Set();
    for (const f of known.values()) names.add(f.name);
    document.getElementById('opened').textContent = [...names].join('  ');
  }

  async function open(file, handle) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    place(file.name, bytes, handle || null, file);
    say('開きました / Opened: ' + file.name);
    term.focus();
  }

  function download(name, bytes) {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // The file goes back whole: into the file it came from where the browser
  // lets the page write there, and only if nobody changed it meanwhile.
  async function handBack(f, bytes) {
    if (!f.handle) {
      download(f.name, bytes);
      say('書き込んだファイルをダウンロードしました / Downloaded the written file: ' + f.name);
      return true;
    }
    try {
      const now = await f.handle.getFile();
      if (now.lastModified !== f.lastModified || now.size !== f.size) {
        say(f.name + ' はその間に変更されたため、保存しませんでした。開き直してください / ' + f.name +
            ' was changed meanwhile and was not saved; open it again', true);
        return false;
      }
      if ((await f.handle.requestPermission({ mode: 'readwrite' })) !== 'granted') {
        say(f.name + ' に書き込む許可がありません / No permission to write ' + f.name, true);
        return false;
      }
      const w = await f.handle.createWritable();
      await w.write(bytes);
      await w.close();
      const after = await f.handle.getFile();
      f.lastModified = after.lastModified;
      f.size = after.size;
      say('保存しました / Saved: ' + f.name);
      return true;
    } catch (e) {
      say(f.name + ' を保存できませんでした / Could not save ' + f.name + ': ' + e.message, true);
      return false;
    }
  }

  // After each command the program waits for a key: what it has written
  // since goes back. A write that failed left the old bytes, so nothing
  // differs and nothing goes.
  async function handBackWritten() {
    for (const name of FS.readdir(workDir)) {
      const path = workDir + '/' + name;
      if (name === '.' || name === '..' || known.has(path)) continue;
      // Opened files are links here; a hidden name is a write still going on.
      if (name.startsWith('.') || FS.isLink(FS.lstat(path).mode)) continue;
      known.set(path, { name, bytes: new Uint8Array(0), mtime: null, handle: null });  // a new file
    }
    for (const [path, f] of known) {
      const mtime = mtimeOf(path);
      if (mtime === null || mtime === f.mtime) continue;
      f.mtime = mtime;
      const bytes = FS.readFile(path);
      if (same(bytes, f.bytes)) continue;
      if (await handBack(f, bytes)) f.bytes = bytes;
    }
  }

  function same(a, b) { return a.length === b.length && a.every((x, i) => x === b[i]); }

  const host = {
    // A file the program writes in place or replaces, that came from a
    // file of the user's disk, goes back there before the write is done:
    // the program says it failed when it cannot.
    handedBack(path) { const f = known.get(path); return !!(f && f.handle); },
    async handBack(path, bytes) {
      const f = known.get(path);
      if (!f || !f.handle || same(bytes, f.bytes)) return true;
      if (!(await handBack(f, bytes))) return false;
      f.bytes = bytes;
      return true;
    },
    write(bytes) { term.write(bytes); },
    bell() {
      const t = document.getElementById('terminal');
      t.classList.add('bell');
      setTimeout(() => t.classList.remove('bell'), 150);
    },
    exited() {
      say('KANATUNE を終了しました。再読み込みで再起動します / KANATUNE has ended; reload the page to start again');
    },
    async read(size, timeoutMs) {
      await handBackWritten();
      if (input.length === 0) {
        await new Promise((resolve) => {
          wake = resolve;
          if (timeoutMs >= 0) setTimeout(resolve, timeoutMs);
        });
        wake = null;
      }
      return Uint8Array.from(input.splice(0, size));
    },
  };

  // Opening: the button (with the File System Access API the file can be
  // saved where it was), the hidden picker, or a drop on the page.
  const picker = document.getElementById('picker');
  picker.addEventListener('change', async () => {
    for (const file of picker.files) await open(file);
    picker.value = '';
  });
  document.getElementById('open').addEventListener('click', async () => {
    if (!window.showOpenFilePicker) {
      picker.click();
      return;
    }
    try {
      for (const handle of await window.showOpenFilePicker({ multiple: true })) {
        await open(await handle.getFile(), handle);
      }
    } catch (e) {
      if (e.name !== 'AbortError') say(e.message, true);
    }
  });
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', async (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    // The items last only as long as the event: each is taken at once.
    const dropped = [];
    for (const item of e.dataTransfer.items) {
      if (item.kind !== 'file') continue;
      dropped.push({ file: item.getAsFile(), handle: item.getAsFileSystemHandle ? item.getAsFileSystemHandle() : null });
    }
    for (const d of dropped) {
      const handle = d.handle ? await d.handle.catch(() => null) : null;
      if (d.file) await open(d.file, handle && handle.kind === 'file' ? handle : null);
    }
  });

  window.kanatunePage = createKanatune({
    kanatuneHost: host,
    preRun: [function (m) {
      FS = m.FS;
      window.kanatuneFS = FS;  // the tests make a file fail here
      FS.mkdirTree(workDir);
      FS.chdir(workDir);
    }],
  });
})();
