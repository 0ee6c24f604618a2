// The page's scripts from the npm packages' ES modules, as plain scripts:
// each in a function of its own, its export a global (Terminal, and
// WebglAddon.WebglAddon as the addon's own UMD build names it).
//   node page_script.cjs MODULE GLOBAL OUT
'use strict';
const fs = require('fs');
const [from, global, to] = process.argv.slice(2);
const text = fs.readFileSync(from, 'utf8').replace(/\n\/\/# sourceMappingURL=.*\s*$/, '\n');
const exported = /export\s*\{\s*([\w$]+) as ([\w$]+)\s*\};?\s*$/;
const m = text.match(exported);
if (!m) throw new Error(from + ': no single export at its end');
const value = global === 'WebglAddon' ? '{ ' + m[2] + ': ' + m[1] + ' }' : m[1];
fs.writeFileSync(to, '(function () {\n"use strict";\n' + text.replace(exported, '') +
  '\nglobalThis.' + global + ' = ' + value + ';\n})();\n');
