'use strict';
// The deck overview: one tile per deck in deck order, its clock moved on every frame.
(() => {
  const grid = document.getElementById('decks');
  const template = document.getElementById('tile');
  const tiles = new Map(); // deck number -> { element, state, shown }

  function stateWord(deck) {
    switch (deck.status) {
      case 'play': return deck.speed === 0 ? 'paused' : deck.speed === 100 ? 'playing' : 'playing ' + deck.speed + '%';
      case 'record': return 'recording';
      case 'stopped': return deck.paused ? 'paused' : 'stopped';
      default: return deck.status;
    }
  }

  function part(tile, name) { return tile.element.querySelector('.' + name); }

  function act(number, path, answer) {
    answer.textContent = '';
    fetch(DeckFeed.withKey(path + '?deck=' + number), { cache: 'no-store' })
      .then((response) => response.ok ? null : response.text().then((text) => { answer.textContent = text; }))
      .catch(() => { answer.textContent = 'Not sent: no link to Spoolwise'; });
  }

  function tileFor(number) {
    let tile = tiles.get(number);
    if (tile) return tile;
    const element = template.content.firstElementChild.cloneNode(true);
    element.dataset.deck = number;
    tile = { element, state: null, shown: {} };
    for (const button of element.querySelectorAll('button'))
      button.addEventListener('click', () => act(number, button.dataset.action, part(tile, 'answer')));
    // In deck order, whatever order the states arrive in.
    const after = [...tiles.keys()].filter((n) => n > number).sort((a, b) => a - b)[0];
    grid.insertBefore(element, after === undefined ? null : tiles.get(after).element);
    tiles.set(number, tile);
    return tile;
  }

  function show(deck) {
    const tile = tileFor(deck.number);
    tile.state = deck;
    const el = tile.element;
    el.classList.toggle('offline', !deck.connected);
    part(tile, 'deck-name').textContent = deck.name;
    part(tile, 'online').textContent = deck.connected ? 'online' : 'offline';
    part(tile, 'clip').textContent = deck.clip ? deck.clip.name : 'no clip';
    const state = part(tile, 'state');
    state.textContent = deck.connected ? stateWord(deck) : '';
    state.className = 'state ' + stateWord(deck).split(' ')[0];
    part(tile, 'next').textContent = deck.queue.next ? 'Next: ' + deck.queue.next : '';
    // A group goes by its leader's number.
    part(tile, 'group').textContent = !deck.group ? '' : deck.group === deck.number ? 'Leads its group'
      : 'Follows Deck ' + deck.group;
    for (const button of el.querySelectorAll('button')) button.disabled = !deck.connected;
    tile.shown = {};
    draw(tile, performance.now());
  }

  function draw(tile, now) {
    const deck = tile.state;
    const times = DeckFeed.timesAt(deck, now);
    const elapsed = DeckFeed.timecode(times.elapsed, deck.fps);
    const remaining = times.remaining === null ? '' : '-' + DeckFeed.timecode(times.remaining, deck.fps);
    if (tile.shown.elapsed !== elapsed) part(tile, 'elapsed').textContent = tile.shown.elapsed = elapsed;
    const left = part(tile, 'remaining');
    if (tile.shown.remaining !== remaining) left.textContent = tile.shown.remaining = remaining;
    if (tile.shown.ending !== times.ending) left.classList.toggle('ending', tile.shown.ending = times.ending);
    if (tile.shown.running !== times.running) left.classList.toggle('running', tile.shown.running = times.running);
    // The exact figure, for whoever checks the page against the deck.
    left.dataset.seconds = times.remaining === null ? '' : times.remaining.toFixed(3);
  }

  function remove(number) {
    const tile = tiles.get(number);
    if (!tile) return;
    tile.element.remove();
    tiles.delete(number);
  }

  // The stream's opening carries every deck there is; a tile left over from before is gone.
  function reread() {
    fetch(DeckFeed.withKey('/decks'), { cache: 'no-store' })
      .then((response) => response.ok ? response.json() : null)
      .then((body) => {
        if (!body) return;
        const numbers = new Set(body.decks.map((deck) => deck.number));
        for (const number of [...tiles.keys()]) if (!numbers.has(number)) remove(number);
      })
      .catch(() => {});
  }

  DeckFeed.follow(0, {
    onDeck: show,
    onRemoved: remove,
    onLink: (up) => {
      DeckFeed.showLink(up);
      if (up) reread();
    },
  });

  function frame(now) {
    for (const tile of tiles.values()) draw(tile, now);
    requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);
})();
