// The music core's WebAssembly instance, made without glue code: the page
// measures songs with it and the audio worklet renders them with it.
export const kBlockFrames = 1024;
export const kRate = 48000;

export function MusicInstance(module) {
  const imports = {
    env: { emscripten_notify_memory_growth() {} },
    wasi_snapshot_preview1: {
      proc_exit(code) {
        throw new Error('the music core stopped (' + code + ')');
      },
    },
  };
  const instance = new WebAssembly.Instance(module, imports);
  instance.exports._initialize();
  return instance.exports;
}

function CText(core, at) {
  const bytes = new Uint8Array(core.memory.buffer, at);
  let end = 0;
  while (bytes[end] !== 0) ++end;
  // The worklet's scope has no TextDecoder.
  if (typeof TextDecoder === 'undefined') return String.fromCharCode(...bytes.subarray(0, end));
  return new TextDecoder('windows-1252').decode(bytes.subarray(0, end));
}

// Loads the song's bytes; returns what the page shows of it, or its error.
export function LoadSong(core, bytes, stopAtEnd) {
  const at = core.music_buffer(bytes.byteLength);
  if (!at) return { error: 'not enough memory for the module' };
  new Uint8Array(core.memory.buffer, at, bytes.byteLength).set(new Uint8Array(bytes));
  const error = core.music_load(stopAtEnd ? 1 : 0);
  if (error !== 0) return { error: CText(core, core.music_error_text(error)) };
  return {
    frames: core.music_song_frames(),
    loopFrames: core.music_loop_frames(),
    end: ['loops', 'ends', 'too long'][core.music_song_end()],
    channels: core.music_channels(),
    title: CText(core, core.music_title()),
  };
}

// Renders the next block; the two channels as float arrays, or null once a
// song loaded to stop at its end has ended.
export function NextBlock(core) {
  if (!core.music_render()) return null;
  return [
    new Float32Array(core.memory.buffer, core.music_left(), kBlockFrames),
    new Float32Array(core.memory.buffer, core.music_right(), kBlockFrames),
  ];
}

// Minutes and seconds with one decimal, as stubsmith names a loop point.
export function Clock(frames) {
  const tenths = Math.round(frames / (kRate / 10));
  const minutes = Math.floor(tenths / 600);
  const seconds = (tenths % 600) / 10;
  return minutes + ':' + (seconds < 10 ? '0' : '') + seconds.toFixed(1);
}
