// The web page in Debian's chromium, driven through puppeteer-core: the demo
// login typed, the canvas's own pixels against tovrek's headless shots of
// the same run; a sealed file and a login file through the file choosers,
// secret and decoy; no request once the page has loaded; the processor time
// at the login box.
// Usage: node page_test.mjs PAGE_DIR TOVREK TOVREK_SEAL TOVREK_DIGEST DEMO_PICTURES_DIR
// Exits 77, naming what is missing, where chromium, the page or
// puppeteer-core is not there.
import {execFileSync, spawnSync} from 'node:child_process';
import {createHash} from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {readPngRgb} from './png_rgb.mjs';

const kSkip = 77;
const kChromium = process.env.TOVREK_CHROMIUM || '/usr/bin/chromium';
const kBootTime = '09:05:07';
const [pageDir, tovrek, seal, digest, pictures] = process.argv.slice(2).map((p) => path.resolve(p));
const here = path.dirname(fileURLToPath(import.meta.url));

function skip(reason) {
  console.log(reason);
  process.exit(kSkip);
}
if (!fs.existsSync(kChromium)) skip(`no chromium at ${kChromium} (Debian: chromium)`);
if (!fs.existsSync(path.join(pageDir, 'index.html'))) {
  skip(`no web page in ${pageDir}: build it with make web (Debian: emscripten)`);
}
let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch {
  skip(`puppeteer-core is not installed: npm ci --prefix ${here}`);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tovrek-web-'));
const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);
  if (!ok) ++failures;
}

// tovrek's headless shots of a run, as hashes of their RGB bytes.
function nativeShots(name, keys, extra = []) {
  const shots = path.join(work, name);
  fs.mkdirSync(shots);
  const keyFile = path.join(work, name + '.keys');
  fs.writeFileSync(keyFile, keys);
  spawnSync(tovrek, ['--front', 'headless', '--time', kBootTime, '--shots', shots,
                     '--keys', '@' + keyFile, ...extra], {stdio: 'inherit'});
  const hashes = {};
  for (const file of fs.readdirSync(shots).filter((f) => f.endsWith('.png'))) {
    hashes[file.slice(0, -4)] = sha(readPngRgb(fs.readFileSync(path.join(shots, file))).rgb);
  }
  return hashes;
}

// The page, served from a local server that notes every request.
const requests = [];
const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css'};
const server = http.createServer((request, response) => {
  requests.push({url: request.url, at: Date.now()});
  const file = path.join(pageDir, path.normalize(new URL(request.url, 'http://x').pathname));
  if (!file.startsWith(pageDir + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream'});
  response.end(fs.readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const browser = await puppeteer.launch({
  executablePath: kChromium,
  headless: true,
  args: ['--no-sandbox', '--disable-dev-shm-usage', '--disable-gpu', '--no-first-run', '--disable-extensions',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const page = await browser.newPage();
await page.setViewport({width: 1400, height: 1100});
page.on('pageerror', (error) => console.log('page error:', error.message));
let loadedAt = Infinity;
const lateRequests = [];
page.on('request', (request) => {
  if (Date.now() > loadedAt) lateRequests.push(request.url());
});

// The SHA-256 of the canvas's pixels without their alpha, and its size.
async function canvasHash() {
  return page.evaluate(async () => {
    const canvas = document.getElementById('canvas');
    const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const rgb = new Uint8Array(rgba.length / 4 * 3);
    for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
      rgb[j] = rgba[i];
      rgb[j + 1] = rgba[i + 1];
      rgb[j + 2] = rgba[i + 2];
    }
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', rgb));
    return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
  });
}

// Waits until the canvas shows one of `hashes`; the time it took, or null.
async function untilShown(hashes, timeoutMs) {
  const start = Date.now();
  while (Date.now() - start < timeoutMs) {
    if (hashes.includes(await canvasHash())) return Date.now() - start;
    await sleep(50);
  }
  return null;
}

async function typeLine(text) {
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
  await sleep(300);
}

async function choose(buttonId, file) {
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click(`label:has(#${buttonId})`)]);
  await chooser.accept([file]);
  // The run that showed the same login box before is over once the new one
  // names the file: keys typed from then on go to the new run.
  await page.waitForFunction((name) => document.getElementById('status').textContent.includes(name), {},
                             path.basename(file));
}

// CPU time of chromium's processes (clock ticks), all of them.
function chromiumTicks() {
  let ticks = 0;
  const root = browser.process().pid;
  const parents = new Map();
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(pid), {parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12])});
    } catch {}
  }
  for (const [pid, info] of parents) {
    for (let p = pid; p > 1 && parents.has(p); p = parents.get(p).parent) {
      if (p === root) {
        ticks += info.ticks;
        break;
      }
    }
  }
  return ticks;
}

try {
  // The demo drive and the built-in login.
  const secondsShown = 15;
  let loginKeys = '';
  for (let s = 0; s < secondsShown; ++s) loginKeys += `{shot login${s}}{wait 1000}`;
  const login = nativeShots('login', loginKeys + 'x');
  const demo = nativeShots('demo', 'demo{Enter}{wait 1500}tovrek{Enter}{shot picture}{Space}');
  const opened = Date.now();
  await page.goto(`${origin}/index.html?time=${kBootTime}`, {waitUntil: 'load'});
  loadedAt = Date.now();
  const requestsAtLoad = requests.length;
  const toLogin = await untilShown(Object.values(login), 10000);
  check(toLogin !== null, 'the login box on the canvas is the headless shot of it, byte for byte');
  console.log(`from opening the page to the login box: ${Date.now() - opened - 0} ms ` +
              `(loaded after ${loadedAt - opened} ms)`);

  // Processor time at the login box: the page's main thread, and chromium whole.
  const client = await page.createCDPSession();
  await client.send('Performance.enable');
  const task = async () => (await client.send('Performance.getMetrics')).metrics
      .find((m) => m.name === 'TaskDuration').value;
  const seconds = 10;
  const hz = Number(execFileSync('getconf', ['CLK_TCK']).toString());
  const [task0, ticks0] = [await task(), chromiumTicks()];
  await sleep(seconds * 1000);
  const [task1, ticks1] = [await task(), chromiumTicks()];
  const mainThread = (100 * (task1 - task0)) / seconds;
  const whole = (100 * (ticks1 - ticks0)) / hz / seconds;
  console.log(`idle at the login box: page main thread ${mainThread.toFixed(2)} %, ` +
              `all of chromium ${whole.toFixed(2)} % of one core`);
  check(mainThread < 20, 'the page does not spin at the login box');

  // The user name from key presses, the password as a phone's on-screen
  // keyboard sends it: text alone, without key events.
  await typeLine('demo');
  for (const character of 'tovrek') await page.keyboard.sendCharacter(character);
  await page.keyboard.press('Enter');
  const toPicture = await untilShown([demo.picture], 30000);
  check(toPicture !== null, 'the demo picture on the canvas is the headless shot of it, byte for byte');
  console.log(`from the password's Enter to the whole demo picture: ${toPicture} ms`);

  // The page connects nowhere: nothing came after the load, and a fetch fails.
  const fetched = await page.evaluate(async (url) => {
    try {
      await fetch(url);
      return 'fetched';
    } catch (error) {
      return 'refused';
    }
  }, `${origin}/index.html?leak`);
  check(fetched === 'refused', 'the page cannot fetch');
  check(requests.length === requestsAtLoad && lateRequests.length === 0,
        `no request after the load (${requests.length - requestsAtLoad} at the server, ` +
        `${lateRequests.length} in the browser)`);
  check(await page.evaluate(() => document.cookie === '' && localStorage.length === 0 &&
                                  sessionStorage.length === 0),
        'no cookie, nothing stored');

  // A sealed file of the user's own and its login file, through the choosers.
  const password = path.join(work, 'password');
  fs.writeFileSync(password, 'Kl4pp3!\n');
  const sealed = path.join(work, 'holiday.png');
  execFileSync(seal, ['--decoy', path.join(pictures, 'decoy.png'), '--password-file', password,
                      path.join(pictures, 'secret.png'), sealed]);
  const loginFile = path.join(work, 'alice.login');
  execFileSync(digest, ['--output', loginFile], {input: 'alice\nKl4pp3!\n'});
  const own = ['--image', sealed, '--login', loginFile];
  const secret = nativeShots('secret', 'alice{Enter}{wait 1500}Kl4pp3!{Enter}{shot picture}{Space}', own);
  const decoy = nativeShots('decoy', 'alice{Enter}{wait 1500}wrong{Enter}{shot picture}{Space}', own);
  await choose('login', loginFile);
  await choose('picture', sealed);
  await untilShown(Object.values(login), 10000);
  await page.focus('#keys');
  await typeLine('alice');
  await typeLine('Kl4pp3!');
  check(await untilShown([secret.picture], 30000) !== null,
        'the sealed file with its login shows the secret, as headless');
  if (process.env.TOVREK_WEB_SHOTS) await page.screenshot({path: process.env.TOVREK_WEB_SHOTS + '/secret.png'});
  await page.keyboard.press('Space');  // the viewer ends
  await page.waitForSelector('#again:not([hidden])');
  await page.click('#again');
  await untilShown(Object.values(login), 10000);
  await page.focus('#keys');
  await typeLine('alice');
  await typeLine('wrong');
  check(await untilShown([decoy.picture], 30000) !== null,
        'a wrong password shows the decoy, as headless');
  check(requests.length === requestsAtLoad, 'still no request');

  // Keys by position: the US keyboard the browser reports has z where the
  // viewer's German layout has y, so a z pressed there types y.
  let typedY = '';
  for (let s = 0; s < secondsShown; ++s) typedY += `{shot y${s}}{wait 1000}`;
  const y = nativeShots('y', 'y' + typedY + 'x');
  await page.goto(`${origin}/index.html?time=${kBootTime}&layout=positional`, {waitUntil: 'load'});
  await untilShown(Object.values(login), 10000);
  await page.focus('#keys');
  await page.keyboard.press('z');
  check(await untilShown(Object.values(y), 10000) !== null,
        'by position, the key in the US z place types y, as headless');

  // A file that is no PNG: the viewer's message and tovrek's line over the
  // screen while it waits, and in the report when it ended.
  const notPng = path.join(work, 'notes.png');
  fs.writeFileSync(notPng, 'not a picture\n');
  await page.goto(`${origin}/index.html?time=${kBootTime}`, {waitUntil: 'load'});
  await choose('picture', notPng);
  await untilShown(Object.values(login), 10000);
  await page.focus('#keys');
  await typeLine('demo');
  await typeLine('tovrek');
  const shown = await page.waitForSelector('#messages:not([hidden])', {timeout: 10000}).catch(() => null);
  check(shown !== null, 'the messages are drawn over the screen while the viewer waits');
  await page.keyboard.press('Space');
  await page.waitForSelector('#again:not([hidden])');
  const report = await page.$eval('#report', (element) => element.textContent);
  check(report.includes(': no png') && report.includes('tovrek: notes.png is not a PNG file'),
        `the report holds the viewer's message and tovrek's line (${JSON.stringify(report)})`);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, {recursive: true, force: true});
}
process.exit(failures ? 1 : 0);
