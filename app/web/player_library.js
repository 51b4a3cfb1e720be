// The player's own parts of emscripten's script (--js-library), in place of
// emscripten's, which serve every way a module may wait and grow.
//
// Asyncify: the program waits only under main, in the page's asynchronous
// imports (EM_ASYNC_JS), one wait at a time. The import unwinds the stack
// to main, which returns to the page; when the import's promise settles,
// main is called again and winds the stack back to the import, which
// returns the promise's value. The frames are saved in one buffer, reused
// for every wait; process_exit_web.cpp keeps and puts back frames in it
// (currData: at 0 the end of what is saved, at 4 its limit, at 8 the id of
// the export at the bottom of the stack, main's, 0, the frames from 12 on).
mergeInto(LibraryManager.library, {
  $Asyncify__deps: ['malloc'],
  $Asyncify: {
    currData: 0,
    rewinding: false,
    value: 0,
    // What the page calls to run main: main returns only as it unwinds to wait.
    main: function () {
      _main();
      _asyncify_stop_unwind();
    },
    handleAsync: function (startAsync) {
      if (Asyncify.rewinding) {   // wound back: the wait is over
        Asyncify.rewinding = false;
        _asyncify_stop_rewind();
        return Asyncify.value;
      }
      var data = Asyncify.currData = Asyncify.currData || _malloc(12 + {{{ ASYNCIFY_STACK_SIZE }}});
      startAsync().then(function (value) {
        Asyncify.value = value || 0;
        Asyncify.rewinding = true;
        _asyncify_start_rewind(data);
        Asyncify.main();
      });
      HEAP32[data >> 2] = data + 12;
      HEAP32[data + 4 >> 2] = data + 12 + {{{ ASYNCIFY_STACK_SIZE }}};
      HEAP32[data + 8 >> 2] = 0;
      _asyncify_start_unwind(data);
    }
  },

  // The memory grown to `size` bytes at least (0: it cannot grow so far), and the views on it made anew.
  emscripten_resize_heap__deps: [],
  emscripten_resize_heap: function (size) {
    try {
      wasmMemory.grow(((size >>> 0) - buffer.byteLength + 65535) >>> 16);
      updateGlobalBufferAndViews(wasmMemory.buffer);
      return 1;
    } catch (e) {
      return 0;
    }
  }
});
