'use strict';
// The talent clock: one deck's countdown (or its time into the clip) as large as the screen
// takes it, the clip under it and the next one in the queue.
(() => {
  const params = new URLSearchParams(location.search);
  const deckParam = params.get('deck') || '';
  const showElapsed = params.get('show') === 'elapsed';
  const digits = document.getElementById('digits');
  const clip = document.getElementById('clip');
  const next = document.getElementById('next');
  const notice = document.getElementById('notice');
  let deck = null;
  let shown = { text: null, ending: null, length: 0 };

  function say(text) {
    notice.textContent = text;
    notice.hidden = !text;
  }

  // The largest size at which the digits fit the width and leave room for the lines below.
  function fit() {
    // Measured small, so the page never grows wider than the screen while it is measured.
    digits.style.fontSize = '10px';
    const width = digits.getBoundingClientRect().width;
    if (!width) return;
    const byWidth = 10 * (document.documentElement.clientWidth * 0.96) / width;
    const byHeight = window.innerHeight * 0.62;
    digits.style.fontSize = Math.floor(Math.min(byWidth, byHeight)) + 'px';
  }
  window.addEventListener('resize', fit);

  function draw(now) {
    let text = '--:--:--';
    let ending = false;
    if (deck) {
      const times = DeckFeed.timesAt(deck, now);
      if (showElapsed) text = DeckFeed.timecode(times.elapsed, deck.fps, true);
      else if (times.remaining !== null) text = '-' + DeckFeed.timecode(times.remaining, deck.fps, true);
      ending = times.ending;
      digits.dataset.seconds = (showElapsed ? times.elapsed : times.remaining ?? 0).toFixed(3);
    }
    if (text !== shown.text) {
      digits.textContent = shown.text = text;
      if (text.length !== shown.length) {
        shown.length = text.length;
        fit();
      }
    }
    if (ending !== shown.ending) digits.classList.toggle('ending', shown.ending = ending);
  }

  function frame(now) {
    draw(now);
    requestAnimationFrame(frame);
  }

  function show(state) {
    deck = state;
    clip.textContent = state.clip ? state.clip.name : '';
    next.textContent = state.queue.next ? 'NEXT: ' + state.queue.next : '';
    say(state.connected ? '' : state.name + ' offline');
  }

  function start() {
    if (!/^[1-9][0-9]{0,3}$/.test(deckParam)) {
      say('No deck chosen: open /clock?deck=N');
      return;
    }
    // Asked first, so an unknown deck is said plainly instead of retried forever.
    fetch(DeckFeed.withKey('/decks?deck=' + deckParam), { cache: 'no-store' })
      .then((response) => {
        if (response.status === 404) {
          digits.textContent = '';
          say('Unknown deck ' + deckParam);
          return;
        }
        DeckFeed.follow(Number(deckParam), {
          onDeck: show,
          onRemoved: () => { deck = null; say('Deck ' + deckParam + ' is no longer configured'); },
          onLink: DeckFeed.showLink,
        });
        requestAnimationFrame(frame);
      })
      .catch(() => {
        DeckFeed.showLink(false);
        setTimeout(start, 1000);
      });
  }
  fit();
  start();
})();
