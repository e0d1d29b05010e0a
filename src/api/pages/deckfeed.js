'use strict';
// What both pages share: the API key the page was opened with, the event stream that keeps
// them live (and comes back by itself), and a deck's clock line run to the current frame.
const DeckFeed = (() => {
  const key = new URLSearchParams(location.search).get('key');

  // A path of the API with the page's key, when it was given one.
  function withKey(path) {
    if (!key) return path;
    return path + (path.includes('?') ? '&' : '?') + 'key=' + encodeURIComponent(key);
  }

  // A deck's times at `now` (performance.now()): its clock line moved on from the event,
  // figured as the window's panel figures it.
  function timesAt(deck, now) {
    const clock = deck.clock;
    const since = Math.max(0, (now - deck.received) / 1000);
    const running = clock.rate !== 0;
    // The countdown is real time: a clip played at twice its speed counts down at twice the pace.
    const pace = running && deck.speed > 0 ? deck.speed / 100 : 1;
    const elapsed = Math.max(0, clock.elapsed + clock.rate * since);
    const remaining = clock.remaining === null ? null : Math.max(0, clock.remaining - since * clock.rate / pace);
    return { elapsed, remaining, running, ending: running && remaining !== null && remaining < 10 };
  }

  function two(n) { return n < 10 ? '0' + n : String(n); }

  // "HH:MM:SS:FF" with frames at fps; hours left out when short is set and there are none.
  function timecode(seconds, fps, short) {
    const rate = Math.max(1, Math.round(fps || 25));
    const frames = Math.floor(seconds * rate + 1e-6);
    const whole = Math.floor(frames / rate);
    const h = Math.floor(whole / 3600), m = Math.floor(whole / 60) % 60, s = whole % 60, f = frames % rate;
    const tail = two(m) + ':' + two(s) + ':' + two(f);
    return short && h === 0 ? tail : two(h) + ':' + tail;
  }

  // Follows /events (one deck's, or every deck's when deck is 0). Calls onDeck with each deck's
  // state, onRemoved with the number of a deck taken out, and onLink with true once the stream
  // is open and false while it is lost. A new stream starts with every deck's state again.
  function follow(deck, { onDeck, onRemoved, onLink }) {
    let source = null;
    let retry = 0;
    const open = () => {
      source = new EventSource(withKey('/events' + (deck ? '?deck=' + deck : '')));
      source.addEventListener('open', () => onLink(true));
      source.addEventListener('deck', (event) => {
        const state = JSON.parse(event.data);
        state.received = performance.now();
        onDeck(state);
      });
      source.addEventListener('removed', (event) => {
        if (onRemoved) onRemoved(JSON.parse(event.data).number);
      });
      source.addEventListener('error', () => {
        onLink(false);
        // The browser retries a dropped stream but gives up on a refused one (the program
        // starting again answers before its decks are in); a fresh stream covers both.
        source.close();
        clearTimeout(retry);
        retry = setTimeout(open, 1000);
      });
    };
    open();
  }

  // Shows or hides the page's "reconnecting" line.
  function showLink(up) {
    const line = document.getElementById('link');
    if (line) line.hidden = up;
  }

  return { key, withKey, timesAt, timecode, follow, showLink };
})();
