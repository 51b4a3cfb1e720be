// The player's start in emscripten's minimal runtime, put at the head of
// the runtime's script (--pre-js), in its scope. The runtime instantiates
// Module.wasm, runs the constructors and calls ready(), this one in place
// of its own: the page puts its program in (Module.torpakStart) and then
// calls main, as the player's Asyncify runs it (player_library.js).
function ready() {
  Module.torpakStart(Asyncify.main);
}
