// The shipped copy's window as the program shows it: caption, the picture
// the copy carries, and the memo's text.
import { $ } from './files.js';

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
export function MemoText(bytes) {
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

export const PatchName = (fileName) => (fileName.lastIndexOf('.') < 0 ? fileName : fileName.slice(0, fileName.lastIndexOf('.')));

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

// The copy's window as the program shows it, in place of an earlier one:
// its caption, the picture it carries and the memo's text (the given text,
// or the built-in lines). Returns the memo.
export function ShowWindow(box, name, copy, text) {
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
