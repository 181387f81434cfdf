// stubsmith's command line in a worker of its own, and the names it sees:
// inside, every file lies at /u/SLOT/NAME, so that two files of one name stay
// apart; what the user reads names the file alone.

let worker = null;
let nextRun = 1;
const pending = new Map();

// Hands the worker one request; progress, if given, hears long work's
// status texts as they come.
function Send(message, progress) {
  if (!worker) {
    worker = new Worker('stubsmith-worker.js', { type: 'module' });
    worker.onmessage = (event) => {
      const run = pending.get(event.data.id);
      if ('progress' in event.data) {
        if (run.progress && event.data.progress) run.progress(event.data.progress.trim());
        return;
      }
      pending.delete(event.data.id);
      run.done(event.data);
    };
    // A browser without module workers fails here rather than in silence.
    worker.onerror = (event) => {
      event.preventDefault();
      const text = 'The page cannot run stubsmith in this browser: ' + (event.message || 'its worker did not start') + '.';
      for (const run of pending.values()) run.done({ code: 70, stdout: [], stderr: [text], outputs: {}, shown: [['e', text]] });
      pending.clear();
      worker = null;
    };
  }
  const id = nextRun++;
  return new Promise((resolve) => {
    pending.set(id, { done: resolve, progress });
    worker.postMessage({ id, ...message });
  });
}

// Runs one command line. The outputs come as Blobs (slices of the inputs
// where they repeat twin's bytes, the path of an input: the file being
// patched).
export const StubsmithBlobs = (args, inputs, outputs, progress, twin) => Send({ args, files: inputs, outputs, twin }, progress);

// The program's steps on a copy (at out) of target, an input: what the
// window shows until its first question or the end ({ shown, asks, done,
// output }), and the same after each answer.
export const ApplyStart = (copy, target, out, inputs, progress) => Send({ start: { copy, target, out }, files: inputs }, progress);
export const ApplyAnswer = (yes, progress) => Send({ answer: yes }, progress);

// The same with the outputs' bytes, for the small files of a copy.
export async function Stubsmith(args, inputs, outputs, progress) {
  const r = await StubsmithBlobs(args, inputs, outputs, progress);
  for (const path of Object.keys(r.outputs)) r.outputs[path] = new Uint8Array(await r.outputs[path].arrayBuffer());
  return r;
}

export const Inside = (slot, name) => '/u/' + slot + '/' + name;
export const Outside = (text) => text.replace(/\/u\/[a-z]+\//g, '');
// The command line as the user would type it.
export const Shown = (args) =>
  'stubsmith ' + args.map((a) => Outside(a)).map((a) => (/[\s"]/.test(a) ? '"' + a + '"' : a)).join(' ');
