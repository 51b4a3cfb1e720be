// The site's page makes programs of pictures: in a worker with the maker's
// own WebAssembly, decoded and compiled only when a picture is dropped, so
// the animation goes on while it makes and the worker's memory goes when it
// ends. One making at a time: a new one, or any action that says what plays
// next, ends the one under way. The person's choices (title, layout, fit,
// border, shimmer) are torpak-make's options; a change makes the picture
// again, and the page remembers them in this browser only. It writes the page
// that plays a made program too ("Download page"), the same page
// torpak-make --html writes.
(function () {
  'use strict';
  var torpak = window.torpak;
  var worker = null;
  var source = null;   // {name, bytes}: the picture what plays was made of, for a making with other choices
  var current = null;   // and the one being made
  var madePage = null;   // the page with the made program in it

  function $(id) { return document.getElementById(id); }

  var stages = { reading: 'reading it', fitting: 'fitting it to the screen', mapping: 'mapping its colours',
                 packing: 'packing the program' };

  // --- the choices ------------------------------------------------------------
  var form = $('choice-form'), stored = 'torpak.choices';
  function checked(name) { return form.querySelector('input[name=' + name + ']:checked').value; }
  function choices() {
    return { title: $('title').value, layout: checked('layout'), crop: checked('fit') === 'crop',
             background: $('background').dataset.chosen ? $('background').value.slice(1) : '',
             threshold: +$('threshold').value };
  }
  function showChoices() {
    $('threshold-line').hidden = checked('layout') !== 'full';   // below, no part of the picture stands in the band
    $('threshold-value').textContent = $('threshold').value;
  }
  (function restore() {
    var c;
    try { c = JSON.parse(localStorage.getItem(stored) || 'null'); } catch (e) { c = null; }
    if (c && typeof c === 'object') {
      if (typeof c.title === 'string') $('title').value = c.title;
      form.querySelector('input[name=layout][value=' + (c.layout === 'full' ? 'full' : 'below') + ']').checked = true;
      form.querySelector('input[name=fit][value=' + (c.crop ? 'crop' : 'letterbox') + ']').checked = true;
      if (/^[0-9a-f]{6}$/.test(c.background)) {
        $('background').value = '#' + c.background;
        $('background').dataset.chosen = '1';
      }
      if (c.threshold >= 0 && c.threshold <= 255) $('threshold').value = c.threshold;
    }
    showChoices();
    // Open where there is room for it; folded on a phone.
    if (window.matchMedia && matchMedia('(min-aspect-ratio: 3/2) and (min-height: 700px)').matches) $('choices').open = true;
  })();
  form.addEventListener('input', showChoices);
  // Until the person picks a colour, the maker picks it as torpak-make does without --background.
  $('background').addEventListener('input', function () { $('background').dataset.chosen = '1'; });
  form.addEventListener('submit', function (e) { e.preventDefault(); chosen(); });
  form.addEventListener('change', chosen);
  var last = JSON.stringify(choices());
  // A change is kept, and the picture made again with it.
  function chosen() {
    showChoices();
    var now = JSON.stringify(choices());
    if (now === last) return;
    last = now;
    try { localStorage.setItem(stored, now); } catch (e) { /* kept for this visit only */ }
    // The picture being made, else the one that plays, made again: a new action, which wins.
    var again = current || (source && torpak.made() ? source : null);
    if (!again) return;
    torpak.act();
    torpak.ui.message('');
    torpak.make(again.name, again.bytes.slice());
  }

  // --- the making ---------------------------------------------------------------
  var makings = 0;   // counts the makings begun and ended: a step of one that is over does nothing

  // Ends the making under way, if any.
  function stop() {
    ++makings;
    if (worker) worker.terminate();
    worker = null;
    current = null;
    torpak.ui.making(null);
  }
  torpak.stopMaking = stop;

  torpak.make = function (name, bytes) {
    stop();
    var kept = bytes.slice();
    current = { name: name, bytes: kept };
    start(name, kept, { file: bytes.buffer }, choices(), makings);
  };

  // The maker's worker on `job` (a file, or the picture the page decoded), made with `asked`.
  function start(name, kept, job, asked, making) {
    var ui = torpak.ui;
    ui.making(name, stages.reading);
    var code = URL.createObjectURL(new Blob([$('maker-worker').textContent], { type: 'text/javascript' }));
    var mine = worker = new Worker(code);
    URL.revokeObjectURL(code);
    function end() {
      mine.terminate();
      if (worker !== mine) return false;
      worker = null;
      return true;
    }
    function refused(line) {
      current = null;
      ui.making(null);
      ui.message(line);
    }
    mine.onmessage = function (e) {
      if (worker !== mine) return;
      var m = e.data;
      if (m.progress) {
        ui.making(name, stages[m.progress]);   // said once a stage, not once a pass
      } else if (m.problem) {
        end();
        if (m.retry && !job.bitmap) decodeHere(name, kept, m.problem, m.retry, asked, making, refused);
        else refused(m.problem);
      } else if (m.program) {
        end();
        current = null;
        ui.making(null);
        var program = new Uint8Array(m.program);
        var problem = torpak.playBytes(name, program, m.constants);
        if (problem) { ui.message(problem); return; }
        source = { name: name, bytes: kept };
        last = JSON.stringify(asked);
        torpak.setMade({ name: name, bytes: program }, 'Made torpak!.exe for DOS of ' + name + ': ' + m.summary +
                       (m.note ? '; read through the browser, as the page\u2019s own reader could not (' + m.note + ')' : ''));
      }
    };
    mine.onerror = function (e) {
      e.preventDefault();
      if (end()) refused(name + ': the making stopped (' + (e.message || 'out of memory') + ')');
    };
    job.name = name;
    job.choices = asked;
    torpak.unpackElement('maker').then(function (wasm) {
      if (making !== makings) return;   // another action came first
      job.wasm = wasm.buffer;
      mine.postMessage(job, [job.wasm, job.file || job.bitmap]);
    }, function (error) {
      if (end()) refused(name + ': the making stopped (its maker cannot be unpacked: ' + error.message + ')');
    });
  }

  // A file the maker's reader and the worker's decoder refused, as the browser shows it
  // (a damaged JPEG, say): the picture an image element decodes, made in a worker of its own.
  function decodeHere(name, kept, line, why, asked, making, refused) {
    var url = URL.createObjectURL(new Blob([kept])), img = new Image();
    img.src = url;
    img.decode().then(function () {
      // Drawn first: an image decoded in part, which the browser shows, is no bitmap's source.
      var canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      canvas.getContext('2d').drawImage(img, 0, 0);
      return createImageBitmap(canvas, { premultiplyAlpha: 'none' }).finally(function () { canvas.width = canvas.height = 0; });
    }).then(function (bitmap) {
      URL.revokeObjectURL(url);
      if (making === makings) start(name, kept, { bitmap: bitmap, note: why }, asked, making);
      else bitmap.close();
    }, function () {
      URL.revokeObjectURL(url);
      if (making === makings) refused(line);
    });
  }

  // The page that plays `program` by itself: the player's text, put back
  // together from this page's own scripts (but for the text itself), with the program in base64.
  function pageOf(program) {
    var scripts = Array.prototype.filter.call(document.scripts, function (s) {
      return s.id !== 'player-page' && s.id !== 'maker';   // the player's own, not the two this page puts among them
    });
    var player = $('player-page').textContent.replace(/<\\\/(script)/g, '<' + '/$1')
      .replace(/@@(\d+)@@/g, function (m, i) { return scripts[+i].textContent; });
    var text = '';
    for (var i = 0; i < program.length; i += 0x8000) text += String.fromCharCode.apply(null, program.subarray(i, i + 0x8000));
    var at = player.indexOf('@PROGRAM@');
    return player.slice(0, at) + btoa(text) + player.slice(at + '@PROGRAM@'.length);
  }
  torpak.pageOf = pageOf;

  function pageName(name) {
    var base = name.replace(/\.[^.]*$/, '').replace(/[\\/:*?"<>|\x00-\x1f]/g, '_');
    return (base || 'torpak') + '.html';
  }

  torpak.madeChanged = function (made) {
    if (!made) source = null;
    madePage = made ? new Blob([pageOf(made.bytes)], { type: 'text/html' }) : null;
    $('downloadpage').hidden = !made;
    $('pagesize').textContent = made ? Math.round(madePage.size / 1000) + ' KB' : '';
    $('pagesize').title = made ? madePage.size + ' bytes' : '';
  };
  torpak.downloadPage = function () {
    var made = torpak.made();
    if (made) torpak.saveAs(pageName(made.name), [madePage], 'text/html');
  };
})();
