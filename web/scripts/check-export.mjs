// Checks the static export that the host embeds: every route's page is there, and nothing
// in it needs what the production policy forbids (string evaluation, foreign scripts,
// inline handlers). Runs after every build; a failure fails the build.
import { readdirSync, readFileSync, statSync, existsSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const out = fileURLToPath(new URL('../out/', import.meta.url));
const problems = [];

const MAIN_ROUTES = [
  'search',
  'favorites',
  'sellers',
  'listened',
  'metrics',
  'settings',
  'bandcamp',
  'chat',
  'trusted-raters',
  'referral',
];
const REQUIRED = [
  'index.html',
  ...MAIN_ROUTES.map((r) => `${r}/index.html`),
  // The shared group's segment: each main route is rendered under the one "(main)" layout.
  ...MAIN_ROUTES.map((r) => `${r}/__next.!KG1haW4p.${r}.__PAGE__.txt`),
  'login/index.html',
  'reset-password/index.html',
  '404.html',
  '404/index.html',
  '_not-found/index.html',
  'favicon.ico',
  'logo.png',
];

if (!existsSync(out)) {
  console.error(`check-export: ${out} does not exist; run the build first`);
  process.exit(1);
}
for (const f of REQUIRED) {
  if (!existsSync(join(out, f))) problems.push(`missing ${f}`);
}

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    return statSync(p).isDirectory() ? walk(p) : [p];
  });
}
const files = walk(out);

// The only string evaluation allowed is the bundlers' unreachable global-object fallback,
// `Function("return this")()`, which runs only where globalThis is missing.
const ALLOWED_FALLBACK = 'Function("return this")';
const EVAL_PATTERNS = [/(?<![\w$.])eval\s*\(/g, /(?<![\w$.])Function\s*\(/g, /\bnew\s+Function\b/g];
let fallbacks = 0;
for (const f of files.filter((p) => p.endsWith('.js'))) {
  const text = readFileSync(f, 'utf8');
  for (const re of EVAL_PATTERNS) {
    for (const m of text.matchAll(re)) {
      const at = m.index ?? 0;
      const start = m[0].startsWith('new') ? at + 4 : at;
      if (text.startsWith(ALLOWED_FALLBACK, start) && !m[0].startsWith('new')) {
        fallbacks++;
        continue;
      }
      problems.push(`${relative(out, f)}: string evaluation near "${text.slice(Math.max(0, at - 40), at + 40)}"`);
    }
  }
  if (/\/\/# sourceMappingURL=/.test(text)) problems.push(`${relative(out, f)}: carries a source map reference`);
}

let inlineScripts = 0;
for (const f of files.filter((p) => p.endsWith('.html'))) {
  const html = readFileSync(f, 'utf8');
  const rel = relative(out, f);
  for (const m of html.matchAll(/<script\b([^>]*)>/gi)) {
    const attrs = m[1];
    const src = /\bsrc="([^"]*)"/i.exec(attrs);
    if (src) {
      if (!src[1].startsWith('/_next/')) problems.push(`${rel}: script from outside the export: ${src[1]}`);
    } else {
      inlineScripts++;
    }
  }
  if (/\son[a-z]+\s*=\s*["']/i.test(html.replace(/<script\b[\s\S]*?<\/script>/gi, ''))) {
    problems.push(`${rel}: inline event handler attribute`);
  }
  if (/javascript:/i.test(html.replace(/<script\b[\s\S]*?<\/script>/gi, ''))) problems.push(`${rel}: javascript: address`);
  if (/<link\b[^>]*href="https?:/i.test(html)) problems.push(`${rel}: stylesheet or preload from another origin`);
}

if (problems.length) {
  console.error(`check-export: ${problems.length} problem(s):\n  ${problems.join('\n  ')}`);
  process.exit(1);
}
console.log(
  `check-export: ${files.length} files, ${REQUIRED.length} required paths present, ` +
    `${inlineScripts} inline scripts (hashed by the host), ${fallbacks} global-object fallbacks, no string evaluation`,
);
