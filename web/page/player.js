// The music player under a module: its length and loop point from the music
// core, and play through an audio worklet that renders with the same core,
// with a position line.
import { MusicInstance, LoadSong, Clock, kRate } from './music.js';

let musicModule = null;
async function MusicModule() {
  if (!musicModule) musicModule = await WebAssembly.compile(await (await fetch('music.wasm')).arrayBuffer());
  return musicModule;
}
let musicBytes = null;

let playing = null; // { context, node, box }

export function StopMusic() {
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
export async function ShowSong(box, bytes, label) {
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
