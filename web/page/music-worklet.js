// The audio worklet: plays a song from the music core, block after block,
// looping as the program does, and reports the frames played.
import { MusicInstance, LoadSong, NextBlock, kBlockFrames } from './music.js';

class MusicProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { wasm, song } = options.processorOptions;
    this.core = MusicInstance(new WebAssembly.Module(wasm));
    this.loaded = LoadSong(this.core, song, false);
    this.block = null;
    this.at = kBlockFrames;
    this.played = 0;
    this.stopped = false;
    this.port.onmessage = (event) => {
      if (event.data === 'stop') this.stopped = true;
    };
  }

  process(inputs, outputs) {
    if (this.stopped || this.loaded.error) return false;
    const [left, right] = outputs[0];
    for (let i = 0; i < left.length; ++i) {
      if (this.at === kBlockFrames) {
        this.block = NextBlock(this.core);
        this.at = 0;
        if (!this.block) return false;
      }
      left[i] = this.block[0][this.at];
      right[i] = this.block[1][this.at];
      ++this.at;
    }
    this.played += left.length;
    if (this.played % 4800 < left.length) this.port.postMessage(this.played);
    return true;
  }
}

registerProcessor('music', MusicProcessor);
