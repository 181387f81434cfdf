// The page: what the browser must have, the two modes' tabs, and the start.
import { $, Slot } from './files.js';
import { StartMake } from './make.js';
import { StartApply } from './apply.js';

// ---- the secure context and what the browser must have

function Missing() {
  if (!window.isSecureContext)
    return 'This page needs a secure context: open it over HTTPS or from localhost. Over plain HTTP the browser keeps its music and offline use from it.';
  if (typeof WebAssembly !== 'object' || !WebAssembly.validate(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11])))
    return 'This browser has no WebAssembly SIMD, which the page needs: use a current Chromium, Firefox or Safari.';
  if (typeof Worker !== 'function') return 'This browser has no web workers, which the page needs.';
  return '';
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
  StartMake();
  StartApply();
  if ('serviceWorker' in navigator && window.isSecureContext) navigator.serviceWorker.register('sw.js');
  document.body.dataset.ready = '1';
}

Start();
