// The system under a browser test: mv-test-system started as a child process, which installs the build with
// the demo gallery in a folder of its own and runs the dispatcher and lighttpd on free ports until its
// standard input closes.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { once } from 'node:events';

// How long the installation and the servers' start may take.
const START_MILLISECONDS = 120_000;
const STOP_MILLISECONDS = 60_000;

export class TestSystem {
  static async start(program) {
    const child = spawn(program, [], { stdio: ['pipe', 'pipe', 'pipe'] });
    const system = new TestSystem(child);
    await system.#ready();
    return system;
  }

  constructor(child) {
    this.child = child;
    this.errors = '';
    this.fields = {};
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (text) => { this.errors += text; });
  }

  #ready() {
    return new Promise((resolve, reject) => {
      let pending = '';
      const timer = setTimeout(() => {
        this.child.kill('SIGTERM');
        reject(new Error(`mv-test-system did not report ready in time\n${this.errors}`));
      }, START_MILLISECONDS);
      this.child.stdout.setEncoding('utf8');
      this.child.stdout.on('data', (text) => {
        pending += text;
        let end;
        while ((end = pending.indexOf('\n')) >= 0) {
          const line = pending.slice(0, end);
          pending = pending.slice(end + 1);
          if (line === 'ready') {
            clearTimeout(timer);
            resolve();
            return;
          }
          const blank = line.indexOf(' ');
          if (blank > 0) this.fields[line.slice(0, blank)] = line.slice(blank + 1);
        }
      });
      this.child.on('exit', (code, signal) => {
        clearTimeout(timer);
        reject(new Error(`mv-test-system ended (${code ?? signal}) before it was ready\n${this.errors}`));
      });
    });
  }

  // "http://127.0.0.1:" + the web server's port.
  get site() { return this.fields.site; }
  // The computer name the session cookies carry (the installation's own, not the machine's).
  get computerName() { return this.fields.computer; }
  // The installation folder P, ending in "/".
  get location() { return this.fields.location; }
  get dispatcherPid() { return Number(this.fields.dispatcher); }

  // Ends the system: its standard input closes, and it stops every server and removes its folder.
  async stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    const ended = once(this.child, 'exit');
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill('SIGKILL'), STOP_MILLISECONDS);
    await ended;
    clearTimeout(timer);
  }
}

// Whether a process runs (and has not ended as a zombie).
export function isRunning(pid) {
  let stat;
  try {
    stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  } catch {
    return false;
  }
  return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
}

// Waits until the process has ended; false when it still runs after the time limit.
export async function waitUntilEnded(pid, milliseconds = 20_000) {
  const deadline = Date.now() + milliseconds;
  while (Date.now() < deadline) {
    if (!isRunning(pid)) return true;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return false;
}
