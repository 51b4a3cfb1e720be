// The player's start in emscripten's minimal runtime, put at the head of
// the runtime's script (--pre-js), in its scope. The runtime instantiates
// Module.wasm, runs the constructors and calls ready(), this one in place
// of its own: the page puts its program in (Module.torpakStart) and then
// calls main. Asyncify's part of the runtime takes the module's exports
// from Module, as in emscripten's full runtime, and must hear each time
// main returns, which it does when the program waits for the browser.
var ABORT = false;   // Asyncify's: this runtime never ends for good

function ready() {
  Module._asyncify_start_unwind = _asyncify_start_unwind;
  Module._asyncify_stop_unwind = _asyncify_stop_unwind;
  Module._asyncify_start_rewind = _asyncify_start_rewind;
  Module._asyncify_stop_rewind = _asyncify_stop_rewind;
  var main = _main;
  // Asyncify winds main's frames back by calling it again, by its name.
  Module.asm = {
    main: function () {
      Asyncify.exportCallStack.push('main');
      try {
        return main();
      } finally {
        Asyncify.exportCallStack.pop();
        Asyncify.maybeStopUnwind();
      }
    }
  };
  Module.torpakStart(Module.asm.main);
}
