// The files the user gives: a drop zone per slot (a file dropped on it, or
// picked with its button), its errors below it, and the downloads offered.
import { Inside, Outside } from './stubsmith.js';

export const $ = (id) => document.getElementById(id);
// slot -> { name, file }: the File itself, read only where it is used, so
// that the page holds no copy of a large file and hands the worker a handle.
export const files = {};
export const Input = (slot) => ({ path: Inside(slot, files[slot].name), blob: files[slot].file });
export const Bytes = (slot) => (files[slot] ? files[slot].file.arrayBuffer() : Promise.resolve(null));

// The file to patch is read where it lies, a slice at a time, up to the
// largest file the program patches; every other file is read whole into the
// 32-bit memory of the page's stubsmith, with room to work beside it.
const kMostBytes = { target: 2 ** 32 - 1 };
const kMostOther = 2 ** 31 - 1;
const TooLarge = (slot, name) =>
  slot === 'target'
    ? name + ' is larger than 4 GiB - 1 byte, the largest file the program patches.'
    : name + ' is larger than 2 GiB, more than the page can hold: use stubsmith on the command line.';

export function Slot(zone) {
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
    if (file.size > (kMostBytes[slot] || kMostOther)) {
      error.textContent = TooLarge(slot, file.name);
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

export const SlotError = (slot, text) => document.querySelector('[data-slot="' + slot + '"]').slotError(text);

// stubsmith's refusal also stands below each file it names, by its name or,
// where diff speaks of the two files, as "the modified file" or "the original".
export function ErrorsBySlot(lines, slots) {
  const refusal = lines.filter((l) => /^stubsmith \w+: /.test(l) && !/: (note|warning): /.test(l));
  for (const line of refusal) {
    let named = slots.filter((slot) => files[slot] && line.includes(Inside(slot, files[slot].name)));
    if (!named.length) named = /the modified file/.test(line) ? ['modified'] : /the original/.test(line) ? ['original'] : [];
    for (const slot of named) SlotError(slot, Outside(line));
  }
}

// bytes: a Blob (the patched file, slices of the user's) or the bytes.
export function Offer(box, name, bytes, label) {
  const blob = bytes instanceof Blob ? bytes : new Blob([bytes], { type: 'application/octet-stream' });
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
export function ClearOffers(box) {
  for (const a of box.querySelectorAll('a')) URL.revokeObjectURL(a.href);
  box.innerHTML = '';
}
