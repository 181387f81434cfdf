// "Apply a copy": the program's own steps (web/wasm/apply_api.cpp) on a
// copy of the user's file, with the texts and questions the window shows,
// each question answered without running anything again; the patched file
// offered under the file's own name, and what the copy carries: its window,
// its text and its music. A plain BPS patch, which no program carries as it
// is, is applied as stubsmith apply -o applies one.
import { $, files, Input, Bytes, SlotError, ErrorsBySlot, Offer, ClearOffers } from './files.js';
import { Stubsmith, StubsmithBlobs, ApplyStart, ApplyAnswer, Inside, Outside } from './stubsmith.js';
import { ShowWindow } from './window.js';
import { ShowSong } from './player.js';

const Working = (text) => ($('apply-working').textContent = text);

async function PlainBps() {
  const head = new Uint8Array(await files.copy.file.slice(0, 4).arrayBuffer());
  return String.fromCharCode(...head) === 'BPS1';
}

// What the window showed (message boxes and questions stand out from the
// status line and stubsmith's own lines), then the question or the download.
function Said(r) {
  $('apply-result').hidden = false;
  const list = $('apply-messages');
  for (const [kind, text] of r.shown) {
    const li = document.createElement('li');
    if (kind === 'm' || kind === 'q') li.className = 'box';
    li.textContent = Outside(text);
    list.append(li);
  }
  const box = $('apply-downloads');
  ClearOffers(box);
  if (r.asks) {
    $('apply-question-text').textContent = list.lastChild.textContent;
    $('apply-question').hidden = false;
    $('apply-yes').focus();
  } else if (r.done && r.output) Offer(box, files.target.name, r.output, 'Download the patched ' + files.target.name);
  else box.textContent = 'No patched file was made; ' + files.target.name + ' is as it was.';
}

async function Busy(what) {
  const button = $('apply-run');
  button.disabled = true;
  try {
    Said(await what());
  } catch (e) {
    $('apply-result').hidden = false;
    $('apply-messages').textContent = 'The page could not finish: ' + e.message;
  } finally {
    button.disabled = false;
    Working('');
  }
}

async function ApplyCopy() {
  SlotError('copy', '');
  SlotError('target', '');
  let ok = true;
  if (!files.copy) (SlotError('copy', 'Choose the shipped copy or the patch.'), (ok = false));
  if (!files.target) (SlotError('target', 'Choose your file to patch.'), (ok = false));
  if (!ok) return;
  Working('Patching a copy of ' + files.target.name + '…');
  $('apply-question').hidden = true;
  $('apply-messages').innerHTML = '';
  const copy = Input('copy');
  const target = Input('target');
  // The patched file goes out under your file's own name.
  const out = Inside('out', files.target.name);
  await Busy(async () => {
    if (!(await PlainBps())) return ApplyStart(copy.path, target.path, out, [copy, target], Working);
    const r = await StubsmithBlobs(['apply', copy.path, target.path, '-o', out], [copy, target], [out], Working, target.path);
    // stubsmith's "wrote OUT" is the download.
    const lines = [...r.stdout.filter((l) => !l.startsWith('wrote ')), ...r.stderr];
    return { shown: lines.map((l) => ['e', l.replace(/^stubsmith apply: /, '')]), done: r.code === 0, output: r.outputs[out] };
  });
  await ShowCopy();
}

async function Answer(yes) {
  $('apply-question').hidden = true;
  const list = $('apply-messages');
  list.lastChild.textContent += yes ? ' (Yes)' : ' (No)';
  await Busy(() => ApplyAnswer(yes, Working));
  if ($('apply-question').hidden) $('apply-run').focus();
}

// What the copy carries: check's summary, its text and its music (or the
// module dropped beside it).
async function ShowCopy() {
  const copy = Input('copy');
  const c = await Stubsmith(['check', copy.path], [copy], []);
  $('apply-log').textContent = Outside([...c.stdout, ...c.stderr].join('\n'));
  if (c.code !== 0) ErrorsBySlot(c.stderr, ['copy']);
  const t = Inside('x', 'text.txt');
  const x = Inside('x', 'song.xm');
  let text = null;
  let song = null;
  if (!/\.(ips|bps)$/i.test(files.copy.name)) {
    const e = await Stubsmith(['extract', copy.path, '--text', t, '--music', x], [copy], [t, x]);
    text = e.outputs[t] || null;
    song = e.outputs[x] || null;
    if (!text) {
      const e2 = await Stubsmith(['extract', copy.path, '--text', t], [copy], [t]);
      text = e2.outputs[t] || null;
    }
    if (!song) {
      const e3 = await Stubsmith(['extract', copy.path, '--music', x], [copy], [x]);
      song = e3.outputs[x] || null;
    }
  }
  // A companion module beside the copy comes first, as in the program.
  if (files.companion) song = new Uint8Array(await Bytes('companion'));
  // A plain patch has no window.
  $('apply-window').hidden = /\.(ips|bps)$/i.test(files.copy.name);
  if (!$('apply-window').hidden) ShowWindow($('apply-window'), files.copy.name, new Uint8Array(await Bytes('copy')), text);
  await ShowSong(document.querySelector('[data-player="apply"]'), song ? song.buffer.slice(song.byteOffset, song.byteOffset + song.byteLength) : null, 'the copy\'s music');
}

export function StartApply() {
  $('apply-run').addEventListener('click', ApplyCopy);
  $('apply-yes').addEventListener('click', () => Answer(true));
  $('apply-no').addEventListener('click', () => Answer(false));
}
