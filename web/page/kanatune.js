// The page's half of the web machine (web/web_machine.cc): xterm.js for
// the screen and the keys, the files the user opens in the program's
// in-memory file system, and the files the program writes handed back.
'use strict';

(function () {
  const status = document.getElementById('status');
  let pageSaidWhy = false;  // a failure of the page's own, since the program last waited
  function say(text, failed) {
    status.textContent = text;
    status.className = failed ? 'failed' : '';
    pageSaidWhy = !!failed;
  }
  if (typeof Terminal === 'undefined' || typeof createKanatune === 'undefined') {
    say('このページのスクリプトを読み込めませんでした。ページのファイルがそろっているか確かめてください / ' +
        'The page\'s scripts did not load; check that all of its files are there', true);
    return;
  }

  // The program's WebAssembly, fetched only now that xterm.js is here: over
  // a slow line the two would share it, and the title wait for both. It
  // compiles while the terminal is made. The page in one file has it inside.
  const programFile = document.querySelector('meta[name="kanatune-program"]');
  const compiled = programFile && (async () => {
    const url = programFile.content;
    if (WebAssembly.compileStreaming) {
      try {
        return await WebAssembly.compileStreaming(fetch(url, { credentials: 'same-origin' }));
      } catch (e) { /* served as another type, say: compiled from its bytes */ }
    }
    const response = await fetch(url, { credentials: 'same-origin' });
    if (!response.ok) throw new Error(url + ': ' + response.status + ' ' + response.statusText);
    return WebAssembly.compile(await response.arrayBuffer());
  })();
  if (compiled) compiled.catch(() => {});  // told of once the program asks for it

  // Whoever has no CJK monospace font gets the next that draws kana.
  const fonts = '"MS Gothic", "Osaka-Mono", "Noto Sans Mono CJK JP", "Source Han Code JP", ' +
    '"Sarasa Mono J", "VL Gothic", "IPAGothic", "TakaoGothic", monospace';
  // The PC-9801's eight digital colours, for the bright indices too.
  const pc98 = ['#000000', '#0000FF', '#FF0000', '#FF00FF', '#00FF00', '#00FFFF', '#FFFF00', '#FFFFFF'];
  const ansi = [0, 2, 4, 6, 1, 3, 5, 7].map((i) => pc98[i]);  // ANSI order: black red green yellow blue ...
  const names = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white'];
  const theme = { background: '#000000', foreground: '#FFFFFF', cursor: '#FFFFFF', cursorAccent: '#000000' };
  names.forEach((n, i) => {
    theme[n] = ansi[i];
    theme['bright' + n[0].toUpperCase() + n.slice(1)] = ansi[i];
  });
  const term = new Terminal({
    cols: 80, rows: 25, scrollback: 0, fontFamily: fonts, fontSize: 16, theme,
    cursorStyle: 'block', drawBoldTextInBrightColors: false, minimumContrastRatio: 1,
    customGlyphs: false, rescaleOverlappingGlyphs: true, allowProposedApi: true,  // the widths below
  });

  // A Japanese terminal's widths: what Shift-JIS holds in two bytes takes
  // two cells, the East Asian Ambiguous (arrows, line pieces, Greek) too.
  function cellsOf(cp) {
    if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) return 0;
    if ((cp >= 0x300 && cp <= 0x36f) || (cp >= 0x200b && cp <= 0x200f) || (cp >= 0xfe00 && cp <= 0xfe0f) ||
        cp === 0x3099 || cp === 0x309a) return 0;
    if (cp < 0x7f) return 1;
    if ((cp >= 0xff61 && cp <= 0xffdc) || (cp >= 0xffe8 && cp <= 0xffee)) return 1;
    if (cp < 0x100) return [0xa1, 0xa4, 0xa7, 0xa8, 0xaa, 0xad, 0xae, 0xb0, 0xb1, 0xb2, 0xb3, 0xb4, 0xb6, 0xb7,
      0xb8, 0xb9, 0xba, 0xbc, 0xbd, 0xbe, 0xbf, 0xc6, 0xd0, 0xd7, 0xd8, 0xde, 0xdf, 0xe0, 0xe1, 0xe6, 0xe8,
      0xe9, 0xea, 0xec, 0xed, 0xf0, 0xf2, 0xf3, 0xf7, 0xf8, 0xf9, 0xfa, 0xfc, 0xfe].includes(cp) ? 2 : 1;
    if ((cp >= 0x391 && cp <= 0x3c9) || (cp >= 0x401 && cp <= 0x451)) return 2;
    if ((cp >= 0x1100 && cp <= 0x115f) || (cp >= 0x2010 && cp <= 0x27ff) || (cp >= 0x2e80 && cp <= 0xa4cf) ||
        (cp >= 0xac00 && cp <= 0xd7a3) || (cp >= 0xe000 && cp <= 0xfaff) || (cp >= 0xfe30 && cp <= 0xfe4f) ||
        (cp >= 0xff00 && cp <= 0xff60) || (cp >= 0xffe0 && cp <= 0xffe6) || (cp >= 0x1f300 && cp <= 0x1f64f) ||
        (cp >= 0x20000 && cp <= 0x3fffd)) return 2;
    return 1;
  }
  term.unicode.register({
    version: 'kanatune-ja',
    wcwidth: cellsOf,
    // As xterm.js's own: a zero-width character joins the one before.
    charProperties(cp, preceding) {
      let width = cellsOf(cp);
      let join = width === 0 && preceding !== 0;
      if (join) {
        const before = (preceding >> 1) & 3;
        if (before === 0) join = false; else if (before > width) width = before;
      }
      return (width << 1) | (join ? 1 : 0);
    },
  });
  term.unicode.activeVersion = 'kanatune-ja';
  const box = document.getElementById('terminal');
  term.open(box);
  // Each glyph drawn into its own cells where the browser has WebGL; the
  // DOM renderer lays a fallback font's wide glyphs out at their own width.
  // It comes once the title is there: starting WebGL takes a while.
  let renderer = 'dom';
  function startWebgl() {
    if (/[?&]renderer=dom\b/.test(location.search)) return;
    if (typeof WebglAddon === 'undefined') {
      const later = document.getElementById('later-webgl');
      if (!later || later.dataset.taken) return;
      later.dataset.taken = 'yes';
      const script = document.createElement('script');
      if (later.textContent.trim()) {
        script.textContent = later.textContent;  // the one-file page has it inside
        document.head.appendChild(script);
      } else {
        script.src = later.dataset.src;
        script.onload = startWebgl;
        document.head.appendChild(script);
        return;
      }
      if (typeof WebglAddon === 'undefined') return;
    }
    try {
      const webgl = new WebglAddon.WebglAddon();
      webgl.onContextLoss(() => { webgl.dispose(); renderer = 'dom'; });
      term.loadAddon(webgl);
      renderer = 'webgl';
    } catch (e) { /* no WebGL here: the DOM renderer stays */ }
  }
  term.focus();
  window.kanatuneTerminal = term;  // the tests read the screen from its buffer
  window.kanatuneRenderer = () => renderer;

  // The 80 x 25 cells as large as the window holds them whole.
  function fit() {
    const top = box.getBoundingClientRect().top + window.scrollY;
    // The notes stand beside the screen where the window is wide, else below.
    const beside = window.innerWidth >= 900;
    document.getElementById('main').style.flexWrap = beside ? 'nowrap' : 'wrap';
    const width = window.innerWidth - box.offsetLeft - 24 - (beside ? document.getElementById('aside').offsetWidth + 16 : 0);
    const height = window.innerHeight - top - 16;
    const measure = () => box.querySelector('.xterm-screen').getBoundingClientRect();
    let now = measure();
    let size = Math.max(6, 1 + Math.floor(term.options.fontSize * Math.min(width / now.width, height / now.height)));
    for (;;) {
      term.options.fontSize = size;
      now = measure();
      if (size <= 6 || (now.width <= width && now.height <= height)) break;
      size -= 1;
    }
  }
  window.addEventListener('resize', fit);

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
  // Each opened file lives in a folder of its own under the name the
  // prompts reach it by; that name in the working directory links to it.
  let nextFolder = 1;
  // MEMFS path -> { name, shown, kind, handle, lastModified, size, hash }:
  // the opened files, and those the program wrote elsewhere (no name).
  const known = new Map();
  const written = new Set();  // paths the program wrote since it last waited

  // The bytes of a file where MEMFS keeps them, not a copy.
  function contentsOf(path) {
    const node = FS.lookupPath(path, { follow: true }).node;
    if (!FS.isFile(node.mode)) return null;
    const c = node.contents;
    if (!c) return new Uint8Array(0);
    return c.subarray ? c.subarray(0, node.usedBytes) : Uint8Array.from(c);
  }
  function realPath(path) {
    try { return FS.lookupPath(path, { follow: true }).path; } catch (e) { return null; }
  }

  // Two 32-bit lanes over the words and the length: what tells a changed
  // file from one the program only opened.
  function hashOf(bytes) {
    let a = 0x811c9dc5 ^ bytes.length, b = 0x9747b28c;
    const words = bytes.byteOffset % 4 === 0 ? bytes.length >> 2 : 0;
    const w = new Uint32Array(bytes.buffer, bytes.byteOffset, words);
    for (let i = 0; i < words; ++i) {
      a = Math.imul(a ^ w[i], 0x01000193);
      b = Math.imul(b + w[i] | 0, 0x5bd1e995) ^ (b >>> 15);
    }
    for (let i = words * 4; i < bytes.length; ++i) {
      a = Math.imul(a ^ bytes[i], 0x01000193);
      b = Math.imul(b + bytes[i] | 0, 0x5bd1e995) ^ (b >>> 15);
    }
    return (a >>> 0).toString(16) + ':' + (b >>> 0).toString(16);
  }

  // A name the path prompt can take: Shift-JIS has its characters and it
  // fits the prompt's 56 bytes.
  const promptBytes = 56;
  function fitsPrompt(name) {
    let bytes = 0;
    for (const ch of name) {
      const cp = ch.codePointAt(0);
      if (cp >= 0x20 && cp < 0x7f && ch !== '\\' && ch !== '/') bytes += 1;
      else if (cp >= 0xff61 && cp <= 0xff9f) bytes += 1;
      else if ((cp >= 0x3000 && cp <= 0x30ff) || (cp >= 0x4e00 && cp <= 0x9fa0) || (cp >= 0xff01 && cp <= 0xff5e)) bytes += 2;
      else return false;
    }
    return bytes > 0 && bytes <= promptBytes;
  }
  // Its 8.3 form, unique among the names in the working directory.
  function shortName(name, taken) {
    const dot = name.lastIndexOf('.');
    const clean = (s) => s.toUpperCase().replace(/[^A-Z0-9_$!#%&'(){}^@-]/g, '');
    const base = clean(dot > 0 ? name.slice(0, dot) : name) || 'FILE';
    const ext = dot > 0 ? clean(name.slice(dot + 1)).slice(0, 3) : '';
    for (let n = 1; ; ++n) {
      const tail = '~' + n;
      const s = base.slice(0, 8 - tail.length) + tail + (ext ? '.' + ext : '');
      if (!taken(s)) return s;
    }
  }

  function kindOf(name, head) {
    if (/\.dat$/i.test(name)) return 'data';
    const text = String.fromCharCode(...head).replace(/^[\s\ufeff]+/, '');
    return text.startsWith('[KANATUNE') ? 'data' : 'system';
  }

  // The prompts start from the one opened file of their kind; with several,
  // from nothing.
  const prefill = [null, null];
  function offerNames() {
    const opened = [...known.values()].filter((f) => f.shown);
    ['system', 'data'].forEach((kind, i) => {
      const of = opened.filter((f) => f.kind === kind);
      if (of.length === 1) prefill[i] = of[0].shown;
      else if (of.length > 1) prefill[i] = '';
    });
  }

  function forget(path) {
    const f = known.get(path);
    if (f && f.pieces) pieceFiles[f.pieceId] = null;
    known.delete(path);
    try { FS.unlink(path); } catch (e) { /* gone already */ }
    try { FS.rmdir(path.slice(0, path.lastIndexOf('/'))); } catch (e) { /* not empty */ }
  }

  // The files read in pieces, by the number the program knows them by.
  const pieceFiles = [];

  // The bytes the page holds for files (MEMFS's buffers and the ranges
  // written into files read in pieces) and the program's memory.
  function held() {
    let bytes = 0;
    const walk = (node) => {
      if (FS.isDir(node.mode)) {
        for (const name in node.contents) walk(node.contents[name]);
      } else if (FS.isFile(node.mode) && node.contents) {
        bytes += node.contents.byteLength !== undefined ? node.contents.byteLength : node.contents.length;
      }
    };
    if (FS) walk(FS.root);
    for (const f of pieceFiles) {
      if (f && f.pieces) for (const c of f.pieces.changes) bytes += c.bytes.byteLength;
    }
    return bytes + (FS ? window.kanatuneMemory() : 0);
  }

  function place(file, bytes, handle) {
    // Opening a name again replaces the file of that name.
    for (const [path, f] of known) {
      if (f.name && f.name.toLowerCase() === file.name.toLowerCase()) {
        forget(path);
        try { FS.unlink(workDir + '/' + f.shown); } catch (e) { /* none */ }
      }
    }
    const taken = (s) => {
      try { FS.lstat(workDir + '/' + s); return true; } catch (e) { return false; }
    };
    const shown = fitsPrompt(file.name) && !taken(file.name) ? file.name : shortName(file.name, taken);
    const folder = '/opened/' + nextFolder++;
    FS.mkdirTree(folder);
    const path = folder + '/' + shown;
    const f = {
      name: file.name, shown, kind: kindOf(file.name, bytes.subarray(0, 16)), handle,
      lastModified: file.lastModified, size: file.size, hash: null, pieceId: -1,
    };
    if (bytes.length === file.size) {
      FS.writeFile(path, bytes, { canOwn: true });  // MEMFS keeps these very bytes
      f.hash = hashOf(bytes);
    } else {
      // The user's file itself stays where it is; MEMFS has a stand-in of
      // its size, and the program reads the pieces it wants from the file.
      FS.writeFile(path, new Uint8Array(0));
      FS.lookupPath(path).node.usedBytes = file.size;
      f.pieces = { file, size: file.size, changes: [] };
      f.pieceId = pieceFiles.length;
      pieceFiles.push(f);
    }
    FS.symlink(path, workDir + '/' + shown);
    known.set(path, f);
    offerNames();
    showOpened();
    return shown;
  }

  function showOpened() {
    const list = document.getElementById('opened');
    list.textContent = '';
    for (const f of known.values()) {
      if (!f.shown) continue;
      const item = document.createElement('li');
      item.textContent = f.name;
      if (f.shown !== f.name) {
        const alias = document.createElement('b');
        alias.textContent = f.shown;
        item.append(' \u2192 ', alias);
        item.title = 'プロンプトでは ' + f.shown + ' と入力します / Type ' + f.shown + ' at the prompts';
      }
      list.appendChild(item);
    }
  }

  // A file the page can write back to is read in pieces; any other whole.
  async function open(file, handle) {
    const inPieces = handle && handle.createWritable;
    const bytes = new Uint8Array(inPieces ? await file.slice(0, 16).arrayBuffer() : await file.arrayBuffer());
    const shown = place(file, bytes, handle || null);
    say('開きました / Opened: ' + file.name + (shown !== file.name ? '  (' + shown + ')' : ''));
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

  // After each command the program waits for a key: every file it wrote
  // since goes back, wherever it wrote it. One whose write failed holds the
  // old bytes, so nothing differs and nothing goes.
  function handBackWritten() {
    const told = [];
    const unchanged = [];
    for (const p of written) {
      const path = realPath(p);
      if (!path) continue;  // a temporary file renamed or removed since
      // The program's own journal beside a file, and its temporaries.
      if (/^\.[^/]*\.kanatune-[^/]*$/.test(path.slice(path.lastIndexOf('/') + 1))) continue;
      const bytes = contentsOf(path);
      if (!bytes) continue;
      let f = known.get(path);
      if (f && f.handle) continue;  // went back as part of the write
      // An opened file goes back when its bytes changed; one the program
      // made, each time it is written again.
      const hash = hashOf(bytes);
      const st = FS.stat(path);
      const version = st.ino + ':' + st.mtime.getTime();
      if (f && f.name && f.hash === hash) {
        if (f.version !== version) unchanged.push(f.name);
        f.version = version;
        continue;
      }
      if (f && !f.name && f.version === version) continue;
      if (!f) known.set(path, f = { name: null, handle: null });
      f.hash = hash;
      f.version = version;
      const name = f.name || path.slice(path.lastIndexOf('/') + 1);
      download(name, bytes);
      told.push(f.name || path.startsWith(workDir + '/') ? name : name + ' (' + path + ')');
    }
    written.clear();
    if (told.length) {
      say('書き込んだファイルをダウンロードしました / Downloaded the written file: ' + told.join(', '));
    } else if (unchanged.length) {
      say(unchanged.join(', ') + ' は変わらないため、ダウンロードしませんでした / ' + unchanged.join(', ') +
          ' is unchanged: nothing to download');
    }
  }

  let unsaved = false;
  let drawn = false;
  const host = {
    // A file the program writes in place or replaces, that came from a
    // file of the user's disk, goes back there before the write is done:
    // the program says it failed when it cannot.
    handedBack(path) { const f = known.get(realPath(path) || path); return !!(f && f.handle); },
    async handBack(target, from) {
      const f = known.get(realPath(target) || target);
      const bytes = contentsOf(from);
      if (!f || !f.handle) return true;
      const hash = hashOf(bytes);
      if (hash === f.hash) return true;
      if (!(await handBack(f, bytes))) return false;
      f.hash = hash;
      // The new file takes the stand-in's place: its bytes are in MEMFS now.
      if (f.pieces) {
        pieceFiles[f.pieceId] = null;
        f.pieces = null;
        f.pieceId = -1;
      }
      return true;
    },
    pieceFile(path) {
      const f = known.get(realPath(path) || path);
      return f && f.pieces ? f.pieceId : -1;
    },
    async readPiece(id, at, count) {
      const f = pieceFiles[id];
      const p = f.pieces;
      const end = Math.min(p.size, at + count);
      if (end <= at) return new Uint8Array(0);
      let bytes;
      try {
        bytes = new Uint8Array(await p.file.slice(at, Math.min(end, p.file.size)).arrayBuffer());
      } catch (e) {
        say(f.name + ' を読めません。その間に変更されたなら、開き直してください / Cannot read ' + f.name +
            '; if it was changed meanwhile, open it again: ' + e.message, true);
        return null;
      }
      if (bytes.length < end - at) {  // grown by what the program wrote
        const longer = new Uint8Array(end - at);
        longer.set(bytes);
        bytes = longer;
      }
      for (const c of p.changes) {
        const from = Math.max(at, c.at), to = Math.min(end, c.at + c.bytes.length);
        if (from < to) bytes.set(c.bytes.subarray(from - c.at, to - c.at), from - at);
      }
      return bytes;
    },
    writePiece(id, at, bytes) {
      const p = pieceFiles[id].pieces;
      const last = p.changes[p.changes.length - 1];
      if (last && last.at + last.bytes.length === at && last.bytes.length + bytes.length <= (1 << 20)) {
        const joined = new Uint8Array(last.bytes.length + bytes.length);  // one range, not many small
        joined.set(last.bytes);
        joined.set(bytes, last.bytes.length);
        last.bytes = joined;
      } else {
        p.changes.push({ at, bytes });
      }
      p.size = Math.max(p.size, at + bytes.length);
    },
    pieceSize(id) { return pieceFiles[id].pieces.size; },
    truncatePieces(id, length) {
      const p = pieceFiles[id].pieces;
      p.size = length;
      p.changes = p.changes.filter((c) => c.at < length);
      for (const c of p.changes) if (c.at + c.bytes.length > length) c.bytes = c.bytes.subarray(0, length - c.at);
    },
    // Only the ranges written go back, into the file as it is, and only if
    // nobody changed it meanwhile.
    async handBackPieces(id) {
      const f = pieceFiles[id];
      const p = f.pieces;
      // Ranges that hold, all told, what the file holds need no writing: a
      // write rolled back after a failure leaves nothing to hand back.
      let same = p.size === p.file.size;
      try {
        for (const c of p.changes) {
          if (!same) break;
          const end = c.at + c.bytes.length;
          const now = end <= p.file.size ? new Uint8Array(await p.file.slice(c.at, end).arrayBuffer()) : null;
          const held = await host.readPiece(id, c.at, c.bytes.length);
          same = !!now && !!held && held.length === now.length && held.every((b, i) => b === now[i]);
        }
      } catch (e) {
        same = false;  // the file cannot be read: every range goes
      }
      if (same) {
        p.changes = [];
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
        const w = await f.handle.createWritable({ keepExistingData: true });
        let count = 0;
        for (const c of p.changes) {
          await w.write({ type: 'write', position: c.at, data: c.bytes });
          count += c.bytes.length;
        }
        if (p.size !== p.file.size) await w.truncate(p.size);
        await w.close();
        const after = await f.handle.getFile();
        f.lastModified = after.lastModified;
        f.size = after.size;
        p.file = after;
        p.changes = [];
        say('保存しました / Saved: ' + f.name + ' (' + count + ' bytes)');
        return true;
      } catch (e) {
        say(f.name + ' を保存できませんでした / Could not save ' + f.name + ': ' + e.message, true);
        return false;
      }
    },
    wrote(path) { written.add(path); },
    // A failure on the message row gets its reason on the status line.
    reason(why) {
      const said = pageSaidWhy;  // the page's own reason stands
      pageSaidWhy = false;
      if (said) return;
      term.write('', () => {
        const message = term.buffer.active.getLine(21).translateToString(true).trim();
        if (!why || !message || !/失敗|ません|エラー/.test(message)) return;
        say(message + ' (' + why + ')', true);
      });
    },
    unsaved(flag) { unsaved = flag; },
    takePrefill(kind) {
      const name = prefill[kind];
      prefill[kind] = null;
      return name;
    },
    write(bytes) {
      term.write(bytes, showLegend);
    },
    bell() {
      box.classList.add('bell');
      setTimeout(() => box.classList.remove('bell'), 150);
    },
    exited() {
      unsaved = false;
      say('KANATUNE を終了しました。再読み込みで再起動します / KANATUNE has ended; reload the page to start again');
    },
    async read(size, timeoutMs) {
      handBackWritten();
      if (!drawn) {  // the title is there, once painted
        drawn = true;
        setTimeout(startWebgl, 50);
      }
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

  // Leaving the page with changes not written asks first, as 終了 does.
  window.addEventListener('beforeunload', (e) => {
    if (!unsaved) return;
    e.preventDefault();
    e.returnValue = '';
  });

  // The current screen's labels and keys in English, by its title.
  const legends = [
    ['KANATUNE Version', 'Main menu. 初期環境設定 initial settings; 操作キーカスタマイズ operation keys; ' +
      '表示色カスタマイズ display colours; システムデータ読み出し / 書き込み read / write the system file (the driver ' +
      'NECAIK1.DRV, or a disk image holding it); データファイル読み出し / 書き込み read / write a data file; 終了 exit. ' +
      'Keys: ↓↑ choose, RET run (or click an entry), ESC exit.'],
    ['【初期環境設定】', 'Initial settings: input width, character kind, input position, romaji input, ' +
      'punctuation, homonym display, guide display, small-kana prefix. Keys: ↓↑ item, ←→ value, D defaults, ' +
      'ESC cancel, E finish (keeps the changes).'],
    ['【操作キーカスタマイズ】', 'Operation keys: the key of each function of the converter (@ SHIFT, ^ CTRL, ' +
      '& GRPH); at most 32 different base keys. Keys: ←↓↑→ move, RET change (the key picker), N no key, ' +
      'M move the key, D defaults, ESC cancel, E finish (keeps the changes).'],
    ['【機能', 'Key picker: the key for this function. Keys: ←↓↑→ choose a key, N S C G choose NORMAL, SHIFT, ' +
      'CTRL, GRPH, TAB cycle them, RET set, ESC cancel.'],
    ['【表示色カスタマイズ】', 'Display colours of the input line, phrases, mode indicators and guide line, ' +
      'with a preview. Keys: ↓↑ item, ←→ colour, R reverse, U underline, D defaults, ESC cancel, ' +
      'E finish (keeps the changes).'],
  ];
  let lastLegend = null;
  function showLegend() {
    const b = term.buffer.active;
    // The picker's title stands lower, over the key screen's: it comes last.
    const rows = [...Array(21).keys()].map((r) => b.getLine(r).translateToString(true)).join('\n');
    let text = '';
    for (const [title, t] of legends) if (rows.includes(title)) text = t;
    const prompt = b.getLine(21).translateToString(true);
    if (prompt.includes('パス名を入力')) text = 'Path prompt: the name of an opened file (listed above, with its ' +
      'short name where it has one); RET reads or writes it, ESC cancels. A file inside a disk image is IMAGE::PATH.';
    if (/Y=変更|Y=終了/.test(b.getLine(23).translateToString(true))) text = 'A question: Y (or RET) yes, N (or ESC) no.';
    if (text !== lastLegend) document.getElementById('legend-text').textContent = lastLegend = text;
  }

  // A click on a menu entry chooses it and runs it.
  box.addEventListener('click', (e) => {
    const screen = box.querySelector('.xterm-screen').getBoundingClientRect();
    const row = Math.floor((e.clientY - screen.top) / (screen.height / 25));
    const b = term.buffer.active;
    if (!b.getLine(0) || !b.getLine(0).translateToString(true).includes('KANATUNE Version')) return;
    const entries = [];
    let selected = -1;
    for (let r = 2; r < 21; ++r) {
      const line = b.getLine(r);
      const text = line.translateToString(true);
      const at = text.indexOf('《');
      if (at < 0) continue;
      if (line.getCell(at + 2) && line.getCell(at + 2).isInverse()) selected = entries.length;
      entries.push(r);
    }
    const target = entries.indexOf(row);
    if (target < 0 || selected < 0) return;
    const app = term.modes.applicationCursorKeysMode;
    const key = (c) => (app ? '\x1bO' : '\x1b[') + c;
    let keys = '';
    for (let i = selected; i < target; ++i) keys += key('B');
    for (let i = selected; i > target; --i) keys += key('A');
    typed(encoder.encode(keys + '\r'));
  });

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
  document.getElementById('legend-toggle').addEventListener('click', () => {
    document.body.classList.toggle('no-legend');
    fit();
  });

  fit();
  const failed = (why) => say('KANATUNE を起動できませんでした / KANATUNE could not start: ' + why +
    (location.protocol === 'file:' ? ' — ディスクから開くには一つのファイルの kanatune.html を使ってください。' +
      'このフォルダーはウェブサーバーから開きます / From disk, open the one-file kanatune.html; ' +
      'this folder is for a web server' : ''), true);
  let started;
  try {
    started = createKanatune({
      kanatuneHost: host,
      instantiateWasm: compiled ? (imports, receive) => {
        compiled.then((module) => WebAssembly.instantiate(module, imports))
          .then((instance) => receive(instance), (e) => failed(e && e.message ? e.message : String(e)));
        return {};
      } : undefined,
      onAbort: (why) => failed(String(why)),
      printErr: (text) => console.error(text),
      preRun: [function (m) {
        FS = m.FS;
        window.kanatuneFS = FS;  // the tests make a file fail here
        window.kanatuneMemory = () => m.HEAPU8.buffer.byteLength;  // and weigh the page
        window.kanatuneHeld = held;  // where the browser cannot weigh it, as Firefox
        FS.mkdirTree(workDir);
        FS.chdir(workDir);
      }],
    });
  } catch (e) {
    failed(e.message);
    return;
  }
  window.kanatunePage = started;
  // The bytes the program reads at a name of the working directory (tests).
  window.kanatuneBytes = async (name) => {
    const path = realPath(workDir + '/' + name);
    const f = known.get(path);
    if (!f || !f.pieces) return FS.readFile(path);
    return host.readPiece(f.pieceId, 0, f.pieces.size);
  };
  if (started && started.catch) started.catch((e) => failed(e && e.message ? e.message : String(e)));
})();
