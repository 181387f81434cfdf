// Keeps the page's own files, so that it works offline once loaded: each
// request goes to the server first (so a new build is taken up at once) and
// to the kept copy when the server cannot be reached.
const kCache = 'patcher-page';
const kFiles = [
  './', 'index.html', 'style.css', 'app.js', 'files.js', 'stubsmith.js', 'window.js', 'player.js', 'make.js', 'apply.js',
  'music.js', 'music-worklet.js', 'stubsmith-worker.js', 'piece-file.js',
  'stubsmith_cli.mjs', 'stubsmith_cli.wasm', 'music.wasm', 'patcher.exe',
];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(
    fetch(request)
      .then((response) => {
        if (response.ok) {
          const kept = response.clone();
          caches.open(kCache).then((cache) => cache.put(request, kept));
        }
        return response;
      })
      .catch(() => caches.match(request, { ignoreSearch: true }).then((kept) => kept || Response.error())),
  );
});
