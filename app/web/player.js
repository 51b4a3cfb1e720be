// The player's own part of the page: its WebAssembly and the program it
// plays, both inside the page (so it opens from disk as well as over HTTP);
// the files given to it; the download of a program made of a picture. The
// page's controls call what it puts in window.torpak.
(function () {
  'use strict';
  var torpak = window.torpak = { firstLineMs: null, ended: false, ready: false, actions: 0 };
  var made = null;   // {name, bytes}: the DOS program made of a picture, or the program this page carries

  function $(id) { return document.getElementById(id); }

  // The bytes of a script element's base64 text.
  function elementBytes(id) {
    var text = atob($(id).textContent);
    var bytes = new Uint8Array(text.length);
    for (var i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
  }
  // A script element's packed base64 text (assemble_page.py's packed(): a zlib stream), unpacked by
  // the browser: a promise of its bytes. Every payload of the page comes through here.
  torpak.unpackElement = function (id) {
    return Promise.resolve(id).then(function () {
      var stream = new Blob([elementBytes(id)]).stream().pipeThrough(new DecompressionStream('deflate'));
      return new Response(stream).arrayBuffer();
    }).then(function (buffer) { return new Uint8Array(buffer); });
  };

  // The WebAssembly, packed in the page before its scripts, unpacked and instantiated for
  // emscripten's script as it runs (Module.instantiateWasm). A browser that cannot run it says
  // why on the status line.
  function cannotRun(error) {
    $('status').textContent = 'This browser cannot run the page: ' + (error && error.message || error);
  }
  torpak.instantiateWasm = function (imports, done) {
    window.addEventListener('unhandledrejection', function (e) { if (!torpak.ready) cannotRun(e.reason); });
    torpak.unpackElement('wasm').then(function (wasm) { return WebAssembly.instantiate(wasm, imports); })
      .then(function (result) { done(result.instance); }, cannotRun);
    return {};   // the exports come later, by done()
  };

  // Strings to and from the machine, through its one text buffer.
  torpak.text = function (s) { return heapStrings.put(s, _torpak_text_buffer()); };
  var cString = torpak.cString = heapStrings.get;

  function head(bytes) {
    var value = 0;
    for (var i = Math.min(bytes.length, 4) - 1; i >= 0; --i) value = value * 256 + bytes[i];
    return value;
  }

  // A packed file into the machine, played from its start: '' or the one-line reason it is refused.
  // `constants` (its pictureOffset and decodeBudget) when its maker gave them.
  torpak.playBytes = function (name, bytes, constants) {
    var at = _torpak_file_buffer(torpak.text(name), bytes.length);
    if (!at) return cString(_torpak_problem());
    HEAPU8.set(bytes, at);
    var line = constants ? _torpak_play_made(torpak.text(name), constants.pictureOffset, constants.decodeBudget) :
               _torpak_play(torpak.text(name));
    return cString(line);
  };
  function isPacked(bytes) { return _torpak_packed(head(bytes)) !== 0; }

  // What plays: `program` ({name, bytes}) made here, said in `summary`, with
  // its downloads; or null, with none.
  torpak.setMade = function (program, summary) {
    made = program;
    if (program) torpak.ui.playing(program.name, summary);
    if (torpak.madeChanged) torpak.madeChanged(made);
  };
  torpak.made = function () { return made; };

  torpak.saveAs = function (name, parts, type) {
    var a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob(parts, { type: type }));
    a.download = name;
    a.click();
    setTimeout(function () { URL.revokeObjectURL(a.href); }, 0);
  };
  torpak.download = function () {
    if (made) torpak.saveAs('torpak!.exe', [made.bytes], 'application/octet-stream');
  };

  // A person's action that says what plays next (another file, Run again, Run with no file,
  // Back): it ends a making under way, and what was asked before it counts for nothing. Its number.
  torpak.act = function () {
    if (torpak.stopMaking) torpak.stopMaking();
    return ++torpak.actions;
  };

  // Another file, from the picker or dropped on the page: read here, never sent anywhere.
  // A packed one plays; a picture goes to the maker, where the page has one. Whatever the
  // person does while the file is read wins over it.
  torpak.play = function (file) {
    if (!file || !torpak.ready) return;
    var ui = torpak.ui, action = torpak.act();
    ui.message('');
    file.arrayBuffer().then(function (buffer) {
      if (action !== torpak.actions) return;
      var bytes = new Uint8Array(buffer);
      var packed = isPacked(bytes);
      if (torpak.make && !packed) { torpak.make(file.name, bytes); return; }
      var problem = packed ? torpak.playBytes(file.name, bytes) :
                    file.name + ': not a torpak program, and this page plays only those';
      ui.message(problem);
      if (problem) return;
      torpak.setMade(null);
      ui.playing(file.name, '');
    }, function (error) {
      if (action === torpak.actions) ui.message(file.name + ': cannot be read (' + error.message + ')');
    });
  };

  // The program this page carries plays first (the machine waits for it; it
  // may come packed): a promise, kept once it plays. A page without the
  // maker is one made of a picture: it offers its program for download too.
  torpak.boot = function () {
    var ui = torpak.ui, ownBack = ui.ownBack;
    ui.ownBack = function () { ownBack(); torpak.setMade(null); };
    var program = elementBytes('program');
    return (isPacked(program) ? Promise.resolve(program) : torpak.unpackElement('program')).then(function (program) {
      ui.message(torpak.playBytes('torpak!.exe', program));
      if (torpak.make) return;
      made = { name: 'torpak!.exe', bytes: program };
      $('download').hidden = false;
    });
  };
})();
