// A visitor's whole visit in a real browser: the demo's login page, the login, the gallery's first page with
// the user's name, a painting's page with its picture streamed from the database, the logout and the
// logged-out page, through lighttpd, the front end, the dispatcher and a connection server of the session's
// own. Every step leaves a screenshot in $MORVANE_BROWSER_ARTIFACTS.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { openBrowser } from './browser.mjs';
import { isRunning, TestSystem, waitUntilEnded } from './system.mjs';

// The demo's account, as demo/setup-demo.sh makes it.
const USER = 'demo';
const PASSWORD = 'demo';
// The session cookies carry the installation's computer name.
const sessionCookie = () => `MV_SES_ID_${system.computerName}`;
const keyCookie = () => `MV_SES_KEY_${system.computerName}`;

const artifacts = process.env.MORVANE_BROWSER_ARTIFACTS ?? join(process.cwd(), 'artifacts');
const program = process.env.MORVANE_TEST_SYSTEM;

let system;
let browser;
let page;
// What went wrong on the pages themselves: answers of 400 and above, requests that failed, script errors.
const troubles = [];

before(async () => {
  assert.ok(program, 'MORVANE_TEST_SYSTEM names the program that starts the system');
  // Only this run's screenshots, so that none of an earlier run passes for this one's.
  rmSync(artifacts, { recursive: true, force: true });
  mkdirSync(artifacts, { recursive: true });
  system = await TestSystem.start(program);
  browser = await openBrowser();
  page = await browser.context.newPage();
  page.on('response', (answer) => {
    // The browser asks for an icon that the demo does not have.
    if (answer.status() >= 400 && !answer.url().endsWith('/favicon.ico')) {
      troubles.push(`${answer.status()} for ${answer.url()}`);
    }
  });
  page.on('requestfailed', (request) => troubles.push(`${request.failure()?.errorText} for ${request.url()}`));
  page.on('pageerror', (error) => troubles.push(`script error: ${error.message}`));
});

after(async () => {
  await browser?.close();
  await system?.stop();
});

// The parent process id of a running process.
function parentOf(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
}

// Does what leads the page elsewhere, waits for the next page and checks where it landed; a page elsewhere
// fails at once with its headings, which tell what the system answered.
async function follow(action, expected) {
  const before = page.url();
  await Promise.all([page.waitForURL((url) => url.href !== before), action()]);
  if (!expected.test(page.url())) {
    const headings = await page.locator('h1, h2').allTextContents();
    assert.fail(`landed on ${page.url()} (${headings.join(' / ')}) instead of ${expected}`);
  }
}

async function cookie(name) {
  return (await browser.context.cookies()).find((c) => c.name === name);
}

test('a visitor logs in, sees the gallery and a painting, and logs out', async (t) => {
  let broken = false;
  let shots = 0;
  // Runs one step of the visit and saves a screenshot after it; after a failed step the rest are skipped.
  const step = (name, body) =>
    t.test(name, async (s) => {
      if (broken) {
        s.skip('an earlier step failed');
        return;
      }
      const shot = `${++shots}-${name.replaceAll(' ', '-')}`;
      try {
        await body();
      } catch (error) {
        broken = true;
        await page.screenshot({ path: join(artifacts, `${shot}-failed.png`), fullPage: true });
        throw error;
      }
      await page.screenshot({ path: join(artifacts, `${shot}.png`), fullPage: true });
    });

  let session = 0;

  await step('login page', async () => {
    const answer = await page.goto(`${system.site}/`);
    assert.equal(answer.status(), 200);
    assert.equal(await page.title(), 'Morvane demo: log in');
    assert.equal(await page.locator('form#login').getAttribute('action'), '/cgi-bin/zdb-login.exe');
  });

  await step('first page', async () => {
    await page.selectOption('#env', 'demo');
    await page.fill('#userid', USER);
    await page.fill('#passwd', PASSWORD);
    await follow(() => page.click('#submit'), /\/cgi-bin\/zdb-get\.exe\?WIT_template=tm\/menu$/);
    assert.equal(await page.title(), 'Morvane demo: the gallery');
    assert.equal(await page.locator('#username').textContent(), USER);
    assert.equal((await page.locator('p.user').textContent()).trim(), `Logged in as ${USER}.`);
    assert.ok((await page.locator('ul.paintings a').count()) > 0, 'the gallery lists its paintings');

    const id = await cookie(sessionCookie());
    assert.match(id?.value ?? '', /^[1-9][0-9]*$/, 'the session cookie holds the session id');
    session = Number(id.value);
    const key = await cookie(keyCookie());
    assert.match(key?.value ?? '', /^[0-9a-fA-F]{32}$/, 'the key cookie holds the session key');
    assert.equal(key.httpOnly, true, 'scripts of the page cannot read the session key');
    assert.ok(isRunning(session), 'the session id names a running connection server');
    assert.equal(parentOf(session), system.dispatcherPid, 'the dispatcher started the connection server');
  });

  await step('painting', async () => {
    const link = page.locator('ul.paintings a').first();
    const title = (await link.textContent()).trim();
    const pictureAnswer = page.waitForResponse((answer) => answer.url().includes('WIT_ctype=image'));
    await follow(() => link.click(), /\/cgi-bin\/zdb-get\.exe\?WIT_template=tm\/painting&WIT_oid=/);
    assert.equal(await page.title(), title);
    assert.equal((await page.locator('h1').textContent()).trim(), title);

    const answer = await pictureAnswer;
    assert.equal(answer.status(), 200);
    assert.equal(answer.headers()['content-type'], 'image/svg+xml');
    await page.waitForFunction(() => document.getElementById('picture')?.complete);
    const width = await page.locator('img#picture').evaluate((image) => image.naturalWidth);
    assert.ok(width > 0, `the picture is loaded (naturalWidth ${width})`);
  });

  await step('logged out', async () => {
    await follow(() => page.click('#logout'), /\/logged-out\.html$/);
    assert.equal(await page.title(), 'Morvane demo: logged out');
    assert.equal(await page.locator('#logged-out').textContent(), 'You have logged out.');
    const id = await cookie(sessionCookie());
    assert.doesNotMatch(id?.value ?? '', /^[1-9]/, 'the session cookie no longer names the session');
    assert.equal(await cookie(keyCookie()), undefined, 'the key cookie has expired');
    assert.ok(await waitUntilEnded(session), 'the connection server ends with the logout');
  });

  assert.deepEqual(troubles, [], 'every request of the visit was answered');
});
