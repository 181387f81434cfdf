// The page: file slots, stubsmith runs in a worker, the window's preview, and
// the music player on an audio worklet.
import { MusicInstance, LoadSong, Clock, kRate } from './music.js';

const $ = (id) => document.getElementById(id);
// slot -> { name, file }: the File itself, read only where it is used, so
// that the page holds no copy of a large file and hands the worker a handle.
const files = {};

// ---- the secure context and what the browser must have

function Missing() {
  if (!window.isSecureContext)
    return 'This page needs a secure context: open it over HTTPS or from localhost. Over plain HTTP the browser keeps its music and offline use from it.';
  if (typeof WebAssembly !== 'object' || !WebAssembly.validate(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11])))
    return 'This browser has no WebAssembly SIMD, which the page needs: use a current Chromium, Firefox or Safari.';
  if (typeof Worker !== 'function') return 'This browser has no web workers, which the page needs.';
  return '';
}

// ---- stubsmith in its worker

let worker = null;
let nextRun = 1;
const pending = new Map();

function Stubsmith(args, inputs, outputs) {
  if (!worker) {
    worker = new Worker('stubsmith-worker.js', { type: 'module' });
    worker.onmessage = (event) => {
      const done = pending.get(event.data.id);
      pending.delete(event.data.id);
      done(event.data);
    };
    // A browser without module workers fails here rather than in silence.
    worker.onerror = (event) => {
      event.preventDefault();
      const text = 'The page cannot run stubsmith in this browser: ' + (event.message || 'its worker did not start') + '.';
      for (const done of pending.values()) done({ code: 70, stdout: [], stderr: [text], outputs: {} });
      pending.clear();
      worker = null;
    };
  }
  const id = nextRun++;
  return new Promise((resolve) => {
    pending.set(id, resolve);
    worker.postMessage({ id, args, files: inputs, outputs });
  });
}

// Inside the worker every file lies at /u/SLOT/NAME, so that two files of
// one name stay apart; what the user reads names the file alone.
const Inside = (slot, name) => '/u/' + slot + '/' + name;
const Outside = (text) => text.replace(/\/u\/[a-z]+\//g, '');
const Input = (slot) => ({ path: Inside(slot, files[slot].name), blob: files[slot].file });
const Bytes = (slot) => (files[slot] ? files[slot].file.arrayBuffer() : Promise.resolve(null));
// The command line as the user would type it.
const Shown = (args) =>
  'stubsmith ' + args.map((a) => Outside(a)).map((a) => (/[\s"]/.test(a) ? '"' + a + '"' : a)).join(' ');

// ---- file slots

// A drop zone: a file dropped on it, or picked with its button (or a click
// anywhere on it); its errors stand below it.
const kMostBytes = 2 ** 31 - 1; // what the page's 32-bit memory can hold with room to work

function Slot(zone) {
  const slot = zone.dataset.slot;
  const input = document.createElement('input');
  input.type = 'file';
  input.id = 'file-' + slot;
  if (zone.dataset.accept) input.accept = zone.dataset.accept;
  input.tabIndex = -1;
  input.setAttribute('aria-hidden', 'true');
  zone.innerHTML = '';
  const title = document.createElement('span');
  title.className = 'title';
  title.id = 'title-' + slot;
  title.textContent = zone.dataset.label;
  const name = document.createElement('span');
  name.className = 'name';
  name.id = 'name-' + slot;
  const error = document.createElement('p');
  error.className = 'error';
  error.id = 'error-' + slot;
  error.setAttribute('role', 'alert');
  const pick = document.createElement('button');
  pick.type = 'button';
  pick.className = 'pick';
  pick.id = 'pick-' + slot;
  pick.setAttribute('aria-labelledby', title.id + ' ' + pick.id);
  pick.setAttribute('aria-describedby', name.id + ' ' + error.id);
  const remove = document.createElement('button');
  remove.type = 'button';
  remove.className = 'remove';
  remove.textContent = 'Remove';
  remove.hidden = true;
  const buttons = document.createElement('span');
  buttons.className = 'buttons';
  buttons.append(pick, remove);
  zone.append(title, name, buttons, error, input);
  const show = () => {
    const f = files[slot];
    name.textContent = f ? f.name + ' (' + f.file.size.toLocaleString('en') + ' bytes)' : 'Drop a file here';
    pick.textContent = f ? 'Choose another' : 'Choose a file';
    remove.hidden = !f;
  };
  const take = async (file) => {
    if (!file) return;
    error.textContent = '';
    if (file.size > kMostBytes) {
      error.textContent = file.name + ' is larger than 2 GiB, more than the page can hold: use stubsmith on the command line.';
      return;
    }
    files[slot] = { name: file.name, file };
    show();
    zone.dispatchEvent(new CustomEvent('slotchange', { bubbles: true, detail: slot }));
  };
  input.addEventListener('change', () => take(input.files[0]));
  zone.addEventListener('click', (e) => {
    if (e.target !== remove && e.target !== input) input.click();
  });
  remove.addEventListener('click', () => {
    delete files[slot];
    input.value = '';
    error.textContent = '';
    show();
    pick.focus();
    zone.dispatchEvent(new CustomEvent('slotchange', { bubbles: true, detail: slot }));
  });
  zone.addEventListener('dragover', (e) => {
    e.preventDefault();
    zone.classList.add('over');
  });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', (e) => {
    e.preventDefault();
    zone.classList.remove('over');
    take(e.dataTransfer.files[0]);
  });
  zone.slotError = (text) => (error.textContent = text);
  show();
}

const SlotError = (slot, text) => document.querySelector('[data-slot="' + slot + '"]').slotError(text);

// ---- music

let musicModule = null;
async function MusicModule() {
  if (!musicModule) musicModule = await WebAssembly.compile(await (await fetch('music.wasm')).arrayBuffer());
  return musicModule;
}
let musicBytes = null;

let playing = null; // { context, node, box }

function StopMusic() {
  if (!playing) return;
  playing.node.port.postMessage('stop');
  playing.context.close();
  const button = playing.box.querySelector('button');
  if (button) button.textContent = 'Play';
  playing = null;
}

async function PlayMusic(box, bytes, song) {
  StopMusic();
  if (!musicBytes) musicBytes = await (await fetch('music.wasm')).arrayBuffer();
  const context = new AudioContext({ sampleRate: kRate });
  await context.audioWorklet.addModule('music-worklet.js');
  const node = new AudioWorkletNode(context, 'music', {
    numberOfInputs: 0,
    outputChannelCount: [2],
    processorOptions: { wasm: musicBytes.slice(0), song: bytes.slice(0) },
  });
  node.connect(context.destination);
  const bar = box.querySelector('progress');
  const at = box.querySelector('.position');
  node.port.onmessage = (event) => {
    // The frame the program's player is at: past the end it goes on from the loop point.
    let frame = event.data;
    if (frame >= song.frames && song.frames > song.loopFrames)
      frame = song.loopFrames + ((frame - song.loopFrames) % (song.frames - song.loopFrames));
    bar.value = Math.min(frame, song.frames);
    at.textContent = Clock(frame) + ' of ' + Clock(song.frames);
  };
  await context.resume();
  playing = { context, node, box };
  box.querySelector('button').textContent = 'Stop';
}

// Fills a player box for a module: its length, loop point and a play button;
// returns the song's figures, or shows the loader's error.
async function ShowSong(box, bytes, label) {
  StopMusic();
  box.innerHTML = '';
  if (!bytes) return null;
  const core = MusicInstance(await MusicModule());
  const song = LoadSong(core, bytes, true);
  const text = document.createElement('span');
  if (song.error) {
    text.className = 'error';
    text.textContent = label + ': the player refuses it: ' + song.error;
    box.append(text);
    return null;
  }
  const again = song.end === 'loops' || song.end === 'ends' ? ', then from ' + Clock(song.loopFrames) : '';
  text.textContent =
    (song.title ? '"' + song.title + '", ' : '') + song.channels + ' channels, ' + Clock(song.frames) +
    (song.end === 'too long' ? ' and more (no end found)' : '') + again;
  const button = document.createElement('button');
  button.type = 'button';
  button.textContent = 'Play';
  button.setAttribute('aria-label', 'Play or stop ' + label);
  const bar = document.createElement('progress');
  bar.max = Math.max(1, song.frames);
  bar.value = 0;
  bar.setAttribute('aria-label', 'Position in the song');
  const at = document.createElement('span');
  at.className = 'position';
  at.setAttribute('aria-live', 'off');
  at.textContent = Clock(0) + ' of ' + Clock(song.frames);
  button.addEventListener('click', async () => {
    if (playing && playing.box === box) return StopMusic();
    try {
      await PlayMusic(box, bytes, song);
    } catch (e) {
      at.textContent = 'cannot play here: ' + e.message;
    }
  });
  box.append(text, button, bar, at);
  return song;
}

// ---- the shipped copy's window

const kPictureHeader = [40, 0, 0, 0, 0x40, 1, 0, 0, 224, 0, 0, 0, 1, 0, 24, 0];

// The window's picture as the copy carries it: the 320 x 224 24-bit bitmap
// resource, found by its header.
function DrawPicture(canvas, copy) {
  const bytes = new Uint8Array(copy);
  const draw = canvas.getContext('2d');
  for (let at = 0; at + 40 + 960 * 224 <= bytes.length; ++at) {
    if (bytes[at] !== 40 || !kPictureHeader.every((b, i) => bytes[at + i] === b)) continue;
    const image = draw.createImageData(320, 224);
    const pixels = at + 40;
    for (let y = 0; y < 224; ++y) {
      const row = pixels + (223 - y) * 960;
      for (let x = 0; x < 320; ++x) {
        const to = (y * 320 + x) * 4;
        image.data[to] = bytes[row + 3 * x + 2];
        image.data[to + 1] = bytes[row + 3 * x + 1];
        image.data[to + 2] = bytes[row + 3 * x];
        image.data[to + 3] = 255;
      }
    }
    draw.putImageData(image, 0, 0);
    return;
  }
}

// Windows-1252 bytes up to the first zero, as the memo shows them.
function MemoText(bytes) {
  const b = new Uint8Array(bytes);
  const end = b.indexOf(0);
  return new TextDecoder('windows-1252').decode(end < 0 ? b : b.subarray(0, end));
}

function BuiltInLines(dateLine, size, name) {
  return (
    " The following executable patch was created by\r\n Velmoor's stubsmith program!\r\n Parameters:\r\n" +
    dateLine + ' The size of the patch: ' + size + ' bites\r\n Name of patch: ' + name + '.exe'
  );
}

const PatchName = (fileName) => (fileName.lastIndexOf('.') < 0 ? fileName : fileName.slice(0, fileName.lastIndexOf('.')));

// ---- downloads

function Offer(box, name, bytes, label) {
  const blob = new Blob([bytes], { type: 'application/octet-stream' });
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.textContent = label || 'Download ' + name;
  a.dataset.file = name;
  a.blob = blob; // for a test that cannot follow a download
  box.append(a);
}
// An earlier run's downloads go, and their memory with them.
function ClearOffers(box) {
  for (const a of box.querySelectorAll('a')) URL.revokeObjectURL(a.href);
  box.innerHTML = '';
}

// ---- make a copy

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
    if (!files.patch) (SlotError('patch', 'Choose the IPS patch.'), (ok = false));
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
      patch = Inside('out', PatchName(outName) + '.ips');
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
    const make = ['make', '--ips', patch, '-o', out];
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
  } finally {
    button.disabled = false;
    $('make-working').textContent = '';
  }
}

// stubsmith's refusal also stands below each file it names, by its name or,
// where diff speaks of the two files, as "the modified file" or "the original".
function ErrorsBySlot(lines, slots) {
  const refusal = lines.filter((l) => /^stubsmith \w+: /.test(l) && !/: (note|warning): /.test(l));
  for (const line of refusal) {
    let named = slots.filter((slot) => files[slot] && line.includes(Inside(slot, files[slot].name)));
    if (!named.length) named = /the modified file/.test(line) ? ['modified'] : /the original/.test(line) ? ['original'] : [];
    for (const slot of named) SlotError(slot, Outside(line));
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

// The copy's window as the program shows it, in place of an earlier one:
// its caption, the picture it carries and the memo's text (the given text,
// or the built-in lines). Returns the memo.
function ShowWindow(box, name, copy, text) {
  const old = box.querySelector('.window');
  if (old) old.remove();
  const view = $('window-template').content.firstElementChild.cloneNode(true);
  view.querySelector('.caption-text').textContent = PatchName(name);
  DrawPicture(view.querySelector('.picture'), copy.buffer.slice(copy.byteOffset, copy.byteOffset + copy.byteLength));
  const memo = view.querySelector('.memo');
  memo.value = text ? MemoText(text) : BuiltInLines(DateLine(copy), copy.byteLength, PatchName(name));
  box.append(view);
  return memo;
}

async function EmbeddedText(outName, copy) {
  const path = Inside('copy', outName);
  const t = Inside('x', 'text.txt');
  const r = await Stubsmith(['extract', path, '--text', t], [{ path, blob: new Blob([copy]) }], [t]);
  return r.outputs[t] || null;
}

// The copy's date line, found where the program keeps it.
function DateLine(copy) {
  const b = new Uint8Array(copy);
  const key = new TextEncoder().encode(' Date of creation: ');
  for (let at = 0; at + 42 <= b.length; ++at) {
    if (b[at] !== 32) continue;
    let i = 0;
    while (i < key.length && b[at + i] === key[i]) ++i;
    if (i === key.length) return new TextDecoder('windows-1252').decode(b.subarray(at, at + 42));
  }
  return '';
}

// ---- apply a copy

let applyYes = false;

async function ApplyCopy(yes) {
  SlotError('copy', '');
  SlotError('target', '');
  let ok = true;
  if (!files.copy) (SlotError('copy', 'Choose the shipped copy or the patch.'), (ok = false));
  if (!files.target) (SlotError('target', 'Choose your file to patch.'), (ok = false));
  if (!ok) return;
  const button = $('apply-run');
  button.disabled = true;
  $('apply-working').textContent = 'Patching a copy of ' + files.target.name + '…';
  $('apply-question').hidden = true;
  try {
    const copy = Input('copy');
    const target = Input('target');
    // The patched file goes out under your file's own name.
    const out = Inside('out', files.target.name);
    const args = ['apply', copy.path, target.path, '-o', out];
    if (yes) args.push('--yes');
    const r = await Stubsmith(args, [copy, target], [out]);
    $('apply-result').hidden = false;
    const list = $('apply-messages');
    list.innerHTML = '';
    let question = null;
    // stubsmith's "wrote OUT" is the download below.
    for (const raw of [...r.stdout.filter((l) => !l.startsWith('wrote ')), ...r.stderr]) {
      const line = Outside(raw).replace(/^stubsmith apply: /, '');
      const li = document.createElement('li');
      let m;
      // The program's own texts stand out; what stubsmith adds about the
      // download it did not write is said once, below.
      const text = line.replace(/; \S.* was not written$/, '');
      if ((m = /^the program (?:shows|reports|stops here with its error report|leaves the file alone): (.*)$/.exec(text))) {
        li.className = 'box';
        li.textContent = m[1];
        if (list.lastChild && list.lastChild.textContent.startsWith(m[1])) continue;
      } else if ((m = /^the program asks: (.*?) \(answered (No|Yes).*\)$/.exec(text))) {
        li.className = 'box';
        li.textContent = m[1] + ' (' + m[2] + ')';
        if (m[2] === 'No') question = m[1];
      } else li.textContent = text;
      list.append(li);
    }
    const box = $('apply-downloads');
    ClearOffers(box);
    if (r.code === 0 && r.outputs[out]) Offer(box, files.target.name, r.outputs[out], 'Download the patched ' + files.target.name);
    else box.textContent = 'No patched file was made; ' + files.target.name + ' is as it was.';
    if (question) {
      $('apply-question-text').textContent = question;
      $('apply-question').hidden = false;
      $('apply-yes').focus();
    }
    await ShowCopy();
  } finally {
    button.disabled = false;
    $('apply-working').textContent = '';
  }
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

// ---- tabs

function Tabs() {
  const tabs = [$('tab-make'), $('tab-apply')];
  const select = (tab) => {
    for (const t of tabs) {
      const on = t === tab;
      t.setAttribute('aria-selected', on);
      t.tabIndex = on ? 0 : -1;
      $(t.getAttribute('aria-controls')).hidden = !on;
    }
  };
  tabs.forEach((tab, i) => {
    tab.addEventListener('click', () => select(tab));
    tab.addEventListener('keydown', (e) => {
      if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
      const next = tabs[(i + (e.key === 'ArrowRight' ? 1 : tabs.length - 1)) % tabs.length];
      select(next);
      next.focus();
    });
  });
}

// ---- start

function Start() {
  const missing = Missing();
  if (missing) {
    $('needs').textContent = missing;
    $('needs').hidden = false;
  }
  for (const zone of document.querySelectorAll('.zone')) Slot(zone);
  Tabs();
  $('date').value = Now();
  for (const radio of document.querySelectorAll('input[name="source"]')) radio.addEventListener('change', ShowSource);
  ShowSource();
  document.addEventListener('slotchange', (e) => {
    if (e.detail === 'music') Bytes('music').then((bytes) => ShowSong(document.querySelector('[data-player="make"]'), bytes, 'the module'));
  });
  $('make-run').addEventListener('click', MakeCopy);
  $('apply-run').addEventListener('click', () => ApplyCopy(false));
  $('apply-yes').addEventListener('click', () => ApplyCopy(true));
  $('apply-no').addEventListener('click', () => {
    $('apply-question').hidden = true;
    $('apply-run').focus();
  });
  if ('serviceWorker' in navigator && window.isSecureContext) navigator.serviceWorker.register('sw.js');
  document.body.dataset.ready = '1';
}

Start();
