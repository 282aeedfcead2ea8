// Debian's Chromium, headless, driven by playwright-core: the machine's own browser, never one downloaded,
// with a fresh profile of its own and nothing that reaches out to the network by itself.
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

// $MORVANE_CHROMIUM, else the first chromium on PATH.
export function chromiumPath() {
  if (process.env.MORVANE_CHROMIUM) return process.env.MORVANE_CHROMIUM;
  for (const folder of (process.env.PATH ?? '').split(':')) {
    const candidate = join(folder || '.', 'chromium');
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not in this folder
    }
  }
  throw new Error('chromium is not on PATH (scripts/install-deps.sh installs it)');
}

// A browser context with a profile folder of its own, which close() removes. Playwright adds --headless
// (headless: true), --user-data-dir (the profile) and --no-sandbox (the tests run as root) itself.
export async function openBrowser() {
  const profile = mkdtempSync('/tmp/mvbrowser');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
    viewport: { width: 1024, height: 768 },
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
