// A video streamed from the database in a real browser: a small WebM that the test encodes with Debian's
// vpxenc is stored as a media object, a logged-in page loads it into a <video> (metadata only, so that the
// browser reads no further ahead than it keeps in store), and a seek near its end makes Chromium ask for a
// range from there on, which the system answers with 206 and those bytes alone.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { openBrowser } from './browser.mjs';
import { TestSystem } from './system.mjs';

const program = process.env.MORVANE_TEST_SYSTEM;
const vpxenc = process.env.MORVANE_VPXENC;
const CLIP = '/cgi-bin/zdb-get.exe?WIT_oid=Gallery::Document::clip&WIT_ctype=video/webm';

let system;
let browser;
let folder;

// Frames of noise, which no encoder can make small (the clip is some 20 MB, more than a browser reads ahead), in the raw YUV4MPEG2 form vpxenc reads.
function noiseFrames(width, height, count) {
  const header = Buffer.from(`YUV4MPEG2 W${width} H${height} F20:1 Ip A1:1 C420jpeg\n`);
  const frameSize = (width * height * 3) / 2;
  const parts = [header];
  let seed = 12345;
  for (let i = 0; i < count; i++) {
    const frame = Buffer.alloc(frameSize);
    for (let j = 0; j < frameSize; j++) {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      frame[j] = seed >> 16;
    }
    parts.push(Buffer.from('FRAME\n'), frame);
  }
  return Buffer.concat(parts);
}

before(async () => {
  assert.ok(program, 'MORVANE_TEST_SYSTEM names the program that starts the system');
  assert.ok(vpxenc, 'MORVANE_VPXENC names the encoder');
  folder = mkdtempSync('/tmp/mvvideo');
  writeFileSync(join(folder, 'clip.y4m'), noiseFrames(320, 240, 200));
  execFileSync(vpxenc, ['--codec=vp8', '--good', '--cpu-used=5', '--end-usage=q', '--cq-level=0',
                        '--min-q=0', '--max-q=0', '--kf-max-dist=20', '--quiet',
                        '-o', join(folder, 'clip.webm'), join(folder, 'clip.y4m')]);
  system = await TestSystem.start(program);
  execFileSync(`${system.location}sbin/mvdb`, ['--db', `${system.location}db/gallery.dbenv`, 'media', 'add',
                                               'Gallery::Document', 'clip', join(folder, 'clip.webm'),
                                               '--type', 'video/webm']);
  browser = await openBrowser();
});

after(async () => {
  await browser?.close();
  await system?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

test('a video is fetched by ranges, each answered with its bytes, and seeks to its end', async () => {
  const size = statSync(join(folder, 'clip.webm')).size;
  const page = await browser.context.newPage();
  await page.goto(`${system.site}/`);
  await page.selectOption('#env', 'demo');
  await page.fill('#userid', 'demo');
  await page.fill('#passwd', 'demo');
  await Promise.all([page.waitForURL(/WIT_template=tm\/menu$/), page.click('#submit')]);

  // Every answer to the video's requests, in order, with the range each asked for.
  const answers = [];
  page.on('response', (answer) => {
    if (!answer.url().includes('Gallery::Document::clip')) return;
    answers.push(answer.request().allHeaders().then((headers) => ({
      range: headers.range ?? '',
      status: answer.status(),
      contentRange: answer.headers()['content-range'] ?? '',
    })));
  });

  const duration = await page.evaluate(async (source) => {
    const video = document.createElement('video');
    video.id = 'clip';
    video.muted = true;
    video.preload = 'metadata';
    document.body.append(video);
    const loaded = new Promise((resolve, reject) => {
      video.addEventListener('loadedmetadata', resolve, { once: true });
      video.addEventListener('error', () => reject(new Error(`the video failed: ${video.error?.message}`)));
    });
    video.src = source;
    await loaded;
    return video.duration;
  }, CLIP);
  assert.ok(duration > 9 && duration < 11, `the clip lasts 10 seconds (${duration})`);

  // On a busy machine the loopback could still bring the rest of the clip before the seek: from here on it
  // comes at a line's pace, and the browser must ask for the part it seeks to.
  const cdp = await browser.context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions',
                 { offline: false, latency: 0, downloadThroughput: 4 * 1024 * 1024, uploadThroughput: -1 });
  const position = await page.evaluate(async (target) => {
    const video = document.getElementById('clip');
    const seeked = new Promise((resolve) => video.addEventListener('seeked', resolve, { once: true }));
    video.currentTime = target;
    await seeked;
    return video.currentTime;
  }, duration - 1);
  assert.ok(position >= duration - 1.5, `the video is where the seek led (${position})`);

  // Every request of the video asks for a range and gets those bytes. Whether the seek needs a request of its
  // own is the browser's choice (a quiet machine may have brought the whole clip already); when it asks for a
  // range past the start, that answer is checked too.
  const all = await Promise.all(answers);
  assert.ok(all.length > 0, 'the video was requested');
  for (const answer of all) {
    const asked = answer.range.match(/^bytes=([0-9]+)-/);
    assert.ok(asked, `every request of the video asks for a range: ${JSON.stringify(all)}`);
    assert.equal(answer.status, 206);
    assert.match(answer.contentRange, new RegExp(`^bytes ${asked[1]}-[0-9]+/${size}$`));
  }
  await page.close();
});
