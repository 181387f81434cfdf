// "Make a copy": stubsmith diff (when the page makes the patch) and make,
// with the user's files and choices, the copy and its companions offered for
// download, and the copy's window shown.
import { $, files, Input, Bytes, SlotError, ErrorsBySlot, Offer, ClearOffers } from './files.js';
import { Stubsmith, Inside, Outside, Shown } from './stubsmith.js';
import { ShowWindow, MemoText, PatchName } from './window.js';
import { ShowSong } from './player.js';

function DateText() {
  const value = $('date').value; // YYYY-MM-DDTHH:MM[:SS]
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?/.exec(value);
  if (!m) return null;
  return m[2] + '/' + m[3] + '/' + m[1] + ' ' + m[4] + ':' + m[5] + ':' + (m[6] || '00');
}

function Now() {
  const d = new Date();
  const p = (n) => String(n).padStart(2, '0');
  return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate()) + 'T' + p(d.getHours()) + ':' + p(d.getMinutes()) + ':' + p(d.getSeconds());
}

function Source() {
  return document.querySelector('input[name="source"]:checked').value;
}

function ShowSource() {
  const source = Source();
  for (const zone of document.querySelectorAll('#make [data-source]')) zone.hidden = zone.dataset.source !== source;
  ShowFormat();
}

// The patch the copy carries is BPS: made so, or a ready one by its header.
let readyBps = false;
const Bps = () => (Source() === 'diff' ? $('format').value === 'bps' : readyBps);

// A BPS patch knows its original: the copy is verified without --original.
function ShowFormat() {
  const bps = Bps();
  $('verified').disabled = bps;
  if (bps) $('verified').checked = false;
  $('bps-note').hidden = !bps;
}

// Checks what the page itself can; stubsmith checks the rest.
function MakeInputsOk() {
  let ok = true;
  for (const slot of ['original', 'modified', 'patch', 'image', 'info', 'music']) SlotError(slot, '');
  $('outname-error').textContent = '';
  $('date-error').textContent = '';
  const source = Source();
  if (source === 'diff') {
    if (!files.original) (SlotError('original', 'Choose the original file.'), (ok = false));
    if (!files.modified) (SlotError('modified', 'Choose the modified file.'), (ok = false));
  } else {
    if (!files.patch) (SlotError('patch', 'Choose the patch.'), (ok = false));
    if ($('verified').checked && !files.original)
      (SlotError('original', 'A verified copy needs the original file.'), (ok = false));
  }
  const name = $('outname').value;
  if (!name || /[\/\\:*?"<>|]/.test(name) || PatchName(name) === '')
    ($('outname-error').textContent = 'Give the copy a file name such as Fix.exe (no folder, no \\ / : * ? " < > |).'), (ok = false);
  if (!DateText()) ($('date-error').textContent = 'Give the date and time of creation.'), (ok = false);
  return ok;
}

async function MakeCopy() {
  if (!MakeInputsOk()) return;
  const button = $('make-run');
  button.disabled = true;
  $('make-working').textContent = 'Making the copy…';
  const log = [];
  const outName = $('outname').value;
  const out = Inside('out', outName);
  const inputs = [];
  let patch;
  let made = null; // the patch the page made, offered with the copy
  try {
    if (Source() === 'diff') {
      patch = Inside('out', PatchName(outName) + ($('format').value === 'bps' ? '.bps' : '.ips'));
      const diff = ['diff', Inside('original', files.original.name), Inside('modified', files.modified.name), '-o', patch];
      log.push('$ ' + Shown(diff));
      const d = await Stubsmith(diff, [Input('original'), Input('modified')], [patch]);
      log.push(...d.stdout, ...d.stderr);
      if (d.code !== 0) return Finish(log, null);
      inputs.push({ path: patch, blob: new Blob([d.outputs[patch]]) });
      made = { name: Outside(patch), bytes: d.outputs[patch] };
    } else {
      patch = Inside('patch', files.patch.name);
      inputs.push(Input('patch'));
    }
    const stub = await fetch('patcher.exe');
    if (!stub.ok) throw new Error('patcher.exe: ' + stub.status);
    inputs.push({ path: Inside('stub', 'patcher.exe'), blob: await stub.blob() });
    const make = ['make', '--patch', patch, '-o', out];
    if (files.image) {
      make.push('--image', Inside('image', files.image.name), '--fit', $('fit').value, '--background', $('background').value.toUpperCase());
      inputs.push(Input('image'));
    }
    for (const [slot, option] of [['info', '--info'], ['music', '--music']])
      if (files[slot]) (make.push(option, Inside(slot, files[slot].name)), inputs.push(Input(slot)));
    make.push('--date', DateText());
    if ($('verified').checked) {
      make.push('--original', Inside('original', files.original.name));
      inputs.push(Input('original'));
      if (Source() === 'diff') (make.push('--modified', Inside('modified', files.modified.name)), inputs.push(Input('modified')));
    }
    if ($('embed').checked && (files.info || files.music)) make.push('--embed');
    make.push('--stub', Inside('stub', 'patcher.exe'));
    log.push('$ ' + Shown(make));
    const base = PatchName(outName);
    const beside = [Inside('out', base + '.txt'), Inside('out', base + '.xm')];
    const m = await Stubsmith(make, inputs, [out, ...beside]);
    log.push(...m.stdout, ...m.stderr);
    Finish(log, m.code === 0 ? m : null, outName, beside);
    if (m.code === 0 && made) Offer($('make-downloads'), made.name, made.bytes, 'Download the patch, ' + made.name);
  } catch (e) {
    log.push('The page could not finish: ' + e.message);
    Finish(log, null);
  } finally {
    button.disabled = false;
    $('make-working').textContent = '';
  }
}

function Finish(log, made, outName, beside) {
  $('make-result').hidden = false;
  if (!made) ErrorsBySlot(log, ['original', 'modified', 'patch', 'image', 'info', 'music']);
  $('make-log').textContent = Outside(log.join('\n'));
  const box = $('make-downloads');
  ClearOffers(box);
  $('make-window').hidden = !made;
  if (!made) return;
  const copy = made.outputs[Inside('out', outName)];
  Offer(box, outName, copy);
  for (const path of beside) if (made.outputs[path]) Offer(box, Outside(path), made.outputs[path]);
  // The text beside the copy, or inside it (extract gives it back as the
  // window shows it), or the program's built-in lines.
  const text = files.info ? made.outputs[beside[0]] : null;
  const memo = ShowWindow($('make-window'), outName, copy, text || (files.info ? new Uint8Array(0) : null));
  if (files.info && !text) EmbeddedText(outName, copy).then((t) => (memo.value = t ? MemoText(t) : ''));
}

async function EmbeddedText(outName, copy) {
  const path = Inside('copy', outName);
  const t = Inside('x', 'text.txt');
  const r = await Stubsmith(['extract', path, '--text', t], [{ path, blob: new Blob([copy]) }], [t]);
  return r.outputs[t] || null;
}

export function StartMake() {
  $('date').value = Now();
  for (const radio of document.querySelectorAll('input[name="source"]')) radio.addEventListener('change', ShowSource);
  ShowSource();
  $('format').addEventListener('change', ShowFormat);
  document.addEventListener('slotchange', async (e) => {
    if (e.detail === 'patch') {
      const head = files.patch ? new Uint8Array(await files.patch.file.slice(0, 4).arrayBuffer()) : [];
      readyBps = String.fromCharCode(...head) === 'BPS1';
      ShowFormat();
    }
    if (e.detail === 'music') Bytes('music').then((bytes) => ShowSong(document.querySelector('[data-player="make"]'), bytes, 'the module'));
  });
  $('make-run').addEventListener('click', MakeCopy);
}
