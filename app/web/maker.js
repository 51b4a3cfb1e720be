// The site's page makes programs of pictures: in a worker with the maker's
// own WebAssembly, decoded and compiled only when a picture is dropped, so
// the animation goes on while it makes and the worker's memory goes when it
// ends. It writes the page that plays a made program too ("Download page"),
// the same page torpak-make --html writes.
(function () {
  'use strict';
  var torpak = window.torpak;
  var worker = null;
  var madePage = null;   // the page with the made program in it, once asked for

  function $(id) { return document.getElementById(id); }

  var stages = { reading: 'reading it', fitting: 'fitting it to the screen', mapping: 'mapping its colours',
                 packing: 'packing the program' };

  function status(text) { torpak.ui.status(text); }

  // Ends the making under way, if any: a new file replaces it.
  function stop() {
    if (worker) worker.terminate();
    worker = null;
  }
  torpak.stopMaking = stop;

  torpak.make = function (name, bytes) {
    stop();
    var before = $('status').textContent, making = 'Making a program of ' + name;
    status(making + ': ' + stages.reading + '\u2026');
    var source = URL.createObjectURL(new Blob([$('maker-worker').textContent], { type: 'text/javascript' }));
    var mine = worker = new Worker(source);
    URL.revokeObjectURL(source);
    function end(problem) {
      mine.terminate();
      if (worker === mine) worker = null;
      if (problem !== undefined) {
        torpak.ui.message(problem);
        if ($('status').textContent.indexOf(making) === 0) status(before);
      }
    }
    mine.onmessage = function (e) {
      if (worker !== mine) return;
      var m = e.data;
      if (m.progress) {
        status(making + ': ' + stages[m.progress] + (m.pass ? ', pass ' + m.pass : '') + '\u2026');
      } else if (m.problem) {
        end(m.problem);
      } else if (m.program) {
        end();
        var program = new Uint8Array(m.program);
        var problem = torpak.playBytes(name, program);
        if (problem) { end(problem); return; }
        torpak.setMade({ name: name, bytes: program }, 'Made torpak!.exe for DOS of ' + name + ': ' + m.summary);
      }
    };
    mine.onerror = function (e) {
      e.preventDefault();
      if (worker === mine) end(name + ': the maker stopped (' + (e.message || 'out of memory') + ')');
    };
    torpak.unpackElement('maker').then(function (wasm) {
      if (worker === mine) mine.postMessage({ wasm: wasm.buffer, name: name, file: bytes.buffer }, [wasm.buffer, bytes.buffer]);
    }, function (error) {
      if (worker === mine) end(name + ': the maker cannot be unpacked (' + error.message + ')');
    });
  };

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
