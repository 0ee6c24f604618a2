// One file that is the whole page: the style sheet and every script of
// index.html written into it, those the page loads later too (the program's own with its WebAssembly
// inside, from the SINGLE_FILE build), so that it works opened from disk.
//   node dist_page.cjs PAGE_DIR SINGLE_FILE_PROGRAM OUT
'use strict';
const fs = require('fs');
const path = require('path');
const [pageDir, program, out] = process.argv.slice(2);
const read = (name) => fs.readFileSync(name === 'kanatune_wasm.js' ? program : path.join(pageDir, name), 'utf8');
// Nothing in a script may end its element early.
const inline = (text) => text.replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '<\\!--');
let html = read('index.html');
const named = (html.match(/\b(src|href)="(?!data:)/g) || []).length;
let inlined = 0;
// The program carries its WebAssembly inside.
html = html.replace(/<!--[^>]*-->\n<meta name="kanatune-program" content="[^"]+">\n/, '');
html = html.replace(/<link rel="stylesheet" href="([^"]+)">/g, (all, name) => ++inlined && '<style>\n' + read(name) + '</style>');
html = html.replace(/<script src="([^"]+)"><\/script>/g, (all, name) => ++inlined && '<script>\n' + inline(read(name)) + '</script>');
html = html.replace(/<script type="text\/plain" id="([^"]+)" data-src="([^"]+)"><\/script>/g,
  (all, id, name) => ++inlined && '<script type="text/plain" id="' + id + '">\n' + inline(read(name)) + '</script>');
if (inlined !== named) throw new Error('index.html names a file that is not a style sheet or a script');
fs.writeFileSync(out, html);
