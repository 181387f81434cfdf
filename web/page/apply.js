// "Apply a copy": stubsmith apply -o on the user's file, the program's texts
// and its question shown (Yes runs it again with --yes), the patched file
// offered under the file's own name, and what the copy carries: its window,
// its text and its music.
import { $, files, Input, Bytes, SlotError, ErrorsBySlot, Offer, ClearOffers } from './files.js';
import { Stubsmith, StubsmithBlobs, Inside, Outside } from './stubsmith.js';
import { ShowWindow } from './window.js';
import { ShowSong } from './player.js';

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
    const r = await StubsmithBlobs(args, [copy, target], [out], (text) => ($('apply-working').textContent = text), target.path);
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
  } catch (e) {
    $('apply-result').hidden = false;
    $('apply-messages').textContent = 'The page could not finish: ' + e.message;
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

export function StartApply() {
  $('apply-run').addEventListener('click', () => ApplyCopy(false));
  $('apply-yes').addEventListener('click', () => ApplyCopy(true));
  $('apply-no').addEventListener('click', () => {
    $('apply-question').hidden = true;
    $('apply-run').focus();
  });
}
